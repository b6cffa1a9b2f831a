// Text export benchmark (a Google Benchmark program, not a test): the engine's text export
// and poppler's pdftotext on the same generated PDF in one run, in pages per second.
//
//   build/tests/engine/orvel-text-export-benchmark [benchmark flags]
//       BM_SaveAsText/<pages>: PDFDocument::SaveAsText of the whole document;
//       BM_Pdftotext/<pages>: pdftotext (a process of its own) on the same file.
//   build/tests/engine/orvel-text-export-benchmark --write-pdf PAGES FILE
//       only writes the PDF, e.g. to profile orvel-convert --format txt on it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "engine/pdf_document.h"
#include "platform/pdf/instance.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A page of running text: a heading and 45 lines in two fonts.
std::string TextPageContent(int page) {
    std::string s =
        "BT /F2 16 Tf 72 750 Td (Chapter page " + std::to_string(page + 1) + ") Tj ET\n";
    for (int line = 0; line < 45; ++line)
        s += "BT /F1 10 Tf 72 " + std::to_string(725 - 14 * line) + " Td (Line " +
             std::to_string(line + 1) + " of page " + std::to_string(page + 1) +
             ", running text with words enough to fill most of the measure.) Tj ET\n";
    return s;
}

void WriteTextPdf(int pages, const fs::path& file) {
    orvel::test::PdfBuilder builder;
    builder.addStandardFont("F1", "Helvetica", {.withWidths = true});
    builder.addStandardFont("F2", "Helvetica-Bold", {.withWidths = true});
    for (int p = 0; p < pages; ++p)
        builder.addPage(TextPageContent(p));
    builder.save(file);
}

class Inputs {
public:
    static Inputs& Get() {
        static Inputs inputs;
        return inputs;
    }
    fs::path Pdf(int pages) {
        auto it = files_.find(pages);
        if (it == files_.end()) {
            const fs::path file = dir_.path() / ("text-" + std::to_string(pages) + ".pdf");
            WriteTextPdf(pages, file);
            it = files_.emplace(pages, file).first;
        }
        return it->second;
    }
    fs::path Output() const { return dir_.path() / "out.txt"; }

private:
    orvel::pdf::Instance instance_;
    orvel::test::TempDir dir_;
    std::map<int, fs::path> files_;
};

void SetPagesPerSecond(benchmark::State& state, int pages) {
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// Arguments: pages, and the threads that lay them out (1: one after another).
void BM_SaveAsText(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    auto& inputs = Inputs::Get();
    const fs::path pdf = inputs.Pdf(pages);
    for (auto _ : state) {
        orvel::engine::PDFDocument doc;
        doc.SetConversionOptions({.layout = orvel::model::LayoutKind::kTextOnly,
                                  .ocr = orvel::model::OcrMode::kNever,
                                  .plain = true});
        doc.Driver().SetPageThreads(threads);
        if (!doc.Open(pdf) || !doc.SaveAsText(inputs.Output(), -1)) {
            state.SkipWithError("text export failed");
            return;
        }
    }
    SetPagesPerSecond(state, pages);
}

void BM_Pdftotext(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    auto& inputs = Inputs::Get();
    const fs::path pdf = inputs.Pdf(pages);
    for (auto _ : state) {
        const auto r = orvel::test::RunCommand(
            {"pdftotext", "-enc", "UTF-8", pdf.string(), inputs.Output().string()});
        if (r.exitCode != 0) {
            state.SkipWithError("pdftotext failed");
            return;
        }
    }
    SetPagesPerSecond(state, pages);
}

BENCHMARK(BM_SaveAsText)
    ->ArgsProduct({{20, 200, 500}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Pdftotext)->Arg(20)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write-pdf") == 0) {
        WriteTextPdf(std::max(1, std::atoi(argv[2])), argv[3]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
