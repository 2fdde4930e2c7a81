#!/usr/bin/env bash
# The exit codes that the manual (EXIT STATUS) and the README (its exit-code table) document are
# the ones the built program gives: both list exactly the codes observed here, and each says, for
# the case that produced a code, what happened (moved, usage screen, not moved).
#
# Usage: bash tests/docs/exit_codes_test.sh path/to/ferrow SOURCE_DIR
# Not set -e: every check runs and is counted, failing or not.
set -uo pipefail

[ $# -eq 2 ] || { echo "usage: $0 path/to/ferrow SOURCE_DIR" >&2; exit 2; }
ferrow="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
top="$(cd "$2" && pwd)"
[ -x "$ferrow" ] || { echo "not an executable: $1" >&2; exit 2; }

scratch="$(mktemp -d /tmp/ferrow-exit-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/outbound" "$scratch/inbound"

passed=0
failed=0
check() {  # check CONDITION_STATUS MESSAGE
  if [ "$1" -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok: $2"
  else
    failed=$((failed + 1))
    echo "FAIL: $2"
  fi
}

# The codes each document gives, one "code<TAB>meaning" a line, in the order written.
# The manual: in EXIT STATUS, each code is a tagged paragraph (.TP, then .B CODE, then its text).
manual_codes() {
  awk '
    /^\.SH / { inside = ($0 ~ /^\.SH "?EXIT STATUS"?$/); next }
    !inside { next }
    /^\.TP/ { tag = 1; next }
    tag && /^\.B [0-9]+$/ { if (code != "") print code "\t" text; code = $2; text = ""; tag = 0; next }
    /^\.(PP|P|LP)$/ { if (code != "") print code "\t" text; code = ""; next }
    code != "" { sub(/^\.[A-Z]+ /, ""); text = text " " $0 }
    END { if (code != "") print code "\t" text }
  ' "$top/man/ferrow.1"
}
# The README: the rows "| code | meaning |" of the table under the heading "## Exit codes".
readme_codes() {
  awk '
    /^## / { inside = ($0 ~ /^## Exit codes/); next }
    inside && /^\| *[0-9]+ *\|/ {
      line = $0; sub(/^\| */, "", line); code = line; sub(/ *\|.*/, "", code)
      sub(/^[0-9]+ *\| */, "", line); sub(/ *\| *$/, "", line); print code "\t" line
    }
  ' "$top/README.md"
}

# Runs ferrow without a terminal (as from cron) from the outbound; sets $status and $lines.
run_ferrow() {
  status=0
  (cd "$scratch/outbound" && setsid -w "$ferrow" "$@" >/dev/null 2>"$scratch/stderr") || status=$?
  lines="$(cat "$scratch/stderr")"
}

# The observed cases: the code each gave, and words the documents' text for that code must hold.
observed=""
cp "$top/samples/00AB0001.PKT" "$scratch/outbound/00ab0001.pkt"
run_ferrow "$scratch/inbound" ARCHIVE.MO0 00ab0001.pkt
cmp -s "$top/samples/00AB0001.PKT" "$scratch/inbound/00AB0001.PKT" && [ ! -e "$scratch/outbound/00ab0001.pkt" ]
check $? "a sample packet moved into a scratch directory: exit code $status"
observed+="$status	every packet	a packet moved"$'\n'

run_ferrow "$scratch/inbound" ARCHIVE.MO0
grep -q "^Usage:" <<<"$lines"
check $? "too few arguments show the usage screen: exit code $status"
observed+="$status	usage	too few arguments"$'\n'

run_ferrow "$scratch/inbound" /? 00ab0002.pkt
grep -q "^Usage:" <<<"$lines"
check $? "a help request shows the usage screen: exit code $status"
observed+="$status	usage	a help request"$'\n'

run_ferrow "$scratch/inbound" ARCHIVE.MO0 00ab0009.pkt
grep -q "No such file or directory" <<<"$lines"
check $? "a missing packet is reported: exit code $status"
observed+="$status	not moved	a missing packet"$'\n'

observed_set="$(cut -f1 <<<"${observed%$'\n'}" | sort -un | tr '\n' ' ')"
[ "$observed_set" = "0 1 2 " ]
check $? "the program's exit codes are 0, 1 and 2 (observed: $observed_set)"

for document in manual readme; do
  table="$("${document}_codes")"
  listed="$(cut -f1 <<<"$table" | sort -n | tr '\n' ' ')"
  [ "$listed" = "$observed_set" ]
  check $? "the $document lists exactly the observed codes (it lists: ${listed:-none})"
  while IFS=$'\t' read -r code word case; do
    meaning="$(awk -F'\t' -v c="$code" '$1 == c { print $2 }' <<<"$table")"
    grep -qiF "$word" <<<"$meaning"
    check $? "the $document says '$word' for $code, the code of $case (it says: ${meaning:-nothing})"
  done <<<"${observed%$'\n'}"
done

echo "exit code checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
