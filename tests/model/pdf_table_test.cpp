/*
 * Tests PDFTable, which keeps cells by row and column and applies each SetCurrentCell setter to
 * the cell that AddCell or SelectCell last made current, along with the border rules of
 * CTableCell. Border and AddGrammarCell build the borders and corner lines that Validate checks.
 * Validate also fills an upper cell's missing bottom border from the cell below it. PropagateSpans
 * marks the cells a span covers, which IsMerged and GetColumnSpan then report.
 */
#include "model/objects/pdf_table.h"

#include <gtest/gtest.h>

namespace orvel::model {
namespace {

// Builds a border whose colour is 0 by default, so cells from AddGrammarCell share one colour.
tCellBorder Border(int x, int y, int w, int h, int colour = 0) {
    tCellBorder b;
    b.x = x;
    b.y = y;
    b.width = w;
    b.height = h;
    b.colour = colour;
    return b;
}

// A grammar cell of one colour: left border from (x, y), top border to the
// right of it, corner lines continuing both.
void AddGrammarCell(PDFTable& t, int row, int column, int x, int y, int w, int h,
                    int corner_shortfall = 0) {
    t.AddCell(row, column);
    // The left border is 10 wide, so the top border starts 10 to its right; the first corner line
    // is the 10 by 10 square just above the origin.
    const tCellBorder left = Border(x, y, 10, h);
    const tCellBorder top = Border(x + 10, y, w, 10);
    const tCellBorder a = Border(x, y - 10, 10, 10);
    // corner_shortfall narrows the second corner line; the Validate test passes with a width of 10
    // or 9 and fails with 8.
    const tCellBorder b = Border(x, y, 10 - corner_shortfall, 10);
    t.SetCurrentCellLeftBorder(&left);
    t.SetCurrentCellTopBorder(&top);
    t.SetCurrentCellCornerLines(&a, &b);
}

TEST(PDFTableTest, AddCellCountsRowsAndFindsDuplicates) {
    PDFTable t;
    // Adding row 2 first makes 3 rows, yet row 0 has no columns.
    EXPECT_TRUE(t.AddCell(2, 0));
    EXPECT_EQ(t.GetRowCount(), 3);
    EXPECT_EQ(t.GetColumnCount(0), 0);
    EXPECT_EQ(t.GetUniformColumnCount(), 0);
    // A repeated position is refused, and the first cell stays current.
    EXPECT_FALSE(t.AddCell(2, 0));
    EXPECT_EQ(t.GetCellCount(), 1);
    EXPECT_EQ(t.GetCurrentCell(), 0);
    EXPECT_TRUE(t.AddCell(2, 3));
    // Row 2 now holds columns 0 and 3, and the gap counts, which gives 4 columns.
    EXPECT_EQ(t.GetColumnCount(2), 4);
}

TEST(PDFTableTest, GettersSkipPositionsWithoutCell) {
    // Row 0 has columns 0 and 3 only: the column count counts the gap, so
    // the row height must not read the missing cells.
    PDFTable t;
    t.AddCell(0, 3);
    const tCellBorder top = Border(0, 100, 500, 10);
    const tCellBorder bottom = Border(0, 400, 500, 10);
    t.SetCurrentCellTopBorder(&top);
    t.SetCurrentCellBottomBorder(&bottom);
    // Only the cell at column 3 is read: 400 - 100 gives 300.
    EXPECT_EQ(t.GetRowHeight(0), 300);
    EXPECT_EQ(t.GetRowHeight(5), 0);
    int x = 0;
    int y = 0;
    EXPECT_FALSE(t.GetFirstCellTopLeft(&x, &y));
    // A gap gives -1 and leaves no current cell, so the getters below fail and the setter is
    // ignored.
    EXPECT_EQ(t.SelectCell(0, 1), -1);
    TableCellInfo info;
    EXPECT_FALSE(t.GetCurrentCellInfo(&info));
    EXPECT_EQ(t.GetCurrentCellContent(), nullptr);
    EXPECT_EQ(t.GetCurrentCellRowSpan(), -1);
    t.SetCurrentCellRowSpan(4);  // no current cell: nothing happens
    EXPECT_EQ(t.GetCell(0)->GetRowSpan(), 1);
}

TEST(PDFTableTest, ColumnLimitOfUniformGrid) {
    // Each cell is 100 wide (10 of left border, 90 of top border); 63 columns pass and 64 do not.
    for (int columns : {63, 64}) {
        PDFTable t;
        for (int c = 0; c < columns; ++c) {
            AddGrammarCell(t, 0, c, c * 100, 0, 90, 200);
        }
        EXPECT_EQ(t.IsUniformGrid(), columns == 63) << columns;
        EXPECT_EQ(t.Validate(), columns == 63) << columns;
    }
}

TEST(PDFTableTest, ValidateFillsMissingBottomBorderAndChecksCorners) {
    struct Case {
        int shortfall;
        bool valid;
    } cases[] = {{0, true}, {1, true}, {2, false}};
    for (const Case& k : cases) {
        PDFTable t;
        AddGrammarCell(t, 0, 0, 0, 0, 990, 500);
        const tCellBorder right0 = Border(1000, 0, 10, 500);
        t.SetCurrentCellRightBorder(&right0);
        AddGrammarCell(t, 1, 0, 0, 500, 990, 500, k.shortfall);
        // The lower cell gets a 16-high blue top border, so its copy into the upper cell can be
        // told apart from the 10-high default borders.
        const tCellBorder top1 = Border(10, 500, 990, 16, 0x0000FF);
        t.SetCurrentCellTopBorder(&top1);
        const tCellBorder corner_a = Border(0, 490, 10, 10);
        const tCellBorder corner_b = Border(0, 500, 10 - k.shortfall, 16, 0x0000FF);
        t.SetCurrentCellCornerLines(&corner_a, &corner_b);
        t.SetCurrentCellRightBorder(&right0);
        EXPECT_EQ(t.Validate(), k.valid) << k.shortfall;
        // Whatever the corners give, Validate has copied the lower cell's top border into the
        // upper cell's missing bottom border.
        const CTableCell* upper = t.GetCell(0);
        ASSERT_TRUE(upper->HasBottomBorder());
        EXPECT_EQ(upper->BottomBorder().height, 16);
        EXPECT_EQ(upper->BottomBorder().colour, 0x0000FF);
        EXPECT_EQ(upper->BottomBorder().x, 10);
        EXPECT_EQ(upper->BottomBorder().y, 500);
    }
}

TEST(PDFTableTest, BottomBorderCutsTopBorderOnlyWhenRoomIsLeft) {
    CTableCell c(0, 0);
    c.SetTopBorder(Border(0, 100, 500, 20));
    c.SetBottomBorder(Border(0, 120, 500, 10));  // 120 - 100 - 30 < 0
    EXPECT_EQ(c.TopBorder().height, 20);
    CTableCell d(0, 0);
    d.SetTopBorder(Border(0, 100, 500, 200));
    d.SetBottomBorder(Border(0, 250, 500, 10));
    // 250 - 100 - 30 leaves 120, which replaces the 200-high top border.
    EXPECT_EQ(d.TopBorder().height, 120);
}

TEST(PDFTableTest, PropagateSpansMarksCoveredCells) {
    PDFTable t;
    // Grid of 4 rows x 4 columns; cell at grid (1, 2) spans 3 rows, 2 columns.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            t.AddCell(r, c);
            t.SetCurrentCellGridRow(r);
            t.SetCurrentCellGridColumn(c);
        }
    }
    t.SelectCell(1, 2);
    t.SetCurrentCellRowSpan(3);
    t.SetCurrentCellColumnSpan(2);
    // Only rows below the origin are marked merged, so (1, 3) is not; the column span of 2 is
    // copied to the covered cells in column 2.
    t.PropagateSpans();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const CTableCell* cell = t.GetCell(t.FindCell(r, c));
            const bool covered = r >= 2 && r <= 3 && c >= 2 && c <= 3;
            EXPECT_EQ(cell->IsMerged(), covered) << r << "," << c;
            const int span = (covered && c == 2) || (r == 1 && c == 2) ? 2 : 1;
            EXPECT_EQ(cell->GetColumnSpan(), span) << r << "," << c;
        }
    }
    // The span-aware content rectangle reaches the last covered cell.
    t.SelectCell(1, 2);
    // Row 1 + 3 - 1 and column 2 + 2 - 1 give (3, 3).
    EXPECT_EQ(t.FindSpanEndCell(), t.GetCell(t.FindCell(3, 3)));
}

TEST(PDFTableTest, CellInfoAndRectangles) {
    CTableCell c(0, 0);
    c.SetLeftBorder(Border(100, 100, 15, 400, 0x112233));
    c.SetTopBorder(Border(100, 100, 800, 15, 0x445566));
    c.SetRightBorder(Border(900, 100, 15, 400, 0x778899));
    c.GetContent()->SetFillColor(0xABCDEF);
    TableCellInfo info;
    c.GetInfo(&info);
    // Edges sit at the middle of a border: 100 + 15 / 2 is 107 in integer arithmetic, and 900 + 7
    // is 907.
    EXPECT_EQ(info.left, 107);
    EXPECT_EQ(info.right, 907);
    EXPECT_EQ(info.shading, 0xABCDEF);
    EXPECT_TRUE(info.hasLeft && info.hasTop && info.hasRight);
    EXPECT_FALSE(info.hasBottom);
    EXPECT_EQ(info.bottomWidth, 0);
    EXPECT_EQ(info.bottomColor, 0);
    EXPECT_EQ(info.topWidth, 15);
    EXPECT_EQ(info.leftColor, 0x112233);
    tRect inner;
    c.GetInnerRect(&inner);
    // The inner rectangle starts inside the left and top borders (115) and ends at the right
    // border's x (900). Lacking a bottom border, it ends at the left border's end, 100 + 400.
    EXPECT_EQ(inner, (tRect{115, 115, 900, 500}));
    EXPECT_EQ(c.GetHeight(), 400);
    auto copy = c.Clone();
    TableCellInfo info2;
    copy->GetInfo(&info2);
    EXPECT_EQ(info2.right, 907);
    EXPECT_EQ(info2.shading, 0xABCDEF);
}

}  // namespace
}  // namespace orvel::model
