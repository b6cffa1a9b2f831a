// Runs and lines touching and crossing the page edges, far off the page and
// at extreme coordinates, through the occupancy map and the whole pass
// order. Run under the sanitizers: nothing may be written outside the grid.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "layout/page_map.h"
#include "layout/page_passes.h"
#include "layout/regions.h"
#include "model/passes/line_chaining.h"
#include "passes_fixtures.h"

namespace orvel::testing_passes {
namespace {

using layout::PDFMap;

// Boxes are left, top, right, bottom in twips, measured against the 11520 x 15840 page that the
// tests use. The first extreme box halves INT_MIN and INT_MAX so that right minus left still fits
// in an int: 1073741823 - (-1073741824) = 2147483647. The second extreme box sits just below
// INT_MAX. Every coordinate in both extreme boxes lies far outside the grid.
const tRect kEdgeBoxes[] = {
    {-40, -40, 20, 20},            // across the top-left corner
    {11500, 15820, 11600, 15900},  // across the bottom-right corner
    {11520, 100, 11700, 140},      // starting at the right edge
    {100, 15840, 400, 15900},      // starting at the bottom edge
    {-5000, -5000, -4000, -4000},  // wholly before the page
    {20000, 30000, 21000, 31000},  // wholly past the page
    {-2000, 500, 20000, 540},      // across the whole width
    {INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2},
    {INT_MAX - 100, INT_MAX - 100, INT_MAX - 10, INT_MAX - 10},
};

// Each box gets a fresh map, so marks from one box never meet the next. The box is marked four
// ways: as a run, as a 10-twip strip along its top, as a 10-twip strip down its left side, and as
// a direct cell fill. Analyze must then report only regions that start inside the grid.
TEST(PageEdgesSanitizeTest, MapMarksOnlyCellsInsideTheGrid) {
    for (const tRect& box : kEdgeBoxes) {
        Page page;
        PDFMap map;
        ASSERT_TRUE(map.Create(11520, 15840));
        map.MarkObject(AddBoxRun(page.domain, u"edge", box, 1));
        map.MarkRect(box.left, box.top, box.right - box.left, 10);
        map.MarkRect(box.left, box.top, 10, box.bottom - box.top);
        // FillCells takes inclusive cell indices in the other map tests, so these twip values
        // mostly point beyond the 576 x 792 cell grid.
        map.FillCells(box.left, box.top, box.right, box.bottom, PDFMap::kRulingLine);
        map.Analyze(&page.document.statistics);
        for (int i = 0; i < map.GetRegionCount(); ++i) {
            tRect r{};
            ASSERT_TRUE(map.GetRegion(i, &r));
            EXPECT_GE(r.left, 0);
            // A region's right edge in twips is (last cell + 1) * 20, so the last column, 575,
            // ends at 11520; the bound allows one cell more.
            EXPECT_LE(r.right, 11520 + 20);
        }
    }
}

// Cells span floor(left / 20) to floor(right / 20) inclusive. The bottom-right box gives columns
// 575 to 580 and rows 791 to 795, of which only (575, 791) is on the grid; column 576 lies past it
// and reads as -1. The top-left box from -40 to 20 reaches cell 1 on both axes because its edge at
// 20 touches that cell.
TEST(PageEdgesSanitizeTest, CornerRunMarksTheCornerCell) {
    Page page;
    PDFMap map;
    ASSERT_TRUE(map.Create(11520, 15840));
    map.MarkObject(AddBoxRun(page.domain, u"x", {11500, 15820, 11600, 15900}, 1));
    EXPECT_EQ(map.GetCell(575, 791), PDFMap::kText);
    EXPECT_EQ(map.GetCell(576, 791), -1);
    map.MarkObject(AddBoxRun(page.domain, u"y", {-40, -40, 20, 20}, 2));
    EXPECT_EQ(map.GetCell(0, 0), PDFMap::kText);
    EXPECT_EQ(map.GetCell(1, 1), PDFMap::kText);
}

TEST(PageEdgesSanitizeTest, RegionsOfRunsAcrossTheEdgesKeepOnlyWhatTouchesThePage) {
    Page page;
    int seq = 0;
    for (const tRect& box : kEdgeBoxes) {
        // Each box is added twice, as a run and as a stroke along its top edge, with sequence
        // numbers rising in insertion order.
        AddBoxRun(page.domain, u"edge text", box, seq++);
        AddStrokeLine(page.domain, box.left, box.top, box.right, box.top, seq++);
    }
    layout::SplitIntoRegions(page.domain, 11520, 15840);
    layout::WrapLinesInDomains(page.domain);
    const tRect sheet{0, 0, 11520, 15840};
    layout::RemoveObjectsOffPage(page.domain, sheet);
    // What stays shares some of the page.
    for (int i = 0; i < page.domain.GetCount(); ++i) {
        const PDFObject* o = page.domain.GetAt(i);
        // Entries may be null, or may stay in place flagged removed, so both are skipped. Only
        // direct children of the page domain are checked here, not the contents of sub-domains
        // made by the region split.
        if (o == nullptr || o->removed)
            continue;
        EXPECT_FALSE(model::IsAreaEmpty(model::RectIntersection(model::GetQuadRect(o->quad), sheet)))
            << i;
    }
}

// Random pages, many objects near and past the edges, through every pass.
TEST(PageEdgesSanitizeTest, WholePassOrderOnRandomPages) {
    // A fixed seed repeats the same 30 pages on every run.
    std::mt19937 rng(12345);
    // Positions run from a quarter of the extent before the page to a quarter past it. For a width
    // of 11520 that is -2880 to 14400, so about one position in three falls off the page.
    auto coord = [&rng](int limit) {
        std::uniform_int_distribution<int> d(-limit / 4, limit + limit / 4);
        return d(rng);
    };
    for (int round = 0; round < 30; ++round) {
        // Every fifth round uses a page only 40 twips wide, and every seventh one a page 30 twips
        // tall; round 0 gets both, a 2 x 2 cell page.
        Page page(round % 5 == 0 ? 40 : 11520, round % 7 == 0 ? 30 : 15840);
        const int w = page.domain.GetPageWidth();
        const int h = page.domain.GetPageHeight();
        int seq = 0;
        for (int i = 0; i < 60; ++i) {
            const int x = coord(w);
            const int y = coord(h);
            // Kinds 0 to 2 add runs, so about half the objects are text; 3 adds a stroke, 4 a
            // filled rectangle and 5 an image.
            const int kind = static_cast<int>(rng() % 6);
            // The empty and one-space texts send blank runs through every pass.
            const std::u16string texts[] = {u"word", u" ", u"\u00B4", u"e", u"a b", u""};
            if (kind <= 2) {
                PDFTextRun* r =
                    AddRun(page.domain, texts[rng() % 6], x, y, static_cast<int>(rng() % 800),
                           seq++, 40 + static_cast<int>(rng() % 600));
                // gap_after spans -100 to 99, so negative gaps occur.
                r->gap_after = static_cast<int>(rng() % 200) - 100;
                // In about one run in three, the entry just before the newest is chained to it
                // when that entry is a text run with no successor yet. Chains therefore join runs
                // at unrelated, often off-page, positions.
                if (rng() % 3 == 0 && page.domain.GetCount() > 1) {
                    if (auto* prev = dynamic_cast<PDFTextRun*>(
                            page.domain.GetAt(page.domain.GetCount() - 2))) {
                        if (prev->GetNext() == nullptr) {
                            prev->LinkNext(r);
                        }
                    }
                }
            } else if (kind == 3) {
                // Strokes are up to 2999 twips long, coloured 0 or 0xFFFFFF, with widths from 0 to
                // 39, zero included.
                AddStrokeLine(page.domain, x, y, x + static_cast<int>(rng() % 3000), y, seq++,
                              static_cast<int>(rng() % 2) * 0xFFFFFF, static_cast<int>(rng() % 40));
            } else if (kind == 4) {
                // Rectangles can have zero width or zero height.
                AddFilledRect(
                    page.domain,
                    {x, y, x + static_cast<int>(rng() % 4000), y + static_cast<int>(rng() % 300)},
                    seq++, static_cast<int>(rng() % 2) * 0xFFFFFF);
            } else {
                AddImage(
                    page.domain,
                    {x, y, x + static_cast<int>(rng() % 9000), y + static_cast<int>(rng() % 9000)},
                    seq++);
            }
        }
        // Link corners are drawn independently, so the link rectangle may be inverted or lie off
        // the page.
        page.domain.AddLink(coord(w), coord(h), coord(w), coord(h), "https://example.org");
        layout::PagePassOptions options;
        // The mode cycles through the five listed values, changing with each round.
        options.mode = static_cast<PDFOutputMode>(std::array{0, 1, 2, 3, 5}[round % 5]);
        // The two removal options follow periods of 2 and 3, so every combination comes up; both
        // are on every sixth round.
        options.remove_hidden_objects = round % 2 == 0;
        options.remove_invisible_shapes = round % 3 == 0;
        options.shape_chaining = true;
        const auto result = layout::RunPassesOnPreparedPage(page.domain, options);
        // Only the margins are checked; beyond that, the test requires every pass to finish on
        // these pages.
        EXPECT_GE(result.margins.left, 0);
        EXPECT_GE(result.margins.top, 0);
    }
}

}  // namespace
}  // namespace orvel::testing_passes
