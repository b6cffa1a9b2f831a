// Shapes behind the text, read back by LibreOffice: a filled box with text over it, on a page
// that begins with a picture, converts to an RTF file that LibreOffice lays out with the text
// on top of the box, as the PDF shows it.
#include <gtest/gtest.h>

#include <string>

#include "platform/pdf/instance.h"
#include "tests/engine/office_layout.h"
#include "tests/platform/pdf/render_compare.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::engine {
namespace {

TEST(BehindTextOffice, TextOverAFilledBoxStaysVisibleInTheRtfFile) {
    ASSERT_TRUE(test::HaveOffice());
    pdf::Instance instance;
    test::TempDir dir;
    // A picture (in front of the text: no text overlaps it), then a blue box at 72 500 ..
    // 400 600 and yellow text over the box.
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    test::ImageSpec image;
    image.width = 2;
    image.height = 2;
    image.samples = "\x20\x40\x60\x80\xa0\xc0\x60\x40\x20\xc0\xa0\x80";
    pdf.addImage("Im1", image);
    pdf.addPage(
        "q 100 0 0 100 420 650 cm /Im1 Do Q 0 0 1 rg 72 500 328 100 re f "
        "BT /F1 24 Tf 1 1 0 rg 90 540 Td (Visible over the box) Tj ET");
    const auto source = dir / "box.pdf";
    pdf.save(source);
    const test::OfficeBatchResult laid =
        test_office::ConvertAndLayOut(source, {".rtf"}, dir.path());
    ASSERT_TRUE(laid.ok) << laid.log;
    const auto& output = laid.outputs[0];
    // The text is there (also text under a box would be)...
    const test::CommandResult text = test::RunCommand({"pdftotext", output.string(), "-"});
    EXPECT_NE(text.output.find("Visible over the box"), std::string::npos) << text.output;
    // ...and it is drawn over the box: the box's area shows both colours.
    const test::Raster page = test::PopplerPage(output, 0, 72);
    ASSERT_GE(page.width, 400);
    ASSERT_GE(page.height, 300);
    int yellow = 0, blue = 0;
    for (int y = 792 - 600; y < 792 - 500; ++y) {
        for (int x = 72; x < 400; ++x) {
            const int r = page.at(x, y, 0), g = page.at(x, y, 1), b = page.at(x, y, 2);
            yellow += r > 200 && g > 200 && b < 100 ? 1 : 0;
            blue += r < 80 && g < 80 && b > 180 ? 1 : 0;
        }
    }
    EXPECT_GT(yellow, 200) << "the text lies under the box";
    EXPECT_GT(blue, 10000) << "the box is missing";
}

}  // namespace
}  // namespace orvel::engine
