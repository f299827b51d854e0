#!/usr/bin/env bash
# What only a process of its own shows of furlox's exit status: output that cannot be written
# (a full disk, a reader that went away) and folders of cards that cannot be read.
#   exit_status_test.sh FURLOX CHARTS_DIR
set -euo pipefail
furlox=$1
charts=$2
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf -- "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

"$furlox" make-sample "$work/Data" >/dev/null
horse=$("$furlox" --data "$work/Data" complete horse A | head -1)
[ -n "$horse" ] || fail "no horse in the sample"

# expect STATUS STDERR_PATTERN STDOUT_FILE COMMAND...: runs furlox with its output into the
# file and checks the status and that stderr holds the pattern (grep -E; "" for empty stderr).
expect() {
    local want=$1 pattern=$2 output=$3 status=0
    shift 3
    "$furlox" "$@" >"$output" 2>"$work/err" || status=$?
    if [ "$status" -ne "$want" ]; then
        fail "$* > $output: status $status, want $want; stderr: $(cat "$work/err")"
    elif [ -z "$pattern" ] && [ -s "$work/err" ]; then
        fail "$* > $output: stderr not empty: $(cat "$work/err")"
    elif [ -n "$pattern" ] && ! grep -qE -- "$pattern" "$work/err"; then
        fail "$* > $output: stderr lacks /$pattern/: $(cat "$work/err")"
    fi
}

# A full disk: every command says so and ends with 3, whatever its own status would be.
full="cannot write the output: No space left on device"
expect 3 "^furlox: horse: $full\$" /dev/full --data "$work/Data" horse "$horse"
expect 3 "^furlox: horse: $full\$" /dev/full --data "$work/Data" horse NO SUCH HORSE
expect 3 "^furlox: calendar: $full\$" /dev/full --data "$work/Data" --json calendar
expect 3 "^furlox: $full\$" /dev/full --help
expect 3 "^furlox: import: $full\$" /dev/full import --into "$work/Imported" "$charts/cd20240518tch.xml"
# The import itself went through: only its summary was lost.
expect 0 "" "$work/calendar" --data "$work/Imported" calendar
grep -q "18-May-2024" "$work/calendar" || fail "the import to /dev/full did not import"

# A reader that went away before the end is no fault: no message, the command's status.
epipe() {
    python3 - "$@" <<'PY'
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
# SIGPIPE stays ignored in the child (Python ignores it), so the write fails with EPIPE.
p = subprocess.run(sys.argv[1:], stdout=w, stderr=subprocess.PIPE, restore_signals=False)
sys.stderr.write(p.stderr.decode())
sys.exit(p.returncode)
PY
}
status=0
epipe "$furlox" --data "$work/Data" calendar 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "calendar into a closed pipe: status $status"
[ ! -s "$work/err" ] || fail "calendar into a closed pipe: $(cat "$work/err")"
# The same with SIGPIPE at its default (a shell's `| head`): furlox ignores it itself. The pipe
# is a FIFO whose only reader is closed before furlox starts, so the first write meets it.
mkfifo "$work/fifo"
exec 4<>"$work/fifo" 5>"$work/fifo" 4<&-
status=0
env --default-signal=PIPE "$furlox" --data "$work/Data" calendar >&5 2>"$work/err" || status=$?
exec 5>&-
[ "$status" -eq 0 ] || fail "calendar | head with SIGPIPE at its default: status $status"
[ ! -s "$work/err" ] || fail "calendar | head with SIGPIPE at its default: $(cat "$work/err")"

# A folder of cards that cannot be read, given or found inside one, is named on stderr and in
# the summary, with status 3; the rest is imported.
mkdir -p "$work/cards/locked" "$work/cards/open" "$work/only"
cp "$charts/cd20240518tch.xml" "$work/cards/open/"
cp "$charts/cd20240525tch.xml" "$work/cards/locked/"
cp "$charts/del20240608tch.xml" "$work/only/"
printf 'not a chart\n' >"$work/cards/open/notes.xml"
chmod 000 "$work/cards/locked" "$work/only"
# Root reads every folder: without the capabilities that let it, its modes hold.
unprivileged=()
[ "$(id -u)" -ne 0 ] || unprivileged=(setpriv --bounding-set=-dac_override,-dac_read_search)
denied="cannot read the folder: Permission denied"
status=0
"${unprivileged[@]}" "$furlox" import --into "$work/Into" "$work/cards" "$work/only" \
    >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 3 ] || fail "unreadable folders: status $status, want 3"
for named in "$work/cards/locked: $denied" "$work/only: $denied" "$work/cards/open/notes.xml line 2: not well-formed XML"; do
    grep -qF "furlox import: skipped: $named" "$work/err" || fail "stderr lacks $named: $(cat "$work/err")"
    grep -qF "$named" "$work/out" || fail "the summary lacks $named: $(cat "$work/out")"
done
grep -q "^2 files read, 1 card " "$work/out" || fail "summary: $(cat "$work/out")"
status=0
"${unprivileged[@]}" "$furlox" --json import --into "$work/Json" "$work/only" \
    >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 3 ] || fail "unreadable folder, --json: status $status, want 3"
grep -qF "furlox import: skipped: $work/only: $denied" "$work/err" ||
    fail "--json: stderr lacks the folder: $(cat "$work/err")"

[ "$failures" -eq 0 ] || exit 1
echo "exit status: all cases passed"
