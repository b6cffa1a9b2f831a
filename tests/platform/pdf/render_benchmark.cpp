// Pages per second of our renderer at 150 dpi against `pdftoppm -r 150` on
// the same pages: a text page, a vector-heavy page and an image page. A
// program to run by hand (not a test):
//
//   build/tests/platform/pdf/orvel-render-benchmark
//
// "Ours/open" opens the document and draws the page each time, as one
// pdftoppm run does; "Ours/warm" draws with one renderer kept open.
// pdftoppm's figures include starting the process; its CPU time per page
// is given as pdftoppm_cpu_ms.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "platform/pdf/document.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/render/page_render.h"
#include "tests/platform/pdf/render_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using namespace orvel;

constexpr double kDpi = 150;

test::TempDir& Folder() {
    static test::TempDir dir;
    return dir;
}

const std::vector<test::RenderFixture>& Fixtures() {
    static const std::vector<test::RenderFixture> fixtures =
        test::WriteBenchmarkFixtures(Folder().path());
    return fixtures;
}

void DrawOnce(pdf::PageRenderer& renderer, const pdf::Page& page, std::vector<std::uint8_t>& buffer) {
    const pdf::FixedMatrix device = pdf::PageDeviceMatrix(page, kDpi);
    const pdf::RenderLayout layout = pdf::MeasurePage(page, device);
    buffer.assign(layout.bytes(), 255);
    renderer.Render(page, device, layout.target(buffer.data()));
}

void OursOpen(benchmark::State& state) {
    pdf::Instance instance;
    const auto& fixture = Fixtures()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(fixture.name);
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        auto doc = pdf::Document::Open(fixture.pdf);
        pdf::PageRenderer renderer(*doc);
        DrawOnce(renderer, doc->page(0), buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void OursWarm(benchmark::State& state) {
    pdf::Instance instance;
    const auto& fixture = Fixtures()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(fixture.name);
    auto doc = pdf::Document::Open(fixture.pdf);
    pdf::PageRenderer renderer(*doc);
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        DrawOnce(renderer, doc->page(0), buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void Poppler(benchmark::State& state) {
    const auto& fixture = Fixtures()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(fixture.name);
    const std::string out = (Folder() / "poppler").string();
    auto child_seconds = [] {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double before = child_seconds();
    for (auto _ : state) {
        if (test::RunCommand({"pdftoppm", "-r", "150", "-singlefile", fixture.pdf.string(), out})
                .exitCode != 0) {
            state.SkipWithError("pdftoppm failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // The CPU time of the pdftoppm processes, per page.
    state.counters["pdftoppm_cpu_ms"] =
        (child_seconds() - before) * 1000 / std::max<double>(1, state.iterations());
}

// 0 text, 1 vector, 2 image.
BENCHMARK(OursOpen)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OursWarm)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Poppler)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
