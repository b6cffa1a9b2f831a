// Whole conversions of PDFs that LibreOffice wrote from known sources (a letter, a
// two-column article, ruled tables, a picture, headers and footers, several fonts and
// sizes, a rotated page): the .doc, .rtf and .xls outputs are read back by LibreOffice,
// catdoc, antiword and xlrd, and their text is compared with the source text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string_view>
#include <utility>

#include "engine/pdf_document.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/pdf/instance.h"
#include "tests/support/office.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::engine {
namespace {

using ::testing::HasSubstr;

// ---- sources ----

struct Block {
    enum Kind { kHeading, kParagraph, kTable, kPicture } kind = kParagraph;
    std::string text;                             // heading or paragraph
    std::vector<std::vector<std::string>> cells;  // table rows
    std::string style;                            // paragraph style name, optional
};

Block Para(std::string text, std::string style = {}) {
    Block b;
    b.text = std::move(text);
    b.style = std::move(style);
    return b;
}
Block Heading(std::string text) {
    Block b = Para(std::move(text));
    b.kind = Block::kHeading;
    return b;
}
Block Table(std::vector<std::vector<std::string>> cells) {
    Block b;
    b.kind = Block::kTable;
    b.cells = std::move(cells);
    return b;
}
Block Picture() {
    Block b;
    b.kind = Block::kPicture;
    return b;
}

struct Source {
    std::string name;
    std::vector<Block> blocks;
    int columns = 1;
    std::string title;  // a heading over the columns, optional
    std::string header;
    std::string footer;
    bool landscape = false;
};

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

std::string PicturePng() {
    image::Image img(64, 48, 24);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            img.SetPixelColor(x, y, image::MakeRgb(x * 4, y * 5, 128));
    return test::Base64(image::Encode(img, image::Format::kPng));
}

// A flat ODF text document of the source.
std::string Fodt(const Source& src) {
    std::string body;
    int table = 0;
    for (const Block& b : src.blocks) {
        switch (b.kind) {
            case Block::kHeading:
                body += "<text:h text:style-name=\"H\" text:outline-level=\"1\">" + Escape(b.text) +
                        "</text:h>\n";
                break;
            case Block::kParagraph:
                body += "<text:p" +
                        (b.style.empty() ? std::string() : " text:style-name=\"" + b.style + "\"") +
                        ">" + Escape(b.text) + "</text:p>\n";
                break;
            case Block::kTable: {
                body += "<table:table table:name=\"T" + std::to_string(++table) +
                        "\" table:style-name=\"Tbl\"><table:table-column "
                        "table:number-columns-repeated=\"" +
                        std::to_string(b.cells[0].size()) + "\"/>\n";
                for (const auto& row : b.cells) {
                    body += "<table:table-row>";
                    for (const auto& cell : row)
                        body +=
                            "<table:table-cell table:style-name=\"Cell\" "
                            "office:value-type=\"string\"><text:p>" +
                            Escape(cell) + "</text:p></table:table-cell>";
                    body += "</table:table-row>\n";
                }
                body += "</table:table>\n";
                break;
            }
            case Block::kPicture:
                body +=
                    "<text:p><draw:frame draw:name=\"P\" text:anchor-type=\"as-char\" "
                    "svg:width=\"6cm\" svg:height=\"4.5cm\"><draw:image><office:binary-data>" +
                    PicturePng() + "</office:binary-data></draw:image></draw:frame></text:p>\n";
                break;
        }
    }
    if (src.columns > 1)
        body = "<text:section text:style-name=\"Sect\" text:name=\"S\">" + body + "</text:section>";
    if (!src.title.empty())
        body = "<text:h text:style-name=\"H\" text:outline-level=\"1\">" + Escape(src.title) +
               "</text:h>\n" + body;
    const std::string width = src.landscape ? "29.7cm" : "21cm";
    const std::string height = src.landscape ? "21cm" : "29.7cm";
    std::string master =
        "<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\">";
    if (!src.header.empty())
        master += "<style:header><text:p>" + Escape(src.header) + "</text:p></style:header>";
    if (!src.footer.empty())
        master += "<style:footer><text:p>" + Escape(src.footer) + "</text:p></style:footer>";
    master += "</style:master-page>";
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'" style:font-family-generic="roman"/>
  <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'" style:font-family-generic="swiss"/>
  <style:font-face style:name="Liberation Mono" svg:font-family="'Liberation Mono'" style:font-family-generic="modern"/>
 </office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph">
   <style:paragraph-properties fo:margin-bottom="0.2cm"/>
   <style:text-properties style:font-name="Liberation Serif" fo:font-size="11pt" fo:language="en" fo:country="GB"/>
  </style:default-style>
  <style:style style:name="H" style:family="paragraph">
   <style:paragraph-properties fo:margin-bottom="0.3cm"/>
   <style:text-properties style:font-name="Liberation Sans" fo:font-size="16pt" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Small" style:family="paragraph">
   <style:text-properties style:font-name="Liberation Sans" fo:font-size="9pt"/>
  </style:style>
  <style:style style:name="Mono" style:family="paragraph">
   <style:text-properties style:font-name="Liberation Mono" fo:font-size="10pt"/>
  </style:style>
  <style:style style:name="Big" style:family="paragraph">
   <style:text-properties style:font-name="Liberation Serif" fo:font-size="14pt" fo:font-style="italic"/>
  </style:style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="pm1">
   <style:page-layout-properties fo:page-width=")" +
           width + R"(" fo:page-height=")" + height +
           R"(" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/>
   <style:header-style><style:header-footer-properties fo:min-height="0.6cm"/></style:header-style>
   <style:footer-style><style:header-footer-properties fo:min-height="0.6cm"/></style:footer-style>
  </style:page-layout>
  <style:style style:name="Sect" style:family="section">
   <style:section-properties><style:columns fo:column-count="2" fo:column-gap="1cm"/></style:section-properties>
  </style:style>
  <style:style style:name="Tbl" style:family="table">
   <style:table-properties style:width="15cm" table:align="left" fo:margin-top="0.3cm" fo:margin-bottom="0.3cm"/>
  </style:style>
  <style:style style:name="Cell" style:family="table-cell">
   <style:table-cell-properties fo:border="0.5pt solid #000000" fo:padding="0.1cm"/>
  </style:style>
 </office:automatic-styles>
 <office:master-styles>)" +
           master + R"(</office:master-styles>
 <office:body><office:text>
)" + body + R"(</office:text></office:body>
</office:document>
)";
}

// The source's running text in reading order (tables row by row).
std::string SourceText(const Source& src) {
    std::string out = src.title;
    for (const Block& b : src.blocks) {
        out += b.text;
        for (const auto& row : b.cells)
            for (const auto& c : row)
                out += c;
    }
    return out;
}

// ---- comparison ----

// Without white space, in lower case, with typographic quotes and dashes made plain.
std::u32string Normalise(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = c;
        int n = 1;
        if (c >= 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            n = 2;
        }
        for (int k = 1; k < n && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        if (cp == 0xFEFF || cp == 0xA0 || cp == 0x2002 || cp == 0x2003 || cp < 0x21)
            continue;
        if (cp == 0x2019 || cp == 0x2018)
            cp = '\'';
        if (cp == 0x201C || cp == 0x201D)
            cp = '"';
        if (cp == 0x2013 || cp == 0x2014)
            cp = '-';
        if (cp < 128)
            cp = static_cast<char32_t>(std::tolower(static_cast<int>(cp)));
        out += cp;
    }
    return out;
}

// 1 - Levenshtein distance / the longer length.
double Similarity(const std::string& a, const std::string& b) {
    const std::u32string x = Normalise(a);
    const std::u32string y = Normalise(b);
    if (x.empty() && y.empty())
        return 1.0;
    std::vector<int> prev(y.size() + 1);
    std::vector<int> cur(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j)
        prev[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= x.size(); ++i) {
        cur[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= y.size(); ++j) {
            cur[j] = std::min(
                {prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
        }
        std::swap(prev, cur);
    }
    return 1.0 - static_cast<double>(prev[y.size()]) / std::max(x.size(), y.size());
}

// Where the text of a box (a frame or text box) is read: at its anchor, amid the text of
// its paragraph, or before the whole paragraph that holds its anchor, as LibreOffice keeps a
// box with its paragraph and as readers that take paragraphs whole meet it.
enum class BoxText { kAtAnchor, kBeforeItsParagraph };

// The text of a flat ODF file's body in document order: a line for each paragraph and
// heading, the text of boxes where `boxes` says.
std::string FlatOdfText(const std::string& xml, BoxText boxes = BoxText::kAtAnchor) {
    // A paragraph or box being read: the text of the boxes to read before it, and its own.
    struct Open {
        std::string before;
        std::string text;
    };
    std::vector<Open> open(1);
    auto close = [&](bool paragraph) {
        Open done = std::move(open.back());
        open.pop_back();
        std::string read = done.before + done.text + (paragraph ? "\n" : "");
        if (!paragraph && boxes == BoxText::kBeforeItsParagraph)
            open.back().before += read;
        else
            open.back().text += read;
    };
    const std::size_t body = xml.find("<office:body>");
    for (std::size_t i = body == std::string::npos ? 0 : body; i < xml.size();) {
        std::string& text = open.back().text;
        if (xml[i] != '<') {
            static constexpr std::pair<std::string_view, char> kEntities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
            const auto* entity = std::find_if(
                std::begin(kEntities), std::end(kEntities),
                [&](const auto& e) { return xml.compare(i, e.first.size(), e.first) == 0; });
            if (entity != std::end(kEntities)) {
                text += entity->second;
                i += entity->first.size();
            } else {
                text += xml[i++];
            }
            continue;
        }
        const std::size_t end = xml.find('>', i);
        if (end == std::string::npos)
            break;
        const std::string tag = xml.substr(i, end - i + 1);
        i = end + 1;
        if (tag == "<office:binary-data>") {  // a picture's bytes
            const std::size_t bytes_end = xml.find("</office:binary-data>", end);
            i = bytes_end == std::string::npos ? xml.size() : bytes_end;
            continue;
        }
        // The start of an element of that name that holds something.
        auto opens = [&tag](std::string_view name) {
            return tag.size() > name.size() + 1 && tag.compare(1, name.size(), name) == 0 &&
                   (tag[name.size() + 1] == '>' || tag[name.size() + 1] == ' ') &&
                   !tag.ends_with("/>");
        };
        // <text:s/> and <text:s text:c="n"/> are spaces; <text:span> and
        // <text:soft-page-break/> are not.
        if (tag == "<text:s/>" || tag.starts_with("<text:s ") || tag.starts_with("<text:tab"))
            text += ' ';
        else if (tag.starts_with("<text:line-break"))
            text += '\n';
        else if (opens("text:p") || opens("text:h") || opens("draw:frame"))
            open.emplace_back();
        else if ((tag == "</text:p>" || tag == "</text:h>") && open.size() > 1)
            close(true);
        else if (tag == "</draw:frame>" && open.size() > 1)
            close(false);
    }
    while (open.size() > 1)
        close(false);
    return open.front().before + open.front().text;
}

// ---- the fixture ----

class OfficeConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveOffice())
            GTEST_SKIP() << "LibreOffice is not installed";
    }

    // The source written by LibreOffice as PDF.
    std::filesystem::path MakePdf(const Source& src) {
        const auto fodt = dir_ / (src.name + ".fodt");
        test::WriteFileBytes(fodt, Fodt(src));
        const test::OfficeResult r = test::OfficeConvert(fodt, "pdf", dir_.path());
        EXPECT_TRUE(r.ok) << r.log;
        return r.output;
    }

    bool Convert(const std::filesystem::path& pdf, const std::string& format,
                 const std::filesystem::path& out) {
        PDFDocument doc;
        if (!doc.Open(pdf))
            return false;
        doc.SetConversionOptions({.ocr = model::OcrMode::kNever});
        if (format == "doc")
            return doc.ConvertToDoc(out, -1);
        if (format == "rtf")
            return doc.ConvertToRtf(out, -1);
        return doc.ConvertToXls(out, -1);
    }

    // The text LibreOffice reads from a converted file: the document opened and saved as a
    // flat ODF file, whose text (that of text boxes included, where they are anchored) is
    // taken in document order.
    std::string OfficeText(const std::filesystem::path& file) {
        const auto out = dir_ / ("back-" + file.extension().string().substr(1));
        std::filesystem::create_directories(out);
        const test::OfficeResult r = test::OfficeConvert(file, "fodt", out);
        EXPECT_TRUE(r.ok) << r.log;
        return r.ok ? FlatOdfText(test::ReadFileBytes(r.output)) : std::string();
    }

    // The document converted to HTML by LibreOffice (to look at its tables).
    std::string OfficeHtml(const std::filesystem::path& file) {
        const auto out = dir_ / "html";
        std::filesystem::create_directories(out);
        const test::OfficeResult r = test::OfficeConvert(file, "html", out);
        EXPECT_TRUE(r.ok) << r.log;
        return r.ok ? test::ReadFileBytes(r.output) : std::string();
    }

    void ExpectTextRoundTrip(const Source& src, const std::filesystem::path& pdf) {
        const std::string expected = SourceText(src);
        for (const std::string format : {"doc", "rtf"}) {
            const auto out = dir_ / (src.name + "." + format);
            ASSERT_TRUE(Convert(pdf, format, out)) << format;
            const std::string text = OfficeText(out);
            EXPECT_GE(Similarity(expected, text), 0.95) << format << " read back by LibreOffice:\n"
                                                        << text << "\nexpected:\n"
                                                        << expected;
            // catdoc reads the main text only: text boxes (a second column) are not in it.
            if (format == "doc" && src.columns == 1 && test::HaveProgram("catdoc")) {
                const auto r = test::RunCommand({"catdoc", "-w", "-d", "utf-8", out.string()});
                EXPECT_GE(Similarity(expected, r.output), 0.95) << "catdoc:\n" << r.output;
            }
        }
    }

    pdf::Instance instance_;
    test::TempDir dir_;
};

const std::string kLoremA =
    "Thank you for your letter of the fourth of March and for the samples of cloth that "
    "came with it. We have looked at them carefully and would like to order two bales of "
    "the grey wool and one bale of the blue linen at the prices you quoted.";
const std::string kLoremB =
    "Please let us know when the goods can be shipped and whether the usual terms of "
    "payment apply. Our warehouse is open on weekdays from eight until five o'clock.";

TEST_F(OfficeConvertTest, ALetterKeepsItsTextInOrder) {
    Source src;
    src.name = "letter";
    src.blocks = {
        Para("Harbour Street 12, Leith"), Para("Dear Mr Abernethy,"), Para(kLoremA), Para(kLoremB),
        Para("Yours sincerely,"),         Para("Margaret Lindsay")};
    ExpectTextRoundTrip(src, MakePdf(src));
}

TEST_F(OfficeConvertTest, SeveralFontsSizesHeadersAndFooters) {
    Source src;
    src.name = "fonts";
    src.header = "Quarterly bulletin";
    src.footer = "Printed in Leith";
    src.blocks = {Heading("Notes from the workshop"), Para(kLoremA, "Small"),
                  Para("int main() { return 0; }", "Mono"), Para(kLoremB, "Big")};
    const auto pdf = MakePdf(src);
    Source with_running = src;
    with_running.blocks.insert(with_running.blocks.begin(), Para(src.header));
    with_running.blocks.push_back(Para(src.footer));
    ExpectTextRoundTrip(with_running, pdf);
}

TEST_F(OfficeConvertTest, ATwoColumnArticleReadsColumnByColumn) {
    Source src;
    src.name = "article";
    src.columns = 2;
    std::string left;
    for (int i = 0; i < 6; ++i)
        left += kLoremA + " ";
    src.blocks = {Para(left), Para(kLoremB + " " + kLoremB)};
    ExpectTextRoundTrip(src, MakePdf(src));
}

TEST_F(OfficeConvertTest, RuledTablesKeepTheirRowsAndColumns) {
    Source src;
    src.name = "tables";
    src.blocks = {Heading("Stock list"),
                  Table({{"Item", "Colour", "Bales"},
                         {"Wool", "Grey", "12"},
                         {"Linen", "Blue", "7"},
                         {"Tweed", "Brown", "3"}}),
                  Para("Counted on Friday.")};
    const auto pdf = MakePdf(src);
    const auto doc = dir_ / "tables.doc";
    ASSERT_TRUE(Convert(pdf, "doc", doc));
    const std::string html = OfficeHtml(doc);
    const std::regex row("<tr[ >]");
    const std::regex cell("<td[ >]");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(html.begin(), html.end(), row), std::sregex_iterator()),
        4)
        << html;
    EXPECT_EQ(
        std::distance(std::sregex_iterator(html.begin(), html.end(), cell), std::sregex_iterator()),
        12);
    const auto xls = dir_ / "tables.xls";
    ASSERT_TRUE(Convert(pdf, "xls", xls));
    const auto r =
        test::RunCommand({"/usr/bin/python3", "-c",
                          "import sys, xlrd\nb = xlrd.open_workbook(sys.argv[1])\n"
                          "for s in b.sheets():\n"
                          "  for r in range(s.nrows):\n"
                          "    v = [str(s.cell_value(r, c)).strip() for c in range(s.ncols)]\n"
                          "    v = [x for x in v if x]\n"
                          "    if v: print('|'.join(v))\n",
                          xls.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output,
                HasSubstr("Item|Colour|Bales\nWool|Grey|12\nLinen|Blue|7\nTweed|Brown|3\n"));
}

// A CID font whose ToUnicode map gives its glyphs characters beyond U+FFFF: the RTF (read
// by LibreOffice), the .doc (catdoc) and the workbook's text box hold each character
// whole, as a surrogate pair.
TEST_F(OfficeConvertTest, CharactersBeyondTheBasicPlaneReachEveryFormat) {
    const std::filesystem::path face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(std::filesystem::exists(face))
        << "scripts/install-deps.sh installs fonts-dejavu-core";
    const std::u32string shown = U"ABCD";
    const std::u32string meant = U"\U0001D400\U00010C80\U0001F600\U00020000";
    const std::string expected = "\U0001D400\U00010C80\U0001F600\U00020000";
    test::PdfBuilder pdf;
    test::AddMappedGlyphsPage(pdf, face, shown, meant);
    const auto in = dir_ / "astral.pdf";
    pdf.save(in);
    const auto rtf = dir_ / "astral.rtf";
    ASSERT_TRUE(Convert(in, "rtf", rtf));
    EXPECT_THAT(OfficeText(rtf), HasSubstr(expected));
    ASSERT_TRUE(Convert(in, "doc", dir_ / "astral.doc"));
    // catdoc writes each unit of a pair as a character of its own (CESU-8).
    const auto catdoc =
        test::RunCommand({"catdoc", "-w", "-d", "utf-8", (dir_ / "astral.doc").string()});
    EXPECT_THAT(catdoc.output, HasSubstr("\xED\xA0\xB5\xED\xB0\x80\xED\xA0\x83\xED\xB2\x80"
                                         "\xED\xA0\xBD\xED\xB8\x80\xED\xA1\x80\xED\xB0\x80"));
    // The workbook holds the line in a text box: the text of its TXO record, read from the
    // record walk (xlrd reads cells only).
    const auto xls = dir_ / "astral.xls";
    ASSERT_TRUE(Convert(in, "xls", xls));
    const auto r = test::RunCommand(
        {"/usr/bin/python3", "-c",
         "import olefile, struct, sys\n"
         "d = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()\n"
         "p, txo = 0, False\n"
         "while p + 4 <= len(d):\n"
         "  t, n = struct.unpack_from('<HH', d, p)\n"
         "  b = d[p + 4:p + 4 + n]\n"
         "  if t == 0x01B6: txo = True\n"
         "  elif t == 0x003C and txo and b[0] == 1:\n"
         "    sys.stdout.buffer.write(b[1:].decode('utf-16-le').encode('utf-8') + b'\\n')\n"
         "    txo = False\n"
         "  p += 4 + n\n",
         xls.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr(expected));
}

// Numbers set against the right edge of their cells come out of the workbook on their
// rows' text line, as LibreOffice Calc draws them: indent spaces that overflow the column
// wrapped them onto a second line, whose lower half the row's height cut off.
TEST_F(OfficeConvertTest, NumbersOfARuledTableStayOnTheirRowsInCalc) {
    ASSERT_TRUE(test::HaveProgram("pdftotext")) << "scripts/install-deps.sh installs poppler-utils";
    const auto xls = dir_ / "numbers.xls";
    ASSERT_TRUE(Convert(test::FixturesDir() / "office-table.pdf", "xls", xls));
    const auto drawn = dir_ / "drawn";
    std::filesystem::create_directories(drawn);
    const test::OfficeResult r = test::OfficeConvert(xls, "pdf", drawn);
    ASSERT_TRUE(r.ok) << r.log;
    const auto words = test::RunCommand({"pdftotext", "-bbox", r.output.string(), "-"}).output;
    // The top of each word, by its text (the last one where a word comes twice: "Zürich"
    // stands in the sentence above the table too).
    std::map<std::string, double> top;
    const std::regex word(R"re(yMin="([0-9.]+)"[^>]*>([^<]+)</word>)re");
    for (auto it = std::sregex_iterator(words.begin(), words.end(), word);
         it != std::sregex_iterator(); ++it)
        top.insert_or_assign((*it)[2].str(), std::stod((*it)[1].str()));
    const std::pair<const char*, const char*> rows[] = {{"North", "1200"},  {"North", "1350"},
                                                        {"South", "950"},   {"South", "990"},
                                                        {"Zürich", "2100"}, {"Zürich", "2045"}};
    for (const auto& [label, number] : rows) {
        ASSERT_TRUE(top.contains(label) && top.contains(number)) << words;
        EXPECT_NEAR(top[number], top[label], 2.0) << number << " beside " << label;
    }
}

// A table's box is anchored where the table stands in the flow: LibreOffice reads its cells
// after the text above it and before the text below it, not after the whole page.
TEST_F(OfficeConvertTest, ATableIsReadBetweenTheTextAroundIt) {
    Source src;
    src.name = "between";
    src.blocks = {
        Heading("Stock list"), Para(kLoremB),
        Table({{"Item", "Colour", "Bales"}, {"Wool", "Grey", "12"}, {"Tweed", "Brown", "3"}}),
        Para("Counted on Friday by the warehouse staff."), Para(kLoremA)};
    const auto pdf = MakePdf(src);
    for (const std::string format : {"doc"}) {
        SCOPED_TRACE(format);
        const auto out = dir_ / ("between." + format);
        ASSERT_TRUE(Convert(pdf, format, out));
        // Lines may break anywhere: one space between words.
        std::string text;
        for (char c : OfficeText(out)) {
            const char w = c == '\n' ? ' ' : c;
            if (w != ' ' || (!text.empty() && text.back() != ' '))
                text += w;
        }
        const std::size_t before = text.find("usual terms");
        const std::size_t cells = text.find("Tweed");
        const std::size_t after = text.find("Counted on Friday");
        ASSERT_NE(before, std::string::npos) << text;
        ASSERT_NE(cells, std::string::npos) << text;
        ASSERT_NE(after, std::string::npos) << text;
        EXPECT_LT(before, cells) << text;
        EXPECT_LT(cells, after) << text;
        EXPECT_LT(after, text.find("samples of cloth")) << text;
    }
}

// Text with every run of white space made one space: lines may break anywhere.
std::string OneSpaced(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
        if (!space)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

// Each piece is found in the text, each after the one before it.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& pieces) {
    std::size_t last = 0;
    std::string previous = "(the start)";
    for (const std::string& piece : pieces) {
        const std::size_t at = text.find(piece);
        ASSERT_NE(at, std::string::npos) << "missing: " << piece << "\n" << text;
        EXPECT_GE(at, last) << piece << " is read before " << previous << "\n" << text;
        last = at;
        previous = piece;
    }
}

// Boxes of a page are anchored where their text reads. A title over two columns whose second
// paragraph runs on from the first column into the second (a text box), and a page of four
// ruled tables among paragraphs, the last table below the last paragraph, converted to .doc:
// LibreOffice reads each page in document order as the PDF reads (a box before the
// paragraph that holds its anchor), and catdoc reads the .doc's main text, every paragraph of
// it, in order.
TEST_F(OfficeConvertTest, BoxesAreReadWhereTheirTextGoesOn) {
    struct Case {
        Source source;
        std::vector<std::string> order;  // pieces of text in reading order
        std::vector<std::string> main;   // those of the main text
    };
    Case columns;
    columns.source.name = "runs-on";
    columns.source.columns = 2;
    columns.source.title = "Notes from the weaving shed";
    columns.order = {columns.source.title, "usual terms of payment"};
    std::string long_paragraph;
    for (int i = 1; i <= 40; ++i) {
        columns.order.push_back("Sentence " + std::to_string(i) + " tells");
        long_paragraph += columns.order.back() + " of the looms that ran all through the winter. ";
    }
    const std::string closing = "The closing paragraph stands in the second column.";
    columns.order.push_back(closing);
    columns.source.blocks = {Para(kLoremB), Para(long_paragraph), Para(closing)};
    // The first column: the title, the first paragraph and the start of the second.
    columns.main = {columns.order.begin(), columns.order.begin() + 4};

    Case tables;
    tables.source.name = "four-tables";
    for (int i = 1; i <= 4; ++i) {
        const std::string paragraph = "Paragraph " + std::to_string(i) + " of the stock report";
        tables.source.blocks.push_back(Para(paragraph + " goes before the table that follows it "
                                                        "and after the one above it."));
        const std::string item = "Bale" + std::to_string(i);
        tables.source.blocks.push_back(Table({{"Item", "Colour", "Count"},
                                              {item, "Grey", std::to_string(10 * i)},
                                              {"Tweed", "Brown", std::to_string(i)}}));
        tables.order.insert(tables.order.end(), {paragraph, item});
        tables.main.push_back(paragraph);
    }

    std::vector<std::filesystem::path> sources;
    for (const Case* c : {&columns, &tables}) {
        sources.push_back(dir_ / (c->source.name + ".fodt"));
        test::WriteFileBytes(sources.back(), Fodt(c->source));
    }
    const test::OfficeBatchResult pdfs = test::OfficeConvertAll(sources, "pdf", dir_ / "pdf");
    ASSERT_TRUE(pdfs.ok) << pdfs.log;
    std::vector<std::filesystem::path> files;
    for (const auto& pdf : pdfs.outputs) {
        files.push_back(dir_.path() / pdf.filename().replace_extension(".doc"));
        ASSERT_TRUE(Convert(pdf, "doc", files.back())) << files.back();
    }
    const test::OfficeBatchResult back = test::OfficeConvertAll(files, "fodt", dir_ / "back");
    ASSERT_TRUE(back.ok) << back.log;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Case& c = i == 0 ? columns : tables;
        SCOPED_TRACE(files[i].filename().string());
        ExpectInOrder(OneSpaced(FlatOdfText(test::ReadFileBytes(back.outputs[i]),
                                            BoxText::kBeforeItsParagraph)),
                      c.order);
        SCOPED_TRACE("catdoc");
        ExpectInOrder(
            OneSpaced(test::RunCommand({"catdoc", "-w", "-d", "utf-8", files[i].string()}).output),
            c.main);
    }
}

TEST_F(OfficeConvertTest, APictureReachesTheDocument) {
    Source src;
    src.name = "picture";
    src.blocks = {Para("Above the picture."), Picture(), Para("Below the picture.")};
    const auto pdf = MakePdf(src);
    const auto doc = dir_ / "picture.doc";
    ASSERT_TRUE(Convert(pdf, "doc", doc));
    const std::string html = OfficeHtml(doc);
    EXPECT_THAT(html, HasSubstr("<img"));
    ExpectTextRoundTrip(src, pdf);
}

TEST_F(OfficeConvertTest, ARotatedPageIsReadUpright) {
    if (!test::HaveProgram("qpdf"))
        GTEST_SKIP() << "qpdf is not installed";
    Source src;
    src.name = "rotated";
    src.blocks = {Para(kLoremA), Para(kLoremB)};
    const auto pdf = MakePdf(src);
    const auto turned = dir_ / "turned.pdf";
    const auto r = test::RunCommand({"qpdf", "--rotate=+90:1", pdf.string(), turned.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ExpectTextRoundTrip(src, turned);
}

}  // namespace
}  // namespace orvel::engine
