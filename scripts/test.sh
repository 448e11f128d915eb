#!/usr/bin/env bash
# Builds everything and runs all tests: the plain build, the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the Qt-free libraries'
# tests under ThreadSanitizer, and every fuzz target for a minute. FUZZ_SECONDS
# changes that minute (0 skips fuzzing).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"
ctest --test-dir "$root/build" --output-on-failure

sanitized="$root/build-asan"
cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRA_SANITIZE=ON >/dev/null
cmake --build "$sanitized"
ctest --test-dir "$sanitized" --output-on-failure

# Qt is not built for ThreadSanitizer: decoder, export and live, with their tests.
threads="$root/build-tsan"
cmake -S "$root" -B "$threads" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRA_TSAN=ON >/dev/null
cmake --build "$threads"
ctest --test-dir "$threads" --output-on-failure

seconds=${FUZZ_SECONDS:-60}
if ((seconds > 0)); then
    "$root/fuzz/run" "$seconds"
fi
