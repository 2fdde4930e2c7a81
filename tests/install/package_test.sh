#!/usr/bin/env bash
# Ferrow installed as a sysop installs it: the Debian package is built and checked, installed with
# dpkg, the installed ferrow is run from PATH on the two sample packets, man finds its manual, and
# the package is removed again. Then an install into a DESTDIR must put exactly the expected files
# there. Needs root for dpkg; leaves the machine without the package whatever happens.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
build="$top/build-package"
scratch="$(mktemp -d /tmp/ferrow-install-XXXXXX)"
installed_here=no
passed=0

cleanup() {
  if [ "$installed_here" = yes ]; then dpkg -r ferrow >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "install checks: $passed passed, 1 failed"
  exit 1
}
pass() {
  passed=$((passed + 1))
  echo "ok: $*"
}

[ "$(id -u)" -eq 0 ] || fail "dpkg -i needs root"
if dpkg-query -W -f='${Status}' ferrow 2>/dev/null | grep -q 'ok installed'; then
  fail "a ferrow package is installed already; remove it first (dpkg -r ferrow)"
fi

# The manual renders without a single warning from man or groff.
warnings="$(MANWIDTH=80 man --warnings -l "$top/man/ferrow.1" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "man --warnings -l man/ferrow.1 printed: $warnings"
pass "the manual renders without warnings"

deb="$(bash "$top/packaging/build-deb.sh" "$build")"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

# Name, version and architecture are the program's own. A program linked static needs no library
# and must depend on none; one linked against the C library must depend on it, or dpkg-shlibdeps
# did not run and the package would install where it cannot start.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ferrow ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version '$(field Version)' is not '$version'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "package architecture is '$(field Architecture)'"
if file "$build/ferrow" | grep -q 'static'; then
  [ -z "$(field Depends)" ] || fail "a static program depends on '$(field Depends)'"
else
  field Depends | grep -q 'libc6 (>= ' || fail "dependencies not computed: '$(field Depends)'"
fi
head -n 1 "$top/packaging/changelog" | grep -q "^ferrow ($version) " ||
  fail "packaging/changelog has no entry for $version on its first line"
pass "package $(basename "$deb"): version $version, depends on '$(field Depends)'"

if command -v lintian >/dev/null; then
  lint_status=0
  lint="$(lintian --fail-on error "$deb" 2>&1)" || lint_status=$?
  echo "$lint" | grep -v 'running with root privileges' || true
  [ "$lint_status" -eq 0 ] || fail "lintian reports errors for $deb"
  pass "lintian reports no error"
fi

installed_here=yes
dpkg -i "$deb" >/dev/null
[ "$(command -v ferrow)" = /usr/bin/ferrow ] || fail "ferrow on PATH is '$(command -v ferrow)'"
pass "dpkg -i installed /usr/bin/ferrow"

# The installed program moves both samples the way a tosser calls it: from its outbound, with bare
# lower-case names and an archive name it must ignore. setsid takes the controlling terminal away,
# as cron does, so its lines land on standard error.
outbound="$scratch/outbound"
inbound="$scratch/inbound"
mkdir "$outbound" "$inbound"
cp "$top"/samples/00AB0001.PKT "$top"/samples/00AB0002.PKT "$outbound/"
status=0
(cd "$outbound" && setsid -w ferrow "$inbound" ARCHIVE.MO0 00ab0002.pkt 00ab0001.pkt \
  >"$scratch/stdout" 2>"$scratch/stderr") || status=$?
cat "$scratch/stderr"
[ "$status" -eq 0 ] || fail "ferrow exited with $status"
[ ! -s "$scratch/stdout" ] || fail "ferrow wrote to standard output"
[ "$(ls "$inbound")" = "$(printf '00AB0001.PKT\n00AB0002.PKT')" ] ||
  fail "the inbound holds: $(ls "$inbound")"
for packet in 00AB0001.PKT 00AB0002.PKT; do
  cmp -s "$top/samples/$packet" "$inbound/$packet" || fail "$packet arrived changed"
done
[ -z "$(ls "$outbound")" ] || fail "the outbound still holds: $(ls "$outbound")"
[ "$(grep '^Moving' "$scratch/stderr" | grep -o '[^\\/]*\.PKT$')" = "$(printf '00AB0001.PKT\n00AB0002.PKT')" ] ||
  fail "the Moving lines are missing or out of case-insensitive order"
IFS=. read -r major minor _ <<<"$version"
banner="$(printf 'Ferrow v.%u.%02u.' "$major" "$minor")"
head -n 1 "$scratch/stderr" | grep -qF "$banner" || fail "the banner does not start '$banner'"
pass "the installed ferrow moved both samples byte for byte, exit code 0"

[ "$(man -w ferrow)" = /usr/share/man/man1/ferrow.1.gz ] || fail "man -w ferrow gives '$(man -w ferrow)'"
pass "man -w ferrow finds /usr/share/man/man1/ferrow.1.gz"

# The README and every guide in docs/ are installed, compressed, as they are in the sources, and
# every file under /usr/share/doc/ferrow/ that the manual names is there.
for guide in "$top/README.md" "$top"/docs/*.md; do
  installed="/usr/share/doc/ferrow/$(basename "$guide").gz"
  [ -f "$installed" ] || fail "$installed is not installed"
  zcat "$installed" | cmp -s - "$guide" || fail "$installed is not $guide"
done
named="$(grep -o '/usr/share/doc/ferrow/[A-Za-z0-9_.-]*' "$top/man/ferrow.1" | sed 's/\.$//' | sort -u)"
[ -n "$named" ] || fail "the manual names no file under /usr/share/doc/ferrow/"
for file in $named; do
  [ -f "$file" ] || fail "the manual names $file, which the package does not install"
done
pass "the README and docs/*.md are installed under /usr/share/doc/ferrow/; the manual names" \
  "$(echo "$named" | wc -l) files there, all installed"

dpkg -r ferrow >/dev/null
installed_here=no
if [ -e /usr/bin/ferrow ] || [ -e /usr/share/man/man1/ferrow.1.gz ]; then
  fail "dpkg -r left files behind"
fi
pass "dpkg -r removed the package"

# A plain install honours CMAKE_INSTALL_PREFIX and DESTDIR and puts exactly these files there.
cmake -S "$top" -B "$build" -DFERROW_DEBIAN_PACKAGE=OFF -DCMAKE_INSTALL_PREFIX=/opt/ferrow >/dev/null
DESTDIR="$scratch/stage" cmake --install "$build" >/dev/null
expected="$({
  echo opt/ferrow/bin/ferrow
  echo opt/ferrow/share/doc/ferrow/changelog.gz
  echo opt/ferrow/share/doc/ferrow/copyright
  for guide in "$top/README.md" "$top"/docs/*.md; do
    echo "opt/ferrow/share/doc/ferrow/$(basename "$guide").gz"
  done
  echo opt/ferrow/share/man/man1/ferrow.1.gz
} | sort)"
actual="$(cd "$scratch/stage" && find . ! -type d | sed 's|^\./||' | sort)"
[ "$actual" = "$expected" ] || fail "the DESTDIR holds:
$actual"
[ -x "$scratch/stage/opt/ferrow/bin/ferrow" ] || fail "the installed ferrow is not executable"
echo "$actual"
pass "DESTDIR install put exactly the expected files under /opt/ferrow"

echo "install checks: $passed passed, 0 failed"
