#!/usr/bin/env bash
# Times the whole program against `mv -t DEST files...` with hyperfine, and measures its start-up
# against /bin/true and its peak memory on 10,000 packets. bench/README.md explains the method.
#
#   bench/program_vs_mv.sh [--quick] FERROW
#
# FERROW is the binary to measure (a Release build). Environment:
#   BENCH_DISK_DIR   where the sources and the same-file-system destination go (default /tmp)
#   BENCH_OTHER_DIR  the destination on another file system (default /dev/shm)
#   BENCH_RUNS       timed runs of each command (default 10; --quick: 3)
#   BENCH_RESULTS    where hyperfine's exports and the summary go (default: a new directory
#                    under /tmp, printed at the end)
set -euo pipefail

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

# With a controlling terminal the program writes its lines there, not to the output hyperfine
# discards, so each run would also time the terminal. A new session has no terminal.
if [[ -z "${FERROW_BENCH_DETACHED:-}" ]] && { : >/dev/tty; } 2>/dev/null; then
  exec env FERROW_BENCH_DETACHED=1 setsid -w bash "$0" "$@"
fi

for tool in hyperfine /usr/bin/time split shuf; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (apt-get install -y hyperfine time)" >&2; exit 2; }
done

runs=${BENCH_RUNS:-$((quick ? 3 : 10))}
warmup=$((quick ? 0 : 1))
disk=$(mktemp -d "${BENCH_DISK_DIR:-/tmp}/ferrow-bench.XXXXXX")
other=$(mktemp -d "${BENCH_OTHER_DIR:-/dev/shm}/ferrow-bench.XXXXXX")
trap 'rm -rf "$disk" "$other"' EXIT
results=${BENCH_RESULTS:-${TMPDIR:-/tmp}/ferrow-bench-results.$(date +%Y%m%d-%H%M%S)}
mkdir -p "$results"
if [[ $(stat -c %d "$disk") == $(stat -c %d "$other") ]]; then
  echo "$0: $disk and $other are on one file system; set BENCH_OTHER_DIR" >&2
  exit 2
fi

# A template of COUNT packets of SIZE bytes, random contents, named 00000000.pkt upwards in lower
# case, so that the program's case-insensitive lookup has to match every upper-cased name.
make_template() {
  local dir=$1 count=$2 size=$3
  mkdir -p "$dir"
  (cd "$dir" && head -c $((count * size)) /dev/urandom |
    split -b "$size" -a 8 -x --additional-suffix=.pkt - '')
}

# Writes the scripts of one case into $case_dir: prepare.sh gives fresh sources (hard links to the
# template, so preparing writes no data) and an empty destination; ferrow.sh, mv.sh and
# reference.sh run from the source directory with bare names, in one shuffled order, each as a
# single process (sh execs it). The reference runs /bin/true with the program's arguments: it
# costs what every command pays before its own work (sh, exec, the argument list).
write_case() {
  local case_dir=$1 template=$2 destination=$3
  local source=$case_dir/src
  mkdir -p "$case_dir"
  local names
  names=$(cd "$template" && printf '%s\n' *.pkt | shuf --random-source=<(yes) | tr '\n' ' ')
  printf 'rm -rf %q %q && mkdir -p %q && cp -al %q %q\n' \
    "$source" "$destination" "$destination" "$template" "$source" >"$case_dir/prepare.sh"
  printf 'cd %q && exec %q %q ARCHIVE %s\n' "$source" "$ferrow" "$destination" "$names" \
    >"$case_dir/ferrow.sh"
  printf 'cd %q && exec mv -t %q %s\n' "$source" "$destination" "$names" >"$case_dir/mv.sh"
  printf 'cd %q && exec /bin/true %q ARCHIVE %s\n' "$source" "$destination" "$names" \
    >"$case_dir/reference.sh"
}

# One unmeasured run of each command must move every packet intact, or the figures mean nothing.
check_case() {
  local case_dir=$1 template=$2 destination=$3 count=$4
  local command sample packets=("$template"/*.pkt)
  sample=${packets[0]##*/}
  for command in ferrow mv; do
    sh "$case_dir/prepare.sh"
    if ! sh "$case_dir/$command.sh" 2>/dev/null; then
      echo "$0: $command failed in $case_dir" >&2
      exit 1
    fi
    local moved left
    moved=$(find "$destination" -type f | wc -l)
    left=$(find "$case_dir/src" -type f | wc -l)
    if [[ $moved -ne $count || $left -ne 0 ]]; then
      echo "$0: $command moved $moved of $count packets, left $left in $case_dir" >&2
      exit 1
    fi
    cmp -s "$template/$sample" "$(find "$destination" -iname "$sample")" ||
      { echo "$0: $command changed $sample" >&2; exit 1; }
  done
}

# Times ferrow, mv and the reference after the same preparation; hyperfine leaves the preparation
# out of every figure.
time_case() {
  local name=$1 case_dir=$2
  hyperfine -N --style basic --runs "$runs" --warmup "$warmup" \
    --prepare "sh $case_dir/prepare.sh" \
    --export-csv "$results/$name.csv" --export-json "$results/$name.json" \
    -n ferrow "sh $case_dir/ferrow.sh" \
    -n mv "sh $case_dir/mv.sh" \
    -n reference "sh $case_dir/reference.sh" >"$results/$name.txt"
}

# "median [min, max]" in milliseconds of one command of a hyperfine CSV export (in seconds).
spread() {
  awk -F, -v command="$2" '$1 == command {
    printf "%.3f [%.3f, %.3f]", $4 * 1000, $7 * 1000, $8 * 1000 }' "$1"
}

median() { awk -F, -v command="$2" '$1 == command { print $4 }' "$1"; }

summary=$results/summary.md
{
  echo "| case | ferrow ms, median [min, max] | mv ms | reference ms | ferrow / mv | net ferrow / mv |"
  echo "|---|---|---|---|---|---|"
} >"$summary"

run_case() {
  local name=$1 count=$2 size=$3 destination_root=$4
  local template=$disk/templates/$count-$size
  [[ -d $template ]] || make_template "$template" "$count" "$size"
  sync  # the template's writeback must not land in a timed run
  local case_dir=$disk/$name
  write_case "$case_dir" "$template" "$destination_root/$name-dst"
  check_case "$case_dir" "$template" "$destination_root/$name-dst" "$count"
  time_case "$name" "$case_dir"
  local csv=$results/$name.csv
  local f m r
  f=$(median "$csv" ferrow)
  m=$(median "$csv" mv)
  r=$(median "$csv" reference)
  printf '| %s | %s | %s | %s | %s | %s |\n' "$name" "$(spread "$csv" ferrow)" \
    "$(spread "$csv" mv)" "$(spread "$csv" reference)" \
    "$(awk -v f="$f" -v m="$m" 'BEGIN { printf "%.2f", f / m }')" \
    "$(awk -v f="$f" -v m="$m" -v r="$r" 'BEGIN { printf "%.2f", (f - r) / (m - r) }')" \
    >>"$summary"
  rm -rf "$case_dir" "$destination_root/$name-dst"
}

run_case same-fs-100x4k 100 4096 "$disk"
run_case same-fs-1000x4k 1000 4096 "$disk"
run_case same-fs-10000x4k 10000 4096 "$disk"
run_case cross-fs-1000x4k 1000 4096 "$other"
run_case cross-fs-1000x64k 1000 65536 "$other"
run_case cross-fs-1000x1m 1000 1048576 "$other"

# Start-up: no arguments, so the program shows its usage and exits 1 without touching a file.
hyperfine -N --style basic -i --warmup 20 --runs $((quick ? 50 : 500)) \
  --export-csv "$results/startup.csv" --export-json "$results/startup.json" \
  -n ferrow "$ferrow" -n true /bin/true >"$results/startup.txt"
{
  echo
  echo "| start-up | ms, median [min, max] |"
  echo "|---|---|"
  echo "| ferrow, no arguments | $(spread "$results/startup.csv" ferrow) |"
  echo "| /bin/true | $(spread "$results/startup.csv" true) |"
  echo "| ferrow / true | $(awk -v f="$(median "$results/startup.csv" ferrow)" \
    -v t="$(median "$results/startup.csv" true)" 'BEGIN { printf "%.2f", f / t }') |"
} >>"$summary"

# Peak memory: the maximum resident set of the moving process itself (time runs it as its child,
# so no shell is counted), over three runs of 10,000 packets on one file system.
template=$disk/templates/10000-4096
case_dir=$disk/memory
write_case "$case_dir" "$template" "$disk/memory-dst"
for command in ferrow mv; do
  sed -i "s|exec |exec /usr/bin/time -f %M -a -o $results/peak-$command.txt |" "$case_dir/$command.sh"
  for run in 1 2 3; do
    sh "$case_dir/prepare.sh"
    sh "$case_dir/$command.sh" 2>/dev/null
  done
done
{
  echo
  echo "| peak memory, 10,000 packets of 4 KB, one file system | KiB, median [min, max] of 3 runs |"
  echo "|---|---|"
  for command in ferrow mv; do
    echo "| $command | $(sort -n "$results/peak-$command.txt" | awk '{ v[NR] = $1 }
      END { printf "%d [%d, %d]", v[2], v[1], v[3] }') |"
  done
} >>"$summary"

cat "$summary"
echo
echo "hyperfine's exports and this summary: $results"
