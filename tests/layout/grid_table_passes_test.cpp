// The table passes: colour filter, snapping, piece merges, crossings and cells.
#include <gtest/gtest.h>

#include "tests/layout/grid_test_lines.h"

namespace orvel::layout {
namespace {

using testing::CountingSink;
using testing::HRule;
using testing::Ids;
using testing::kBlack;
using testing::kBlue;
using testing::kRed;
using testing::Rect;
using testing::VRule;

class GridTablePasses : public ::testing::Test {
protected:
    GridTablePasses() {
        r.SetCountersForTesting(&sink);
        r.ScaleTolerances(1.0);
    }
    CountingSink sink;
    TableGridRecognizer r;
};

tCellFrame Cell(int left, int top, int right, int bottom, int firstId = -1) {
    tCellFrame c;
    c.left = left;
    c.top = top;
    c.right = right;
    c.bottom = bottom;
    if (firstId >= 0) {
        c.leftBorder.sourceIds = {firstId};
        c.topBorder.sourceIds = {firstId + 1};
        c.rightBorder.sourceIds = {firstId + 2};
        c.bottomBorder.sourceIds = {firstId + 3};
    }
    return c;
}

TEST_F(GridTablePasses, ColouredRuleBesideABlackOneGoes) {
    // Black is the commonest colour; the red rule lies 29 (or 30) below a
    // black rule's bottom, far away along the row.
    for (int gap : {29, 30}) {
        tGridLines hs{HRule(1, 1000, 0, 1000), HRule(2, 3000, 0, 1000),
                      HRule(3, 1010 + gap, 8000, 9000, 10, kRed)};
        r.FilterLineColours(hs, true);
        EXPECT_EQ(Ids(hs), (gap == 29 ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 3}));
    }
}

TEST_F(GridTablePasses, ThickColouredBarsGoWhenBlackIsNotCommonest) {
    tGridLines vs{VRule(1, 1000, 0, 1000, 10, kBlue), VRule(2, 2000, 0, 1000, 10, kBlue),
                  VRule(3, 3000, 0, 1000, 99, kRed), VRule(4, 4000, 0, 1000, 98, kRed),
                  VRule(5, 5000, 0, 1000, 300, kBlack)};
    r.FilterLineColours(vs, false);
    EXPECT_EQ(Ids(vs), (std::vector<int>{1, 2, 4, 5}));
}

TEST_F(GridTablePasses, SnapColumnLinesMovesARunOntoItsMean) {
    tGridLines vs{VRule(1, 1000, 0, 100, 10), VRule(2, 1030, 0, 100, 20),
                  VRule(3, 1060, 0, 100, 10), VRule(4, 1110, 0, 100, 10)};
    r.SnapColumnLines(vs);
    ASSERT_EQ(vs.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(vs[i].left, 1030) << i;
    EXPECT_EQ(vs[1].right, 1050);  // widths stay
    EXPECT_EQ(vs[3].left, 1110);
    tGridLines hs{HRule(1, 1000, 0, 100), HRule(2, 1040, 0, 100)};
    r.SnapRowLines(hs);
    EXPECT_EQ(hs[0].top, 1020);
    EXPECT_EQ(hs[0].bottom, 1030);
}

TEST_F(GridTablePasses, MergeLinePieces) {
    // Vertical pieces of one line: the second begins 16 (or 17) below the
    // first's end.
    for (int gap : {16, 17}) {
        tGridLines hs;
        tGridLines vs{VRule(1, 1000, 0, 1000), VRule(2, 1000, 1000 + gap, 2000)};
        r.MergeLinePieces(hs, vs);
        EXPECT_EQ(vs.size(), gap == 16 ? 1u : 2u);
    }
    // A horizontal piece 29 long that is not united goes; one 30 long stays.
    tGridLines hs{HRule(1, 1000, 0, 1000), HRule(2, 1500, 100, 129), HRule(3, 1600, 100, 130),
                  HRule(4, 1610, 100, 2000)};
    tGridLines vs;
    r.MergeLinePieces(hs, vs);
    EXPECT_EQ(Ids(hs), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(hs[1].right, 2000);  // the containing line took the piece over
}

TEST_F(GridTablePasses, KeepDominantVerticalColour) {
    tGridLines vs{VRule(1, 1000, 0, 1000, 10), VRule(2, 2000, 0, 1000, 10),
                  VRule(3, 3000, 0, 260, 100),  // below 2.7 times as high as wide
                  VRule(4, 4000, 0, 1000, 10, kRed)};
    std::vector<tLineColourGroup> groups;
    r.CollectColourGroups(groups, vs);
    r.KeepDominantVerticalColour(groups, vs);
    EXPECT_EQ(Ids(vs), (std::vector<int>{1, 2}));
}

TEST_F(GridTablePasses, KeepDominantVerticalColourKeepsDroppedLinesDropped) {
    // The colour groups are taken before the thick lines go; a thick black
    // vertical must not come back with its colour.
    tGridLines hs;
    tGridLines vs{VRule(1, 1000, 0, 1000, 10), VRule(2, 2000, 0, 1000, 10),
                  VRule(3, 3000, 0, 2000, 120), VRule(4, 4000, 0, 1000, 10, kRed)};
    std::vector<tLineColourGroup> groups;
    r.CollectColourGroups(groups, vs);
    r.DropThickLines(hs, vs);
    r.KeepDominantVerticalColour(groups, vs);
    EXPECT_EQ(Ids(vs), (std::vector<int>{1, 2}));
}

TEST_F(GridTablePasses, JoinHorizontalRules) {
    tGridLines hs{HRule(1, 1000, 0, 1000), HRule(2, 1025, 10, 990),      // doubled rule
                  HRule(3, 2000, 1000, 2000), HRule(4, 2000, 0, 1000)};  // ends meet
    r.JoinHorizontalRules(hs);
    ASSERT_EQ(hs.size(), 2u);
    EXPECT_EQ(hs[0].bottom, 1035);
    EXPECT_EQ(hs[1].left, 0);
    EXPECT_EQ(hs[1].sourceIds, (std::vector<int32_t>{3, 4}));
}

TEST_F(GridTablePasses, CrossingsTooCloseMakeNoCell) {
    tGridLines hs{HRule(1, 1000, 1000, 1160), HRule(2, 1150, 1000, 1160)};
    tGridLines vs{VRule(3, 1000, 1000, 1160), VRule(4, 1150, 1000, 1160)};
    std::vector<tCellFrame> cells;
    r.FindCellFrames(cells, hs, vs);
    EXPECT_TRUE(cells.empty());
    EXPECT_EQ(sink["GridSmallCrossingRectangles"], 1);

    hs = {HRule(1, 1000, 1000, 1170), HRule(2, 1160, 1000, 1170)};
    vs = {VRule(3, 1000, 1000, 1170), VRule(4, 1160, 1000, 1170)};
    r.FindCellFrames(cells, hs, vs);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].left, 1005);
    EXPECT_EQ(cells[0].right, 1165);
    EXPECT_EQ(cells[0].leftBorder.top, 1005);
    EXPECT_EQ(cells[0].leftBorder.bottom, 1165);
    EXPECT_EQ(cells[0].topBorder.sourceIds, (std::vector<int32_t>{1}));
}

TEST_F(GridTablePasses, MissingTopRuleIsAdded) {
    // Verticals reach 500 above the first of three horizontals.
    tGridLines hs{HRule(1, 1500, 1000, 3010), HRule(2, 2000, 1000, 3010),
                  HRule(3, 2500, 1000, 3010)};
    tGridLines vs{VRule(4, 1000, 1000, 2510), VRule(5, 2000, 1000, 2510),
                  VRule(6, 3000, 1000, 2510)};
    std::vector<tCellFrame> cells;
    r.FindCellFrames(cells, hs, vs);
    ASSERT_EQ(hs.size(), 4u);
    EXPECT_EQ(hs[0].top, 1000);
    EXPECT_TRUE(hs[0].IsWhite());
    EXPECT_TRUE(hs[0].sourceIds.empty());
    EXPECT_EQ(sink["GridFrameLinesAdded"], 1);
    EXPECT_EQ(cells.size(), 6u);  // three rows of two cells
}

TEST_F(GridTablePasses, OuterFrameCellIsDroppedAndListed) {
    std::vector<tCellFrame> cells{Cell(0, 0, 1000, 1000, 10), Cell(100, 100, 500, 500, 20),
                                  Cell(600, 100, 900, 170)};
    r.DropFrameAndSmallCells(cells);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].left, 100);
    EXPECT_EQ(r.strayLineIds, (std::vector<int32_t>{10, 11, 12, 13}));
    EXPECT_EQ(r.tolerances().smallCellLimit, 70);
}

TEST_F(GridTablePasses, DropNestedCells) {
    std::vector<tCellFrame> cells{Cell(0, 0, 2000, 2000), Cell(0, 0, 1000, 1000),
                                  Cell(1000, 0, 2000, 1000)};
    r.DropNestedCells(cells);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].right, 2000);
    EXPECT_EQ(cells[0].bottom, 2000);
}

TEST_F(GridTablePasses, SplitCellsAtColumnGaps) {
    std::vector<std::vector<tCellFrame>> parts;
    // Two tables with a gap between their columns.
    const std::vector<tCellFrame> cells{Cell(0, 0, 1000, 500),      Cell(1000, 0, 2000, 500),
                                        Cell(3000, 0, 4000, 500),   Cell(0, 500, 1000, 900),
                                        Cell(1000, 500, 2000, 900), Cell(3000, 500, 4000, 900)};
    r.SplitCellsAtColumnGaps(parts, cells);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].size(), 4u);
    EXPECT_EQ(parts[1].size(), 2u);
    EXPECT_EQ(parts[1][0].left, 3000);

    // A cell reaching across the gap keeps both sides together, even when a
    // narrower band lies between it and the gap.
    std::vector<tCellFrame> joined = cells;
    joined.push_back(Cell(0, 900, 4000, 1200));
    joined.push_back(Cell(500, 1200, 800, 1500));
    r.SplitCellsAtColumnGaps(parts, joined);
    EXPECT_TRUE(parts.empty());
    r.SplitCellsAtColumnGaps(parts, {cells[0]});
    EXPECT_TRUE(parts.empty());
}

TEST_F(GridTablePasses, DenseRowsLoseTheirWhiteRules) {
    // Rules on average 172 apart are analysed as they are; at 171 the white
    // rule (the third of four) goes first, as the rows are denser than the
    // columns.
    for (int step : {172, 171}) {
        TableGridRecognizer rec;
        rec.ScaleTolerances(1.0);
        tGridGroup g;
        g.area = tGridRect{0, 0, 10000, 10000};
        const int bottom = 1000 + 3 * step + 10;
        for (int k = 0; k < 4; ++k) {
            g.horizontals.push_back(
                HRule(k, 1000 + k * step, 1000, 2010, 10, k == 2 ? testing::kWhite : kBlack));
        }
        for (int x : {1000, 1500, 2000})
            g.verticals.push_back(VRule(x, x, 1000, bottom));
        std::vector<tGridGroup> groups{g};
        rec.BuildTables(groups);
        ASSERT_EQ(rec.tableRecords.size(), 1u);
        ASSERT_EQ(rec.tableRecords[0].status, 1) << step;
        EXPECT_EQ(rec.tableRecords[0].cellGrid->rows.size(), step == 172 ? 3u : 2u) << step;
    }
}

TEST_F(GridTablePasses, ColourGroupsInOrderOfFirstUse) {
    const tGridLines lines{HRule(1, 0, 0, 100, 10, kRed), HRule(2, 50, 0, 100),
                           HRule(3, 90, 0, 100, 10, kRed)};
    std::vector<tLineColourGroup> groups;
    r.CollectColourGroups(groups, lines);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].red, 255);
    EXPECT_EQ(groups[0].count, 2);
    EXPECT_EQ(groups[0].indices, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(groups[1].indices, (std::vector<int32_t>{1}));
}

TEST_F(GridTablePasses, AreaWithHorizontalLinesOnlyIsNotAnalysed) {
    tGridGroup g;
    g.area = tGridRect{0, 0, 10000, 10000};
    g.horizontals = {HRule(1, 1000, 1000, 5000), HRule(2, 2000, 1000, 5000)};
    std::vector<tGridGroup> groups{g};
    r.BuildTables(groups);
    ASSERT_EQ(r.tableRecords.size(), 1u);
    EXPECT_EQ(r.tableRecords[0].status, 4);
    EXPECT_EQ(r.tableRecords[0].cellGrid, nullptr);
    EXPECT_TRUE(r.tables.empty());
}

TEST_F(GridTablePasses, RejectedGridIsKeptButNotListedAsATable) {
    // Two rows with a gap between them.
    r.cellFrames = {Cell(1000, 1000, 2000, 2000), Cell(2000, 1000, 3000, 2000),
                    Cell(1000, 2100, 2000, 3000), Cell(2000, 2100, 3000, 3000)};
    r.BuildCellGrid();
    EXPECT_EQ(r.status, 2);
    ASSERT_NE(r.cellGrid, nullptr);
    EXPECT_EQ(r.cellGrid->rows.size(), 2u);
    EXPECT_TRUE(r.tables.empty());
    EXPECT_EQ(sink["GridCellGridsRejected"], 1);

    // The next grid replaces it as the last built; both stay owned by the
    // recognizer (the sanitizer build checks that nothing leaks).
    const tCellGrid* rejected = r.cellGrid;
    r.cellFrames = {Cell(1000, 1000, 2000, 2000), Cell(2000, 1000, 3000, 2000),
                    Cell(1000, 2000, 2000, 3000), Cell(2000, 2000, 3000, 3000)};
    r.BuildCellGrid();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.cellGrid, rejected);
    ASSERT_EQ(r.tables.size(), 1u);
    EXPECT_EQ(r.tables[0], r.cellGrid);
    EXPECT_EQ(rejected->rows.size(), 2u);

    r.cellFrames.resize(1);
    r.BuildCellGrid();
    EXPECT_EQ(r.status, 3);
}

}  // namespace
}  // namespace orvel::layout
