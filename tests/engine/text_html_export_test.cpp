// The text and HTML exports: exact bytes of small text files, the text of real producers'
// PDFs against pdftotext, the HTML drawn by headless Chromium against pdftoppm's drawing of
// the same pages, the picture files, escaping, one file per page, and failures that leave
// nothing half-written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/html_export.h"
#include "engine/pdf_document.h"
#include "engine/text_export.h"
#include "model/objects/object_domain.h"
#include "model/objects/text_run.h"
#include "platform/pdf/document.h"
#include "platform/pdf/instance.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::engine {
namespace {

namespace fs = std::filesystem;

const std::string kCheck = std::string(ORVEL_SOURCE_DIR) + "/tests/engine/export_check.py";
const std::string kHtmlCheck =
    std::string(ORVEL_SOURCE_DIR) + "/tests/writers/html_check.py";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of a finding report that start with `prefix` (without it).
std::vector<std::string> Findings(const std::string& report, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : Lines(report))
        if (line.rfind(prefix + " ", 0) == 0)
            out.push_back(line.substr(prefix.size() + 1));
    return out;
}

std::string RunChecked(const std::vector<std::string>& argv, int timeout = 120) {
    const test::CommandResult r = test::RunCommand(argv, timeout);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

std::string Utf16Le(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    AppendUtf16Le(text, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

class ExportTest : public ::testing::Test {
protected:
    fs::path Save(test::PdfBuilder& pdf, const std::string& name) {
        const fs::path path = dir_ / name;
        pdf.save(path);
        return path;
    }
    bool Open(const fs::path& path) { return doc_.Open(path); }

    pdf::Instance instance_;
    test::TempDir dir_;
    PDFDocument doc_;
};

std::string TextPage(const std::vector<std::string>& lines) {
    std::string content;
    int y = 720;
    for (const std::string& line : lines) {
        content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
        y -= 20;
    }
    return content;
}

// ---- text: the exact bytes ----

TEST_F(ExportTest, TextFileHoldsMarkLinesAndPageSeparatorsExactly) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addPage(TextPage({"Hello", "World"}));
    pdf.addPage("0 0 1 rg 100 100 200 200 re f");  // no text at all
    pdf.addPage(TextPage({"Three"}));
    ASSERT_TRUE(Open(Save(pdf, "three.pdf")));
    doc_.SetConversionOptions(
        {.layout = model::LayoutKind::kTextOnly, .ocr = model::OcrMode::kNever, .plain = true});

    struct Case {
        const char* name;
        int page;
        std::u16string text;
    } cases[] = {
        {"all pages: a form feed before pages 2 and 3", -1,
         u"\uFEFFHello\r\nWorld\r\n\f\fThree\r\n"},
        {"the first page alone", 0, u"\uFEFFHello\r\nWorld\r\n"},
        {"a page without text", 1, u"\uFEFF"},
        {"the last page alone has no form feed", 2, u"\uFEFFThree\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir_ / "out.txt";
        ASSERT_TRUE(doc_.SaveAsText(out, c.page)) << doc_.GetLastError();
        EXPECT_EQ(test::ReadFileBytes(out), Utf16Le(c.text));
    }
    EXPECT_FALSE(doc_.SaveAsText(dir_ / "none.txt", 3));
    EXPECT_FALSE(fs::exists(dir_ / "none.txt"));
}

// Words in another font amid the text, drawn without space glyphs (as XeTeX sets a program
// name in Courier between words in Helvetica): a gap of half a space of the narrower font
// is a word space, as between two words of one font, although it is less than half a
// space of the wider one; a smaller gap is not.
TEST_F(ExportTest, WordGapsBetweenFontsAreSpaces) {
    struct Case {
        const char* name;
        double gap;  // points; Helvetica's space is 2.78 points at 10 points, Courier's 6
        std::u16string text;
    } cases[] = {
        {"a word gap", 2.0, u"\uFEFFThe dvipdfmx project\r\n"},
        {"letter spacing", 0.5, u"\uFEFFThedvipdfmxproject\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addStandardFont("F2", "Courier");
        const double the = 72 + 17.23 + c.gap;          // "The": 1723 units of Helvetica
        const double project = the + 48.0 + c.gap;      // "dvipdfmx": 8 x 600 units of Courier
        auto number = [](double v) { return std::to_string(v); };
        pdf.addPage("BT /F1 10 Tf 72 700 Td (The) Tj ET\nBT /F2 10 Tf " + number(the) +
                    " 700 Td (dvipdfmx) Tj ET\nBT /F1 10 Tf " + number(project) +
                    " 700 Td (project) Tj ET\n");
        ASSERT_TRUE(Open(Save(pdf, "fonts.pdf")));
        doc_.SetConversionOptions({.layout = model::LayoutKind::kTextOnly,
                                   .ocr = model::OcrMode::kNever,
                                   .plain = true});
        const fs::path out = dir_ / "fonts.txt";
        ASSERT_TRUE(doc_.SaveAsText(out, -1)) << doc_.GetLastError();
        EXPECT_EQ(test::ReadFileBytes(out), Utf16Le(c.text));
    }
}

// Lines of sub-domains come at the place of the sub-domain; chained runs make one line.
TEST(TextLines, FollowTheDomainTreeAndTheRunChains) {
    auto run = [](std::u16string text) {
        auto r = std::make_unique<model::PDFTextRun>();
        r->text = std::move(text);
        return r;
    };
    model::PDFObjectDomain page;
    auto head = run(u"one ");
    auto tail = run(u"line");
    head->LinkNext(tail.get());
    ASSERT_TRUE(page.Add(std::move(head)));
    ASSERT_TRUE(page.Add(std::move(tail)));
    auto sub = std::make_unique<model::PDFObjectDomain>();
    ASSERT_TRUE(sub->Add(run(u"inner a")));
    ASSERT_TRUE(sub->Add(run(u"inner b")));
    ASSERT_TRUE(page.Add(std::move(sub)));
    auto removed = run(u"gone");
    removed->removed = true;
    ASSERT_TRUE(page.Add(std::move(removed)));
    ASSERT_TRUE(page.Add(run(u"last")));
    std::u16string out;
    AppendTextLines(page, &out);
    EXPECT_EQ(out, u"one line\r\ninner a\r\ninner b\r\nlast\r\n");
}

// ---- text: real producers against pdftotext ----

// Whole pages of text made by LibreOffice and pdflatex, compared with pdftotext after white
// space is removed: a normalised edit distance (edits / longer length) of at most 0.02 per
// page. The order of table cells and the ligatures are where the two may differ.
TEST_F(ExportTest, TextOfProducersPdfsMatchesPdftotext) {
    for (const char* name : {"office-table.pdf", "latex-ligatures.pdf", "cairo-cid.pdf"}) {
        SCOPED_TRACE(name);
        const fs::path input = test::FixturesDir() / name;
        ASSERT_TRUE(Open(input));
        doc_.SetConversionOptions(
            {.layout = model::LayoutKind::kTextOnly, .ocr = model::OcrMode::kNever, .plain = true});
        const fs::path out = dir_ / (std::string(name) + ".txt");
        ASSERT_TRUE(doc_.SaveAsText(out, -1)) << doc_.GetLastError();
        const std::string report =
            RunChecked({"/usr/bin/python3", kCheck, "text", input.string(), out.string()});
        EXPECT_EQ(Findings(report, "BOM"), std::vector<std::string>{"ok"});
        EXPECT_EQ(Findings(report, "ENDS"), std::vector<std::string>{"0"});
        const auto pages = Findings(report, "PAGES");
        ASSERT_EQ(pages.size(), 1u) << report;
        std::istringstream counts(pages[0]);
        int ours = 0;
        int theirs = 0;
        counts >> ours >> theirs;
        EXPECT_EQ(ours, theirs);
        for (const std::string& page : Findings(report, "PAGE")) {
            std::istringstream fields(page);
            int n = 0;
            double d = 1;
            fields >> n >> d;
            EXPECT_LE(d, 0.02) << "page " << n << "\n" << report;
        }
    }
}

// ---- failures ----

TEST_F(ExportTest, UnwritableFolderOrCancelLeavesNoPartialFile) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addPage(TextPage({"One"}));
    pdf.addPage(TextPage({"Two"}));
    ASSERT_TRUE(Open(Save(pdf, "two.pdf")));
    test::WriteFileBytes(dir_ / "plain", "a regular file");
    const fs::path below = dir_ / "plain" / "out";

    EXPECT_FALSE(doc_.SaveAsText(below.string() + ".txt", -1));
    EXPECT_NE(doc_.GetLastError().find("cannot be written"), std::string::npos)
        << doc_.GetLastError();
    EXPECT_FALSE(doc_.SaveAsHtml(below.string() + ".html", -1, false, false));
    EXPECT_NE(doc_.GetLastError().find("cannot be written"), std::string::npos)
        << doc_.GetLastError();
    EXPECT_EQ(test::ReadFileBytes(dir_ / "plain"), "a regular file");

    // A cancel after the first page leaves the earlier file as it was, and no temporary.
    struct Stop {
        static bool AfterFirst(void*, int done, int, int) { return done < 1; }
    };
    doc_.SetProgressCallback(&Stop::AfterFirst, nullptr);
    test::WriteFileBytes(dir_ / "keep.txt", "old text");
    test::WriteFileBytes(dir_ / "keep.html", "old html");
    EXPECT_FALSE(doc_.SaveAsText(dir_ / "keep.txt", -1));
    EXPECT_FALSE(doc_.SaveAsHtml(dir_ / "keep.html", -1, false, false));
    EXPECT_EQ(test::ReadFileBytes(dir_ / "keep.txt"), "old text");
    EXPECT_EQ(test::ReadFileBytes(dir_ / "keep.html"), "old html");
    doc_.SetProgressCallback(nullptr, nullptr);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keep.html", "keep.txt", "plain", "two.pdf"}));
}

// ---- HTML ----

TEST(HtmlFiles, OnePerPageNumberedBeforeTheExtension) {
    struct Case {
        const char* path;
        int k;
        const char* expected;
    } cases[] = {
        {"/d/out.html", 0, "/d/out.html"},    {"/d/out.html", 1, "/d/out1.html"},
        {"/d/out.html", 12, "/d/out12.html"}, {"/d/out", 2, "/d/out2"},
        {"/d.x/out", 1, "/d.x/out1"},         {"/d/a.b.htm", 3, "/d/a.b3.htm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlPageFileName(c.path, c.k).string(), c.expected) << c.path << " " << c.k;
}

// The findings of html_check.py.
std::string HtmlReport(const fs::path& html) {
    return RunChecked({"/usr/bin/python3", kHtmlCheck, html.string()});
}

TEST_F(ExportTest, MarkupInTheTextIsEscaped) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.setInfo("Title", "<b>T&itle</b>");
    pdf.addPage(TextPage({"<script>alert\\(1\\)</script> & \"q\" 'a'", "a<b>c"}));
    ASSERT_TRUE(Open(Save(pdf, "markup.pdf")));
    const fs::path out = dir_ / "markup.html";
    ASSERT_TRUE(doc_.SaveAsHtml(out, -1, false, false)) << doc_.GetLastError();
    const std::string report = HtmlReport(out);
    EXPECT_EQ(Findings(report, "NEST"), std::vector<std::string>{}) << report;
    EXPECT_EQ(Findings(report, "CRLF"), std::vector<std::string>{}) << report;
    EXPECT_EQ(Findings(report, "TITLE"), std::vector<std::string>{"<b>T&itle</b>"});
    EXPECT_EQ(Findings(report, "P"),
              (std::vector<std::string>{"<script>alert(1)</script> & \"q\" 'a'", "a<b>c"}));
    for (const std::string& tag : Findings(report, "START"))
        EXPECT_TRUE(tag.rfind("script", 0) != 0 && tag.rfind("b ", 0) != 0 && tag != "b") << tag;
}

// A CID font whose ToUnicode map gives its glyphs characters beyond U+FFFF (a
// mathematical bold capital, Old Hungarian, Bhaiksuki, an emoji, a CJK extension B
// ideograph): the text file holds each as a surrogate pair, the HTML as one character
// reference, as pdftotext reads them.
TEST_F(ExportTest, CharactersBeyondTheBasicPlaneKeepTheirText) {
    const fs::path face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(fs::exists(face)) << "scripts/install-deps.sh installs fonts-dejavu-core";
    const std::u32string shown = U"ABCDE";
    const std::u32string meant = U"\U0001D400\U00010C80\U00011C00\U0001F600\U00020000";
    test::PdfBuilder pdf;
    test::AddMappedGlyphsPage(pdf, face, shown, meant);
    const fs::path in = Save(pdf, "astral.pdf");
    const std::string utf8 = "\U0001D400\U00010C80\U00011C00\U0001F600\U00020000";
    if (test::HaveProgram("pdftotext")) {
        const auto r = test::RunCommand({"pdftotext", in.string(), "-"});
        EXPECT_NE(r.output.find(utf8), std::string::npos) << r.output;
    }
    ASSERT_TRUE(Open(in));
    const fs::path txt = dir_ / "astral.txt";
    ASSERT_TRUE(doc_.SaveAsText(txt, -1)) << doc_.GetLastError();
    EXPECT_EQ(test::ReadFileBytes(txt),
              "\xFF\xFE" + Utf16Le(u"\U0001D400\U00010C80\U00011C00\U0001F600\U00020000\r\n"));
    const fs::path html = dir_ / "astral.html";
    ASSERT_TRUE(doc_.SaveAsHtml(html, -1, false, false)) << doc_.GetLastError();
    const std::string markup = test::ReadFileBytes(html);
    EXPECT_NE(markup.find("&#119808;&#68736;&#72704;&#128512;&#131072;"), std::string::npos)
        << markup;
    EXPECT_EQ(Findings(HtmlReport(html), "P"), std::vector<std::string>{utf8});
}

// Only horizontal, filled text lines become paragraphs: stroke-only text and text turned
// by a quarter turn are left out.
TEST_F(ExportTest, HtmlWritesHorizontalFilledLinesOnly) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addPage(TextPage({"Kept line", "Second kept line"}) +
                "BT 1 Tr /F1 12 Tf 72 600 Td (Stroked only) Tj ET\n"
                "BT /F1 12 Tf 0 1 -1 0 400 300 Tm (Turned text) Tj ET\n");
    ASSERT_TRUE(Open(Save(pdf, "kinds.pdf")));
    doc_.SetConversionOptions({.ocr = model::OcrMode::kNever, .auto_rotate = false});
    const fs::path out = dir_ / "kinds.html";
    ASSERT_TRUE(doc_.SaveAsHtml(out, -1, false, false)) << doc_.GetLastError();
    EXPECT_EQ(Findings(HtmlReport(out), "P"),
              (std::vector<std::string>{"Kept line", "Second kept line"}));
}

// Text filled in one colour and stroked in another is written like any filled line, once,
// whether or not the page's graphics become one picture; the picture does not hold it.
TEST_F(ExportTest, HtmlWritesTextFilledAndStrokedInTwoColoursOnce) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addPage(TextPage({"Plain line"}) +
                "1 0 0 rg 0 0 1 RG BT 2 Tr /F1 24 Tf 72 500 Td (Two colours) Tj ET\n"
                "0 0.6 0 rg 100 100 150 60 re f\n");
    ASSERT_TRUE(Open(Save(pdf, "outlined.pdf")));
    doc_.SetConversionOptions({.ocr = model::OcrMode::kNever});
    for (const bool graphics_as_image : {false, true}) {
        SCOPED_TRACE(graphics_as_image ? "page graphics as a picture" : "graphics as spans");
        const fs::path out = dir_ / (graphics_as_image ? "outlined-picture.html" : "outlined.html");
        ASSERT_TRUE(doc_.SaveAsHtml(out, -1, false, graphics_as_image)) << doc_.GetLastError();
        std::vector<std::string> paragraphs = Findings(HtmlReport(out), "P");
        std::sort(paragraphs.begin(), paragraphs.end());
        EXPECT_EQ(paragraphs, (std::vector<std::string>{"Plain line", "Two colours"}));
        if (!graphics_as_image)
            continue;
        const auto pictures =
            Findings(RunChecked({"/usr/bin/python3", kCheck, "images", out.string()}), "IMG");
        ASSERT_EQ(pictures.size(), 1u);
        const std::string boxes = RunChecked(
            {"/usr/bin/python3", kCheck, "boxes",
             (dir_ / pictures[0].substr(0, pictures[0].find(' '))).string(), "255,0,0", "0,0,255",
             "0,153,0"});
        EXPECT_EQ(Findings(boxes, "NONE"), (std::vector<std::string>{"255,0,0", "0,0,255"}))
            << boxes;
    }
}

// The HTML export loads the fonts of its whole page range before the first page: the fonts
// of each page's resources and of the forms there, drawn or not; none of other pages, and
// none left from an earlier export.
TEST_F(ExportTest, HtmlRegistersTheFontsOfItsPageRangeUpFront) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addStandardFont("F2", "Courier");
    pdf.addStandardFont("F3", "Times-Roman");
    pdf.addStandardFont("F4", "Times-Bold");
    pdf.addForm("Fx", "BT /F3 12 Tf 0 0 Td (Never drawn) Tj ET", {0, 0, 100, 100}, std::nullopt,
                {"F3"});
    pdf.addPage(TextPage({"First"}), {.resources = {"F1"}});
    pdf.addPage(TextPage({"Second"}), {.resources = {"F1", "F2", "Fx"}});
    pdf.addPage("BT /F4 12 Tf 72 720 Td (Third) Tj ET", {.resources = {"F4"}});
    ASSERT_TRUE(Open(Save(pdf, "fonts.pdf")));
    const auto font = [&](int page, const char* name) {
        const pdf::CosObject resources = doc_.GetPdf()->page(page).resources();
        if (name[0] == 'F' && name[1] == '3')
            return resources.get("XObject").get("Fx").get("Resources").get("Font").get(name);
        return resources.get("Font").get(name);
    };
    const pdf::CosObject helvetica = font(0, "F1");
    const pdf::CosObject courier = font(1, "F2");
    const pdf::CosObject times = font(1, "F3");
    const pdf::CosObject bold = font(2, "F4");
    ASSERT_TRUE(courier.isDictionary() && times.isDictionary() && bold.isDictionary());
    struct Case {
        const char* name;
        int page;
        bool file_per_page;
        std::vector<const pdf::CosObject*> loaded;
        std::vector<const pdf::CosObject*> absent;
    } cases[] = {
        {"all pages", -1, false, {&helvetica, &courier, &times, &bold}, {}},
        {"all pages, a file each", -1, true, {&helvetica, &courier, &times, &bold}, {}},
        {"the second page", 1, false, {&helvetica, &courier, &times}, {&bold}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(doc_.SaveAsHtml(dir_ / "fonts.html", c.page, c.file_per_page, false))
            << doc_.GetLastError();
        for (const pdf::CosObject* f : c.loaded)
            EXPECT_NE(doc_.GetFonts().FindFont(*f), nullptr) << f->get("BaseFont").nameValue();
        for (const pdf::CosObject* f : c.absent)
            EXPECT_EQ(doc_.GetFonts().FindFont(*f), nullptr) << f->get("BaseFont").nameValue();
    }
}

TEST_F(ExportTest, OneFilePerPageWithAndWithoutExtension) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    for (const char* word : {"First", "Second", "Third"})
        pdf.addPage(TextPage({word}));
    ASSERT_TRUE(Open(Save(pdf, "pages.pdf")));
    struct Case {
        const char* out;
        std::vector<const char*> files;
    } cases[] = {{"out.html", {"out.html", "out1.html", "out2.html"}},
                 {"out", {"out", "out1", "out2"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        ASSERT_TRUE(doc_.SaveAsHtml(dir_ / c.out, -1, true, false)) << doc_.GetLastError();
        const char* words[] = {"First", "Second", "Third"};
        for (std::size_t k = 0; k < c.files.size(); ++k) {
            const std::string report = HtmlReport(dir_ / c.files[k]);
            EXPECT_EQ(Findings(report, "P"), std::vector<std::string>{words[k]});
        }
    }
    // All pages into one file: one head and one body, the pages stacked.
    ASSERT_TRUE(doc_.SaveAsHtml(dir_ / "all.html", -1, false, false));
    const std::string report = HtmlReport(dir_ / "all.html");
    EXPECT_EQ(Findings(report, "P"), (std::vector<std::string>{"First", "Second", "Third"}));
    int bodies = 0;
    std::vector<std::string> tops;
    for (const std::string& tag : Findings(report, "START")) {
        bodies += tag.rfind("body", 0) == 0;
        if (tag.rfind("p ", 0) == 0)
            tops.push_back(tag.substr(tag.find("top:")));
    }
    EXPECT_EQ(bodies, 1);
    // The page is 792pt high: every page's line sits 792pt below the one before.
    ASSERT_EQ(tops.size(), 3u);
    const double first = std::stod(tops[0].substr(4));
    EXPECT_NEAR(std::stod(tops[1].substr(4)) - first, 792, 0.1);
    EXPECT_NEAR(std::stod(tops[2].substr(4)) - first, 2 * 792, 0.1);
}

// Two BOX findings ("<colour> x0 y0 x1 y1 pixels") whose edges lie within `pixels`.
void ExpectSameBox(const std::string& ours, const std::string& theirs, int pixels) {
    std::istringstream a(ours);
    std::istringstream b(theirs);
    std::string name;
    int ax[4], bx[4];
    a >> name >> ax[0] >> ax[1] >> ax[2] >> ax[3];
    b >> name >> bx[0] >> bx[1] >> bx[2] >> bx[3];
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(ax[i], bx[i], pixels) << "edge " << i << ": " << ours << " | " << theirs;
}

// Two pages with coloured words, a filled rectangle, a 1pt rule, a diagonal line and
// images (one picture drawn twice, another hanging 20 % over the right edge), exported into
// one file and drawn by Chromium; pdftoppm draws the same pages at the same resolution.
class HtmlRenderTest : public ExportTest {
protected:
    static constexpr int kDpi = 96;

    test::PdfBuilder& Build(test::PdfBuilder& pdf) {
        pdf.addStandardFont("F1", "Helvetica");
        // Checkers of two close shades, so that the pictures stay pictures (a picture of
        // one colour becomes a filled rectangle) and each still reads as one colour.
        auto checker = [](const std::string& a, const std::string& b) {
            test::ImageSpec image;
            image.width = image.height = 10;
            for (int i = 0; i < 100; ++i)
                image.samples += (i / 10 + i % 10) % 2 == 0 ? a : b;
            return image;
        };
        pdf.addImage("Im1",
                     checker(std::string("\x80\x00\x80", 3), std::string("\x70\x00\x70", 3)));
        pdf.addImage("Im2",
                     checker(std::string("\xff\x80\x00", 3), std::string("\xf0\x80\x00", 3)));
        pdf.addPage(
            "1 0 0 rg BT /F1 24 Tf 72 700 Td (Alpha) Tj ET\n"
            "0 0 1 rg BT /F1 18 Tf 300 500 Td (Bravo words) Tj ET\n"
            "0 0.6 0 rg 100 100 150 60 re f\n"
            "1 0 1 RG 1 w 72 300 m 500 300 l S\n"
            "0 1 1 RG 2 w 72 200 m 200 250 l S\n");
        pdf.addPage(
            "0.5 0.25 0 rg BT /F1 20 Tf 100 600 Td (Charlie) Tj ET\n"
            "q 100 0 0 100 100 350 cm /Im1 Do Q\n"
            "q 50 0 0 50 300 350 cm /Im1 Do Q\n"
            "q 100 0 0 100 532 100 cm /Im2 Do Q\n");
        return pdf;
    }
};

TEST_F(HtmlRenderTest, ChromiumDrawsTheHtmlWherePdftoppmDrawsThePdf) {
    ASSERT_TRUE(test::HaveProgram("chromium")) << "install it with scripts/install-deps.sh";
    test::PdfBuilder pdf;
    const fs::path input = Save(Build(pdf), "render.pdf");
    ASSERT_TRUE(Open(input));
    doc_.SetConversionOptions({.ocr = model::OcrMode::kNever});
    const fs::path html = dir_ / "render.html";
    ASSERT_TRUE(doc_.SaveAsHtml(html, -1, false, false)) << doc_.GetLastError();

    // The pictures: one file for the picture drawn twice, the cut one of its own, all
    // decodable; the cut picture keeps 80 % of its columns.
    const std::string images = RunChecked({"/usr/bin/python3", kCheck, "images", html.string()});
    EXPECT_EQ(Findings(images, "BAD"), std::vector<std::string>{}) << images;
    const auto found = Findings(images, "IMG");
    ASSERT_EQ(found.size(), 3u) << images << test::ReadFileBytes(html);
    EXPECT_EQ(found[0], found[1]);
    int cut_width = 0;
    int cut_height = 0;
    std::istringstream(found[2].substr(found[2].find(' '))) >> cut_width >> cut_height;
    EXPECT_EQ(cut_width * 10, cut_height * 8) << found[2];

    // The structure: the rectangle, the rule 1pt + 1 twip high, nothing for the diagonal.
    const std::string report = HtmlReport(html);
    std::vector<std::string> spans;
    for (const std::string& tag : Findings(report, "START"))
        if (tag.rfind("span style=position:absolute", 0) == 0)
            spans.push_back(tag);
    ASSERT_EQ(spans.size(), 2u) << report;
    EXPECT_NE(spans[0].find("background-color:#009900"), std::string::npos) << spans[0];
    EXPECT_NE(spans[1].find("height:1.05pt"), std::string::npos) << spans[1];
    EXPECT_NE(spans[1].find("background-color:#ff00ff"), std::string::npos) << spans[1];

    // Chromium's drawing of the file (both pages, stacked) against pdftoppm's.
    const int w = 612 * kDpi / 72;
    const int h = 792 * kDpi / 72;
    const fs::path shot = dir_ / "chromium.png";
    RunChecked({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                "--force-device-scale-factor=1", "--user-data-dir=" + (dir_ / "profile").string(),
                "--window-size=" + std::to_string(w) + "," + std::to_string(2 * h),
                "--screenshot=" + shot.string(), "file://" + html.string()},
               180);
    ASSERT_TRUE(fs::exists(shot));
    RunChecked({"pdftoppm", "-r", std::to_string(kDpi), "-png", input.string(),
                (dir_ / "poppler").string()});
    const fs::path stacked = dir_ / "poppler.png";
    RunChecked({"/usr/bin/python3", kCheck, "stack", stacked.string(),
                (dir_ / "poppler-1.png").string(), (dir_ / "poppler-2.png").string()});

    const std::vector<std::string> colours = {"255,0,0",  "0,0,255",   "0,153,0",  "255,0,255",
                                              "128,64,0", "128,0,128", "255,128,0"};
    std::vector<std::string> args = {"/usr/bin/python3", kCheck, "boxes", ""};
    args.insert(args.end(), colours.begin(), colours.end());
    args[3] = shot.string();
    const auto ours = Findings(RunChecked(args), "BOX");
    args[3] = stacked.string();
    const auto theirs = Findings(RunChecked(args), "BOX");
    ASSERT_EQ(ours.size(), colours.size());
    ASSERT_EQ(theirs.size(), colours.size());
    // Edges within 3 pixels (2.25pt): the browser's line box and font rasteriser place
    // glyphs a little differently from poppler's (1 pixel here).
    for (std::size_t k = 0; k < colours.size(); ++k)
        ExpectSameBox(ours[k], theirs[k], 3);
}

// With the page graphics as one picture, each page gets one page-sized picture under its
// text, drawn without the text; the rectangles, rules and images are in it, not in the HTML.
TEST_F(HtmlRenderTest, PageGraphicsBecomeOnePictureUnderTheText) {
    test::PdfBuilder pdf;
    const fs::path input = Save(Build(pdf), "graphics.pdf");
    ASSERT_TRUE(Open(input));
    doc_.SetConversionOptions({.ocr = model::OcrMode::kNever});
    const fs::path html = dir_ / "graphics.html";
    ASSERT_TRUE(doc_.SaveAsHtml(html, -1, false, true)) << doc_.GetLastError();

    const std::string report = HtmlReport(html);
    EXPECT_EQ(Findings(report, "P"), (std::vector<std::string>{"Alpha", "Bravo words", "Charlie"}));
    std::vector<std::string> images;
    for (const std::string& tag : Findings(report, "START")) {
        EXPECT_NE(tag.rfind("span ", 0), 0u) << "graphics left in the HTML: " << tag;
        if (tag.rfind("img ", 0) == 0)
            images.push_back(tag);
    }
    ASSERT_EQ(images.size(), 2u) << report;
    for (std::size_t k = 0; k < images.size(); ++k) {
        const std::string top = k == 0 ? "top:0pt;" : "top:792pt;";
        EXPECT_NE(images[k].find("left:0pt;" + top + "width:612pt;height:792pt;"),
                  std::string::npos)
            << images[k];
    }
    const auto pictures =
        Findings(RunChecked({"/usr/bin/python3", kCheck, "images", html.string()}), "IMG");
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].substr(pictures[0].find(' ')), " 816 1056");

    // The first page's picture against poppler's drawing: the text colours are missing, the
    // rectangle and the diagonal line are where poppler draws them. (The 1pt rule is left
    // out here: at 96 dpi it covers two pixel rows in part, which poppler's stroke
    // adjustment draws as one full row and our renderer as two paler ones.)
    RunChecked({"pdftoppm", "-r", std::to_string(kDpi), "-f", "1", "-l", "1", "-png",
                input.string(), (dir_ / "page").string()});
    const std::vector<std::string> colours = {"255,0,0", "0,0,255", "0,153,0", "0,255,255"};
    std::vector<std::string> args = {
        "/usr/bin/python3", kCheck, "boxes",
        (dir_ / pictures[0].substr(0, pictures[0].find(' '))).string()};
    args.insert(args.end(), colours.begin(), colours.end());
    const std::string ours = RunChecked(args);
    EXPECT_EQ(Findings(ours, "NONE"), (std::vector<std::string>{"255,0,0", "0,0,255"})) << ours;
    args[3] = (dir_ / "page-1.png").string();
    const auto theirs = Findings(RunChecked(args), "BOX");
    const auto drawn = Findings(ours, "BOX");
    ASSERT_EQ(drawn.size(), 2u) << ours;
    ASSERT_EQ(theirs.size(), 4u);
    for (std::size_t k = 0; k < drawn.size(); ++k)
        ExpectSameBox(drawn[k], theirs[k + 2], 2);
}

}  // namespace
}  // namespace orvel::engine
