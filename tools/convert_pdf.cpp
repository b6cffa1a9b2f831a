// Developer tool: converts one PDF to DOC, RTF, XLS, text or HTML through the document engine
// and prints the page count, the time taken, pages per second and the peak memory. Used by
// tests, benchmarks and quality checks; not installed with the program.
//
//   orvel-convert [--format doc|rtf|xls|txt|html] [--single-sheet] [--no-rotate]
//                 [--file-per-page] [--page-graphics] [--password P] [--repeat N]
//                 input.pdf output
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/pdf_document.h"
#include "platform/pdf/instance.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: orvel-convert [--format doc|rtf|xls|txt|html] [--single-sheet]\n"
                 "                     [--no-rotate] [--file-per-page] [--page-graphics]\n"
                 "                     [--password P] [--repeat N] input.pdf output\n");
    return 2;
}

struct Host {
    std::string password;
    int tries = 0;
};

bool AskPassword(std::string* answer, const std::string&, void* user) {
    auto* host = static_cast<Host*>(user);
    if (host->password.empty() || host->tries++ > 0)
        return false;
    *answer = host->password;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string format = "doc";
    bool single_sheet = false;
    bool auto_rotate = true;
    // HTML: one file per page, and every page's graphics as one picture.
    bool file_per_page = false;
    bool page_graphics = false;
    int repeat = 1;
    Host host;
    std::string input;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--format" && i + 1 < argc) {
            format = argv[++i];
        } else if (arg == "--single-sheet") {
            single_sheet = true;
        } else if (arg == "--no-rotate") {
            auto_rotate = false;
        } else if (arg == "--file-per-page") {
            file_per_page = true;
        } else if (arg == "--page-graphics") {
            page_graphics = true;
        } else if (arg == "--password" && i + 1 < argc) {
            host.password = argv[++i];
        } else if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else if (input.empty()) {
            input = arg;
        } else if (output.empty()) {
            output = arg;
        } else {
            return Usage();
        }
    }
    const bool text_export = format == "txt" || format == "html";
    if (input.empty() || output.empty() ||
        (format != "doc" && format != "rtf" && format != "xls" && !text_export))
        return Usage();

    orvel::pdf::Instance instance;
    orvel::engine::PDFDocument doc;
    doc.SetPasswordCallback(AskPassword, &host);
    if (!doc.Open(input)) {
        std::fprintf(stderr, "orvel-convert: cannot open %s\n", input.c_str());
        return 1;
    }
    if (format == "txt")
        doc.SetConversionOptions(2, true, true, orvel::engine::kOcrNever);
    else
        doc.SetConversionOptions(0, false, auto_rotate, orvel::engine::kOcrNever);
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (int r = 0; r < repeat && ok; ++r) {
        doc.SetSingleWorksheet(single_sheet);
        if (format == "doc")
            ok = doc.ConvertToDoc(output, -1);
        else if (format == "rtf")
            ok = doc.ConvertToRtf(output, -1);
        else if (format == "txt")
            ok = doc.SaveAsText(output, -1);
        else if (format == "html")
            ok = doc.SaveAsHtml(output, -1, file_per_page, page_graphics);
        else
            ok = doc.ConvertToXls(output, -1);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "orvel-convert: conversion of %s failed: %s\n", input.c_str(),
                     doc.GetLastError().c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const int pages = doc.GetPageCount() * repeat;
    std::printf("pages: %d\n", doc.GetPageCount());
    std::printf("time: %.3f s\n", seconds);
    std::printf("pages per second: %.1f\n", seconds > 0 ? pages / seconds : 0.0);
    std::printf("peak memory: %ld KiB\n", static_cast<long>(usage.ru_maxrss));
    std::printf("output: %s\n", output.c_str());
    return 0;
}
