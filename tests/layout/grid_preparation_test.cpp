// Line preparation steps of the line-grid recognizer, one integer line set each.
#include <gtest/gtest.h>

#include "tests/layout/grid_test_lines.h"

namespace orvel::layout {
namespace {

using testing::CountingSink;
using testing::HRule;
using testing::Ids;
using testing::kBlack;
using testing::kRed;
using testing::kWhite;
using testing::Rect;
using testing::VRule;

// Plain box with defaulted equality, so one EXPECT_EQ compares all four coordinates of a merged
// line at once.
struct Bounds {
    int left, top, right, bottom;
    bool operator==(const Bounds&) const = default;
};
// Copies only the coordinates of a line, leaving colour and sourceIds out, so the merge tests
// check geometry and ids in separate assertions.
Bounds B(const tGridLine& l) {
    return {l.left, l.top, l.right, l.bottom};
}

// Each test gets a fresh recognizer, so sink[...] reads only what that test's calls counted.
class GridPreparation : public ::testing::Test {
protected:
    // sink is declared before r, so it is built first and destroyed last, and the pointer handed
    // to r stays valid for r's whole life.
    GridPreparation() { r.SetCountersForTesting(&sink); }
    CountingSink sink;
    TableGridRecognizer r;
};

TEST_F(GridPreparation, DropWhiteLinesCountsOncePerCall) {
    tGridLines lines{HRule(1, 0, 0, 100, 10, kWhite), HRule(2, 50, 0, 100),
                     HRule(3, 90, 0, 100, 10, kWhite), HRule(4, 99, 0, 100, 10, {255, 255, 254})};
    r.DropWhiteLines(lines);
    EXPECT_EQ(Ids(lines), (std::vector<int>{2, 4}));
    // One call that removed two lines leaves the counter at 1, and the second call, which finds no
    // white line, leaves it unchanged.
    EXPECT_EQ(sink["GridWhiteLinesDropped"], 1);
    r.DropWhiteLines(lines);
    EXPECT_EQ(sink["GridWhiteLinesDropped"], 1);
}

TEST_F(GridPreparation, SplitByOrientation) {
    struct Case {
        int w, h;
        double scale;
        char where;  // 'h', 'v' or 'p'iece
    };
    // Boundaries: at scale 1, 33 long becomes a line and 32 stays a piece, in either orientation,
    // and a 20x20 square stays a piece; at scale 2, 22 long becomes a line and 21 stays a piece.
    const Case cases[] = {
        {100, 10, 1.0, 'h'}, {10, 100, 1.0, 'v'}, {33, 10, 1.0, 'h'},
        {32, 10, 1.0, 'p'},  {10, 32, 1.0, 'p'},  {10, 33, 1.0, 'v'},
        {20, 20, 1.0, 'p'},  {22, 10, 2.0, 'h'},  {21, 10, 2.0, 'p'},
    };
    for (const Case& c : cases) {
        // A new recognizer per case, so lists from earlier cases do not pile up in the one being
        // checked.
        TableGridRecognizer rec;
        rec.ScaleTolerances(c.scale);
        rec.SplitByOrientation({Rect(1, 0, 0, c.w, c.h)});
        const char got = !rec.horizontals.empty() ? 'h' : !rec.verticals.empty() ? 'v' : 'p';
        EXPECT_EQ(got, c.where) << c.w << "x" << c.h << " at scale " << c.scale;
        // The rectangle lands in exactly one of the three lists: none is dropped or duplicated.
        EXPECT_EQ(rec.horizontals.size() + rec.verticals.size() + rec.pieces.size(), 1u);
    }
}

TEST_F(GridPreparation, DropThickLinesAt115) {
    // Thickness 115 is dropped and 114 kept, for horizontals (height) and verticals (width) alike.
    tGridLines hs{HRule(1, 0, 0, 1000, 114), HRule(2, 500, 0, 1000, 115)};
    tGridLines vs{VRule(3, 0, 0, 1000, 115), VRule(4, 500, 0, 1000, 114)};
    r.DropThickLines(hs, vs);
    EXPECT_EQ(Ids(hs), (std::vector<int>{1}));
    EXPECT_EQ(Ids(vs), (std::vector<int>{4}));
}

TEST_F(GridPreparation, IdenticalPiecesBecomeOneCarryingBothIds) {
    r.pieces = {Rect(1, 100, 100, 110, 110), Rect(2, 100, 100, 110, 110)};
    r.MergePieces();
    ASSERT_EQ(r.horizontals.size(), 1u);
    ASSERT_EQ(r.verticals.size(), 1u);
    // Each of the two resulting lines carries both source ids, in input order.
    EXPECT_EQ(r.horizontals[0].sourceIds, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(r.verticals[0].sourceIds, (std::vector<int32_t>{1, 2}));
}

TEST_F(GridPreparation, PiecesJoinLinesTheyTouch) {
    r.verticals = {VRule(1, 500, 0, 1000)};
    r.horizontals = {HRule(2, 2000, 0, 1000)};
    r.pieces = {
        Rect(3, 500, 1000, 510, 1010),    // continues the vertical downwards
        Rect(4, 1000, 2000, 1010, 2010),  // continues the horizontal to the right
        Rect(5, 3000, 3000, 3010, 3010),  // touches nothing: both lists
        Rect(6, 4000, 4000, 4010, 4010),  // two pieces side by side join first
        Rect(7, 4010, 4000, 4020, 4010),
    };
    r.MergePieces();
    ASSERT_EQ(r.verticals.size(), 3u);
    // Vertical 1 spans 0..1000 at x 500..510, and piece 3 extends it down to 1010; the ids list
    // the line first, then the piece.
    EXPECT_EQ(B(r.verticals[0]), (Bounds{500, 0, 510, 1010}));
    EXPECT_EQ(r.verticals[0].sourceIds, (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(r.horizontals.size(), 3u);
    // Horizontal 2 spans x 0..1000, and piece 4 at x 1000..1010 extends it to the right, to 1010.
    EXPECT_EQ(B(r.horizontals[0]), (Bounds{0, 2000, 1010, 2010}));
    EXPECT_EQ(r.horizontals[0].sourceIds, (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(Ids({r.horizontals[1], r.horizontals[2]}), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(B(r.horizontals[2]), (Bounds{4000, 4000, 4020, 4010}));
}

TEST_F(GridPreparation, DropThickHorizontalsNearANeighbour) {
    // Verticals 10 thick: the limit is 50.
    const std::vector<int32_t> vThick{10, 10};
    tGridLines hs{HRule(1, 1000, 0, 1000, 10), HRule(2, 1020, 0, 1000, 60),
                  HRule(3, 3000, 0, 1000, 60), HRule(4, 5000, 0, 1000, 50)};
    std::vector<int32_t> a;
    r.CollectThicknesses(hs, a, 4);
    r.DropThickHorizontals(hs, a, vThick);
    EXPECT_EQ(Ids(hs), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(sink["GridThickHorizontalsDropped"], 1);

    // The twin for verticals: a thick vertical 30 left of its neighbour stays,
    // 29 goes.
    for (int gap : {30, 29}) {
        // Vertical 5 covers x 1000..1060, so vertical 6 starts gap units past its right side.
        tGridLines vs{VRule(5, 1000, 0, 1000, 60), VRule(6, 1060 + gap, 0, 1000, 10)};
        std::vector<int32_t> b;
        r.CollectThicknesses(vs, b, 5);
        r.DropThickVerticals(vs, {10}, b);
        EXPECT_EQ(Ids(vs), (gap == 30 ? std::vector<int>{5, 6} : std::vector<int>{6}));
    }
    // Only the 29 iteration dropped a line, so after both iterations the counter is 1.
    EXPECT_EQ(sink["GridThickVerticalsDropped"], 1);
}

TEST_F(GridPreparation, AverageOfNothingIsCounted) {
    EXPECT_EQ(r.Average({}), 0);
    // The mean 3.5 comes back as 3, and only the empty call is counted.
    EXPECT_EQ(r.Average({3, 4}), 3);
    EXPECT_EQ(sink["GridEmptyAverages"], 1);
}

TEST_F(GridPreparation, MergeTwinLines) {
    // Two verticals of equal extent, the second touching the first's right side.
    r.verticals = {VRule(1, 1000, 0, 1000, 10), VRule(2, 1010, 0, 1000, 10),
                   VRule(3, 3000, 0, 1000, 10)};
    r.horizontals = {HRule(4, 500, 0, 1000, 10), HRule(5, 500, 0, 1000, 20)};
    r.MergeTwinLines();
    ASSERT_EQ(r.verticals.size(), 2u);
    // Verticals 1 (1000..1010) and 2 (1010..1020) of the same extent become one box 1000..1020,
    // while vertical 3 at 3000 stays apart.
    EXPECT_EQ(B(r.verticals[0]), (Bounds{1000, 0, 1020, 1000}));
    EXPECT_EQ(r.verticals[0].sourceIds, (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(r.horizontals.size(), 1u);
    // Horizontals 4 (500..510) and 5 (500..520) overlap over the same extent and merge into their
    // union.
    EXPECT_EQ(B(r.horizontals[0]), (Bounds{0, 500, 1000, 520}));
}

TEST_F(GridPreparation, MergeStackedLines) {
    r.horizontals = {
        HRule(1, 1000, 0, 40),                // 40 long: removed
        HRule(2, 1000, 0, 2000),              //
        HRule(3, 1030, 100, 1900),            // 20 below, same colour: merged
        HRule(4, 1060, 100, 1900, 10, kRed),  // close, other colour: dropped
        HRule(5, 3000, 0, 2000),
    };
    r.verticals = {VRule(6, 500, 0, 1000), VRule(7, 540, 900, 2000), VRule(8, 600, 900, 2000)};
    r.MergeStackedLines();
    ASSERT_EQ(r.horizontals.size(), 2u);
    EXPECT_EQ(B(r.horizontals[0]), (Bounds{0, 1000, 2000, 1040}));
    EXPECT_EQ(r.horizontals[0].sourceIds, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(Ids(r.verticals), (std::vector<int>{6, 7, 8}));
    // Vertical 6 is stretched to cover vertical 7's box (x to 550, bottom to 2000), while 7 and 8
    // stay in the list with their own ids.
    EXPECT_EQ(B(r.verticals[0]), (Bounds{500, 0, 550, 2000}));
}

TEST_F(GridPreparation, DropTinyLines) {
    tGridLines lines{VRule(1, 0, 0, 5, 1), Rect(2, 100, 100, 120, 130), Rect(3, 0, 0, 26, 26)};
    r.DropTinyLines(lines);
    // The 5x1 and 26x26 rectangles are kept; the 20x30 one is removed and its id is recorded as
    // stray.
    EXPECT_EQ(Ids(lines), (std::vector<int>{1, 3}));
    EXPECT_EQ(r.strayLineIds, (std::vector<int32_t>{2}));
    EXPECT_EQ(sink["GridTinyLinesDropped"], 1);
}

TEST_F(GridPreparation, KeepLinesReachingAndReached) {
    tGridLines hs{HRule(1, 1000, 0, 1000), HRule(2, 3000, 0, 1000)};
    tGridLines none;
    tGridLines copy = hs;
    r.KeepLinesReaching(copy, none);
    // With no verticals to reach, every horizontal is dropped, and the counter rises once for the
    // call.
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(sink["GridLinesAboveDropped"], 1);

    // A vertical whose top is exactly 10 below the line's bottom reaches it,
    // but only in the non-strict test.
    const tGridLines vs{VRule(3, 0, 1020, 2000)};
    copy = hs;
    r.KeepLinesReaching(copy, vs);
    EXPECT_EQ(Ids(copy), (std::vector<int>{1, 2}));
    tGridLines reached = hs;
    r.KeepLinesReached(vs, reached);
    EXPECT_EQ(Ids(reached), (std::vector<int>{2}));
    EXPECT_EQ(sink["GridLinesAboveDroppedStrict"], 1);
}

TEST_F(GridPreparation, SpacingAndShortHorizontals) {
    const tGridLines vs{VRule(1, 1000, 0, 10), VRule(2, 1030, 0, 10), VRule(3, 2000, 0, 10),
                        VRule(4, 3000, 0, 10)};
    // Steps over 40 only: (970 + 1000) / 2.
    EXPECT_DOUBLE_EQ(r.AverageSpacing(vs, false), 985.0);
    // A single vertical has no step to average, which gives 0.
    EXPECT_DOUBLE_EQ(r.AverageSpacing({vs[0]}, false), 0.0);
    tGridLines hs{HRule(5, 3000, 0, 493), HRule(6, 1000, 0, 492), HRule(7, 2000, 0, 2000)};
    r.DropShortHorizontals(hs, vs);
    // Lengths 493 and 2000 survive, and 492 is dropped; the survivors come back ordered by top
    // (2000, then 3000).
    EXPECT_EQ(Ids(hs), (std::vector<int>{7, 5}));
}

TEST_F(GridPreparation, JoinAcrossCrossings) {
    // Vertical lines 10 thick: horizontal gaps below 20 are joined.
    tGridLines hs{HRule(1, 1000, 0, 1000), HRule(2, 1000, 1019, 2000, 10, kRed),
                  HRule(3, 1000, 2020, 3000)};
    tGridLines vs{VRule(4, 0, 0, 1000), VRule(5, 0, 1019, 2000)};
    r.JoinAcrossCrossings(hs, vs);
    ASSERT_EQ(hs.size(), 2u);
    EXPECT_EQ(B(hs[0]), (Bounds{0, 1000, 2000, 1010}));
    EXPECT_EQ(hs[0].red, 0);  // the smaller of both components
    EXPECT_EQ(hs[0].sourceIds, (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(vs.size(), 1u);
    // Verticals 4 and 5 have the same 19 gap (1000 to 1019) and join into one line carrying both
    // ids.
    EXPECT_EQ(vs[0].sourceIds, (std::vector<int32_t>{4, 5}));
}

}  // namespace
}  // namespace orvel::layout
