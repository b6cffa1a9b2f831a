// Page-image benchmark (not a test, a Google Benchmark program): JPEG page images at 150 dpi
// of a generated 20-page document (text, ruled lines, filled shapes and a picture a page),
// through the engine's page-image export and through `pdftoppm -r 150 -jpeg`, in one run.
//
//   build/tests/engine/orvel-page-images-benchmark [benchmark flags]
//       BM_ExportPageImages: every page, one export call; pages per second;
//       BM_Pdftoppm: the same pages by poppler in one process (its start included).
//       BM_ExportCostlyPage/N, BM_PdftoppmCostlyPage/N: PNG at 300 dpi of one page that
//       costs time (the label names it): Type3 fonts that show each other's glyphs without
//       end, a page of Type3 text (bitmap and coloured glyphs), a picture under a
//       34,862 x 4,332 soft mask, two large pictures, and a picture whose JPEG data holds
//       60 times the rows it reads, and a 5000 x 5000 CMYK JPEG drawn 100 points wide.
//       BM_MaskedClipsPage/N: PNG at 72 dpi of a page of shapes under luminosity soft masks,
//       ours and pdftoppm's in the same iteration; the time is ours, the counters give
//       pdftoppm's and the ratio. N 0: the generated page (masked_clips_page.h: 3,500 fills
//       inside 10,500 saved states and 7,000 clips, 14 masks with calculator transfer
//       functions); N 1: the page ORVEL_MASKED_PAGE (1-based, default 1) of the document
//       ORVEL_MASKED_PDF, skipped without it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/pdf_document.h"
#include "platform/pdf/instance.h"
#include "tests/engine/masked_clips_page.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/tall_jpeg_fixture.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPages = 20;

std::string PageContent(int page) {
    std::string s = "BT /F1 18 Tf 72 740 Td (Page " + std::to_string(page + 1) + ") Tj ET\n";
    for (int line = 0; line < 30; ++line)
        s += "BT /F1 10 Tf 72 " + std::to_string(700 - 14 * line) +
             " Td (A line of running text with words enough to fill the measure.) Tj ET\n";
    for (int i = 0; i < 40; ++i)
        s += std::to_string(0.02 * i) + " 0.3 0.6 rg " + std::to_string(320 + (i % 8) * 30) +
             " " + std::to_string(120 + (i / 8) * 30) + " 24 24 re f\n";
    s += "q 200 0 0 120 72 150 cm /Im1 Do Q\n";
    return s;
}


const fs::path& Pdf() {
    static orvel::test::TempDir dir;
    static const fs::path path = [] {
        orvel::test::PdfBuilder pdf;
        orvel::test::ImageSpec image;
        image.width = 64;
        image.height = 48;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                image.samples += {char(x * 4), char(y * 5), char(128)};
        pdf.addStandardFont("F1", "Helvetica").addImage("Im1", image);
        for (int p = 0; p < kPages; ++p)
            pdf.addPage(PageContent(p));
        const fs::path out = dir.path() / "pages.pdf";
        pdf.save(out);
        return out;
    }();
    return path;
}

void BM_ExportPageImages(benchmark::State& state) {
    orvel::pdf::Instance instance;
    orvel::test::TempDir out;
    orvel::engine::PDFDocument doc;
    if (!doc.Open(Pdf())) {
        state.SkipWithError("open failed");
        return;
    }
    doc.SetExportResolution(150);
    for (auto _ : state) {
        fs::path first;
        if (!doc.ExportPageImages(out.path(), &first, orvel::engine::kPageImageJpeg, -1, 8, false,
                                  nullptr, false, 0))
            state.SkipWithError("export failed");
    }
    state.counters["pages_per_second"] =
        benchmark::Counter(double(kPages) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Pdftoppm(benchmark::State& state) {
    orvel::test::TempDir out;
    for (auto _ : state) {
        if (orvel::test::RunCommand({"pdftoppm", "-r", "150", "-jpeg", Pdf().string(),
                                     (out.path() / "page").string()})
                .exitCode != 0)
            state.SkipWithError("pdftoppm failed");
    }
    state.counters["pages_per_second"] =
        benchmark::Counter(double(kPages) * state.iterations(), benchmark::Counter::kIsRate);
}

struct CostlyPage {
    const char* name;
    std::function<void(orvel::test::PdfBuilder&)> build;
};

const std::vector<CostlyPage>& CostlyPages() {
    static const std::vector<CostlyPage> pages = {
        {"type3-cycle", [](orvel::test::PdfBuilder& p) { orvel::test::AddType3CyclePage(p); }},
        {"type3-text", [](orvel::test::PdfBuilder& p) { orvel::test::AddType3TextPage(p); }},
        {"huge-soft-mask",
         [](orvel::test::PdfBuilder& p) {
             orvel::test::AddSoftMaskedImagePage(p, 2000, 250, 34862, 4332);
         }},
        {"large-images",
         [](orvel::test::PdfBuilder& p) { orvel::test::AddLargeImagesPage(p, 4000, 3000); }},
        {"jpeg-taller-than-its-image",
         [](orvel::test::PdfBuilder& p) { orvel::test::AddTallJpegPage(p, 640, 60000, 999); }},
        {"large-jpeg-drawn-small",
         [](orvel::test::PdfBuilder& p) {
             orvel::test::AddLargeJpegDrawnSmallPage(p, 5000, "DeviceCMYK");
         }},
    };
    return pages;
}

const fs::path& CostlyPdf(std::size_t index) {
    static orvel::test::TempDir dir;
    static std::vector<fs::path> paths(CostlyPages().size());
    if (paths[index].empty()) {
        orvel::test::PdfBuilder pdf;
        CostlyPages()[index].build(pdf);
        paths[index] = dir.path() / (std::string(CostlyPages()[index].name) + ".pdf");
        pdf.save(paths[index]);
    }
    return paths[index];
}

void BM_ExportCostlyPage(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    state.SetLabel(CostlyPages()[index].name);
    orvel::pdf::Instance instance;
    orvel::test::TempDir out;
    orvel::engine::PDFDocument doc;
    if (!doc.Open(CostlyPdf(index))) {
        state.SkipWithError("open failed");
        return;
    }
    doc.SetExportResolution(300);
    for (auto _ : state) {
        fs::path first;
        if (!doc.ExportPageImages(out.path(), &first, orvel::engine::kPageImagePng, 0, 8, false,
                                  nullptr, false, 0))
            state.SkipWithError("export failed");
    }
}

void BM_PdftoppmCostlyPage(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    state.SetLabel(CostlyPages()[index].name);
    orvel::test::TempDir out;
    const fs::path& pdf = CostlyPdf(index);
    for (auto _ : state) {
        if (orvel::test::RunCommand({"pdftoppm", "-r", "300", "-png", pdf.string(),
                                     (out.path() / "page").string()})
                .exitCode != 0)
            state.SkipWithError("pdftoppm failed");
    }
}

// The masked page of the run's argument and its 0-based page, or an empty path.
std::pair<fs::path, int> MaskedPage(std::int64_t which) {
    if (which == 1) {
        const char* file = std::getenv("ORVEL_MASKED_PDF");
        const char* page = std::getenv("ORVEL_MASKED_PAGE");
        if (!file)
            return {};
        return {file, page ? std::max(1, std::atoi(page)) - 1 : 0};
    }
    static orvel::test::TempDir dir;
    static const fs::path path = [] {
        orvel::test::PdfBuilder pdf;
        orvel::test::MaskedClipsPage{}.Add(pdf);
        const fs::path out = dir.path() / "masked-clips.pdf";
        pdf.save(out);
        return out;
    }();
    return {path, 0};
}

void BM_MaskedClipsPage(benchmark::State& state) {
    const auto [pdf, page] = MaskedPage(state.range(0));
    if (pdf.empty()) {
        state.SkipWithError("no ORVEL_MASKED_PDF");
        return;
    }
    state.SetLabel(state.range(0) == 0 ? "generated" : pdf.filename().string());
    orvel::pdf::Instance instance;
    orvel::test::TempDir out;
    orvel::engine::PDFDocument doc;
    if (!doc.Open(pdf)) {
        state.SkipWithError("open failed");
        return;
    }
    doc.SetExportResolution(72);
    const std::string first = std::to_string(page + 1);
    using Clock = std::chrono::steady_clock;
    double ours_total = 0, theirs_total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        fs::path written;
        if (!doc.ExportPageImages(out.path(), &written, orvel::engine::kPageImagePng, page, 8,
                                  false, nullptr, false, 0))
            state.SkipWithError("export failed");
        const auto middle = Clock::now();
        if (orvel::test::RunCommand({"pdftoppm", "-r", "72", "-png", "-f", first, "-l", first,
                                     pdf.string(), (out.path() / "poppler").string()})
                .exitCode != 0)
            state.SkipWithError("pdftoppm failed");
        const auto end = Clock::now();
        const double ours = std::chrono::duration<double>(middle - start).count();
        ours_total += ours;
        theirs_total += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(ours);
    }
    const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["ours_ms"] = 1000 * ours_total / n;
    state.counters["pdftoppm_ms"] = 1000 * theirs_total / n;
    state.counters["ratio"] = theirs_total > 0 ? ours_total / theirs_total : 0;
}

}  // namespace

BENCHMARK(BM_ExportPageImages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pdftoppm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportCostlyPage)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdftoppmCostlyPage)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MaskedClipsPage)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
