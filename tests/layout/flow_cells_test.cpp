/*
 * Checks two cell passes on pages built in memory. The first test checks that a filled rectangle
 * lying almost exactly on a region's box becomes the region's fill colour. The second checks that
 * building row domains for a table keeps text in the cell's content and moves shapes out to the
 * table. Each test builds its objects directly, runs one pass and reads counts and flags back.
 */
#include <gtest/gtest.h>

#include "flow_test_support.h"
#include "layout/regions_flow.h"
#include "layout/regions_flow_cells.h"
#include "model/objects/pdf_table.h"
#include "passes_fixtures.h"

namespace orvel::layout {
namespace {

using model::PDFObjectDomain;
using model::tRect;

TEST(FlowCellsTest, BackgroundBoxBecomesTheFillWithinThreeTwips) {
    // Insets 3 and 4 fall on either side of the limit. The rectangle's left edge lies 3 or 4 twips
    // inside the box's 1000. Only 3 must set the fill to 0xCCCCCC and remove the shape; at 4 the
    // fill stays -1 and the shape is kept.
    for (int inset : {3, 4}) {
        testing::TestPage t;
        PDFObjectDomain* row = t.Region();
        testing_passes::AddFilledRect(*row, {1000 + inset, 1000, 5000, 1300}, 1, 0xCCCCCC);
        testing::AddText(*row, u"cell text", 1200, 1200);
        DetectDomainFill(*row, {1000, 1000, 5000, 1300});
        EXPECT_EQ(row->GetFillColor(), inset == 3 ? 0xCCCCCC : -1) << inset;
        EXPECT_EQ(testing_passes::CountType(*row, model::kObjectShape), inset == 3 ? 0 : 1);
    }
}

// Sets only position and size; every other border field keeps its default.
model::tCellBorder Border(int x, int y, int w, int h) {
    model::tCellBorder b;
    b.x = x;
    b.y = y;
    b.width = w;
    b.height = h;
    return b;
}

TEST(FlowCellsTest, CellAnalysisLeavesTextInTheCellAndShapesInTheTable) {
    testing::TestPage t;
    auto owned = std::make_unique<model::PDFTable>();
    model::PDFTable& table = *owned;
    table.SetDocument(&t.document);
    table.SetPageSize(11906, 16838);
    t.page.Add(std::move(owned));
    table.AddCell(0, 0);
    const auto left = Border(1000, 1000, 15, 1000);
    const auto top = Border(1000, 1000, 4000, 15);
    const auto right = Border(5000, 1000, 15, 1000);
    const auto bottom = Border(1000, 2000, 4015, 15);
    table.SetCurrentCellLeftBorder(&left);
    table.SetCurrentCellTopBorder(&top);
    table.SetCurrentCellRightBorder(&right);
    table.SetCurrentCellBottomBorder(&bottom);
    testing::AddText(table, u"inside", 1200, 1400);
    testing_passes::AddStrokeLine(table, 1200, 1600, 4000, 1600, 50, 0x0000FF);
    // Both the text and the line move into cell 0, so the table holds nothing of its own before
    // row domains are built.
    table.DistributeObjectsToCells();
    PDFObjectDomain* content = table.GetCell(0)->GetContent();
    EXPECT_EQ(content->GetCount(), 2);
    EXPECT_EQ(table.GetCount(), 0);
    // Only the stroked line leaves the cell; it ends up back among the table's objects.
    BuildRowDomains(table, false, false);
    ASSERT_EQ(content->GetCount(), 1);
    EXPECT_EQ(content->GetAt(0)->GetType(), model::kObjectTextRun);
    EXPECT_EQ(testing_passes::CountType(table, model::kObjectShape), 1);
    EXPECT_TRUE(content->IsMainFlow());
    EXPECT_EQ(table.GetCurrentCell(), 0);  // put back
}

}  // namespace
}  // namespace orvel::layout
