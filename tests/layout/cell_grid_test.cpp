// The cell-grid builder and the span grid, on hand-made cell frames.
#include <gtest/gtest.h>

#include <array>

#include "tests/layout/grid_test_lines.h"

namespace orvel::layout {
namespace {

using testing::CountingSink;

// A cell frame whose four borders run along its edges.
tCellFrame Frame(int left, int top, int right, int bottom) {
    // Each border lies along one edge of the frame, from corner to corner, so the borders meet at
    // the four corners.
    tCellFrame f;
    f.left = left;
    f.top = top;
    f.right = right;
    f.bottom = bottom;
    f.leftBorder = testing::Rect(-1, left, top, left, bottom);
    f.rightBorder = testing::Rect(-1, right, top, right, bottom);
    f.topBorder = testing::Rect(-1, left, top, right, top);
    f.bottomBorder = testing::Rect(-1, left, bottom, right, bottom);
    return f;
}

// A regular table of frames with the given column and row edges.
std::vector<tCellFrame> Regular(const std::vector<int>& xs, const std::vector<int>& ys) {
    // Frames come out row by row, left to right; n column edges and m row edges give (n-1)(m-1)
    // frames, e.g. xs {1000, 3000, 5000} and ys {2000, 3000} give two frames in one row.
    std::vector<tCellFrame> out;
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        for (size_t k = 0; k + 1 < xs.size(); ++k) {
            out.push_back(Frame(xs[k], ys[j], xs[k + 1], ys[j + 1]));
        }
    }
    return out;
}

using Cell = std::array<int, 4>;  // row, column, rowSpan, columnSpan
// Flattens the grid row by row into (row, column, rowSpan, columnSpan) tuples so whole layouts
// compare with one EXPECT_EQ.
std::vector<Cell> Layout(const tCellGrid& g) {
    std::vector<Cell> out;
    for (const auto& row : g.rows) {
        for (const auto& c : row.cells)
            out.push_back({c.row, c.column, c.rowSpan, c.columnSpan});
    }
    return out;
}

TEST(CellGrid, RowsMatchWithin105) {
    for (int dy : {104, 105}) {
        CellGridBuilder b;
        // Tops 1000 and 1104 fall into one row; 1105 starts a second row.
        b.Build({Frame(1000, 1000, 2000, 2000), Frame(2000, 1000 + dy, 3000, 2000)}, 1.0, nullptr);
        EXPECT_EQ(b.grid().rows.size(), dy == 104 ? 1u : 2u) << dy;
    }
    // The tolerance follows the scale.
    CellGridBuilder b;
    // At scale 2.0 an offset of 60 already splits the rows, so the tolerance there is below 60.
    b.Build({Frame(1000, 1000, 2000, 2000), Frame(2000, 1060, 3000, 2000)}, 2.0, nullptr);
    EXPECT_EQ(b.grid().rows.size(), 2u);
}

TEST(CellGrid, ColumnPositionsWithin60Merge) {
    for (int dx : {60, 61}) {
        CellGridBuilder b;
        b.Build({Frame(1000, 1000, 3000, 2000), Frame(1000 + dx, 2000, 3000, 3000)}, 1.0, nullptr);
        ASSERT_EQ(b.grid().rows.size(), 2u);
        // A left edge of 1060 snaps to the first row's 1000; 1061 stays a column position of its
        // own.
        EXPECT_EQ(b.grid().rows[1].cells[0].left, dx == 60 ? 1000 : 1061) << dx;
    }
}

TEST(CellGrid, WideCellOverTwoColumnsIsAccepted) {
    CellGridBuilder b;
    std::vector<tCellFrame> cells{Frame(1000, 1000, 5000, 2000)};
    for (const auto& f : Regular({1000, 3000, 5000}, {2000, 3000}))
        cells.push_back(f);
    EXPECT_TRUE(b.Build(cells, 1.0, nullptr));
    EXPECT_EQ(b.status(), 1);
    const tCellGrid& g = b.grid();
    // The wide top cell spans both columns of the lower row; bands read as (start, width), e.g.
    // columns 1000 to 3000 and 3000 to 5000 give {1000, 2000} and {3000, 2000}.
    EXPECT_EQ(Layout(g), (std::vector<Cell>{{0, 0, 1, 2}, {1, 0, 1, 1}, {1, 1, 1, 1}}));
    EXPECT_EQ(g.columnBands, (std::vector<tBand>{{1000, 2000}, {3000, 2000}}));
    EXPECT_EQ(g.rowBands, (std::vector<tBand>{{1000, 1000}, {2000, 1000}}));
    // Only the lower row, with one cell per column, is marked complete; the row holding the
    // spanned cell is not.
    EXPECT_EQ(g.rows[1].complete, 1);
    EXPECT_EQ(g.rows[0].complete, 0);
    EXPECT_TRUE(TableGridRecognizer::HasSpannedCells(&g));
}

TEST(CellGrid, RightEdgeMatchingNoBandIsRejected) {
    CellGridBuilder b;
    std::vector<tCellFrame> cells{Frame(1000, 1000, 4000, 2000)};
    for (const auto& f : Regular({1000, 3000, 5000}, {2000, 3000}))
        cells.push_back(f);
    // The top cell ends at 4000, where no column edge exists, so the grid is rejected with status
    // 2.
    EXPECT_FALSE(b.Build(cells, 1.0, nullptr));
    EXPECT_EQ(b.status(), 2);
    EXPECT_EQ(b.grid().rows[0].cells[0].columnSpan, 3);
}

TEST(CellGrid, RowsWithAGapAreRejectedAndCounted) {
    CountingSink sink;
    CellGridBuilder b;
    auto cells = Regular({1000, 2000, 3000}, {1000, 2000});
    for (const auto& f : Regular({1000, 2000, 3000}, {2100, 3000}))
        cells.push_back(f);
    // The first row ends at 2000 and the second starts at 2100; that gap of 100 rejects the grid
    // and counts one rejection in the sink.
    EXPECT_FALSE(b.Build(cells, 1.0, &sink));
    EXPECT_EQ(b.status(), 2);
    EXPECT_EQ(sink["GridCellGridsRejected"], 1);
}

TEST(CellGrid, NarrowBandsDoNotCount) {
    struct Case {
        std::vector<int> xs, ys;
        bool accepted;
    };
    // A column band 150 wide rejects the table while 151 passes; a 100-high row band likewise
    // rejects, although one column with two full rows is accepted.
    const Case cases[] = {
        {{1000, 1150, 2000}, {1000, 2000, 3000}, false},  // a column band 150 wide goes
        {{1000, 1151, 2000}, {1000, 2000, 3000}, true},
        {{1000, 2000}, {1000, 1100, 2000}, false},  // one column, one row band left
        {{1000, 2000}, {1000, 2000, 3000}, true},   // one column, two rows
    };
    for (const Case& c : cases) {
        CellGridBuilder b;
        EXPECT_EQ(b.Build(Regular(c.xs, c.ys), 1.0, nullptr), c.accepted)
            << c.xs[1] << " " << c.ys[1];
    }
}

TEST(CellGrid, SpanGridMarksCoveredPositions) {
    // A cell spanning 2 rows and 3 columns in a 3 x 4 table.
    std::vector<tCellFrame> cells{Frame(0, 0, 3000, 2000), Frame(3000, 0, 4000, 1000),
                                  Frame(3000, 1000, 4000, 2000)};
    for (const auto& f : Regular({0, 1000, 2000, 3000, 4000}, {2000, 3000}))
        cells.push_back(f);
    CellGridBuilder b;
    ASSERT_TRUE(b.Build(cells, 1.0, nullptr));
    const tCellGrid grid = b.TakeGrid();
    EXPECT_EQ(Layout(grid)[0], (Cell{0, 0, 2, 3}));

    TableGridRecognizer r;
    tCellGrid span;
    // The span grid has one position per row and column, 3 x 4 = 12; the anchor covers six of
    // them, so the other five are marked covered.
    r.BuildSpanGrid(&span, &grid);
    ASSERT_EQ(span.rows.size(), 3u);
    int covered = 0;
    for (const auto& row : span.rows) {
        ASSERT_EQ(row.cells.size(), 4u);
        for (const auto& c : row.cells)
            covered += c.covered;
    }
    EXPECT_EQ(covered, 5);
    const tGridCell& anchor = span.rows[0].cells[0];
    EXPECT_EQ(anchor.covered, 0);
    EXPECT_EQ(anchor.rowSpan, 2);
    EXPECT_EQ(anchor.columnSpan, 3);
    EXPECT_EQ(span.rows[1].cells[2].covered, 1);
    // Position (1, 3) lies in the right column, outside the anchor, so it is not covered.
    EXPECT_EQ(span.rows[1].cells[3].covered, 0);
    EXPECT_EQ(span.rows[1].cells[2].rowSpan, 1);
    EXPECT_EQ(span.cellFrames.size(), 12u);
    EXPECT_EQ(span.width, 4000);
    // Lattice borders run along the lattice lines.
    EXPECT_EQ(span.rows[2].cells[3].rightBorder.left, 4000);
    EXPECT_EQ(span.rows[2].cells[3].bottomBorder.top, 3000);
    // Row 7, column 7 lies outside the 3 x 4 grid, and the span read there is 0.
    EXPECT_EQ(TableGridRecognizer::GetCellSpan(&grid, 7, 7, true), 0);
}

}  // namespace
}  // namespace orvel::layout
