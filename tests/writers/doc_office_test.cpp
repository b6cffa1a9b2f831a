// The Word writer's documents opened by LibreOffice: text, formatting, sections, tables,
// links, text boxes and pictures as LibreOffice reads them back (flat ODF XML).
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "doc_test_support.h"
#include "tests/support/office.h"
#include "tests/support/test_support.h"
#include "writers/rtf_writer.h"

namespace orvel::test::doc {
namespace {

using writers::WRITER_TABLE_CELL;

// Each test gets its own temporary directory. Documents are written straight into it, and
// LibreOffice conversions land in its "out" subdirectory. SetUp must run before any conversion so
// that machines without LibreOffice skip these tests rather than fail them.
class DocOffice : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp stops the test body from running at all, so none of the writer or
        // conversion code below executes.
        if (!HaveOffice())
            GTEST_SKIP() << "LibreOffice is not installed";
    }
    // Converts the document to flat ODF text and returns the XML.
    std::string ToFodt(const std::filesystem::path& doc) {
        // The EXPECT records the conversion log but lets the test go on. The empty string returned
        // on failure is what each test's ASSERT_FALSE(xml.empty()) then stops on.
        OfficeResult r = OfficeConvert(doc, "fodt", dir_.path() / "out");
        EXPECT_TRUE(r.ok) << r.log;
        return r.ok ? ReadFileBytes(r.output) : std::string();
    }
    // The same directory holds the written .doc or .rtf, the "out" conversion results and any
    // per-format subdirectories, so all of them are removed together.
    TempDir dir_;
};

// The style definition named `name` (paragraph or text family).
std::string StyleBlock(const std::string& xml, const std::string& name) {
    // The closing quote is part of the search, so asking for "P1" cannot match a style named
    // "P10". Only the first definition with that name is used.
    const std::string open = "<style:style style:name=\"" + name + "\"";
    const size_t at = xml.find(open);
    if (at == std::string::npos)
        return {};
    // The block runs from the opening tag up to, but not including, "</style:style>". If no
    // closing tag follows, substr clamps and the rest of the XML is returned.
    return xml.substr(at, xml.find("</style:style>", at) - at);
}

// The style of the innermost text:span or text:p that holds `text`.
std::string StyleOfText(const std::string& xml, const std::string& text) {
    // The leading ">" ties the match to text that starts an element's content, and the first such
    // occurrence in the document wins. With `<text:span text:style-name="T1">Bold`, searching for
    // "Bold" lands on the ">" that ends the span's start tag.
    const size_t at = xml.find(">" + text);
    if (at == std::string::npos)
        return {};
    // The nearest "<" before that ">" begins the start tag that encloses the text. The element
    // string is that tag without its ">", so the style-name search cannot run into the following
    // content.
    const size_t tag = xml.rfind('<', at);
    const std::string element = xml.substr(tag, at - tag);
    std::smatch m;
    static const std::regex style("text:style-name=\"([^\"]+)\"");
    // A tag without a style-name attribute yields an empty name, and StyleBlock then finds nothing
    // for it.
    return std::regex_search(element, m, style) ? m[1].str() : std::string();
}

// Attributes of a formatted run: its own style and its paragraph's.
std::string Formatting(const std::string& xml, const std::string& text) {
    const size_t at = xml.find(">" + text);
    if (at == std::string::npos)
        return {};
    // The trailing space in "<text:p " skips elements whose names only begin with "text:p". The
    // paragraph start found here is the last one before the text.
    const size_t para = xml.rfind("<text:p ", at);
    std::smatch m;
    static const std::regex style("text:style-name=\"([^\"]+)\"");
    // The run's own style comes first, then its paragraph's, so a single find covers an attribute
    // set on either. When the text sits directly in text:p, both lookups name the same style and
    // its block appears twice.
    std::string result = StyleBlock(xml, StyleOfText(xml, text));
    const std::string paraTag = xml.substr(para, xml.find('>', para) - para);
    if (std::regex_search(paraTag, m, style))
        result += StyleBlock(xml, m[1].str());
    return result;
}

// One document is written with a title, two differently formatted paragraphs, a non-Latin
// paragraph and a centred, indented paragraph in a frame. A second page of a different size and
// margins follows. The test then checks each property in LibreOffice's flat ODF.
TEST_F(DocOffice, TextFormattingAndSections) {
    const auto path = dir_ / "text.doc";
    WriteDocument(path, [](DocWriter& w) {
        w.SetTitle("Office check");
        BeginLetterPage(w);
        auto heading = Font("Liberation Serif", 18);
        heading.bold = 1;
        // MakeColor(255, 0, 0) is expected back as "#ff0000", and (0, 0, 128) below as "#000080".
        heading.color = writers::MakeColor(255, 0, 0);
        WriteParagraph(w, 1500, u"Bold red heading", heading);
        auto italic = Font("Liberation Sans", 9);
        italic.italic = 1;
        italic.underline = 1;
        italic.color = writers::MakeColor(0, 0, 128);
        WriteParagraph(w, 2200, u"Small italic underlined", italic);
        WriteParagraph(w, 2700, u"Unicode \u0416\u0438\u0437\u043D\u044C \u4E2D\u6587 text");
        w.BeginFrame(1417, 3500, 10000, 9000);
        auto p = Para(1417, 3500);
        p.alignment = 1;
        p.leftIndent = 720;
        p.spaceBefore = 240;
        ASSERT_TRUE(w.BeginParagraph(p));
        auto plain = Font("Liberation Sans", 11);
        w.SetCharFormat(plain);
        w.WriteText(u"Centred and indented");
        w.EndParagraph(false);
        w.EndFrame();
        w.EndPage(false);
        // The margin checks further down show the argument order: width, height, then left, top,
        // right and bottom margins. For example, top 1100 / 1440 gives 0.7638in and left 1000 /
        // 1440 gives 0.6945in.
        w.BeginPage(16839, 11907, 1000, 1100, 1200, 1300);  // A4 landscape
        WriteParagraph(w, 1500, u"Second section");
        w.EndPage(true);
    });
    const std::string xml = ToFodt(path);
    ASSERT_FALSE(xml.empty());
    const std::string heading = Formatting(xml, "Bold red heading");
    EXPECT_NE(heading.find("fo:font-weight=\"bold\""), std::string::npos) << heading;
    EXPECT_NE(heading.find("fo:color=\"#ff0000\""), std::string::npos) << heading;
    EXPECT_NE(heading.find("fo:font-size=\"18pt\""), std::string::npos) << heading;
    EXPECT_NE(heading.find("style:font-name=\"Liberation Serif\""), std::string::npos) << heading;
    const std::string small = Formatting(xml, "Small italic underlined");
    EXPECT_NE(small.find("fo:font-style=\"italic\""), std::string::npos) << small;
    EXPECT_NE(small.find("style:text-underline-style=\"solid\""), std::string::npos) << small;
    EXPECT_NE(small.find("fo:font-size=\"9pt\""), std::string::npos) << small;
    EXPECT_NE(small.find("fo:color=\"#000080\""), std::string::npos) << small;
    // The text is written as UTF-16, but the flat ODF is UTF-8. The search therefore uses the
    // UTF-8 bytes of the same characters.
    EXPECT_NE(xml.find("Unicode \xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C \xE4\xB8\xAD\xE6\x96\x87"),
              std::string::npos);
    // The flowing paragraph: centred, indented by half an inch, 12 points before.
    EXPECT_NE(xml.find(">Centred and indented<"), std::string::npos);
    // The regex requires margin-left, margin-top and text-align in that order within one
    // paragraph-properties element. leftIndent 720 twips is 0.5in and spaceBefore 240 twips is
    // expected as 0.1665in.
    EXPECT_TRUE(std::regex_search(
        xml, std::regex("<style:paragraph-properties fo:margin-left=\"0.5in\"[^>]*"
                        "fo:margin-top=\"0.1665in\"[^>]*fo:text-align=\"center\"")));
    // Two page layouts: Letter portrait with the default margins, A4 landscape.
    EXPECT_NE(xml.find("fo:page-width=\"8.5in\" fo:page-height=\"11in\""), std::string::npos);
    // These are the Letter page's margins. 1417 twips is about 0.984in on three sides, and 720
    // twips is 0.5in on the right.
    EXPECT_NE(xml.find("fo:margin-top=\"0.9839in\" fo:margin-bottom=\"0.9839in\" "
                       "fo:margin-left=\"0.9839in\" fo:margin-right=\"0.5in\""),
              std::string::npos);
    EXPECT_NE(xml.find("fo:page-width=\"11.6929in\" fo:page-height=\"8.2681in\""),
              std::string::npos);
    EXPECT_NE(xml.find("style:print-orientation=\"landscape\""), std::string::npos);
    EXPECT_NE(xml.find("fo:margin-top=\"0.7638in\" fo:margin-bottom=\"0.9028in\" "
                       "fo:margin-left=\"0.6945in\" fo:margin-right=\"0.8335in\""),
              std::string::npos);
    EXPECT_NE(xml.find("<dc:title>Office check</dc:title>"), std::string::npos);
}

// One page holds an external link, a link to a page bookmark, a 3x3 bordered table with a vertical
// merge and one shaded cell, a filled text box and a PNG picture. A second page gives the bookmark
// link a target.
TEST_F(DocOffice, TablesLinksTextBoxesAndPictures) {
    const auto path = dir_ / "objects.doc";
    const std::string png = MakePng(8, 6);
    WriteDocument(path, [&](DocWriter& w) {
        BeginLetterPage(w);
        auto f = Font("Liberation Serif", 12);
        f.hyperlink = "https://example.org/x?a=1";
        // The check after conversion expects this automatic colour back as use-window-font-color.
        f.color = -1;  // automatic: the link style may not colour it
        WriteParagraph(w, 1000, u"Link text", f);
        f.hyperlink = "bkm://bkmpage1";
        WriteParagraph(w, 1400, u"Go to page two", f);
        w.BeginTable(1440, 3000);
        for (int row = 0; row < 3; ++row) {
            w.BeginRow();
            for (int col = 0; col < 3; ++col) {
                auto c = Cell(col * 1500, (col + 1) * 1500, writers::MakeColor(255, 0, 0), 20);
                // Only column 0 merges: row 0 spans two rows, and row 1 is marked as merged into
                // it. LibreOffice should then show number-rows-spanned="2" and a
                // covered-table-cell.
                if (col == 0) {
                    c.rowSpan = row == 0 ? 2 : 1;
                    c.mergedAbove = row == 1;
                }
                if (col == 2 && row == 2)
                    c.shading = writers::MakeColor(255, 255, 0);
                w.BeginCell();
                ASSERT_TRUE(w.BeginParagraph(Para(1500, 3000)));
                auto cf = Font();
                w.SetCharFormat(cf);
                std::string t = "R" + std::to_string(row) + "C" + std::to_string(col);
                w.WriteText(std::u16string(t.begin(), t.end()));
                w.EndCell(c);
            }
            // Only the third row is passed true as the row flag.
            w.EndRow(400, row == 2);
        }
        w.EndTable();
        writers::WRITER_TEXT_BOX b;
        b.left = b.innerLeft = 2000;
        b.top = b.innerTop = 7000;
        b.right = b.innerRight = 6000;
        b.bottom = b.innerBottom = 8000;
        b.hasBorder = 1;
        b.borderWidth = 20;
        b.hasFill = 1;
        b.fillColor = writers::MakeColor(0, 255, 0);
        // BeginTextBox returns the box's shape id. At least 1026 shows a box was actually created.
        ASSERT_GE(w.BeginTextBox(b), 1026);
        ASSERT_TRUE(w.BeginParagraph(Para(2000, 7000)));
        auto bf = Font();
        w.SetCharFormat(bf);
        w.WriteText(u"Boxed words");
        w.EndParagraph(false);
        w.EndTextBox();
        writers::WRITER_PICTURE pic;
        pic.left = 2000;
        pic.top = 9000;
        // The picture spans 4880 − 2000 = 2880 twips, or 2 inches. The frame check matches only
        // the "2.0" prefix of svg:width, so a small rounding tail is accepted.
        pic.right = 4880;  // 2 inches
        pic.bottom = 10440;
        pic.pixelWidth = 8;
        pic.pixelHeight = 6;
        pic.format = writers::kPicturePng;
        pic.data = std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size());
        w.AddPicture(pic, "");
        // The page is ended with false and another begun, so that a second page exists for
        // bkmpage1 to mark.
        w.EndPage(false);
        BeginLetterPage(w);
        WriteParagraph(w, 1500, u"Page two");
        w.EndPage(true);
    });
    const std::string xml = ToFodt(path);
    ASSERT_FALSE(xml.empty());
    EXPECT_NE(xml.find("xlink:href=\"https://example.org/x?a=1\""), std::string::npos);
    EXPECT_NE(xml.find("xlink:href=\"#bkmpage1\""), std::string::npos);
    EXPECT_NE(xml.find("text:name=\"bkmpage1\""), std::string::npos);
    // Link text keeps its own look: neither underlined nor coloured by the link style.
    const std::string linkLook = Formatting(xml, "Link text");
    EXPECT_NE(linkLook.find("style:text-underline-style=\"none\""), std::string::npos) << linkLook;
    EXPECT_NE(linkLook.find("style:use-window-font-color=\"true\""), std::string::npos) << linkLook;
    // One table of three columns and three rows, the first cell spanning two rows.
    const size_t table = xml.find("<table:table ");
    ASSERT_NE(table, std::string::npos);
    // Only the first table's markup is kept, so the row and cell counts below cannot pick up
    // anything outside it.
    const std::string t = xml.substr(table, xml.find("</table:table>") - table);
    EXPECT_NE(t.find("table:number-columns-repeated=\"3\""), std::string::npos) << t;
    size_t rows = 0;
    // Each search starts one character past the last hit, so every row start is counted exactly
    // once.
    for (size_t at = t.find("<table:table-row "); at != std::string::npos;
         at = t.find("<table:table-row ", at + 1))
        ++rows;
    EXPECT_EQ(rows, 3u);
    EXPECT_NE(t.find("table:number-rows-spanned=\"2\""), std::string::npos);
    EXPECT_NE(t.find("<table:covered-table-cell"), std::string::npos);
    for (const char* cell : {"R0C0", "R0C2", "R1C1", "R2C0", "R2C2"})
        EXPECT_NE(t.find(std::string(">") + cell + "<"), std::string::npos) << cell;
    EXPECT_NE(xml.find("solid #ff0000"), std::string::npos);  // red borders
    EXPECT_NE(xml.find("fo:background-color=\"#ffff00\""), std::string::npos);
    // The text box is a frame holding its text; the picture an image of 2 inches (and its
    // outline).
    const size_t box = xml.find(">Boxed words<");
    ASSERT_NE(box, std::string::npos);
    // This only requires that some draw:text-box element opens somewhere before the box's text.
    EXPECT_NE(xml.rfind("<draw:text-box", box), std::string::npos);
    const size_t image = xml.find("<draw:image");
    ASSERT_NE(image, std::string::npos);
    // The last draw:frame before the image is taken as its enclosing frame. The substring holds
    // that frame's attributes up to the image tag.
    const size_t frame = xml.rfind("<draw:frame", image);
    EXPECT_NE(xml.substr(frame, image - frame).find("svg:width=\"2.0"), std::string::npos)
        << xml.substr(frame, image - frame);
    EXPECT_NE(xml.find(">Page two<"), std::string::npos);
}

// A text box drawn inside a frame has no text of its own; the next box's text must not
// appear in it too.
TEST_F(DocOffice, BoxInsideAFrameShowsNoOtherBoxText) {
    // The first box is begun inside a framed paragraph and gets no paragraphs. The second box is
    // outside the frame and holds the only text.
    const auto path = dir_ / "framed.doc";
    WriteDocument(path, [&](DocWriter& w) {
        BeginLetterPage(w);
        w.BeginFrame(1417, 2000, 9000, 6000);
        ASSERT_TRUE(w.BeginParagraph(Para(1417, 2000)));
        w.WriteText(u"Framed text");
        writers::WRITER_TEXT_BOX b;
        b.left = b.innerLeft = 2000;
        b.top = b.innerTop = 2500;
        b.right = b.innerRight = 4000;
        b.bottom = b.innerBottom = 3000;
        b.hasBorder = 1;
        ASSERT_GE(w.BeginTextBox(b), 1026);
        w.EndTextBox();
        w.EndParagraph(false);
        w.EndFrame();
        b.top = b.innerTop = 8000;
        b.bottom = b.innerBottom = 9000;
        ASSERT_GE(w.BeginTextBox(b), 1026);
        ASSERT_TRUE(w.BeginParagraph(Para(2000, 8000)));
        auto f = Font();
        w.SetCharFormat(f);
        w.WriteText(u"Real box text");
        w.EndParagraph(false);
        w.EndTextBox();
        w.EndPage(true);
    });
    const std::string xml = ToFodt(path);
    ASSERT_FALSE(xml.empty());
    size_t frames = 0, texts = 0;
    for (size_t at = xml.find("<draw:text-box"); at != std::string::npos;
         at = xml.find("<draw:text-box", at + 1))
        ++frames;
    for (size_t at = xml.find(">Real box text<"); at != std::string::npos;
         at = xml.find(">Real box text<", at + 1))
        ++texts;
    // Both boxes must be read as text boxes, yet the second box's text must appear only once in
    // the whole document.
    EXPECT_EQ(frames, 2u);
    EXPECT_EQ(texts, 1u);
}

// A shape drawn while a frame's paragraph is open is anchored after the text written so far,
// on the paragraph's last line, and placed from the paragraph's top: LibreOffice must read it
// so, or it moves down by the lines above its anchor (the word boxes of a slide scattered
// over its text).
TEST_F(DocOffice, ShapeAnchoredOnALaterLineStaysWhereTheFrameSaysIt) {
    // About forty repetitions of the phrase fill several lines of the frame. The shape is begun
    // after them, so its anchor falls on a later line than the paragraph's first.
    const auto path = dir_ / "anchored.doc";
    WriteDocument(path, [&](DocWriter& w) {
        BeginLetterPage(w);
        w.BeginFrame(1417, 2000, 9000, 12000);
        ASSERT_TRUE(w.BeginParagraph(Para(1417, 2000)));
        std::u16string text;
        for (int i = 0; i < 40; ++i)
            text += u"words that fill several lines of the frame ";
        w.WriteText(text);
        w.SetLineStyle(9525, 0, 2, 2, 0x80000, true, writers::MakeColor(255, 0, 0), 0x10000);
        w.SetFillStyle(true, writers::MakeColor(0, 0, 255), 0x10000, 0, 0, 2, {});
        w.BeginPath();
        w.MoveTo(3000, 8000);
        w.LineTo(5000, 8000);
        w.LineTo(5000, 9000);
        w.LineTo(3000, 9000);
        w.ClosePath();
        w.EndPath(true, "");
        w.EndParagraph(false);
        w.EndFrame();
        w.EndPage(true);
    });
    const std::string xml = ToFodt(path);
    ASSERT_FALSE(xml.empty());
    std::smatch shape;
    // The match captures the shape's style name, whose block holds the vertical reference that the
    // next check reads.
    static const std::regex custom("<draw:custom-shape [^>]*draw:style-name=\"([^\"]+)\"[^>]*>");
    ASSERT_TRUE(std::regex_search(xml, shape, custom)) << "no shape read";
    const std::string tag = shape[0].str();
    EXPECT_NE(StyleBlock(xml, shape[1].str()).find("style:vertical-rel=\"paragraph\""),
              std::string::npos)
        << StyleBlock(xml, shape[1].str());
    // 6000 twips below the paragraph's top: 4.1667 inches.
    std::smatch y;
    // The shape's top is 8000 and the paragraph's top is 2000, so it lies 6000 twips below: 6000 /
    // 1440 ≈ 4.1667in. The 0.02in tolerance is about 29 twips.
    static const std::regex svg_y("svg:y=\"(-?[0-9.]+)in\"");
    ASSERT_TRUE(std::regex_search(tag, y, svg_y)) << tag;
    EXPECT_NEAR(std::stod(y[1].str()), 6000.0 / 1440.0, 0.02) << tag;
}

// The words of the first page of a PDF by `pdftotext -bbox`: text -> (left, right) in points.
std::map<std::string, std::pair<double, double>> WordSpans(const std::filesystem::path& pdf,
                                                           const std::filesystem::path& html) {
    // Only page 1 is extracted. With -bbox, pdftotext writes HTML in which each word carries its
    // box in points.
    const CommandResult r =
        RunCommand({"pdftotext", "-f", "1", "-l", "1", "-bbox", pdf.string(), html.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string s = ReadFileBytes(html);
    std::map<std::string, std::pair<double, double>> words;
    // Only the horizontal extent and the word's text are captured; the y values are matched but
    // ignored.
    static const std::regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" "
        "yMax=\"[0-9.]+\">([^<]*)</word>");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), word); it != std::sregex_iterator();
         ++it)
        words[(*it)[3].str()] = {std::stod((*it)[1].str()), std::stod((*it)[2].str())};
    return words;
}

// The paragraphs of a text box flow in the box with their own alignment and indents: a
// centred and an indented paragraph land where LibreOffice puts the same paragraphs of the
// RTF writer's box, and where the box and the indent say.
TEST_F(DocOffice, TextBoxParagraphsFlowLikeTheRtfWritersBox) {
    // The same body runs against both the Word writer and the RTF writer through their common
    // base, so both files describe an identical box and paragraphs.
    const auto body = [](writers::MSWordWriter& w) {
        w.BeginPage(12240, 15840, 1417, 1417, 720, 1417);
        writers::WRITER_TEXT_BOX box;
        box.left = box.innerLeft = 2000;
        box.top = box.innerTop = 3000;
        box.right = box.innerRight = 8000;
        box.bottom = box.innerBottom = 5000;
        box.marginLeft = box.marginRight = 100;
        box.marginTop = box.marginBottom = 50;
        box.alignment = -1;
        w.BeginTextBox(box);
        // Text filled in black, as the engine sets it before every run.
        w.SetLineStyle(0, 0, 1, 2, 0x80000, false, 0, 0x10000);
        w.SetFillStyle(true, 0, 0x10000, 0, 0, 2, {});
        // The box's inner edges are 2000 + 100 = 2100 and 8000 − 100 = 7900 twips. 5800 is the
        // span between them.
        auto centred = Para(2100, 3050, 5800);
        centred.alignment = 1;
        w.BeginParagraph(centred);
        auto f = Font("Liberation Sans", 12);
        w.SetCharFormat(f);
        w.WriteText(u"Centred");
        w.EndParagraph(false);
        auto indented = Para(2100, 3400, 5800);
        indented.alignment = 0;
        // 1440 twips is one inch, or 72 points. That is the offset from the box's text edge
        // expected at the end of the test.
        indented.leftIndent = 1440;
        w.BeginParagraph(indented);
        w.SetCharFormat(f);
        w.WriteText(u"Indented");
        w.EndParagraph(false);
        w.EndTextBox();
        w.EndPage(true);
    };
    const auto doc = dir_ / "box.doc";
    WriteDocument(doc, body);
    const auto rtfPath = dir_ / "box.rtf";
    {
        writers::RTFWriter rtf;
        ASSERT_TRUE(rtf.Open(rtfPath.string())) << rtf.LastError();
        body(rtf);
        rtf.Close();
    }
    std::map<std::string, std::map<std::string, std::pair<double, double>>> spans;
    for (const auto& input : {doc, rtfPath}) {
        // Each input converts into its own subdirectory, named after its extension. Both files
        // share the stem "box", so their PDFs would otherwise collide.
        const OfficeResult r = OfficeConvert(input, "pdf", dir_ / input.extension().string());
        ASSERT_TRUE(r.ok) << r.log;
        spans[input.extension().string()] =
            WordSpans(r.output, dir_ / (input.stem().string() + ".html"));
    }
    for (const char* word : {"Centred", "Indented"}) {
        // Both conversions must contain the word before positions are compared. Each edge may
        // differ by at most 2 points.
        ASSERT_TRUE(spans[".doc"].contains(word) && spans[".rtf"].contains(word))
            << word << ": " << ::testing::PrintToString(spans);
        EXPECT_NEAR(spans[".doc"][word].first, spans[".rtf"][word].first, 2.0) << word;
        EXPECT_NEAR(spans[".doc"][word].second, spans[".rtf"][word].second, 2.0) << word;
    }
    // The box's text runs from 2100 to 7900 twips (105 to 395 points).
    const auto [left, right] = spans[".doc"]["Centred"];
    // The box's text runs from 2100 / 20 = 105 to 7900 / 20 = 395 points. The centred word's
    // midpoint should therefore be near (105 + 395) / 2 = 250.
    EXPECT_NEAR((left + right) / 2, 250.0, 3.0);
    // The indented word should start one inch (72 points) right of the text edge at 105 points.
    EXPECT_NEAR(spans[".doc"]["Indented"].first, 105.0 + 72.0, 3.0);
}

}  // namespace
}  // namespace orvel::test::doc
