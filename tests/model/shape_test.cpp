/*
 * Tests PDFShape, whose AddSegment merges each incoming segment with the stored ones and keeps
 * path_checksum in step with what it stores. The merging folds a horizontal-first closed four-line
 * figure into one Rect and drops repeated or collinear points. Transform maps the 16.16 source
 * points to twips and fills quad and bounds, and the off-page, hole and stroke tests call it
 * first. Flattening, stroke outlining and ToPolygon/SetFromPolygon convert between curves, line
 * paths and clip::Polygon contours, whose covered areas the tests measure. AppendPathData reads
 * packed operator arrays, and PathDataKey hashes them.
 */
#include "model/objects/shape.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "model/crc32.h"
#include "model/document_state.h"
#include "platform/clip/polygon.h"

namespace orvel::model {
namespace {

using pdf::FixedPoint;

// Converts to 16.16 fixed point, truncating toward zero: F(2) is 131072 and F(0.5) is 32768.
constexpr Fixed F(double v) {
    return static_cast<Fixed>(v * 65536.0);
}
FixedPoint P(double x, double y) {
    return {F(x), F(y)};
}

// A shape in twips: the page matrix is the identity scaled by 1/20, so
// user-space points (in points) come out as twips.
constexpr pdf::FixedMatrix kIdentity{};

// One path operation; ClosePath ignores the coordinates.
struct Op {
    int op;
    double x = 0, y = 0;
};

// Replays the operations through AddSegment so each one is merged as it arrives; operation codes
// other than MoveTo, LineTo and ClosePath are skipped.
std::unique_ptr<PDFShape> Build(std::initializer_list<Op> ops, int paint = kPaintFill) {
    auto shape = std::make_unique<PDFShape>();
    shape->paint_op = paint;
    for (const Op& o : ops) {
        switch (o.op) {
            case kOpMoveTo:
                shape->AddSegment(tPathSegment::MoveTo(F(o.x), F(o.y)));
                break;
            case kOpLineTo:
                shape->AddSegment(tPathSegment::LineTo(F(o.x), F(o.y)));
                break;
            case kOpClosePath:
                shape->AddSegment(tPathSegment::ClosePath());
                break;
        }
    }
    return shape;
}

// Lists the operation codes left after merging.
std::vector<int> Ops(const PDFShape& s) {
    std::vector<int> ops;
    for (const auto& seg : s.GetSegments()) {
        ops.push_back(seg.op);
    }
    return ops;
}

// Only a figure whose first edge is horizontal folds into a Rect. A straight continuation in the
// same direction replaces the middle point, while a line that turns back keeps both lines.
TEST(ShapeMergeTest, SegmentsMergeWhileReading) {
    struct Case {
        const char* name;
        std::initializer_list<Op> ops;
        std::vector<int> stored;
    } cases[] = {
        {"horizontal-first figure folds into a Rect",
         {{kOpMoveTo, 0, 0},
          {kOpLineTo, 100, 0},
          {kOpLineTo, 100, 50},
          {kOpLineTo, 0, 50},
          {kOpClosePath}},
         {kOpRect}},
        {"vertical-first figure stays five segments",
         {{kOpMoveTo, 0, 0},
          {kOpLineTo, 0, 50},
          {kOpLineTo, 100, 50},
          {kOpLineTo, 100, 0},
          {kOpClosePath}},
         {kOpMoveTo, kOpLineTo, kOpLineTo, kOpLineTo, kOpClosePath}},
        {"straight continuation replaces the middle point",
         {{kOpMoveTo, 0, 0}, {kOpLineTo, 50, 0}, {kOpLineTo, 100, 0}},
         {kOpMoveTo, kOpLineTo}},
        {"turning back keeps both lines",
         {{kOpMoveTo, 0, 0}, {kOpLineTo, 100, 0}, {kOpLineTo, 50, 0}},
         {kOpMoveTo, kOpLineTo, kOpLineTo}},
        {"vertical continuation",
         {{kOpMoveTo, 5, 0}, {kOpLineTo, 5, 10}, {kOpLineTo, 5, 30}},
         {kOpMoveTo, kOpLineTo}},
        {"repeated LineTo dropped",
         {{kOpMoveTo, 0, 0}, {kOpLineTo, 10, 20}, {kOpLineTo, 10, 20}},
         {kOpMoveTo, kOpLineTo}},
        {"MoveTo replaces MoveTo",
         {{kOpMoveTo, 0, 0}, {kOpMoveTo, 5, 5}, {kOpLineTo, 9, 9}},
         {kOpMoveTo, kOpLineTo}},
        {"ClosePath after MoveTo dropped", {{kOpMoveTo, 0, 0}, {kOpClosePath}}, {kOpMoveTo}},
        {"ClosePath after ClosePath dropped",
         {{kOpMoveTo, 0, 0},
          {kOpLineTo, 10, 20},
          {kOpLineTo, 30, 0},
          {kOpClosePath},
          {kOpClosePath}},
         {kOpMoveTo, kOpLineTo, kOpLineTo, kOpClosePath}},
        {"ClosePath of a single line returns to the start",
         {{kOpMoveTo, 0, 0}, {kOpLineTo, 10, 20}, {kOpClosePath}},
         {kOpMoveTo, kOpLineTo, kOpMoveTo}},
    };
    for (const Case& c : cases) {
        auto shape = Build(c.ops);
        EXPECT_EQ(Ops(*shape), c.stored) << c.name;
    }
    // Made-by-layout shapes keep every segment.
    auto layout = std::make_unique<PDFShape>();
    // made_by_layout turns merging off, so the collinear middle point at x 50 stays.
    layout->made_by_layout = true;
    layout->AddSegment(tPathSegment::MoveTo(0, 0));
    layout->AddSegment(tPathSegment::LineTo(F(50), 0));
    layout->AddSegment(tPathSegment::LineTo(F(100), 0));
    EXPECT_EQ(layout->GetSegmentCount(), 3);
}

TEST(ShapeMergeTest, ChecksumFollowsTheStoredSegments) {
    auto merged = Build({{kOpMoveTo, 0, 0},
                         {kOpLineTo, 100, 0},
                         {kOpLineTo, 100, 50},
                         {kOpLineTo, 0, 50},
                         {kOpClosePath}});
    PDFShape direct;
    direct.AddSegment(tPathSegment::Rect(P(0, 0), P(100, 0), P(100, 50), P(0, 50)));
    // The checksum is taken over the stored segments, so a folded Rect matches a Rect added
    // directly, and a removed middle point leaves no trace.
    EXPECT_EQ(merged->path_checksum, direct.path_checksum);
    auto straight = Build({{kOpMoveTo, 0, 0}, {kOpLineTo, 50, 0}, {kOpLineTo, 100, 0}});
    auto plain = Build({{kOpMoveTo, 0, 0}, {kOpLineTo, 100, 0}});
    EXPECT_EQ(straight->path_checksum, plain->path_checksum);
    // (MoveTo + 1) + 1 + 1 + x + y for a MoveTo to (1, 2).
    auto one = Build({{kOpMoveTo, 1, 2}});
    EXPECT_EQ(one->path_checksum, 1 + 1 + 1 + F(1) + F(2));
    // Every stored segment points back to its shape.
    for (const auto& seg : merged->GetSegments()) {
        EXPECT_EQ(seg.owner, merged.get());
    }
}

TEST(ShapeMergeTest, SegmentsGoThroughTheObjectMatrix) {
    PDFShape shape;
    shape.matrix = {F(2), 0, 0, F(2), F(10), F(20)};
    shape.AddSegment(tPathSegment::MoveTo(F(1), F(1)));
    shape.AddSegment(tPathSegment::LineTo(F(3), F(1)), true);
    // A matrix scaling by 2 and moving by (10, 20) maps (1, 1) to (12, 22); passing true as the
    // second argument stored (3, 1) untouched.
    EXPECT_EQ(shape.GetSegments()[0].source[0], P(12, 22));
    EXPECT_EQ(shape.GetSegments()[1].source[0], P(3, 1));
}

TEST(ShapeTest, StrokedAndFilledByPaintOperation) {
    struct Case {
        int paint;
        int fill, stroke, width;
        bool stroked, filled;
    } cases[] = {
        {kPaintNone, 0, 0, 0, false, false},
        {kPaintStroke, 0, 0, 0, true, false},
        {kPaintFill, 0, 0, 0, false, true},
        {kPaintFillStroke, 0x00FF00, 0x00FF00, 0, false, true},  // stroke invisible
        {kPaintFillStroke, 0x00FF00, 0x00FF00, 635, true, true},
        {kPaintFillStroke, 0x00FF00, 0x0000FF, 0, true, true},
        {kPaintEvenOddFill, 0, 0, 0, false, true},
        {kPaintEvenOddFillStroke, 5, 5, 0, false, true},
    };
    // Fill-and-stroke with equal colours counts as stroked only when the width is nonzero (635
    // here) or the colours differ. The even-odd form with equal colours and width 0 is likewise
    // not stroked.
    for (const Case& c : cases) {
        PDFShape s;
        s.paint_op = c.paint;
        s.fill_colour = c.fill;
        s.stroke_colour = c.stroke;
        s.line_width = c.width;
        EXPECT_EQ(s.IsStroked(), c.stroked) << c.paint << " " << c.width;
        EXPECT_EQ(s.IsFilled(), c.filled) << c.paint;
    }
}

TEST(ShapeTest, TransformFillsTwipsAndQuad) {
    auto shape = Build({{kOpMoveTo, 10, 20}, {kOpLineTo, 30, 5}}, kPaintStroke);
    // With this matrix each point becomes 20 twips: (30, 5) turns into (600, 100), and the quad
    // and bounds span both points, from (200, 100) to (600, 400).
    shape->Transform(kIdentity, 1.0);
    EXPECT_EQ(shape->GetSegments()[1].twips[0], (tPoint{600, 100}));
    EXPECT_EQ(shape->quad, tQuad::FromRect({200, 100, 600, 400}));
    EXPECT_EQ(shape->bounds, (tRect{200, 100, 600, 400}));
    PDFShape empty;
    // A shape with no segments is marked removed by Transform.
    empty.Transform(kIdentity, 1.0);
    EXPECT_TRUE(empty.IsRemoved());
}

TEST(ShapeTest, RectanglesAndQueries) {
    tQuad q;
    auto rect = Build({{kOpMoveTo, 0, 0},
                       {kOpLineTo, 100, 0},
                       {kOpLineTo, 100, 50},
                       {kOpLineTo, 0, 50},
                       {kOpClosePath}});
    // Read in 16.16 source units (false), the folded Rect reports its corners in path order, with
    // (100, 50) third.
    ASSERT_TRUE(rect->GetRectangle(&q, false));
    EXPECT_EQ(q.p[2], (tPoint{F(100), F(50)}));
    auto vertical = Build({{kOpMoveTo, 0, 0},
                           {kOpLineTo, 0, 50},
                           {kOpLineTo, 100, 50},
                           {kOpLineTo, 100, 0},
                           {kOpClosePath}});
    // The unfolded vertical-first figure is also recognised, with (0, 50) as its second corner,
    // following its own path order.
    ASSERT_TRUE(vertical->GetRectangle(&q, false));
    EXPECT_EQ(q.p[1], (tPoint{0, F(50)}));
    auto skew =
        Build({{kOpMoveTo, 0, 0}, {kOpLineTo, 100, 0}, {kOpLineTo, 90, 50}, {kOpLineTo, 0, 50}});
    // One slanted side makes it no rectangle.
    EXPECT_FALSE(skew->GetRectangle(&q, false));

    // Both figures count 5 points, the folded Rect included.
    EXPECT_EQ(rect->GetPointCount(), 5);
    EXPECT_EQ(vertical->GetPointCount(), 5);
    EXPECT_EQ(vertical->GetSubpathCount(), 1);
    // Two MoveTos merge into one, leaving a path that draws nothing.
    EXPECT_TRUE(Build({{kOpMoveTo, 0, 0}, {kOpMoveTo, 1, 1}})->IsEmptyPath());
    EXPECT_FALSE(skew->IsEmptyPath());
    tRect r;
    ASSERT_TRUE(skew->GetBounds(&r, false));
    EXPECT_EQ(r, (tRect{0, 0, F(100), F(50)}));
    // The four-segment shape gives no sub-path bounds for (2, 2) or (0, 9), and a shape without
    // segments gives no bounds at all.
    EXPECT_FALSE(skew->GetSubpathBounds(2, 2, &r, false));
    EXPECT_FALSE(skew->GetSubpathBounds(0, 9, &r, false));
    EXPECT_FALSE(PDFShape().GetBounds(&r, false));
}

TEST(ShapeTest, CurveExtentReachesTheCurvesExtremes) {
    // A symmetric arch from (0,0) to (100,0) with controls at height 100:
    // its top is at 75.
    const tRect r = PDFShape::GetCurveExtent({{{0, 0}, {0, 100}, {100, 100}, {100, 0}}});
    EXPECT_EQ(r, (tRect{0, 0, 100, 75}));
    // Quadratic-like x (leading coefficient 0): the extreme is still found.
    const tRect q = PDFShape::GetCurveExtent({{{0, 0}, {60, 10}, {60, 20}, {0, 30}}});
    EXPECT_EQ(q.right, 45);
}

TEST(ShapeTest, InsideQuadTestsEveryPoint) {
    auto shape = Build({{kOpMoveTo, 10, 10}, {kOpLineTo, 20, 20}}, kPaintStroke);
    const tQuad big = tQuad::FromRect({0, 0, F(100), F(100)});
    EXPECT_TRUE(shape->IsInsideQuadEx(big, false));
    // A point on the edge is outside.
    EXPECT_FALSE(shape->IsInsideQuadEx(tQuad::FromRect({F(10), 0, F(100), F(100)}), false));
    PDFShape curve;
    // This curve peaks at y 10 + 0.75 × 140 = 115, beyond the quad's 100, so it is outside
    // although its end points are inside.
    curve.AddSegment(tPathSegment::CurveTo(P(10, 10), P(10, 150), P(20, 150), P(20, 10)));
    EXPECT_FALSE(curve.IsInsideQuadEx(big, false));
    // A shape with no segments is not inside.
    EXPECT_FALSE(PDFShape().IsInsideQuadEx(big, false));
}

TEST(ShapeTest, DropSubpathsOffPage) {
    // Two stroked sub-paths, one on the page (12240 x 15840 twips).
    auto stroked = Build(
        {{kOpMoveTo, 10, 10}, {kOpLineTo, 100, 10}, {kOpMoveTo, 700, 10}, {kOpLineTo, 800, 10}},
        kPaintStroke);
    stroked->Transform(kIdentity, 1.0);
    const int32_t checksum = stroked->path_checksum;
    // At 20 twips per point the second sub-path starts at 14000 twips, past the 12240 width, and
    // is dropped; the checksum keeps its earlier value.
    stroked->RemoveIfOffPage(12240, 15840);
    EXPECT_FALSE(stroked->IsRemoved());
    EXPECT_EQ(stroked->GetSegmentCount(), 2);
    EXPECT_EQ(stroked->path_checksum, checksum);
    // All off the page: removed.
    auto gone = Build({{kOpMoveTo, 700, 10}, {kOpLineTo, 800, 10}}, kPaintStroke);
    gone->Transform(kIdentity, 1.0);
    gone->RemoveIfOffPage(12240, 15840);
    EXPECT_TRUE(gone->IsRemoved());
    // A filled shape keeps its segments; it goes by its bounds instead.
    auto filled =
        Build({{kOpMoveTo, 700, 10}, {kOpLineTo, 800, 10}, {kOpLineTo, 800, 40}}, kPaintFill);
    filled->Transform(kIdentity, 1.0);
    // For a filled shape the call returns true yet keeps all three segments.
    EXPECT_TRUE(filled->DropSubpathsOffPage(12240, 15840));
    EXPECT_EQ(filled->GetSegmentCount(), 3);
    filled->RemoveIfOffPage(12240, 15840);
    EXPECT_TRUE(filled->IsRemoved());
}

TEST(ShapeTest, MayHaveHoles) {
    auto two = Build({{kOpMoveTo, 0, 0},
                      {kOpLineTo, 100, 0},
                      {kOpLineTo, 100, 100},
                      {kOpMoveTo, 10, 10},
                      {kOpLineTo, 20, 10},
                      {kOpLineTo, 20, 20}},
                     kPaintEvenOddFill);
    two->Transform(kIdentity, 1.0);
    // The second triangle lies inside the first one's box, so both fill rules report possible
    // holes.
    EXPECT_TRUE(two->MayHaveHoles());
    two->paint_op = kPaintFill;  // nested boxes overlap
    EXPECT_TRUE(two->MayHaveHoles());
    auto apart = Build({{kOpMoveTo, 0, 0},
                        {kOpLineTo, 10, 0},
                        {kOpLineTo, 10, 10},
                        {kOpMoveTo, 50, 50},
                        {kOpLineTo, 60, 50},
                        {kOpLineTo, 60, 60}});
    apart->Transform(kIdentity, 1.0);
    // Sub-paths with separate boxes report no holes, and neither does the stroked shape below.
    EXPECT_FALSE(apart->MayHaveHoles());
    two->paint_op = kPaintStroke;
    EXPECT_FALSE(two->MayHaveHoles());
}

TEST(ShapeTest, CloneIsEqualAndAChangedPointIsNot) {
    auto shape =
        Build({{kOpMoveTo, 0, 0}, {kOpLineTo, 100, 0}, {kOpLineTo, 50, 80}, {kOpClosePath}});
    shape->path_key = 1234;
    shape->fill_colour = 0x123456;
    auto clone = shape->Clone();
    ASSERT_NE(clone, nullptr);
    // The clone compares equal, and one coordinate moved from 80 to 81 is enough to make IsEqual
    // false with the same key and colour.
    EXPECT_TRUE(shape->IsEqual(*clone));
    auto other =
        Build({{kOpMoveTo, 0, 0}, {kOpLineTo, 100, 0}, {kOpLineTo, 50, 81}, {kOpClosePath}});
    other->path_key = 1234;
    other->fill_colour = 0x123456;
    EXPECT_FALSE(shape->IsEqual(*other));
    // Copies without style carry the segments; with style, none.
    EXPECT_EQ(PDFShape::CreateCopy(shape.get(), false)->GetSegmentCount(), 4);
    auto styled = PDFShape::CreateCopy(shape.get(), true);
    EXPECT_EQ(styled->GetSegmentCount(), 0);
    EXPECT_EQ(styled->fill_colour, 0x123456);
    EXPECT_EQ(PDFShape::CreateCopy(nullptr, true), nullptr);
    // A styled copy shows as its source: opacities are not applied twice.
    PDFGraphicState half;
    half.unset = false;
    half.fill_opacity = F(0.5);
    half.blend_mode = kBlendMultiply;
    shape->SetGraphicState(&half);
    // Setting a 0.5 fill opacity yields 0.25 from GetFillOpacity. A styled copy must report the
    // same 0.25, carry an equal graphic state and be non-opaque.
    ASSERT_EQ(shape->GetFillOpacity(), F(0.25));
    auto again = PDFShape::CreateCopy(shape.get(), true);
    EXPECT_EQ(again->GetFillOpacity(), F(0.25));
    EXPECT_FALSE(again->opaque);
    ASSERT_NE(again->GetGraphicState(), nullptr);
    EXPECT_TRUE(*again->GetGraphicState() == *shape->GetGraphicState());
}

// A quarter circle of radius 1440 twips (72 points) as one Bezier.
std::unique_ptr<PDFShape> QuarterCircle() {
    constexpr double k = 0.5522847498 * 72;
    auto shape = std::make_unique<PDFShape>();
    shape->paint_op = kPaintStroke;
    shape->AddSegment(tPathSegment::MoveTo(F(72), 0));
    shape->AddSegment(tPathSegment::CurveTo(P(72, 0), P(72, k), P(k, 72), P(0, 72)));
    shape->Transform(kIdentity, 1.0);
    return shape;
}

TEST(FlattenTest, QuarterCircleStaysWithinTwoTwips) {
    auto shape = QuarterCircle();
    // Flattening in twips gives a made_by_layout path of line segments ending at (0, 1440); each
    // vertex and each chord's middle stays within 2 twips of radius 1440.
    auto flat = shape->CreateFlattenedCopy(true);
    ASSERT_NE(flat, nullptr);
    EXPECT_TRUE(flat->made_by_layout);
    const auto& segs = flat->GetSegments();
    ASSERT_GT(segs.size(), 10u);
    EXPECT_LT(segs.size(), 100u);
    EXPECT_EQ(segs.back().twips[0], (tPoint{0, 1440}));
    for (std::size_t i = 1; i < segs.size(); ++i) {
        EXPECT_EQ(segs[i].op, kOpLineTo);
        const tPoint p = segs[i].twips[0];
        EXPECT_NEAR(std::hypot(p.x, p.y), 1440, 2.0) << i;
        // Chords stay within 2 twips of the arc: their middles too.
        const tPoint q = segs[i - 1].twips[0];
        EXPECT_NEAR(std::hypot((p.x + q.x) / 2.0, (p.y + q.y) / 2.0), 1440, 2.0) << i;
    }
    // The same curve in source points yields 16.16 points.
    auto source = shape->CreateFlattenedCopy(false);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->GetSegmentCount(), flat->GetSegmentCount());
    for (const auto& s : source->GetSegments()) {
        ASSERT_TRUE(s.has_source);
        EXPECT_NEAR(std::hypot(s.source[0].h, s.source[0].v) / 65536.0, 72, 0.1);
    }
}

TEST(FlattenTest, RectBecomesAClosedFigure) {
    PDFShape shape;
    shape.AddSegment(tPathSegment::Rect(P(0, 0), P(10, 0), P(10, 5), P(0, 5)));
    // A Rect is flattened into an explicit closed four-corner figure.
    auto flat = shape.CreateFlattenedCopy(false);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(Ops(*flat),
              (std::vector<int>{kOpMoveTo, kOpLineTo, kOpLineTo, kOpLineTo, kOpClosePath}));
}

// A stroked twips path of the given width (EMU) and style.
std::unique_ptr<PDFShape> Stroke(std::initializer_list<Op> ops, int width_emu, int cap, int join) {
    // line_width is in EMU, 635 per twip as kWidth below shows. The cases below use cap 0 butt, 1
    // round and 2 projecting, and join 0 miter, 1 round and 2 bevel.
    auto shape = Build(ops, kPaintStroke);
    PDFGraphicState gs;
    gs.unset = false;
    gs.line_cap = cap;
    gs.line_join = join;
    shape->SetGraphicState(&gs);
    shape->Transform(kIdentity, 1.0);
    shape->line_width = width_emu;
    return shape;
}

// ToPolygon with the third argument true yields the stroke outline polygon in twips. Its area is
// taken under the nonzero rule, so overlapping pieces count once.
double OutlineArea(const PDFShape& shape) {
    clip::Polygon polygon;
    EXPECT_TRUE(shape.ToPolygon(&polygon, true, true));
    return clip::CoveredArea(polygon, clip::FillRule::kNonZero);
}

TEST(StrokeOutlineTest, AreaIsLengthTimesWidth) {
    constexpr int kWidth = 100 * 635;  // 100 twips
    struct Case {
        const char* name;
        std::initializer_list<Op> ops;
        int cap, join;
        double area, tolerance;
    } cases[] = {
        {"straight, butt", {{kOpMoveTo, 0, 0}, {kOpLineTo, 50, 0}}, 0, 0, 1000 * 100, 0},
        {"diagonal, butt", {{kOpMoveTo, 0, 0}, {kOpLineTo, 30, 40}}, 0, 0, 1000 * 100, 300},
        {"straight, projecting", {{kOpMoveTo, 0, 0}, {kOpLineTo, 50, 0}}, 2, 0, 1100 * 100, 0},
        {"straight, round",
         {{kOpMoveTo, 0, 0}, {kOpLineTo, 50, 0}},
         1,
         0,
         1000 * 100 + std::numbers::pi * 50 * 50,
         150},
        // Two legs of 1000 with a right angle: the corner square is covered
        // once; a bevel cuts half of the outer square, a round join a
        // quarter circle's worth less.
        {"corner, miter",
         {{kOpMoveTo, 0, 0}, {kOpLineTo, 50, 0}, {kOpLineTo, 50, 50}},
         0,
         0,
         200000,
         0},
        {"corner, bevel",
         {{kOpMoveTo, 0, 0}, {kOpLineTo, 50, 0}, {kOpLineTo, 50, 50}},
         0,
         2,
         200000 - 1250,
         0},
        {"corner, round",
         {{kOpMoveTo, 0, 0}, {kOpLineTo, 50, 0}, {kOpLineTo, 50, 50}},
         0,
         1,
         200000 - 2500 + std::numbers::pi * 2500 / 4,
         100},  // chords lose up to 1 twip
        // A closed square ring 1000 wide: outer 1100 square minus inner 900.
        {"closed square, miter",
         {{kOpMoveTo, 0, 0},
          {kOpLineTo, 0, 50},
          {kOpLineTo, 50, 50},
          {kOpLineTo, 50, 0},
          {kOpClosePath}},
         0,
         0,
         1100.0 * 1100 - 900.0 * 900,
         0},
    };
    // A 50-point line is 1000 twips, and the 30-40 diagonal is also 1000 long. Projecting caps add
    // 50 twips at each end, and round caps add two half discs of radius 50.
    for (const Case& c : cases) {
        auto shape = Stroke(c.ops, kWidth, c.cap, c.join);
        auto outline = shape->CreateStrokeOutline(true);
        ASSERT_NE(outline, nullptr) << c.name;
        // The outline is a plain filled shape.
        EXPECT_EQ(outline->paint_op, kPaintFill);
        EXPECT_NEAR(OutlineArea(*shape), c.area, c.tolerance) << c.name;
    }
}

TEST(StrokeOutlineTest, SourcePointsGiveTheSameAreaIn16_16Units) {
    // 50 points long, 5 points (100 twips) wide, in 16.16 units.
    auto shape = Stroke({{kOpMoveTo, 0, 0}, {kOpLineTo, 50, 0}}, 100 * 635, 0, 0);
    clip::Polygon polygon;
    ASSERT_TRUE(shape->ToPolygon(&polygon, false, true));
    // Each square point is 65536² square units; the tolerance equals one 16.16 unit of width along
    // the 50-point length.
    EXPECT_NEAR(clip::CoveredArea(polygon, clip::FillRule::kNonZero), 50.0 * 65536 * 5 * 65536,
                50.0 * 65536);
}

TEST(StrokeOutlineTest, RefusesWhatItCannotOutline) {
    auto thin = Stroke({{kOpMoveTo, 0, 0}, {kOpLineTo, 50, 0}}, 0, 0, 0);
    // A zero width and a filled shape both give no outline, and ToPolygon refuses the stroke
    // outline of the filled shape.
    EXPECT_EQ(thin->CreateStrokeOutline(true), nullptr);
    auto filled = Build({{kOpMoveTo, 0, 0}, {kOpLineTo, 50, 0}}, kPaintFill);
    filled->line_width = 635;
    EXPECT_EQ(filled->CreateStrokeOutline(true), nullptr);
    clip::Polygon polygon;
    EXPECT_FALSE(filled->ToPolygon(&polygon, true, true));
}

TEST(StrokeOutlineTest, CurvesAreOutlinedAfterFlattening) {
    auto arc = QuarterCircle();
    arc->line_width = 20 * 635;
    auto outline = arc->CreateStrokeOutline(true);
    ASSERT_NE(outline, nullptr);
    // Quarter ring between radii 1430 and 1450.
    const double expected = std::numbers::pi / 4 * (1450.0 * 1450 - 1430.0 * 1430);
    clip::Polygon polygon;
    ASSERT_TRUE(arc->ToPolygon(&polygon, true, true));
    EXPECT_NEAR(clip::CoveredArea(polygon, clip::FillRule::kNonZero), expected, expected * 0.03);
}

TEST(PolygonTest, ToPolygonAndBackKeepsTheShape) {
    auto tri = Build({{kOpMoveTo, 0, 0},
                      {kOpLineTo, 100, 0},
                      {kOpLineTo, 50, 80},
                      {kOpClosePath},
                      {kOpMoveTo, 200, 0},
                      {kOpLineTo, 300, 0},
                      {kOpLineTo, 300, 50},
                      {kOpLineTo, 200, 50},
                      {kOpClosePath}});
    tri->Transform(kIdentity, 1.0);
    clip::Polygon polygon;
    ASSERT_TRUE(tri->ToPolygon(&polygon, true, false));
    // Each closed sub-path becomes one contour without a repeated closing vertex: 3 vertices for
    // the triangle, 4 for the rectangle.
    ASSERT_EQ(polygon.contours.size(), 2u);
    EXPECT_EQ(polygon.contours[0].vertices.size(), 3u);
    EXPECT_EQ(polygon.contours[1].vertices.size(), 4u);
    // Clipped by the page it comes back equal.
    const clip::Polygon page{{{false, {{0, 0}, {12240, 0}, {12240, 15840}, {0, 15840}}}}};
    const clip::Polygon clipped =
        clip::ClipPolygons(clip::ClipOperation::kIntersection, polygon, page);
    // Both figures lie within the page, so the intersection returns an equal polygon; comparing
    // with null gives false.
    EXPECT_TRUE(ArePolygonsEqual(&clipped, &polygon));
    EXPECT_FALSE(ArePolygonsEqual(&clipped, nullptr));

    PDFShape rebuilt;
    // SetFromPolygon turns the four-vertex axis-aligned contour back into a Rect and the triangle
    // into a closed line figure, and the round trip compares equal.
    rebuilt.SetFromPolygon(polygon, true);
    EXPECT_EQ(Ops(rebuilt),
              (std::vector<int>{kOpMoveTo, kOpLineTo, kOpLineTo, kOpClosePath, kOpRect}));
    clip::Polygon again;
    ASSERT_TRUE(rebuilt.ToPolygon(&again, true, false));
    EXPECT_TRUE(ArePolygonsEqual(&again, &polygon));
    PDFShape gone;
    // An empty polygon leaves a removed shape.
    gone.SetFromPolygon(clip::Polygon{}, true);
    EXPECT_TRUE(gone.IsRemoved());
}

TEST(PolygonTest, EmptyPathsAreCounted) {
    PDFDocumentState doc;
    auto empty = Build({{kOpMoveTo, 0, 0}});
    empty->AddSegment(tPathSegment::LineTo(0, 0));
    PDFShape none;
    none.paint_op = kPaintFill;
    clip::Polygon polygon;
    // A shape without segments gives no polygon and, with a document state passed, records one
    // kEmptyPolygon event.
    EXPECT_FALSE(none.ToPolygon(&polygon, true, false, &doc));
    EXPECT_EQ(doc.statistics.Get(events::kEmptyPolygon), 1);
}

TEST(PolygonTest, ArePolygonsEqualComparesEveryContour) {
    const clip::Contour a{false, {{0, 0}, {10, 0}, {10, 10}}};
    const clip::Contour b{false, {{20, 0}, {30, 0}, {30, 10}}};
    const clip::Contour b2{false, {{20, 0}, {30, 0}, {30, 11}}};
    const clip::Polygon p1{{a, b}};
    const clip::Polygon p2{{a, b2}};
    // One differing vertex in the second contour makes the polygons unequal, while a contour
    // listing the same cycle from another start vertex matches.
    EXPECT_FALSE(ArePolygonsEqual(&p1, &p2));
    const clip::Polygon rotated{{{false, {{10, 10}, {0, 0}, {10, 0}}}, b}};
    EXPECT_TRUE(ArePolygonsEqual(&p1, &rotated));
}

TEST(PolygonTest, CleanPolygon) {
    struct Case {
        const char* name;
        std::vector<clip::Vertex> in;
        std::vector<clip::Vertex> out;
    } cases[] = {
        {"repeats collapse, closing vertex dropped",
         {{0, 0}, {0, 0}, {10, 0}, {10, 10}, {0, 0}},
         {{0, 0}, {10, 0}, {10, 10}}},
        {"one vertex becomes empty", {{5, 5}, {5, 5}}, {}},
        {"middle of a horizontal stretch removed",
         {{0, 0}, {5, 0}, {10, 0}, {10, 10}},
         {{0, 0}, {10, 0}, {10, 10}}},
        {"middle of a vertical stretch removed, descending",
         {{0, 10}, {0, 5}, {0, 0}, {10, 0}},
         {{0, 10}, {0, 0}, {10, 0}}},
        {"a spike is kept", {{0, 0}, {10, 0}, {5, 0}, {5, 5}}, {{0, 0}, {10, 0}, {5, 0}, {5, 5}}},
        {"diagonal points are kept",
         {{0, 0}, {5, 5}, {10, 10}, {0, 10}},
         {{0, 0}, {5, 5}, {10, 10}, {0, 10}}},
    };
    // CleanPolygon collapses repeats, drops a closing vertex equal to the first, and removes
    // points in the middle of horizontal or vertical runs that keep their direction. A spike that
    // turns back and collinear diagonal points are kept.
    for (const Case& c : cases) {
        clip::Polygon p{{{false, c.in}}};
        CleanPolygon(&p);
        EXPECT_EQ(p.contours[0].vertices, c.out) << c.name;
    }
}

TEST(PathDataTest, OperationsBecomeSegments) {
    // m 10 10; v (current, 20 30) -> 40 10; y 50 60 -> 70 10; re 0 0 5 6; h
    const std::vector<int32_t> data = {
        6,                              // a leading ClosePath is skipped
        0, F(10), F(10),                // MoveTo
        3, F(20), F(30), F(40), F(10),  // CurveToV
        4, F(50), F(60), F(70), F(10),  // CurveToY
        1, F(70), F(40),                // LineTo
        6,                              // ClosePath
        5, F(0),  F(0),  F(5),  F(6),   // Rect
    };
    PDFShape shape;
    // Each code is followed by its operands: two values for 0 and 1, four for 3, 4 and 5, and none
    // for 6.
    ASSERT_TRUE(AppendPathData(shape, data));
    const auto& s = shape.GetSegments();
    ASSERT_EQ(Ops(shape), (std::vector<int>{kOpMoveTo, kOpCurveTo, kOpCurveTo, kOpLineTo,
                                            kOpClosePath, kOpRect}));
    // Curve segments hold the start point first, so source[1] is the first control point.
    EXPECT_EQ(s[1].source[0], P(10, 10));
    EXPECT_EQ(s[1].source[1], P(10, 10));  // v: first control is the current point
    EXPECT_EQ(s[1].source[2], P(20, 30));
    EXPECT_EQ(s[2].source[1], P(50, 60));
    EXPECT_EQ(s[2].source[2], P(70, 10));  // y: second control is the end point
    // The Rect's origin (0, 0) and size 5 by 6 give (5, 6) as the third corner and (0, 6) as the
    // fourth.
    EXPECT_EQ(s[5].source[2], P(5, 6));
    EXPECT_EQ(s[5].source[3], P(0, 6));

    PDFShape truncated;
    // A LineTo missing its y value fails, but the MoveTo read before it stays appended.
    EXPECT_FALSE(AppendPathData(truncated, std::vector<int32_t>{0, F(1), F(2), 1, F(3)}));
    EXPECT_EQ(truncated.GetSegmentCount(), 1);
    PDFShape unknown;
    // An unknown code 9 also fails.
    EXPECT_FALSE(AppendPathData(unknown, std::vector<int32_t>{9, 1, 2}));
}

TEST(PathDataTest, KeyIsTheCrcOfTheLittleEndianBytes) {
    // Each value is written as four little-endian bytes, so 0x10000 becomes 00 00 01 00, and the
    // key is the CRC-32 of the 12 bytes.
    const std::vector<int32_t> data = {0, 0x10000, 0x20000};
    const uint8_t bytes[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0};
    EXPECT_EQ(PathDataKey(data), Crc32(bytes, sizeof bytes));
}

}  // namespace
}  // namespace orvel::model
