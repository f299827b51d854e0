#!/usr/bin/env bash
# The bash completion function called on lines of a sample database: commands, options, and
# names asked of `furlox complete` (completion_pty_test.py types into a real bash).
# Usage: completion_test.sh FURLOX SCRIPT
set -euo pipefail
furlox=$1
script=$2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
"$furlox" make-sample "$data/Data" >/dev/null
PATH=$(dirname "$furlox"):$PATH
# shellcheck source=/dev/null
source "$script"

failures=0
expect() {
    local want=$1
    shift
    # The words as typed, each quoted; an empty last word is the place after a blank.
    local word
    COMP_LINE=""
    for word in "$@"; do
        [ -z "$COMP_LINE" ] || COMP_LINE+=" "
        [ -z "$word" ] || COMP_LINE+=$(printf '%q' "$word")
    done
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _furlox
    local got="${COMPREPLY[*]}"
    if [ "$got" != "$want" ]; then
        echo "FAIL: $* -> [$got], want [$want]" >&2
        failures=$((failures + 1))
    fi
}

# The names of the sample the completions must come back with.
horse=$("$furlox" --data "$data/Data" complete horse V | grep ' ' | head -1)
first=${horse%% *}
rest=${horse#* }
trainer=$("$furlox" --data "$data/Data" complete trainer A | head -1)

expect "horse" furlox ho
expect "--sort" furlox trainer X --so
expect "horse person track date" furlox trainer X --sort ""
expect "trainer jockey combo trainers jockeys pairs" furlox stats ""
expect "trainers" furlox stats trainers
expect "starts wins win itm median" furlox stats trainers --sort ""
expect "--min-starts" furlox stats pairs --min
expect "--track" furlox stats trainer X --tr
expect "--track" furlox stats jockeys --tr
expect "maiden" furlox stats trainer X --class ma
expect "$(printf '%q' "$rest")" furlox --data "$data/Data" horse "$first" "${rest:0:1}"
expect "$(printf '%q' "$trainer")" furlox --data "$data/Data" stats combo "$trainer"
expect "sheet" furlox she
expect "--card" furlox sheet --ca
expect "$(printf '%q' "$rest")" furlox --data "$data/Data" sheet "$first" "${rest:0:1}"
expect "" furlox --data "$data/Data" sheet --card "$first" "${rest:0:1}"
[ "$failures" -eq 0 ] || exit 1
echo "completion: all cases passed"
