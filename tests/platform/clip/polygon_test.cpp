/*
 * Checks the polygon clipping layer in three parts. Ring and shape equality ignore where a ring
 * starts and which way it runs, but not contour order or hole flags. The four Boolean operations
 * are measured by covered area, and the two fill rules are compared on nested rings. Degenerate,
 * empty and out-of-range input are checked last. Box and Poly build the inputs; results are
 * compared exactly when an input must come back unchanged, and otherwise through CoveredArea or
 * SameRing.
 */
#include "platform/clip/polygon.h"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

namespace orvel::clip {
namespace {

// Builds a rectangle from its corners in the order left-top, right-top, right-bottom, left-bottom;
// with t below b, as every caller passes it, SignedArea is positive (Box(0, 0, 10, 5) gives 50).
Contour Box(double l, double t, double r, double b, bool hole = false) {
    return {hole, {{l, t}, {r, t}, {r, b}, {l, b}}};
}

Polygon Poly(std::initializer_list<Contour> contours) {
    return Polygon{std::vector<Contour>(contours)};
}

// Each case is the same rectangle read from another vertex or in the other direction, or a ring
// that differs in one coordinate, in vertex order or in vertex count.
TEST(SameRingTest, CyclicAndReversedReadingsMatch) {
    const Contour a = Box(0, 0, 10, 5);
    struct Case {
        const char* name;
        Contour other;
        bool same;
    } cases[] = {
        {"identical", a, true},
        {"other start", {false, {{10, 5}, {0, 5}, {0, 0}, {10, 0}}}, true},
        {"reversed", {false, {{0, 5}, {10, 5}, {10, 0}, {0, 0}}}, true},
        {"reversed other start", {false, {{10, 0}, {0, 0}, {0, 5}, {10, 5}}}, true},
        {"one vertex moved", {false, {{0, 0}, {10, 0}, {10, 5}, {0, 5.5}}}, false},
        {"swapped pair", {false, {{0, 0}, {10, 5}, {10, 0}, {0, 5}}}, false},
        {"fewer vertices", {false, {{0, 0}, {10, 0}, {10, 5}}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameRing(a, c.other), c.same) << c.name;
    }
}

TEST(SameShapeTest, ContourOrderAndHoleFlagsCount) {
    const Polygon p = Poly({Box(0, 0, 10, 10), Box(20, 0, 30, 10)});
    EXPECT_TRUE(SameShape(p, p));
    // First contours match, second ones differ.
    EXPECT_FALSE(SameShape(p, Poly({Box(0, 0, 10, 10), Box(20, 0, 31, 10)})));
    // The same two rectangles listed in the other order count as a different shape, and so does a
    // flipped hole flag.
    EXPECT_FALSE(SameShape(p, Poly({Box(20, 0, 30, 10), Box(0, 0, 10, 10)})));
    EXPECT_FALSE(SameShape(p, Poly({Box(0, 0, 10, 10), Box(20, 0, 30, 10, true)})));
    EXPECT_FALSE(SameShape(p, Poly({Box(0, 0, 10, 10)})));
}

// The clip simplification tells "this path adds nothing" by comparing the
// intersection with its inputs: an unchanged input must come back equal.
TEST(ClipPolygonsTest, UnchangedSubjectComesBackExactly) {
    const Polygon subject =
        Poly({{false, {{100, 100}, {400, 120}, {380, 500}, {90, 450}}}, Box(600, 100, 700, 300)});
    // The page is far larger than the subject, so the intersection cuts nothing away.
    const Polygon page = Poly({Box(0, 0, 12240, 15840)});
    EXPECT_EQ(ClipPolygons(ClipOperation::kIntersection, subject, page), subject);
    // The clip comes back when it lies inside the subject.
    const Polygon inner = Poly({{false, {{150, 150}, {300, 160}, {250, 300}}}});
    // With the roles swapped, a clip lying wholly inside the subject must also come back equal.
    EXPECT_EQ(ClipPolygons(ClipOperation::kIntersection, Poly({Box(0, 0, 1000, 1000)}), inner),
              inner);
}

TEST(ClipPolygonsTest, CollinearVerticesSurvive) {
    // A diagonal with a vertex in its middle: Clipper would drop it by default.
    const Polygon subject = Poly({{false, {{0, 0}, {50, 50}, {100, 100}, {0, 100}}}});
    EXPECT_EQ(ClipPolygons(ClipOperation::kIntersection, subject, Poly({Box(-10, -10, 200, 200)})),
              subject);
}

// Two 100 x 100 squares overlap in a 50 x 50 corner: intersection 2500, union 10000 + 10000 - 2500
// = 17500, difference 10000 - 2500 = 7500, exclusive or 17500 - 2500 = 15000.
TEST(ClipPolygonsTest, OperationsGiveTheExpectedAreas) {
    const Polygon a = Poly({Box(0, 0, 100, 100)});
    const Polygon b = Poly({Box(50, 50, 150, 150)});
    struct Case {
        ClipOperation op;
        double area;
    } cases[] = {
        {ClipOperation::kIntersection, 2500},
        {ClipOperation::kUnion, 17500},
        {ClipOperation::kDifference, 7500},
        {ClipOperation::kExclusiveOr, 15000},
    };
    for (const Case& c : cases) {
        const Polygon r = ClipPolygons(c.op, a, b);
        EXPECT_DOUBLE_EQ(CoveredArea(r), c.area) << static_cast<int>(c.op);
    }
    const Polygon inter = ClipPolygons(ClipOperation::kIntersection, a, b);
    ASSERT_EQ(inter.contours.size(), 1u);
    // SameRing accepts the result starting at any corner and running either way.
    EXPECT_TRUE(SameRing(inter.contours[0], Box(50, 50, 100, 100)));
}

TEST(ClipPolygonsTest, DisjointIntersectionIsEmpty) {
    EXPECT_TRUE(ClipPolygons(ClipOperation::kIntersection, Poly({Box(0, 0, 10, 10)}),
                             Poly({Box(20, 20, 30, 30)}))
                    .empty());
    EXPECT_TRUE(
        ClipPolygons(ClipOperation::kIntersection, Polygon{}, Poly({Box(0, 0, 1, 1)})).empty());
}

TEST(ClipPolygonsTest, DifferenceMarksTheHole) {
    const Polygon r = ClipPolygons(ClipOperation::kDifference, Poly({Box(0, 0, 100, 100)}),
                                   Poly({Box(25, 25, 75, 75)}));
    ASSERT_EQ(r.contours.size(), 2u);
    int holes = 0;
    for (const Contour& c : r.contours) {
        holes += c.hole ? 1 : 0;
    }
    EXPECT_EQ(holes, 1);
    EXPECT_DOUBLE_EQ(CoveredArea(r), 7500);
}

TEST(ClipPolygonsTest, EvenOddAndNonZeroDifferOnNestedRings) {
    // Two rings, one inside the other, both running the same way.
    const Polygon nested = Poly({Box(0, 0, 100, 100), Box(25, 25, 75, 75)});
    // Even-odd leaves the inner square as a gap (10000 - 2500 = 7500); non-zero fills it, because
    // both rings wind the same way.
    EXPECT_DOUBLE_EQ(CoveredArea(nested, FillRule::kEvenOdd), 7500);
    EXPECT_DOUBLE_EQ(CoveredArea(nested, FillRule::kNonZero), 10000);
}

TEST(ClipPolygonsTest, IntersectionPointsKeepFractions) {
    const Polygon tri = Poly({{false, {{0, 0}, {3, 0}, {0, 3}}}});
    const Polygon r = ClipPolygons(ClipOperation::kIntersection, tri, Poly({Box(0, 0, 1, 1)}));
    // The unit square lies wholly inside the triangle, since x + y stays at most 2 there, so its
    // full area of 1 survives.
    EXPECT_DOUBLE_EQ(CoveredArea(r), 1);
    const Polygon cut = ClipPolygons(ClipOperation::kIntersection, tri, Poly({Box(0, 0, 10, 1.5)}));
    // The slanted edge crosses y = 1.5 at x = 1.5.
    EXPECT_DOUBLE_EQ(CoveredArea(cut), 4.5 - 1.125);
}

TEST(ClipPolygonsTest, DegenerateContoursAreIgnored) {
    // The two-point contour encloses nothing and is dropped; the box passes through unchanged as
    // the only contour.
    const Polygon r = ClipPolygons(ClipOperation::kUnion,
                                   Poly({{false, {{0, 0}, {5, 5}}}, Box(0, 0, 2, 2)}), Polygon{});
    ASSERT_EQ(r.contours.size(), 1u);
    EXPECT_EQ(r.contours[0], Box(0, 0, 2, 2));
}

TEST(ClipPolygonsTest, RefusesCoordinatesOutOfRange) {
    // A coordinate of 1e13 lies past the accepted range; a NaN coordinate is refused as well, even
    // by CoveredArea on its own.
    const Polygon bad = Poly({{false, {{0, 0}, {1e13, 0}, {0, 1}}}});
    EXPECT_THROW(ClipPolygons(ClipOperation::kUnion, bad, Polygon{}), std::invalid_argument);
    const Polygon nan = Poly({{false, {{0, 0}, {std::nan(""), 0}, {0, 1}}}});
    EXPECT_THROW(CoveredArea(nan), std::invalid_argument);
}

TEST(SignedAreaTest, DirectionGivesTheSign) {
    EXPECT_DOUBLE_EQ(SignedArea(Box(0, 0, 10, 5)), 50);
    // The same rectangle run the other way gives the negated area.
    EXPECT_DOUBLE_EQ(SignedArea({false, {{0, 5}, {10, 5}, {10, 0}, {0, 0}}}), -50);
}

}  // namespace
}  // namespace orvel::clip
