#!/usr/bin/env bash
# Two runs at once publishing the same names into one output directory: two tossers (or a tosser
# and a rerun) each hand the program 40 packets with the same 40 names and different contents,
# from two spools, at the same instant, for a few rounds. Neither may lose a packet or replace
# the other's: after each round every one of the 80 packets is whole in its spool or under its
# name in the output, each name in the output holds one of the two packets and the other one's
# source is still there, and a run's exit code is 0 only when all of its packets arrived, 2 when
# any stayed.
#
# Usage: two_runs_test.sh FERROW SPOOL_PARENT OUTPUT_DIR [ROUNDS [OUTPUT_DIR_OF_THE_SECOND_RUN]]
#   The spools are made below SPOOL_PARENT: on the output's file system the packets are renamed,
#   on another they are copied. ROUNDS is 5 unless given. OUTPUT_DIR_OF_THE_SECOND_RUN, when
#   given, is the same directory as the second run sees it (a second mount of a network share,
#   as on a second machine).
# Exits 0 when nothing was lost or replaced and every exit code told the truth, 1 otherwise.
set -euo pipefail

ferrow=$1
spool_parent=$2
output=$3
rounds=${4:-5}
output_b=${5:-$3}
readonly packets=40

work=$(mktemp -d "$spool_parent/ferrow-two-runs.XXXXXX")
reference=$(mktemp -d /tmp/ferrow-two-runs-reference.XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf --one-file-system "$work" "$reference"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

if [ "$(stat -c %d "$spool_parent")" = "$(stat -c %d "$output")" ]; then
  road="rename (spools on the output's file system)"
else
  road="copy (spools on another file system)"
fi

# The same 40 names in both spools, each run's own contents, sizes from 0 bytes to 300 KiB.
name_of() { printf '00AB%04X.PKT' "$1"; }
declare -A is_packet_name
for ((i = 0; i < packets; i++)); do is_packet_name[$(name_of "$i")]=1; done
for run in a b; do
  mkdir "$reference/$run"
  shift_by=0
  [ "$run" = b ] && shift_by=333
  for ((i = 0; i < packets; i++)); do
    size=$(( (i * 7919 + shift_by) % 20000 ))
    [ $((i % 10)) -eq 9 ] && size=$((300 * 1024 + i))
    { printf 'run %s packet %d\n' "$run" "$i"; head -c "$size" /dev/urandom; } \
      >"$reference/$run/$(name_of "$i")"
  done
done

failures=0
fail() {
  echo "    FAIL: $*"
  failures=$((failures + 1))
}

# Starts one run that waits at the gate (a FIFO) until both are ready; prints nothing.
start_run() {
  local run=$1 out=$2
  local names=()
  for ((i = 0; i < packets; i++)); do names+=("$work/$run/$(name_of "$i")"); done
  (read -r _ <"$reference/gate" && exec "$ferrow" "$out" X.ARC "${names[@]}") \
    >"$work/$run.log" 2>&1 &
  pids+=($!)
}

echo "two runs at once: $packets packets each, the same names, into $output"
echo "  road: $road; $rounds rounds"
total_lost=0
for ((round = 1; round <= rounds; round++)); do
  rm -rf --one-file-system "${output:?}"/* "${output:?}"/.[!.]* 2>/dev/null || true
  for run in a b; do
    rm -rf --one-file-system "${work:?}/$run"
    cp -r "$reference/$run" "$work/$run"
  done
  # The gate: both runs wait on a FIFO held open here, and one line each lets them go at once.
  rm -f "$reference/gate"
  mkfifo "$reference/gate"  # beside the references: not every file system holds a FIFO
  exec 3<>"$reference/gate"
  pids=()
  start_run a "$output"
  start_run b "$output_b"
  sleep 0.2
  printf 'go\ngo\n' >&3
  exec 3>&-
  rc_a=0
  rc_b=0
  wait "${pids[0]}" || rc_a=$?
  wait "${pids[1]}" || rc_b=$?
  pids=()

  delivered_a=0 delivered_b=0 kept_a=0 kept_b=0 lost=0
  for ((i = 0; i < packets; i++)); do
    name=$(name_of "$i")
    in_out=none
    if [ -e "$output/$name" ]; then
      if cmp -s "$output/$name" "$reference/a/$name"; then
        in_out=a
      elif cmp -s "$output/$name" "$reference/b/$name"; then
        in_out=b
      else
        fail "round $round: $name in the output is neither packet ($(stat -c %s "$output/$name") bytes)"
      fi
    fi
    for run in a b; do
      source=$work/$run/$name
      kept=no
      if [ -e "$source" ]; then
        if cmp -s "$source" "$reference/$run/$name"; then kept=yes; else
          fail "round $round: run $run's source $name was changed"
        fi
      fi
      [ "$kept" = yes ] && eval "kept_$run=\$((kept_$run + 1))"
      [ "$in_out" = "$run" ] && eval "delivered_$run=\$((delivered_$run + 1))"
      if [ "$kept" = no ] && [ "$in_out" != "$run" ]; then
        lost=$((lost + 1))
        fail "round $round: run $run's $name is lost (the output holds ${in_out/none/nothing}'s)"
      fi
    done
  done
  # Nothing else is left in the output: no temporary, no lock, no other spelling.
  stray=()
  while IFS= read -r -d '' entry; do
    entry=${entry##*/}
    [ -n "${is_packet_name[$entry]:-}" ] || stray+=("$entry")
  done < <(find "$output" -mindepth 1 -maxdepth 1 -print0)
  [ "${#stray[@]}" -eq 0 ] || fail "round $round: left in the output: ${stray[*]}"
  # Each run's exit code: 0 only when every one of its packets arrived, 2 when any stayed.
  for run in a b; do
    eval "rc=\$rc_$run kept=\$kept_$run delivered=\$delivered_$run"
    case $rc in
      0) [ "$kept" -eq 0 ] && [ "$delivered" -eq "$packets" ] ||
           fail "round $round: run $run exited 0 with $delivered of $packets delivered, $kept kept" ;;
      2) [ "$kept" -gt 0 ] || fail "round $round: run $run exited 2 but kept no packet" ;;
      *) fail "round $round: run $run exited $rc: $(tail -3 "$work/$run.log")" ;;
    esac
  done
  total_lost=$((total_lost + lost))
  echo "  round $round: run a exit $rc_a, $delivered_a delivered, $kept_a kept;" \
       "run b exit $rc_b, $delivered_b delivered, $kept_b kept; $lost lost"
done

if [ "$failures" -ne 0 ]; then
  echo "  two runs at once: FAILED ($total_lost packets lost in $rounds rounds, $failures failures)"
  exit 1
fi
echo "  two runs at once: nothing lost, nothing replaced, every exit code true"
