#!/usr/bin/env bash
# Coverage-guided fuzzing with libFuzzer (clang 16, AddressSanitizer + UndefinedBehaviorSanitizer).
# Builds the fuzz targets into build-fuzz and runs each one in turn:
#   spool          the spool reader and the page player (a spool file in, a PDF out)
#   open_document  opening a PDF and interpreting its pages' content, images decoded
#   font_readers   CMap programs and the encodings built into Type 1 / CFF fonts
#   convert_page   the whole conversion of a PDF's first page to a Word document
#   render_page    drawing a PDF's first pages into small bitmaps
#   jbig2          the JBIG2 decoder alone (an embedded stream, its globals optional)
#
#   scripts/fuzz.sh [--seconds S | --runs N] [--seeds DIR]... [--keep-going] [--build-only]
#                   [--fast] [TARGET...]
#
# --seconds S   run each target for S seconds (default 60); --runs N: for N inputs instead
# --seeds DIR   more seed files (any number of times), e.g. ../shared/robust/qpdf
# --keep-going  run on after a finding (libFuzzer's fork mode with one worker): for long runs
# --build-only  configure and build, run nothing
# --fast        for long runs: fuzz on the throughput build (build-fuzz-fast: UBSan only, -O2,
#               several times as many inputs per second), then replay the corpus it grew on the
#               AddressSanitizer build, which catches what the fast one cannot see
# Seeds: the spools helper_spool_seeds writes, the JBIG2 streams fuzz_jbig2_seeds writes (with
# tests/fuzz/jbig2-seeds), the test fixtures rewritten uncompressed by qpdf, and tests/fuzz/seeds.
# Inputs that reach new code stay in build-fuzz/fuzz-corpus/TARGET for the
# next run; a crash, leak, timeout or out-of-memory input is saved in
# build-fuzz/fuzz-findings/TARGET and the script ends with status 1 after running every target.
# The log of each run is build-fuzz/fuzz-logs/TARGET.log.
# Without clang-16 and libFuzzer the script says so and ends with status 2.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
runs=
build_only=
fast=
keep_going=()
extra_seeds=()
targets=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --seeds) extra_seeds+=("$(realpath "$2")"); shift 2 ;;
    --keep-going) keep_going=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1); shift ;;
    --build-only) build_only=1; shift ;;
    --fast) fast=1; shift ;;
    -h|--help) sed -n '2,28p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[[ ${#targets[@]} -gt 0 ]] || targets=(spool open_document font_readers convert_page render_page jbig2)

if ! command -v clang++-16 >/dev/null || ! clang++-16 -print-file-name=libclang_rt.fuzzer-x86_64.a |
     xargs test -f; then
  echo "fuzz.sh: clang-16 with libFuzzer (libfuzzer-16-dev) is not installed" >&2
  exit 2
fi

jobs=${ORVEL_JOBS:-$(nproc)}
# ccache finds this tree's objects again from any clone of it (CI builds in a fresh clone);
# the line tables then may name another clone's folder, which is harmless here.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
configure_and_build() { # folder, FAST ON|OFF
  CC=clang-16 CXX=clang++-16 cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz \
    -DORVEL_FUZZ=ON -DORVEL_FUZZ_FAST="$2" -DORVEL_BUILD_GUI=OFF >/dev/null
  cmake --build "$1" -j "$jobs" --target fuzz_targets helper_spool_seeds fuzz_jbig2_seeds
}
asan_build=build-fuzz
build=$asan_build
if [[ -n $fast ]]; then build=build-fuzz-fast; configure_and_build "$build" ON; fi
configure_and_build "$asan_build" OFF
[[ -z $build_only ]] || exit 0

seeds=$build/fuzz-seeds
mkdir -p "$seeds/spool"
"$build/tests/helper/helper_spool_seeds" "$seeds/spool" >/dev/null
"$build/tests/fuzz/fuzz_jbig2_seeds" "$seeds/jbig2" tests/fuzz/jbig2-seeds
cmake -DFIXTURES="$PWD/tests/fixtures" -DSEEDS="$PWD/tests/fuzz/seeds" -DOUT="$seeds/pdf" \
  -P tests/fuzz/make_seeds.cmake

# The spool and conversion targets write and sync files for every input: a memory-backed
# folder makes them several times faster.
if [[ -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi
# Stack traces with function names and lines (clang-16's runtime does not find the default).
for symbolizer in llvm-symbolizer-16 llvm-symbolizer-14; do
  if command -v $symbolizer >/dev/null; then
    export ASAN_SYMBOLIZER_PATH=$(command -v $symbolizer); break
  fi
done

status=0
for target in "${targets[@]}"; do
  case $target in
    spool) exe=$build/tests/helper/libfuzz_spool; seed_dirs=("$seeds/spool"); max_len=262144
      dict=() ;;
    open_document|convert_page|render_page)
      exe=$build/tests/fuzz/libfuzz_$target; seed_dirs=("$seeds/pdf"); max_len=262144
      dict=(-dict=tests/fuzz/pdf.dict) ;;
    font_readers)
      exe=$build/tests/fuzz/libfuzz_$target; seed_dirs=(tests/fuzz/seeds); max_len=65536
      dict=(-dict=tests/fuzz/pdf.dict) ;;
    jbig2)
      exe=$build/tests/fuzz/libfuzz_$target; seed_dirs=("$seeds/jbig2")
      max_len=16384 dict=(-dict=tests/fuzz/jbig2.dict) ;;
    *) echo "fuzz.sh: unknown target $target" >&2; exit 2 ;;
  esac
  corpus=$build/fuzz-corpus/$target findings=$build/fuzz-findings/$target
  log=$build/fuzz-logs/$target.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  limit=(-max_total_time="$seconds")
  [[ -z $runs ]] || limit=(-runs="$runs")
  echo "fuzz.sh: $target (${runs:-$seconds s}${runs:+ inputs}), log $log"
  if ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$exe" "${limit[@]}" "${keep_going[@]}" -timeout=30 -rss_limit_mb=4096 -max_len=$max_len \
       "${dict[@]}" -print_final_stats=1 -artifact_prefix="$findings/" \
       "$corpus" "${seed_dirs[@]}" "${extra_seeds[@]}" >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  else
    status=1
    echo "fuzz.sh: $target FAILED; input saved in $findings; the end of $log:" >&2
    tail -n 60 "$log" >&2
  fi
  [[ -n $fast ]] || continue
  # Every input of the grown corpus once more, under AddressSanitizer (-runs=0: no mutation).
  replay_log=$build/fuzz-logs/$target-replay.log
  echo "fuzz.sh: $target: replaying $(ls "$corpus" | wc -l) inputs under AddressSanitizer"
  if ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "${exe/#$build/$asan_build}" -runs=0 -timeout=30 -rss_limit_mb=4096 -max_len=$max_len \
       -artifact_prefix="$findings/" "$corpus" >"$replay_log" 2>&1; then
    grep -E '^Done' "$replay_log" || true
  else
    status=1
    echo "fuzz.sh: $target replay FAILED; input saved in $findings; the end of $replay_log:" >&2
    tail -n 60 "$replay_log" >&2
  fi
done
exit $status
