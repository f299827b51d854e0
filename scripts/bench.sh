#!/usr/bin/env bash
# Runs the lookup benchmarks on the full-scale sample and prints the table of results (markdown);
# the table is also written to bench/RESULTS.md.
#
#   scripts/bench.sh            everything: build, sample (once), benchmarks, cold figures,
#                               Furlox32 figures
#   FURLOX_BENCH_CACHE=DIR      where the sample and its SQLite copy are kept
#                               (default ~/.cache/furlox-bench)
#   FURLOX_BENCH_REPETITIONS=N  repetitions of each benchmark, medians reported (default 9)
#   FURLOX_BENCH_FILTER=REGEX   run only the benchmarks matching REGEX
#   FURLOX_BENCH_COLD_RUNS=N    runs of the cold figures, medians reported (default 20)
#
# Run it on a quiet machine: the figures are wall-clock medians.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cache=${FURLOX_BENCH_CACHE:-$HOME/.cache/furlox-bench}
data=$cache/full
repetitions=${FURLOX_BENCH_REPETITIONS:-9}
build=build-bench

# A Release build of the benchmarks, the command line (it writes the sample) and, where Qt is
# installed, Furlox32.
gui=ON
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFURLOX_BENCH=ON \
    -DFURLOX_GUI=ON >/dev/null 2>&1; then
    gui=OFF
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFURLOX_BENCH=ON \
        -DFURLOX_GUI=OFF >/dev/null
fi
targets=(lookup_bench furlox)
[ "$gui" = ON ] && targets+=(Furlox32)
cmake --build "$build" --target "${targets[@]}" >/dev/null

# The sample, written once; written again when the generator or the writer has changed.
stamp=$(cat src/datafiles/sample.cpp src/datafiles/writer.cpp src/datafiles/model.h | sha256sum |
        cut -c1-16)
if [ ! -f "$data/.stamp" ] || [ "$(cat "$data/.stamp")" != "$stamp" ]; then
    echo "writing the full-scale sample into $data ..." >&2
    rm -rf "$data.tmp" "$data" "$cache/full.sqlite"
    mkdir -p "$cache"
    "$build/src/cli/furlox" make-sample "$data.tmp" --seed 1 --scale full >&2
    echo "$stamp" >"$data.tmp/.stamp"
    mv "$data.tmp" "$data"
fi

# The page cache warm: every file read once before anything is timed.
cat "$data"/* >/dev/null

# The results are kept beside the sample, so that the table can be made again from them.
results=$cache/results
rm -rf "$results"
mkdir -p "$results"
filter=()
[ "${FURLOX_BENCH_FILTER:-}" != "" ] && filter=(--benchmark_filter="$FURLOX_BENCH_FILTER")
# The repetitions of all benchmarks run interleaved in a random order, so that Furlox, the
# limit and SQLite are measured side by side through whatever else the machine is doing.
FURLOX_BENCH_DATA=$data "$build/bench/lookup_bench" \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 \
    --benchmark_out="$results/bench.json" --benchmark_out_format=json "${filter[@]}" >&2

# Cold figures, in a process of their own: the files dropped from the page cache before each
# run. fincore (util-linux) shows the files' resident pages after one eviction.
FURLOX_BENCH_DATA=$data "$build/bench/lookup_bench" --cold "${FURLOX_BENCH_COLD_RUNS:-20}" \
    >"$results/cold.txt"
FURLOX_BENCH_DATA=$data "$build/bench/lookup_bench" --evict
if command -v fincore >/dev/null; then
    fincore --bytes --noheadings --output PAGES "$data"/[A-Za-z]* |
        awk '{ s += $1 } END { print "fincore_pages_after_evicting", s }' >>"$results/cold.txt"
fi
cat "$data"/* >/dev/null
cat "$results/cold.txt" >&2

# Furlox32 under a virtual X server: the time from the start to the main window shown, and the
# resident memory after 100 lookups typed into the name box.
furlox32_figures() {
    local program=$root/$build/src/gui/Furlox32
    command -v Xvfb >/dev/null && command -v xdotool >/dev/null && [ -x "$program" ] || return 1
    local profile=$results/profile
    mkdir -p "$profile/Vellacor/Furlox/Data" "$profile/Vellacor/Furlox/Resources" "$profile/Desktop"
    ln -sf "$data"/* "$profile/Vellacor/Furlox/Data/"
    local display=:$((90 + RANDOM % 9))
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb=$!
    sleep 1
    local names
    names=$(python3 - "$data/HORSE.IDX" <<'EOF'
import sys
alphabet = " '-.@ABCDEFGHIJKLMNOPQRSTUVWXYZ\x7f"
with open(sys.argv[1], "rb") as f:
    data = f.read()
count = len(data) // 32 - 1
for i in range(100):
    rec = data[32 * (1 + (i * 4099) % count):][:16]
    bits = int.from_bytes(rec, "big")
    name = "".join(alphabet[(bits >> (128 - 5 * (k + 1))) & 31] for k in range(24))
    print(name.rstrip().replace(" ", "_"))
EOF
)
    local pid window="" times=()
    # Starts the program and waits for its main window (titled with the program's path); sets
    # pid, window and the elapsed milliseconds in shown_ms.
    launch() {
        local start end
        rm -f "$profile/Vellacor/Furlox/Resources/History.Lst"
        start=$(date +%s%N)
        DISPLAY=$display USERPROFILE=$profile HOME=$profile XDG_RUNTIME_DIR=$profile \
            "$program" >/dev/null 2>&1 &
        pid=$!
        window=""
        for _ in $(seq 1 2000); do
            window=$(DISPLAY=$display xdotool search --onlyvisible --name "^${program}\$" \
                     2>/dev/null | head -n 1 || true)
            [ -n "$window" ] && break
            sleep 0.002
        done
        end=$(date +%s%N)
        shown_ms=$(( (end - start) / 1000000 ))
    }
    stop() {
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    }
    # The time to the window shown: the median of five starts.
    for _ in 1 2 3 4 5; do
        launch
        [ -n "$window" ] && times+=("$shown_ms")
        stop
    done
    if [ ${#times[@]} -gt 0 ]; then
        echo "start_ms $(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (${#times[@]} + 1) / 2 ))p")"
    fi
    launch
    if [ -n "$window" ]; then
        sleep 1
        DISPLAY=$display xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
        for name in $names; do
            DISPLAY=$display xdotool type --delay 0 "${name//_/ }"
            DISPLAY=$display xdotool key Return
            sleep 0.05
        done
        sleep 1
        echo "rss_kb $(awk '/^VmRSS/ {print $2}' /proc/$pid/status)"
        # The part that is pages of the mapped data files (shared with the page cache) apart.
        echo "rss_anon_kb $(awk '/^RssAnon/ {print $2}' /proc/$pid/status)"
        echo "rss_file_kb $(awk '/^RssFile/ {print $2}' /proc/$pid/status)"
        # Escape in the name box ends the program, which keeps the last 30 names looked up.
        DISPLAY=$display xdotool key Escape
        for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
        local list=$profile/Vellacor/Furlox/Resources/History.Lst
        [ -f "$list" ] && echo "recent_names $(grep -vc '^@' "$list" || true)"
    fi
    stop
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
}
if [ "$gui" = ON ]; then
    furlox32_figures >"$results/furlox32.txt" || echo "Furlox32 not measured (needs Xvfb and xdotool)" >&2
fi

[ -f "$results/furlox32.txt" ] && cat "$results/furlox32.txt" >&2
table=$(python3 bench/table.py "$results/bench.json" "$repetitions" "$results/furlox32.txt" \
    "$results/cold.txt")
# The sections of the other benchmarks (headed "## ..."), written by hand from their runs, stay.
kept=$(awk '/^## /{keep=1} keep' bench/RESULTS.md 2>/dev/null || true)
{
    echo "# Benchmark results"
    echo
    echo "Written by scripts/bench.sh on the full-scale sample (about 500,000 horses, 460,000"
    echo "races, 4,000,000 chart records): page cache warm but for the last table. Read each"
    echo "figure beside the limit or the peer measured in the same run: the machine may be busy."
    echo
    echo "$table"
    if [ -n "$kept" ]; then
        echo
        echo "$kept"
    fi
} >bench/RESULTS.md
echo "$table"
