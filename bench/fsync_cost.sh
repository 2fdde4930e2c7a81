#!/usr/bin/env bash
# What durability costs per packet: times Ferrow copying packets from tmpfs (memory) to a folder on
# the disk, once as built and once with fsync turned into a no-op by a preloaded library, in
# alternating rounds, each into a fresh output folder, and prints the difference per packet. Each
# copy makes two fsync calls, one for the file and one for its folder. program_vs_mv.sh times the
# same pair in its tmpfs-to-disk cases, beside mv; this is the one case at any count and size.
#
#   bench/fsync_cost.sh [FERROW] [PACKETS] [PACKET_BYTES] [ROUNDS] [DISK_DIR]
#
# Defaults: build/ferrow, 200 packets of 16384 bytes, 7 rounds, /tmp; the sources go under
# BENCH_TMPFS_DIR (default /dev/shm). Prints the median of the rounds for each variant.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=rounds.sh source-path=SCRIPTDIR
source "$here/rounds.sh"
bench_detach "$0" "$@"
bench_need hyperfine jq split shuf nm "${CXX:-c++}"

ferrow=$(realpath "${1:-$here/../build/ferrow}")
packets=${2:-200}
bytes=${3:-16384}
rounds=${4:-7}
for dir in "${5:-/tmp}" "${BENCH_TMPFS_DIR:-/dev/shm}"; do bench_plain_path "$dir"; done
[[ -x $ferrow ]] || { echo "$0: no ferrow binary at $ferrow (build it first)" >&2; exit 1; }

disk=$(mktemp -d "${5:-/tmp}/ferrow-fsync.XXXXXX")
tmpfs=$(mktemp -d "${BENCH_TMPFS_DIR:-/dev/shm}/ferrow-fsync.XXXXXX")
trap 'rm -rf "$disk" "$tmpfs"' EXIT
if [[ $(stat -c %d "$disk") == $(stat -c %d "$tmpfs") ]]; then
  echo "$0: $disk and $tmpfs are one file system here: Ferrow would rename, not copy" >&2
  exit 1
fi
bench_build_evict "$disk"
bench_no_sync "$ferrow" "$disk"
[[ -n $no_sync ]] ||
  { echo "$0: $ferrow is static and strace is missing (apt-get install -y strace)" >&2; exit 1; }

bench_template "$tmpfs/t" "$packets" "$bytes"
f=$(printf %q "$ferrow")
bench_case c "$disk/case" "$tmpfs/t" "$tmpfs" "$disk"
bench_command ferrow one "$f \"\$d\" ARCHIVE \$p"
bench_command ferrow-nosync one "$no_sync $f \"\$d\" ARCHIVE \$p"
bench_check
bench_rounds "$rounds"

awk -v w="$(bench_stat "$case_dir/times" ferrow median)" \
    -v wo="$(bench_stat "$case_dir/times" ferrow-nosync median)" \
    -v n="$packets" -v b="$bytes" -v r="$rounds" -v d="$(bench_describe_fs "$disk")" \
    -v how="$no_sync_how" 'BEGIN {
  printf "%d packets of %d bytes, tmpfs -> %s, median of %d rounds\n", n, b, d, r
  printf "  with fsync:    %8.3f ms per packet\n", w / n
  printf "  without fsync: %8.3f ms per packet (fsync a no-op by %s)\n", wo / n, how
  printf "  fsync adds:    %8.3f ms per packet\n", (w - wo) / n
}'
