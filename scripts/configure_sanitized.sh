#!/usr/bin/env bash
# Configures build-asan/: clang with AddressSanitizer and UndefinedBehaviorSanitizer,
# the whole suite and the fuzz targets in one build. Sourced by test.sh and fuzz/run.
sanitized="$root/build-asan"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTRA_SANITIZE=ON -DVELTRA_FUZZ=ON >/dev/null
