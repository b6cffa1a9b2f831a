// Pages per second of the content interpreter alone on real PDFs: every page of each file
// interpreted into its elements, the document kept open, so that the figures show the
// lexer and the operators without the file's opening. A program to run by hand (not a
// test):
//
//   build/tests/platform/pdf/orvel-interpret-benchmark [FOLDER] [benchmark flags]
//
// FOLDER (default /tmp/orvel-real-set) holds the PDFs, e.g. the real set that
// tests/fixtures/make-real-set.sh makes. The first pass over a file, which also loads its
// fonts, is not counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "platform/pdf/document.h"
#include "platform/pdf/font.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"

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
    fs::path folder = "/tmp/orvel-real-set";
    if (argc > 1 && argv[1][0] != '-') {
        folder = argv[1];
        std::copy(argv + 2, argv + argc, argv + 1);
        --argc;
    }
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".pdf")
            files.push_back(entry.path());
    }
    if (files.empty()) {
        std::cerr << "no PDF in " << folder << " (tests/fixtures/make-real-set.sh makes them)\n";
        return 1;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        benchmark::RegisterBenchmark(file.stem().c_str(), Interpret, file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
