// Pages per second of the content interpreter alone on real PDFs: every page of each file
// interpreted into its elements, the document kept open, so that the figures show the
// lexer and the operators without the file's opening. A program to run by hand (not a
// test):
//
//   tests/fixtures/make-real-set.sh /tmp/real-set
//   build/tests/platform/pdf/orvel-interpret-benchmark --real-set /tmp/real-set [benchmark flags]
//
// The folder is named as for orvel-real-set-benchmark (ORVEL_REAL_SET without the option).
// The first pass over a file, which also loads its fonts, is not counted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/pdf/document.h"
#include "platform/pdf/font.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "tests/support/real_set.h"

namespace {

using namespace orvel;
namespace fs = std::filesystem;

std::size_t InterpretAll(const pdf::Document& doc, const pdf::InterpreterOptions& options) {
    std::size_t elements = 0;
    for (int i = 0; i < doc.pageCount(); ++i)
        elements += pdf::InterpretPage(doc.page(i), options).size();
    return elements;
}

void Interpret(benchmark::State& state, const fs::path& file) {
    pdf::Instance instance;
    std::unique_ptr<pdf::Document> doc;
    try {
        doc = pdf::Document::Open(file);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // One font cache for the document, as a conversion keeps it.
    pdf::InterpreterOptions options;
    options.fonts = std::make_shared<pdf::FontCache>();
    benchmark::DoNotOptimize(InterpretAll(*doc, options));
    for (auto _ : state)
        benchmark::DoNotOptimize(InterpretAll(*doc, options));
    state.counters["pages/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * doc->pageCount(), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    const fs::path folder = orvel::test::TakeRealSetFolder(args);
    if (folder.empty()) {
        orvel::test::PrintRealSetUsage("orvel-interpret-benchmark");
        return 2;
    }
    const std::vector<fs::path> files = orvel::test::PdfFilesIn(folder);
    if (files.empty()) {
        std::fprintf(stderr, "orvel-interpret-benchmark: no PDF in %s\n", folder.c_str());
        return 2;
    }
    for (const fs::path& file : files) {
        benchmark::RegisterBenchmark(file.stem().c_str(), Interpret, file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return orvel::test::RunRegisteredBenchmarks(args);
}
