// LibreOffice opens the workbooks the writer makes, drawings included (label office).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/office.h"
#include "tests/support/test_support.h"
#include "tests/writers/excel_support.h"
#include "writers/excel_writer.h"

namespace {

using namespace orvel::writers;
using orvel::test::TempDir;
using ::testing::HasSubstr;

// Skips rather than fails on machines without LibreOffice. The workbook combines the drawing sheet
// with a table, so one CSV shows that the heading, a merged bordered Cyrillic cell and a
// 9000-character cell all reach a real reader.
TEST(ExcelOfficeTest, LibreOfficeReadsCellsOfASheetWithDrawingsAndAnEmptyTextBox) {
    if (!orvel::test::HaveOffice())
        GTEST_SKIP() << "LibreOffice is not installed";
    TempDir dir;
    const auto path = dir / "book.xls";
    {
        ExcelWriter w;
        ASSERT_TRUE(w.Open(path));
        orvel::test::WriteDrawingSheet(w);
        w.BeginTable(1440, 1440 + 9000);
        w.BeginRow();
        WRITER_TABLE_CELL cell;
        cell.right = 2000;
        cell.hasBottom = true;
        cell.bottomWidth = 40;
        cell.columnSpan = 2;
        orvel::test::Cell(w, u"Таблица", cell);
        // At one byte per character, 9000 characters is still more than an 8224-byte record holds,
        // so this text has to continue across records.
        std::u16string longText(9000, u'z');
        orvel::test::Cell(w, longText, {});
        w.EndRow(400, true);
        w.EndTable();
        w.Close();
        ASSERT_EQ(w.LastError(), "");
    }
    // Converts to CSV into its own folder. The conversion log is printed when it fails.
    const auto result = orvel::test::OfficeConvert(
        path, "csv:Text - txt - csv (StarCalc):44,34,76,1", dir.path() / "out");
    ASSERT_TRUE(result.ok) << result.log;
    const std::string csv = orvel::test::ReadFileBytes(result.output);
    EXPECT_THAT(csv, HasSubstr("Heading text"));
    EXPECT_THAT(csv, HasSubstr("Таблица"));
    EXPECT_THAT(csv, HasSubstr(std::string(9000, 'z')));
}

TEST(ExcelOfficeTest, LibreOfficeReadsShapesPicturesAndTextBoxText) {
    if (!orvel::test::HaveOffice())
        GTEST_SKIP() << "LibreOffice is not installed";
    TempDir dir;
    const auto path = dir / "drawings.xls";
    {
        ExcelWriter w;
        ASSERT_TRUE(w.Open(path));
        orvel::test::WriteDrawingSheet(w);
        w.Close();
    }
    // fods keeps the drawings as XML elements, which can be counted as text.
    const auto result = orvel::test::OfficeConvert(path, "fods", dir.path() / "out");
    ASSERT_TRUE(result.ok) << result.log;
    const std::string xml = orvel::test::ReadFileBytes(result.output);
    // Counts overlapping hits, because each search restarts one byte after the previous hit rather
    // than after the whole match.
    auto count = [&xml](std::string_view what) {
        size_t n = 0;
        for (size_t at = xml.find(what); at != std::string::npos; at = xml.find(what, at + 1))
            ++n;
        return n;
    };
    // The path and the three text boxes (the empty one included), and the picture.
    EXPECT_EQ(count("<draw:custom-shape"), 4u);
    EXPECT_EQ(count("<draw:image"), 1u);
    EXPECT_THAT(xml, HasSubstr(">bold part</text:span>"));
    // The long text box text comes back whole across its CONTINUE records.
    std::string cyrillic;
    // Rebuilds the box text as UTF-8. Each code point from U+0430 to U+044F takes two bytes,
    // 110xxxxx then 10xxxxxx; for example U+0430 gives 0xD0 0xB0.
    for (int i = 0; i < 5000; ++i) {
        const char16_t c = static_cast<char16_t>(0x0430 + i % 32);
        cyrillic += static_cast<char>(0xC0 | (c >> 6));
        cyrillic += static_cast<char>(0x80 | (c & 0x3F));
    }
    // The head must follow the plain "Box " text directly, and the tail must close the paragraph's
    // last span, so no text is lost at either end.
    EXPECT_THAT(xml, HasSubstr("Box " + cyrillic.substr(0, 100)));
    EXPECT_THAT(xml, HasSubstr(cyrillic.substr(cyrillic.size() - 200) + "</text:span></text:p>"));
    EXPECT_THAT(xml, HasSubstr("Box second"));
    // 5000 characters cycling through 32 letters: 156 whole cycles, none lost at the split.
    EXPECT_EQ(count(cyrillic.substr(0, 64)), 156u);
}

}  // namespace
