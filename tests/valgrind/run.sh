#!/usr/bin/env bash
# Runs the built program end to end under valgrind's memcheck: the two sample packets moved by
# rename (both directories under /tmp), moved again by copy and delete (from /tmp into /dev/shm,
# another file system), and the usage screen. Fails on any memory error, on any block left
# unfreed, on a wrong exit code, or when a packet does not arrive byte for byte.
#
# Leaks: every run returns to main before the process ends, the usage screen's too, so every
# block the program allocates is freed by then, and memcheck counts a block of any kind left
# unfreed ("still reachable" included). The one exception is not the program's: the emergency pool
# the C++ runtime allocates before main for exceptions thrown when memory is exhausted, kept for
# the process's life by design. With the runtime linked in statically, valgrind cannot ask it to
# free the pool at exit, so that one block alone is suppressed, by the function that allocates it.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="$top/build-valgrind"

# memcheck watches the heap by replacing the C library's malloc in its shared object: in a fully
# static program it sees no allocation at all, and the static C library's exit code gives it
# false reports. So this build answers the link checks of the top CMakeLists.txt with "no", and
# the program is linked as it is where the C library has no static archive: the C library shared,
# the C++ runtime static.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROW_TESTS=OFF \
  -DFERROW_CAN_LINK_STATIC_PIE=OFF -DFERROW_CAN_LINK_STATIC=OFF >/dev/null
cmake --build "$build" --target ferrow >/dev/null

if ! ldd "$build/ferrow" >/dev/null 2>&1; then
  echo "FAIL: $build/ferrow is linked statically; memcheck would see none of its allocations"
  exit 1
fi

scratch="$(mktemp -d /tmp/ferrow-valgrind-XXXXXX)"
shm="$(mktemp -d /dev/shm/ferrow-valgrind-XXXXXX)"
trap 'rm -rf "$scratch" "$shm"' EXIT
if [ "$(stat -c %d /tmp)" = "$(stat -c %d /dev/shm)" ]; then
  echo "note: /tmp and /dev/shm are one file system here; the second run moves by rename too"
fi

failed=0

suppressions="$scratch/runtime.supp"
cat >"$suppressions" <<'SUPP'
{
   C++ runtime emergency exception pool, allocated before main
   Memcheck:Leak
   match-leak-kinds: reachable
   fun:malloc
   fun:_GLOBAL__sub_I_eh_alloc.cc
}
SUPP

# Runs ferrow under memcheck with the given arguments from the directory in $1, and checks that
# it ends with exit code $2 and that memcheck found nothing.
memcheck() {
  local directory="$1" expected="$2" name="$3"
  shift 3
  local log="$scratch/$name.valgrind.log"
  local status=0
  (cd "$directory" && valgrind --quiet --leak-check=full --error-exitcode=99 \
      --errors-for-leak-kinds=all --show-leak-kinds=all --suppressions="$suppressions" \
      --log-file="$log" "$build/ferrow" "$@") 2>"$scratch/$name.console" || status=$?
  if [ "$status" -eq 99 ]; then
    echo "FAIL $name: memcheck reported errors or leaks:"; cat "$log"; failed=1
  elif [ "$status" -ne "$expected" ]; then
    echo "FAIL $name: exit code $status, expected $expected; its output:"
    cat "$scratch/$name.console"; failed=1
  elif [ -s "$log" ]; then
    echo "FAIL $name: memcheck said something:"; cat "$log"; failed=1
  else
    echo "ok   $name: exit code $status, no memory error, nothing left unfreed"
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
echo "valgrind: 3 runs, no memory error, nothing left unfreed"
