// Whole pages given as line sets, run through the recognizer from end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>

#include "layout/grid_export.h"
#include "tests/layout/grid_test_lines.h"

namespace orvel::layout {
namespace {

using testing::CountingSink;
using testing::HRule;
using testing::Rgb;
using testing::RuledTable;
using testing::VRule;

constexpr int kPageW = 12240;
constexpr int kPageH = 15840;

// The records of one page, with the recognizer that owns their grids.
struct PageRun {
    std::unique_ptr<TableGridRecognizer> recognizer = std::make_unique<TableGridRecognizer>();
    std::vector<tTableRecord> records;
    const tTableRecord& operator[](size_t i) const { return records[i]; }
};

PageRun RunPage(const tGridLines& lines, CountingSink* sink = nullptr, double scale = 1.0) {
    PageRun run;
    run.recognizer->Recognize(lines, kPageW, kPageH, scale, sink);
    run.records = run.recognizer->ExportTables();
    return run;
}

std::vector<const tTableRecord*> Built(const PageRun& run) {
    std::vector<const tTableRecord*> out;
    for (const auto& r : run.records) {
        if (r.status == 1)
            out.push_back(&r);
    }
    return out;
}

std::vector<int32_t> Sorted(std::vector<int32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Cells of a grid as (row, column, rowSpan, columnSpan), row by row.
std::vector<std::array<int, 4>> Layout(const tCellGrid& g) {
    std::vector<std::array<int, 4>> out;
    for (const auto& row : g.rows) {
        for (const auto& c : row.cells)
            out.push_back({c.row, c.column, c.rowSpan, c.columnSpan});
    }
    return out;
}

// A record's outcome in a form that can be compared between runs; the grid
// pointers differ between recognizers, their content must not.
std::string Describe(const std::vector<tTableRecord>& records) {  // grids must be alive
    std::string s;
    auto ids = [&](const std::vector<int32_t>& v) {
        for (int id : v)
            s += std::to_string(id) + ",";
        s += ";";
    };
    auto grid = [&](const tCellGrid* g) {
        if (g == nullptr)
            return;
        for (const auto& row : g->rows) {
            for (const auto& c : row.cells) {
                s += "[" + std::to_string(c.left) + " " + std::to_string(c.top) + " " +
                     std::to_string(c.right) + " " + std::to_string(c.bottom) + " r" +
                     std::to_string(c.row) + " c" + std::to_string(c.column) + " " +
                     std::to_string(c.rowSpan) + "x" + std::to_string(c.columnSpan) +
                     (c.covered ? " cov" : "") + "]";
            }
        }
    };
    for (const auto& r : records) {
        s += "status " + std::to_string(r.status) + " spans " + std::to_string(r.hasSpans) + ":";
        ids(r.gridLineIds);
        ids(r.frameLineIds);
        ids(r.outsideLineIds);
        grid(r.cellGrid);
        s += "|";
        grid(r.spanGrid);
        s += "\n";
    }
    return s;
}

tGridLines TableWithSpan(int& id) {
    // Top row one wide cell, bottom row two cells.
    tGridLines lines;
    for (int y : {1000, 2000, 3000})
        lines.push_back(HRule(id++, y, 1000, 5010));
    lines.push_back(VRule(id++, 1000, 1000, 3010));
    lines.push_back(VRule(id++, 5000, 1000, 3010));
    lines.push_back(VRule(id++, 3000, 2000, 3010));
    return lines;
}

TEST(GridPage, TwoByTwoTableWithSpanningTopRow) {
    int id = 0;
    const auto run = RunPage(TableWithSpan(id));
    const auto built = Built(run);
    ASSERT_EQ(built.size(), 1u);
    const tTableRecord& t = *built[0];
    EXPECT_EQ(t.hasSpans, 1);
    ASSERT_NE(t.cellGrid, nullptr);
    using Cell = std::array<int, 4>;
    EXPECT_EQ(Layout(*t.cellGrid), (std::vector<Cell>{{0, 0, 1, 2}, {1, 0, 1, 1}, {1, 1, 1, 1}}));
    // The span grid is the regular 2 x 2 lattice; the wide cell anchors it and
    // covers the position to its right.
    ASSERT_NE(t.spanGrid, nullptr);
    EXPECT_EQ(Layout(*t.spanGrid),
              (std::vector<Cell>{{0, 0, 1, 2}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}}));
    EXPECT_EQ(t.spanGrid->rows[0].cells[1].covered, 1);
    EXPECT_EQ(t.spanGrid->rows[0].cells[0].covered, 0);
    EXPECT_EQ(t.gridLineIds, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(t.frameLineIds.empty());
    EXPECT_TRUE(t.outsideLineIds.empty());
    EXPECT_EQ(t.cellGrid->lineColourCount, 1);
    EXPECT_EQ(GridToBuild(t), t.spanGrid);
}

TEST(GridPage, ExportedBordersInModelTerms) {
    int id = 0;
    const auto run = RunPage(RuledTable(id, {1000, 3000, 5000}, {1000, 2000, 3000}, {255, 0, 0}));
    const auto built = Built(run);
    ASSERT_EQ(built.size(), 1u);
    const tCellGrid* g = GridToBuild(*built[0]);
    ASSERT_EQ(g, built[0]->cellGrid);
    const tGridCell& c = g->rows[1].cells[1];
    const GridBorder right = ToBorder(c.rightBorder);
    EXPECT_EQ(right.x, 5000);
    EXPECT_EQ(right.y, 2005);
    EXPECT_EQ(right.width, 10);
    EXPECT_EQ(right.height, 1000);
    EXPECT_EQ(right.colour, 0x0000FF);
    EXPECT_EQ(BorderColour(testing::Rect(0, 0, 0, 1, 1, {1, 2, 3})), 0x030201);
    tTableRecord rejected;
    rejected.status = 2;
    EXPECT_EQ(GridToBuild(rejected), nullptr);
}

TEST(GridPage, TwoTablesSideBySide) {
    int id = 0;
    tGridLines lines = RuledTable(id, {1000, 2500, 4000}, {1000, 2000, 3000});
    const tGridLines right = RuledTable(id, {6000, 7500, 9000}, {1000, 2000, 3000});
    lines.insert(lines.end(), right.begin(), right.end());
    const auto run = RunPage(lines);
    const auto built = Built(run);
    ASSERT_EQ(built.size(), 2u);
    EXPECT_LT(built[0]->cellGrid->left, built[1]->cellGrid->left);
    EXPECT_NE(built[0]->cellGrid, built[1]->cellGrid);
    for (const tTableRecord* t : built) {
        EXPECT_EQ(t->cellGrid->rows.size(), 2u);
        EXPECT_EQ(t->cellGrid->rows[0].cells.size(), 2u);
        EXPECT_EQ(t->hasSpans, 0);
    }
    EXPECT_EQ(built[0]->gridLineIds, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(built[1]->gridLineIds, (std::vector<int32_t>{6, 7, 8, 9, 10, 11}));
}

TEST(GridPage, TwoTablesSideBySideUnderOneSharedTopRule) {
    // One top rule across both tables keeps them in one candidate area; the
    // column gap between their cells splits them into two tables. The frame
    // is drawn so that the frame completion leaves it alone: verticals start
    // 150 above the top rule, rules end 150 past the last vertical (else the
    // alignment of the frame ends would stretch a rule across the gap, and
    // the cell between the tables would join them into one).
    int id = 0;
    tGridLines lines;
    lines.push_back(HRule(id++, 1000, 1000, 9160));
    for (int y : {2000, 3000})
        lines.push_back(HRule(id++, y, 1000, 4010));
    for (int x : {1000, 2500, 4000})
        lines.push_back(VRule(id++, x, 850, 3010));
    for (int y : {2000, 3000})
        lines.push_back(HRule(id++, y, 6000, 9160));
    for (int x : {6000, 7500, 9000})
        lines.push_back(VRule(id++, x, 850, 3010));
    CountingSink sink;
    const auto run = RunPage(lines, &sink);
    const auto built = Built(run);
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(sink["GridTablesSplit"], 1);
    EXPECT_EQ(Layout(*built[0]->cellGrid).size(), 4u);
    EXPECT_EQ(Layout(*built[1]->cellGrid).size(), 4u);
    EXPECT_LT(built[0]->cellGrid->right, built[1]->cellGrid->left);
    // The shared rule borders cells of both tables.
    EXPECT_EQ(built[0]->gridLineIds, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(built[1]->gridLineIds, (std::vector<int32_t>{0, 6, 7, 8, 9, 10}));
    // Each record lists its own outside lines only: the shared rule reaches
    // past the first table, and the second table's rules past its verticals.
    EXPECT_EQ(Sorted(built[0]->outsideLineIds), (std::vector<int32_t>{0, 3, 4, 5}));
    EXPECT_EQ(Sorted(built[1]->outsideLineIds), (std::vector<int32_t>{0, 6, 7, 8, 9, 10}));
}

TEST(GridPage, SeparateTitleRuleIsAFrameLine) {
    int id = 0;
    tGridLines lines = RuledTable(id, {1000, 2500, 4000}, {1000, 2000, 3000});
    const int title = id;
    lines.push_back(HRule(id++, 500, 1000, 4010));
    const auto run = RunPage(lines);
    const auto built = Built(run);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0]->frameLineIds, (std::vector<int32_t>{title}));
}

TEST(GridPage, NestedFramesAroundATable) {
    // An outer frame and an inner ruled table: the frame is not a cell of its
    // own, and the table is found.
    int id = 0;
    tGridLines lines = RuledTable(id, {2000, 4000, 6000}, {3000, 4000, 5000});
    const int frameFirst = id;
    lines.push_back(HRule(id++, 1000, 1000, 7010));
    lines.push_back(HRule(id++, 7000, 1000, 7010));
    lines.push_back(VRule(id++, 1000, 1000, 7010));
    lines.push_back(VRule(id++, 7000, 1000, 7010));
    const auto run = RunPage(lines);
    const auto built = Built(run);
    ASSERT_EQ(built.size(), 1u);
    const tTableRecord& t = *built[0];
    EXPECT_EQ(Layout(*t.cellGrid).size(), 4u);
    EXPECT_EQ(t.cellGrid->left, 2005);
    // The frame's borders are listed as frame lines, the table's as grid lines.
    EXPECT_EQ(t.gridLineIds, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    std::vector<int32_t> frame = t.frameLineIds;
    std::sort(frame.begin(), frame.end());
    EXPECT_EQ(frame,
              (std::vector<int32_t>{frameFirst, frameFirst + 1, frameFirst + 2, frameFirst + 3}));
}

TEST(GridPage, DashedBordersBecomeOneLine) {
    // Every rule drawn as dashes 60 long with gaps of 60.
    int id = 0;
    tGridLines lines;
    auto dashedH = [&](int y, int x0, int x1) {
        for (int x = x0; x < x1; x += 120)
            lines.push_back(HRule(id++, y, x, std::min(x + 60, x1)));
    };
    auto dashedV = [&](int x, int y0, int y1) {
        for (int y = y0; y < y1; y += 120)
            lines.push_back(VRule(id++, x, y, std::min(y + 60, y1)));
    };
    for (int y : {1000, 2000, 3000})
        dashedH(y, 1000, 5010);
    for (int x : {1000, 3000, 5000})
        dashedV(x, 1000, 3010);
    const auto run = RunPage(lines);
    const auto built = Built(run);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(Layout(*built[0]->cellGrid).size(), 4u);
}

TEST(GridPage, NineLineColoursGiveNoTables) {
    const Rgb colours[9] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0}, {0, 0, 255}, {255, 255, 0},
                            {0, 255, 255}, {255, 0, 255}, {128, 0, 0}, {0, 128, 0}};
    int id = 0;
    tGridLines lines = RuledTable(id, {1000, 3000, 5000}, {1000, 2000, 3000});
    // Eight colours (and white, which counts for nothing) still go on.
    for (int k = 1; k < 8; ++k)
        lines.push_back(HRule(id++, 8000 + 300 * k, 1000, 3000, 10, colours[k]));
    lines.push_back(HRule(id++, 12000, 1000, 3000, 10, testing::kWhite));
    EXPECT_EQ(Built(RunPage(lines)).size(), 1u);
    lines.push_back(HRule(id++, 12500, 1000, 3000, 10, colours[8]));
    EXPECT_TRUE(RunPage(lines).records.empty());
}

TEST(GridPage, EveryLineIdEndsInExactlyOneList) {
    int id = 0;
    tGridLines lines = TableWithSpan(id);
    const tGridLines second = RuledTable(id, {6000, 7500, 9000}, {6000, 7000, 8000});
    lines.insert(lines.end(), second.begin(), second.end());
    // A stray rule far from both tables.
    lines.push_back(HRule(id++, 12000, 2000, 6000));
    const auto run = RunPage(lines);
    ASSERT_EQ(Built(run).size(), 2u);
    std::map<int, int> seen;
    for (const auto& r : run.records) {
        for (int i : r.gridLineIds)
            ++seen[i];
        for (int i : r.frameLineIds)
            ++seen[i];
        for (int i : r.outsideLineIds) {
            EXPECT_NE(std::find(r.gridLineIds.begin(), r.gridLineIds.end(), i),
                      r.gridLineIds.end());
        }
    }
    for (int i = 0; i < id; ++i)
        EXPECT_EQ(seen[i], 1) << "line " << i;
    EXPECT_EQ(seen.size(), static_cast<size_t>(id));
}

TEST(GridPage, SamePageGivesSameTablesTwiceAndAfterAnotherPage) {
    int id = 0;
    const tGridLines page = TableWithSpan(id);
    int other = 100;
    // A page whose grouping keeps segments and whose cell clean-up runs.
    tGridLines before = RuledTable(other, {2000, 2500, 3500}, {2000, 2300, 2600, 4000});
    const std::string first = Describe(RunPage(page).records);
    RunPage(before, nullptr, 2.0);
    RunPage(before);
    EXPECT_EQ(Describe(RunPage(page).records), first);

    // One recognizer used twice starts afresh.
    TableGridRecognizer r;
    r.Recognize(page, kPageW, kPageH, 1.0, nullptr);
    r.Recognize(page, kPageW, kPageH, 1.0, nullptr);
    EXPECT_EQ(Describe(r.ExportTables()), first);
}

TEST(GridPage, ToleranceScalingStartsFromTheBaseValuesEveryTime) {
    TableGridRecognizer a;
    a.Recognize({}, kPageW, kPageH, 2.0, nullptr);
    EXPECT_EQ(a.tolerances().crossingReachTolerance, 40);
    EXPECT_EQ(a.tolerances().rowMatchTolerance, 52);
    TableGridRecognizer b;
    b.Recognize({}, kPageW, kPageH, 2.0, nullptr);
    EXPECT_EQ(b.tolerances().crossingReachTolerance, 40);
    EXPECT_EQ(b.tolerances().lineJoinTolerance, 54);
    TableGridRecognizer c;
    c.Recognize({}, kPageW, kPageH, 0.0, nullptr);  // nonsense scale counts as 1.0
    EXPECT_EQ(c.tolerances().crossingReachTolerance, 80);
}

TEST(GridPage, EarlyStops) {
    int id = 0;
    TableGridRecognizer r;
    // Only horizontal lines: false with status 0.
    EXPECT_FALSE(r.Recognize({HRule(id++, 1000, 1000, 5000), HRule(id++, 2000, 1000, 5000)}, kPageW,
                             kPageH, 1.0, nullptr));
    EXPECT_EQ(r.status, 0);
    // One long horizontal and several verticals: status 3.
    TableGridRecognizer s;
    EXPECT_FALSE(s.Recognize({HRule(id++, 1000, 1000, 5000), VRule(id++, 1000, 500, 3000),
                              VRule(id++, 3000, 500, 3000), VRule(id++, 5000, 500, 3000)},
                             kPageW, kPageH, 1.0, nullptr));
    EXPECT_EQ(s.status, 3);
    EXPECT_TRUE(s.ExportTables().empty());
}

}  // namespace
}  // namespace orvel::layout
