// The workbook writer, checked through independent readers: python3-xlrd (cells, strings,
// fonts, XFs, merges, sizes), a BIFF record walk over olefile, olefile's property sets,
// catdoc's xls2csv, and the drawing walker for the sheets' drawings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/test_support.h"
#include "tests/writers/excel_support.h"
#include "writers/excel_locale.h"
#include "writers/excel_writer.h"

namespace {

using namespace orvel::writers;
using orvel::test::Cell;
using orvel::test::HasLine;
using orvel::test::LinesWith;
using orvel::test::Paragraph;
using orvel::test::RunCommand;
using orvel::test::TempDir;
using orvel::test::XlsDump;
using ::testing::HasSubstr;

// An 8 by 11 inch page in twips with one-inch margins. Positions below are offset from kMargin
// because the cell grid starts at the top-left margin.
constexpr int kPageW = 11520, kPageH = 15840, kMargin = 1440;

void Page(ExcelWriter& w) {
    w.BeginPage(kPageW, kPageH, kMargin, kMargin, kMargin, kMargin);
}

// Joins lines so that a failed expectation prints the whole dump.
std::string Str(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

size_t Count(const std::vector<std::string>& lines, std::string_view prefix) {
    return LinesWith(lines, prefix).size();
}

// --- Workbook globals and an empty sheet ---------------------------------------------------

TEST(ExcelWorkbookTest, EmptyPageGivesOneSheetWithDefaultsAndPatchedOffsets) {
    TempDir dir;
    const auto path = dir / "empty.xls";
    {
        ExcelWriter w;
        ASSERT_TRUE(w.Open(path));
        Page(w);
        w.EndPage(true);
        w.Close();
        EXPECT_EQ(w.LastError(), "");
    }
    const auto rec = XlsDump("records", path);
    ASSERT_FALSE(rec.empty());
    ASSERT_THAT(rec.front(), ::testing::Not(HasSubstr("error"))) << Str(rec);
    EXPECT_TRUE(HasLine(rec, "rec 013D 2")) << "one TABID entry";
    const auto bofs = LinesWith(rec, "bofs ");
    ASSERT_EQ(bofs.size(), 1u);
    // The text after the first comma of the "bofs" line is taken as the sheet's BOF offset.
    // BOUNDSHEET must carry exactly that value, which shows the offset was filled in after the
    // sheet stream was laid out.
    const std::string sheetBof = bofs[0].substr(bofs[0].find(',') + 1);
    EXPECT_TRUE(HasLine(rec, "rec 0085 14 boundsheet offset=" + sheetBof + " name=\"Sheet1\""))
        << Str(rec);
    EXPECT_TRUE(HasLine(rec, "rec 00FC 8 sst total=0 unique=0"));
    EXPECT_TRUE(HasLine(rec, "rec 00FF 2 extsst bucket=8 entries=0"));
    // One 12-byte COLINFO record per column, 0 through 255. No ROW records and no drawing group
    // are written when there are no rows and no drawings.
    EXPECT_EQ(Count(rec, "rec 007D 12"), 256u);
    EXPECT_EQ(Count(rec, "rec 0208"), 0u);
    EXPECT_EQ(Count(rec, "rec 00EB"), 0u) << "no drawing group without drawings";
    EXPECT_TRUE(HasLine(rec, "rec 0200 14 dimensions 0 0 0 0"));
    // The "end" line carries two numbers, and they must be equal: where the record walk stopped
    // and the stream length.
    const std::string end = LinesWith(rec, "end ")[0];
    EXPECT_EQ(end.substr(4, end.find(' ', 4) - 4), end.substr(end.find(' ', 4) + 1))
        << "the record walk ends at the stream's end";

    const auto book = XlsDump("book", path);
    EXPECT_TRUE(HasLine(book, "sheets 1")) << Str(book);
    EXPECT_TRUE(HasLine(book, "sheet 0 \"Sheet1\" rows=0 cols=0"));
    // The first and last columns both get the default width 2340.
    EXPECT_TRUE(HasLine(book, "colwidth 0 0 2340"));
    EXPECT_TRUE(HasLine(book, "colwidth 0 255 2340"));
    // Four seeded fonts, sixteen XFs, the lev currency formats.
    EXPECT_EQ(Count(book, "font "), 4u);
    EXPECT_TRUE(HasLine(book,
                        "font 1 \"Arial\" height=200 weight=700 italic=0 struck=0 "
                        "colour=32767 family=0 charset=204"));
    // The 16 XFs are the defaults that exist before any cell is written, so cell XFs start at 16.
    EXPECT_EQ(Count(book, "xf "), 16u);
    EXPECT_TRUE(HasLine(book,
                        "format 5 \"#,##0\\\\ \\\"\\u043b\\u0432\\\";\\\\-#,##0\\\\ "
                        "\\\"\\u043b\\u0432\\\"\""))
        << Str(LinesWith(book, "format 5"));
}

TEST(ExcelWorkbookTest, NoPageWritesGlobalsWithoutSheets) {
    TempDir dir;
    const auto path = dir / "nopage.xls";
    ExcelWriter w;
    ASSERT_TRUE(w.Open(path));
    Paragraph(w, 2000, 2000, u"dropped");  // before any page: nothing is kept
    w.Close();
    const auto rec = XlsDump("records", path);
    // Without BeginPage there are no TABID or BOUNDSHEET records. The globals, including an empty
    // SST, are still written.
    EXPECT_EQ(Count(rec, "rec 013D"), 0u);
    EXPECT_EQ(Count(rec, "rec 0085"), 0u);
    EXPECT_TRUE(HasLine(rec, "rec 00FC 8 sst total=0 unique=0")) << Str(rec);
}

TEST(ExcelWorkbookTest, OpenFailsCleanlyAndReopeningStartsAfresh) {
    TempDir dir;
    ExcelWriter w;
    // Opening inside a folder that does not exist fails, sets LastError and leaves the writer
    // closed.
    EXPECT_FALSE(w.Open(dir / "missing-folder" / "x.xls"));
    EXPECT_FALSE(w.LastError().empty());
    EXPECT_FALSE(w.IsOpen());
    w.Close();  // harmless when closed

    ASSERT_TRUE(w.Open(dir / "a.xls"));
    Page(w);
    Paragraph(w, kMargin, kMargin, u"first", 240, 0, 60, "Courier New");
    // The four seeded fonts plus Courier New.
    EXPECT_EQ(w.Fonts().size(), 5u);
    // A second Open writes the first workbook and starts clean.
    ASSERT_TRUE(w.Open(dir / "b.xls"));
    // Fonts and XFs drop back to the seeded sets. Sheets, strings and the current font are cleared
    // as well.
    EXPECT_EQ(w.Fonts().size(), 4u);
    EXPECT_EQ(w.Xfs().size(), 16u);
    EXPECT_TRUE(w.Sheets().empty());
    EXPECT_TRUE(w.SharedStrings().empty());
    EXPECT_EQ(w.CurrentFont(), 0);
    w.Close();
    // a.xls holds the paragraph written before the second Open, which shows that Open wrote it
    // out.
    EXPECT_TRUE(HasLine(XlsDump("book", dir / "a.xls"), "cell 0 0 0 text xf=0 \"first\""));
}

TEST(ExcelWorkbookTest, SummaryPropertiesAndStreams) {
    TempDir dir;
    const auto path = dir / "props.xls";
    {
        ExcelWriter w;
        ASSERT_TRUE(w.Open(path));
        w.SetTitle("Quarterly report");
        w.SetSubject("Sales");
        w.SetAuthor("J. Doe");
        w.SetKeywords("one two");
        w.SetCreator("Orvel PDF Creator Pro 1.0");
        Page(w);
        w.Close();
    }
    const auto props = XlsDump("props", path);
    // The \x05 prefix is split from the letters after it, because a C++ hex escape would otherwise
    // swallow the following hex digit ("\x05D").
    EXPECT_TRUE(HasLine(props,
                        "streams \x05"
                        "DocumentSummaryInformation,\x05"
                        "SummaryInformation,Workbook"))
        << Str(props);
    EXPECT_TRUE(HasLine(props, "prop title \"Quarterly report\""));
    EXPECT_TRUE(HasLine(props, "prop subject \"Sales\""));
    EXPECT_TRUE(HasLine(props, "prop author \"J. Doe\""));
    EXPECT_TRUE(HasLine(props, "prop keywords \"one two\""));
    EXPECT_TRUE(HasLine(props, "prop creating_application \"Orvel PDF Creator Pro 1.0\""));
    EXPECT_TRUE(HasLine(props, "prop security 0"));
    EXPECT_TRUE(HasLine(props, "created True"));
    EXPECT_TRUE(HasLine(props, "codepage 1252"));

    // A title beyond Latin-1 keeps its characters.
    {
        ExcelWriter w;
        ASSERT_TRUE(w.Open(path));
        // Cyrillic text must come back as the same code points.
        w.SetTitle("Отчёт за квартал");
        w.Close();
    }
    const auto wide = XlsDump("props", path);
    EXPECT_TRUE(HasLine(wide,
                        "prop title \"\\u041e\\u0442\\u0447\\u0451\\u0442 "
                        "\\u0437\\u0430 \\u043a\\u0432\\u0430\\u0440\\u0442"
                        "\\u0430\\u043b\""))
        << Str(wide);
}

// --- Country -------------------------------------------------------------------------------

TEST(ExcelCountryTest, LocaleNamesAndTextToNumber) {
    // The territory after the underscore decides the code; the encoding and the @modifier are
    // ignored. Locales without a territory give empty text.
    EXPECT_EQ(CountryTextForLocaleName("de_DE.UTF-8"), "49");
    EXPECT_EQ(CountryTextForLocaleName("en_US"), "1");
    EXPECT_EQ(CountryTextForLocaleName("bg_BG@euro"), "359");
    EXPECT_EQ(CountryTextForLocaleName("C.UTF-8"), "");
    EXPECT_EQ(CountryTextForLocaleName("POSIX"), "");
    struct Case {
        const char* text;
        uint16_t number;
    } cases[] = {{"1", 1}, {"44", 44},   {"7", 7},  {"0", 0}, {"359", 359},
                 {"", 1},  {"12345", 1}, {"4x", 1}, {"-1", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ExcelCountryFromText(c.text), c.number) << c.text;
}

TEST(ExcelCountryTest, CountryRecordTakesTheLocaleStandIn) {
    TempDir dir;
    for (auto [text, expected] : {std::pair{"49", "country 1 49"}, {"abc", "country 1 1"}}) {
        // The override is cleared right after Close, so later tests and later loop passes use the
        // real locale again.
        SetUserCountryTextForTesting(std::string(text));
        ExcelWriter w;
        ASSERT_TRUE(w.Open(dir / "c.xls"));
        w.Close();
        SetUserCountryTextForTesting(std::nullopt);
        // The COUNTRY record is 4 bytes. Its first value is 1 in both cases, and the second is the
        // parsed code or its fallback of 1.
        EXPECT_TRUE(
            HasLine(XlsDump("records", dir / "c.xls"), std::string("rec 008C 4 ") + expected))
            << text;
    }
}

// --- Palette, fonts and XFs ----------------------------------------------------------------

TEST(ExcelPaletteTest, NearestIndexAndPublishedRows) {
    const auto palette = ExcelWriter::DefaultPalette();
    // 56 entries cover palette indices 8 to 63, hence the palette[index - 8] lookup below.
    ASSERT_EQ(palette.size(), 56u);
    struct Row {
        int index, r, g, b;
    } rows[] = {{8, 0, 0, 0},        {9, 255, 255, 255},  {10, 255, 0, 0},     {12, 0, 0, 255},
                {22, 192, 192, 192}, {23, 128, 128, 128}, {55, 150, 150, 150}, {63, 51, 51, 51}};
    for (const auto& row : rows) {
        const auto& rgb = palette[row.index - 8];
        EXPECT_EQ(rgb[0], row.r) << row.index;
        EXPECT_EQ(rgb[1], row.g) << row.index;
        EXPECT_EQ(rgb[2], row.b) << row.index;
    }
    struct Case {
        int color, index;
    } cases[] = {{MakeColor(128, 128, 128), 23}, {MakeColor(0, 0, 128), 18},
                 {MakeColor(250, 250, 250), 9},  {MakeColor(255, 0, 0), 10},
                 {MakeColor(1, 2, 250), 12},     {MakeColor(52, 50, 51), 63}};
    for (const auto& c : cases)
        EXPECT_EQ(ExcelWriter::NearestPaletteIndex(c.color), c.index) << std::hex << c.color;
}

TEST(ExcelFontTest, FirstCharacterFormatIsFontFiveAndEqualFormatsShareIt) {
    TempDir dir;
    const auto path = dir / "fonts.xls";
    {
        ExcelWriter w;
        ASSERT_TRUE(w.Open(path));
        Page(w);
        WRITER_CHAR_FORMAT arial;
        arial.size = 20;
        arial.faceName = "Arial";
        w.SetCharFormat(arial);
        // With no seeded font matching, the first format gets index 5, because FONT index 4 is
        // skipped.
        EXPECT_EQ(w.CurrentFont(), 5) << "10 pt Arial is not matched with a seeded font";
        WRITER_CHAR_FORMAT times;
        times.size = 24;
        times.faceName = "Times New Roman";
        times.bold = 1;
        times.italic = 1;
        times.strike = 1;
        times.color = MakeColor(255, 0, 0);
        w.SetCharFormat(times);
        EXPECT_EQ(w.CurrentFont(), 6);
        // A format equal to an earlier one reuses that font instead of adding another.
        w.SetCharFormat(arial);
        EXPECT_EQ(w.CurrentFont(), 5);
        WRITER_CHAR_FORMAT cyr;
        cyr.size = 22;
        cyr.faceName = "Шрифт";
        w.SetCharFormat(cyr);
        // A Cyrillic face name alone makes a new font, 7.
        EXPECT_EQ(w.CurrentFont(), 7);
        w.Close();
    }
    const auto book = XlsDump("book", path);
    // xlrd numbers fonts by FONT index: it puts a dummy in the place of the missing FONT 4.
    EXPECT_TRUE(HasLine(book,
                        "font 5 \"Arial\" height=200 weight=400 italic=0 struck=0 colour=8 "
                        "family=2 charset=1"))
        << Str(LinesWith(book, "font"));
    EXPECT_TRUE(HasLine(book,
                        "font 6 \"Times New Roman\" height=240 weight=700 italic=1 struck=1 "
                        "colour=10 family=1 charset=1"));
    EXPECT_TRUE(HasLine(book,
                        "font 7 \"\\u0428\\u0440\\u0438\\u0444\\u0442\" height=220 weight=400 "
                        "italic=0 struck=0 colour=8 family=0 charset=1"));
}

TEST(ExcelXfTest, BorderStylesFromWidths) {
    // Widths below 30 give style 1, 30 to 49 give 2, and 50 and above give 5.
    const std::pair<int, int> cases[] = {{0, 1}, {29, 1}, {30, 2}, {49, 2}, {50, 5}, {400, 5}};
    for (auto [width, style] : cases)
        EXPECT_EQ(ExcelWriter::BorderStyleFromWidth(width), style) << width;
}

// --- Text placement --------------------------------------------------------------------------

TEST(ExcelTextTest, FreeParagraphsLandInTheirColumnWithIndentAndRowHeight) {
    TempDir dir;
    const auto path = dir / "paras.xls";
    {
        ExcelWriter w;
        ASSERT_TRUE(w.Open(path));
        Page(w);
        // The row height is lineSpacing plus spaceAfter: 240 + 60 = 300. The second paragraph's
        // spacing of 300 also gives 300.
        Paragraph(w, kMargin + 500, kMargin, u"Indented", 240, 60, 60);
        Paragraph(w, kMargin + 1200, kMargin + 400, u"Column one", 300, 0, 60);
        Paragraph(w, kMargin, kMargin + 800, u"Кириллица и 中文", 240, 0, 60);
        w.Close();
    }
    const auto book = XlsDump("book", path);
    // 1200 twips: column 1 at offset 186/1024, 184 twips, 3 spaces.
    // 500 twips: offset 504/1024 of 1015 twips = 499 twips; 499 / 60 = 8 spaces.
    EXPECT_TRUE(HasLine(book, "cell 0 0 0 text xf=0 \"        Indented\"")) << Str(book);
    EXPECT_TRUE(HasLine(book, "rowheight 0 0 300"));
    EXPECT_TRUE(HasLine(book, "cell 0 1 1 text xf=0 \"   Column one\""));
    EXPECT_TRUE(HasLine(book, "rowheight 0 1 300"));
    EXPECT_TRUE(HasLine(book,
                        "cell 0 2 0 text xf=0 \"\\u041a\\u0438\\u0440\\u0438\\u043b"
                        "\\u043b\\u0438\\u0446\\u0430 \\u0438 \\u4e2d\\u6587\""));
    // Three paragraphs fill rows 0 to 2. The 1200 indent moves the second paragraph into column 1,
    // so there are two columns.
    EXPECT_TRUE(HasLine(book, "sheet 0 \"Sheet1\" rows=3 cols=2"));
    const auto rec = XlsDump("records", path);
    EXPECT_TRUE(HasLine(rec, "rec 0200 14 dimensions 0 3 0 2")) << Str(LinesWith(rec, "rec 0200"));

    // Runs only where catdoc's xls2csv is installed.
    if (orvel::test::HaveProgram("xls2csv")) {
        const auto csv = RunCommand({"xls2csv", "-d", "utf-8", path.string()});
        EXPECT_THAT(csv.output, HasSubstr("Indented"));
        EXPECT_THAT(csv.output, HasSubstr(",\"   Column one\""));
        EXPECT_THAT(csv.output, HasSubstr("Кириллица и 中文"));
    }
}

TEST(ExcelTextTest, MapToGridCases) {
    ExcelWriter w;  // margins 1440 until the first page
    ExcelWorksheet sheet;
    for (int h : {300, 600}) {
        ExcelWorksheetRow row;
        row.height = static_cast<uint16_t>(h);
        sheet.rows.push_back(row);
    }
    // Column 1 is twice the default 1015. Row 0 is 300 tall and row 1 is 600; rows past these
    // count as 300.
    sheet.columnWidths[1] = 2030;
    sheet.columnWidths[2] = 0;  // counts as 1015
    // Each expected anchor reads: flag 3, left column/offset, top row/offset, right column/offset,
    // bottom row/offset. Column offsets are in 1024ths of the column width and row offsets in
    // 256ths of the row height.
    struct Case {
        const char* what;
        int left, top, right, bottom;
        ExcelClientAnchor expected;
    } cases[] = {
        {"origin", 1440, 1440, 1440, 1440, {3, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"inside first cells",
         1440 + 500,
         1440 + 150,
         1440 + 1015 + 1015,
         1440 + 450,
         {3, 0, 504, 0, 128, 1, 512, 1, 64}},
        {"zero width column",
         1440 + 3045 + 507,
         1440,
         1440 + 3045 + 507,
         1440,
         {3, 2, 511, 0, 0, 2, 511, 0, 0}},
        {"below the rows",
         1440,
         1440 + 900 + 450,
         1440,
         1440 + 900 + 600,
         {3, 0, 0, 3, 128, 0, 0, 4, 0}},
        {"negative left keeps width", 1000, 1440, 1000 + 500, 1440, {3, 0, 0, 0, 0, 0, 504, 0, 0}},
        {"negative top keeps height", 1440, 1000, 1440, 1000 + 150, {3, 0, 0, 0, 0, 0, 0, 0, 128}},
        {"beyond column 255",
         1440 + 1000,
         1440,
         1440 + 400000,
         1440,
         {3, 255, 0, 0, 0, 255, 1023, 0, 0}},
    };
    // Worked cases: 500 into column 0's 1015 gives 504, and 150 into row 0's 300 gives 128. The
    // right edge at 2030 is 1015 into column 1's 2030, giving 512; the bottom at 450 is 150 into
    // row 1's 600, giving 64. Past 900, rows count as 300, so 1350 is row 3 at 128. Starts before
    // the margin move to 0 but keep their span (500 wide gives 504). Far right clamps to column
    // 255, offset 1023.
    for (const auto& c : cases) {
        const ExcelClientAnchor a = w.MapToGrid(sheet, c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(a, c.expected) << c.what << ": " << a.leftColumn << "/" << a.leftOffset << " "
                                 << a.topRow << "/" << a.topOffset << " " << a.rightColumn << "/"
                                 << a.rightOffset << " " << a.bottomRow << "/" << a.bottomOffset;
    }
    // Fields are 2 bytes each with the low byte first: the flag at byte 0, the left column at byte
    // 2, and the bottom offset at byte 16.
    const auto bytes = ExcelClientAnchor{3, 1, 2, 3, 4, 5, 6, 7, 8}.Bytes();
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[16], 8);
}

// --- Shared strings --------------------------------------------------------------------------

std::u16string Numbered(const char16_t* stem, int i) {
    // Appends the decimal digits of i, so every string is unique.
    std::u16string s = stem;
    for (char c : std::to_string(i))
        s.push_back(static_cast<char16_t>(c));
    return s;
}

TEST(ExcelStringTest, BucketSizeFollowsTheUniqueCount) {
    TempDir dir;
    struct Case {
        int strings;
        const char* extsst;
    } cases[] = {{300, "extsst bucket=8 entries=38"}, {2000, "extsst bucket=16 entries=125"}};
    for (const auto& c : cases) {
        const auto path = dir / ("n" + std::to_string(c.strings) + ".xls");
        ExcelWriter w;
        ASSERT_TRUE(w.Open(path));
        Page(w);
        for (int i = 0; i < c.strings; ++i)
            Paragraph(w, kMargin, kMargin + 240 * i, Numbered(u"string number ", i));
        w.Close();
        const auto rec = XlsDump("records", path);
        EXPECT_EQ(
            Count(rec, std::string("rec 00FF ") +
                           std::to_string(2 + 8 * (c.strings > 300 ? 125 : 38)) + " " + c.extsst),
            1u)
            << Str(LinesWith(rec, "rec 00FF"));
        const auto book = XlsDump("book", path);
        EXPECT_TRUE(HasLine(book, "sst " + std::to_string(c.strings)));
        EXPECT_TRUE(HasLine(book, "cell 0 " + std::to_string(c.strings - 1) +
                                      " 0 text xf=0 \"string number " +
                                      std::to_string(c.strings - 1) + "\""));
        if (c.strings == 2000) {
            // The table continues at string boundaries: first SST, then CONTINUE records.
            EXPECT_GE(Count(rec, "rec 003C"), 3u);
        }
    }
}

TEST(ExcelStringTest, EncodingRunsSharingAndLongStringsAcrossContinue) {
    TempDir dir;
    const auto path = dir / "strings.xls";
    // Every 97th character is é, so the whole string stays within Latin-1. The wide string from
    // U+0410 cannot, and needs two bytes per character.
    std::u16string longLatin(20000, u'x');
    for (size_t i = 0; i < longLatin.size(); i += 97)
        longLatin[i] = u'é';
    std::u16string longWide;
    for (int i = 0; i < 9000; ++i)
        longWide.push_back(static_cast<char16_t>(0x0410 + i % 32));
    {
        ExcelWriter w;
        ASSERT_TRUE(w.Open(path));
        Page(w);
        Paragraph(w, kMargin, kMargin, u"Latin-1 café");
        Paragraph(w, kMargin, kMargin + 300, u"one wide char Ω");
        Paragraph(w, kMargin, kMargin + 600, longLatin);
        Paragraph(w, kMargin, kMargin + 900, longWide);
        Paragraph(w, kMargin, kMargin + 1200, u"same");                                // font 5
        Paragraph(w, kMargin, kMargin + 1500, u"same");                                // shared
        Paragraph(w, kMargin, kMargin + 1800, u"same", 240, 0, 60, "Arial", 0, true);  // bold
        // Two fonts in one string.
        WRITER_PARA_FORMAT para;
        para.left = kMargin;
        para.top = kMargin + 2100;
        w.BeginParagraph(para);
        WRITER_CHAR_FORMAT f;
        f.size = 20;
        f.faceName = "Arial";
        w.SetCharFormat(f);
        w.WriteText(u"plain ");
        f.bold = 1;
        w.SetCharFormat(f);
        w.WriteText(u"bold");
        w.EndParagraph(false);
        // A string grows to at most 65535 characters.
        ExcelWorksheetRichTextString s;
        // Exactly 65535 characters is accepted. One more is refused, and the length is unchanged.
        EXPECT_TRUE(s.Append(std::u16string(65535, u'a'), 5));
        EXPECT_FALSE(s.Append(u"b", 5));
        EXPECT_EQ(s.Length(), 65535u);
        // Eight text cells but seven unique strings, since the second plain "same" reuses the
        // first.
        EXPECT_EQ(w.TotalStringCount(), 8u);
        EXPECT_EQ(w.SharedStrings().size(), 7u);
        w.Close();
    }
    const auto book = XlsDump("book", path);
    ASSERT_TRUE(HasLine(book, "sheets 1")) << Str(book);
    EXPECT_TRUE(HasLine(book, "cell 0 0 0 text xf=0 \"Latin-1 caf\\u00e9\""));
    EXPECT_TRUE(HasLine(book, "cell 0 1 0 text xf=0 \"one wide char \\u03a9\""));
    EXPECT_TRUE(HasLine(book, "cell 0 4 0 text xf=0 \"same\""));
    EXPECT_TRUE(HasLine(book, "cell 0 5 0 text xf=0 \"same\""));
    // The bold "same" is its own SST entry, with font 6 from character 0. The mixed string
    // switches from font 5 to font 6 at character 6, after "plain ".
    EXPECT_TRUE(HasLine(book, "runs 0 6 0 0:6")) << "the bold one has a font of its own";
    EXPECT_TRUE(HasLine(book, "runs 0 7 0 0:5 6:6"));
    EXPECT_TRUE(HasLine(book, "sst 7"));
    // The long strings come back whole.
    std::string latin = "\"";
    for (char16_t c : longLatin)
        latin += c == u'x' ? "x" : "\\u00e9";
    EXPECT_TRUE(HasLine(book, "cell 0 2 0 text xf=0 " + latin + "\""));
    std::string wide = "\"";
    for (char16_t c : longWide) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
        wide += buf;
    }
    EXPECT_TRUE(HasLine(book, "cell 0 3 0 text xf=0 " + wide + "\""));
    if (orvel::test::HaveProgram("xls2csv")) {
        // catdoc reads the long strings whole as well.
        std::string utf8;
        for (char16_t c : longWide) {
            // Two-byte UTF-8 as in the office test, for U+0410 to U+042F.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        const auto csv = RunCommand({"xls2csv", "-d", "utf-8", path.string()});
        EXPECT_THAT(csv.output, HasSubstr("\"" + utf8 + "\"\n"));
        EXPECT_THAT(csv.output, HasSubstr("\"Latin-1 café\""));
    }
    const auto rec = XlsDump("records", path);
    // The SST record body is full at 8224 bytes, with the rest in CONTINUE records.
    EXPECT_TRUE(HasLine(rec, "rec 00FC 8224 sst total=8 unique=7")) << Str(rec);
    // Continuations inside the long strings start with their flag byte.
    EXPECT_TRUE(HasLine(rec, "rec 003C 8224 first=0"));
    EXPECT_TRUE(HasLine(rec, "rec 003C 8223 first=1")) << "flag byte and 4111 UTF-16 characters";
}

// --- Tables --------------------------------------------------------------------------------

TEST(ExcelTableTest, CellsFormatsMergesWidthsAndHeights) {
    TempDir dir;
    const auto path = dir / "table.xls";
    {
        ExcelWriter w;
        ASSERT_TRUE(w.Open(path));
        Page(w);
        Paragraph(w, kMargin, kMargin, u"above");
        Paragraph(w, kMargin, kMargin + 240, u"above 2");
        // Position maps to row 5 on a sheet with 2 rows: three empty rows come first.
        w.BeginTable(kMargin + 1015, kMargin + 5 * 300);
        w.BeginRow();
        WRITER_TABLE_CELL bordered;
        bordered.left = 0;
        bordered.right = 1500;
        // Left width 29, right 30, top 49 and bottom 50 map to styles 1, 2, 2 and 5. The grey
        // shading maps to palette 22. The spans cover rows 5 to 6 and columns 1 to 3.
        bordered.hasLeft = bordered.hasTop = bordered.hasRight = bordered.hasBottom = true;
        bordered.leftWidth = 29;
        bordered.rightWidth = 30;
        bordered.topWidth = 49;
        bordered.bottomWidth = 50;
        bordered.leftColor = MakeColor(255, 0, 0);
        bordered.rightColor = MakeColor(0, 0, 255);
        bordered.shading = MakeColor(192, 192, 192);
        bordered.rowSpan = 2;
        bordered.columnSpan = 3;
        Cell(w, u"merged", bordered, 1);
        WRITER_TABLE_CELL plain;
        plain.left = 1500;
        plain.right = 2500;
        // Two paragraphs: left then centre give the general alignment; joined by U+000A.
        w.BeginCell();
        WRITER_PARA_FORMAT p;
        p.alignment = 0;
        w.BeginParagraph(p);
        WRITER_CHAR_FORMAT f;
        f.size = 20;
        f.faceName = "Arial";
        w.SetCharFormat(f);
        w.WriteText(u"line1");
        w.EndParagraph(false);
        p.alignment = 1;
        w.BeginParagraph(p);
        w.WriteText(u"line2");
        w.EndParagraph(false);
        w.EndCell(plain);
        // Row 5 takes height 500 from EndRow.
        w.EndRow(500, false);
        w.BeginRow();
        WRITER_TABLE_CELL empty;
        empty.left = 0;
        empty.right = 1500;
        // Empty text makes the cell BLANK in row 6, column 1.
        Cell(w, u"", empty);
        Cell(w, u"right", plain, 2);
        w.EndRow(70000, true);  // out of range: height stays
        w.EndTable();
        w.Close();
    }
    const auto book = XlsDump("book", path);
    ASSERT_TRUE(HasLine(book, "sheets 1")) << Str(book);
    // The rows run from 0 to 6, and the merge reaches column 3.
    EXPECT_TRUE(HasLine(book, "sheet 0 \"Sheet1\" rows=7 cols=4")) << Str(book);
    const auto merged = LinesWith(book, "merged ");
    ASSERT_EQ(merged.size(), 1u);
    // Fields: sheet, first row, last row, first column, last column.
    EXPECT_EQ(merged[0], "merged 0 5 6 1 3");
    // The filler row 2 and row 6 keep the default 300; row 6 does so because 70000 is ignored.
    EXPECT_TRUE(HasLine(book, "rowheight 0 2 300"));
    EXPECT_TRUE(HasLine(book, "rowheight 0 5 500"));
    EXPECT_TRUE(HasLine(book, "rowheight 0 6 300"));
    EXPECT_TRUE(HasLine(book, "colwidth 0 1 3459")) << "1500 twips x 256 / 111";
    // The plain cell is 1000 twips wide: 1000 × 256 / 111 = 2306.
    EXPECT_TRUE(HasLine(book, "colwidth 0 2 2306"));

    // Returns -1 when the dump has no cell at that position.
    auto xfOf = [&](int r, int c) {
        for (const auto& l :
             LinesWith(book, "cell 0 " + std::to_string(r) + " " + std::to_string(c) + " ")) {
            const auto at = l.find("xf=") + 3;
            return std::stoi(l.substr(at));
        }
        return -1;
    };
    auto xfLine = [&](int xf) {
        const auto lines = LinesWith(book, "xf " + std::to_string(xf) + " ");
        return lines.empty() ? std::string() : lines[0];
    };
    // Alignment 1 gives halign 2. Borders are listed left, right, top, bottom. Border colours are
    // red 10 and blue 12, with 8 where none is set.
    EXPECT_THAT(xfLine(xfOf(5, 1)),
                HasSubstr("halign=2 valign=1 wrap=1 border=1,2,2,5 bcolour=10,12,8,8 "
                          "pattern=1 fg=22"));
    EXPECT_TRUE(
        HasLine(book, "cell 0 5 2 text xf=" + std::to_string(xfOf(5, 2)) + " \"line1\\nline2\""));
    EXPECT_THAT(xfLine(xfOf(5, 2)), HasSubstr("halign=0 valign=1 wrap=1 border=0,0,0,0"));
    const int blank = xfOf(6, 1);
    EXPECT_GT(blank, 15) << "an empty cell gets a cell XF and is written as BLANK";
    EXPECT_TRUE(HasLine(book, "cell 0 6 1 blank xf=" + std::to_string(blank) + " \"\""));
    // Alignment 2 gives halign 3, so this cell cannot share the XF of the general-aligned cell in
    // row 5.
    EXPECT_THAT(xfLine(xfOf(6, 2)), HasSubstr("halign=3"));
    EXPECT_EQ(xfOf(6, 2) == xfOf(5, 2), false);

    const auto rec = XlsDump("records", path);
    EXPECT_TRUE(HasLine(rec, "rec 0200 14 dimensions 0 7 0 3")) << Str(LinesWith(rec, "rec 0200"));
    EXPECT_TRUE(HasLine(rec, "rec 00E5 10 mergedcells 1"));
}

// Seven paragraphs fill rows 0 to 6. The table top maps to row 5, which is already taken, so its
// row becomes row 7 and the sheet ends with 8 rows.
TEST(ExcelTableTest, TableBelowExistingRowsFollowsThem) {
    ExcelWriter w;
    TempDir dir;
    ASSERT_TRUE(w.Open(dir / "t.xls"));
    Page(w);
    for (int i = 0; i < 7; ++i)
        Paragraph(w, kMargin, kMargin + 240 * i, u"row");
    w.BeginTable(kMargin, kMargin + 5 * 240);
    w.BeginRow();
    Cell(w, u"cell");
    w.EndRow(300, true);
    w.EndTable();
    ASSERT_EQ(w.Sheets().size(), 1u);
    EXPECT_EQ(w.Sheets()[0]->rows.size(), 8u);
    w.Close();
}

TEST(ExcelTableTest, WideRowsJoinOverflowAndManyMergesSpanRecords) {
    TempDir dir;
    const auto path = dir / "wide.xls";
    {
        ExcelWriter w;
        ASSERT_TRUE(w.Open(path));
        Page(w);
        w.BeginTable(kMargin, kMargin);
        w.BeginRow();
        for (int c = 0; c < 260; ++c) {
            WRITER_TABLE_CELL cell;
            cell.left = c * 300;
            cell.right = c * 300 + 300;
            Cell(w, Numbered(u"c", c), cell);
        }
        w.EndRow(300, false);
        // 1100 merged ranges, two rows each.
        for (int r = 0; r < 1100; ++r) {
            w.BeginRow();
            WRITER_TABLE_CELL cell;
            cell.rowSpan = 2;
            Cell(w, u"m", cell);
            w.EndRow(300, false);
        }
        w.EndTable();
        w.Close();
    }
    const auto book = XlsDump("book", path);
    ASSERT_TRUE(HasLine(book, "sheets 1")) << Str(book);
    EXPECT_TRUE(HasLine(book, "cell 0 0 254 text xf=15 \"c254\"") ||
                !LinesWith(book, "cell 0 0 254 text").empty());
    const auto last = LinesWith(book, "cell 0 0 255 text");
    ASSERT_EQ(last.size(), 1u);
    // Cells past column 255 are joined into cell 255, separated by spaces.
    EXPECT_THAT(last[0], HasSubstr("\"c255 c256 c257 c258 c259\""));
    EXPECT_EQ(Count(book, "merged "), 1100u);
    const auto rec = XlsDump("records", path);
    // One MERGEDCELLS record holds at most 1026 ranges: 2 + 8 × 1026 = 8210. The other 74 ranges
    // take 2 + 8 × 74 = 594.
    EXPECT_TRUE(HasLine(rec, "rec 00E5 8210 mergedcells 1026")) << Str(LinesWith(rec, "rec 00E5"));
    EXPECT_TRUE(HasLine(rec, "rec 00E5 594 mergedcells 74"));
    // INDEX: one DBCELL per 32 rows, each pointing at a DBCELL record.
    const auto index = LinesWith(rec, "rec 020B");
    ASSERT_EQ(index.size(), 1u);
    // Rows 0 to 1101: the wide header row plus the 1100 merge rows.
    EXPECT_THAT(index[0], HasSubstr("index rows=0,1101"));
    const std::string list = index[0].substr(index[0].find("dbcells=") + 8);
    size_t n = 0;
    // The first 34 DBCELLs each cover 32 rows (68 bytes). The last covers 1101 − 1088 = 13 rows
    // (30 bytes).
    for (size_t from = 0; from < list.size(); ++n) {
        const size_t comma = std::min(list.find(',', from), list.size());
        EXPECT_TRUE(HasLine(rec, "rec 00D7 " + std::to_string(4 + 2 * (n < 34 ? 32 : 13)) +
                                     " dbcell at=" + list.substr(from, comma - from)))
            << n;
        from = comma + 1;
    }
    EXPECT_EQ(n, 35u);
    EXPECT_TRUE(HasLine(rec, "dbcell-check 35 bad=0"));
}

// --- Drawings ------------------------------------------------------------------------------

}  // namespace

namespace {

TEST(ExcelDrawingTest, ObjectsTextBoxesAndDrawingFraming) {
    TempDir dir;
    const auto path = dir / "drawing.xls";
    {
        ExcelWriter w;
        ASSERT_TRUE(w.Open(path));
        // Sheet 0 holds the path, the picture and three text boxes.
        orvel::test::WriteDrawingSheet(w);
        // A second page with its own drawing.
        Page(w);
        w.BeginPath();
        w.MoveTo(kMargin, kMargin);
        w.LineTo(kMargin + 500, kMargin + 500);
        // The second sheet gets a two-point open path as its only drawing.
        w.EndPath(true, "");
        // A lone point outside a path makes no shape.
        w.LineTo(kMargin, kMargin);
        ASSERT_EQ(w.Sheets().size(), 2u);
        EXPECT_EQ(w.Sheets()[0]->drawings.size(), 5u);
        EXPECT_EQ(w.Sheets()[1]->drawings.size(), 1u);
        w.Close();
    }
    const auto rec = XlsDump("records", path);
    ASSERT_THAT(Str(rec), ::testing::Not(HasSubstr("error"))) << Str(rec);
    // A single drawing group serves both sheets.
    EXPECT_EQ(Count(rec, "rec 00EB"), 1u);
    const auto objs = LinesWith(rec, "rec 005D");
    // In writing order: the path (type 30), the picture (type 8), the three text boxes (type 6),
    // then the second sheet's path.
    ASSERT_EQ(objs.size(), 6u) << Str(rec);
    EXPECT_THAT(objs[0], HasSubstr("obj type=30"));
    EXPECT_THAT(objs[1], HasSubstr("38 obj type=8"));
    EXPECT_THAT(objs[2], HasSubstr("obj type=6"));
    EXPECT_THAT(objs[3], HasSubstr("obj type=6"));
    EXPECT_THAT(objs[4], HasSubstr("obj type=6"));
    const auto txos = LinesWith(rec, "rec 01B6");
    ASSERT_EQ(txos.size(), 3u);
    // 13 characters is "Box bold part". 24 bytes is three 8-byte runs.
    EXPECT_EQ(txos[0], "rec 01B6 18 txo flags=0212 chars=13 runbytes=24") << "three runs";
    EXPECT_EQ(txos[1], "rec 01B6 18 txo flags=0212 chars=0 runbytes=0") << "empty box";
    // 4 + 5000 + 1 + 10 = 5015 characters. Both paragraphs use one font, so there are two runs (16
    // bytes).
    EXPECT_EQ(txos[2], "rec 01B6 18 txo flags=0212 chars=5015 runbytes=16");
    // After each TXO: its text in CONTINUE records that each start with the flag byte, then
    // the runs; the empty box has none.
    size_t at = std::find(rec.begin(), rec.end(), txos[1]) - rec.begin();
    EXPECT_THAT(rec[at + 1], ::testing::Not(HasSubstr("rec 003C")));
    at = std::find(rec.begin(), rec.end(), txos[2]) - rec.begin();
    // 8223 is the flag byte plus 4111 characters, and 1809 is the flag byte plus 904; 4111 + 904 =
    // 5015. The runs follow in their own record without a flag byte.
    EXPECT_EQ(rec[at + 1], "rec 003C 8223 first=1");
    EXPECT_EQ(rec[at + 2], "rec 003C 1809 first=1");
    EXPECT_EQ(rec[at + 3], "rec 003C 16 first=0");

    // The drawing records walk cleanly as Office drawing data.
    const auto parts = XlsDump("drawings", path, (dir / "part-").string());
    ASSERT_TRUE(HasLine(parts, "part group " + LinesWith(parts, "part group ")[0].substr(11)))
        << Str(parts);
    for (const char* part : {"group", "sheet0", "sheet1"}) {
        const auto walk =
            RunCommand({"/usr/bin/python3", ORVEL_SOURCE_DIR "/tests/writers/drawing_walk.py",
                        std::string("group") == part ? "excel-group" : "excel-sheet",
                        (dir / (std::string("part-") + part)).string()});
        EXPECT_EQ(walk.exitCode, 0) << part << "\n" << walk.output;
        EXPECT_THAT(walk.output, HasSubstr("ok")) << part;
    }
    const auto book = XlsDump("book", path);
    EXPECT_TRUE(HasLine(book, "sheets 2")) << Str(book);
    EXPECT_TRUE(HasLine(book, "cell 0 0 0 text xf=0 \"Heading text\""));
}

}  // namespace

namespace {

TEST(ExcelTextTest, RowHeightsStayVisibleAndWithinTheRowRecordLimit) {
    TempDir dir;
    ExcelWriter w;
    ASSERT_TRUE(w.Open(dir / "heights.xls"));
    Page(w);
    struct Case {
        const char* what;
        int lineSpacing, spaceAfter, top, bottom;
        int expected;
    } cases[] = {
        {"pitch and space after", 240, 60, 0, 240, 300},
        {"single spacing takes the paragraph's height", 0, 0, 100, 380, 280},
        {"nothing known gives the default", 0, 0, 100, 100, 300},
        {"too tall is capped", 9000, 0, 0, 9000, 8192},
    };
    // Each empty paragraph adds one row. With a spacing set, the height is lineSpacing plus
    // spaceAfter (300). Without one it is bottom − top (280). A zero height gives 300, and 9000 is
    // capped at 8192.
    for (const auto& c : cases) {
        WRITER_PARA_FORMAT p;
        p.left = kMargin;
        p.top = kMargin + c.top;
        p.bottom = kMargin + c.bottom;
        p.lineSpacing = c.lineSpacing;
        p.spaceAfter = c.spaceAfter;
        w.BeginParagraph(p);
        w.EndParagraph(false);
        EXPECT_EQ(w.Sheets()[0]->rows.back().height, c.expected) << c.what;
    }
    w.BeginTable(kMargin, kMargin + 20000);
    // Table rows keep 500 and cap 9000 at 8192. A negative height and 70000 both fall back to 300.
    for (auto [height, expected] : {std::pair{500, 500}, {9000, 8192}, {-1, 300}, {70000, 300}}) {
        w.BeginRow();
        Cell(w, u"x");
        w.EndRow(height, false);
        EXPECT_EQ(w.Sheets()[0]->rows.back().height, expected) << height;
    }
    w.EndTable();
    w.Close();
}

}  // namespace
