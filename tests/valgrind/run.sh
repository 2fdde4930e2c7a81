#!/usr/bin/env bash
# Runs the built program end to end under valgrind's memcheck: the two sample packets moved by
# rename (both directories under /tmp), moved again by copy and delete (from /tmp into /dev/shm,
# another file system), and the usage screen. Fails on any memory error, on a definite or
# indirect leak, on a wrong exit code, or when a packet does not arrive byte for byte.
#
# Leaks: the usage screen ends the process with exit() from inside the run, so the run's list is
# never destroyed. The run looks for a help request before it adds any packet, so today the list
# holds nothing then (memcheck sees every block freed); were it to hold packets, its nodes would
# still be reachable from the run's stack frame, which is not a leak. So only "definitely lost"
# and "indirectly lost" blocks count, and "still reachable" ones do not.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="$top/build-valgrind"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROW_TESTS=OFF >/dev/null
cmake --build "$build" --target ferrow >/dev/null

scratch="$(mktemp -d /tmp/ferrow-valgrind-XXXXXX)"
shm="$(mktemp -d /dev/shm/ferrow-valgrind-XXXXXX)"
trap 'rm -rf "$scratch" "$shm"' EXIT
if [ "$(stat -c %d /tmp)" = "$(stat -c %d /dev/shm)" ]; then
  echo "note: /tmp and /dev/shm are one file system here; the second run moves by rename too"
fi

failed=0

# Runs ferrow under memcheck with the given arguments from the directory in $1, and checks that
# it ends with exit code $2 and that memcheck found nothing.
memcheck() {
  local directory="$1" expected="$2" name="$3"
  shift 3
  local log="$scratch/$name.valgrind.log"
  local status=0
  (cd "$directory" && valgrind --quiet --leak-check=full --error-exitcode=99 \
      --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
      --log-file="$log" "$build/ferrow" "$@") 2>"$scratch/$name.console" || status=$?
  if [ "$status" -eq 99 ]; then
    echo "FAIL $name: memcheck reported errors or leaks:"; cat "$log"; failed=1
  elif [ "$status" -ne "$expected" ]; then
    echo "FAIL $name: exit code $status, expected $expected; its output:"
    cat "$scratch/$name.console"; failed=1
  elif [ -s "$log" ]; then
    echo "FAIL $name: memcheck said something:"; cat "$log"; failed=1
  else
    echo "ok   $name: exit code $status, no memory error, no leak"
  fi
}

# Checks that both sample packets arrived in $1 unchanged and left the outbound directory.
arrived() {
  local inbound="$1" name="$2" packet
  for packet in 00AB0001.PKT 00AB0002.PKT; do
    if ! cmp -s "$top/samples/$packet" "$inbound/$packet"; then
      echo "FAIL $name: $packet did not arrive byte for byte in $inbound"; failed=1
    elif [ -e "$scratch/outbound/$packet" ] || [ -e "$scratch/outbound/${packet,,}" ]; then
      echo "FAIL $name: $packet is still in the outbound directory"; failed=1
    fi
  done
}

# The tosser's own spelling is lower case; the run upper-cases it and finds the files all the same.
mkdir -p "$scratch/outbound" "$scratch/inbound"
for packet in "$top"/samples/*.PKT; do
  cp "$packet" "$scratch/outbound/$(basename "${packet,,}")"
done
memcheck "$scratch/outbound" 0 rename "$scratch/inbound" ARCHIVE.MO0 00ab0002.pkt 00ab0001.pkt
arrived "$scratch/inbound" rename

for packet in "$top"/samples/*.PKT; do cp "$packet" "$scratch/outbound/"; done
memcheck "$scratch/outbound" 0 copy "$shm" ARCHIVE.MO0 00AB0002.PKT 00AB0001.PKT
arrived "$shm" copy

memcheck "$scratch/outbound" 1 usage "$scratch/inbound" ARCHIVE.MO0 00AB0001.PKT /?

if [ "$failed" -ne 0 ]; then
  echo "valgrind: FAILED"
  exit 1
fi
echo "valgrind: 3 runs, no memory error, no leak"
