#!/usr/bin/env bash
# CrashMail (Debian's package) calling Ferrow as the packer of a pointgate link, with the complete
# configuration and the cron line's commands that docs/tossers.md prints, taken from the page (its
# paths moved into a scratch directory), so that the page and this test cannot drift apart. A
# netmail to the point is tossed, CrashMail writes its packet and calls Ferrow, and the packet must
# arrive in the output directory byte for byte as CrashMail wrote it (a BEFOREPACK line, the one
# line added to the page's, keeps a copy of every packet just before it is packed). Then the
# failures a sysop meets: a missing output directory, a PACKER command longer than CrashMail's 79
# characters, a CREATEPKTDIR too long for Ferrow's 79-character packet paths. Each failed packet
# must stay in CrashMail's PACKETDIR and arrive at the next pack step, with the log lines the page
# gives.
#
# Usage: bash tests/tossers/crashmail_test.sh path/to/ferrow
# Installs the crashmail package when it is missing (needs root then).
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 path/to/ferrow" >&2; exit 2; }
[ -x "$1" ] || { echo "not an executable: $1" >&2; exit 2; }
ferrow="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
page="$(cd "$(dirname "$0")/../.." && pwd)/docs/tossers.md"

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
echo "Hello, point." >"$s/text"

# The lines of the page between "<!-- begin NAME" and "<!-- end NAME", without their indent.
from_page() {
  awk -v name="$1" 'index($0, "<!-- end " name) == 1 { on = 0 } on { sub(/^    /, ""); print }
    index($0, "<!-- begin " name) == 1 { on = 1 }' "$page"
}
page_prefs="$(from_page crashmail.prefs)"
page_cron="$(from_page crashmail.cron)"
[ -n "$page_prefs" ] || { echo "no crashmail.prefs block in $page" >&2; exit 2; }
# The commands of the cron line: what follows the configuration's path, up to the redirection.
commands="$(echo "$page_cron" | sed -n 's|.*/usr/bin/crashmail SETTINGS [^ ]* \(.*\) 2>>.*|\1|p')"
[ -n "$commands" ] || { echo "no crashmail cron line in $page: '$page_cron'" >&2; exit 2; }
# shellcheck disable=SC2206  # the commands are words
commands=($commands)
# What the page says of the log follows from two pack steps a run: TOSS, then SCAN.
[ "${commands[*]}" = "TOSS SCAN" ] ||
  { echo "the page's cron line runs '${commands[*]}'; this test expects TOSS SCAN" >&2; exit 2; }

# write_prefs OUTPUT_DIR [CREATEPKTDIR]: the page's configuration with its paths moved into the
# scratch directory (the program's path and the output directory in place of /usr/bin/ferrow and
# /var/spool/pg), CREATEPKTDIR replaced when one is given, and the BEFOREPACK line added.
write_prefs() {
  local output="$1" createpkt="${2:-}"
  echo "$page_prefs" | sed -e "s|/usr/bin/ferrow |$s/f |" -e "s|/var/spool/pg |$output |" \
    -e "s|/var/spool/ftn/|$s/|g" -e "s|/var/log/ftn/|$s/|g" >"$s/prefs"
  if grep -E '/(var|usr|etc|home|srv)/' "$s/prefs"; then
    echo "a path of the page's configuration is not moved into $s" >&2
    exit 2
  fi
  if [ -n "$createpkt" ]; then
    grep -q '^CREATEPKTDIR ' "$s/prefs" || { echo "the page's configuration has no CREATEPKTDIR" >&2; exit 2; }
    sed -i "s|^CREATEPKTDIR .*|CREATEPKTDIR \"$createpkt\"|" "$s/prefs"
  fi
  echo "BEFOREPACK \"cp %f $s/cap/\"" >>"$s/prefs"
}

# setting KEY: a path the configuration gives, without its quotes.
setting() { sed -n "s|^$1 \"\(.*\)\"\$|\1|p" "$s/prefs"; }

write_prefs "$s/pg"
log="$(setting LOGFILE)"
inbound="$(setting INBOUND)"
createpkt="$(setting CREATEPKTDIR)"
pkts="$(setting PACKETDIR)"
# The directories the configuration names, which CrashMail expects to exist.
awk '$1 ~ /^(INBOUND|OUTBOUND|TEMPDIR|CREATEPKTDIR|PACKETDIR)$/ { path = $2 }
  $1 == "NETMAIL" || $1 == "AREA" { path = $5 }
  path != "" { gsub(/"/, "", path); print path; path = "" }' "$s/prefs" |
  while read -r dir; do mkdir -p "$dir"; done
mkdir "$s/cap" "$s/pg"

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
  cat "$log" 2>/dev/null || true
  echo "--- standard error of the last run:"
  cat "$s/stderr" 2>/dev/null || true
  echo "---"
}

# crashmail_run: one run of CrashMail as the page's cron line makes it, without a terminal, so
# Ferrow's lines go to the standard error that it shares with CrashMail, and from the root
# directory, where no crashmail.prefs lies: SETTINGS alone must find the configuration. Sets
# $status; the log holds this run only.
crashmail_run() {
  : >"$log"
  status=0
  (cd / && setsid -w crashmail SETTINGS "$s/prefs" "${commands[@]}" >"$s/stdout" 2>"$s/stderr") ||
    status=$?
}

# toss SUBJECT: a netmail from node 2:999/2 to the point 2:999/1.1, written into the inbound by
# CrashWrite, then a run as from cron.
toss() {
  crashwrite DIR "$inbound" FROMNAME "Sysop" FROMADDR 2:999/2 TONAME "Point" TOADDR 2:999/1.1 \
    SUBJECT "$1" TEXT "$s/text" >/dev/null
  crashmail_run
}

# The number of lines of this run's log that hold TEXT.
logged() { grep -cF -- "$1" "$log" || true; }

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
upper() { tr '[:lower:]' '[:upper:]'; }
toss "first"
captured="$(packets_in "$s/cap")"
if [ "$status" -ne 0 ]; then
  fail "first toss: crashmail exited with $status"
elif [ "$(logged "with FERROW")" -ne 1 ] || [ "$(logged "Packer failed")" -ne 0 ] ||
  ! grep -q "Packing .*\.pkt for 2:999/1.1 with FERROW" "$log"; then
  fail "first toss: the log does not show one successful pack with FERROW"
elif [ "$(echo "$captured" | wc -w)" -ne 1 ]; then
  fail "first toss: CrashMail packed '$captured', not one packet"
elif [ "$(u16 "$s/cap/$captured" 22)/$(u16 "$s/cap/$captured" 2).$(u16 "$s/cap/$captured" 52)" != 999/1.1 ] ||
  ! grep -q "Hello, point." "$s/cap/$captured"; then
  fail "first toss: the packet is not the netmail for 999/1.1"
elif ! grep -qF "Moving $(echo "$createpkt/$captured" | upper) => " "$s/stderr"; then
  fail "first toss: Ferrow's Moving line for CREATEPKTDIR/$captured is not on standard error"
elif [ -n "$(packets_in "$createpkt")$(packets_in "$pkts")" ]; then
  fail "first toss: packets left behind: $(packets_in "$createpkt") $(packets_in "$pkts")"
elif ! delivered_as_captured; then
  fail "first toss: the packet did not arrive as CrashMail wrote it"
else
  pass "first toss: $captured arrived in the output directory byte for byte, nothing left behind"
fi

# ---- A failed pack is kept in PACKETDIR and delivered at the next pack step. -------------------
# expect_kept CASE [REASON]: a failure that lasts: both pack steps of the run failed (CrashMail
# still exits 0 and logs "Packing" and "Packer failed" twice, the second time after "Found old
# packet file"), nothing was delivered, and the packet CrashMail wrote is kept as a .pkttmp in
# PACKETDIR. REASON, when given, must be on Ferrow's standard error.
expect_kept() {
  local kept
  kept="$(packets_in "$pkts")"
  if [ "$status" -ne 0 ]; then
    fail "$1: crashmail exited with $status"
  elif [ "$(logged "Packer failed: ")" -ne 2 ] || [ "$(logged "with FERROW")" -ne 2 ] ||
    [ "$(logged "Found old packet file")" -ne 1 ]; then
    fail "$1: the log does not show two failed packs, the second a retry"
  elif [ -n "${2:-}" ] && ! grep -qF "$2" "$s/stderr"; then
    fail "$1: Ferrow did not say '$2'"
  elif [ -n "$(packets_in "$s/pg" 2>/dev/null)" ]; then
    fail "$1: the output directory holds $(packets_in "$s/pg") after a failed pack"
  elif [ "$(echo "$kept" | wc -w)" -ne 1 ] || [ "${kept##*.}" != pkttmp ] ||
    ! cmp -s "$pkts/$kept" "$s/cap/$(packets_in "$s/cap")"; then
    fail "$1: PACKETDIR holds '$kept', not the packet CrashMail wrote, kept as .pkttmp"
  else
    pass "$1: two failed packs logged, the packet kept in PACKETDIR as $kept"
    return 0
  fi
  return 1
}

# expect_retried CASE: the log of the last run shows the kept packet found and packed, and no
# failure after it; it arrived byte for byte and nothing stays behind.
expect_retried() {
  if [ "$status" -ne 0 ]; then
    fail "$1: crashmail exited with $status"
  elif ! grep -q "Found old packet file .*retrying" "$log" ||
    [ "$(awk '/Found old packet file/ { found = 1 } found && /Packer failed/' "$log")" ]; then
    fail "$1: the log does not show the kept packet packed again"
  elif [ -n "$(packets_in "$pkts")" ]; then
    fail "$1: PACKETDIR still holds $(packets_in "$pkts")"
  elif ! delivered_as_captured; then
    fail "$1: the kept packet did not arrive as CrashMail wrote it"
  else
    pass "$1: the kept packet arrived byte for byte"
  fi
}

# A missing output directory: Ferrow creates no directories. The next run, once it exists, delivers.
rmdir "$s/pg"
toss "missing output directory"
expect_kept "missing output directory" "No such file or directory" && {
  mkdir "$s/pg"
  crashmail_run
  expect_retried "missing output directory, next run"
}
[ -d "$s/pg" ] || mkdir "$s/pg"
rm -f "$pkts"/*.pkttmp "$s"/cap/*

# CrashMail cuts its PACKER command at 79 characters: with a 15-character program path and
# " %a %f" after the output directory, that directory may have 57 characters, not one more.
for length in 57 58; do
  output="$s/$(printf "%$((length - ${#s} - 1))s" "" | tr ' ' o)"
  mkdir "$output"
  write_prefs "$output"
  toss "output directory of $length characters"
  if [ "$length" -eq 57 ]; then
    if [ "$status" -eq 0 ] && [ "$(logged "Packer failed")" -eq 0 ] && [ -z "$(packets_in "$pkts")" ] &&
      [ -n "$(packets_in "$s/cap")" ] && [ "$(packets_in "$output")" = "$(packets_in "$s/cap" | upper)" ]; then
      pass "an output directory of 57 characters (a PACKER command of 79) works"
    else
      fail "an output directory of 57 characters: the packet did not arrive"
    fi
  else
    expect_kept "an output directory of 58 characters (a PACKER command of 80)" || true
  fi
  rm -rf "$output" "$pkts"/*.pkttmp "$s"/cap/*
done

# A packet path may have at most 79 characters: a CREATEPKTDIR of 67 makes the first try's path
# CREATEPKTDIR/xxxxxxxx.pkt 80 long. That pack fails once; the retry, in the same run's SCAN, comes
# from PACKETDIR, which is short, and delivers.
long_createpkt="$s/$(printf "%$((67 - ${#s} - 1))s" "" | tr ' ' c)"
mkdir "$long_createpkt"
write_prefs "$s/pg" "$long_createpkt"
toss "CREATEPKTDIR of 67 characters"
if [ "$(logged "Packer failed: 2")" -ne 1 ]; then
  fail "CREATEPKTDIR of 67 characters: the log does not show exactly one failed pack"
elif ! grep -qF "path longer than 79 characters" "$s/stderr"; then
  fail "CREATEPKTDIR of 67 characters: Ferrow did not say 'path longer than 79 characters'"
else
  pass "CREATEPKTDIR of 67 characters: the first pack failed once, path longer than 79 characters"
  expect_retried "CREATEPKTDIR of 67 characters, the same run's SCAN"
fi

echo "crashmail checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
