#!/usr/bin/env bash
# Installs what is missing (the servers that the tests start for themselves
# among it, neither started nor enabled), builds, and runs the tests.
#
#   scripts/test.sh          the whole suite of the plain build, in parallel: minutes
#   scripts/test.sh --full   and again under AddressSanitizer and UndefinedBehaviorSanitizer
#                            (clang, one build that also holds the fuzz targets), the Qt-free
#                            libraries' tests under ThreadSanitizer, and every fuzz target
#                            for FUZZ_SECONDS (default 40, two at a time; 0 skips them)
#
# Every suite runs even when an earlier one failed; the last lines say which failed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
full=false
case "${1:-}" in
    --full) full=true ;;
    "") ;;
    *) echo "usage: scripts/test.sh [--full]" >&2; exit 2 ;;
esac

SECONDS=0
elapsed() { printf '%dm%02ds' $((SECONDS / 60)) $((SECONDS % 60)); }
# The servers that the tests start for themselves too, in one install with the
# build's packages: installed neither started nor enabled.
source "$root/scripts/install_packages.sh"
install_packages "${build_packages[@]}" "${test_packages[@]}"
source "$root/scripts/setup.sh"
jobs=$(nproc)
failed=()
suite() { # NAME BUILD-FOLDER
    echo "== $1 suite, $(elapsed) after the start"
    ctest --test-dir "$2" --output-on-failure -j "$jobs" || failed+=("$1")
}
suite "plain" "$root/build"

if $full; then
    source "$root/scripts/configure_sanitized.sh"
    cmake --build "$sanitized"
    suite "AddressSanitizer and UndefinedBehaviorSanitizer" "$sanitized"

    # Qt is not built for ThreadSanitizer: the Qt-free libraries with their tests.
    threads="$root/build-tsan"
    CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$threads" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELTRA_TSAN=ON >/dev/null
    cmake --build "$threads"
    suite "ThreadSanitizer" "$threads"

    seconds=${FUZZ_SECONDS:-40}
    if ((seconds > 0)); then
        echo "== fuzzing, $(elapsed) after the start"
        "$root/fuzz/run" "$seconds" || failed+=("fuzzing")
    fi
fi

if ((${#failed[@]})); then
    printf 'FAILED: %s\n' "${failed[@]}"
    exit 1
fi
echo "all suites passed in $(elapsed)"
