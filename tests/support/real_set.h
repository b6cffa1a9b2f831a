// What the benchmark programs run by hand on the real set share: its folder (the PDFs that
// tests/fixtures/make-real-set.sh makes, named by `--real-set FOLDER` or, without it, by
// ORVEL_REAL_SET), its files, and the run of the benchmarks registered for them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace orvel::test {

// Takes `--real-set FOLDER` out of `args` (what is left goes to Google Benchmark) and returns
// the folder, or ORVEL_REAL_SET without the option; empty when neither names one.
inline std::filesystem::path TakeRealSetFolder(std::vector<char*>& args) {
    std::filesystem::path folder;
    if (const char* value = std::getenv("ORVEL_REAL_SET"))
        folder = value;
    std::vector<char*> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::strcmp(args[i], "--real-set") == 0 && i + 1 < args.size())
            folder = args[++i];
        else
            rest.push_back(args[i]);
    }
    args = std::move(rest);
    return folder;
}

inline void PrintRealSetUsage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s --real-set FOLDER [benchmark flags]\n"
                 "       (make the folder with tests/fixtures/make-real-set.sh FOLDER)\n",
                 program);
}

// The PDFs of `folder`, in the order of their names without the extension; none when the
// folder cannot be read.
inline std::vector<std::filesystem::path> PdfFilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".pdf")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(),
              [](const std::filesystem::path& a, const std::filesystem::path& b) {
                  return a.stem() < b.stem();
              });
    return files;
}

// Hands what is left of the arguments to Google Benchmark and runs the benchmarks
// registered: 0, or 1 on an argument it does not know.
inline int RunRegisteredBenchmarks(std::vector<char*>& args) {
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvel::test
