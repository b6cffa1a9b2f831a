// Cutting the page into candidate table areas.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/layout/grid_test_lines.h"

namespace orvel::layout {
namespace {

using testing::HRule;
using testing::Ids;
using testing::RuledTable;
using testing::VRule;

// The whole page, the single starting area each full build in these tests cuts into groups.
constexpr tGridRect kPage{0, 0, 12240, 15840};

// Feeds lines to the recognizer as its builders receive them: unscaled tolerances, each line filed
// as horizontal only when wider than tall (a square goes to verticals), then stable-sorted so
// lines with equal keys keep their input order.
void Load(TableGridRecognizer& r, const tGridLines& lines) {
    r.ScaleTolerances(1.0);
    for (const tGridLine& l : lines) {
        (l.Width() > l.Height() ? r.horizontals : r.verticals).push_back(l);
    }
    std::stable_sort(r.horizontals.begin(), r.horizontals.end(), ByTopLeft);
    std::stable_sort(r.verticals.begin(), r.verticals.end(), ByLeftTop);
}

// Area tops of the groups, in group order, for comparing where cuts fell.
std::vector<int> Tops(const std::vector<tGridGroup>& groups) {
    std::vector<int> out;
    for (const auto& g : groups)
        out.push_back(g.area.top);
    return out;
}

// Both build orders must agree; the expected second top works out to (5000 + 3010) / 2 = 4005.
TEST(GridBuilding, TablesOneAboveTheOtherGiveTwoAreasEitherWay) {
    int id = 0;
    tGridLines lines = RuledTable(id, {1000, 3000, 5000}, {1000, 2000, 3000});
    const tGridLines lower = RuledTable(id, {1000, 3000, 5000}, {5000, 6000, 7000});
    lines.insert(lines.end(), lower.begin(), lower.end());
    for (bool verticalFirst : {false, true}) {
        TableGridRecognizer r;
        Load(r, lines);
        verticalFirst ? r.BuildGridsVerticalFirst({kPage}) : r.BuildGridsHorizontalFirst({kPage});
        ASSERT_EQ(r.groups.size(), 2u);
        // The cut lies halfway between the first table's bottom rule and the
        // second table's top rule.
        EXPECT_EQ(Tops(r.groups), (std::vector<int>{0, (5000 + 3010) / 2}));
        // Each group holds only its own table's lines, as the ids show.
        EXPECT_EQ(Ids(r.groups[0].horizontals), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(Ids(r.groups[1].verticals), (std::vector<int>{9, 10, 11}));
        EXPECT_TRUE(r.strayLineIds.empty());
    }
}

// The tall table's group is last, and its left edge comes from the vertical cut: (6000 + 3010) / 2
// = 4505, midway between the left tables' right edge and the tall table's left.
TEST(GridBuilding, SecondSplitSeparatesTablesOfABand) {
    // Three tables stacked on the left, one tall table on the right: the
    // vertical cut makes two bands, and the left band is cut again.
    int id = 0;
    tGridLines lines;
    for (int top : {1000, 4000, 7000}) {
        const tGridLines t = RuledTable(id, {1000, 2000, 3000}, {top, top + 1000, top + 2000});
        lines.insert(lines.end(), t.begin(), t.end());
    }
    const tGridLines tall = RuledTable(id, {6000, 7000, 8000}, {1000, 5000, 9000});
    lines.insert(lines.end(), tall.begin(), tall.end());
    TableGridRecognizer r;
    Load(r, lines);
    r.BuildGridsVerticalFirst({kPage});
    ASSERT_EQ(r.groups.size(), 4u);
    EXPECT_EQ(r.groups[3].area.left, (6000 + 3010) / 2);
}

TEST(GridBuilding, NoCutBetweenCloseLines) {
    // Horizontals whose tops are 8 apart, verticals whose lefts are 15 apart.
    TableGridRecognizer r;
    Load(r, {HRule(1, 1000, 1000, 5000, 5), HRule(2, 1008, 1000, 5000, 2), VRule(3, 2000, 500, 900),
             VRule(4, 3000, 2000, 3000, 5), VRule(5, 3015, 2000, 3000, 5)});
    r.FindHorizontalCuts(kPage);
    EXPECT_TRUE(r.horizontalCuts.empty());
    // The vertical search starts at 1500, so the short vertical at 2000 lies inside it and must
    // not force a cut either.
    r.FindVerticalCuts(tGridRect{1500, 0, 12240, 15840});
    EXPECT_TRUE(r.verticalCuts.empty());
}

// Two rules and one vertical cannot form cells, so every id is reported as stray, in id order.
TEST(GridBuilding, AreaWithoutAGridGivesStrayLines) {
    TableGridRecognizer r;
    Load(r, {HRule(1, 1000, 1000, 5000), HRule(2, 2000, 1000, 5000), VRule(3, 1000, 1000, 2010)});
    r.BuildGridsHorizontalFirst({kPage});
    EXPECT_TRUE(r.groups.empty());
    EXPECT_EQ(r.strayLineIds, (std::vector<int32_t>{1, 2, 3}));
}

// The rule at y = 0 touches the page edge: it ends up neither in a group nor among the strays,
// while the rest, lacking a grid, are strays.
TEST(GridBuilding, LinesTouchingThePageEdgeAreNotInside) {
    TableGridRecognizer r;
    Load(r, {HRule(1, 0, 1000, 5000), HRule(2, 2000, 1000, 5000), VRule(3, 1000, 1000, 2010),
             VRule(4, 5000, 1000, 2010)});
    r.BuildGridsVerticalFirst({kPage});
    EXPECT_TRUE(r.groups.empty());
    EXPECT_EQ(r.strayLineIds, (std::vector<int32_t>{2, 3, 4}));
}

// Two horizontal cuts at 300 and 600 give three strips that share each cut as a boundary.
TEST(GridBuilding, SplitAreaAlongCuts) {
    TableGridRecognizer r;
    tGridLine a;
    a.top = a.bottom = 300;
    a.left = 0;
    a.right = 1000;
    tGridLine b = a;
    b.top = b.bottom = 600;
    std::vector<tGridRect> out;
    r.SplitArea(out, tGridRect{0, 0, 1000, 1000}, {a, b});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].bottom, 300);
    EXPECT_EQ(out[1].top, 300);
    EXPECT_EQ(out[1].bottom, 600);
    EXPECT_EQ(out[2].top, 600);
    EXPECT_EQ(out[2].bottom, 1000);
    // With no cuts the area yields nothing, not itself as one piece.
    out.clear();
    r.SplitArea(out, tGridRect{0, 0, 1000, 1000}, {});
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace orvel::layout
