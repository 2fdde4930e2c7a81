#!/usr/bin/env bash
# The Windows test group: cross-builds ferrow.exe and its Windows test programs with mingw-w64,
# checks that the program needs no DLL beside it, and runs the tests under Wine in a prefix made
# afresh, with drive D: mapped onto another file system (/dev/shm) than C: (the disk).
#
#   bash tests/windows/run.sh            # builds into build-win; FERROW_WIN_BUILD_DIR chooses
#
# Needs cmake, ninja, g++-mingw-w64-x86-64-posix, googletest (the sources), wine, wine64 and tmux.
# Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FERROW_WIN_BUILD_DIR:-$root/build-win}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
cmake --build "$build"

# One ferrow.exe with no DLL beside it: only Windows' own DLLs may be imported.
imports=$(x86_64-w64-mingw32-objdump -p "$build/ferrow.exe" | sed -n 's/^\s*DLL Name: //p')
echo "ferrow.exe imports: $(echo $imports)"
foreign=$(echo "$imports" | grep -viE '^(kernel32|msvcrt|ucrtbase|bcrypt|advapi32|ntdll)\.dll$|^api-ms-win-' || true)
if [[ -n "$foreign" ]]; then
  echo "ferrow.exe needs DLLs that Windows does not ship: $foreign" >&2
  exit 1
fi

# Wine without a display, quiet, in a prefix of its own.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree=;mshtml="  # no Mono or Gecko installer on the prefix's first start
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
second_drive=$(mktemp -d /dev/shm/ferrow-drive-d.XXXXXX)

# One wine server for the whole run: every Wine start then takes milliseconds, not seconds.
wineserver -p
cleanup() {
  wineserver -k || true
  rm -rf "$second_drive"
}
trap cleanup EXIT
wine wineboot -i >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log" >&2; exit 1; }

# A Wine drive letter is a symbolic link in the prefix's dosdevices folder. Wine's mount manager
# reads them when it starts, so the server starts once more: D: then has a volume of its own.
ln -sfn "$second_drive" "$WINEPREFIX/dosdevices/d:"
wineserver -k
wineserver -p
# The first program of a server starts the prefix's services, which keep the standard streams they
# were given for the rest of the run: started here, they hold the log open, not a test's output,
# which ctest would otherwise wait on for ever.
wine wineboot </dev/null >>"$build/wineboot.log" 2>&1
export FERROW_SECOND_DRIVE_MAPPED=1  # the unit tests must then find it, not skip their test of it
echo "drives: c: $(readlink -f "$WINEPREFIX/dosdevices/c:") ($(stat -f -c %T "$WINEPREFIX/dosdevices/c:/")), d: $second_drive ($(stat -f -c %T "$second_drive"))"

ctest --test-dir "$build" --output-on-failure -j4
