/*
 * Unit tests for the page-object model, the graphic state and the geometry and document-state
 * helpers. PDFGraphicState is checked for reset defaults, equality, blend-mode names and dash
 * classification. Page objects take a state through SetGraphicState, which sets their fill and
 * stroke opacity and the opaque flag; states can be shared by several objects, and
 * EditGraphicState gives the edited object its own copy. The tests also cover line width, off-page
 * removal, chaining and cloning. State() is the usual starting point because a default-constructed
 * state is unset, and an object given an unset state keeps no state at all.
 */
#include <climits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "model/document_state.h"
#include "model/geometry.h"
#include "model/objects/graphic_state.h"
#include "model/objects/pdf_object.h"
#include "model/objects/shape.h"

namespace orvel::model {
namespace {

// Converts to 16.16 fixed point by multiplying by 65536 and truncating toward zero. For example,
// F(0.5) is 32768 and F(1) / 2 gives the same value.
constexpr Fixed F(double v) {
    return static_cast<Fixed>(v * 65536.0);
}

// A page object with a settable render mode, as text runs have: filled for
// modes 0, 2, 4, 6 and stroked for 1, 2, 5, 6.
class RunLike : public PDFObject {
public:
    // The kind is fixed at construction, so a RunLike never compares equal to a PDFShape (see
    // EqualityComparesStatesByField).
    RunLike() : PDFObject(kObjectTextRun) {}
    int render_mode = 0;
    // CopyTo copies only what the base class copies, so render_mode must be copied separately.
    // Without that line a clone would fall back to mode 0.
    std::unique_ptr<PDFObject> Clone() const override {
        auto c = std::make_unique<RunLike>();
        CopyTo(*c);
        c->render_mode = render_mode;
        return c;
    }
    // Modes 2 and 6 count as both stroked and filled. Mode 3 is neither, which
    // MultiplyHalvesWhatIsPainted uses as invisible text.
    bool IsStroked() const override {
        return render_mode == 1 || render_mode == 2 || render_mode == 5 || render_mode == 6;
    }
    bool IsFilled() const override {
        return render_mode == 0 || render_mode == 2 || render_mode == 4 || render_mode == 6;
    }
    // Ignores the matrix, so a RunLike's geometry stays exactly as each test sets it.
    void Transform(const pdf::FixedMatrix&, double) override {}
};

// A default state has unset true. Clearing the flag here is what lets SetGraphicState keep the
// state instead of dropping it.
PDFGraphicState State() {
    PDFGraphicState gs;
    gs.unset = false;
    return gs;
}

TEST(GraphicStateTest, ResetGivesTheDefaults) {
    // Every field changed, then reset: equal to a fresh state, field by field.
    PDFGraphicState gs = State();
    gs.fill_as_read = ReadFillColour(pdf::CosObject::NewName("DeviceRGB"), {F(1), 0, 0});
    gs.fill_colour = 5;
    gs.fill_colour_kind = 2;
    gs.stroke_colour = 6;
    gs.stroke_colour_kind = 3;
    gs.dash_phase = F(1);
    gs.dash_count = 2;
    gs.dashes[0] = F(3);
    gs.dashes[1] = F(2);
    gs.line_width = F(4);
    gs.miter_limit = F(2);
    gs.flatness = F(1);
    gs.line_cap = 1;
    gs.line_join = 2;
    gs.blend_mode = 3;
    gs.overprint = 1;
    gs.fill_opacity = F(1) / 2;
    gs.stroke_opacity = F(1) / 4;
    // Guards the test: if the edits left the state equal to the defaults, the equality after Reset
    // would prove nothing.
    ASSERT_NE(gs, PDFGraphicState{});
    gs.Reset();
    const PDFGraphicState fresh;
    EXPECT_EQ(gs, fresh);
    // The cast gives both pointers the same const type, which a braced list of one element type
    // needs, because &gs alone is non-const.
    for (const PDFGraphicState* s : {static_cast<const PDFGraphicState*>(&gs), &fresh}) {
        EXPECT_TRUE(s->IsUnset());
        EXPECT_TRUE(s->fill_as_read.space().isNull());
        EXPECT_TRUE(s->fill_as_read.values().empty());
        EXPECT_EQ(s->fill_colour, -1);
        EXPECT_EQ(s->stroke_colour, -1);
        EXPECT_EQ(s->line_width, F(1));
        EXPECT_EQ(s->miter_limit, F(10));
        EXPECT_EQ(s->fill_opacity, F(1));
        EXPECT_EQ(s->stroke_opacity, F(1));
        EXPECT_EQ(s->GetDashCount(), 0);
        EXPECT_EQ(s->dashes[0], 0);
    }
}

// Copying a state shares the fill colour's component storage, as the equal data() pointers show.
// Equality needs the very same space object: a second NewName("DeviceRGB") is a different object
// and compares unequal. A null space with no components equals the default.
TEST(GraphicStateTest, CopiesShareTheFillColourAsReadAndCompareByWhatItHolds) {
    // The same space object and components are equal however they were made; another space
    // object (even of the same name) or other components are not.
    const pdf::CosObject rgb = pdf::CosObject::NewName("DeviceRGB");
    PDFGraphicState a = State();
    a.fill_as_read = ReadFillColour(rgb, {F(1), 0, 0});
    PDFGraphicState copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_EQ(copy.fill_as_read.values().data(), a.fill_as_read.values().data());
    PDFGraphicState b = State();
    b.fill_as_read = ReadFillColour(rgb, {F(1), 0, 0});
    EXPECT_EQ(b, a);
    b.fill_as_read = ReadFillColour(rgb, {F(1), 0, F(1)});
    EXPECT_NE(b, a);
    b.fill_as_read = ReadFillColour(pdf::CosObject::NewName("DeviceRGB"), {F(1), 0, 0});
    EXPECT_NE(b, a);
    b.fill_as_read = ReadFillColour(pdf::CosObject(), {});
    EXPECT_EQ(b.fill_as_read, ReadFillColour());
    EXPECT_TRUE(b.fill_as_read.space().isNull());
}

// Names must match exactly. Wrong case or an empty name gives 0.
TEST(GraphicStateTest, BlendModeNamesAreCaseSensitive) {
    EXPECT_EQ(BlendModeFromName("Multiply"), kBlendMultiply);
    EXPECT_EQ(BlendModeFromName("Color"), kBlendColor);
    EXPECT_EQ(BlendModeFromName("multiply"), 0);
    EXPECT_EQ(BlendModeFromName(""), 0);
}

// Each case writes the dash entries in fixed point together with the line width and cap, then
// checks the style and the entry count that remains afterwards. For example, {4, 3, 4, 3, 4, 3}
// folds to two entries and reads as a dash. At width 2, the half-width pattern {1, 1} also reads
// as a dash.
TEST(GraphicStateTest, DashStyles) {
    struct Case {
        const char* name;
        std::vector<double> dashes;
        double width;
        int cap;
        int style;
        int count_after;
    } cases[] = {
        {"solid", {}, 1, 0, kDashSolid, 0},
        {"one entry doubles to [3 3]", {3}, 1, 0, kDashDash, 1},
        {"round cap turns [3 3] into [4 2]", {3}, 1, 1, kDashSys, 1},
        {"repeated pair folds", {3, 1, 3, 2}, 1, 0, kDashSys, 2},
        {"three equal pairs fold", {4, 3, 4, 3, 4, 3}, 1, 0, kDashDash, 2},
        {"half-width dots read as dashes", {1, 1}, 2, 0, kDashDash, 2},
        {"system dot", {2, 2}, 2, 0, kDashSysDot, 2},
        {"dot, long gap", {1, 3}, 1, 0, kDashDot, 2},
        {"dash", {4, 3}, 1, 0, kDashDash, 2},
        {"long dash", {8, 3}, 1, 0, kDashLongDash, 2},
        {"dash-dot", {4, 3, 1, 3}, 1, 0, kDashDashDot, 4},
        {"system dash-dot", {3, 1, 1, 1}, 1, 0, kDashSysDashDot, 4},
        {"long dash-dot-dot", {8, 3, 1, 3, 1, 3}, 1, 0, kDashLongDashDotDot, 6},
        {"zero gap, long", {8, 0}, 1, 0, kDashLongDash, 2},
        {"zero gap, short", {2, 0}, 1, 0, kDashSysDot, 2},
    };
    for (const Case& c : cases) {
        PDFGraphicState gs = State();
        gs.dash_count = static_cast<int>(c.dashes.size());
        for (std::size_t i = 0; i < c.dashes.size(); ++i) {
            gs.dashes[i] = F(c.dashes[i]);
        }
        gs.line_width = F(c.width);
        gs.line_cap = c.cap;
        // The style is checked first because classifying can fold the pattern and so lower the
        // dash count checked next.
        EXPECT_EQ(gs.GetDashStyle(), c.style) << c.name;
        EXPECT_EQ(gs.GetDashCount(), c.count_after) << c.name;
    }
}

// With Multiply, a shape that fills and strokes becomes non-opaque and both opacities drop from
// F(1) to F(0.5), which is 32768. Render mode 3 paints nothing, so its opacities stay at F(1) even
// though opaque is still false.
TEST(PageObjectTest, MultiplyHalvesWhatIsPainted) {
    PDFGraphicState multiply = State();
    multiply.blend_mode = BlendModeFromName("Multiply");
    PDFShape shape;
    shape.paint_op = kPaintFillStroke;
    shape.stroke_colour = 0xFF;
    shape.SetGraphicState(&multiply);
    EXPECT_FALSE(shape.opaque);
    EXPECT_EQ(shape.GetFillOpacity(), F(0.5));
    EXPECT_EQ(shape.GetStrokeOpacity(), F(0.5));

    RunLike invisible;
    invisible.render_mode = 3;
    invisible.SetGraphicState(&multiply);
    EXPECT_FALSE(invisible.opaque);
    EXPECT_EQ(invisible.GetFillOpacity(), F(1));
    EXPECT_EQ(invisible.GetStrokeOpacity(), F(1));
}

// The object is opaque only with fill opacity 1, no overprint, blend 0 or Normal, and a factor of
// 1. Stroke opacity alone does not clear the flag. The factor scales the fill opacity: F(1) with a
// factor of F(0.5) gives F(0.5).
TEST(PageObjectTest, OpacityAndTheOpaqueFlag) {
    struct Case {
        const char* name;
        Fixed fill, stroke;
        int16_t overprint;
        int blend;
        Fixed fill_factor;
        bool opaque;
        Fixed fill_result;
    } cases[] = {
        {"plain", F(1), F(1), 0, 0, F(1), true, F(1)},
        {"stroke opacity alone keeps it opaque", F(1), F(0.5), 0, 0, F(1), true, F(1)},
        {"fill opacity", F(0.5), F(1), 0, 0, F(1), false, F(0.5)},
        {"overprint", F(1), F(1), 1, 0, F(1), false, F(1)},
        {"normal blend", F(1), F(1), 0, kBlendNormal, F(1), true, F(1)},
        {"screen blend", F(1), F(1), 0, kBlendScreen, F(1), false, F(1)},
        {"factor", F(1), F(1), 0, 0, F(0.5), false, F(0.5)},
    };
    for (const Case& c : cases) {
        PDFGraphicState gs = State();
        gs.fill_opacity = c.fill;
        gs.stroke_opacity = c.stroke;
        gs.overprint = c.overprint;
        gs.blend_mode = c.blend;
        RunLike run;
        run.SetGraphicState(&gs, c.fill_factor);
        EXPECT_EQ(run.opaque, c.opaque) << c.name;
        EXPECT_EQ(run.GetFillOpacity(), c.fill_result) << c.name;
    }
    RunLike none;
    // A null state leaves the object with no state and opaque.
    none.SetGraphicState(nullptr);
    EXPECT_EQ(none.GetGraphicState(), nullptr);
    EXPECT_TRUE(none.opaque);
}

// SetGraphicState through a pointer copies the state, so a later change to gs reaches b only when
// it is set again.
TEST(PageObjectTest, EqualityComparesStatesByField) {
    RunLike a, b;
    PDFGraphicState gs = State();
    gs.fill_colour = 0x123456;
    a.SetGraphicState(&gs);
    b.SetGraphicState(&gs);
    EXPECT_TRUE(a.IsEqual(b));
    // The dash count is still 0 here, yet a change in slot 3 makes the objects unequal: comparison
    // covers every dash slot.
    gs.dashes[3] = 7;
    b.SetGraphicState(&gs);
    EXPECT_FALSE(a.IsEqual(b));
    // Unset states are equal whatever their other fields hold.
    RunLike c, d;
    // EditGraphicState gives c a writable state, but that state is still unset, so c still equals
    // d, which has no state.
    c.EditGraphicState().line_width = 5;
    EXPECT_TRUE(c.IsEqual(d));
    EXPECT_FALSE(c.IsEqual(a));
    PDFShape shape;
    EXPECT_FALSE(c.IsEqual(shape));
}

// Objects that share a state (the characters of one show operation, a page and its copy)
// each see it as their own: a write reaches the object written and no other.
TEST(PageObjectTest, ASharedStateIsWrittenOnlyThroughACopy) {
    PDFGraphicState gs;
    gs.unset = false;
    gs.dash_count = 4;
    gs.dashes = {F(4), F(3), F(4), F(3)};
    gs.fill_opacity = F(0.5);
    // a and b receive the same shared pointer (checked next), and so does the clone taken below,
    // which is made before any edit.
    const SharedGraphicState shared = ShareGraphicState(gs);
    RunLike a, b;
    a.SetGraphicState(shared);
    b.SetGraphicState(shared);
    EXPECT_EQ(a.GetGraphicState(), b.GetGraphicState());
    EXPECT_EQ(a.GetFillOpacity(), F(0.5));
    EXPECT_FALSE(b.opaque);
    std::unique_ptr<PDFObject> copy = a.Clone();

    // Classifying the dashes folds the pattern of the state written.
    EXPECT_EQ(a.EditGraphicState().GetDashStyle(), kDashDash);
    EXPECT_EQ(a.GetGraphicState()->dash_count, 2);
    EXPECT_EQ(b.GetGraphicState()->dash_count, 4);
    EXPECT_EQ(copy->GetGraphicState()->dash_count, 4);
    EXPECT_EQ(shared->dash_count, 4);
    // b's write likewise lands in b's own copy, so the clone keeps the default fill colour of -1
    // and no longer equals b.
    b.EditGraphicState().fill_colour = 0x123456;
    EXPECT_EQ(copy->GetGraphicState()->fill_colour, -1);
    EXPECT_FALSE(b.IsEqual(*copy));

    // An unset state, shared or copied, is no state at all.
    PDFGraphicState blank;
    // blank stays unset, so its changed opacity is ignored when it replaces a set state.
    blank.fill_opacity = F(0.25);
    for (const bool shared : {true, false}) {
        // gs gives a an opacity of 0.5 and makes it non-opaque, so the checks below show that
        // replacing it with an unset state resets both.
        a.SetGraphicState(&gs);  // a set state, half opaque, for the unset one to replace
        ASSERT_NE(a.GetGraphicState(), nullptr);
        if (shared) {
            a.SetGraphicState(ShareGraphicState(blank));
        } else {
            a.SetGraphicState(&blank);
        }
        EXPECT_EQ(a.GetGraphicState(), nullptr);
        EXPECT_EQ(a.GetFillOpacity(), pdf::kFixedOne);
        EXPECT_TRUE(a.opaque);
    }
}

// The matrix column (0, 3) has length 3, so a width of 2 becomes 6 points. At 12700 EMU per point
// that is 76200 EMU. A shape that only fills gets width 0.
TEST(PageObjectTest, LineWidthThroughTheMatrix) {
    PDFShape shape;
    shape.paint_op = kPaintStroke;
    PDFGraphicState gs = State();
    gs.line_width = F(2);
    shape.SetGraphicState(&gs);
    shape.matrix = {F(0), F(3), F(-3), F(0), F(100), F(100)};  // rotated, scaled by 3
    shape.UpdateLineWidth();
    EXPECT_EQ(shape.line_width, FixedToEmu(F(6)));
    EXPECT_EQ(FixedToEmu(F(1)), 12700);
    shape.paint_op = kPaintFill;
    shape.UpdateLineWidth();
    EXPECT_EQ(shape.line_width, 0);
}

// On a 12240 by 15840 twip page, these cases pin the edges. A shape starting at x 12246 stays and
// one starting at 12248 goes. A shape ending at x -1530, an eighth of 12240 left of the page,
// stays, and one ending at -1531 goes. A shape starting 1006 below the bottom goes.
TEST(PageObjectTest, RemoveIfOffPageByEighths) {
    struct Case {
        tRect bounds;
        bool removed;
    } cases[] = {
        {{12246, 100, 12300, 200}, false},       {{12248, 100, 12300, 200}, true},
        {{-3000, 100, -1530, 200}, false},       {{-3000, 100, -1531, 200}, true},
        {{100, 15846 + 1000, 200, 17000}, true},
    };
    for (const Case& c : cases) {
        PDFShape shape;
        shape.paint_op = kPaintFill;
        // A move to one corner and a line to the opposite corner give a path whose bounds are the
        // case's rectangle.
        shape.AddSegment(tPathSegment::TwipsMoveTo(c.bounds.left, c.bounds.top));
        shape.AddSegment(tPathSegment::TwipsLineTo(c.bounds.right, c.bounds.bottom));
        shape.Transform(pdf::kFixedIdentity, 1.0);
        shape.RemoveIfOffPage(12240, 15840);
        EXPECT_EQ(shape.IsRemoved(), c.removed) << c.bounds.left << " " << c.bounds.right;
    }
}

// Remove unlinks b from both sides without joining a to c. UnlinkNext returns the old next object
// and clears its back link. Destroying a linked object clears its neighbour's link.
TEST(PageObjectTest, ChainsAndClipsAndCopies) {
    RunLike a, b, c;
    a.LinkNext(&b);
    b.LinkNext(&c);
    b.Remove();
    EXPECT_TRUE(b.IsRemoved());
    EXPECT_EQ(a.GetNext(), nullptr);
    EXPECT_EQ(c.GetPrev(), nullptr);
    a.LinkNext(&c);
    EXPECT_EQ(a.UnlinkNext(), &c);
    EXPECT_EQ(c.GetPrev(), nullptr);
    {
        RunLike gone;
        a.LinkNext(&gone);
    }
    // A destroyed object leaves the chain.
    EXPECT_EQ(a.GetNext(), nullptr);

    a.fill_colour = 0xABCDEF;
    a.sequence_index = 9;
    a.anchored = true;
    a.LinkNext(&c);
    // The clone keeps the colour and sequence index but not anchored or the link, and the original
    // keeps its link to c.
    auto copy = a.Clone();
    EXPECT_EQ(copy->fill_colour, 0xABCDEF);
    EXPECT_EQ(copy->sequence_index, 9);
    EXPECT_FALSE(copy->anchored);
    EXPECT_EQ(copy->GetNext(), nullptr);
    EXPECT_EQ(a.GetNext(), &c);

    // A pure translation by (7, -7) still counts as the same quad. Moving a single corner by one
    // does not.
    RunLike x, y;
    x.quad = tQuad::FromRect({0, 0, 100, 100});
    y.quad = tQuad::FromRect({7, -7, 107, 93});
    EXPECT_TRUE(x.HasSameQuad(y));
    y.quad.p[2].x = 108;
    EXPECT_FALSE(x.HasSameQuad(y));
}

// Points become twips at 20 per point, times the scale, truncated toward zero: -1.03 gives -20.6,
// which becomes -20. An overflowing result is held at INT32_MAX. A font size of 0.4 points, 8
// twips by plain arithmetic, comes back as 10. PointDistance is an integer, so the square root of
// 2 becomes 1.
TEST(GeometryTest, Conversions) {
    EXPECT_EQ(FixedToTwips(F(1), 1.0), 20);
    EXPECT_EQ(FixedToTwips(F(-1.03), 1.0), -20);  // toward zero
    EXPECT_EQ(FixedToTwips(F(10), 0.5), 100);
    EXPECT_EQ(FixedToTwips(INT32_MAX, 1e9), INT32_MAX);
    EXPECT_EQ(FontSizeToTwips(F(6.5), 1.0), 130);
    EXPECT_EQ(FontSizeToTwips(F(0.4), 1.0), 10);
    EXPECT_EQ(PointDistance(0, 0, 3, 4), 5);
    EXPECT_EQ(PointDistance(0, 0, 1, 1), 1);
    EXPECT_DOUBLE_EQ(GetRectArea({0, 0, 10, 20}), 200);
    // A zero-width rectangle is widened by one on the right for overlap tests.
    EXPECT_EQ((tRect{5, 5, 5, 8}.ForOverlapTest()), (tRect{5, 5, 6, 8}));
    tRect grown = tRect::Empty();
    EXPECT_TRUE(grown.IsEmpty());
    grown.Add(tPoint{3, 4});
    EXPECT_EQ(grown, (tRect{3, 4, 3, 4}));
}

// With no inflation, points on the edges and corners are outside, and inflating by 1 takes in the
// edge. Swapping p[1] and p[3] reverses the winding but gives the same answers.
TEST(GeometryTest, PointInQuad) {
    const tQuad box = tQuad::FromRect({0, 0, 100, 100});
    tQuad reversed = box;
    std::swap(reversed.p[1], reversed.p[3]);
    struct Case {
        tPoint p;
        int inflate;
        bool inside;
    } cases[] = {
        {{50, 50}, 0, true},   {{0, 50}, 0, false}, {{0, 50}, 1, true},    {{100, 100}, 0, false},
        {{101, 50}, 1, false}, {{-1, -1}, 2, true}, {{150, 50}, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPointInQuad(box, c.p, c.inflate), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(IsPointInQuad(reversed, c.p, c.inflate), c.inside) << "reversed";
    }
    EXPECT_TRUE(IsQuadInsideQuad(box, tQuad::FromRect({10, 10, 90, 90}), 0));
    // A quad touching the outer left edge at x 0 does not count as inside.
    EXPECT_FALSE(IsQuadInsideQuad(box, tQuad::FromRect({0, 10, 90, 90}), 0));
    // The rectangle is accepted with its top below its bottom.
    EXPECT_TRUE(IsPointInRect(0, 100, 50, 0, 25, 50, 0));  // top below bottom
    EXPECT_FALSE(IsPointInRect(0, 0, 50, 100, 52, 50, 1));
    const tPoint pts[] = {{1, 1}, {2, 2}};
    EXPECT_TRUE(ArePointsInRect(0, 0, 10, 10, pts, 2, 0));
    EXPECT_TRUE(ArePointsInRect(0, 0, 10, 10, pts, 0, 0));
    // A zero count passes with real points but fails with a null pointer.
    EXPECT_FALSE(ArePointsInRect(0, 0, 10, 10, nullptr, 0, 0));
}

// The angle comes back in 16.16 degrees, so it is divided by 65536 before comparing. A sheared
// matrix fails, still reports angle 0, and adds one kSkewedMatrix event to the document's
// statistics.
TEST(DocumentStateTest, DecomposeMatrix) {
    struct Case {
        const char* name;
        double a, b, c, d;
        bool ok;
        double angle;
        bool mirrored;
    } cases[] = {
        {"identity", 1, 0, 0, 1, true, 0, false},
        {"rotated 90", 0, 1, -1, 0, true, 90, false},
        {"rotated 270", 0, -1, 1, 0, true, 270, false},
        {"flipped", 1, 0, 0, -1, true, 0, true},
        {"sheared", 1, 0, 0.5, 1, false, 0, false},
    };
    for (const Case& c : cases) {
        PDFDocumentState doc;
        int angle, sx, sy;
        bool mirrored;
        EXPECT_EQ(
            DecomposeMatrix(F(c.a), F(c.b), F(c.c), F(c.d), &angle, &sx, &sy, &mirrored, &doc),
            c.ok)
            << c.name;
        EXPECT_NEAR(angle / 65536.0, c.angle, 0.01) << c.name;
        if (c.ok) {
            EXPECT_EQ(mirrored, c.mirrored) << c.name;
            EXPECT_EQ(sx, F(1)) << c.name;
        }
        EXPECT_EQ(doc.statistics.Get(events::kSkewedMatrix), c.ok ? 0 : 1) << c.name;
    }
}

TEST(DocumentStateTest, PageScaleAndOcrCallback) {
    // The letter box of 12240 by 15840 twips keeps scale 1.0, and 47640 by 23820 is halved.
    EXPECT_DOUBLE_EQ(PageScaleForBox(12240, 15840), 1.0);
    EXPECT_DOUBLE_EQ(PageScaleForBox(47640, 23820), 0.5);
    std::string data, library;
    // The callback fails with no document and with no engine function set. Once a function is set,
    // its result and strings are passed through.
    EXPECT_FALSE(OcrPathsCallback(data, library, nullptr));
    PDFDocumentState doc;
    EXPECT_FALSE(OcrPathsCallback(data, library, &doc));
    doc.ocr_engine_path = [](std::string& d, std::string& l) {
        d = "/data";
        l = "/lib";
        return true;
    };
    EXPECT_TRUE(OcrPathsCallback(data, library, &doc));
    EXPECT_EQ(data, "/data");
    doc.statistics.Count("x", 3);
    doc.statistics.single_image_pages = 2;
    // Clear zeroes both named counters and the single_image_pages field.
    doc.statistics.Clear();
    EXPECT_EQ(doc.statistics.Get("x"), 0);
    EXPECT_EQ(doc.statistics.single_image_pages, 0);
}

}  // namespace
}  // namespace orvel::model
