#!/usr/bin/env bash
# The static analysers on src/: clang-tidy with the checks of the top .clang-tidy, then cppcheck
# (warnings, performance and portability). Both read the compile commands of a configured build,
# so they see each file with the flags it is built with (the host's sources only: a Linux build
# holds no Windows file).
#
#   bash tests/static/run.sh BUILD_DIR      # e.g. build, after the README's build command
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

echo "== clang-tidy on src/"
# run-clang-tidy colours its output whatever it goes to: the log keeps plain text.
if run-clang-tidy -quiet -p "$build" -j "$jobs" -header-filter="^$top/src/" "^$top/src/" 2>&1 |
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
