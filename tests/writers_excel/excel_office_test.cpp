// LibreOffice opens the workbooks the writer makes, drawings included (label office).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/office.h"
#include "tests/support/test_support.h"
#include "tests/writers_excel/excel_support.h"
#include "writers/excel_writer.h"

namespace {

using namespace orvel::writers;
using orvel::test::TempDir;
using ::testing::HasSubstr;

TEST(ExcelOfficeTest, LibreOfficeReadsCellsOfASheetWithDrawingsAndAnEmptyTextBox) {
    // Skips before anything is written when LibreOffice is missing.
    if (!orvel::test::HaveOffice())
        GTEST_SKIP() << "LibreOffice is not installed";
    TempDir dir;
    const auto path = dir / "book.xls";
    {
        // The writer lives in this block, so it is closed and destroyed before LibreOffice opens
        // the file.
        ExcelWriter w;
        ASSERT_TRUE(w.Open(path));
        orvel::test::WriteDrawingSheet(w);
        w.BeginTable(1440, 1440 + 9000);
        w.BeginRow();
        WRITER_TABLE_CELL cell;
        cell.right = 2000;
        cell.hasBottom = true;
        cell.bottomWidth = 40;
        // This cell spans two columns and has a bottom border 40 wide.
        cell.columnSpan = 2;
        orvel::test::Cell(w, u"Таблица", cell);
        // 9000 characters in one cell; the last check needs all of them as one unbroken run in the
        // CSV.
        std::u16string longText(9000, u'z');
        orvel::test::Cell(w, longText, {});
        w.EndRow(400, true);
        w.EndTable();
        w.Close();
        ASSERT_EQ(w.LastError(), "");
    }
    // Converts the workbook to CSV, passing the filter options string to LibreOffice.
    const auto result = orvel::test::OfficeConvert(
        path, "csv:Text - txt - csv (StarCalc):44,34,76,1", dir.path() / "out");
    ASSERT_TRUE(result.ok) << result.log;
    const std::string csv = orvel::test::ReadFileBytes(result.output);
    // "Heading text" is not written in this test, so this check depends on what WriteDrawingSheet
    // puts on the sheet.
    EXPECT_THAT(csv, HasSubstr("Heading text"));
    EXPECT_THAT(csv, HasSubstr("Таблица"));
    EXPECT_THAT(csv, HasSubstr(std::string(9000, 'z')));
}

}  // namespace
