#!/usr/bin/env bash
# What durability costs per packet: times runs of Ferrow copying packets from /dev/shm (memory) to
# a directory on the disk, once as built and once with fsync() turned into a no-op by a preloaded
# shim, and prints the difference per packet. Each copy makes two fsync calls, one for the file
# and one for its directory.
#
#   bench/fsync_cost.sh [ferrow binary] [packets per run] [packet bytes] [rounds] [disk directory]
#
# Defaults: build/ferrow, 200 packets of 16384 bytes, 5 rounds, /tmp. Prints the median of the
# rounds for each variant.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
ferrow="$(realpath "${1:-$top/build/ferrow}")"
packets="${2:-200}"
bytes="${3:-16384}"
rounds="${4:-5}"
disk="${5:-/tmp}"
[[ -x "$ferrow" ]] || { echo "no ferrow binary at $ferrow (build it first)" >&2; exit 1; }

work="$(mktemp -d "$disk/ferrow-fsync-XXXXXX")"
memory="$(mktemp -d /dev/shm/ferrow-fsync-XXXXXX)"
trap 'rm -rf "$work" "$memory"' EXIT
if [[ "$(stat -c %d "$work")" == "$(stat -c %d "$memory")" ]]; then
  echo "$disk and /dev/shm are one file system here: Ferrow would rename, not copy" >&2
  exit 1
fi

# The shim: an fsync that returns at once, as if the data were already on the disk.
printf 'extern "C" int fsync(int) { return 0; }\n' > "$work/no_fsync.cc"
"${CXX:-c++}" -shared -fPIC -O2 -o "$work/no_fsync.so" "$work/no_fsync.cc"

names=()
for ((i = 1; i <= packets; i++)); do names+=("$(printf '%08X.PKT' "$i")"); done
head -c "$bytes" /dev/urandom > "$work/packet"

# One run: fresh packets in memory, an empty output directory on the disk. Prints nanoseconds.
run_once() {
  local preload="$1" out="$work/out"
  rm -rf "$out" "$memory/src"
  mkdir "$out" "$memory/src"
  for name in "${names[@]}"; do cp "$work/packet" "$memory/src/$name"; done
  sync  # the packets' own creation is not part of the measurement
  local start end status=0
  start="$(date +%s%N)"
  # setsid: no controlling terminal, so Ferrow's lines go to standard error, which is dropped.
  (cd "$memory/src" && LD_PRELOAD="$preload" setsid -w "$ferrow" "$out" x.arc "${names[@]}" \
     </dev/null 2>/dev/null) || status=$?
  end="$(date +%s%N)"
  [[ "$status" == 0 ]] || { echo "ferrow exited with $status" >&2; exit 1; }
  [[ "$(ls "$out" | wc -l)" == "$packets" ]] || { echo "not every packet arrived" >&2; exit 1; }
  echo $((end - start))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

with=()
without=()
for ((r = 1; r <= rounds; r++)); do  # alternated, so that drift in the machine hits both alike
  with+=("$(run_once "")")
  without+=("$(run_once "$work/no_fsync.so")")
done
with_ns="$(printf '%s\n' "${with[@]}" | median)"
without_ns="$(printf '%s\n' "${without[@]}" | median)"

awk -v w="$with_ns" -v wo="$without_ns" -v n="$packets" -v b="$bytes" -v r="$rounds" \
    -v d="$(df --output=source "$work" | tail -1)" 'BEGIN {
  printf "%d packets of %d bytes, /dev/shm -> %s, median of %d rounds\n", n, b, d, r
  printf "  with fsync:    %8.3f ms per packet\n", w / n / 1e6
  printf "  without fsync: %8.3f ms per packet\n", wo / n / 1e6
  printf "  fsync adds:    %8.3f ms per packet\n", (w - wo) / n / 1e6
}'
