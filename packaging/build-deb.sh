#!/usr/bin/env bash
# Builds the Debian package of Ferrow: bash packaging/build-deb.sh [build folder]
# The program is built with Debian's own compiler and linker flags (hardening included) and
# stripped; the package's dependencies are computed by dpkg-shlibdeps. Prints the package's path.
# Warnings are errors only where the environment variable CI is true (FERROW_WERROR), so that a
# rebuild with a newer compiler still makes a package.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build-package}"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$top" -B "$build" -G Ninja -DFERROW_TESTS=OFF -DFERROW_DEBIAN_PACKAGE=ON -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" >/dev/null
rm -f "$build"/ferrow_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/ferrow_*.deb
