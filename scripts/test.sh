#!/usr/bin/env bash
# Builds Furlox and runs every test: the normal build with the windows, a build without Qt
# (the core must never need it), and the core under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFURLOX_GUI=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

cmake -S . -B build-nogui -G Ninja -DFURLOX_GUI=OFF -DFURLOX_TESTS=OFF >/dev/null
cmake --build build-nogui -j "$jobs"

if [ "${FURLOX_SKIP_SANITIZE:-}" = "" ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFURLOX_GUI=OFF \
        -DFURLOX_SANITIZE=ON >/dev/null
    cmake --build build-asan -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600
fi
