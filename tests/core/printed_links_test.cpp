// A printed PDF given its links back from the link side file's records: text in a marker
// colour is drawn in its real colour again and covered by a link annotation (a web link,
// or a link to the place of its bookmark), pages without marked text stay as they were,
// and a PDF that cannot be read is left alone with a reason.
#include "core/printed_links.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "platform/pdf/document.h"
#include "platform/pdf/element.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// Marker colours (0x00BBGGRR) and the colours they stand for.
constexpr int32_t kWebMarker = 0x3C7A15, kBlue = 0xFF0000;
constexpr int32_t kInsideMarker = 0x1D5EA3, kGreen = 0x008000;
constexpr int32_t kTargetMarker = 0x4B2C91, kBlack = 0x000000;

// "r g b rg" for a 0x00BBGGRR colour.
std::string Fill(int32_t bgr) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f %.4f %.4f rg ", (bgr & 0xFF) / 255.0,
                  ((bgr >> 8) & 0xFF) / 255.0, ((bgr >> 16) & 0xFF) / 255.0);
    return text;
}

std::vector<HyperlinkRecord> Records() {
    HyperlinkRecord web;
    web.text = "Web link";
    web.address = "https://example.org/web";
    web.originalColour = kBlue;
    web.markerColour = kWebMarker;
    HyperlinkRecord inside;
    inside.text = "Inside link";
    inside.name = "Summary";
    inside.originalColour = kGreen;
    inside.markerColour = kInsideMarker;
    inside.internal = 1;
    inside.targetOriginalColour = kBlack;
    inside.targetMarkerColour = kTargetMarker;
    return {web, inside};
}

// The characters of a page in drawing order, each with its fill colour (0x00BBGGRR).
struct PageText {
    std::string chars;
    std::vector<int32_t> colours;

    // The colour of every character of `word` when they have one colour; -1 otherwise.
    int32_t ColourOf(const std::string& word) const {
        const size_t at = chars.find(word);
        if (at == std::string::npos)
            return -1;
        for (size_t i = at; i < at + word.size(); ++i)
            if (colours[i] != colours[at])
                return -1;
        return colours[at];
    }
};

PageText TextOf(const pdf::Document& doc, int page) {
    PageText text;
    std::function<void(const pdf::ElementList&)> walk = [&](const pdf::ElementList& elements) {
        for (const auto& e : elements) {
            if (const auto* form = e->as<pdf::FormElement>())
                walk(form->content);
            const auto* t = e->as<pdf::TextElement>();
            for (const pdf::TextRun& run : t ? t->runs : std::vector<pdf::TextRun>{}) {
                int32_t bgr = 0;
                for (size_t i = 0; i < 3 && i < run.gstate.fill.values.size(); ++i)
                    bgr |= int32_t(std::lround(pdf::FixedToDouble(run.gstate.fill.values[i]) * 255))
                           << (8 * i);
                for (const pdf::TextChar& ch : run.chars) {
                    text.chars += ch.bytes;
                    text.colours.resize(text.chars.size(), bgr);
                }
            }
        }
    };
    walk(pdf::InterpretPage(doc.page(page)));
    return text;
}

class PrintedLinksTest : public ::testing::Test {
protected:
    // Page 1: plain text, the web link shown in two pieces on one line, the inside link
    // broken over two lines. Page 2: the bookmark, its first character marked. Page 3:
    // nothing marked.
    fs::path MakePdf() {
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage("BT /F1 12 Tf 72 700 Td (Plain) Tj ET BT /F1 12 Tf " + Fill(kWebMarker) +
                    "120 700 Td (Web ) Tj (link) Tj ET "
                    "BT /F1 12 Tf " +
                    Fill(kInsideMarker) + "72 650 Td (Inside) Tj 0 -20 Td (text) Tj ET");
        pdf.addPage("BT /F1 12 Tf " + Fill(kTargetMarker) + "300 500 Td (S) Tj 0 g (ummary) Tj ET");
        pdf.addPage("BT /F1 12 Tf 72 700 Td (Unmarked page) Tj ET");
        const fs::path path = dir_ / "printed.pdf";
        pdf.save(path);
        return path;
    }

    pdf::Instance instance_;
    test::TempDir dir_;
};

TEST_F(PrintedLinksTest, MarkedTextGetsItsColoursAndLinksBack) {
    const fs::path path = MakePdf();
    const std::vector<uint8_t> unmarkedBefore = pdf::Document::Open(path)->page(2).contentData();

    const PrintedLinksResult r = ApplyLinksToPrintedPdf(path.string(), Records());
    EXPECT_EQ(r.recolouredPages, 2);
    EXPECT_EQ(r.annotations, 3);
    const test::CommandResult check = test::RunCommand({"qpdf", "--check", path.string()});
    EXPECT_EQ(check.exitCode, 0) << check.output;

    auto doc = pdf::Document::Open(path);
    const PageText page1 = TextOf(*doc, 0);
    EXPECT_EQ(page1.chars, "PlainWeb linkInsidetext");
    EXPECT_EQ(page1.ColourOf("Plain"), kBlack);
    EXPECT_EQ(page1.ColourOf("Web link"), kBlue);
    EXPECT_EQ(page1.ColourOf("Insidetext"), kGreen);
    EXPECT_EQ(TextOf(*doc, 1).ColourOf("Summary"), kBlack);
    EXPECT_EQ(doc->page(2).contentData(), unmarkedBefore);

    // One annotation per line of link text: the web link's two pieces make one.
    const std::vector<pdf::CosObject> annots = doc->page(0).annotations();
    ASSERT_EQ(annots.size(), 3u);
    EXPECT_EQ(annots[0].get("A").get("URI").stringBytes(), "https://example.org/web");
    const pdf::CosObject rect = annots[0].get("Rect");
    EXPECT_NEAR(rect.at(0).numberValue(), 120, 1);
    EXPECT_GT(rect.at(2).numberValue(), 140);  // over "link" as well
    for (int i : {1, 2}) {
        const pdf::CosObject dest = annots[size_t(i)].get("Dest");
        ASSERT_EQ(dest.size(), 5) << i;
        EXPECT_EQ(doc->pageIndexOf(dest.at(0)), 1) << i;
        EXPECT_EQ(dest.at(2).intValue(), 300);  // the bookmark's left edge
        EXPECT_GT(dest.at(3).intValue(), 500);  // and its top
        EXPECT_LT(dest.at(3).intValue(), 520);
    }
    EXPECT_TRUE(doc->page(1).annotations().empty());
}

TEST_F(PrintedLinksTest, PdfThatCannotBeReadIsLeftAsItWas) {
    const fs::path path = dir_ / "printed.pdf";
    test::WriteFileBytes(path, "not a PDF at all");
    EXPECT_THROW(ApplyLinksToPrintedPdf(path.string(), Records()), std::runtime_error);
    EXPECT_EQ(test::ReadFileBytes(path), "not a PDF at all");
    // Without records the file is not even read.
    EXPECT_EQ(ApplyLinksToPrintedPdf(path.string(), {}).annotations, 0);
}

}  // namespace
}  // namespace orvel
