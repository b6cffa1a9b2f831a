// Tables, hyperlink fields, bookmarks, text boxes, shapes and pictures of the Word writer.
#include <gtest/gtest.h>

#include <array>

#include "doc_test_support.h"
#include "tests/support/test_support.h"

namespace orvel::test::doc {
namespace {

using writers::MakeColor;
using writers::WRITER_PICTURE;
using writers::WRITER_TABLE_CELL;
using writers::WRITER_TEXT_BOX;

constexpr int kRed = MakeColor(255, 0, 0);

void WriteCell(DocWriter& w, const WRITER_TABLE_CELL& cell, const std::u16string& text) {
    w.BeginCell();
    ASSERT_TRUE(w.BeginParagraph(Para(1500, 3000)));
    auto f = Font();
    w.SetCharFormat(f);
    w.WriteText(text);
    w.EndCell(cell);
}

// The row-end paragraph lists (those with sprmPFTtp) in order.
std::vector<std::string> RowEnds(const Inspection& in) {
    std::vector<std::string> rows;
    for (const auto& r : in.Rows("papx"))
        if (r[2].find(Sprm(0x2417, {1})) != std::string::npos)
            rows.push_back(r[2]);
    return rows;
}

// The operand of the first sprm `code` in a list (hex), after its size field.
std::string Operand(const std::string& list, uint16_t code, int sizeBytes) {
    for (size_t i = 0; i + 4 <= list.size(); i += 2) {
        if (list.compare(i, 4, Hex16(code)) != 0 || i % 2)
            continue;
        const std::string size = list.substr(i + 4, 2 * sizeBytes);
        const long n = std::stol(size.substr(0, 2), nullptr, 16) +
                       (sizeBytes == 2 ? 256 * std::stol(size.substr(2, 2), nullptr, 16) : 0);
        return list.substr(i + 4 + 2 * sizeBytes, 2 * (sizeBytes == 2 ? n - 1 : n));
    }
    return {};
}

TEST(DocTable, RowDefinitionBordersAndWidths) {
    TempDir dir;
    const auto path = dir / "table.doc";
    WriteDocument(path, [](DocWriter& w) {
        BeginLetterPage(w);
        w.BeginTable(1440, 3000);
        // Row 1: every border pure red, 20 twips.
        w.BeginRow();
        WriteCell(w, Cell(0, 1000, kRed), u"A1");
        w.BeginCell();
        ASSERT_TRUE(w.BeginParagraph(Para(1500, 3000)));
        auto linked = Font();
        linked.hyperlink = "https://example.org/cell";
        w.SetCharFormat(linked);
        w.WriteText(u"B1");
        w.EndCell(Cell(1000, 2500, kRed));  // the link ends with its cell
        WriteCell(w, Cell(2500, 4000, kRed), u"C1");
        w.EndRow(400, false);
        // Row 2: one left border not a Word colour; a 700-twip border; a vertical merge.
        w.BeginRow();
        auto a2 = Cell(0, 1000, kRed);
        a2.leftColor = MakeColor(250, 0, 0);
        a2.rowSpan = 2;
        WriteCell(w, a2, u"A2");
        auto b2 = Cell(1000, 2500, kRed, 700);
        b2.shading = MakeColor(0, 255, 255);
        WriteCell(w, b2, u"B2");
        WriteCell(w, Cell(2500, 4000, kRed), u"C2");
        w.EndRow(500, false);
        w.BeginRow();
        auto a3 = Cell(0, 1000, kRed);
        a3.mergedAbove = true;
        WriteCell(w, a3, u"");
        WriteCell(w, Cell(1000, 2500, kRed), u"B3");
        auto c3 = Cell(2500, 4000, kRed);
        c3.hasBottom = false;
        WriteCell(w, c3, u"C3");
        w.EndRow(450, true);
        w.EndTable();
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    EXPECT_NE(
        in.Story(0).find("A1\\x07\\x13 HYPERLINK \"https://example.org/cell\" \\x14B1\\x15\\x07C1"
                         "\\x07\\x07A2"),
        std::string::npos)
        << in.Story(0);
    const auto rows = RowEnds(in);
    ASSERT_EQ(rows.size(), 3u) << in.raw;

    // Row 1: widths 1000, 1500, 1500; operand 1 + 8 + 60 = 69 bytes (size field 70).
    EXPECT_NE(rows[0].find(Hex16(0xD608) + "4600" + "03" + "0000" + "e803" + "c409" + "a00f"),
              std::string::npos)
        << rows[0];
    const std::string def1 = Operand(rows[0], 0xD608, 2);
    ASSERT_EQ(def1.size(), 2u * 69u);
    // First TC: twips width unit, width 1000, four single red borders of 8 eighths.
    EXPECT_EQ(def1.substr(18, 40),
              "0006e803"
              "08010600"
              "08010600"
              "08010600"
              "08010600");
    for (uint16_t sprm : {0xD61A, 0xD61B, 0xD61C, 0xD61D})
        EXPECT_EQ(rows[0].find(Hex16(sprm)), std::string::npos) << std::hex << sprm;
    EXPECT_NE(rows[0].find(Sprm(0x9407, {0x70, 0xFE})), std::string::npos);  // -400: exact
    EXPECT_NE(rows[0].find(Sprm(0x360D, {0x90})), std::string::npos);
    EXPECT_NE(rows[0].find(Sprm(0x940E, {0xA0, 0x05})), std::string::npos);
    EXPECT_NE(rows[0].find(Sprm(0x940F, {0xB8, 0x0B})), std::string::npos);
    EXPECT_NE(rows[0].find(Sprm(0xF614, {1, 0, 0})), std::string::npos);
    EXPECT_NE(rows[0].find(Sprm(0xF661, {3, 3, 0})), std::string::npos);
    EXPECT_EQ(rows[0].find(Hex16(0xD612)), std::string::npos);

    // Row 2: only the left colours are written; the first cell starts a merge; the wide
    // border is held at 255 eighths instead of wrapping; the shaded cell gets cyan.
    EXPECT_NE(rows[1].find(Hex16(0xD61B) + "0c" + "fa000000" + "ff000000" + "ff000000"),
              std::string::npos)
        << rows[1];
    for (uint16_t sprm : {0xD61A, 0xD61C, 0xD61D})
        EXPECT_EQ(rows[1].find(Hex16(sprm)), std::string::npos) << std::hex << sprm;
    const std::string def2 = Operand(rows[1], 0xD608, 2);
    EXPECT_EQ(def2.substr(18, 4), "6006");  // vertical merge start (bits 5 and 6)
    EXPECT_EQ(def2.substr(18 + 40 + 8, 8), "ff010600");
    EXPECT_NE(rows[1].find(Hex16(0xD609) + "06" + "0000" + "6000" + "0000"), std::string::npos)
        << rows[1];
    EXPECT_NE(rows[1].find(Hex16(0xD612) + "1e" + "000000ff" + "000000ff" + "0000" + "000000ff" +
                           "00ffff00" + "0000"),
              std::string::npos)
        << rows[1];
    // Row 3: merged with the cell above; a missing bottom border writes its colour sprm.
    const std::string def3 = Operand(rows[2], 0xD608, 2);
    EXPECT_EQ(def3.substr(18, 4), "2006");
    EXPECT_NE(rows[2].find(Hex16(0xD61C) + "0c" + "ff000000" + "ff000000" + "000000ff"),
              std::string::npos)
        << rows[2];
    // catdoc reads the cells' text.
    const std::string text = Catdoc(path);
    if (!text.empty()) {
        for (const char* cell : {"A1", "B1", "C2", "B3", "C3"})
            EXPECT_NE(text.find(cell), std::string::npos) << cell << "\n" << text;
    }
    // Cell ends are table paragraphs.
    const std::string cell = in.RunAt("papx", 0);
    EXPECT_NE(cell.find(Sprm(0x2416, {1})), std::string::npos) << cell;
    EXPECT_NE(cell.find(Sprm(0x6649, {1, 0, 0, 0})), std::string::npos) << cell;
}

TEST(DocTable, WideRowsAreSplitAndLargeDefinitionsGoToTheDataStream) {
    TempDir dir;
    const auto path = dir / "wide.doc";
    WriteDocument(path, [](DocWriter& w) {
        BeginLetterPage(w);
        w.BeginTable(100, 2000);
        w.BeginRow();
        for (int i = 0; i < 70; ++i) {
            auto c = Cell(i * 150, (i + 1) * 150);
            c.shading = i % 2 ? MakeColor(192, 192, 192) : -1;
            std::string t = std::to_string(i);
            WriteCell(w, c, std::u16string(t.begin(), t.end()));
        }
        w.EndRow(300, true);
        w.EndTable();
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    const auto rows = RowEnds(in);
    ASSERT_EQ(rows.size(), 2u);
    // The first 63 cells form one row, the other 7 a second row below.
    EXPECT_EQ(Operand(rows[0], 0xD608, 2).substr(0, 2), "3f");
    EXPECT_EQ(Operand(rows[1], 0xD608, 2).substr(0, 2), "07");
    EXPECT_EQ(Operand(rows[1], 0xD608, 2).substr(2, 4), "ea24");  // 63 x 150 = 9450
    // Shading of more than 22 cells is spread over the three shading sprms.
    EXPECT_EQ(Operand(rows[0], 0xD612, 1).size(), 2u * 220u);
    EXPECT_EQ(Operand(rows[0], 0xD616, 1).size(), 2u * 220u);
    EXPECT_EQ(Operand(rows[0], 0xD60C, 1).size(), 2u * 190u);
    // A 63-cell row definition is too large for a formatting page.
    EXPECT_FALSE(in.All("papxdata").empty());
    bool data = false;
    for (const auto& r : in.Rows("stream"))
        data = data || r[0] == "Data";
    EXPECT_TRUE(data);
    EXPECT_NE(in.Story(0).find("62\\x07\\x0763\\x07"), std::string::npos);
}

TEST(DocFields, HyperlinkFieldsAndPageBookmarks) {
    TempDir dir;
    const auto path = dir / "links.doc";
    WriteDocument(path, [](DocWriter& w) {
        BeginLetterPage(w);
        ASSERT_TRUE(w.BeginParagraph(Para(1417, 1500)));
        auto f = Font();
        f.hyperlink = "https://example.org/Path";
        w.SetCharFormat(f);
        w.WriteText(u"first ");
        f.bold = 1;
        w.SetCharFormat(f);
        w.WriteText(u"same link");
        f.hyperlink = "https://example.org/path";  // differs only in case: another link
        w.SetCharFormat(f);
        w.WriteText(u" lower");
        f.hyperlink.clear();
        w.SetCharFormat(f);
        w.WriteText(u" plain");
        w.EndParagraph(false);
        w.EndPage(false);
        BeginLetterPage(w);
        ASSERT_TRUE(w.BeginParagraph(Para(1417, 1500)));
        f.hyperlink = "bkm://bkmpage0";
        w.SetCharFormat(f);
        w.WriteText(u"back to page one");
        w.EndParagraph(false);
        ASSERT_TRUE(w.BeginParagraph(Para(1417, 2000)));
        f.hyperlink = "https://example.org/a\"b";
        w.SetCharFormat(f);
        w.WriteText(u"quoted");
        w.EndPage(true);  // a page end closes the open field too
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    const std::string text = in.Story(0);
    EXPECT_NE(text.find("\\x13 HYPERLINK \"https://example.org/Path\" \\x14first same link\\x15"
                        "\\x13 HYPERLINK \"https://example.org/path\" \\x14 lower\\x15 plain"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\\x13 HYPERLINK \\l \"bkmpage0\" \\x14back to page one\\x15\\x0d"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\\x13 HYPERLINK \"https://example.org/a\\\"b\" \\x14quoted\\x15\\x0d"),
              std::string::npos)
        << text;
    const auto flds = in.Rows("fld");
    ASSERT_EQ(flds.size(), 12u);
    EXPECT_EQ(flds[0][2], "19");
    EXPECT_EQ(flds[0][3], "88");
    EXPECT_EQ(flds[1][2], "20");
    EXPECT_EQ(flds[1][3], "255");
    EXPECT_EQ(flds[2][2], "21");
    EXPECT_EQ(flds[2][3], "140");
    const auto bookmarks = in.Rows("bkmk");
    ASSERT_EQ(bookmarks.size(), 2u);
    EXPECT_EQ(bookmarks[0][0], "bkmpage0");
    EXPECT_EQ(bookmarks[0][1], "0");
    EXPECT_EQ(bookmarks[1][0], "bkmpage1");
    EXPECT_EQ(bookmarks[1][1], bookmarks[0][2]);  // page two starts where page one ends
}

WRITER_TEXT_BOX Box(int left, int top, int right, int bottom) {
    WRITER_TEXT_BOX b;
    b.left = b.innerLeft = left;
    b.top = b.innerTop = top;
    b.right = b.innerRight = right;
    b.bottom = b.innerBottom = bottom;
    b.marginLeft = b.marginRight = 100;
    b.marginTop = b.marginBottom = 50;
    b.hasBorder = 1;
    b.borderColor = kRed;
    b.borderWidth = 20;
    b.alignment = 1;
    return b;
}

TEST(DocTextBoxes, StoryEntriesAndAnchors) {
    TempDir dir;
    const auto path = dir / "boxes.doc";
    int32_t first = -1, second = -1;
    WriteDocument(path, [&](DocWriter& w) {
        BeginLetterPage(w);
        WriteParagraph(w, 1000, u"Main text before");
        first = w.BeginTextBox(Box(2000, 3000, 6000, 4000));
        ASSERT_TRUE(w.BeginParagraph(Para(2100, 3050)));
        auto f = Font();
        f.hyperlink = "https://example.org/box";
        w.SetCharFormat(f);
        w.WriteText(u"Inside the box");
        w.EndParagraph(false);
        // A shape drawn while the box is open.
        w.SetLineStyle(9525, 0, 2, 2, 0x80000, true, kRed, 0x10000);
        w.SetFillStyle(false, 0, 0x10000, 0, 0, 2, {});
        w.BeginPath();
        w.MoveTo(7000, 7000);
        w.LineTo(8000, 7000);
        w.LineTo(8000, 8000);
        w.ClosePath();
        w.EndPath(false, "");
        w.EndTextBox();
        second = w.BeginTextBox(Box(2000, 5000, 6000, 6000));  // stays empty
        w.EndTextBox();
        WriteParagraph(w, 9000, u"Main text after");
        w.EndPage(true);
    });
    EXPECT_GE(first, 1026);
    EXPECT_GT(second, first);
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    EXPECT_EQ(in.Story(5),
              "\\x13 HYPERLINK \"https://example.org/box\" \\x14Inside the box\\x15"
              "\\x0d\\x0d\\x0d\\x0d\\x0d");
    const auto boxes = in.Rows("txbx");
    ASSERT_EQ(boxes.size(), 3u) << in.raw;  // two boxes and the closing entry
    EXPECT_EQ(boxes[0][0], "0");
    EXPECT_EQ(boxes[0][2], std::to_string(first));
    EXPECT_EQ(boxes[1][0], boxes[0][1]);
    EXPECT_EQ(boxes[1][2], std::to_string(second));
    EXPECT_EQ(boxes[2][2], "0");
    EXPECT_EQ(boxes[2][1], std::to_string(in.Fib("ccpTxbx")));
    EXPECT_EQ(boxes[2][3], "-1");
    const auto bkd = in.Rows("txbkd");
    ASSERT_EQ(bkd.size(), 3u);
    EXPECT_EQ(bkd[0][1], "0");
    EXPECT_EQ(bkd[1][1], "1");
    EXPECT_EQ(bkd[2][1], "-1");
    // The field inside the box is listed with the text-box fields, at story-relative CPs.
    const auto flds = in.Rows("fld");
    ASSERT_EQ(flds.size(), 3u);
    EXPECT_EQ(flds[0][0], "5");
    EXPECT_EQ(flds[0][1], "0");
    // Three anchors, all in the main text (the inspector checks each is a drawn-object
    // character of the main text), the path's among them.
    const auto spas = in.Rows("spa");
    ASSERT_EQ(spas.size(), 3u);
    EXPECT_EQ(spas[0][1], std::to_string(first));
    EXPECT_EQ(spas[1][2], "7000");
    EXPECT_EQ(spas[2][1], std::to_string(second));
    EXPECT_EQ(in.Story(0).substr(0, 28), "Main text before\\x0d\\x08\\x08");
    EXPECT_GT(in.Fib("lcbDggInfo"), 0);
}

// A paragraph of the flow whose text goes on is ended with its mark when a text box is begun
// after it: the box is anchored in the next paragraph, or in the page's closing one, never
// amid the text it follows. A paragraph begun before the box goes on in the next one as usual.
// A box that lies above the paragraph (a column over a footline) reads before it and stays
// anchored in it.
TEST(DocTextBoxes, ABoxAfterAParagraphThatGoesOnIsAnchoredAfterIt) {
    TempDir dir;
    const auto path = dir / "goes-on.doc";
    auto flow = [](DocWriter& w, int top, const std::u16string& text) {
        w.BeginFrame(1417, top, 6000, top + 2000);
        ASSERT_TRUE(w.BeginParagraph(Para(1417, top)));
        auto format = Font();
        w.SetCharFormat(format);
        w.WriteText(text);
        w.EndParagraph(true);
        w.EndFrame();
    };
    auto box = [](DocWriter& w, int top, const std::u16string& text) {
        w.BeginTextBox(Box(7000, top, 10000, top + 1000));
        WriteParagraph(w, top, text);
        w.EndTextBox();
    };
    WriteDocument(path, [&](DocWriter& w) {
        BeginLetterPage(w);
        flow(w, 1000, u"Goes on");
        flow(w, 1300, u" here");
        box(w, 2000, u"Box one");
        flow(w, 3000, u"Then");
        box(w, 4000, u"Box two");
        w.EndPage(false);
        BeginLetterPage(w);
        flow(w, 9000, u"Footline");
        box(w, 2000, u"Column");
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    EXPECT_EQ(in.Story(0), "Goes on here\\x0d\\x08Then\\x0d\\x08\\x0cFootline\\x08\\x0d") << in.raw;
}

TEST(DocPictures, PictureAndWordArtAnchors) {
    TempDir dir;
    const auto path = dir / "pictures.doc";
    const std::string png = MakePng(8, 6);
    ASSERT_GT(png.size(), 20u);
    WRITER_PICTURE pic;
    WriteDocument(path, [&](DocWriter& w) {
        BeginLetterPage(w);
        WriteParagraph(w, 1000, u"Picture below");
        pic.left = 2000;
        pic.top = 3000;
        pic.right = 5000;
        pic.bottom = 5000;
        pic.pixelWidth = 8;
        pic.pixelHeight = 6;
        pic.format = writers::kPicturePng;
        pic.data = std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size());
        w.AddPicture(pic, "");
        auto f = Font("Arial", 20);
        // Unrotated and rotated by a quarter turn, both off the page: dropped.
        w.AddWordArt(20000, 20000, 22000, 21000, f, 0, -1, u"gone", "");
        w.AddWordArt(20000, 20000, 22000, 21000, f, 90 << 16, -1, u"gone too", "");
        // Rotated by 45 degrees: the page test does not apply.
        w.AddWordArt(20000, 20000, 22000, 21000, f, 45 << 16, -1, u"kept", "");
        w.AddWordArt(2000, 8000, 6000, 9000, f, 90 << 16, -1, u"on the page", "");
        w.EndPage(true);
    });
    EXPECT_TRUE(pic.behindText);
    EXPECT_FALSE(pic.inFrame);
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    const auto spas = in.Rows("spa");
    ASSERT_EQ(spas.size(), 3u) << in.raw;
    EXPECT_EQ(spas[0][1], "1026");
    EXPECT_EQ(spas[0][2], "2000");
    EXPECT_EQ(spas[0][4], "5001");
    // The image bytes follow the properties in "WordDocument".
    const std::string script = R"(
import sys, olefile
d = olefile.OleFileIO(sys.argv[1]).openstream("WordDocument").read()
print(d.find(open(sys.argv[2], "rb").read()) > 1024)
)";
    WriteFileBytes(dir / "s.py", script);
    WriteFileBytes(dir / "p.png", png);
    CommandResult r = RunCommand(
        {"/usr/bin/python3", (dir / "s.py").string(), path.string(), (dir / "p.png").string()});
    EXPECT_EQ(r.output, "True\n");
}

// WordArt is handed over as the box of its text before the rotation; Word anchors a shape
// turned nearer a quarter than a half turn by the box it covers, the text's box turned about
// its centre (LibreOffice turns such an anchor back and squeezes the text into it).
TEST(DocPictures, WordArtAnchorsTurnWithTheText) {
    struct Case {
        int32_t rotation;  // 16.16 degrees
        std::array<int32_t, 4> anchor;
    };
    const Case cases[] = {
        {0, {2000, 8000, 6000, 9000}},          {90 << 16, {3500, 6500, 4500, 10500}},
        {180 << 16, {2000, 8000, 6000, 9000}},  {270 << 16, {3500, 6500, 4500, 10500}},
        {-90 << 16, {3500, 6500, 4500, 10500}}, {30 << 16, {2000, 8000, 6000, 9000}},
        {120 << 16, {3500, 6500, 4500, 10500}},
    };
    TempDir dir;
    const auto path = dir / "turned.doc";
    WriteDocument(path, [&](DocWriter& w) {
        BeginLetterPage(w);
        WriteParagraph(w, 1000, u"Turned text");
        for (const Case& c : cases)
            w.AddWordArt(2000, 8000, 6000, 9000, Font("Arial", 20), c.rotation, -1, u"turned", "");
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    const auto spas = in.Rows("spa");
    ASSERT_EQ(spas.size(), std::size(cases)) << in.raw;
    for (std::size_t i = 0; i < spas.size(); ++i) {
        const auto& a = cases[i].anchor;
        EXPECT_EQ(std::vector<std::string>(spas[i].begin() + 2, spas[i].begin() + 6),
                  (std::vector<std::string>{std::to_string(a[0]), std::to_string(a[1]),
                                            std::to_string(a[2]), std::to_string(a[3])}))
            << "rotation " << (cases[i].rotation >> 16);
    }
}

}  // namespace
}  // namespace orvel::test::doc

namespace orvel::test::doc {
namespace {

TEST(DocTextBoxes, BoxesInsideAFrameAndNestedBoxes) {
    TempDir dir;
    const auto path = dir / "frames.doc";
    int32_t framed = -1, outer = -1, inner = -1;
    WriteDocument(path, [&](DocWriter& w) {
        BeginLetterPage(w);
        w.BeginFrame(1417, 2000, 9000, 6000);
        ASSERT_TRUE(w.BeginParagraph(Para(1417, 2000)));
        w.WriteText(u"Framed text");
        // A box inside a frame is only a shape; the paragraphs stay where they are.
        framed = w.BeginTextBox(Box(2000, 2500, 4000, 3000));
        w.EndTextBox();
        w.EndParagraph(false);
        w.EndFrame();
        outer = w.BeginTextBox(Box(2000, 7000, 6000, 8000));
        ASSERT_TRUE(w.BeginParagraph(Para(2000, 7000)));
        w.WriteText(u"Outer");
        w.EndParagraph(false);
        // Boxes do not nest: the open one is finished first.
        inner = w.BeginTextBox(Box(2000, 9000, 6000, 10000));
        ASSERT_TRUE(w.BeginParagraph(Para(2000, 9000)));
        w.WriteText(u"Inner");
        w.EndParagraph(false);
        w.EndTextBox();
        w.EndTextBox();  // nothing left to end
        // A box whose text has no paragraph mark of its own.
        w.BeginTextBox(Box(7000, 7000, 9000, 8000));
        ASSERT_TRUE(w.BeginParagraph(Para(7000, 7000)));
        w.WriteText(u"Unended");
        w.EndTextBox();
        w.EndPage(true);
    });
    EXPECT_GE(framed, 1026);
    EXPECT_GT(outer, framed);
    EXPECT_GT(inner, outer);
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    // The framed box has an empty entry of its own.
    EXPECT_EQ(in.Story(5), "\\x0dOuter\\x0d\\x0dInner\\x0d\\x0dUnended\\x0d\\x0d");
    EXPECT_NE(in.Story(0).find("Framed text\\x08\\x0d"), std::string::npos) << in.Story(0);
    const auto boxes = in.Rows("txbx");
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[0][2], std::to_string(framed));
    EXPECT_EQ(boxes[1][2], std::to_string(outer));
    EXPECT_EQ(boxes[2][2], std::to_string(inner));
    const auto spas = in.Rows("spa");
    ASSERT_EQ(spas.size(), 4u);
    // The framed box is placed relative to the paragraph: its top is measured from the frame.
    EXPECT_EQ(spas[0][3], "500");
    EXPECT_EQ(spas[0][6], std::to_string(0x4072));
}

}  // namespace
}  // namespace orvel::test::doc

namespace orvel::test::doc {
namespace {

TEST(DocPictures, EachDocumentStartsWithAFreshDrawing) {
    TempDir dir;
    const std::string png = MakePng(4, 4);
    WRITER_PICTURE pic;
    pic.left = 2000;
    pic.top = 3000;
    pic.right = 3000;
    pic.bottom = 4000;
    pic.format = writers::kPicturePng;
    pic.data = std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    DocWriter w;
    for (const char* name : {"one.doc", "two.doc"}) {
        ASSERT_TRUE(w.Open(dir / name));
        BeginLetterPage(w);
        w.AddPicture(pic, "");
        w.AddPicture(pic, "");
        w.EndPage(true);
    }
    w.Close();
    for (const char* name : {"one.doc", "two.doc"}) {
        Inspection in = Inspect(dir / name);
        ASSERT_TRUE(in.All("error").empty()) << in.raw;
        const auto spas = in.Rows("spa");
        ASSERT_EQ(spas.size(), 2u) << name;
        EXPECT_EQ(spas[0][1], "1026") << name;
        EXPECT_EQ(spas[1][1], "1027") << name;
    }
    // The second file holds its own two pictures only.
    const std::string script = R"(
import sys, olefile
d = olefile.OleFileIO(sys.argv[1]).openstream("WordDocument").read()
print(d.count(open(sys.argv[2], "rb").read()))
)";
    WriteFileBytes(dir / "s.py", script);
    WriteFileBytes(dir / "p.png", png);
    CommandResult r = RunCommand({"/usr/bin/python3", (dir / "s.py").string(),
                                  (dir / "two.doc").string(), (dir / "p.png").string()});
    EXPECT_EQ(r.output, "2\n");
}

}  // namespace
}  // namespace orvel::test::doc

namespace orvel::test::doc {
namespace {

TEST(DocShapes, PathsOnThePageAndInAFrame) {
    TempDir dir;
    const auto path = dir / "paths.doc";
    bool withinLimit = false;
    WriteDocument(path, [&](DocWriter& w) {
        BeginLetterPage(w);
        auto rectangle = [&](int left, int top) {
            w.SetLineStyle(9525, 0, 2, 2, 0x80000, true, kRed, 0x10000);
            w.SetFillStyle(true, MakeColor(0, 0, 255), 0x10000, 0, 0, 2, {});
            w.BeginPath();
            w.MoveTo(left, top);
            w.LineTo(left + 1000, top);
            w.LineTo(left + 1000, top + 500);
            w.LineTo(left, top + 500);
            w.ClosePath();
        };
        rectangle(2000, 2000);
        w.EndPath(true, "https://example.org/shape");
        w.BeginFrame(1417, 5000, 9000, 9000);
        ASSERT_TRUE(w.BeginParagraph(Para(1417, 5000)));
        w.WriteText(u"Paragraph with a shape");
        rectangle(2000, 5600);
        w.EndPath(false, "");
        w.EndParagraph(false);
        w.EndFrame();
        // A single point makes no shape and no anchor.
        w.BeginPath();
        w.MoveTo(100, 100);
        w.EndPath(false, "");
        EXPECT_TRUE(w.IsWithinVertexLimit());
        // A path of more than 9216 vertices is written but reported.
        w.BeginPath();
        w.MoveTo(1000, 1000);
        for (int i = 0; i < 5000; ++i) {
            w.LineTo(1000 + i % 7 * 10, 1000 + i);
            w.LineTo(1010 + i % 5 * 10, 1000 + i);
        }
        w.EndPath(false, "");
        withinLimit = w.IsWithinVertexLimit();
        w.EndPage(true);
    });
    EXPECT_FALSE(withinLimit);
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.All("error").empty()) << in.raw;
    const auto spas = in.Rows("spa");
    ASSERT_EQ(spas.size(), 3u) << in.raw;
    // On the page: page-relative, below the text.
    EXPECT_EQ(spas[0][2], "2000");
    EXPECT_EQ(spas[0][3], "2000");
    EXPECT_EQ(spas[0][6], std::to_string(0x406A));
    // In the frame: measured from the frame's reference (its top for the first paragraph).
    EXPECT_EQ(spas[1][3], "600");
    EXPECT_EQ(spas[1][5], "1101");
    EXPECT_EQ(spas[1][6], std::to_string(0x4072));
    EXPECT_NE(in.Story(0).find("Paragraph with a shape\\x08\\x0d"), std::string::npos);
}

}  // namespace
}  // namespace orvel::test::doc
