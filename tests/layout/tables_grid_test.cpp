// The line-grid path: grids of plain strokes that the grammar cannot read
// go to the line-grid recognizer; the grids it reports become tables when
// they hold enough text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/table_detection.h"
#include "model/statistics_keys.h"
#include "tables_fixtures.h"

namespace orvel::testing_passes {
namespace {

using layout::CollectHVLinesFromPathsForNewTable;
using layout::DetectTablesAndTextBoxes;

// A grid of stroked lines: every horizontal first, then every vertical.
std::vector<PDFShape*> DrawGrid(PDFObjectDomain& d, const std::vector<int>& xs,
                                const std::vector<int>& ys, int* seq) {
    // Horizontals run from the first to the last x and verticals from the first to the last y.
    // Each line takes the next sequence index, so the lines get consecutive indices in that order
    // and `seq` ends one past the last.
    std::vector<PDFShape*> out;
    for (int y : ys) {
        out.push_back(AddStrokeLine(d, xs.front(), y, xs.back(), y, (*seq)++));
    }
    for (int x : xs) {
        out.push_back(AddStrokeLine(d, x, ys.front(), x, ys.back(), (*seq)++));
    }
    return out;
}

// Four xs and four ys give 4 + 4 = 8 lines bounding 3 × 3 cells, each 1500 twips wide and 500
// high.
const std::vector<int> kXs = {1000, 2500, 4000, 5500};
const std::vector<int> kYs = {1000, 1500, 2000, 2500};

TEST(TableGridTest, SixCharactersMakeATableFiveDoNot) {
    struct Case {
        std::vector<std::u16string> words;
        bool table;
    };
    // The first case holds 2 + 2 + 1 = 5 characters and must be rejected; the second holds 6 and
    // must become a table.
    const Case cases[] = {
        {{u"ab", u"cd", u"e"}, false},
        {{u"ab", u"cd", u"ef"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table ? "six" : "five");
        Page page;
        int seq = 1;
        const std::vector<PDFShape*> lines = DrawGrid(page.domain, kXs, kYs, &seq);
        // Word i goes into the diagonal cell (i, i): for i = 1 it starts at x 2700 with baseline
        // 1850, inside the cell spanning 2500 to 4000 and 1500 to 2000.
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            AddWord(page.domain, c.words[i], kXs[i] + 200, kYs[i] + 350, seq++);
        }
        // Recorded so the rejected case can check that the children keep their order and that none
        // is added or removed.
        const std::vector<PDFObject*> before = Children(page.domain);
        const int made = CollectHVLinesFromPathsForNewTable(page.domain);
        if (!c.table) {
            EXPECT_EQ(made, 0);
            EXPECT_EQ(page.Stat(model::events::kTableGridFewerThanSixCharacters), 1);
            EXPECT_EQ(Children(page.domain), before);
            for (PDFShape* s : lines) {
                EXPECT_FALSE(s->IsEmptyPath());
            }
            continue;
        }
        ASSERT_EQ(made, 1);
        PDFTable* table = FindTable(page.domain);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetRowCount(), 3);
        EXPECT_EQ(table->GetUniformColumnCount(), 3);
        EXPECT_EQ(CellText(*table, 0, 0), "ab");
        EXPECT_EQ(CellText(*table, 1, 1), "cd");
        EXPECT_EQ(CellText(*table, 2, 2), "ef");
        // Only the diagonal cells get words, so an off-diagonal cell is empty.
        EXPECT_EQ(CellText(*table, 0, 2), "");
        // Every grid line is erased and its shape gone.
        EXPECT_EQ(CountType(page.domain, kObjectShape), 0);
        EXPECT_EQ(page.Stat(model::events::kTableGridTablesMade), 1);
    }
}

TEST(TableGridTest, SevenLinesNeverReachTheRecognizer) {
    Page page;
    int seq = 1;
    // The eight characters of the word would pass the text count, so only the line count can keep
    // the recognizer from running.
    DrawGrid(page.domain, {1000, 2500, 4000}, {1000, 1500, 2000, 2500}, &seq);  // 4 + 3 lines
    AddWord(page.domain, u"abcdefgh", 1200, 1350, seq++);
    EXPECT_EQ(CollectHVLinesFromPathsForNewTable(page.domain), 0);
    EXPECT_EQ(FindTable(page.domain), nullptr);
    int runs = 0;
    // `rfind` from position 0 is a prefix test: every statistic whose name starts with the run
    // prefix adds its count to `runs`.
    for (const auto& [name, count] : page.document.statistics.All()) {
        if (name.rfind("table grid: run", 0) == 0) {
            runs += count;
        }
    }
    EXPECT_EQ(runs, 0);
}

TEST(TableGridTest, MoreThan5000LinesAreCountedAndSkipped) {
    Page page(40000, 40000);
    int seq = 1;
    // These are 5001 horizontal strokes, each 200 twips long, on a 300-twip lattice with 100 to a
    // row. The last one, i = 5000, sits at x 100, y 15100, inside the 40000-twip page.
    for (int i = 0; i < 5001; ++i) {
        const int x = 100 + (i % 100) * 300;
        const int y = 100 + (i / 100) * 300;
        AddStrokeLine(page.domain, x, y, x + 200, y, seq++);
    }
    EXPECT_EQ(CollectHVLinesFromPathsForNewTable(page.domain), 0);
    EXPECT_EQ(page.Stat(model::events::kTableGridMoreThan5000Lines), 1);
}

TEST(TableGridTest, DriverMakesTheGridTableAfterTheGrammarFoundNothing) {
    Page page;
    int seq = 1;
    DrawGrid(page.domain, kXs, kYs, &seq);
    // North and South put ten characters into the grid. The third word lies at y 4000, below the
    // grid's bottom line at 2500, and must stay as page text.
    AddWord(page.domain, u"North", kXs[0] + 200, kYs[0] + 350, seq++);
    AddWord(page.domain, u"South", kXs[2] + 200, kYs[2] + 350, seq++);
    AddWord(page.domain, u"Below the grid", 1000, 4000, seq++);
    EXPECT_TRUE(DetectTablesAndTextBoxes(page.domain));
    PDFTable* table = FindTable(page.domain);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(CellText(*table, 0, 0), "North");
    EXPECT_EQ(CellText(*table, 2, 2), "South");
    EXPECT_EQ(DomainText(page.domain), "Below the grid");
    EXPECT_EQ(FindTable(page.domain, 1), nullptr);
}

}  // namespace
}  // namespace orvel::testing_passes
