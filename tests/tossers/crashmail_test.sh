#!/usr/bin/env bash
# CrashMail (Debian's package) calling Ferrow as the packer of a pointgate link, configured with
# the PACKER and NODE lines that docs/tossers.md gives. A netmail to the point is tossed, CrashMail
# writes its packet and calls Ferrow, and the packet must arrive in the output directory byte for
# byte as CrashMail wrote it (BEFOREPACK keeps a copy of every packet just before it is packed).
# Then the failures a sysop meets: a missing output directory, a PACKER command longer than
# CrashMail's 79 characters, a CREATEPKTDIR too long for Ferrow's 79-character packet paths. Each
# failed packet must stay in CrashMail's PACKETDIR and arrive on the next run.
#
# Usage: bash tests/tossers/crashmail_test.sh path/to/ferrow
# Installs the crashmail package when it is missing (needs root then).
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 path/to/ferrow" >&2; exit 2; }
[ -x "$1" ] || { echo "not an executable: $1" >&2; exit 2; }
ferrow="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"

if ! command -v crashmail >/dev/null || ! command -v crashwrite >/dev/null; then
  [ "$(id -u)" -eq 0 ] || { echo "crashmail is not installed, and installing it needs root" >&2; exit 2; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y crashmail >/dev/null
fi

# CrashMail's PACKER command may have at most 79 characters, so the paths are kept short: the
# scratch directory has 13 characters and the copy of the program in it, "$s/f", 15, as many as
# /usr/bin/ferrow has. What fits here therefore fits with the installed program.
s="$(mktemp -d /tmp/cmXXXXXX)"
trap 'rm -rf "$s"' EXIT
[ ${#s} -eq 13 ] || { echo "scratch path '$s' is not 13 characters long" >&2; exit 2; }
cp "$ferrow" "$s/f"
mkdir "$s/in" "$s/out" "$s/cpkt" "$s/pkts" "$s/tmp" "$s/cap" "$s/netmail" "$s/bad" "$s/pg"
echo "Hello, point." >"$s/text"

passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "ok: $*"
}
fail() {
  failed=$((failed + 1))
  echo "FAIL: $*"
  echo "--- crashmail.log of the last run:"
  cat "$s/log" 2>/dev/null || true
  echo "--- standard error of the last run:"
  cat "$s/stderr" 2>/dev/null || true
  echo "---"
}

# write_prefs OUTPUT_DIR [CREATEPKTDIR]: the configuration, with Ferrow's lines as documented
# (the program's path and the output directory in place of /usr/bin/ferrow and /var/spool/pg).
write_prefs() {
  local output="$1" createpkt="${2:-$s/cpkt}"
  cat >"$s/prefs" <<EOF
SYSOP "Test Sysop"
LOGFILE "$s/log"
LOGLEVEL 4
STATSFILE "$s/stats"
INBOUND "$s/in"
OUTBOUND "$s/out"
TEMPDIR "$s/tmp"
CREATEPKTDIR "$createpkt"
PACKETDIR "$s/pkts"
BEFOREPACK "cp %f $s/cap/"
PACKER "FERROW" "$s/f $output %a %f" "/bin/false" ""
AKA 2:999/1.0
DOMAIN "FidoNet"
NODE 2:999/2.0 "" ""
NODE 2:999/1.1 "FERROW" "" PACKNETMAIL
ROUTE "2:999/1.1" "2:999/1.1" 2:999/1.0
NETMAIL "NETMAIL" 2:999/1.0 MSG "$s/netmail"
AREA "BAD" 2:999/1.0 MSG "$s/bad"
EOF
}

# crashmail_run ARGS...: one run of CrashMail without a terminal, as from cron, so Ferrow's lines
# go to the standard error that it shares with CrashMail. Sets $status; the log holds this run only.
crashmail_run() {
  : >"$s/log"
  status=0
  (cd "$s" && setsid -w crashmail SETTINGS "$s/prefs" "$@" >"$s/stdout" 2>"$s/stderr") || status=$?
}

# toss SUBJECT: a netmail from node 2:999/2 to the point 2:999/1.1, written into the inbound by
# CrashWrite and tossed, as "crashmail TOSS" from cron would.
toss() {
  crashwrite DIR "$s/in" FROMNAME "Sysop" FROMADDR 2:999/2 TONAME "Point" TOADDR 2:999/1.1 \
    SUBJECT "$1" TEXT "$s/text" >/dev/null
  crashmail_run TOSS
}

# The only packets in a directory, one a line; nothing when it holds none.
packets_in() { (cd "$1" && find . -maxdepth 1 -type f \( -iname '*.pkt' -o -name '*.pkttmp' \) | sed 's|^\./||' | sort); }

# delivered_as_captured: the output directory holds exactly the packets that BEFOREPACK captured,
# under the upper-case names Ferrow gives them, byte for byte. Empties both afterwards.
delivered_as_captured() {
  local captured name ok=yes
  captured="$(packets_in "$s/cap")"
  [ -n "$captured" ] || { echo "  no packet was captured before packing"; return 1; }
  [ "$(packets_in "$s/pg")" = "$(echo "$captured" | tr a-z A-Z)" ] ||
    { echo "  output holds '$(packets_in "$s/pg")', CrashMail packed '$captured'"; ok=no; }
  for name in $captured; do
    cmp -s "$s/cap/$name" "$s/pg/$(echo "$name" | tr a-z A-Z)" || { echo "  $name changed"; ok=no; }
  done
  rm -f "$s"/cap/* "$s"/pg/*
  [ "$ok" = yes ]
}

# A little-endian 16-bit field of a packet file, at a byte offset.
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }

# ---- A netmail tossed for the point arrives in the output directory on the first run. ----------
write_prefs "$s/pg"
toss "first"
captured="$(packets_in "$s/cap")"
if [ "$status" -ne 0 ]; then
  fail "first toss: crashmail exited with $status"
elif ! grep -q "Packing .*\.pkt for 2:999/1.1 with FERROW" "$s/log" || grep -q "Packer failed" "$s/log"; then
  fail "first toss: the log does not show one successful pack with FERROW"
elif [ "$(echo "$captured" | wc -w)" -ne 1 ]; then
  fail "first toss: CrashMail packed '$captured', not one packet"
elif [ "$(u16 "$s/cap/$captured" 22)/$(u16 "$s/cap/$captured" 2).$(u16 "$s/cap/$captured" 52)" != 999/1.1 ] ||
  ! grep -q "Hello, point." "$s/cap/$captured"; then
  fail "first toss: the packet is not the netmail for 999/1.1"
elif ! grep -q "^Moving $(echo "$s/cpkt/$captured" | tr a-z A-Z) => " "$s/stderr"; then
  fail "first toss: Ferrow's Moving line for CREATEPKTDIR/$captured is not on standard error"
elif [ -n "$(packets_in "$s/cpkt")$(packets_in "$s/pkts")" ]; then
  fail "first toss: packets left behind: $(packets_in "$s/cpkt") $(packets_in "$s/pkts")"
elif ! delivered_as_captured; then
  fail "first toss: the packet did not arrive as CrashMail wrote it"
else
  pass "first toss: $captured arrived in the output directory byte for byte, nothing left behind"
fi

# ---- A failed pack is kept in PACKETDIR and delivered by the next run. -------------------------
# expect_kept CASE [REASON]: the last run failed its pack (CrashMail still exits 0 and logs only
# "Packer failed"), delivered nothing and kept the packet CrashMail wrote as a .pkttmp in
# PACKETDIR. REASON, when given, must be on Ferrow's standard error.
expect_kept() {
  local kept
  kept="$(packets_in "$s/pkts")"
  if [ "$status" -ne 0 ]; then
    fail "$1: crashmail exited with $status"
  elif ! grep -q "Packer failed: [1-9]" "$s/log"; then
    fail "$1: the log does not say 'Packer failed'"
  elif [ -n "${2:-}" ] && ! grep -qF "$2" "$s/stderr"; then
    fail "$1: Ferrow did not say '$2'"
  elif [ -n "$(packets_in "$s/pg" 2>/dev/null)" ]; then
    fail "$1: the output directory holds $(packets_in "$s/pg") after a failed pack"
  elif [ "$(echo "$kept" | wc -w)" -ne 1 ] || [ "${kept##*.}" != pkttmp ] ||
    ! cmp -s "$s/pkts/$kept" "$s/cap/$(packets_in "$s/cap")"; then
    fail "$1: PACKETDIR holds '$kept', not the packet CrashMail wrote, kept as .pkttmp"
  else
    pass "$1: the failed packet is kept in PACKETDIR as $kept"
    return 0
  fi
  return 1
}

# expect_retried CASE: the next run (a scan, as from cron) packs the kept packet again and it
# arrives byte for byte; nothing stays behind.
expect_retried() {
  crashmail_run SCAN
  if [ "$status" -ne 0 ]; then
    fail "$1, next run: crashmail exited with $status"
  elif ! grep -q "Found old packet file .*retrying" "$s/log" || grep -q "Packer failed" "$s/log"; then
    fail "$1, next run: the log does not show the kept packet packed again"
  elif [ -n "$(packets_in "$s/pkts")" ]; then
    fail "$1, next run: PACKETDIR still holds $(packets_in "$s/pkts")"
  elif ! delivered_as_captured; then
    fail "$1, next run: the kept packet did not arrive as CrashMail wrote it"
  else
    pass "$1, next run: the kept packet arrived byte for byte"
  fi
}

# A missing output directory: Ferrow creates no directories.
rmdir "$s/pg"
toss "missing output directory"
expect_kept "missing output directory" "No such file or directory" && {
  mkdir "$s/pg"
  expect_retried "missing output directory"
}
[ -d "$s/pg" ] || mkdir "$s/pg"
rm -f "$s"/pkts/*.pkttmp "$s"/cap/*

# CrashMail cuts its PACKER command at 79 characters: with a 15-character program path and
# " %a %f" after the output directory, that directory may have 57 characters, not one more.
for length in 57 58; do
  output="$s/$(printf "%$((length - ${#s} - 1))s" "" | tr ' ' o)"
  mkdir "$output"
  write_prefs "$output"
  toss "output directory of $length characters"
  if [ "$length" -eq 57 ]; then
    if [ "$status" -eq 0 ] && ! grep -q "Packer failed" "$s/log" && [ -z "$(packets_in "$s/pkts")" ] &&
      [ "$(packets_in "$output")" = "$(packets_in "$s/cap" | tr a-z A-Z)" ]; then
      pass "an output directory of 57 characters (a PACKER command of 79) works"
    else
      fail "an output directory of 57 characters: the packet did not arrive"
    fi
  else
    expect_kept "an output directory of 58 characters (a PACKER command of 80)" || true
  fi
  rm -rf "$output" "$s"/pkts/*.pkttmp "$s"/cap/*
done

# A packet path may have at most 79 characters: a CREATEPKTDIR of 67 makes the first try's path
# CREATEPKTDIR/xxxxxxxx.pkt 80 long. The retry comes from PACKETDIR, which is short here.
long_createpkt="$s/$(printf "%$((67 - ${#s} - 1))s" "" | tr ' ' c)"
mkdir "$long_createpkt"
write_prefs "$s/pg" "$long_createpkt"
toss "CREATEPKTDIR of 67 characters"
expect_kept "CREATEPKTDIR of 67 characters" "path longer than 79 characters" && {
  expect_retried "CREATEPKTDIR of 67 characters"
}

echo "crashmail checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
