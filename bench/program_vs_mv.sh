#!/usr/bin/env bash
# Times the whole program against mv in the ways tossers call it: one call with many packets, many
# calls of one packet, calls into an output folder that already holds thousands of packets, on one
# file system and from tmpfs to the disk (the direction in which a copy must wait for the disk),
# and start-up against /bin/true and peak memory. bench/README.md explains the method.
#
#   bench/program_vs_mv.sh [--quick] FERROW
#
# FERROW is the binary to measure (a Release build). Environment:
#   BENCH_DISK_DIR    the disk: sources of the one-file-system cases and every destination
#                     (default /tmp)
#   BENCH_TMPFS_DIR   tmpfs: the sources of the cross-file-system cases (default /dev/shm)
#   BENCH_ROUNDS      alternating rounds per case (default 9; --quick: 3)
#   BENCH_EXT4_SIZE   size of the journaled ext4 image made on the disk when run as root
#                     (default 8G, sparse)
#   BENCH_RESULTS     where the scripts, hyperfine's exports and the summary go (default: a new
#                     folder under /tmp, printed at the end)
#   BENCH_FLOOR       the floor mover (floor_mover.c) measured beside the program in the
#                     one-packet cases (default: bench/floor_mover in FERROW's build folder);
#                     the floor with the check of other spellings is the same path with
#                     _spellings appended, and paired_calls (paired_calls.c) lies beside them
# shellcheck disable=SC2016  # the commands' shell text is written to scripts unexpanded
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=rounds.sh source-path=SCRIPTDIR
source "$here/rounds.sh"

bench_detach "$0" "$@"
quick=0
if [[ "${1:-}" == "--quick" ]]; then
  quick=1
  shift
fi
if [[ $# -ne 1 || ! -x "$1" ]]; then
  echo "usage: $0 [--quick] FERROW   (FERROW: the ferrow binary to measure)" >&2
  exit 2
fi
ferrow=$(realpath "$1")
floor=${BENCH_FLOOR:-$(dirname "$ferrow")/bench/floor_mover}
if [[ ! -x $floor ]]; then
  echo "$0: no floor mover at $floor (build with -DFERROW_BENCH=ON, or set BENCH_FLOOR)" >&2
  exit 2
fi
floor=$(realpath "$floor")
floor_spellings=${floor}_spellings
paired_calls=$(dirname "$floor")/paired_calls
for helper in "$floor_spellings" "$paired_calls"; do
  if [[ ! -x $helper ]]; then
    echo "$0: no $helper beside the floor mover (both are built with it)" >&2
    exit 2
  fi
done
bench_need hyperfine jq /usr/bin/time split shuf nm "${CXX:-c++}"

rounds=${BENCH_ROUNDS:-$((quick ? 3 : 9))}
startup_rounds=$((quick ? 6 : 25))
startup_runs=$((quick ? 10 : 20))
for dir in "${BENCH_DISK_DIR:-/tmp}" "${BENCH_TMPFS_DIR:-/dev/shm}"; do bench_plain_path "$dir"; done
disk=$(mktemp -d "${BENCH_DISK_DIR:-/tmp}/ferrow-bench.XXXXXX")
tmpfs=$(mktemp -d "${BENCH_TMPFS_DIR:-/dev/shm}/ferrow-bench.XXXXXX")
ext4=""
cleanup() {
  if mountpoint -q "$disk/ext4" 2>/dev/null; then bench_unmount "$disk/ext4"; fi
  rm -rf "$disk" "$tmpfs"
}
bench_on_exit cleanup
results=${BENCH_RESULTS:-${TMPDIR:-/tmp}/ferrow-bench-results.$(date +%Y%m%d-%H%M%S)}
mkdir -p "$results"
bench_plain_path "$results"
if [[ $(stat -c %d "$disk") == $(stat -c %d "$tmpfs") ]]; then
  echo "$0: $disk and $tmpfs are on one file system; set BENCH_TMPFS_DIR" >&2
  exit 2
fi
[[ $(df --output=fstype "$tmpfs" | tail -n 1) == tmpfs ]] ||
  echo "note: $tmpfs is not tmpfs; the cross-file-system sources are not in memory"
# The longest output path below is the disk folder and /ext4/j64k/10-3.
if ((${#disk} + 15 > 64)); then
  echo "$0: $disk is too long for the program's 64-character output paths; use a shorter BENCH_DISK_DIR" >&2
  exit 2
fi

# Cases left out are said at once and again under the summary.
skipped=()
skip() {
  skipped+=("skipped: $1")
  echo "skipped: $1"
}

# The binaries are measured as copies made here, the program and the floors alike. A file just
# written by the linker ran 7 to 8 % slower than a copy of it made with cp (one-packet calls, in
# pairs; the floor as much as the program), most likely from how its pages lie in the page cache,
# and a one-packet call spends much of its time mapping them. Copied alike, they start as an
# installed program does.
mkdir "$disk/bin"
cp "$ferrow" "$disk/bin/ferrow"
cp "$floor" "$disk/bin/floor_mover"
cp "$floor_spellings" "$disk/bin/floor_mover_spellings"
ferrow=$disk/bin/ferrow floor=$disk/bin/floor_mover floor_spellings=$disk/bin/floor_mover_spellings

bench_build_evict "$disk"
bench_no_sync "$ferrow" "$disk"
[[ -n $no_sync ]] ||
  skip "ferrow with fsync a no-op ($ferrow is static and strace is missing: apt-get install -y strace)"

# The journaled ext4, on a loop device: as root only.
if [[ $(id -u) -ne 0 ]]; then
  skip "tmpfs → journaled ext4 (making and mounting a loop file system needs root)"
elif ! command -v mkfs.ext4 >/dev/null; then
  skip "tmpfs → journaled ext4 (no mkfs.ext4: apt-get install -y e2fsprogs)"
else
  truncate -s "${BENCH_EXT4_SIZE:-8G}" "$disk/ext4.img"
  mkfs.ext4 -q -F "$disk/ext4.img"
  mkdir "$disk/ext4"
  if mount -o loop "$disk/ext4.img" "$disk/ext4"; then
    ext4=$disk/ext4
  else
    skip "tmpfs → journaled ext4 (mount -o loop failed)"
  fi
fi

echo "ferrow:      $1 (measured as a copy, $ferrow)"
echo "floor:       $floor"
echo "  + check:   $floor_spellings"
echo "disk:        $disk ($(bench_describe_fs "$disk"))"
echo "tmpfs:       $tmpfs ($(bench_describe_fs "$tmpfs"))"
[[ -z $ext4 ]] || echo "loop ext4:   $ext4 ($(bench_describe_fs "$ext4"))"
[[ -z $no_sync ]] || echo "fsync no-op: by $no_sync_how"
echo "rounds:      $rounds per case; results in $results"

f=$(printf %q "$ferrow")
fl=$(printf %q "$floor")
fls=$(printf %q "$floor_spellings")
summary=$results/summary.md
{
  echo "| case | ferrow | anchor | anchor's figure | ferrow / anchor | mv + sync -f | ferrow / (mv + sync -f) | floor | ferrow / floor | floor + spelling check | ferrow / (floor + check) | ferrow, fsync a no-op |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
} >"$summary"
spread=$results/spread.md
{
  echo "| case | command | median | min | max | runs |"
  echo "|---|---|---|---|---|---|"
} >"$spread"

# One row of each table for the case just run; ANCHOR is the anchor's command name, SHOWN how the
# summary names it.
report() {
  local label=$1 anchor=$2 shown=$3 times=$case_dir/times unit=${4:-ms} scale=${5:-1000}
  local fm am sm lm cm nm command
  fm=$(bench_stat "$times" ferrow median "$scale")
  am=$(bench_stat "$times" "$anchor" median "$scale")
  sm=$(bench_stat "$times" mv-sync median "$scale")
  lm=$(bench_stat "$times" floor median "$scale")
  cm=$(bench_stat "$times" floor-spellings median "$scale")
  nm=$(bench_stat "$times" ferrow-nosync median "$scale")
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$label ($unit)" \
    "$(bench_figure "$fm")" "$shown" "$(bench_figure "$am")" "$(bench_ratio "$fm" "$am")" \
    "$(bench_figure "$sm")" "$(bench_ratio "$fm" "$sm")" "$(bench_figure "$lm")" \
    "$(bench_ratio "$fm" "$lm")" "$(bench_figure "$cm")" "$(bench_ratio "$fm" "$cm")" \
    "$(bench_figure "$nm")" >>"$summary"
  awk '{ print $1 }' "$times" | sort -u | while read -r command; do
    printf '| %s | %s | %s | %s | %s | %s |\n' "$label ($unit)" "$command" \
      "$(bench_figure "$(bench_stat "$times" "$command" median "$scale")")" \
      "$(bench_figure "$(bench_stat "$times" "$command" min "$scale")")" \
      "$(bench_figure "$(bench_stat "$times" "$command" max "$scale")")" \
      "$(awk -v c="$command" '$1 == c' "$times" | wc -l)" >>"$spread"
  done
}

# One call with every packet: ferrow against mv -t, and where the packets cross to the disk, also
# against mv -t followed by sync -f on the destination (the cheapest way for mv to be durable) and
# against ferrow with fsync a no-op (what the two waits for the disk cost).
one_call_case() {
  local name=$1 label=$2 template=$3 src_root=$4 dst_root=$5 durable=$6
  echo "== $label"
  bench_case "$name" "$results/$name" "$template" "$src_root" "$dst_root"
  bench_command ferrow one "$f \"\$d\" ARCHIVE \$p"
  bench_command mv one 'mv -t "$d" $p'
  if [[ $durable == durable ]]; then
    bench_command mv-sync one 'mv -t "$d" $p && sync -f "$d"'
    [[ -z $no_sync ]] || bench_command ferrow-nosync one "$no_sync $f \"\$d\" ARCHIVE \$p"
  fi
  bench_check
  bench_rounds "$rounds"
  report "$label" mv "mv -t"
}

# One call per packet, as a tosser that hands its packer one packet at a time; optionally into an
# output folder that already holds PREFILL's packets (a backed-up inbound).
call_per_packet_case() {
  local name=$1 label=$2 template=$3 src_root=$4 dst_root=$5 durable=$6 prefill=${7:-}
  echo "== $label"
  bench_case "$name" "$results/$name" "$template" "$src_root" "$dst_root" "$prefill"
  bench_command ferrow each "$f \"\$d\" ARCHIVE \$p"
  bench_command floor each "$fl \"\$d\" ARCHIVE \$p"
  bench_command floor-spellings each "$fls \"\$d\" ARCHIVE \$p"
  bench_command mv each 'mv -t "$d" $p'
  [[ $durable != durable ]] || bench_command mv-sync each 'mv -t "$d" $p && sync -f "$d"'
  bench_check
  bench_rounds "$rounds"
  report "$label" mv "$case_count × mv"
}

bench_template "$disk/t/1000x4k" 1000 4096
bench_template "$disk/t/10000x4k" 10000 4096
one_call_case s1k "1,000 × 4 KB, one file system, one call" "$disk/t/1000x4k" "$disk" "$disk" plain
bench_case_end
one_call_case s10k "10,000 × 4 KB, one file system, one call" "$disk/t/10000x4k" "$disk" "$disk" plain
# Peak memory: the maximum resident set of the moving process itself (time runs it as its child,
# so no shell is counted), three runs, in the same case.
peak="/usr/bin/time -a -o $case_dir/peak -f"
bench_command peak-ferrow one "$peak 'ferrow %M' $f \"\$d\" ARCHIVE \$p"
bench_command peak-mv one "$peak 'mv %M' mv -t \"\$d\" \$p"
for command in peak-ferrow peak-mv; do
  for run in 1 2 3; do
    src=$case_src/$command-$run dst=$case_dst/$command-$run
    sh "$case_dir/prepare.sh" "$src" "$dst"
    sh "$case_dir/$command.sh" "$src" "$dst" 2>/dev/null
    bench_verify "$command" "$src" "$dst"
  done
done
bench_case_end
mkdir -p "$results/peak" && cp "$case_dir/peak" "$results/peak/times"

for spec in "1000 4096 t4k 1,000 × 4 KB" "1000 65536 t64k 1,000 × 64 KB" "100 1048576 t1m 100 × 1 MB"; do
  read -r count size name shown <<<"$spec"
  bench_template "$tmpfs/t/$count-$size" "$count" "$size"
  one_call_case "$name" "$shown, tmpfs → disk, one call" "$tmpfs/t/$count-$size" "$tmpfs" "$disk" durable
  bench_case_end
  if [[ -n $ext4 ]]; then
    bench_evict_also=("$disk/ext4.img")
    one_call_case "j${name#t}" "$shown, tmpfs → journaled ext4, one call" "$tmpfs/t/$count-$size" \
      "$tmpfs" "$ext4" durable
    bench_case_end
    bench_evict_also=()
  fi
done

bench_template "$disk/t/500x4k" 500 4096
bench_template "$tmpfs/t/500x4k" 500 4096
call_per_packet_case c500s "500 calls of one 4 KB packet, one file system" "$disk/t/500x4k" \
  "$disk" "$disk" plain
bench_case_end
call_per_packet_case c500t "500 calls of one 4 KB packet, tmpfs → disk" "$tmpfs/t/500x4k" \
  "$tmpfs" "$disk" durable
bench_case_end

# The packets already waiting are named from 10000000.pkt, above the new ones.
bench_template "$disk/t/5000x4k" 5000 4096 10000000
bench_template "$disk/t/100x4k" 100 4096
bench_template "$tmpfs/t/100x4k" 100 4096
call_per_packet_case w100s "100 calls of one 4 KB packet, 5,000 waiting in the output, one file system" \
  "$disk/t/100x4k" "$disk" "$disk" plain "$disk/t/5000x4k"
bench_case_end
call_per_packet_case w100t "100 calls of one 4 KB packet, 5,000 waiting in the output, tmpfs → disk" \
  "$tmpfs/t/100x4k" "$tmpfs" "$disk" durable "$disk/t/5000x4k"
bench_case_end

# The one-packet cases once more, call by call in pairs (paired_calls.c): for each packet one call
# of the program and one of a floor, in turn first, so that the disk's drift between hyperfine's
# rounds, which is larger than the differences sought here, falls on both alike. Against the floor
# and against the floor with the check for other spellings.
echo "== one-packet calls, in pairs"
paired=$results/paired.md
{
  echo "| case | ferrow, a call (ms) | floor (ms) | ferrow / floor | floor + spelling check (ms) | ferrow / (floor + check) | (floor + check) / floor |"
  echo "|---|---|---|---|---|---|---|"
} >"$paired"
# paired_run A B: one paired_calls run of A against B in the current case; sets `out`.
paired_run() {
  local src dst
  src=$(mktemp -d "$paired_src/paired.XXXXXX")
  dst=$(mktemp -d "$paired_dst/paired.XXXXXX")
  out=$("$paired_calls" "$paired_template" "$src" "$dst" "$1" "$2" ${paired_prefill:+"$paired_prefill"})
  rm -rf "$src" "$dst"
  sync
}
paired_value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$out"; }
paired_ratio() {
  awk '$1 == "ratio_median" { m = $2 } $1 == "ratio_q1" { a = $2 } $1 == "ratio_q3" { b = $2 }
       END { print m " [" a ", " b "]" }' <<<"$out"
}
paired_case() {
  local label=$1 out row
  paired_template=$2 paired_src=$3 paired_dst=$4 paired_prefill=${5:-}
  paired_run "$ferrow" "$floor"
  row="| $label | $(paired_value median_a_ms) | $(paired_value median_b_ms) | $(paired_ratio)"
  paired_run "$ferrow" "$floor_spellings"
  row+=" | $(paired_value median_b_ms) | $(paired_ratio)"
  paired_run "$floor_spellings" "$floor"
  echo "$row | $(paired_ratio) |" >>"$paired"
}
paired_case "500 calls of one 4 KB packet, one file system" "$disk/t/500x4k" "$disk" "$disk"
paired_case "500 calls of one 4 KB packet, tmpfs → disk" "$tmpfs/t/500x4k" "$tmpfs" "$disk"
paired_case "100 calls of one 4 KB packet, 5,000 waiting in the output, one file system" \
  "$disk/t/100x4k" "$disk" "$disk" "$disk/t/5000x4k"
paired_case "100 calls of one 4 KB packet, 5,000 waiting in the output, tmpfs → disk" \
  "$tmpfs/t/100x4k" "$tmpfs" "$disk" "$disk/t/5000x4k"

# Start-up: no arguments, so the program shows its usage and exits 1 without touching a file.
# Many short rounds (the figures are below a millisecond and each round has noise of its own), the
# order alternating, pooled.
echo "== start-up"
case_dir=$results/startup
mkdir -p "$case_dir"
for ((r = 1; r <= startup_rounds; r++)); do
  order=(-n ferrow "$ferrow" -n true /bin/true)
  ((r % 2)) || order=(-n true /bin/true -n ferrow "$ferrow")
  hyperfine -N --style basic -i --warmup 5 --runs "$startup_runs" \
    --export-json "$case_dir/round-$r.json" "${order[@]}" >>"$case_dir/hyperfine.txt" 2>&1
  jq -r '.results[] | .command as $c | .times[] | "\($c) \(.)"' "$case_dir/round-$r.json" \
    >>"$case_dir/times"
done
report "start-up, no arguments, $((startup_rounds * startup_runs)) runs" true /bin/true
case_dir=$results/peak
report "peak memory, 10,000 × 4 KB, one file system, 3 runs" mv mv KiB 1

: >"$results/skipped.txt"
[[ ${#skipped[@]} -eq 0 ]] || printf '%s\n' "${skipped[@]}" >"$results/skipped.txt"
echo
cat "$summary"
echo
echo "The one-packet calls in pairs (a call's median; the ratio is the median of the pairs' ratios,"
echo "with their first and third quartiles):"
echo
cat "$paired"
cat "$results/skipped.txt"
echo
echo "Median, min and max of every command: $spread"
echo "Scripts, hyperfine's exports and these tables: $results"
