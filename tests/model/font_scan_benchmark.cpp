// Installed-font scan benchmark (a Google Benchmark program, not a test): the catalogue of the
// machine's fonts built by reading every font file, and built again from the face cache a
// first scan left, as every conversion after the first one on the machine builds it.
//
//   build/tests/model/orvel-font-scan-benchmark [benchmark flags]
//       BM_ScanReadingEveryFile: a scan without a face cache;
//       BM_ScanFromFaceCache: a scan whose face cache knows every file.
// Each reports the fonts in the catalogue and the files the scan opened.
#include <benchmark/benchmark.h>

#include "model/fonts/font_enumerator.h"
#include "tests/support/test_support.h"

namespace {

using orvel::model::CFontEnumerator;

void Report(benchmark::State& state, const CFontEnumerator& fonts) {
    state.counters["fonts"] = double(fonts.font_count());
    state.counters["files_read"] = double(fonts.files_read_by_last_scan());
}

void BM_ScanReadingEveryFile(benchmark::State& state) {
    for (auto _ : state) {
        CFontEnumerator fonts;
        benchmark::DoNotOptimize(fonts.ScanInstalledFonts());
        Report(state, fonts);
    }
}
BENCHMARK(BM_ScanReadingEveryFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanFromFaceCache(benchmark::State& state) {
    orvel::test::TempDir dir;
    const auto cache = dir.path() / "installed-faces";
    CFontEnumerator(std::filesystem::path(), cache).ScanInstalledFonts();
    for (auto _ : state) {
        CFontEnumerator fonts({}, cache);
        benchmark::DoNotOptimize(fonts.ScanInstalledFonts());
        Report(state, fonts);
    }
}
BENCHMARK(BM_ScanFromFaceCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
