#!/usr/bin/env bash
# ferrow.exe under Wine on real drives: C: on the disk, D: on another file system (/dev/shm), so
# that a move between them is a real cross-device move. The console is read back from a terminal
# (tmux, 80x25) as a person would see it; the files are checked byte for byte on the Linux side.
#
#   bash tests/windows/drive_tests.sh build-win/ferrow.exe \
#     build-win/tests/windows/windows_interrupted_run.exe build-win/tests/windows/windows_console_witness.exe
#
# Needs WINEPREFIX: a prefix whose d: is mapped onto another file system than its c: (run.sh makes
# one). FERROW_WINE names the Wine loader when it is not the distribution's wine64.
set -uo pipefail

usage="usage: drive_tests.sh FERROW_EXE INTERRUPTED_RUN_EXE CONSOLE_WITNESS_EXE"
exe=${1:?$usage}
interrupted_run=${2:?$usage}
console_witness=${3:?$usage}
: "${WINEPREFIX:?WINEPREFIX must name a Wine prefix with drive d: mapped}"
export WINEDEBUG=${WINEDEBUG:--all}
# Wine reads a program's Unix arguments in the locale's character set: UTF-8, so that an argument
# with letters outside ASCII reaches Windows as those letters.
export LC_ALL=C.UTF-8
wine=${FERROW_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
c_root=$(readlink -f "$WINEPREFIX/dosdevices/c:")
d_root=$(readlink -f "$WINEPREFIX/dosdevices/d:" || true)

if [[ -z "$d_root" || ! -d "$d_root" ]]; then
  echo "drive d: is not mapped in $WINEPREFIX" >&2
  exit 1
fi
if [[ "$(stat -c %d "$c_root")" == "$(stat -c %d "$d_root")" ]]; then
  echo "c: ($c_root) and d: ($d_root) lie on one file system: no cross-device move to test" >&2
  exit 1
fi

socket=ferrow-drives-$$
tmux_() { tmux -u -f /dev/null -L "$socket" "$@"; }
originals=$(mktemp -d)  # what the packets held before the run, to compare with
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$originals"' EXIT
# One tmux server for the whole script, kept by a session of its own: a server that exits with its
# last session and is started again at once for the next case can lose that case's session.
tmux_ new-session -d -s keep 'sleep 100000'
runs=0

passed=0
failed=0
made_folders=()
case_name=
case_ok=1
begin() {
  case_name=$1
  case_ok=1
  # Every case starts from the same drives: C:\OUT, C:\FIDO and D:\IN, empty. Nothing else on
  # them is touched: the unit tests may be using the drives meanwhile.
  rm -rf "$c_root/OUT" "$c_root/IN" "$c_root/FIDO" "$c_root"/*.PKT "$c_root"/*.pkt "$d_root/IN" "$d_root/VIA"
  rm -rf "${made_folders[@]}"
  made_folders=()
  mkdir -p "$c_root/OUT" "$c_root/FIDO" "$d_root/IN"
}
fail() {
  echo "FAIL [$case_name]: $*"
  case_ok=0
}
end() {
  if ((case_ok)); then
    echo "ok   [$case_name]"
    ((passed++))
  else
    ((failed++))
  fi
}

# Bytes that text mode would change (CR, LF, Ctrl-Z) among all the others.
packet() { head -c "$2" /dev/urandom >"$1"; }

# Starts the Windows program $2 in a fresh 80x25 pane from the Unix directory $1 (Wine's working
# directory is the drive path that names it), with the remaining arguments, in the tmux session
# `session`; the shell prints EXIT= and the exit code once the program has ended.
start_on_terminal() {
  local directory=$1
  local program=$2
  shift 2
  local arguments=
  local argument
  for argument in "$@"; do arguments+=" '$argument'"; done
  session=run$((++runs))
  tmux_ new-session -d -x 80 -y 25 -s "$session" \
    "cd '$directory' && echo left over from before && '$wine' '$program'$arguments; echo EXIT=\$?; sleep 600"
}

# Waits for the program in `session` to end. Sets `screen` to the pane's text and `colours` to the
# same with its colours as escape sequences, then closes the session.
await_exit() {
  local tries
  screen=
  for ((tries = 0; tries < 300; tries++)); do
    screen=$(tmux_ capture-pane -p -t "$session")$'\n'
    [[ "$screen" == *EXIT=* ]] && break
    sleep 0.1
  done
  colours=$(tmux_ capture-pane -p -e -t "$session")
  tmux_ kill-session -t "$session"
}

# Runs ferrow.exe from the Unix directory $1 with the remaining arguments, to its end.
run_on_terminal() {
  local directory=$1
  shift
  start_on_terminal "$directory" "$exe" "$@"
  await_exit
}

# Makes the folder $1 (a Windows path) with the wide API, as Windows programs make folders.
make_folder() {
  "$wine" cmd /c mkdir "$1" </dev/null >/dev/null 2>&1 || fail "cmd could not make $1"
}

# The pane must start with these lines, exactly.
expect_screen() {
  local expected
  expected=$(printf '%s\n' "$@")$'\n'
  if [[ "$screen" != "$expected"* ]]; then
    fail "the screen shows:"
    printf '%s' "$screen" | sed 's/^/       | /'
    echo "     expected it to start with:"
    printf '%s' "$expected" | sed 's/^/       | /'
  fi
}

expect_same() { cmp -s "$1" "$2" || fail "$2 is not byte for byte $1"; }
expect_gone() { [[ ! -e "$1" ]] || fail "$1 is still there"; }
# The names in directory $1, exactly as spelled there: nothing left over beside them.
expect_names() {
  local directory=$1
  shift
  local actual expected
  actual=$(cd "$directory" && ls -A | sort | tr '\n' ' ')
  expected=$(printf '%s\n' "$@" | sed '/^$/d' | sort | tr '\n' ' ')
  [[ "$actual" == "$expected" ]] || fail "$directory holds [$actual], expected [$expected]"
}

begin "the road of a typical run: C:\\OUT to D:\\IN, by copy, the rename failing across drives"
packet "$originals/00AB0001.PKT" 3000
cp "$originals/00AB0001.PKT" "$c_root/OUT/00AB0001.PKT"
run_on_terminal "$c_root/FIDO" 'D:\IN' ARCHIVE.MO0 'C:\OUT\00AB0001.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:\OUT\00AB0001.PKT => D:\IN\00AB0001.PKT' \
  'EXIT=0'
[[ "$screen" != *"left over"* ]] || fail "the screen was not cleared"
expect_same "$originals/00AB0001.PKT" "$d_root/IN/00AB0001.PKT"
expect_gone "$c_root/OUT/00AB0001.PKT"
expect_names "$d_root/IN" 00AB0001.PKT
# The console's own attributes: 0x0B bright cyan for the banner, 0x03 cyan for the run.
[[ "$colours" == *$'\e[96mFerrow v.1.01.ß0'* ]] || fail "the banner is not in bright cyan: $colours"
[[ "$colours" == *$'\e[36mMoving'* ]] || fail "the run is not in cyan: $colours"
end

begin "bare names qualified from C:\\FIDO, in case-insensitive order, to an output path without a drive"
mkdir "$c_root/FIDO/out"
packet "$originals/a" 10
packet "$originals/b" 20
cp "$originals/a" "$c_root/FIDO/a.pkt"
cp "$originals/b" "$c_root/FIDO/b.pkt"
run_on_terminal "$c_root/FIDO" out x.arc b.pkt a.pkt
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:\FIDO\A.PKT => OUT\A.PKT' \
  'Moving C:\FIDO\B.PKT => OUT\B.PKT' \
  'EXIT=0'
expect_same "$originals/a" "$c_root/FIDO/out/A.PKT"
expect_same "$originals/b" "$c_root/FIDO/out/B.PKT"
expect_names "$c_root/FIDO" out
end

begin "a working directory at a root: C:\\NAME.EXT with one backslash"
packet "$originals/root" 1500
cp "$originals/root" "$c_root/root.pkt"
run_on_terminal "$c_root" 'D:\IN' x.arc root.pkt
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:\ROOT.PKT => D:\IN\ROOT.PKT' \
  'EXIT=0'
expect_same "$originals/root" "$d_root/IN/ROOT.PKT"
expect_gone "$c_root/root.pkt"
end

begin "C:OUT.PKT used as typed: in the current directory of drive C, not its root"
packet "$originals/here" 700
cp "$originals/here" "$c_root/FIDO/OUT.PKT"
echo "the root's packet of the same name" >"$c_root/OUT.PKT"
run_on_terminal "$c_root/FIDO" 'D:\IN' x.arc 'C:OUT.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:OUT.PKT => D:\IN\OUT.PKT' \
  'EXIT=0'
expect_same "$originals/here" "$d_root/IN/OUT.PKT"
expect_gone "$c_root/FIDO/OUT.PKT"
[[ "$(cat "$c_root/OUT.PKT")" == "the root's packet of the same name" ]] || fail "C:\\OUT.PKT changed"
end

begin "on one drive an existing destination, under any spelling, is refused and kept"
mkdir "$c_root/IN"
echo "new" >"$c_root/OUT/00AB0002.PKT"
echo "old" >"$c_root/IN/00ab0002.pkt"
run_on_terminal "$c_root/FIDO" 'C:\IN' x.arc 'C:\OUT\00AB0002.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:\OUT\00AB0002.PKT => C:\IN\00AB0002.PKT' \
  '   Permission denied' \
  '' \
  'EXIT=2'
[[ "$(cat "$c_root/OUT/00AB0002.PKT")" == new ]] || fail "the source changed"
[[ "$(cat "$c_root/IN/00ab0002.pkt")" == old ]] || fail "the destination changed"
expect_names "$c_root/IN" 00ab0002.pkt
end

begin "a missing source is named by the copy's failed open, and nothing is left on D:"
run_on_terminal "$c_root/FIDO" 'D:\IN' x.arc 'C:\OUT\GONE.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:\OUT\GONE.PKT => D:\IN\GONE.PKT' \
  '   No such file or directory' \
  '' \
  'EXIT=2'
expect_names "$d_root/IN"
end

begin "across drives: empty, 1024 and 1025 bytes arrive whole, and no temporary stays"
mkdir "$originals/sizes"
packet "$originals/sizes/EMPTY.PKT" 0
packet "$originals/sizes/K1.PKT" 1024
packet "$originals/sizes/K1PLUS.PKT" 1025
cp "$originals/sizes"/*.PKT "$c_root/OUT/"
run_on_terminal "$c_root/FIDO" 'D:\IN' x.arc 'C:\OUT\K1PLUS.PKT' 'C:\OUT\K1.PKT' 'C:\OUT\EMPTY.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:\OUT\EMPTY.PKT => D:\IN\EMPTY.PKT' \
  'Moving C:\OUT\K1.PKT => D:\IN\K1.PKT' \
  'Moving C:\OUT\K1PLUS.PKT => D:\IN\K1PLUS.PKT' \
  'EXIT=0'
for name in EMPTY.PKT K1.PKT K1PLUS.PKT; do
  expect_same "$originals/sizes/$name" "$d_root/IN/$name"
done
expect_names "$c_root/OUT"
expect_names "$d_root/IN" EMPTY.PKT K1.PKT K1PLUS.PKT
end

begin "across drives an existing destination, under any spelling, is refused and both are kept"
packet "$originals/new" 3000
packet "$originals/old" 5000
cp "$originals/new" "$c_root/OUT/00AB0004.PKT"
cp "$originals/old" "$d_root/IN/00ab0004.pkt"
run_on_terminal "$c_root/FIDO" 'D:\IN' x.arc 'C:\OUT\00AB0004.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:\OUT\00AB0004.PKT => D:\IN\00AB0004.PKT' \
  '   Permission denied' \
  '' \
  'EXIT=2'
expect_same "$originals/new" "$c_root/OUT/00AB0004.PKT"
expect_same "$originals/old" "$d_root/IN/00ab0004.pkt"
expect_names "$d_root/IN" 00ab0004.pkt
end

begin "two packets of one run with one name: the first crosses, the second is refused and stays"
mkdir "$c_root/OUT/A" "$c_root/OUT/B"
packet "$originals/first" 2000
packet "$originals/second" 2100
cp "$originals/first" "$c_root/OUT/A/P.PKT"
cp "$originals/second" "$c_root/OUT/B/P.PKT"
run_on_terminal "$c_root/FIDO" 'D:\IN' x.arc 'C:\OUT\B\P.PKT' 'C:\OUT\A\P.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:\OUT\A\P.PKT => D:\IN\P.PKT' \
  'Moving C:\OUT\B\P.PKT => D:\IN\P.PKT' \
  '   Permission denied' \
  '' \
  'EXIT=2'
expect_same "$originals/first" "$d_root/IN/P.PKT"
expect_same "$originals/second" "$c_root/OUT/B/P.PKT"
expect_gone "$c_root/OUT/A/P.PKT"
expect_names "$d_root/IN" P.PKT
end

begin "the output reached through a link on D: is the same file: refused, never copied onto itself"
packet "$originals/self" 1800
cp "$originals/self" "$c_root/OUT/00AB0005.PKT"
ln -s "$c_root/OUT" "$d_root/VIA"
run_on_terminal "$c_root/FIDO" 'C:\OUT' x.arc 'D:\VIA\00AB0005.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving D:\VIA\00AB0005.PKT => C:\OUT\00AB0005.PKT' \
  '   Permission denied' \
  '' \
  'EXIT=2'
expect_same "$originals/self" "$c_root/OUT/00AB0005.PKT"
expect_names "$c_root/OUT" 00AB0005.PKT
rm "$d_root/VIA"
end

begin "a directory and a FIFO named as packets are refused on both roads, and nothing blocks"
mkdir "$c_root/OUT/DIR.PKT" "$c_root/IN"
echo kept >"$c_root/OUT/DIR.PKT/inside"
mkfifo "$c_root/OUT/FIFO.PKT"
run_on_terminal "$c_root/FIDO" 'C:\IN' x.arc 'C:\OUT\DIR.PKT' 'C:\OUT\FIFO.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:\OUT\DIR.PKT => C:\IN\DIR.PKT' \
  '   Not a regular file' \
  '' \
  'Moving C:\OUT\FIFO.PKT => C:\IN\FIFO.PKT' \
  '   Not a regular file' \
  '' \
  'EXIT=2'
run_on_terminal "$c_root/FIDO" 'D:\IN' x.arc 'C:\OUT\DIR.PKT' 'C:\OUT\FIFO.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:\OUT\DIR.PKT => D:\IN\DIR.PKT' \
  '   Not a regular file' \
  '' \
  'Moving C:\OUT\FIFO.PKT => D:\IN\FIFO.PKT' \
  '   Not a regular file' \
  '' \
  'EXIT=2'
[[ "$(cat "$c_root/OUT/DIR.PKT/inside")" == kept ]] || fail "the directory changed"
[[ -p "$c_root/OUT/FIFO.PKT" ]] || fail "the FIFO is gone"
expect_names "$c_root/IN"
expect_names "$d_root/IN"
end

begin "a read-only packet is refused before it is copied: it could not be deleted afterwards"
packet "$originals/readonly" 1500
cp "$originals/readonly" "$c_root/OUT/00AB0006.PKT"
chmod a-w "$c_root/OUT/00AB0006.PKT"  # Wine's read-only attribute
run_on_terminal "$c_root/FIDO" 'D:\IN' x.arc 'C:\OUT\00AB0006.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:\OUT\00AB0006.PKT => D:\IN\00AB0006.PKT' \
  '   Permission denied' \
  '' \
  'EXIT=2'
expect_same "$originals/readonly" "$c_root/OUT/00AB0006.PKT"
expect_names "$d_root/IN"
chmod u+w "$c_root/OUT/00AB0006.PKT"
end

begin "an output path that is a file or missing says so once, and nothing moves"
echo "stays" >"$c_root/OUT/00AB0007.PKT"
echo "a file" >"$c_root/AFILE"
run_on_terminal "$c_root/FIDO" 'C:\AFILE' x.arc 'C:\OUT\00AB0007.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Cannot move into C:\AFILE: Not a directory' \
  '' \
  'EXIT=2'
run_on_terminal "$c_root/FIDO" 'D:\NONE' x.arc 'C:\OUT\00AB0007.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Cannot move into D:\NONE: No such file or directory' \
  '' \
  'EXIT=2'
expect_names "$c_root/OUT" 00AB0007.PKT
rm -f "$c_root/AFILE"
end

begin "more lines than the screen holds scroll it up, line by line, none written over another"
names=()
for i in 01 02 03 04 05 06 07 08 09 10; do names+=("C:\OUT\G$i.PKT"); done
run_on_terminal "$c_root/FIDO" 'D:\IN' x.arc "${names[@]}"
# 2 banner lines, 3 lines for each of the 10 packets and the shell's EXIT line: 33 lines on 25.
tail=
for i in 04 05 06 07 08 09 10; do
  tail+="Moving C:\OUT\G$i.PKT => D:\IN\G$i.PKT"$'\n''   No such file or directory'$'\n\n'
done
tail+=$'EXIT=2\n'
[[ "$screen" == *"$tail" ]] || fail "the screen's last lines are not the run's: $(printf '\n%s' "$screen")"
[[ "$screen" != *Ferrow* ]] || fail "the banner did not scroll away: $(printf '\n%s' "$screen")"
end

begin "a help request shows the usage screen on a cleared screen, exits with 1 and moves nothing"
echo "stays" >"$c_root/OUT/X.PKT"
run_on_terminal "$c_root/FIDO" 'D:\IN' '/?' 'C:\OUT\X.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Usage:' \
  '' \
  '   Ferrow <output_path> <archive_name> <xyz.PKT zyx.PKT ...>'
[[ "$screen" == *$'      locally.\n\nEXIT=1'* ]] || fail "the usage screen does not end with exit code 1"
[[ "$screen" != *"left over"* ]] || fail "the screen was not cleared"
expect_names "$c_root/OUT" X.PKT
end

begin "without a console the same lines go to standard error as plain text"
packet "$originals/plain" 64
cp "$originals/plain" "$c_root/OUT/00AB0003.PKT"
(cd "$c_root/FIDO" && setsid -w "$wine" "$exe" 'D:\IN' x.arc 'C:\OUT\00AB0003.PKT' 'C:\OUT\GONE.PKT' \
  </dev/null >"$originals/stdout" 2>"$originals/stderr")
status=$?
((status == 2)) || fail "exit code $status, expected 2"
printf '%s\n' 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:\OUT\00AB0003.PKT => D:\IN\00AB0003.PKT' \
  'Moving C:\OUT\GONE.PKT => D:\IN\GONE.PKT' \
  '   No such file or directory' \
  '' >"$originals/expected"
cmp -s "$originals/expected" "$originals/stderr" ||
  fail "standard error differs: $(diff "$originals/expected" "$originals/stderr" | cat -A)"
[[ ! -s "$originals/stdout" ]] || fail "standard output got: $(cat -A "$originals/stdout")"
expect_same "$originals/plain" "$d_root/IN/00AB0003.PKT"
end

begin "paths with letters outside ASCII reach the wide calls as typed, on both roads, shown upper-cased"
# In code page 437 and 1252; in neither; beyond the Basic Multilingual Plane. Shown with the
# letters a to z upper-cased and nothing else. Wine's console keeps one UTF-16 unit in a cell and
# shows each half of a surrogate pair as U+FFFD: the screen cannot tell whether the pair it was
# given was right, the files can.
names=('José' 'Łódź' 'fido😀')
shown=('JOSé' 'ŁóDź' 'FIDO��')
for i in 0 1 2; do
  name=${names[i]}
  made_folders+=("$c_root/users/$name" "$d_root/$name")
  make_folder "C:\\Users\\$name\\fido\\in"
  make_folder "D:\\$name\\out"
  # Wine keeps a Windows name as its UTF-8 on the disk beneath: the folder has exactly those letters.
  [[ -d "$c_root/users/$name/fido/in" && -d "$d_root/$name/out" ]] ||
    fail "no folder named $name: $(ls "$c_root/users" "$d_root")"
  packet "$originals/renamed$i" 900
  packet "$originals/copied$i" 2500
  cp "$originals/renamed$i" "$c_root/OUT/00AB0001.PKT"
  cp "$originals/copied$i" "$d_root/$name/out/00AB0002.PKT"
  run_on_terminal "$c_root/FIDO" "C:\\Users\\$name\\fido\\in" x.arc 'C:\OUT\00AB0001.PKT' \
    "D:\\$name\\out\\00AB0002.PKT"
  expect_screen 'Ferrow v.1.01.ß0' \
    'Packet mover for pointgate systems' \
    "Moving C:\\OUT\\00AB0001.PKT => C:\\USERS\\${shown[i]}\\FIDO\\IN\\00AB0001.PKT" \
    "Moving D:\\${shown[i]}\\OUT\\00AB0002.PKT => C:\\USERS\\${shown[i]}\\FIDO\\IN\\00AB0002.PKT" \
    'EXIT=0'
  expect_same "$originals/renamed$i" "$c_root/users/$name/fido/in/00AB0001.PKT"
  expect_same "$originals/copied$i" "$c_root/users/$name/fido/in/00AB0002.PKT"
  expect_names "$c_root/users/$name/fido/in" 00AB0001.PKT 00AB0002.PKT
  expect_names "$d_root/$name/out"
done
# A bare name qualified with a working directory outside ASCII.
packet "$originals/bare" 700
cp "$originals/bare" "$c_root/users/José/fido/a.pkt"
run_on_terminal "$c_root/users/José/fido" in x.arc a.pkt
[[ "${screen,,}" == *$'\nmoving c:\\users\\josé\\fido\\a.pkt => in\\a.pkt\nexit=0\n'* ]] ||
  fail "the bare name's line: $(printf '\n%s' "$screen")"
expect_same "$originals/bare" "$c_root/users/José/fido/in/A.PKT"
end

begin "CR, LF, ESC and a C1 control inside arguments show as glyphs and never act on the console"
# 0x0D, 0x0A, 0x1B, U+009B (CSI, in UTF-8 C2 9B): ♪ ◙ ← and the glyphs of the bytes C2 and 9B.
run_on_terminal "$c_root/FIDO" 'D:\IN' x.arc $'C:\\OUT\\a\rb\nc\e\xc2\x9b.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Moving C:\OUT\A♪B◙C←┬¢.PKT => D:\IN\A♪B◙C←┬¢.PKT' \
  '   No such file or directory' \
  '' \
  'EXIT=2'
run_on_terminal "$c_root/FIDO" $'D:\\IN\e[2J\r\n' x.arc 'C:\OUT\00AB0001.PKT'
expect_screen 'Ferrow v.1.01.ß0' \
  'Packet mover for pointgate systems' \
  'Cannot move into D:\IN←[2J♪◙: No such file or directory' \
  '' \
  'EXIT=2'
end

begin "Ctrl-C during a copy removes the hidden temporary, keeps the packet, puts the colours back"
packet "$originals/interrupted" 300000
cp "$originals/interrupted" "$c_root/OUT/00AB0001.PKT"
# The run stops for good before the copy's second write; the first has put bytes in the temporary.
# It runs under the witness, which shares its console (Wine's drive Z: is the Unix root).
start_on_terminal "$c_root/FIDO" "$console_witness" "Z:${interrupted_run//\//\\}" \
  'D:\IN' x.arc 'C:\OUT\00AB0001.PKT'
temporary=
for ((tries = 0; tries < 300; tries++)); do
  temporary=$(find "$d_root/IN" -maxdepth 1 -name '.00AB0001.PKT.*' -size +0 | head -n 1)
  [[ -n "$temporary" ]] && break
  sleep 0.1
done
[[ -n "$temporary" ]] || fail "no temporary with bytes in it appeared: $(ls -A "$d_root/IN")"
tmux_ send-keys -t "$session" C-c
await_exit
[[ "$screen" == *$'Moving C:\\OUT\\00AB0001.PKT => D:\\IN\\00AB0001.PKT\n'* ]] ||
  fail "the copy never started: $(printf '\n%s' "$screen")"
# Ended with STATUS_CONTROL_C_EXIT, as Windows ends a program that does not handle the Ctrl-C,
# and the console in the colours it was found in, not the run's cyan.
if [[ "$screen" =~ witness:\ ended\ ([0-9A-F]+),\ attribute\ (0x[0-9A-F]+)\ before,\ (0x[0-9A-F]+)\ after ]]; then
  [[ "${BASH_REMATCH[1]}" == C000013A ]] || fail "ended with ${BASH_REMATCH[1]}, not C000013A"
  [[ "${BASH_REMATCH[2]}" == "${BASH_REMATCH[3]}" ]] ||
    fail "the console was left in ${BASH_REMATCH[3]}, found in ${BASH_REMATCH[2]}"
else
  fail "the witness saw no end: $(printf '\n%s' "$screen")"
fi
expect_names "$d_root/IN"
expect_same "$originals/interrupted" "$c_root/OUT/00AB0001.PKT"
end

echo "drive tests: $passed passed, $failed failed"
((failed == 0))
