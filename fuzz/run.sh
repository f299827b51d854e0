#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while on all but a few cores.
#   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]      (default 600 seconds, every target)
# The growing corpus lives in build-fuzz/corpus-<target> (seeded from fuzz/corpus/<target>);
# crashes land in build-fuzz/artifacts-<target>. Copy a crash that shows a real fault into
# fuzz/corpus-regress/<target>/ so that CTest runs it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(database history import)
workers=${FUZZ_WORKERS:-$(( $(nproc) > 4 ? $(nproc) - 3 : 1 ))}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFURLOX_FUZZ=ON -DFURLOX_GUI=OFF -DFURLOX_TESTS=OFF >/dev/null
cmake --build build-fuzz --target fuzz_database fuzz_history fuzz_import

# The harnesses write their scratch files under one folder of this run, removed at the end
# (jobs that are stopped cannot remove their own).
scratch=$(mktemp -d /dev/shm/furlox-fuzz-run-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export FURLOX_FUZZ_SCRATCH=$scratch

for target in "${targets[@]}"; do
    corpus=build-fuzz/corpus-$target
    artifacts=build-fuzz/artifacts-$target
    logs=build-fuzz/logs-$target
    mkdir -p "$corpus" "$artifacts"
    rm -rf "$logs" && mkdir -p "$logs"
    max_len=65536
    [ "$target" = history ] && max_len=4096
    # The seeds of the import target are whole cards of some 70 KB.
    [ "$target" = import ] && max_len=131072
    echo "== $target: $workers workers for $seconds s"
    start=$(date +%s)
    # Each worker fuzzes on its own and shares what it finds through the corpus folder; a job
    # that finds a crash ends and the next one takes its place until the time is up.
    # The workers run in a process group of their own, so that the jobs still going when the
    # time is up (those that took the place of a crashed one) can be ended together.
    (cd "$logs" && ASAN_OPTIONS=malloc_context_size=5:detect_leaks=1 exec setsid \
        ../fuzz/fuzz_"$target" -workers="$workers" -jobs=$((workers * 50)) \
        -max_total_time="$seconds" -max_len=$max_len -timeout=10 -rss_limit_mb=2048 \
        -reload=30 -artifact_prefix="../artifacts-$target/" \
        "../corpus-$target" "../../fuzz/corpus/$target" >/dev/null 2>&1) &
    group=$!
    sleep "$((seconds + 5))"
    kill -TERM -- "-$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
    end=$(date +%s)
    # A job that ran its time out ends its log with "Done N runs"; one that was stopped, with
    # the last "#N" line of its progress.
    runs=0
    for log in "$logs"/fuzz-*.log; do
        [ -f "$log" ] || continue
        n=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
        [ -n "$n" ] || n=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
        runs=$((runs + ${n:-0}))
    done
    echo "$target: $runs executions in $((end - start)) s, corpus $(ls "$corpus" | wc -l) inputs," \
         "crashes $(ls "$artifacts" | grep -c '^crash-' || true)," \
         "timeouts $(ls "$artifacts" | grep -c '^timeout-' || true)," \
         "out of memory $(ls "$artifacts" | grep -c '^oom-' || true)"
done
