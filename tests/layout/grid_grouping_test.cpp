// Grouping of collinear and parallel lines into rows and columns.
#include <gtest/gtest.h>

#include "tests/layout/grid_test_lines.h"

namespace orvel::layout {
namespace {

using testing::CountingSink;
using testing::HRule;
using testing::Ids;
using testing::kRed;
using testing::Rect;
using testing::VRule;

class GridGrouping : public ::testing::Test {
protected:
    GridGrouping() { r.SetCountersForTesting(&sink); }
    CountingSink sink;
    TableGridRecognizer r;
};

TEST_F(GridGrouping, IdenticalStrokesBecomeOneLine) {
    r.horizontals = {HRule(1, 1000, 0, 2000), HRule(2, 1000, 0, 2000)};
    r.GroupHorizontalLines();
    ASSERT_EQ(r.horizontals.size(), 1u);
    // A line goes before the lines of its row with the same left.
    EXPECT_EQ(r.horizontals[0].sourceIds, (std::vector<int32_t>{2, 1}));
}

TEST_F(GridGrouping, DashedRuleJoinsUpToGapsOf86) {
    struct Case {
        int gap;
        size_t lines;
    };
    for (const Case c : {Case{39, 1}, Case{40, 1}, Case{60, 1}, Case{86, 1}, Case{87, 5}}) {
        TableGridRecognizer rec;
        int id = 0;
        for (int x = 0; id < 5; x += 60 + c.gap)
            rec.horizontals.push_back(HRule(id++, 1000, x, x + 60));
        rec.GroupHorizontalLines();
        EXPECT_EQ(rec.horizontals.size(), c.lines) << "gap " << c.gap;
        EXPECT_EQ(Ids(rec.horizontals), (std::vector<int>{0, 1, 2, 3, 4})) << "gap " << c.gap;
    }
}

TEST_F(GridGrouping, PieceOfAnotherColourWithinARowIsJoined) {
    r.horizontals = {HRule(1, 1000, 0, 500), HRule(2, 1000, 500, 700, 10, kRed),
                     HRule(3, 1000, 700, 2000)};
    r.GroupHorizontalLines();
    ASSERT_EQ(r.horizontals.size(), 1u);
    EXPECT_EQ(r.horizontals[0].right, 2000);
    EXPECT_EQ(r.horizontals[0].sourceIds, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(GridGrouping, PieceOfAnotherColourWithinAColumnIsKept) {
    // The red piece between two black ones neither breaks the column nor is
    // lost with its id.
    r.verticals = {VRule(1, 1000, 0, 500), VRule(2, 1000, 500, 700, 10, kRed),
                   VRule(3, 1000, 700, 2000)};
    r.GroupVerticalLines();
    ASSERT_EQ(r.verticals.size(), 1u);
    EXPECT_EQ(r.verticals[0].top, 0);
    EXPECT_EQ(r.verticals[0].bottom, 2000);
    EXPECT_EQ(r.verticals[0].sourceIds, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(GridGrouping, ShortLineBesideALongOne) {
    // A line 20 lower, within the long one's extent: dropped when the long one
    // is 17 or more times longer, merged when not.
    for (int len : {100, 110}) {
        TableGridRecognizer rec;
        rec.horizontals = {HRule(1, 1000, 0, 1700), HRule(2, 1020, 500, 500 + len)};
        rec.GroupHorizontalLines();
        ASSERT_EQ(rec.horizontals.size(), 1u);
        EXPECT_EQ(rec.horizontals[0].sourceIds,
                  (len == 100 ? std::vector<int32_t>{1} : std::vector<int32_t>{1, 2}));
        EXPECT_EQ(rec.horizontals[0].bottom, len == 100 ? 1010 : 1030);
    }
}

TEST_F(GridGrouping, ShortSegmentsGoToStrayLines) {
    // A nearly square piece that ended up in both lists.
    const tGridLine piece = Rect(7, 3000, 3000, 3015, 3015);
    r.horizontals = {HRule(1, 1000, 0, 2000), piece};
    r.verticals = {VRule(2, 1000, 0, 2000), piece};
    r.GroupHorizontalLines();
    r.GroupVerticalLines();
    EXPECT_EQ(Ids(r.horizontals), (std::vector<int>{1}));
    EXPECT_EQ(Ids(r.verticals), (std::vector<int>{2}));
    EXPECT_EQ(r.strayLineIds, (std::vector<int32_t>{7}));
    EXPECT_EQ(sink["GridShortHorizontalSegments"], 1);
}

TEST_F(GridGrouping, JoinToleranceNarrowsOnceHorizontalsAreGrouped) {
    // Two parallel verticals whose lefts are 90 apart and whose sides are 30
    // apart: joined under the initial tolerance 107, apart under 86.
    const tGridLines pair{VRule(1, 1000, 0, 2000, 60), VRule(2, 1090, 0, 2000, 10)};
    TableGridRecognizer before;
    before.ScaleTolerances(1.0);
    before.verticals = pair;
    before.GroupVerticalLines();
    EXPECT_EQ(before.verticals.size(), 1u);
    EXPECT_EQ(before.tolerances().lineJoinTolerance, 107);

    r.ScaleTolerances(1.0);
    r.horizontals = {HRule(3, 500, 0, 2000)};
    r.GroupHorizontalLines();
    EXPECT_EQ(r.tolerances().lineJoinTolerance, 86);
    r.verticals = pair;
    r.GroupVerticalLines();
    EXPECT_EQ(r.verticals.size(), 2u);
    EXPECT_GT(sink["GridVerticalMergeChecks"], 0);

    // A new recognition starts again from the initial value.
    r.Recognize({}, 12240, 15840, 1.0, nullptr);
    EXPECT_EQ(r.tolerances().lineJoinTolerance, 107);
}

TEST_F(GridGrouping, VerticalNeighbourOfAnotherColourIsDropped) {
    // Close parallel verticals: merged when they agree in colour and right
    // edge, otherwise the later one goes.
    r.ScaleTolerances(1.0);
    r.verticals = {VRule(1, 1000, 0, 2000), VRule(2, 1000, 2100, 4000),
                   VRule(3, 1020, 4050, 6000, 10, kRed)};
    r.GroupVerticalLines();
    EXPECT_EQ(Ids(r.verticals), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace orvel::layout
