#!/usr/bin/env bash
# Installs the Debian 12 packages that the programs need to build and run (only
# those missing), then configures and builds into build/, benchmarks included so
# that they never rot. Sourced by run.sh and test.sh. clang builds the Qt code in
# a third of gcc's time, and every suite of scripts/test.sh --full.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/install_packages.sh"
install_packages "${build_packages[@]}"

build="$root/build"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTRA_BUILD_BENCH=ON >/dev/null
cmake --build "$build"
