#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the whole test suite: a sanitizer
# build of the tests labelled `sanitize` (parsers and players fed damaged
# input), then the normal build with every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=${ORVEL_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen

if [[ "${ORVEL_SKIP_SANITIZE:-}" != 1 ]]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEL_SANITIZE=ON -DORVEL_BUILD_GUI=OFF >/dev/null
  cmake --build build-asan -j "$jobs" --target sanitize_tests
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j "$jobs" -L sanitize --output-on-failure
fi

ORVEL_BUILD_DIR=build scripts/build.sh
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error
