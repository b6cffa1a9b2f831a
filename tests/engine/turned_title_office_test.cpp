// A title page set as TeX sets the pdfTeX manual's: two columns of monospaced text and a
// title turned a quarter, its lowered E apart. Converted to .doc and RTF and laid out by
// LibreOffice, the title stands at the page's edge, where poppler draws it, and nothing of
// it crosses the columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/pdf/instance.h"
#include "tests/engine/office_layout.h"
#include "tests/platform/pdf/render_compare.h"
#include "tests/support/office.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::engine {
namespace {

constexpr int kDpi = 30;

std::string TitlePage() {
    std::string content;
    for (int i = 0; i < 50; ++i) {
        const std::string y = std::to_string(740 - 13 * i);
        content += "BT /F1 9 Tf 40 " + y + " Td (" + std::to_string(i) +
                   " 0 obj << /Type /Page >>) Tj ET\n";
        content += "BT /F1 9 Tf 280 " + y + " Td (/Length " + std::to_string(100 + i) +
                   " stream BT ET) Tj ET\n";
    }
    // Upwards along x = 580 from y = 60; the E a sixth of the size lower, to the right.
    content +=
        "q 0 1 -1 0 0 0 cm BT /F2 60 Tf 60 -580 Td [(The)-250(pdfT)]TJ 232 -12 Td [(E)]TJ "
        "40 12 Td [(X)-250(user)-250(manual)]TJ ET Q\n";
    return content;
}

// The rows (top, bottom) in which a column range of the raster holds dark pixels, and their
// number.
struct Ink {
    int top = -1, bottom = -1, pixels = 0;
};
Ink InkBetween(const test::Raster& r, double from_pt, double to_pt) {
    Ink ink;
    const int x0 = static_cast<int>(from_pt * kDpi / 72);
    const int x1 = std::min(r.width, static_cast<int>(to_pt * kDpi / 72));
    for (int y = 0; y < r.height; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (r.at(x, y) >= 128)
                continue;
            ++ink.pixels;
            ink.top = ink.top < 0 ? y : ink.top;
            ink.bottom = y;
        }
    }
    return ink;
}

TEST(TurnedTitleOffice, TheTitleStandsAtThePageEdgeAndCrossesNoColumn) {
    test::TempDir dir;
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Courier").addStandardFont("F2", "Times-Bold");
    pdf.addPage(TitlePage());
    const auto source = dir / "title.pdf";
    pdf.save(source);
    pdf::Instance instance;
    const test::OfficeBatchResult laid =
        test_office::ConvertAndLayOut(source, {".doc", ".rtf"}, dir.path());
    ASSERT_TRUE(laid.ok) << laid.log;

    const test::Raster want = test::PopplerPage(source, 0, kDpi, true);
    ASSERT_GT(want.width, 0);
    // Between the right column and the title the PDF holds nothing; the title runs up most
    // of the page's height.
    EXPECT_EQ(InkBetween(want, 480, 525).pixels, 0);
    const Ink title = InkBetween(want, 525, 612);
    ASSERT_GT(title.pixels, 0);
    for (const auto& output : laid.outputs) {
        SCOPED_TRACE(output.stem().string());
        const test::Raster got = test::PopplerPage(output, 0, kDpi, true);
        ASSERT_GT(got.width, 0);
        EXPECT_LT(InkBetween(got, 480, 525).pixels, 5);
        const Ink drawn = InkBetween(got, 525, 612);
        EXPECT_NEAR(drawn.top, title.top, 25);
        EXPECT_NEAR(drawn.bottom, title.bottom, 25);
    }
}

// A turned title in a face whose letters are narrower than those of the face that stands in
// for it, running up to the page's top edge: laid out by LibreOffice from the RTF, its line
// keeps every word rather than wrapping the last onto a line beside the box.
TEST(TurnedTitleOffice, ANarrowFaceKeepsTheTitlesLastWord) {
    test::TempDir dir;
    test::PdfBuilder pdf;
    std::string widths;
    for (int c = 32; c <= 126; ++c)
        widths += " 470";
    pdf.addResource("Font", "F1",
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Optima-Bold /FirstChar 32 "
                    "/LastChar 126 /Widths [" +
                        widths + "] /Encoding /WinAnsiEncoding >>");
    pdf.addStandardFont("F2", "Courier");
    std::string content;
    for (int i = 0; i < 40; ++i)
        content += "BT /F2 9 Tf 40 " + std::to_string(740 - 13 * i) + " Td (Line " +
                   std::to_string(i) + " of the column) Tj ET\n";
    // 25 letters at 48 pt, 0.47 em each: 564 pt up from y = 220, to 8 pt below the top.
    content += "q 0 1 -1 0 0 0 cm BT /F1 48 Tf 220 -580 Td (The converter user manual) Tj ET Q\n";
    pdf.addPage(content);
    const auto source = dir / "narrow.pdf";
    pdf.save(source);
    pdf::Instance instance;
    const test::OfficeBatchResult laid =
        test_office::ConvertAndLayOut(source, {".rtf"}, dir.path());
    ASSERT_TRUE(laid.ok) << laid.log;
    const test::CommandResult text = test::RunCommand({"pdftotext", laid.outputs[0].string(), "-"});
    EXPECT_NE(text.output.find("user manual"), std::string::npos) << text.output;
}

}  // namespace
}  // namespace orvel::engine
