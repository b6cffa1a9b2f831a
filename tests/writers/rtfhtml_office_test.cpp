// LibreOffice reads the RTF writer's sample document back: text in every script, the
// table, the pictures and the shapes.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/office.h"
#include "tests/support/test_support.h"
#include "tests/writers/samples.h"
#include "writers/html_writer.h"

namespace orvel::test {
namespace {

// Counts occurrences of `what` in `text`, resuming the search one byte after each hit, so
// overlapping matches each count: "aa" occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// True when `pdfimages -list` shows an image of width x height pixels.
bool HasImage(const std::string& list, int width, int height) {
    // Each line is read as page, number, type, width and height. The header line fails at "width"
    // and the dashed rule fails at its second field, so only image rows can match. Example: "1 0
    // image 8 8 rgb ..." matches HasImage(list, 8, 8).
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string page, num, type;
        int w = 0, h = 0;
        if (fields >> page >> num >> type >> w >> h && type == "image" && w == width &&
            h == height) {
            return true;
        }
    }
    return false;
}

// Each test gets a fresh temporary folder holding sample.rtf, written by WriteSampleDocument
// before the test body runs.
class RtfOffice : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here stops the test body, so without LibreOffice no RTF is written and nothing
        // is converted.
        if (!HaveOffice()) {
            GTEST_SKIP() << "LibreOffice is not installed";
        }
        path_ = (dir_ / "sample.rtf").string();
        // WriteRtf throws when the writer cannot open the file or reports an error after Close,
        // and that fails the test inside SetUp.
        WriteRtf(path_, WriteSampleDocument);
    }
    TempDir dir_;
    std::string path_;
};

TEST_F(RtfOffice, ReadsTextTableAndDrawing) {
    // Flat ODF shows what LibreOffice made of everything: text, table cells, pictures and
    // drawing shapes.
    const OfficeResult r = OfficeConvert(path_, "fodt", dir_ / "out");
    ASSERT_TRUE(r.ok) << r.log;
    const std::string xml = ReadFileBytes(r.output);
    // The runs of the sample's first paragraph, the table cells and the box text must appear
    // verbatim. "{x}\\y" is the C++ spelling of {x}\y, so braces and backslash must come back as
    // literal characters.
    for (const char* text : {"Hello RTF world",
                             "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
                             "\xD0\xBC\xD0\xB8\xD1\x80 \xE2\x82\xAC",  // Привет мир €
                             "\xE4\xB8\xAD\xE6\x96\x87 \xEF\xBC\xA1\xEA\xB0\x80 caf\xC3\xA9",
                             "{x}\\y", "North", "1200", "South", "950", "Boxed text"}) {
        EXPECT_NE(xml.find(text), std::string::npos) << text;
    }
    // Exactly four, one for each cell of the sample's 2 x 2 table.
    EXPECT_EQ(Count(xml, "<table:table-cell"), 4u) << "table cells";
    // At least one embedded binary each for the DIB and the JPEG; more are allowed.
    EXPECT_GE(Count(xml, "<office:binary-data>"), 2u) << "pictures";
    // The triangle as a freeform path relative to its box, red line, blue fill.
    EXPECT_NE(xml.find("draw:enhanced-path=\"M 0 0 L 2000 0 1000 1500"), std::string::npos)
        << "freeform path";
    // The triangle's MakeColor(0xFF, 0, 0) line and MakeColor(0, 0, 0xFF) fill, written as
    // lowercase hex.
    EXPECT_NE(xml.find("svg:stroke-color=\"#ff0000\""), std::string::npos);
    EXPECT_NE(xml.find("draw:fill-color=\"#0000ff\""), std::string::npos);
    // Shading of the table's first row, MakeColor(0xDD, 0xDD, 0xDD); the second row has kNoColor.
    EXPECT_NE(xml.find("fo:background-color=\"#dddddd\""), std::string::npos) << "shading";
    EXPECT_NE(xml.find("fo:background-color=\"#ffffcc\""), std::string::npos) << "box fill";
    EXPECT_NE(xml.find("Turned text"), std::string::npos) << "WordArt";
    // The title went through \u escapes and its code-page fallbacks.
    EXPECT_NE(xml.find("<dc:title>Sample &lt;script&gt; \xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82"
                       "</dc:title>"),
              std::string::npos)
        << "title";
    // The trailing "<" requires the creator element to hold exactly the text set with SetAuthor.
    EXPECT_NE(xml.find("<meta:initial-creator>\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0<"),
              std::string::npos)
        << "author";
}

TEST_F(RtfOffice, PicturesSurviveAsImages) {
    // In a PDF made from the document, both pictures are images of their own size.
    const OfficeResult r = OfficeConvert(path_, "pdf", dir_ / "pdf");
    ASSERT_TRUE(r.ok) << r.log;
    // pdfimages -list prints one row per image; a non-zero exit means the PDF could not be read.
    const CommandResult list = RunCommand({"pdfimages", "-list", r.output.string()});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // The sizes are the pixel dimensions given to the pictures, not their size on the page, so
    // each image must reach the PDF at its own resolution.
    EXPECT_TRUE(HasImage(list.output, 8, 8)) << list.output;
    EXPECT_TRUE(HasImage(list.output, 16, 16)) << list.output;
    // The trailing "-" sends the extracted text to standard output.
    const CommandResult text = RunCommand({"pdftotext", r.output.string(), "-"});
    EXPECT_NE(text.output.find("Hello RTF world"), std::string::npos) << text.output;
}

TEST(HtmlOffice, ReadsEscapedTextAndImage) {
    if (!HaveOffice()) {
        GTEST_SKIP() << "LibreOffice is not installed";
    }
    TempDir dir;
    // A 32 x 16 JPEG saved beside the page under the relative name that WriteImage references
    // below.
    const std::vector<uint8_t> jpeg = MakeJpeg(32, 16);
    WriteFileBytes(dir / "page1_img1.jpg", std::string(jpeg.begin(), jpeg.end()));
    writers::HTMLWriter html;
    ASSERT_TRUE(html.Open(dir / "page.html"));
    html.BeginHead();
    // The title carries markup; the check for "alert" below requires that none of it shows up as
    // page text.
    html.WriteTitle("<script>alert(1)</script>");
    html.EndHead();
    html.BeginBody();
    writers::WRITER_CHAR_FORMAT plain = CharFormat();
    writers::WRITER_CHAR_FORMAT bold = plain;
    bold.bold = 1;
    html.BeginParagraph(1440, 1440, 0, plain);
    // "<b>" and "&" must come out of the PDF as literal characters, so they have to reach the HTML
    // escaped.
    html.WriteSpan(plain, u"Total 3/4 <b> & ");
    html.WriteSpan(bold, u"\u041F\u0440\u0438\u0432\u0435\u0442 \u4E2D\u6587");
    html.EndParagraph();
    html.WriteImage(1440, 2880, 1440, 720, 32, 16, "page1_img1.jpg");
    html.WriteRectangle(1440, 4000, 2000, 20, true, 0, false, 0, 0);
    html.EndBody();
    ASSERT_TRUE(html.Close()) << html.LastError();

    const OfficeResult r = OfficeConvert(dir / "page.html", "pdf", dir / "out");
    ASSERT_TRUE(r.ok) << r.log;
    const CommandResult text = RunCommand({"pdftotext", r.output.string(), "-"});
    EXPECT_NE(text.output.find("Total 3/4 <b> & "
                               "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
                               "\xE4\xB8\xAD\xE6\x96\x87"),
              std::string::npos)
        << text.output;
    EXPECT_EQ(text.output.find("alert"), std::string::npos) << text.output;
    const CommandResult images = RunCommand({"pdfimages", "-list", r.output.string()});
    // The picture keeps its 32 x 16 pixel size through the HTML import and the PDF export.
    EXPECT_TRUE(HasImage(images.output, 32, 16)) << images.output;
}

}  // namespace
}  // namespace orvel::test
