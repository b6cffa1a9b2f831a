// Conversion benchmark (not a test): converts a generated 50-page PDF of text and ruled
// tables to .doc, .rtf and .xls and reports pages per second and the peak memory.
//
//   build/tests/engine/orvel-convert-benchmark [pages] [copy-of-the-pdf]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/pdf_document.h"
#include "platform/pdf/instance.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace {

// One page: a heading, a paragraph of ten lines and a ruled table of 6 rows and 4 columns.
std::string PageContent(int page) {
    std::string s = "BT /F2 16 Tf 72 740 Td (Report page " + std::to_string(page + 1) + ") Tj ET\n";
    for (int line = 0; line < 10; ++line)
        s += "BT /F1 11 Tf 72 " + std::to_string(710 - 14 * line) + " Td (Line " +
             std::to_string(line + 1) +
             " of the running text, with words enough to fill the measure of a page.) Tj ET\n";
    const int top = 540;
    const int row_height = 20;
    const int col_width = 110;
    s += "0.5 w\n";
    for (int r = 0; r <= 6; ++r)
        s += "72 " + std::to_string(top - r * row_height) + " m " +
             std::to_string(72 + 4 * col_width) + " " + std::to_string(top - r * row_height) +
             " l S\n";
    for (int c = 0; c <= 4; ++c)
        s += std::to_string(72 + c * col_width) + " " + std::to_string(top) + " m " +
             std::to_string(72 + c * col_width) + " " + std::to_string(top - 6 * row_height) +
             " l S\n";
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 4; ++c)
            s += "BT /F1 10 Tf " + std::to_string(76 + c * col_width) + " " +
                 std::to_string(top - r * row_height - 14) + " Td (R" + std::to_string(r + 1) +
                 "C" + std::to_string(c + 1) + " " +
                 std::to_string((page + 1) * (r + 3) * (c + 7)) + ") Tj ET\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    orvel::test::TempDir dir;
    orvel::test::PdfBuilder builder;
    builder.addStandardFont("F1", "Helvetica", {.withWidths = true});
    builder.addStandardFont("F2", "Helvetica-Bold", {.withWidths = true});
    for (int p = 0; p < pages; ++p)
        builder.addPage(PageContent(p));
    const auto pdf = dir.path() / "bench.pdf";
    builder.save(pdf);
    if (argc > 2)  // keep a copy, e.g. to time the program's "-w" mode on the same input
        builder.save(argv[2]);

    orvel::pdf::Instance instance;
    std::printf("%d pages of text and ruled tables\n", pages);
    for (const std::string format : {"doc", "rtf", "xls"}) {
        orvel::engine::PDFDocument doc;
        if (!doc.Open(pdf)) {
            std::fprintf(stderr, "cannot open the generated PDF\n");
            return 1;
        }
        doc.SetConversionOptions(0, false, true, orvel::engine::kOcrNever);
        const auto out = dir.path() / ("bench." + format);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = format == "doc"   ? doc.ConvertToDoc(out, -1)
                        : format == "rtf" ? doc.ConvertToRtf(out, -1)
                                          : doc.ConvertToXls(out, -1);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%s: %s, %.3f s, %.1f pages/s, peak memory %ld KiB\n", format.c_str(),
                    ok ? "ok" : "FAILED", seconds, seconds > 0 ? pages / seconds : 0.0,
                    static_cast<long>(usage.ru_maxrss));
        if (!ok)
            return 1;
    }
    return 0;
}
