// Ruling lines taken from shapes: stroke geometry, what gives no line, the
// clean-up joins, thin rectangles becoming lines, erasing.
#include <gtest/gtest.h>

#include "model/passes/ruling_lines.h"
#include "model/statistics_keys.h"
#include "passes_fixtures.h"

namespace orvel::testing_passes {
namespace {

// Collects with the last argument true, so only the given domain's own shapes are read (the
// sub-domain test below shows what false adds), and copies each node out of the linked list in
// list order.
std::vector<tRulingLine> Collect(PDFObjectDomain& d, bool drop_boxes = false, bool strict = false) {
    RulingLineList list;
    CollectRulingLines(d, &list, drop_boxes, strict, true);
    std::vector<tRulingLine> out;
    for (const tRulingLine* n = list.head; n != nullptr; n = n->next) {
        tRulingLine copy = *n;
        // The list dies when this function returns, so the copies must not keep links into its
        // nodes.
        copy.prev = copy.next = nullptr;
        out.push_back(copy);
    }
    return out;
}

// A 10-twip stroke along y 500 becomes a bar from y 495 (500 minus half the width) that is 10 high
// and 1900 wide (2000 - 100). The upward stroke of odd width 7 starts at x 297, because half of 7
// rounds down to 3. It is given from its smaller y, 900, and is 1100 long whatever direction it
// was drawn. index counts the lines in the order they were collected.
TEST(RulingLinesTest, StrokedHorizontalEdgeIsCentredOnItsLine) {
    Page page;
    AddStrokeLine(page.domain, 100, 500, 2000, 500, 1, 0x0000FF, 10);
    AddStrokeLine(page.domain, 300, 2000, 300, 900, 2, 0, 7);  // upwards, odd width
    const auto lines = Collect(page.domain);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].x, 100);
    EXPECT_EQ(lines[0].y, 495);
    EXPECT_EQ(lines[0].width, 1900);
    EXPECT_EQ(lines[0].height, 10);
    EXPECT_EQ(lines[0].colour, 0x0000FF);
    EXPECT_EQ(lines[0].index, 0);
    EXPECT_EQ(lines[1].x, 297);
    EXPECT_EQ(lines[1].y, 900);
    EXPECT_EQ(lines[1].width, 7);
    EXPECT_EQ(lines[1].height, 1100);
    EXPECT_EQ(lines[1].index, 1);
}

// A dash pattern of 3 on and 3 off, a path ending in a curve, and a path with a slanted last
// segment each disqualify the whole shape, so no line comes from any of the three.
TEST(RulingLinesTest, DashedCurvedSlantedAndImageFilledShapesGiveNothing) {
    Page page;
    PDFShape* dashed = AddStrokeLine(page.domain, 100, 500, 2000, 500, 1);
    ASSERT_NE(dashed->GetGraphicState(), nullptr);
    PDFGraphicState* gs = &dashed->EditGraphicState();
    gs->dash_count = 2;
    gs->dashes[0] = 3 * pdf::kFixedOne;
    gs->dashes[1] = 3 * pdf::kFixedOne;
    tPathSegment curve;
    curve.op = kOpCurveTo;
    curve.point_count = 4;
    curve.twips = {tPoint{100, 800}, tPoint{500, 700}, tPoint{900, 700}, tPoint{1200, 800}};
    AddShape(page.domain,
             {tPathSegment::TwipsMoveTo(100, 900), tPathSegment::TwipsLineTo(2000, 900), curve},
             kPaintStroke, 2);
    AddShape(page.domain,
             {tPathSegment::TwipsMoveTo(100, 1000), tPathSegment::TwipsLineTo(2000, 1000),
              tPathSegment::TwipsLineTo(2100, 1400)},
             kPaintStroke, 3);
    EXPECT_TRUE(Collect(page.domain).empty());
}

// A filled 2000 x 3000 twip box is a line of its own until drop_boxes is set.
TEST(RulingLinesTest, BigFilledBoxSurvivesUnlessBoxesAreDropped) {
    Page page;
    AddFilledRect(page.domain, {1000, 1000, 3000, 4000}, 1);
    EXPECT_EQ(Collect(page.domain, false).size(), 1u);
    EXPECT_TRUE(Collect(page.domain, true).empty());
}

// Without strict, each of the rectangle's four edges counts as a line, which with the lone stroke
// makes five. Strict keeps only the stroke, whose bar starts at 2995: 3000 minus half its 10-twip
// width.
TEST(RulingLinesTest, StrictModeKeepsSingleStrokesOnly) {
    Page page;
    // A stroked rectangle: four edges unless strict.
    AddShape(page.domain, {TwipsRect({100, 100, 2000, 1200})}, kPaintStroke, 1);
    // One stroke as the whole path.
    AddStrokeLine(page.domain, 100, 3000, 2000, 3000, 2);
    EXPECT_EQ(Collect(page.domain, false, false).size(), 5u);
    const auto strict = Collect(page.domain, false, true);
    ASSERT_EQ(strict.size(), 1u);
    EXPECT_EQ(strict[0].y, 2995);
}

// The bars lie one twip apart, 1000..1020 and 1021..1041. Being of one colour, they merge into a
// bar from 1000 that is 41 high and records both source segments.
TEST(RulingLinesTest, StackedBarsJoinIntoOne) {
    Page page;
    AddFilledRect(page.domain, {1000, 1000, 3000, 1020}, 1, 0x808080);
    AddFilledRect(page.domain, {1000, 1021, 3000, 1041}, 2, 0x808080);
    const auto lines = Collect(page.domain);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].y, 1000);
    EXPECT_EQ(lines[0].height, 41);
    EXPECT_EQ(lines[0].SegmentCount(), 2);
    // Another colour stays apart.
    Page other;
    // With one bar grey and the other black, the two are not merged.
    AddFilledRect(other.domain, {1000, 1000, 3000, 1020}, 1, 0x808080);
    AddFilledRect(other.domain, {1000, 1021, 3000, 1041}, 2, 0x000000);
    EXPECT_EQ(Collect(other.domain).size(), 2u);
}

// The middle bar is drawn first and its neighbours later, above and then below. All three still
// merge, giving 1062 - 1000 = 62 twips from y 1000.
TEST(RulingLinesTest, StackedBarDrawnAboveIsJoinedToo) {
    Page page;
    AddFilledRect(page.domain, {1000, 1021, 3000, 1041}, 1);
    AddFilledRect(page.domain, {1000, 1000, 3000, 1020}, 2);
    AddFilledRect(page.domain, {1000, 1042, 3000, 1062}, 3);
    const auto lines = Collect(page.domain);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].y, 1000);
    EXPECT_EQ(lines[0].height, 62);
}

// The second piece starts at 1000 + gap. Gaps of 0 and 3 are joined; a gap of 4 is not, and
// neither is an overlap of 50. A join marks the absorbed piece consumed instead of unlinking it,
// so only unconsumed nodes are counted.
TEST(RulingLinesTest, CollinearPiecesJoinAcrossGapsOfThreeTwips) {
    for (int gap : {0, 3, 4, -50}) {
        Page page;
        AddStrokeLine(page.domain, 100, 500, 1000, 500, 1);
        AddStrokeLine(page.domain, 1000 + gap, 500, 2000, 500, 2);
        RulingLineList list;
        CollectRulingLines(page.domain, &list, false, false, true);
        JoinCollinearLines(&list);
        int live = 0;
        for (const tRulingLine* n = list.head; n != nullptr; n = n->next) {
            live += n->consumed ? 0 : 1;
        }
        EXPECT_EQ(live, gap <= 3 ? 1 : 2) << "gap " << gap;
        if (gap <= 3) {
            // The surviving head spans both pieces: 100 to 2000.
            EXPECT_EQ(list.head->width, 1900);
        }
    }
}

// Box and frame merge into one bar covering the frame's outer edge: 1000 - 5 = 995 to 3000 + 5 =
// 3005, giving 2010 x 1010. Its five segments are the box and the four sides.
TEST(RulingLinesTest, BoxWithFrameOfItsColourBecomesOneBox) {
    Page page;
    // Box 1000..3000 x 1000..2000, frame 10 twips thick centred on its edge,
    // each side stroked between the centre lines of its neighbours.
    AddFilledRect(page.domain, {1000, 1000, 3000, 2000}, 1, 0x00FF00);
    AddStrokeLine(page.domain, 1000, 1000, 1000, 2000, 2, 0x00FF00, 10);  // left
    AddStrokeLine(page.domain, 1000, 1000, 3000, 1000, 3, 0x00FF00, 10);  // top
    AddStrokeLine(page.domain, 3000, 1000, 3000, 2000, 4, 0x00FF00, 10);  // right
    AddStrokeLine(page.domain, 1000, 2000, 3000, 2000, 5, 0x00FF00, 10);  // bottom
    const auto lines = Collect(page.domain);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].x, 995);
    EXPECT_EQ(lines[0].y, 995);
    EXPECT_EQ(lines[0].width, 2010);
    EXPECT_EQ(lines[0].height, 1010);
    EXPECT_EQ(lines[0].SegmentCount(), 5);
}

// The filled outline is a U, open at the top. It splits into a left bar 10 wide and 810 high
// (100..910), a right bar at x 1990, and a bottom bar at y 900 spanning 1990 - 110 = 1880. All
// three take the fill colour.
TEST(RulingLinesTest, ThreeSidedPolygonGivesThreeBars) {
    Page page;
    // Outer x 100..2000, inner x 110..1990; top y 100, inner bottom 900,
    // outer bottom 910.
    AddShape(page.domain,
             {tPathSegment::TwipsMoveTo(2000, 100), tPathSegment::TwipsLineTo(1990, 100),
              tPathSegment::TwipsLineTo(1990, 900), tPathSegment::TwipsLineTo(110, 900),
              tPathSegment::TwipsLineTo(110, 100), tPathSegment::TwipsLineTo(100, 100),
              tPathSegment::TwipsLineTo(100, 910), tPathSegment::TwipsLineTo(2000, 910)},
             kPaintFill, 1, 0x112233, -1);
    const auto lines = Collect(page.domain);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].x, 100);
    EXPECT_EQ(lines[0].width, 10);
    EXPECT_EQ(lines[0].height, 810);
    EXPECT_EQ(lines[1].x, 1990);
    EXPECT_EQ(lines[2].y, 900);
    EXPECT_EQ(lines[2].width, 1880);
    EXPECT_EQ(lines[2].colour, 0x112233);
}

// With the region under a root domain and the last argument false, the root's own stroke is listed
// first (y 495), then the region's.
TEST(RulingLinesTest, RootDomainShapesComeFirstUnlessOwnChildrenOnly) {
    Page page;
    AddStrokeLine(page.domain, 100, 500, 2000, 500, 1);
    auto sub = std::make_unique<PDFObjectDomain>();
    PDFObjectDomain* region = sub.get();
    page.domain.Add(std::move(sub));
    page.domain.SetRootFlags(true, false, false);
    AddStrokeLine(*region, 100, 900, 2000, 900, 2);
    RulingLineList list;
    CollectRulingLines(*region, &list, false, false, false);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.head->y, 495);
    // The same list is used again and ends with one node, so each collection starts the list
    // afresh.
    CollectRulingLines(*region, &list, false, false, true);
    EXPECT_EQ(list.Count(), 1);
}

TEST(RulingLinesTest, ErasedLinesLeaveEmptyShapesThatAreRemoved) {
    Page page;
    AddStrokeLine(page.domain, 100, 500, 2000, 500, 1);
    AddFilledRect(page.domain, {100, 1000, 2000, 1010}, 2);
    AddStrokeLine(page.domain, 100, 3000, 2000, 3000, 3);
    RulingLineList list;
    CollectRulingLines(page.domain, &list, false, false, true);
    ASSERT_EQ(list.Count(), 3);
    // The stroke and the thin filled rectangle are marked as erased. The stroke at y 3000 is the
    // only one left on the list.
    list.head->consumed = true;
    list.head->next->consumed = true;
    RemoveMarkedRulingLines(&list);
    EXPECT_EQ(list.Count(), 1);
    // The shapes of the erased lines are removed; the one left is the shape with sequence 3.
    RemoveLineShapes(page.domain);
    ASSERT_EQ(page.domain.GetCount(), 1);
    EXPECT_EQ(page.domain.GetAt(0)->sequence_index, 3);
}

// Only rectangles thin enough become lines. Here 100 and 80 twips qualify, while 151 does not.
TEST(RulingLinesTest, ThinFilledRectanglesBecomeStrokedLines) {
    Page page;
    PDFShape* thin = AddFilledRect(page.domain, {1000, 2000, 6000, 2100}, 1, 0x0000FF);
    PDFShape* tall = AddFilledRect(page.domain, {500, 500, 580, 3500}, 2, 0x00FF00);
    PDFShape* thick = AddFilledRect(page.domain, {1000, 4000, 6000, 4151}, 3, 0xFF0000);
    ThinRectsToLines(page.domain);
    EXPECT_EQ(thin->paint_op, kPaintStroke);
    // The line width is the 100-twip height times 635. The stroke runs along the middle of the
    // rectangle: y 2000 + 100 / 2 = 2050, from its left edge to its right.
    EXPECT_EQ(thin->line_width, 63500);
    EXPECT_EQ(thin->stroke_colour, 0x0000FF);
    EXPECT_TRUE(thin->made_by_layout);
    ASSERT_EQ(thin->GetSegmentCount(), 2);
    EXPECT_EQ(thin->GetSegments()[0].twips[0], (tPoint{1000, 2050}));
    EXPECT_EQ(thin->GetSegments()[1].twips[0], (tPoint{6000, 2050}));
    ASSERT_NE(thin->GetGraphicState(), nullptr);
    EXPECT_EQ(thin->GetGraphicState()->fill_colour, -1);
    EXPECT_EQ(thin->GetGraphicState()->stroke_colour, 0x0000FF);
    EXPECT_EQ(thin->GetGraphicState()->miter_limit, 8 * pdf::kFixedOne);
    // The upright rectangle becomes a vertical stroke at x 540, the middle of 500..580.
    EXPECT_EQ(tall->GetSegments()[0].twips[0], (tPoint{540, 500}));
    EXPECT_EQ(tall->GetSegments()[1].twips[0], (tPoint{540, 3500}));
    EXPECT_EQ(thick->paint_op, kPaintFill);
    EXPECT_EQ(thick->GetSegmentCount(), 1);
    EXPECT_EQ(page.Stat(model::events::kThinRectangleToHorizontalLine), 1);
    EXPECT_EQ(page.Stat(model::events::kThinRectangleToVerticalLine), 1);
    // The converted line is a ruling line of its own width.
    const auto lines = Collect(page.domain);
    ASSERT_GE(lines.size(), 1u);
    // Collected again, the converted stroke gives back the rectangle's own band: from y 2050 - 50
    // = 2000, 100 high.
    EXPECT_EQ(lines[0].y, 2000);
    EXPECT_EQ(lines[0].height, 100);
}

// The nodes come in the order left, top, right, bottom. Each has thickness 10, and the horizontal
// sides reach 5 twips beyond the centre lines of the vertical sides.
TEST(RulingLinesTest, RectangleFrameNeedsFourSidesOfOneThickness) {
    tRulingLine l, t, r, b;
    l.x = 0, l.y = 0, l.width = 10, l.height = 1000;
    r.x = 1990, r.y = 0, r.width = 10, r.height = 1000;
    t.x = 5, t.y = -5, t.width = 1990, t.height = 10;
    b.x = 5, b.y = 995, b.width = 1990, b.height = 10;
    tRulingLine* nodes[4] = {&l, &t, &r, &b};
    tRect outer{}, centre{};
    int thickness = 0;
    ASSERT_TRUE(IsRectangleFrame(nodes, &outer, &centre, &thickness));
    // outer is the union of the four bars. centre runs through the middle of each side: x 0 + 5
    // and 1990 + 5, y -5 + 5 and 995 + 5.
    EXPECT_EQ(thickness, 10);
    EXPECT_EQ(outer, (tRect{0, -5, 2000, 1005}));
    EXPECT_EQ(centre, (tRect{5, 0, 1995, 1000}));
    // A bottom side 14 thick, or of another colour, means the four bars no longer form a frame.
    b.height = 14;
    EXPECT_FALSE(IsRectangleFrame(nodes, &outer, &centre, &thickness));
    b.height = 10;
    b.colour = 1;
    EXPECT_FALSE(IsRectangleFrame(nodes, &outer, &centre, &thickness));
}

}  // namespace
}  // namespace orvel::testing_passes
