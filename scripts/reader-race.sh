#!/usr/bin/env bash
# Runs loops of readers (furlox horse, chart, calendar) beside a loop of imports into one data
# folder for a while, and counts the runs of each that failed. Every import swaps in a whole
# new set and removes the old one; a reader must never fail because of that, and an import
# must never be refused because a reader runs.
#   scripts/reader-race.sh [SECONDS] [READERS]      (default 60 seconds, 2 reader loops)
# FURLOX: the furlox program (default build/src/cli/furlox). Each failure is kept in the log
# folder named at the end.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
readers=${2:-2}
furlox=${FURLOX:-build/src/cli/furlox}
charts=tests/data/charts
[ -x "$furlox" ] || { echo "no $furlox: build first (cmake --build build)" >&2; exit 2; }

work=$(mktemp -d)
data=$work/Data
logs=$work/logs
mkdir -p "$logs"
"$furlox" import --into "$data" "$charts"/*.xml >/dev/null 2>&1 || {
    echo "the first import failed" >&2
    exit 1
}
end=$(( $(date +%s) + seconds ))

# Each loop writes one line per run to its own tally: "ok" or "fail".
import_loop() {
    local n=0 card
    while [ "$(date +%s)" -lt "$end" ]; do
        # Each card replaces the one of its day and track: a merge and a swap every time.
        for card in "$charts"/*.xml; do
            n=$((n + 1))
            if "$furlox" import --into "$data" "$card" >/dev/null 2>"$logs/import.err"; then
                echo ok
            else
                echo fail
                cp "$logs/import.err" "$logs/import-fail-$n.txt"
            fi
        done
    done >"$work/tally-import"
}

reader_loop() {
    local id=$1 n=0 rc
    while [ "$(date +%s)" -lt "$end" ]; do
        for command in "horse VELVET LEDGER" "chart VELVET LEDGER" "calendar"; do
            n=$((n + 1))
            # shellcheck disable=SC2086 # the words of the command
            "$furlox" --data "$data" --today 2024-12-31 $command >/dev/null 2>"$logs/reader-$id.err"
            rc=$?
            if [ "$rc" -eq 0 ]; then
                echo ok
            else
                echo fail
                { echo "rc $rc: $command"; cat "$logs/reader-$id.err"; } >"$logs/reader-$id-fail-$n.txt"
            fi
        done
    done >"$work/tally-reader-$id"
}

import_loop &
pids=($!)
for i in $(seq 1 "$readers"); do
    reader_loop "$i" &
    pids+=($!)
done
wait "${pids[@]}"

count() { grep -c "^$1\$" "$2" || true; }
imports_ok=$(count ok "$work/tally-import")
imports_failed=$(count fail "$work/tally-import")
readers_ok=0
readers_failed=0
for t in "$work"/tally-reader-*; do
    readers_ok=$((readers_ok + $(count ok "$t")))
    readers_failed=$((readers_failed + $(count fail "$t")))
done
echo "imports: $((imports_ok + imports_failed)) runs, $imports_failed failed"
echo "readers: $((readers_ok + readers_failed)) runs, $readers_failed failed"
leftovers=$(find "$work" -maxdepth 1 -name 'Data?*' | wc -l)
echo "left beside the data folder: $leftovers"
echo "logs of the failures: $logs"
[ "$imports_failed" -eq 0 ] && [ "$readers_failed" -eq 0 ] && [ "$leftovers" -eq 0 ]
