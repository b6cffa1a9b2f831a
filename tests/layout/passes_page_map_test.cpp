// The page occupancy map and the split of a page into regions.
#include <vector>

#include <gtest/gtest.h>

#include "layout/page_map.h"
#include "layout/regions.h"
#include "passes_fixtures.h"

namespace orvel::testing_passes {
namespace {

using layout::PDFMap;

// Cells are 20 twips square, and partial cells round up. 11520 / 20 = 576 and 15840 / 20 = 792,
// while 11521 needs 577 columns. A failed Create leaves the width at 0, even after an earlier
// success.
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
    // The box 0..20 by 100..140 covers cells 0..1 across and 5..7 down, edges included. So (1, 7)
    // is text, while (2, 5) and (0, 4) are not. Two characters at size 240 give the size total 480
    // = 2 x 240.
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
    // These boxes start at x 200, 400 and 600 and are 100 twips wide, so cells 12, 22 and 32 lie
    // inside them. All three cells stay empty, and the character count does not move.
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

// MarkRect takes x, y, width and height in twips. It skips marks that are nearly square, or
// thicker than 40 twips in both directions.
TEST(PDFMapTest, RulingLinesAreMarkedUnlessSquareLargeOrAcrossText) {
    PDFMap map;
    ASSERT_TRUE(map.Create(11520, 15840));
    map.MarkRect(1000, 1000, 40, 30);  // nearly square
    EXPECT_EQ(map.GetCell(50, 50), PDFMap::kEmpty);
    map.MarkRect(1000, 1000, 2000, 100);  // more than 40 twips both ways
    EXPECT_EQ(map.GetCell(50, 50), PDFMap::kEmpty);
    // The mark ends at 1000 + 2000 = 3000 twips, which is cell 150; that cell is left empty, so
    // columns 50 to 149 in row 50 are marked.
    map.MarkRect(1000, 1000, 2000, 10);
    EXPECT_EQ(map.GetCell(50, 50), PDFMap::kRulingLine);
    EXPECT_EQ(map.GetCell(149, 50), PDFMap::kRulingLine);
    EXPECT_EQ(map.GetCell(150, 50), PDFMap::kEmpty);
    map.MarkRect(1000, 1000, 2000, 10);  // over itself: no conflict
    EXPECT_EQ(map.GetConflicts(), 0);
    // A text cell at (60, 200) lies under the next line at y 4000, which is row 200. The test
    // expects one conflict and the line left unmarked, so even its cell 50 stays empty.
    map.FillCells(60, 200, 60, 200, PDFMap::kText);
    map.MarkRect(1000, 4000, 2000, 10);
    EXPECT_EQ(map.GetConflicts(), 1);
    EXPECT_EQ(map.GetCell(50, 200), PDFMap::kEmpty);
}

// The expected pairs of font size and dominant size are (240, 6), (1200, 12), (60, 2) and (400,
// 10); a single run of four characters sets the average.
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

// A 2000-twip map has 100 x 100 cells. Filling cells 10..40 by 20..30 makes everything outside
// that span margin and its inside one region. In twips the region is left 10 * 20 = 200, top 20 *
// 20 = 400, right (40 + 1) * 20 = 820 and bottom (30 + 1) * 20 = 620. Indexes outside 0 to count -
// 1 return false.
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

// Maps made one after another on a thread start empty, whatever the last one held, and the
// margins are the outer columns empty over the whole height and then the outer rows empty
// between those columns: checked cell for cell against a reading of the marks alone.
TEST(PDFMapTest, EachNewMapStartsEmptyAndFindsTheMarginsOfItsMarks) {
    struct Case {
        int width, height;         // twips
        std::vector<tRect> marks;  // inclusive cells
    };
    // Marks are inclusive cell ranges inside each grid. 11906 by 16838 twips rounds up to 596 by
    // 842 cells, and 1990 by 610 to 100 by 31; the second case has no marks at all.
    const std::vector<Case> cases = {
        {11906, 16838, {{30, 40, 500, 45}, {30, 60, 40, 800}}},
        {2000, 2000, {}},
        {2000, 2000, {{0, 0, 0, 0}}},
        {2000, 2000, {{99, 99, 99, 99}}},
        {2000, 2000, {{0, 50, 99, 50}}},  // a full row: no column margins
        {2000, 2000, {{50, 0, 50, 99}}},  // a full column: no row margins
        {1990, 610, {{3, 2, 3, 2}, {97, 29, 97, 29}}},
        {11906, 16838, {{200, 10, 210, 12}, {5, 700, 8, 702}, {590, 300, 594, 300}}},
        {4000, 400, {{10, 5, 12, 6}, {150, 15, 190, 19}}},
    };
    // Two rounds run every case after another map has been created and released; this includes the
    // last case of round 0 coming before the first case of round 1.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const Case& c = cases[k];
            {
                // A full map let go of just before: its cells must not show through.
                PDFMap previous;
                // 12000 by 17000 twips is 600 by 850 cells, so this fill covers every cell; the
                // map goes out of scope before the next one is created.
                ASSERT_TRUE(previous.Create(12000, 17000));
                previous.FillCells(0, 0, 599, 849, PDFMap::kText);
            }
            PDFMap map;
            ASSERT_TRUE(map.Create(c.width, c.height));
            const int w = map.GetWidth();
            const int h = map.GetHeight();
            // marked mirrors the FillCells calls and is the only input to the expected answer
            // below.
            std::vector<uint8_t> marked(static_cast<std::size_t>(w * h), 0);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    ASSERT_EQ(map.GetCell(x, y), PDFMap::kEmpty) << k << " " << x << "," << y;
                }
            }
            for (const tRect& m : c.marks) {
                map.FillCells(m.left, m.top, m.right, m.bottom, PDFMap::kRulingLine);
                for (int y = m.top; y <= m.bottom; ++y) {
                    for (int x = m.left; x <= m.right; ++x) {
                        marked[static_cast<std::size_t>(y * w + x)] = 1;
                    }
                }
            }
            auto at = [&](int x, int y) {
                return marked[static_cast<std::size_t>(y * w + x)] != 0;
            };
            // Columns are judged over the whole height, first from the left and then from the
            // right, stopping at first_column. With no marks, first_column reaches w and
            // last_column ends at w - 1, below it.
            int first_column = 0;
            int last_column = w - 1;
            auto column_used = [&](int x) {
                for (int y = 0; y < h; ++y) {
                    if (at(x, y)) {
                        return true;
                    }
                }
                return false;
            };
            while (first_column < w && !column_used(first_column)) {
                ++first_column;
            }
            while (last_column >= first_column && !column_used(last_column)) {
                --last_column;
            }
            int first_row = 0;
            int last_row = h - 1;
            // Rows are then judged only between the found columns; without any used column, they
            // stay 0 to h - 1.
            if (first_column <= last_column) {
                auto row_used = [&](int y) {
                    for (int x = first_column; x <= last_column; ++x) {
                        if (at(x, y)) {
                            return true;
                        }
                    }
                    return false;
                };
                while (first_row < h && !row_used(first_row)) {
                    ++first_row;
                }
                while (last_row >= first_row && !row_used(last_row)) {
                    --last_row;
                }
            }
            // FindMargins is called on its own, without Analyze, so only the margins are compared.
            map.FindMargins();
            EXPECT_EQ(map.GetFirstColumn(), first_column) << k;
            EXPECT_EQ(map.GetLastColumn(), last_column) << k;
            EXPECT_EQ(map.GetFirstRow(), first_row) << k;
            EXPECT_EQ(map.GetLastRow(), last_row) << k;
            int wrong = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // With no marks, every x is below first_column, so the whole grid is expected
                    // to be margin. A full row, as in case 4, leaves no column margin; only rows
                    // other than 50 become margin.
                    const bool margin =
                        x < first_column || x > last_column ||
                        (first_column <= last_column && (y < first_row || y > last_row));
                    // Marked cells keep kRulingLine, so finding margins must not overwrite marks.
                    // Unmarked cells inside the margins stay kEmpty.
                    const int expected = at(x, y) ? PDFMap::kRulingLine
                                         : margin ? PDFMap::kMargin
                                                  : PDFMap::kEmpty;
                    wrong += map.GetCell(x, y) != expected;
                }
            }
            EXPECT_EQ(wrong, 0) << "case " << k;
        }
    }
}

// The left runs end at 2000 twips, cell 100. The right runs start at 20 * (101 + gap), which is
// cell 106 for a gap of 5 and cell 107 for a gap of 6. That leaves 5 or 6 empty columns between
// them, and only the gap of 6 splits the page into two regions.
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

// AddRegion takes inclusive cells. The second region lies inside the first and is dropped. The
// fourth overlaps the third, and they unite to 100..150 by 100..130, which in twips is 2000, 2000,
// (150 + 1) * 20 = 3020, (130 + 1) * 20 = 2620. The repeated one-cell region yields a single
// region.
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

// Each column of four lines becomes one sub-domain holding its four runs, so no run stays at the
// top level. Each sub-domain holds exactly 4, so the blank run, which lies in no region, appears
// neither at the top nor in a sub-domain. The stroke stays at the top level.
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

// With the root flags cleared, the run stays where it was.
TEST(SplitIntoRegionsTest, OnlyPageRootsAreSplit) {
    Page page;
    page.domain.SetRootFlags(false, false, false);
    AddRun(page.domain, u"text", 1000, 2000, 2000, 1);
    layout::SplitIntoRegions(page.domain, 11520, 15840);
    EXPECT_EQ(CountType(page.domain, kObjectTextRun), 1);
}

// The linked runs a and b form one line and "second" forms another, so two line domains are made.
// The graphic run is not wrapped and stays as the only top-level run. The first line starts at a's
// left edge, 1000; the test expects its right edge at 2605, five twips past b's end at 1800 + 800
// = 2600.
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
