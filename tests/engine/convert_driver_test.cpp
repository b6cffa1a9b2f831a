// The conversion driver and the page loader on PDFs written by the fixture builder: the
// writer's calling order, page ranges, progress and cancel, single worksheets, automatic
// rotation, over-large pages, the scanned-document test and real .doc/.rtf/.xls outputs
// read back by independent readers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "engine/pdf_document.h"
#include "model/objects/shape.h"
#include "tests/engine/engine_test_util.h"
#include "tests/engine/recording_writer.h"
#include "model/statistics_keys.h"

namespace orvel::engine {
namespace {

using ::testing::ElementsAre;
using testing::EngineTest;
using ::testing::HasSubstr;
using testing::RecordingWriter;

std::string TextPage(const std::string& text, double y = 700) {
    return "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

class ConvertTest : public EngineTest {
protected:
    // Saves a document of the given page contents and opens it.
    void OpenPages(const std::vector<std::string>& pages, const test::PageOptions& options = {}) {
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.setInfo("Title", "Driver sample");
        for (const auto& p : pages)
            pdf.addPage(p, options);
        path_ = dir_.path() / ("in" + std::to_string(serial_++) + ".pdf");
        pdf.save(path_);
        ASSERT_TRUE(doc_.Open(path_));
        doc_.SetConversionOptions({.ocr = model::OcrMode::kNever});
    }

    // Progress calls recorded; cancel_at: the number of the call that answers false.
    struct Progress {
        std::vector<std::pair<int, int>> calls;
        int cancel_at = -1;
    };
    static bool OnProgress(void* user, int done, int total, int) {
        auto* p = static_cast<Progress*>(user);
        p->calls.emplace_back(done, total);
        return static_cast<int>(p->calls.size()) - 1 != p->cancel_at;
    }

    std::filesystem::path path_;
};

std::vector<std::string> Pages(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        const bool info = c.starts_with("Set") && !c.starts_with("SetCharFormat") &&
                          !c.starts_with("SetLineStyle") && !c.starts_with("SetFillStyle");
        if (c.starts_with("Open") || info || c.starts_with("BeginPage") ||
            c.starts_with("EndPage") || c == "Close" || c == "IsWithinVertexLimit")
            out.push_back(c);
    }
    return out;
}

TEST_F(ConvertTest, WriterCallsFollowTheDocumentOrder) {
    OpenPages({TextPage("one"), TextPage("two")});
    RecordingWriter w;
    doc_.SetOutputMode(model::kOutputDoc);
    ASSERT_TRUE(doc_.ConvertDocument(&w, dir_.path() / "out.doc", -1));
    // A Word section's bottom margin is 0: its text flows from the top margin and must not
    // be stopped short of the page's bottom edge.
    EXPECT_THAT(Pages(w.calls), ElementsAre("Open", "SetTitle Driver sample",
                                            "SetCreator Orvel PDF Creator Pro 6.3.0.467",
                                            "BeginPage 12240 15840 1417 1417 720 0", "EndPage 0",
                                            "BeginPage 12240 15840 1417 1417 720 0", "EndPage 1",
                                            "IsWithinVertexLimit", "Close"));
    // The text of each page reaches the writer between its BeginPage and EndPage.
    std::string text;
    for (const auto& c : w.calls)
        if (c.starts_with("WriteText "))
            text += c.substr(10);
    EXPECT_THAT(text, HasSubstr("one"));
    EXPECT_THAT(text, HasSubstr("two"));
}

TEST_F(ConvertTest, OnePageOfSeveral) {
    OpenPages({TextPage("a"), TextPage("b"), TextPage("c")});
    Progress progress;
    doc_.SetProgressCallback(OnProgress, &progress);
    RecordingWriter w;
    ASSERT_TRUE(doc_.ConvertDocument(&w, dir_.path() / "out.doc", 1));
    EXPECT_THAT(progress.calls, ElementsAre(std::pair(0, 1), std::pair(1, 1)));
    EXPECT_EQ(std::count_if(w.calls.begin(), w.calls.end(),
                            [](const std::string& c) { return c.starts_with("BeginPage"); }),
              1);
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "EndPage 1"), 1);
    EXPECT_FALSE(doc_.ConvertDocument(&w, dir_.path() / "out.doc", 3));
}

TEST_F(ConvertTest, CancelAtTheFirstProgressClosesBeforeAnyPage) {
    OpenPages({TextPage("a"), TextPage("b")});
    Progress progress;
    progress.cancel_at = 0;
    doc_.SetProgressCallback(OnProgress, &progress);
    RecordingWriter w;
    EXPECT_FALSE(doc_.ConvertDocument(&w, dir_.path() / "out.doc", -1));
    EXPECT_EQ(w.closes, 1);
    EXPECT_EQ(std::count_if(w.calls.begin(), w.calls.end(),
                            [](const std::string& c) { return c.starts_with("BeginPage"); }),
              0);
}

TEST_F(ConvertTest, AWriterThatCannotOpenEndsTheConversion) {
    OpenPages({TextPage("a")});
    RecordingWriter w;
    w.open_result = false;
    EXPECT_FALSE(doc_.ConvertDocument(&w, dir_.path() / "out.doc", -1));
    EXPECT_THAT(Pages(w.calls), ElementsAre("Open"));
}

// Every output format says why its file could not be made; a success leaves no reason.
TEST_F(ConvertTest, AnOutputThatCannotBeMadeSaysWhy) {
    OpenPages({TextPage("a")});
    const auto folder = dir_.path() / "taken.doc";
    std::filesystem::create_directories(folder);
    const auto nowhere = dir_.path() / "no" / "such" / "folder" / "out.doc";
    using Convert = bool (PDFDocument::*)(const std::filesystem::path&, int);
    const std::pair<const char*, Convert> formats[] = {{"doc", &PDFDocument::ConvertToDoc},
                                                       {"rtf", &PDFDocument::ConvertToRtf},
                                                       {"xls", &PDFDocument::ConvertToXls}};
    for (const auto& [name, convert] : formats) {
        SCOPED_TRACE(name);
        EXPECT_FALSE((doc_.*convert)(folder, -1));
        EXPECT_THAT(doc_.GetLastError(), HasSubstr("folder"));
        EXPECT_FALSE((doc_.*convert)(nowhere, -1));
        EXPECT_THAT(doc_.GetLastError(), HasSubstr((dir_.path() / "no").string()));
        EXPECT_FALSE((doc_.*convert)(dir_.path() / "out", 3));
        EXPECT_THAT(doc_.GetLastError(), HasSubstr("no page 4"));
        EXPECT_TRUE((doc_.*convert)(dir_.path() / (std::string("out.") + name), -1));
        EXPECT_EQ(doc_.GetLastError(), "");
    }
}

TEST_F(ConvertTest, ASingleWorksheetHasOnePageAndShiftsLaterPagesDown) {
    test::PageOptions small;
    OpenPages({TextPage("a"), TextPage("b"), TextPage("c")});
    doc_.SetSingleWorksheet(true);
    doc_.SetOutputMode(model::kOutputXls);
    RecordingWriter w;
    ASSERT_TRUE(doc_.ConvertDocument(&w, dir_.path() / "out.xls", -1));
    EXPECT_THAT(Pages(w.calls), ElementsAre("Open", "SetTitle Driver sample",
                                            "SetCreator Orvel PDF Creator Pro 6.3.0.467",
                                            "BeginPage 12240 15840 1417 1417 720 1417", "EndPage 1",
                                            "IsWithinVertexLimit", "Close"));
    EXPECT_EQ(doc_.GetSheetOffset(), 3 * 15840);
}

TEST_F(ConvertTest, APageThatFailsToLoadStillGetsAnEmptyPage) {
    OpenPages({TextPage("a")});
    int w = 0;
    int h = 0;
    model::tRect margins{};
    EXPECT_FALSE(doc_.LoadPage(1, &w, &h, nullptr, &margins));
    EXPECT_EQ(w, 11520);
    EXPECT_EQ(h, 15840);
}

TEST_F(ConvertTest, OverLargePagesAreScaledDown) {
    test::PageOptions big;
    big.mediaBox = {0, 0, 2382, 1191};
    OpenPages({TextPage("wide")}, big);
    int w = 0;
    int h = 0;
    ASSERT_TRUE(doc_.LoadPage(0, &w, &h, nullptr, nullptr));
    EXPECT_EQ(w, 23820);
    EXPECT_EQ(h, 11910);
    EXPECT_DOUBLE_EQ(doc_.State().page_scale, 0.5);
}

// Runs turned by a quarter turn, one character each.
std::string UpwardText(int runs) {
    std::string s;
    for (int i = 0; i < runs; ++i)
        s += "BT /F1 12 Tf 0 1 -1 0 " + std::to_string(100 + 40 * i) + " 100 Tm (" +
             std::string(1, static_cast<char>('k' + i)) + ") Tj ET\n";
    return s;
}

TEST_F(ConvertTest, PagesOfVerticalTextAreLoadedUpright) {
    struct Case {
        std::string content;
        bool turned;
    };
    const std::vector<Case> cases = {
        {UpwardText(4), true},
        {UpwardText(3) + TextPage("f"), true},  // 3 of 4 runs: T = 3
        {UpwardText(1), false},                 // threshold below 1
        {UpwardText(1) + TextPage("a", 600) + TextPage("b", 500), false},
    };
    for (const auto& c : cases) {
        OpenPages({c.content});
        ASSERT_TRUE(doc_.LoadPage(0, nullptr, nullptr, nullptr, nullptr));
        const bool turned = !(doc_.GetLoadRotation() == pdf::kFixedIdentity);
        EXPECT_EQ(turned, c.turned) << c.content;
    }
    OpenPages({UpwardText(4)});
    doc_.SetConversionOptions({.ocr = model::OcrMode::kNever, .auto_rotate = false});
    ASSERT_TRUE(doc_.LoadPage(0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(doc_.GetLoadRotation() == pdf::kFixedIdentity);
}

TEST_F(ConvertTest, AnUprightLoadedPageIsWrittenAsHorizontalText) {
    OpenPages({UpwardText(4)});
    RecordingWriter w;
    ASSERT_TRUE(doc_.ConvertDocument(&w, dir_.path() / "out.doc", -1));
    std::string text;
    for (const auto& c : w.calls)
        if (c.starts_with("WriteText "))
            text += c.substr(10);
    EXPECT_THAT(text, HasSubstr("k"));
    // The page is turned too: its width and height swap.
    EXPECT_THAT(Pages(w.calls), ::testing::Contains(HasSubstr("BeginPage 15840 12240")));
}

TEST_F(ConvertTest, ScannedPagesAreRecognisedAndTheConversionStandsWithoutAnOcrEngine) {
    test::PdfBuilder pdf;
    test::ImageSpec grey;
    grey.width = 2;
    grey.height = 2;
    grey.colorSpace = "DeviceGray";
    grey.samples = std::string("\x10\x80\x80\x10", 4);
    pdf.addImage("Im1", grey);
    pdf.addPage("q 612 0 0 792 0 0 cm /Im1 Do Q");
    pdf.addPage("");
    const auto path = dir_.path() / "scan.pdf";
    pdf.save(path);
    ASSERT_TRUE(doc_.Open(path));
    doc_.SetConversionOptions({});
    ASSERT_TRUE(doc_.ConvertToDoc(dir_.path() / "scan.doc", -1));
    EXPECT_TRUE(doc_.LooksScanned(2));
    EXPECT_TRUE(doc_.LooksGrayScanned(2));
    EXPECT_FALSE(doc_.LooksScanned(3));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "scan.doc"));
    EXPECT_EQ(doc_.Statistics().Get(model::events::kNoOcrEngine), 1);
    // Only empty pages do not look scanned.
    OpenPages({""});
    RecordingWriter w;
    ASSERT_TRUE(doc_.ConvertDocument(&w, dir_.path() / "e.doc", -1));
    EXPECT_FALSE(doc_.LooksScanned(1));
}

TEST_F(ConvertTest, EachConversionCountsFromZero) {
    OpenPages({TextPage("one"), TextPage("two")});
    doc_.Count("left over");
    int first_blocks = -1;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RecordingWriter w;
        ASSERT_TRUE(doc_.ConvertDocument(&w, dir_.path() / "twice.doc", -1));
        EXPECT_EQ(doc_.Statistics().Get("left over"), 0);
        // The text blocks of this conversion only, not added to the last one's.
        const int blocks = doc_.Statistics().Get(model::events::kSubDomains);
        EXPECT_GE(blocks, 2);
        if (first_blocks < 0)
            first_blocks = blocks;
        EXPECT_EQ(blocks, first_blocks);
    }
}

TEST_F(ConvertTest, OcrAlwaysSkipsTheWriterButNotForExcel) {
    OpenPages({TextPage("a")});
    doc_.SetConversionOptions({.ocr = model::OcrMode::kAlways});
    RecordingWriter w;
    doc_.SetOutputMode(model::kOutputDoc);
    EXPECT_FALSE(doc_.ConvertDocument(&w, dir_.path() / "o.doc", -1));
    EXPECT_TRUE(w.calls.empty());
    doc_.SetOutputMode(model::kOutputXls);
    EXPECT_TRUE(doc_.ConvertDocument(&w, dir_.path() / "o.xls", -1));
    EXPECT_FALSE(w.calls.empty());
}

TEST_F(ConvertTest, ComplexPagesAreRecognised) {
    OpenPages({TextPage("a")});
    ASSERT_TRUE(doc_.LoadPage(0, nullptr, nullptr, nullptr, nullptr));
    doc_.SetOutputMode(model::kOutputDoc);
    auto add_shapes = [&](int n) {
        for (int i = 0; i < n; ++i) {
            auto s = std::make_unique<model::PDFShape>();
            s->paint_op = model::kPaintFill;
            doc_.GetPageDomain().Add(std::move(s));
        }
    };
    add_shapes(54999);
    EXPECT_FALSE(doc_.IsComplexPage());
    add_shapes(1);
    EXPECT_TRUE(doc_.IsComplexPage());
    doc_.SetOutputMode(model::kOutputTxt);
    EXPECT_FALSE(doc_.IsComplexPage());
    // The page is drawn without its text: the shapes go, the text stays, and the picture,
    // white since the page draws nothing but its text, is left out.
    doc_.SetOutputMode(model::kOutputDoc);
    doc_.RasterizeComplexPage(0, 12240, 15840, pdf::kFixedIdentity, nullptr, nullptr);
    EXPECT_EQ(doc_.Statistics().Get(model::events::kComplexPage), 1);
    EXPECT_EQ(doc_.Statistics().Get(model::events::kPageDrawnAsOnePicture), 1);
    EXPECT_TRUE(testing::Shapes(doc_.GetPageDomain()).empty());
    EXPECT_TRUE(testing::Images(doc_.GetPageDomain()).empty());
    EXPECT_GE(doc_.GetPageDomain().GetCount(), 1);

    ASSERT_TRUE(doc_.LoadPage(0, nullptr, nullptr, nullptr, nullptr));
    doc_.SetOutputMode(model::kOutputHtml);
    add_shapes(1);
    EXPECT_FALSE(doc_.IsComplexPage());
    doc_.SetHtmlPageGraphicsAsImage(true);
    EXPECT_TRUE(doc_.IsComplexPage());
}

// ---- real outputs, read back by independent readers ----

std::string Squeeze(const std::string& s) {
    std::string out;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// The text of a .doc as catdoc reads it, squeezed; empty without catdoc.
std::string CatDoc(const std::filesystem::path& doc) {
    if (!test::HaveProgram("catdoc"))
        return {};
    const auto r = test::RunCommand({"catdoc", "-w", doc.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Squeeze(r.output);
}

// Every cell of every sheet, as "row,column=value" lines with the values trimmed.
std::string XlsCells(const std::filesystem::path& xls) {
    const auto r = test::RunCommand({"/usr/bin/python3", "-c",
                                     "import sys, xlrd\nb = xlrd.open_workbook(sys.argv[1])\n"
                                     "for s in b.sheets():\n"
                                     "  for r in range(s.nrows):\n"
                                     "    for c in range(s.ncols):\n"
                                     "      v = str(s.cell_value(r, c)).strip()\n"
                                     "      if v: print('%d,%d=%s' % (r, c, v))\n",
                                     xls.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// Words set apart by a shift inside one string array, as pdflatex sets them, keep their
// space whatever the glyph before the gap: a wide one ("m", a digit) lost it once. Compared
// with the spaces, one between words.
TEST_F(ConvertTest, WordGapsAfterWideGlyphsStaySpaces) {
    ASSERT_TRUE(test::HaveProgram("catdoc")) << "scripts/install-deps.sh installs catdoc";
    OpenPages(
        {"BT /F1 12 Tf 72 700 Td [(Lorem)-250(ipsum)-250(sit)-250(quisquam)-250(12)-250"
         "(fish)-250(in)-250(section)-250(1)] TJ ET\n"});
    const auto doc = dir_.path() / "gaps.doc";
    ASSERT_TRUE(doc_.ConvertToDoc(doc, -1));
    const auto r = test::RunCommand({"catdoc", "-w", doc.string()});
    std::string words;
    for (char c : r.output) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!space)
            words += c;
        else if (!words.empty() && words.back() != ' ')
            words += ' ';
    }
    EXPECT_THAT(words, HasSubstr("Lorem ipsum sit quisquam 12 fish in section 1")) << r.output;
}

TEST_F(ConvertTest, DocRtfAndXlsOutputsOpenInOtherReaders) {
    OpenPages({TextPage("Hello engine world") + TextPage("Second line here", 650),
               TextPage("Page two text")});
    const auto doc = dir_.path() / "out.doc";
    const auto rtf = dir_.path() / "out.rtf";
    const auto xls = dir_.path() / "out.xls";
    ASSERT_TRUE(doc_.ConvertToDoc(doc, -1));
    ASSERT_TRUE(doc_.ConvertToRtf(rtf, -1));
    ASSERT_TRUE(doc_.ConvertToXls(xls, -1));
    if (test::HaveProgram("catdoc")) {
        const std::string t = CatDoc(doc);
        ASSERT_THAT(t, HasSubstr("Helloengineworld"));
        EXPECT_LT(t.find("Helloengineworld"), t.find("Secondlinehere"));
        EXPECT_LT(t.find("Secondlinehere"), t.find("Pagetwotext"));
    }
    if (test::HaveProgram("unrtf")) {
        const auto r = test::RunCommand({"unrtf", "--text", rtf.string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const std::string t = Squeeze(r.output);
        EXPECT_LT(t.find("Helloengineworld"), t.find("Secondlinehere"));
        EXPECT_LT(t.find("Secondlinehere"), t.find("Pagetwotext"));
        EXPECT_NE(t.find("Pagetwotext"), std::string::npos);
    }
    XlsCells(xls);  // opens; free text goes to text boxes, which have no cells
}

TEST_F(ConvertTest, ARuledTableFromLibreOfficeBecomesATableInEveryFormat) {
    const auto pdf = test::FixturesDir() / "office-table.pdf";
    ASSERT_TRUE(doc_.Open(pdf));
    doc_.SetConversionOptions({.ocr = model::OcrMode::kNever});
    const auto doc = dir_.path() / "t.doc";
    const auto rtf = dir_.path() / "t.rtf";
    const auto xls = dir_.path() / "t.xls";
    ASSERT_TRUE(doc_.ConvertToDoc(doc, -1));
    ASSERT_TRUE(doc_.ConvertToRtf(rtf, -1));
    ASSERT_TRUE(doc_.ConvertToXls(xls, -1));
    if (test::HaveProgram("antiword")) {
        const auto r = test::RunCommand({"antiword", doc.string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const std::string t = Squeeze(r.output);
        EXPECT_THAT(t, HasSubstr("Salesbyregion"));
        EXPECT_THAT(t, HasSubstr("|Region|January|February|"));
        EXPECT_THAT(t, HasSubstr("|North|1200|1350|"));
        EXPECT_THAT(t, HasSubstr("|Zürich|2100|2045|"));
        EXPECT_LT(t.find("Salesbyregion"), t.find("|Region|"));
    }
    // The table sits in a shape's text, which unrtf passes over: look at the file itself.
    const std::string rtf_text = test::ReadFileBytes(rtf);
    EXPECT_THAT(rtf_text, HasSubstr("\\trowd"));
    std::size_t rtf_cells = 0;
    for (std::size_t at = rtf_text.find("\\cell\r\n"); at != std::string::npos;
         at = rtf_text.find("\\cell\r\n", at + 1))
        ++rtf_cells;
    EXPECT_EQ(rtf_cells, 12u);  // four rows of three cells
    const std::string cells = XlsCells(xls);
    EXPECT_THAT(cells, HasSubstr("3,0=Region\n3,1=January\n3,2=February\n"));
    EXPECT_THAT(cells, HasSubstr("4,0=North\n4,1=1200\n4,2=1350\n"));
    EXPECT_THAT(cells, HasSubstr("6,0=Zürich\n6,1=2100\n6,2=2045\n"));
}

TEST_F(ConvertTest, CancelLeavesAClosedReadableFileWithThePagesSoFar) {
    OpenPages({TextPage("First page words"), TextPage("Second page words"),
               TextPage("Third page words")});
    Progress progress;
    progress.cancel_at = 2;  // after the second page
    doc_.SetProgressCallback(OnProgress, &progress);
    const auto out = dir_.path() / "cut.doc";
    EXPECT_FALSE(doc_.ConvertToDoc(out, -1));
    EXPECT_EQ(progress.calls.size(), 3u);
    ASSERT_TRUE(std::filesystem::exists(out));
    if (test::HaveProgram("catdoc")) {
        const std::string t = CatDoc(out);
        EXPECT_THAT(t, HasSubstr("Firstpagewords"));
        EXPECT_THAT(t, HasSubstr("Secondpagewords"));
        EXPECT_EQ(t.find("Thirdpagewords"), std::string::npos);
    }
    // The same for a workbook and an RTF file.
    progress.calls.clear();
    EXPECT_FALSE(doc_.ConvertToRtf(dir_.path() / "cut.rtf", -1));
    const std::string rtf = test::ReadFileBytes(dir_.path() / "cut.rtf");
    EXPECT_THAT(rtf, HasSubstr("Second"));
    EXPECT_EQ(rtf.find("Third"), std::string::npos);
    // Closed: the group of the document ends the file.
    EXPECT_EQ(Squeeze(rtf).back(), '}');
    progress.calls.clear();
    EXPECT_FALSE(doc_.ConvertToXls(dir_.path() / "cut.xls", -1));
    XlsCells(dir_.path() / "cut.xls");
}

// The paragraphs of a page as the writer gets them: "frame" or "box" for each frame and text
// box begun, and each paragraph's text with "|" at a plain end and "+" at an end that says
// the text goes on in the next paragraph.
std::vector<std::string> ParagraphTrace(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    std::string text;
    for (const std::string& c : calls) {
        if (c.starts_with("BeginFrame"))
            out.push_back("frame");
        else if (c.starts_with("BeginTextBox"))
            out.push_back("box");
        else if (c.starts_with("WriteText "))
            text += c.substr(10);
        else if (c.starts_with("EndParagraph")) {
            out.push_back(text + (c == "EndParagraph continued" ? "+" : "|"));
            text.clear();
        }
    }
    return out;
}

// A paragraph broken across two blocks: the last paragraph of the page's main flow (the left
// column) says that its text goes on; the paragraphs of the other block, a text box, end as
// usual.
TEST_F(ConvertTest, TheLastParagraphOfTheMainFlowGoesOn) {
    OpenPages({TextPage("The first column holds the start", 700) +
               TextPage("of a paragraph that is broken", 686) +
               TextPage("here and goes on", 672) +
               "BT /F1 12 Tf 330 694 Td (in the second column) Tj ET\n"
               "BT /F1 12 Tf 330 680 Td (to its very end.) Tj ET\n"});
    RecordingWriter w;
    doc_.SetOutputMode(model::kOutputDoc);
    ASSERT_TRUE(doc_.ConvertDocument(&w, dir_.path() / "out.doc", -1));
    EXPECT_THAT(ParagraphTrace(w.calls),
                ElementsAre("frame",
                            "The first column holds the start of a paragraph that is broken here "
                            "and goes on+",
                            "box", "in the second column to its very end.|"));
}

}  // namespace
}  // namespace orvel::engine
