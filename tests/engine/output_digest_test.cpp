// The .doc, .rtf and .xls the engine writes for a set of inputs stay byte for byte what they
// were (apart from their time stamps): work on the speed of the passes must not change a
// result. The expected digests are in output_digests.txt. When a change is meant to alter
// the output, check the new files by hand and write the digests again with
//
//   ORVEL_UPDATE_OUTPUT_DIGESTS=1 build/tests/engine/test_engine --gtest_filter='OutputDigest*'
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pdf_document.h"
#include "platform/pdf/instance.h"
#include "platform/storage/property_set.h"
#include "tests/engine/engine_test_util.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::engine {
namespace {

namespace fs = std::filesystem;

// The path is built from ORVEL_SOURCE_DIR rather than the build tree, so an update run rewrites
// the checked-in file that later runs read.
const fs::path kDigestFile = fs::path(ORVEL_SOURCE_DIR) / "tests/engine/output_digests.txt";

// FNV-1a, 64 bits, as 16 hex digits.
std::string Digest(const std::string& bytes) {
    // The start value is the 64-bit FNV offset basis. Each byte is XORed in before the multiply by
    // the FNV prime, which is the order that makes this 1a. Empty input returns the offset basis
    // unchanged.
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    // The buffer holds 16 hex digits and the terminating NUL. Because %016llx pads with zeros,
    // every digest is exactly 16 characters, even one with leading zero nibbles.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Generated inputs that reach the passes the checked-in files touch little: a report of
// text and ruled tables, two columns of text, small shapes among lines of text (anchored in
// the main flow), and text under a clip path of many segments.
void AddFonts(test::PdfBuilder& pdf) {
    // Both fonts are added with widths, so text placement depends only on the builder and the
    // engine.
    pdf.addStandardFont("F1", "Helvetica", {.withWidths = true});
    pdf.addStandardFont("F2", "Helvetica-Bold", {.withWidths = true});
}

void WriteReport(const fs::path& file) {
    test::PdfBuilder pdf;
    AddFonts(pdf);
    for (int page = 0; page < 3; ++page) {
        std::string s =
            "BT /F2 16 Tf 72 740 Td (Report page " + std::to_string(page + 1) + ") Tj ET\n";
        for (int line = 0; line < 8; ++line)
            s += "BT /F1 11 Tf 72 " + std::to_string(710 - 14 * line) + " Td (Line " +
                 std::to_string(line + 1) +
                 " of the running text, words enough for a line.) Tj ET\n";
        s += "0.5 w\n";
        // There are five horizontal rules at y 560, 540, 520, 500 and 480 from x 72 to 512.
        // Together with the five vertical rules below, at x 72, 182, 292, 402 and 512, they make
        // 16 cells of 110 x 20 points.
        for (int r = 0; r <= 4; ++r)
            s += "72 " + std::to_string(560 - 20 * r) + " m 512 " + std::to_string(560 - 20 * r) +
                 " l S\n";
        for (int c = 0; c <= 4; ++c)
            s += std::to_string(72 + 110 * c) + " 560 m " + std::to_string(72 + 110 * c) +
                 " 480 l S\n";
        // Each cell text starts 4 points right of its left rule and 14 below its top rule. The
        // number (page+1)*(r+3)*(c+7) differs from page to page so the pages are not identical.
        // For example, page 1, R1C1 gives 1*3*7 = 21, and page 3, R4C4 gives 3*6*10 = 180.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                s += "BT /F1 10 Tf " + std::to_string(76 + 110 * c) + " " +
                     std::to_string(546 - 20 * r) + " Td (R" + std::to_string(r + 1) + "C" +
                     std::to_string(c + 1) + " " + std::to_string((page + 1) * (r + 3) * (c + 7)) +
                     ") Tj ET\n";
        // A superscript and a word split into two shows.
        s += "BT /F1 11 Tf 72 440 Td (Area in m) Tj ET BT /F1 7 Tf 125.5 445 Td (2) Tj ET\n";
        // "Frag" is shown at x 72 and "ments" at 72 + 22.6 = 94.6 inside one BT block, so the word
        // is split into two shows.
        s += "BT /F1 11 Tf 72 420 Td (Frag) Tj 22.6 0 Td (ments) Tj ET\n";
        pdf.addPage(s);
    }
    pdf.save(file);
}

void WriteColumns(const fs::path& file) {
    test::PdfBuilder pdf;
    AddFonts(pdf);
    std::string s = "BT /F2 18 Tf 72 740 Td (A headline across both columns) Tj ET\n";
    for (int column = 0; column < 2; ++column)
        for (int line = 0; line < 25; ++line)
            s += "BT /F1 10 Tf " + std::to_string(72 + 250 * column) + " " +
                 std::to_string(700 - 13 * line) + " Td (Column " + std::to_string(column + 1) +
                 " line " + std::to_string(line + 1) + " with a few words) Tj ET\n";
    // The footline at y 60 lies well under the lowest column line at 388, so it is not part of
    // either column.
    s += "BT /F1 9 Tf 72 60 Td (A footline across the page, under both columns.) Tj ET\n";
    pdf.addPage(s);
    pdf.save(file);
}

void WriteAnchoredShapes(const fs::path& file) {
    test::PdfBuilder pdf;
    AddFonts(pdf);
    std::string s;
    for (int line = 0; line < 12; ++line) {
        const int y = 740 - 20 * line;
        s += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (Line " + std::to_string(line + 1) +
             " of text with marks below it.) Tj ET\n";
        // The grey level cycles through 0.0 to 0.9 with k % 10. The squares' bottoms step 6, 7 and
        // 8 points below the baseline with k % 3, so the marks are not one straight row.
        for (int k = 0; k < 30; ++k)
            s += std::to_string(0.1 * (k % 10)) + " g " + std::to_string(72 + 4.5 * k) + " " +
                 std::to_string(y - 6 - (k % 3)) + " 3 3 re f\n";
    }
    pdf.addPage(s);
    pdf.save(file);
}

void WriteClipped(const fs::path& file) {
    test::PdfBuilder pdf;
    AddFonts(pdf);
    std::string s = "q\n";
    char point[64];
    // 3000 points around the centre (306, 396) form a closed polygon; the angle steps through a
    // full turn of 2π. The radius alternates between 250 and 240, which makes a star of very many
    // short segments.
    for (int i = 0; i < 3000; ++i) {
        const double angle = 6.283185307179586 * i / 3000;
        const double radius = i % 2 == 0 ? 250.0 : 240.0;
        std::snprintf(point, sizeof point, "%.2f %.2f %s\n", 306 + radius * std::cos(angle),
                      396 + radius * std::sin(angle), i == 0 ? "m" : "l");
        s += point;
    }
    // h closes the path, W makes it the clip path and n ends it without painting, so only the text
    // drawn after it is clipped. The Q below restores the state saved by the leading q.
    s += "h W n\n";
    // There are ten lines at x 120, from y 500 down to 356, all within the star's inner radius of
    // 240 around the centre.
    for (int line = 0; line < 10; ++line)
        s += "BT /F1 11 Tf 120 " + std::to_string(500 - 16 * line) + " Td (Clipped line " +
             std::to_string(line + 1) + " inside the star.) Tj ET\n";
    s += "Q\n";
    pdf.addPage(s);
    pdf.save(file);
}

// The file is read as whitespace-separated key and digest pairs, and a later duplicate key
// overwrites an earlier one. A missing or empty file gives an empty map, so every check fails and
// prints the new digest.
std::map<std::string, std::string> ReadDigests() {
    std::map<std::string, std::string> digests;
    std::ifstream in(kDigestFile);
    std::string key;
    std::string digest;
    while (in >> key >> digest)
        digests[key] = digest;
    return digests;
}

TEST(OutputDigest, DocRtfAndXlsStayByteForByte) {
    pdf::Instance instance;
    test::TempDir dir;
    struct Input {
        std::string name;
        std::function<fs::path()> make;
    };
    // Each input is a function, so a generated PDF is written into the temp folder only when the
    // loop reaches it. The lambdas capture `dir` by reference and are used only while it lives.
    auto fixture = [](const char* file) { return [file] { return test::FixturesDir() / file; }; };
    auto generated = [&dir](const char* name, void (*write)(const fs::path&)) {
        return [&dir, name, write] {
            const fs::path file = dir.path() / (std::string(name) + ".pdf");
            write(file);
            return file;
        };
    };
    const std::vector<Input> inputs = {
        {"office-table", fixture("office-table.pdf")},
        {"latex-ligatures", fixture("latex-ligatures.pdf")},
        {"cairo-cid", fixture("cairo-cid.pdf")},
        {"gs-images", fixture("gs-images.pdf")},
        {"report", generated("report", WriteReport)},
        {"columns", generated("columns", WriteColumns)},
        {"anchored-shapes", generated("anchored-shapes", WriteAnchoredShapes)},
        {"clipped", generated("clipped", WriteClipped)},
    };
    // The expected digests are read before any conversion runs, so an update run compares against
    // the old values before rewriting them.
    const auto expected = ReadDigests();
    std::ostringstream actual;
    for (const Input& input : inputs) {
        const fs::path pdf = input.make();
        // Each input goes to all three formats. A key such as "report.doc" is both the line key in
        // the digest file and the name of the output file.
        for (const std::string format : {"doc", "rtf", "xls"}) {
            const std::string key = input.name + "." + format;
            SCOPED_TRACE(key);
            PDFDocument doc;
            ASSERT_TRUE(doc.Open(pdf));
            // OCR is off, so the bytes depend only on the engine's own passes.
            doc.SetConversionOptions({.ocr = model::OcrMode::kNever});
            const fs::path out = dir.path() / key;
            // The clock is read on both sides of the conversion, and both readings are passed with
            // the file bytes to WithoutTimeStamps, which blanks the stamps written during that
            // span.
            const storage::FileTime from = storage::FileTimeNow();
            const bool ok = format == "doc"   ? doc.ConvertToDoc(out, -1)
                            : format == "rtf" ? doc.ConvertToRtf(out, -1)
                                              : doc.ConvertToXls(out, -1);
            const storage::FileTime to = storage::FileTimeNow();
            ASSERT_TRUE(ok);
            const std::string digest =
                Digest(testing::WithoutTimeStamps(test::ReadFileBytes(out), format, from, to));
            actual << key << ' ' << digest << '\n';
            const auto it = expected.find(key);
            // A key missing from the file and a changed digest both fail. The message carries the
            // new digest for checking by hand.
            EXPECT_TRUE(it != expected.end() && it->second == digest)
                << key << " now has digest " << digest;
        }
    }
    // Every result is gathered even after EXPECT failures, so the update rewrites the whole file
    // in input order and then doc, rtf, xls order. An ASSERT failure ends the test before this
    // point, and then nothing is written.
    if (std::getenv("ORVEL_UPDATE_OUTPUT_DIGESTS") != nullptr) {
        std::ofstream(kDigestFile) << actual.str();
        std::printf("wrote %s\n", kDigestFile.c_str());
    }
}

// Two conversions of one input a moment apart differ only in their time stamps: the
// blanking above is what makes the digests comparable, and it must not hide anything else.
TEST(OutputDigest, RepeatedConversionsDifferOnlyInTimeStamps) {
    pdf::Instance instance;
    test::TempDir dir;
    const fs::path pdf = test::FixturesDir() / "office-table.pdf";
    for (const std::string format : {"doc", "rtf", "xls"}) {
        SCOPED_TRACE(format);
        // Two conversions of the same input are kept per format, both as raw bytes and with their
        // time stamps blanked.
        std::string blanked[2];
        std::string raw[2];
        for (int run = 0; run < 2; ++run) {
            PDFDocument doc;
            ASSERT_TRUE(doc.Open(pdf));
            doc.SetConversionOptions({.ocr = model::OcrMode::kNever});
            const fs::path out = dir.path() / ("run" + std::to_string(run) + "." + format);
            const storage::FileTime from = storage::FileTimeNow();
            ASSERT_TRUE(format == "doc"   ? doc.ConvertToDoc(out, -1)
                        : format == "rtf" ? doc.ConvertToRtf(out, -1)
                                          : doc.ConvertToXls(out, -1));
            const storage::FileTime to = storage::FileTimeNow();
            raw[run] = test::ReadFileBytes(out);
            blanked[run] = testing::WithoutTimeStamps(raw[run], format, from, to);
        }
        // The blanked outputs must match, so no byte other than a time stamp varies between runs.
        EXPECT_EQ(blanked[0], blanked[1]);
        // The raw output must differ from the blanked one. If blanking finds nothing in a format,
        // this check fails, rather than the first check passing trivially.
        EXPECT_NE(raw[0], blanked[0]) << "no time stamp found";
    }
}

}  // namespace
}  // namespace orvel::engine
