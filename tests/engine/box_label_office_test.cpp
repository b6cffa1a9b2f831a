// A label set apart from the page's text, as slides set one above a box: its text block
// becomes a text box just as wide as the label. The PDF's face is a little narrower than the
// one that stands in for it, and its letters are kerned closer: laid out by LibreOffice from
// the .doc and the RTF, the label keeps its last letter rather than wrapping it onto a
// hidden line below the box.
#include <gtest/gtest.h>

#include <string>

#include "platform/pdf/instance.h"
#include "tests/engine/office_layout.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::engine {
namespace {

TEST(BoxLabelOffice, ALabelInANarrowFaceKeepsItsLastLetter) {
    test::TempDir dir;
    test::PdfBuilder pdf;
    // E to T, the letters of NOTE 3% narrower than in Helvetica Bold.
    std::string widths;
    for (int c = 'E'; c <= 'T'; ++c) {
        const int width = c == 'E' ? 647 : c == 'N' ? 700 : c == 'O' ? 755 : c == 'T' ? 593 : 600;
        widths += " " + std::to_string(width);
    }
    pdf.addResource("Font", "F1",
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Optima-Bold /FirstChar 69 "
                    "/LastChar 84 /Widths [" +
                        widths + "] /Encoding /WinAnsiEncoding >>");
    pdf.addStandardFont("F2", "Helvetica");
    std::string content;
    for (int i = 0; i < 12; ++i)
        content += "BT /F2 11 Tf 40 " + std::to_string(740 - 14 * i) + " Td (Body text line " +
                   std::to_string(i) + " of the page that runs down the left) Tj ET\n";
    content +=
        "0.2 0.4 0.8 rg 418 694 68 30 re f\n"
        "1 1 1 rg BT /F1 24 Tf 420 700 Td [(N)60(O)60(T)60(E)] TJ ET\n";
    pdf.addPage(content);
    const auto source = dir / "label.pdf";
    pdf.save(source);
    pdf::Instance instance;
    const test::OfficeBatchResult laid =
        test_office::ConvertAndLayOut(source, {".doc", ".rtf"}, dir.path());
    ASSERT_TRUE(laid.ok) << laid.log;
    for (const auto& output : laid.outputs) {
        SCOPED_TRACE(output.stem().string());
        const test::CommandResult text = test::RunCommand({"pdftotext", output.string(), "-"});
        EXPECT_NE(text.output.find("NOTE"), std::string::npos) << text.output;
    }
}

}  // namespace
}  // namespace orvel::engine
