#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz) and runs the spool fuzz target, seeded
# with the spools helper_spool_seeds writes, for the given number of seconds (default 60).
# New inputs that reach new code stay in build-fuzz/fuzz-corpus for the next run; a crash
# leaves its input as crash-* in the current folder and ends the script with an error.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${ORVEL_JOBS:-$(nproc)}
CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVEL_FUZZ=ON -DORVEL_BUILD_GUI=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_targets helper_spool_seeds
corpus=build-fuzz/fuzz-corpus/spool
mkdir -p "$corpus"
build-fuzz/tests/helper/helper_spool_seeds "$corpus"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-fuzz/tests/helper/fuzz_helper_spool -max_total_time="$seconds" -timeout=20 \
  -rss_limit_mb=4096 -max_len=262144 -print_final_stats=1 "$corpus"
