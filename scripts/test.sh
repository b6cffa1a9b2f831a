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
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    ctest --test-dir build-asan -j "$jobs" -L sanitize --output-on-failure
fi

# ThreadSanitizer: the conversion tasks and the layout passes of pages on threads, their
# sources compiled under TSan into two test programs of the normal build (which shares its
# other libraries with them) and run with its tests (label tsan). The engine's
# pages-on-threads test under TSan (-DORVEL_TSAN_ENGINE=ON) takes many minutes and is run by
# hand. ORVEL_SKIP_TSAN=1 leaves them out.
tsan=ON
[[ "${ORVEL_SKIP_TSAN:-}" != 1 ]] || tsan=OFF

ORVEL_BUILD_DIR=build scripts/build.sh -DORVEL_TSAN=$tsan
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error

# Coverage-guided fuzzing: a short libFuzzer run of every fuzz target (15 s each) in a third,
# clang-built tree (build-fuzz: only the libraries the targets link). A crash, leak or hang
# fails the run; its input is kept in build-fuzz/fuzz-findings. Skipped where clang 16 and
# libFuzzer are not installed (fuzz.sh ends with status 2), or with ORVEL_SKIP_FUZZ=1.
if [[ "${ORVEL_SKIP_FUZZ:-}" != 1 ]]; then
  fuzz_status=0
  scripts/fuzz.sh --seconds "${ORVEL_FUZZ_SECONDS:-15}" || fuzz_status=$?
  if [[ $fuzz_status == 2 ]]; then
    echo "test.sh: libFuzzer is not installed; the fuzz run is skipped"
  elif [[ $fuzz_status != 0 ]]; then
    exit "$fuzz_status"
  fi
fi
