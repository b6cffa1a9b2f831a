// Developer tool: converts one PDF to DOC, RTF, XLS, text or HTML, or its pages to image
// files, through the document engine and prints the page count, the time taken, pages per
// second and the peak memory. Used by tests, benchmarks and quality checks; not installed
// with the program.
//
//   orvel-convert [--format doc|rtf|xls|txt|html] [--single-sheet] [--no-rotate]
//                 [--file-per-page] [--page-graphics] [--password P] [--repeat N]
//                 [--complex-shapes N] [--statistics] input.pdf output
//   orvel-convert --format jpeg|tiff|png|bmp|gif [--resolution DPI] [--page N]
//                 [--quality 1-9] [--compression none|fax|lzw] [--multi-page] [--grey]
//                 input.pdf output-folder
//   orvel-convert --format ppt [--orientation landscape|portrait] [--background RRGGBB]
//                 [--advance click|time|none|both] [--advance-time S] input.pdf output.ppt
// --file-per-page and --page-graphics are the HTML export's: one file per page, and each
// page's graphics as one picture under its text.
// --complex-shapes N draws pages of N shapes or more as one picture (55000 by default), to
// measure what that does to an output.
// --statistics prints the conversion's statistics after the figures, one counter a line
// (to check that a change to the layout passes leaves them as they were).
// Page images are named after the PDF: "<name>_0001.jpg" and so on, or "<name>.tif" for a
// multi-page TIFF.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ppt_manager.h"
#include "engine/pdf_document.h"
#include "platform/pdf/instance.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: orvel-convert [--format doc|rtf|xls|txt|html] [--single-sheet]\n"
                 "                     [--no-rotate] [--file-per-page] [--page-graphics]\n"
                 "                     [--password P] [--repeat N] [--complex-shapes N]\n"
                 "                     [--statistics] input.pdf output\n"
                 "       orvel-convert --format jpeg|tiff|png|bmp|gif [--resolution DPI]\n"
                 "                     [--page N] [--quality 1-9] [--compression none|fax|lzw]\n"
                 "                     [--multi-page] [--grey] input.pdf output-folder\n"
                 "       orvel-convert --format ppt [--orientation landscape|portrait]\n"
                 "                     [--background RRGGBB] [--advance click|time|none|both]\n"
                 "                     [--advance-time S] input.pdf output.ppt\n");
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

// The page-image options of the command line.
struct ImageOptions {
    int resolution = 300;
    int page = -1;  // 0-based; -1 all pages
    int quality = 8;
    int compression = orvel::engine::kTiffLzw;
    bool multi_page = false;
    bool grey = false;
};

// Reads one page-image option at argv[i] (advancing i past its value); false when the
// argument is not one.
bool ParseImageOption(int argc, char** argv, int& i, ImageOptions& options) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--resolution" && has_value) {
        options.resolution = std::atoi(argv[++i]);
    } else if (arg == "--page" && has_value) {
        options.page = std::atoi(argv[++i]) - 1;
    } else if (arg == "--quality" && has_value) {
        options.quality = std::atoi(argv[++i]);
    } else if (arg == "--compression" && has_value) {
        const std::string value = argv[++i];
        options.compression = value == "none"  ? orvel::engine::kTiffNoCompression
                              : value == "fax" ? orvel::engine::kTiffFax
                                               : orvel::engine::kTiffLzw;
    } else if (arg == "--multi-page") {
        options.multi_page = true;
    } else if (arg == "--grey") {
        options.grey = true;
    } else {
        return false;
    }
    return true;
}

// The PowerPoint options of the command line, as the export job takes them.
struct PptOptions {
    uint32_t orientation = 1;
    uint32_t background = 0xFFFFFF;  // 0x00BBGGRR
    uint32_t advance = 1;
    int seconds = 1;
};

bool ParsePptOption(int argc, char** argv, int& i, PptOptions& options) {
    const std::string arg = argv[i];
    if (i + 1 >= argc)
        return false;
    const std::string value = argv[i + 1];
    if (arg == "--orientation") {
        options.orientation = value == "portrait" ? 2 : 1;
    } else if (arg == "--background") {
        const unsigned long rgb = std::strtoul(value.c_str(), nullptr, 16);
        options.background = uint32_t((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF));
    } else if (arg == "--advance") {
        options.advance = value == "time" ? 2 : value == "none" ? 3 : value == "both" ? 4 : 1;
    } else if (arg == "--advance-time") {
        options.seconds = std::max(0, std::atoi(value.c_str()));
    } else {
        return false;
    }
    ++i;
    return true;
}

// Page images at 150 dpi, one slide each, written as a presentation by the office suite.
bool ExportPpt(orvel::engine::PDFDocument& doc, const PptOptions& options,
               const std::string& output, std::string& error) {
    try {
        orvel::CPptManager manager;
        std::vector<std::filesystem::path> images;
        doc.SetExportResolution(150);
        doc.SetSmoothRendering(true);
        for (int page = 0; page < doc.GetPageCount(); ++page) {
            std::filesystem::path written;
            if (!doc.ExportPageImages(manager.GetWorkFolder(), &written,
                                      orvel::engine::kPageImagePng, page, 0, false, nullptr,
                                      false, 0))
                return false;
            images.push_back(written);
        }
        orvel::PptExportJob job;
        job.outputPath = output;
        job.pageCount = doc.GetPageCount();
        job.pageImage = [&images](int page, std::string& path) {
            path = images.at(size_t(page) - 1).string();
            return true;
        };
        job.orientation = options.orientation;
        job.backgroundColour = options.background;
        job.transitionMode = options.advance;
        job.advanceTime = options.seconds;
        if (!manager.ImagesToPpt(job)) {
            error = manager.GetLastError();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

int ImageKind(const std::string& format) {
    static const char* const kFormats[] = {"jpeg", "tiff", "png", "bmp", "gif"};
    for (int i = 0; i < 5; ++i) {
        if (format == kFormats[i])
            return i;
    }
    return -1;
}

bool ExportImages(orvel::engine::PDFDocument& doc, int kind, const ImageOptions& options,
                  const std::string& folder, std::filesystem::path* first) {
    doc.SetExportResolution(options.resolution);
    const int mode = kind == orvel::engine::kPageImageJpeg ? std::clamp(options.quality, 1, 9)
                                                           : options.compression;
    return doc.ExportPageImages(folder, first, orvel::engine::PageImageKind(kind), options.page,
                                mode, options.multi_page, nullptr, options.grey, 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string format = "doc";
    PptOptions ppt_options;
    std::string ppt_error;
    bool single_sheet = false;
    bool auto_rotate = true;
    // HTML: one file per page, and every page's graphics as one picture.
    bool file_per_page = false;
    bool page_graphics = false;
    int repeat = 1;
    int complex_shapes = 0;
    bool print_statistics = false;
    Host host;
    ImageOptions image_options;
    std::string input;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--format" && i + 1 < argc) {
            format = argv[++i];
        } else if (arg == "--single-sheet") {
            single_sheet = true;
        } else if (arg == "--complex-shapes" && i + 1 < argc) {
            complex_shapes = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--statistics") {
            print_statistics = true;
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
        } else if (ParseImageOption(argc, argv, i, image_options)) {
            continue;
        } else if (ParsePptOption(argc, argv, i, ppt_options)) {
            continue;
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
    const int image_kind = ImageKind(format);
    if (input.empty() || output.empty() ||
        (format != "doc" && format != "rtf" && format != "xls" && format != "ppt" &&
         !text_export && image_kind < 0))
        return Usage();

    orvel::pdf::Instance instance;
    orvel::engine::PDFDocument doc;
    doc.SetPasswordCallback(AskPassword, &host);
    if (!doc.Open(input)) {
        std::fprintf(stderr, "orvel-convert: cannot open %s\n", input.c_str());
        return 1;
    }
    if (format == "txt")
        doc.SetConversionOptions({.layout = orvel::model::LayoutKind::kTextOnly,
                                  .ocr = orvel::model::OcrMode::kNever,
                                  .plain = true});
    else
        doc.SetConversionOptions(
            {.ocr = orvel::model::OcrMode::kNever, .auto_rotate = auto_rotate});
    if (complex_shapes > 0)
        doc.SetComplexPageThresholds(1500, complex_shapes);
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    std::filesystem::path first_image;
    for (int r = 0; r < repeat && ok; ++r) {
        doc.SetSingleWorksheet(single_sheet);
        if (image_kind >= 0)
            ok = ExportImages(doc, image_kind, image_options, output, &first_image);
        else if (format == "ppt")
            ok = ExportPpt(doc, ppt_options, output, ppt_error);
        else if (format == "doc")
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
        const std::string reason = ppt_error.empty() ? doc.GetLastError() : ppt_error;
        std::fprintf(stderr, "orvel-convert: conversion of %s failed%s%s\n", input.c_str(),
                     reason.empty() ? "" : ": ", reason.c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const int converted = image_kind >= 0 && image_options.page >= 0 ? 1 : doc.GetPageCount();
    const int pages = converted * repeat;
    std::printf("pages: %d\n", doc.GetPageCount());
    std::printf("time: %.3f s\n", seconds);
    std::printf("pages per second: %.1f\n", seconds > 0 ? pages / seconds : 0.0);
    std::printf("peak memory: %ld KiB\n", static_cast<long>(usage.ru_maxrss));
    std::printf("output: %s\n", image_kind >= 0 ? first_image.c_str() : output.c_str());
    if (print_statistics) {
        const orvel::model::PDFStatistics& s = doc.Statistics();
        std::printf("statistic: empty pages = %d\n", s.empty_pages);
        std::printf("statistic: single-image pages = %d\n", s.single_image_pages);
        std::printf("statistic: grey single-image pages = %d\n", s.grey_single_image_pages);
        for (const auto& [event, count] : s.All())
            std::printf("statistic: %s = %d\n", event.c_str(), count);
    }
    return 0;
}
