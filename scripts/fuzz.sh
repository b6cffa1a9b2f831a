#!/usr/bin/env bash
# Long coverage-guided fuzz runs with AFL++ (GCC mode): builds the fuzz targets
# instrumented with AddressSanitizer into build-fuzz/ and runs one target.
#
#   scripts/fuzz.sh TARGET [SECONDS] [SEED_FOLDER...]
#
# TARGET is open_document, font_readers or convert_page. The seeds are the
# ones the test suite makes (build-fuzz/tests/fuzz/seeds) plus the folders
# given. Findings go to build-fuzz/findings/TARGET; the script exits 1 when
# AFL++ saved a crash or a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?"usage: scripts/fuzz.sh TARGET [SECONDS] [SEED_FOLDER...]"}
seconds=${2:-600}
shift $(( $# < 2 ? $# : 2 ))
case "$target" in open_document|font_readers|convert_page) ;; *)
  echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac

export AFL_QUIET=1
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_SANITIZE=ON \
  -DORVEL_BUILD_GUI=OFF -DCMAKE_C_COMPILER=afl-gcc -DCMAKE_CXX_COMPILER=afl-g++ >/dev/null
cmake --build build-fuzz -j "${ORVEL_JOBS:-$(nproc)}" --target "fuzz_$target"
ctest --test-dir build-fuzz -R '^fuzz_make_seeds$' >/dev/null

seeds=build-fuzz/findings/$target-seeds
rm -rf "$seeds" && mkdir -p "$seeds"
for folder in build-fuzz/tests/fuzz/seeds "$@"; do
  find "$folder" -type f -size -1024k -exec cp -t "$seeds" {} + 2>/dev/null || true
done

out=build-fuzz/findings/$target
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_AFFINITY=1 AFL_NO_UI=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
afl-fuzz -V "$seconds" -m none -t 5000 -i "$seeds" -o "$out" -- \
  "build-fuzz/tests/fuzz/fuzz_$target" @@ >"$out.log" 2>&1 || true
grep -E '^(execs_done|execs_per_sec|saved_crashes|saved_hangs|unique_crashes|unique_hangs)' \
  "$out/default/fuzzer_stats" || true
found=$(find "$out/default/crashes" "$out/default/hangs" -type f ! -name README.txt 2>/dev/null | wc -l)
if (( found > 0 )); then
  echo "AFL++ saved $found failing inputs under $out/default" >&2
  exit 1
fi
