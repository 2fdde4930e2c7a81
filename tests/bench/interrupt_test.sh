#!/usr/bin/env bash
# An interrupted bench/program_vs_mv.sh ends and leaves nothing behind. Twice, each time stopped
# while its journaled ext4 is mounted on a loop device and its measurements are under way:
#   1. on a terminal (tmux), by Ctrl-C: the shell's prompt comes back only once the benchmark has
#      ended, and then no process of it is left;
#   2. without a terminal, by SIGINT to the script (as a CI runner's timeout sends it).
# Either way the loop file system must be unmounted, its loop device released, and the scratch
# folders on the disk and on tmpfs removed. A tiny image and one round a case keep it short.
#
# Usage: bash tests/bench/interrupt_test.sh path/to/ferrow
# Needs root (the loop mount), tmux, and what the benchmark needs (hyperfine, jq, time, e2fsprogs).
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 path/to/ferrow" >&2; exit 2; }
[ -x "$1" ] || { echo "not an executable: $1" >&2; exit 2; }
ferrow="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
top="$(cd "$(dirname "$0")/../.." && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "$0: the loop mount needs root" >&2; exit 2; }
for tool in tmux hyperfine jq /usr/bin/time mkfs.ext4 losetup; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 2; }
done

# The disk folder must be short: the benchmark's output paths are built under it.
scratch="$(mktemp -d /tmp/fbiXXXXXX)"
shm="$(mktemp -d /dev/shm/fbiXXXXXX)"
sockets="$(mktemp -d /tmp/fbi-tmux-XXXXXX)"
tmux_() { tmux -f /dev/null -S "$sockets/s" "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  # Whatever the benchmark failed to clean up, so that a failing run leaves the machine as it was.
  local mounted
  for mounted in $(grep -F " $scratch/" /proc/mounts | awk '{ print $2 }' || true); do
    umount "$mounted" || umount -l "$mounted" || true
  done
  rm -rf "$scratch" "$shm" "$sockets"
}
trap cleanup EXIT

passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "ok: $*"
}
fail() {
  failed=$((failed + 1))
  echo "FAIL: $*"
}

# bench_environment N: the benchmark's settings for case N, each case with folders of its own.
bench_environment() {
  mkdir -p "$scratch/d$1" "$scratch/r$1" "$shm/$1"
  echo BENCH_DISK_DIR="$scratch/d$1" BENCH_TMPFS_DIR="$shm/$1" BENCH_RESULTS="$scratch/r$1" \
    BENCH_EXT4_SIZE=256M BENCH_ROUNDS=1
}

# wait_for SECONDS COMMAND...: true once COMMAND succeeds, false when it has not within SECONDS.
wait_for() {
  local tries=$(($1 * 10))
  shift
  while ((tries-- > 0)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# Case N's benchmark has mounted its ext4 and hyperfine has started measuring.
measuring() {
  grep -qF " $scratch/d$1/" /proc/mounts && compgen -G "$scratch/r$1/*/hyperfine.txt" >/dev/null
}
# Any process whose command line names the scratch folders: the benchmark, hyperfine, the program.
leftover_processes() { pgrep -a -f -- "$scratch/|$shm" || true; }

# check_clean N CASE: nothing of case N's ended benchmark is left.
check_clean() {
  local n=$1 mounts loops dirs processes
  shift
  mounts="$(grep -F " $scratch/d$n/" /proc/mounts || true)"
  loops="$(losetup -a | grep -F "$scratch/d$n/" || true)"
  dirs="$(find "$scratch/d$n" "$shm/$n" -mindepth 1 -maxdepth 1 -name 'ferrow-bench.*')"
  processes="$(leftover_processes)"
  if [ -n "$mounts$loops" ]; then
    fail "$*: the loop file system is still there: $mounts $loops"
  elif [ -n "$dirs" ]; then
    fail "$*: scratch folders left behind: $dirs"
  elif [ -n "$processes" ]; then
    fail "$*: processes left running: $processes"
  else
    pass "$*: unmounted, loop device released, scratch folders and processes gone"
  fi
}

# ---- 1. Ctrl-C on a terminal. -------------------------------------------------------------------
tmux_ new-session -d -x 160 -y 40 "env PS1='prompt> ' bash --norc --noprofile -i"
tmux_ send-keys "env $(bench_environment 1) bash $top/bench/program_vs_mv.sh --quick $ferrow; echo \"ended with \$?\"" Enter
prompt_back() {
  [ "$(tmux_ capture-pane -p -S -200 | grep -c '^prompt>')" -ge 2 ]
}
if ! wait_for 120 measuring 1; then
  fail "on a terminal: the benchmark did not get to measuring on its ext4 within 120 s"
  tmux_ capture-pane -p -S -40
else
  tmux_ send-keys C-c
  if ! wait_for 60 prompt_back; then
    fail "on a terminal: no prompt within 60 s of Ctrl-C"
    tmux_ capture-pane -p -S -40
  else
    # The prompt is back: at this moment the benchmark must have ended and cleaned up.
    check_clean 1 "on a terminal, Ctrl-C"
    tmux_ capture-pane -p -S -200 | grep -q '^ended with 130$' ||
      fail "on a terminal: the benchmark did not end with 130 (the shell shows: $(tmux_ capture-pane -p | grep 'ended with' || true))"
  fi
fi
tmux_ kill-server 2>/dev/null || true

# ---- 2. SIGINT without a terminal. --------------------------------------------------------------
# The benchmark starts in a session of its own, without a controlling terminal, and with SIGINT
# at its default action (a background job of a script would otherwise start with it ignored).
# shellcheck disable=SC2046  # the settings are words without spaces
env --default-signal=INT $(bench_environment 2) setsid bash "$top/bench/program_vs_mv.sh" --quick "$ferrow" >"$scratch/r2.out" 2>&1 </dev/null &
bench=$!
# Ended, and not yet waited for (a zombie) or gone.
bench_ended() {
  local state
  state="$(ps -o stat= -p "$bench")" || return 0
  [[ $state == Z* ]]
}
if ! wait_for 120 measuring 2; then
  fail "without a terminal: the benchmark did not get to measuring on its ext4 within 120 s"
  tail -n 20 "$scratch/r2.out"
else
  kill -INT "$bench"
  if ! wait_for 60 bench_ended; then
    fail "without a terminal: still running 60 s after SIGINT"
    kill -TERM "$bench" 2>/dev/null || true
  else
    status=0
    wait "$bench" || status=$?
    [ "$status" -eq 130 ] || fail "without a terminal: ended with $status, not 130"
    check_clean 2 "without a terminal, SIGINT"
  fi
fi
wait "$bench" 2>/dev/null || true

echo "benchmark interrupt checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
