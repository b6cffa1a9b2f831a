/*
 * Helpers shared by the workbook writer tests and the LibreOffice tests. XlsDump runs the
 * xls_dump.py reader in one of its modes and returns the output as lines. LinesWith and HasLine
 * are the two ways the tests search that output: by prefix or by exact line. Paragraph and Cell
 * wrap the writer's Begin/SetCharFormat/WriteText/End calls in the order the writer expects.
 * WriteDrawingSheet writes one fixed page of drawings; both test files rely on the shape counts,
 * text lengths and runs it produces.
 */
#include "tests/writers/excel_support.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/test_support.h"

namespace orvel::test {

// The script path is fixed at build time from ORVEL_SOURCE_DIR. The optional extra argument is
// appended only when it is non-empty, so modes that take no extra argument get exactly two.
std::vector<std::string> XlsDump(std::string_view mode, const std::filesystem::path& file,
                                 const std::string& extra) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     ORVEL_SOURCE_DIR "/tests/writers/xls_dump.py",
                                     std::string(mode), file.string()};
    if (!extra.empty())
        argv.push_back(extra);
    // Line order is kept, because callers index into the result and look for records that follow
    // one another.
    const CommandResult result = RunCommand(argv);
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // On a non-zero exit the first line becomes "error exit " followed by the whole output.
    // Callers only need to check front() for "error", and the script's own lines still come after
    // it.
    if (result.exitCode != 0)
        lines.insert(lines.begin(), "error exit " + result.output);
    return lines;
}

// Keeps the matching lines in their original order. An empty prefix keeps every line.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line.starts_with(prefix))
            out.push_back(line);
    return out;
}

// Compares whole lines exactly, with no trimming, so callers must spell out every field of the
// expected line.
bool HasLine(const std::vector<std::string>& lines, std::string_view line) {
    for (const auto& l : lines)
        if (l == line)
            return true;
    return false;
}

void Paragraph(writers::ExcelWriter& writer, int left, int top, std::u16string_view text,
               int lineSpacing, int spaceAfter, int spaceWidth, const char* face, int color,
               bool bold) {
    // Every paragraph gets a box 3000 wide whose bottom is top + lineSpacing. The writer uses
    // these values to derive the row height: with the defaults 240 and spaceAfter 0, the box is
    // 240 tall.
    writers::WRITER_PARA_FORMAT para;
    para.left = left;
    para.top = top;
    para.right = left + 3000;
    para.bottom = top + lineSpacing;
    para.lineSpacing = lineSpacing;
    para.spaceAfter = spaceAfter;
    writer.BeginParagraph(para);
    writers::WRITER_CHAR_FORMAT format;
    // Size 20 is what the font tests read back as height=200 (10 pt), so paragraphs written here
    // match font 5 when the face is Arial.
    format.size = 20;
    format.faceName = face;
    format.color = color;
    format.bold = bold;
    format.spaceWidth = spaceWidth;
    writer.SetCharFormat(format);
    writer.WriteText(text);
    writer.EndParagraph(false);
}

void Cell(writers::ExcelWriter& writer, std::u16string_view text,
          const writers::WRITER_TABLE_CELL& cell, int alignment) {
    writer.BeginCell();
    // Empty text writes no paragraph at all, so the writer sees a cell with no content. The table
    // test expects such a cell to come back as BLANK with its own XF.
    if (!text.empty()) {
        writers::WRITER_PARA_FORMAT para;
        para.alignment = alignment;
        writer.BeginParagraph(para);
        writers::WRITER_CHAR_FORMAT format;
        format.size = 20;
        format.faceName = "Arial";
        writer.SetCharFormat(format);
        writer.WriteText(text);
        writer.EndParagraph(false);
    }
    // The geometry, borders, spans and shading come in only at EndCell, after the content.
    // Anything written between BeginCell and EndCell belongs to this cell.
    writer.EndCell(cell);
}

namespace {
// Same page as the writer tests' Page helper: 11520 by 15840 with 1440 on every side.
constexpr int kPageW = 11520, kPageH = 15840, kMargin = 1440;
using namespace orvel::writers;
// Passed whole as the picture's data, with a pixel size of 1 by 1 and the PNG format.
constexpr uint8_t kPng1x1[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

}  // namespace

// A page with a path, a picture, a text box whose text
// switches font once, an empty text box and a long Cyrillic text box.
void WriteDrawingSheet(ExcelWriter& w) {
    w.BeginPage(kPageW, kPageH, kMargin, kMargin, kMargin, kMargin);
    // The heading lands in cell 0,0. The office test looks for it in the CSV, and the drawing test
    // looks for it in the book dump.
    Paragraph(w, kMargin, kMargin, u"Heading text");
    w.SetLineStyle(12700, 0, 1, 2, 0x80000, true, MakeColor(255, 0, 0), 0x10000);
    w.SetFillStyle(false, 0, 0x10000, 0, 0, kPicturePng, {});
    // Three points plus ClosePath make one closed path, the first drawing on the sheet.
    w.BeginPath();
    w.MoveTo(kMargin + 100, kMargin + 1000);
    w.LineTo(kMargin + 3000, kMargin + 1000);
    w.LineTo(kMargin + 3000, kMargin + 2000);
    w.ClosePath();
    w.EndPath(false, "");
    WRITER_PICTURE picture;
    // The picture sits 1000 by 1000 to the right of the path, in the same band of rows.
    picture.left = kMargin + 4000;
    picture.top = kMargin + 1000;
    picture.right = kMargin + 5000;
    picture.bottom = kMargin + 2000;
    picture.pixelWidth = picture.pixelHeight = 1;
    picture.format = kPicturePng;
    picture.data = kPng1x1;
    picture.inFront = true;
    w.AddPicture(picture, "");
    // With inFront set, the check requires behindText to still be false after AddPicture.
    EXPECT_FALSE(picture.behindText);

    // Each box is 3900 wide and 800 tall, with a 20-wide border. Its inner rectangle is set equal
    // to its outer one.
    auto box = [&](int top, std::initializer_list<std::pair<std::u16string_view, bool>> paras) {
        WRITER_TEXT_BOX tb;
        tb.left = tb.innerLeft = kMargin + 100;
        tb.top = tb.innerTop = kMargin + top;
        tb.right = tb.innerRight = kMargin + 4000;
        tb.bottom = tb.innerBottom = kMargin + top + 800;
        tb.hasBorder = 1;
        tb.borderWidth = 20;
        // Every BeginTextBox call on this sheet is expected to return -1.
        EXPECT_EQ(w.BeginTextBox(tb), -1);
        bool firstPara = true;
        // Each paragraph writes "Box " in plain Arial, then its own text with its bold flag. Only
        // a bold paragraph switches font, so the first box has the runs plain, bold, end and 13
        // characters ("Box bold part").
        for (auto [text, bold] : paras) {
            WRITER_PARA_FORMAT p;
            p.left = tb.innerLeft;
            if (firstPara || true)
                w.BeginParagraph(p);
            firstPara = false;
            WRITER_CHAR_FORMAT f;
            f.size = 20;
            f.faceName = "Arial";
            w.SetCharFormat(f);
            w.WriteText(u"Box ");
            f.bold = bold;
            w.SetCharFormat(f);
            w.WriteText(text);
            w.EndParagraph(false);
        }
        w.EndTextBox();
    };
    box(3000, {{u"bold part", true}});
    // An empty list gives a text box with no paragraphs at all, which the record test reads as a
    // TXO with 0 characters.
    box(4000, {});
    std::u16string longText;
    // 5000 letters cycle through the 32 code points from U+0430. Adding "Box " and the "Box
    // second" paragraph gives 5015 characters, more than one CONTINUE record holds.
    for (int i = 0; i < 5000; ++i)
        longText.push_back(static_cast<char16_t>(0x0430 + i % 32));
    box(5000, {{longText, false}, {u"second", false}});
}

}  // namespace orvel::test
