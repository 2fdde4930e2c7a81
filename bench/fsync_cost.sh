#!/usr/bin/env bash
# What durability costs per packet: times Ferrow copying packets from tmpfs (memory) to a folder on
# the disk, once as built and once with fsync, fdatasync and syncfs made no-ops, in alternating
# rounds, each into a fresh output folder, and prints the difference per packet. A dynamic build
# gets its no-ops from a preloaded library, which costs nothing else; a static one (g++'s build)
# from strace's syscall injection, and then the program as built runs under strace too, tracing the
# same calls, so that both pay strace's start and stops and the difference is the calls' own cost.
# program_vs_mv.sh times the no-op variant in its tmpfs-to-disk cases, beside mv; this is the one
# case at any count and size.
#
#   bench/fsync_cost.sh [FERROW] [PACKETS] [PACKET_BYTES] [ROUNDS] [DISK_DIR]
#
# Defaults: build/ferrow, 200 packets of 16384 bytes, 7 rounds, /tmp; the sources go under
# BENCH_TMPFS_DIR (default /dev/shm). Prints the median of the rounds for each variant, and the
# median and range of the per-round differences.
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
cleanup() { rm -rf "$disk" "$tmpfs"; }
bench_on_exit cleanup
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
bench_command ferrow one "$with_sync $f \"\$d\" ARCHIVE \$p"
bench_command ferrow-nosync one "$no_sync $f \"\$d\" ARCHIVE \$p"
bench_check
bench_rounds "$rounds"

# Beside strace's injection the program as built runs under strace too, tracing the same calls:
# both then pay strace's start and its stops alike, and the difference is what the calls cost.
if [[ -n $with_sync ]]; then
  with_how="under strace, tracing fsync, fdatasync and syncfs"
else
  with_how="as built"
fi
# Each round ran both once, one after the other: the round's difference is the cost of that
# round's calls, and the spread of those differences says how much of the figure is noise.
diffs=$(awk '{ t[$1] = $2 } NR % 2 == 0 { print (t["ferrow"] - t["ferrow-nosync"]) * 1000 }' \
  "$case_dir/times" | sort -g | tr '\n' ' ')
awk -v w="$(bench_stat "$case_dir/times" ferrow median)" \
    -v wo="$(bench_stat "$case_dir/times" ferrow-nosync median)" \
    -v n="$packets" -v b="$bytes" -v r="$rounds" -v d="$(bench_describe_fs "$disk")" \
    -v how="$no_sync_how" -v with_how="$with_how" -v diffs="$diffs" 'BEGIN {
  k = split(diffs, v, " ")
  median = (k % 2) ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
  printf "%d packets of %d bytes, tmpfs -> %s, %d rounds\n", n, b, d, r
  printf "  with fsync:    %8.3f ms per packet, median (%s)\n", w / n, with_how
  printf "  without fsync: %8.3f ms per packet, median (fsync a no-op by %s)\n", wo / n, how
  printf "  fsync adds:    %8.3f ms per packet, median of the rounds, from %.3f to %.3f\n",
    median / n, v[1] / n, v[k] / n
  if (v[1] <= 0 && v[k] >= 0)
    print "  The rounds disagree on its sign: the cost is below what these rounds can tell apart;" \
      " run more rounds, or use a dynamic build (see bench/README.md)."
}'
