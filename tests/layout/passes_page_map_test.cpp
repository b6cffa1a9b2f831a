// The page occupancy map and the split of a page into regions.
#include <gtest/gtest.h>

#include "layout/page_map.h"
#include "layout/regions.h"
#include "passes_fixtures.h"

namespace orvel::testing_passes {
namespace {

using layout::PDFMap;

TEST(PDFMapTest, GridHasOneCellPerTwentyTwips) {
    PDFMap map;
    ASSERT_TRUE(map.Create(11520, 15840));
    EXPECT_EQ(map.GetWidth(), 576);
    EXPECT_EQ(map.GetHeight(), 792);
    ASSERT_TRUE(map.Create(11521, 15840));
    EXPECT_EQ(map.GetWidth(), 577);
    EXPECT_FALSE(map.Create(0, 100));
    EXPECT_FALSE(map.Create(100, -1));
    EXPECT_EQ(map.GetWidth(), 0);
}

TEST(PDFMapTest, RunMarksEveryCellItTouches) {
    Page page;
    PDFTextRun* r = AddBoxRun(page.domain, u"ab", {0, 100, 20, 140}, 1);
    PDFMap map;
    ASSERT_TRUE(map.Create(11520, 15840));
    map.MarkObject(r);
    EXPECT_EQ(map.GetCell(0, 5), PDFMap::kText);
    EXPECT_EQ(map.GetCell(1, 7), PDFMap::kText);
    EXPECT_EQ(map.GetCell(2, 5), PDFMap::kEmpty);
    EXPECT_EQ(map.GetCell(0, 4), PDFMap::kEmpty);
    EXPECT_EQ(map.GetCharacters(), 2);
    EXPECT_EQ(map.GetSizeTotal(), 480);
    // Blank runs and runs positioned as graphics are not text.
    PDFTextRun* blank = AddBoxRun(page.domain, u"  ", {200, 100, 300, 140}, 2);
    PDFTextRun* graphic = AddBoxRun(page.domain, u"x", {400, 100, 500, 140}, 3);
    graphic->style.positioned_as_graphic = 1;
    map.MarkObject(blank);
    map.MarkObject(graphic);
    map.MarkObject(AddImage(page.domain, {600, 100, 700, 140}, 4));
    EXPECT_EQ(map.GetCell(12, 5), PDFMap::kEmpty);
    EXPECT_EQ(map.GetCell(22, 5), PDFMap::kEmpty);
    EXPECT_EQ(map.GetCell(32, 5), PDFMap::kEmpty);
    EXPECT_EQ(map.GetCharacters(), 2);
}

TEST(PDFMapTest, RulingLinesAreMarkedUnlessSquareLargeOrAcrossText) {
    PDFMap map;
    ASSERT_TRUE(map.Create(11520, 15840));
    map.MarkRect(1000, 1000, 40, 30);  // nearly square
    EXPECT_EQ(map.GetCell(50, 50), PDFMap::kEmpty);
    map.MarkRect(1000, 1000, 2000, 100);  // more than 40 twips both ways
    EXPECT_EQ(map.GetCell(50, 50), PDFMap::kEmpty);
    map.MarkRect(1000, 1000, 2000, 10);
    EXPECT_EQ(map.GetCell(50, 50), PDFMap::kRulingLine);
    EXPECT_EQ(map.GetCell(149, 50), PDFMap::kRulingLine);
    EXPECT_EQ(map.GetCell(150, 50), PDFMap::kEmpty);
    map.MarkRect(1000, 1000, 2000, 10);  // over itself: no conflict
    EXPECT_EQ(map.GetConflicts(), 0);
    map.FillCells(60, 200, 60, 200, PDFMap::kText);
    map.MarkRect(1000, 4000, 2000, 10);
    EXPECT_EQ(map.GetConflicts(), 1);
    EXPECT_EQ(map.GetCell(50, 200), PDFMap::kEmpty);
}

TEST(PDFMapTest, DominantSizeFollowsTheAverageFontSize) {
    struct Case {
        int size;
        int dominant;
    } cases[] = {{240, 6}, {1200, 12}, {60, 2}, {400, 10}};
    for (const Case& c : cases) {
        Page page;
        PDFMap map;
        ASSERT_TRUE(map.Create(11520, 15840));
        map.MarkObject(AddRun(page.domain, u"abcd", 1000, 1000, 1000, 1, c.size));
        map.Analyze(&page.document.statistics);
        EXPECT_EQ(map.GetDominantSize(), c.dominant) << c.size;
    }
}

TEST(PDFMapTest, MarginsAreTheEmptyOuterColumnsAndRows) {
    PDFMap map;
    ASSERT_TRUE(map.Create(2000, 2000));
    map.FillCells(10, 20, 40, 30, PDFMap::kText);
    map.Analyze(nullptr);
    EXPECT_EQ(map.GetFirstColumn(), 10);
    EXPECT_EQ(map.GetLastColumn(), 40);
    EXPECT_EQ(map.GetFirstRow(), 20);
    EXPECT_EQ(map.GetLastRow(), 30);
    EXPECT_EQ(map.GetCell(5, 25), PDFMap::kMargin);
    EXPECT_EQ(map.GetCell(25, 5), PDFMap::kMargin);
    EXPECT_EQ(map.GetCell(25, 25), PDFMap::kRegion);
    ASSERT_EQ(map.GetRegionCount(), 1);
    tRect r{};
    ASSERT_TRUE(map.GetRegion(0, &r));
    EXPECT_EQ(r, (tRect{200, 400, 820, 620}));
    EXPECT_FALSE(map.GetRegion(1, &r));
    EXPECT_FALSE(map.GetRegion(-1, &r));
}

TEST(PDFMapTest, ColumnsApartByTheReachBecomeTwoRegions) {
    for (int gap : {5, 6}) {
        Page page;
        PDFMap map;
        ASSERT_TRUE(map.Create(11520, 15840));
        // 12-point text: reach 6 cells. The left column ends in cell 100.
        for (int line = 0; line < 5; ++line) {
            const int y = 2000 + line * 240;
            map.MarkObject(AddRun(page.domain, u"left", 1000, y, 1000, 2 * line, 240, 60, 200, 0));
            map.MarkObject(AddRun(page.domain, u"right", 20 * (101 + gap), y, 1500, 2 * line + 1,
                                  240, 60, 200, 0));
        }
        map.Analyze(&page.document.statistics);
        EXPECT_EQ(map.GetDominantSize(), 6);
        EXPECT_EQ(map.GetRegionCount(), gap >= 6 ? 2 : 1) << "gap " << gap;
    }
}

TEST(PDFMapTest, RegionsInsideOthersGoAndOverlappingOnesUnite) {
    PDFMap map;
    ASSERT_TRUE(map.Create(4000, 4000));
    map.AddRegion(10, 10, 50, 50);
    map.AddRegion(20, 20, 30, 30);  // inside the first
    map.AddRegion(100, 100, 120, 120);
    map.AddRegion(110, 110, 150, 130);  // overlaps the third
    map.AddRegion(180, 180, 180, 180);  // one cell
    map.AddRegion(180, 180, 180, 180);  // the same cell again
    map.Analyze(nullptr);
    ASSERT_EQ(map.GetRegionCount(), 3);
    tRect r{};
    map.GetRegion(0, &r);
    EXPECT_EQ(r, (tRect{200, 200, 1020, 1020}));
    map.GetRegion(1, &r);
    EXPECT_EQ(r, (tRect{2000, 2000, 3020, 2620}));
    map.GetRegion(2, &r);
    EXPECT_EQ(r, (tRect{3600, 3600, 3620, 3620}));
}

TEST(SplitIntoRegionsTest, ColumnsBecomeSubDomainsAndStrayBlanksGo) {
    Page page;
    for (int line = 0; line < 4; ++line) {
        const int y = 2000 + line * 240;
        AddRun(page.domain, u"left column", 1000, y, 2000, 3 * line);
        AddRun(page.domain, u"right column", 6000, y, 2000, 3 * line + 1);
    }
    AddRun(page.domain, u" ", 4500, 9000, 60, 20);  // blank, outside every region
    AddStrokeLine(page.domain, 1000, 8000, 9000, 8000, 21);
    layout::SplitIntoRegions(page.domain, 11520, 15840);
    EXPECT_EQ(CountType(page.domain, kObjectTextRun), 0);
    ASSERT_EQ(CountType(page.domain, kObjectDomain), 2);
    EXPECT_EQ(CountType(page.domain, kObjectShape), 1);
    for (int i = 0; i < page.domain.GetCount(); ++i) {
        if (auto* d = dynamic_cast<PDFObjectDomain*>(page.domain.GetAt(i))) {
            EXPECT_EQ(d->GetCount(), 4);
            EXPECT_EQ(d->GetRootDomain(), &page.domain);
            EXPECT_TRUE(d->made_by_layout);
        }
    }
}

TEST(SplitIntoRegionsTest, OnlyPageRootsAreSplit) {
    Page page;
    page.domain.SetRootFlags(false, false, false);
    AddRun(page.domain, u"text", 1000, 2000, 2000, 1);
    layout::SplitIntoRegions(page.domain, 11520, 15840);
    EXPECT_EQ(CountType(page.domain, kObjectTextRun), 1);
}

TEST(WrapLinesInDomainsTest, EveryLineGetsItsOwnDomain) {
    Page page;
    PDFTextRun* a = AddRun(page.domain, u"one ", 1000, 2000, 800, 1);
    PDFTextRun* b = AddRun(page.domain, u"line", 1800, 2000, 800, 2);
    AddRun(page.domain, u"second", 1000, 2400, 1200, 3);
    PDFTextRun* g = AddRun(page.domain, u"graphic", 1000, 3000, 1200, 4);
    g->style.positioned_as_graphic = 1;
    a->LinkNext(b);
    EXPECT_EQ(layout::WrapLinesInDomains(page.domain), 2);
    ASSERT_EQ(CountType(page.domain, kObjectDomain), 2);
    EXPECT_EQ(CountType(page.domain, kObjectTextRun), 1);
    auto* first = dynamic_cast<PDFObjectDomain*>(page.domain.GetAt(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetCount(), 2);
    EXPECT_EQ(a->GetParent(), first);
    EXPECT_EQ(first->bounds.left, 1000);
    EXPECT_EQ(first->bounds.right, 2605);
}

}  // namespace
}  // namespace orvel::testing_passes
