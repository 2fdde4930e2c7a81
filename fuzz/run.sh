#!/usr/bin/env bash
# Builds the fuzzers in build-fuzz (clang++, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs all three at once for the given number of seconds each
# (default 60), starting from the corpus in fuzz/corpus/<target>/.
#
#   bash fuzz/run.sh [--keep] [--forks N] [seconds]
#
# New inputs go to a scratch directory outside the work tree and are dropped; with --keep, those
# that add coverage are merged (libFuzzer -merge=1) into fuzz/corpus/<target>/. --forks N runs N
# fuzzing processes per target (libFuzzer -fork=N) for longer runs on a machine with cores to
# spare. A crash, leak, sanitizer report or failed check stops that target; the script then exits
# non-zero and prints where the input that caused it was saved.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
targets=(path_split_merge argument_scan cursor_list)

keep=0
forks=0
seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=1 ;;
    --forks) forks="$2"; shift ;;
    *) seconds="$1" ;;
  esac
  shift
done

CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DFERROW_FUZZ=ON -DFERROW_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build-fuzz" --target "${targets[@]/%/_fuzzer}"

scratch="$(mktemp -d /tmp/ferrow-fuzz-XXXXXX)"
echo "fuzzing each target for ${seconds}s; logs, new inputs and crashes in $scratch"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target" "$top/fuzz/corpus/$target"
  options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
           -artifact_prefix="$scratch/$target-")
  if [ "$forks" -gt 0 ]; then options+=(-fork="$forks"); fi
  # The first directory takes the new inputs; the repository's corpus is only read.
  (cd "$scratch" && exec "$top/build-fuzz/fuzz/${target}_fuzzer" "${options[@]}" \
      "$scratch/$target" "$top/fuzz/corpus/$target") >"$scratch/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "== $target: nothing found"
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)|^INFO: .*exiting' \
      "$scratch/$target.log" | tail -4 || true
  else
    status=1
    echo "== $target: FAILED; the end of its log:"
    tail -40 "$scratch/$target.log"
    for artifact in "$scratch/$target"-*; do
      [ -e "$artifact" ] || continue
      echo "-- input saved as $artifact:"
      od -A d -t x1 "$artifact" | head -20
    done
  fi
done

if [ "$keep" -eq 1 ] && [ "$status" -eq 0 ]; then
  for target in "${targets[@]}"; do
    (cd "$scratch" && "$top/build-fuzz/fuzz/${target}_fuzzer" -merge=1 \
      "$top/fuzz/corpus/$target" "$scratch/$target") >"$scratch/$target.merge.log" 2>&1
    echo "== $target: corpus now $(ls "$top/fuzz/corpus/$target" | wc -l) files"
  done
fi
exit "$status"
