#!/usr/bin/env bash
# The static analysers on src/: clang-tidy with the checks of the top .clang-tidy, then cppcheck
# (warnings, performance and portability). Both read the compile commands of a configured build,
# so they see each file with the flags it is built with, and only the files of that build's host:
# a Linux build has the POSIX host, the mingw-w64 cross build (tests/windows/run.sh) the Windows one.
#
#   bash tests/static/run.sh BUILD_DIR      # e.g. build, after the README's build command,
#                                           # or build-win, after tests/windows/run.sh
#
# Needs clang-tidy (run-clang-tidy) and cppcheck. Prints every finding and exits non-zero when
# either analyser has one. A false positive is suppressed in the code where it stands, with its
# reason: // NOLINT(check) for clang-tidy, // cppcheck-suppress id for cppcheck.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
if [ $# -ne 1 ] || [ ! -f "$1/compile_commands.json" ]; then
  echo "usage: bash tests/static/run.sh BUILD_DIR (a configured build with compile_commands.json)" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
jobs="$(nproc)"
status=0

# A cross build's compiler targets another system than clang-tidy's own default and has its C++
# library's headers where only it looks: clang-tidy is given that target and those folders (not
# the compiler's own headers, whose built-ins are g++'s, nor the system's, which clang finds).
tidy_args=()
compiler="$(sed -n 's/^ *"command": "\([^ ]*\) .*/\1/p' "$build/compile_commands.json" | head -1)"
target="$("$compiler" -dumpmachine)"
if [ "$target" != "$(cc -dumpmachine)" ]; then
  tidy_args+=(-extra-arg="--target=$target")
  while read -r directory; do
    tidy_args+=(-extra-arg-before="-isystem$directory")
  done < <(echo | "$compiler" -E -x c++ - -v 2>&1 |
             sed -n '/^#include <...> search starts here:/,/^End of search list/{s/^ //p}' |
             grep '/include/c++')
fi

echo "== clang-tidy on src/"
# run-clang-tidy colours its output whatever it goes to: the log keeps plain text.
if run-clang-tidy -quiet -p "$build" -j "$jobs" "${tidy_args[@]}" -header-filter="^$top/src/" "^$top/src/" 2>&1 |
     sed 's/\x1b\[[0-9;]*m//g' >"$build/clang-tidy.log"; [ "${PIPESTATUS[0]}" -eq 0 ]; then
  echo "clang-tidy: no finding"
else
  # A header's finding comes once for each file that includes it: each is listed once.
  grep -E '^/.*: (warning|error): ' "$build/clang-tidy.log" | sort -u || true
  echo "clang-tidy: FAILED (each finding with its notes: $build/clang-tidy.log)"
  status=1
fi

echo "== cppcheck on src/"
mkdir -p "$build/cppcheck"
if cppcheck --project="$build/compile_commands.json" --file-filter="$top/src/*" \
     --enable=warning,performance,portability --inline-suppr --error-exitcode=1 --quiet \
     -j "$jobs" --cppcheck-build-dir="$build/cppcheck" 2>&1; then
  echo "cppcheck: no finding"
else
  echo "cppcheck: FAILED"
  status=1
fi
exit "$status"
