// Pages per second of our renderer against pdftoppm at the same resolution on
// the same pages: a text page, a vector-heavy page, an image page and a poster
// with a soft-masked picture at 150 dpi, and a page clipped by a grid of 3,000
// squares at 72 dpi. A program to run by hand (not a test):
//
//   build/tests/platform/pdf/orvel-render-benchmark
//
// "Ours/open" opens the document and draws the page each time, as one
// pdftoppm run does; "Ours/warm" draws with one renderer kept open.
// pdftoppm's figures include starting the process; its CPU time per page
// is given as pdftoppm_cpu_ms.
//
// "Road/<page>/<road>" draws the page as the program's users get it, each
// beside "PopplerRoad/<page>/<road>", pdftoppm writing the same kind of file:
// 0 the preview (a renderer for the draw, annotations on; pdftoppm's PPM),
// 1-3 the engine's JPEG, TIFF (LZW) and PNG page-image export at the page's
// resolution with the program's default settings, 4 the PowerPoint output's
// slide picture (a PNG at 150 dpi; LibreOffice Impress writing the
// presentation is not timed). Like the programs, this one is linked with
// their allocator.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "engine/pdf_document.h"
#include "platform/pdf/document.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/render/page_render.h"
#include "tests/platform/pdf/render_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using namespace orvel;

test::TempDir& Folder() {
    static test::TempDir dir;
    return dir;
}

const std::vector<test::RenderFixture>& Fixtures() {
    static const std::vector<test::RenderFixture> fixtures =
        test::WriteBenchmarkFixtures(Folder().path());
    return fixtures;
}

void DrawOnce(pdf::PageRenderer& renderer, const pdf::Page& page, double dpi,
              std::vector<std::uint8_t>& buffer) {
    const pdf::FixedMatrix device = pdf::PageDeviceMatrix(page, dpi);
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
        DrawOnce(renderer, doc->page(0), fixture.dpi, buffer);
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
        DrawOnce(renderer, doc->page(0), fixture.dpi, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// The CPU seconds of the finished child processes.
double ChildSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Poppler(benchmark::State& state) {
    const auto& fixture = Fixtures()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(fixture.name);
    const std::string out = (Folder() / "poppler").string();
    const double before = ChildSeconds();
    for (auto _ : state) {
        if (test::RunCommand({"pdftoppm", "-r", std::to_string(static_cast<int>(fixture.dpi)),
                              "-singlefile", fixture.pdf.string(), out})
                .exitCode != 0) {
            state.SkipWithError("pdftoppm failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // The CPU time of the pdftoppm processes, per page.
    state.counters["pdftoppm_cpu_ms"] =
        (ChildSeconds() - before) * 1000 / std::max<double>(1, state.iterations());
}

// The roads a page takes to become a picture, and pdftoppm's matching output.
enum Road { kPreview, kJpeg, kTiff, kPng, kPowerPoint };
constexpr int kPowerPointDpi = 150;

struct RoadSpec {
    const char* name;
    engine::PageImageKind kind;
    // The program's default settings for the kind; pdftoppm's options for the same kind.
    int colour_mode;
    std::vector<std::string> poppler_options;
};

const RoadSpec kRoads[] = {
    {"preview", engine::kPageImagePng, 0, {}},
    {"JPEG export", engine::kPageImageJpeg, 6, {"-jpeg"}},
    {"TIFF export", engine::kPageImageTiff, engine::kTiffLzw, {"-tiff", "-tiffcompression", "lzw"}},
    {"PNG export", engine::kPageImagePng, 0, {"-png"}},
    {"PowerPoint picture", engine::kPageImagePng, 0, {"-png"}},
};

int RoadDpi(const test::RenderFixture& fixture, int road) {
    return road == kPowerPoint ? kPowerPointDpi : static_cast<int>(fixture.dpi);
}

void Road(benchmark::State& state) {
    pdf::Instance instance;
    const auto& fixture = Fixtures()[static_cast<std::size_t>(state.range(0))];
    const int road = static_cast<int>(state.range(1));
    const RoadSpec& spec = kRoads[road];
    state.SetLabel(fixture.name + ", " + spec.name);
    const int dpi = RoadDpi(fixture, road);
    test::TempDir out;
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        if (road == kPreview) {
            auto doc = pdf::Document::Open(fixture.pdf);
            pdf::RenderOptions options;
            options.annotations = true;
            pdf::PageRenderer renderer(*doc, options);
            DrawOnce(renderer, doc->page(0), dpi, buffer);
            benchmark::DoNotOptimize(buffer.data());
            continue;
        }
        engine::PDFDocument doc;
        std::filesystem::path written;
        if (!doc.Open(fixture.pdf)) {
            state.SkipWithError("open failed");
            break;
        }
        doc.SetExportResolution(dpi);
        if (!doc.ExportPageImages(out.path(), &written, spec.kind, 0, spec.colour_mode, false,
                                  nullptr, false, 0)) {
            state.SkipWithError("export failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void PopplerRoad(benchmark::State& state) {
    const auto& fixture = Fixtures()[static_cast<std::size_t>(state.range(0))];
    const int road = static_cast<int>(state.range(1));
    const RoadSpec& spec = kRoads[road];
    state.SetLabel(fixture.name + ", " + spec.name);
    const std::string out = (Folder() / "poppler-road").string();
    std::vector<std::string> argv = {"pdftoppm", "-r", std::to_string(RoadDpi(fixture, road)),
                                     "-singlefile"};
    argv.insert(argv.end(), spec.poppler_options.begin(), spec.poppler_options.end());
    argv.insert(argv.end(), {fixture.pdf.string(), out});
    const double before = ChildSeconds();
    for (auto _ : state) {
        if (test::RunCommand(argv).exitCode != 0) {
            state.SkipWithError("pdftoppm failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pdftoppm_cpu_ms"] =
        (ChildSeconds() - before) * 1000 / std::max<double>(1, state.iterations());
}

// 0 text, 1 vector, 2 image, 3 clip-grid, 4 poster.
BENCHMARK(OursOpen)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OursWarm)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Poppler)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Road)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), benchmark::CreateDenseRange(0, 4, 1)})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(PopplerRoad)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), benchmark::CreateDenseRange(0, 4, 1)})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
