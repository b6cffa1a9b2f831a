// The model's readers of parsed page content: graphic states and the glyph
// helpers, fed by the PDF layer's content interpreter.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/color_collector.h"
#include "model/glyphs/glyph_content.h"
#include "model/objects/graphic_state.h"
#include "model/objects/shape.h"
#include "model/objects/shape_import.h"
#include "platform/pdf/cos.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"

namespace orvel::model {
namespace {

using pdf::CosObject;

// Converts a double to 16.16 fixed point by scaling by 65536 and truncating toward zero, so F(0.5)
// is 32768.
constexpr Fixed F(double v) {
    return static_cast<Fixed>(v * 65536.0);
}

// Runs the content text through the PDF interpreter with a resources dictionary parsed from text.
// The default is an empty dictionary, so any resource a test names must be passed in.
pdf::ElementList Parse(const std::string& content, const std::string& resources = "<< >>") {
    return pdf::InterpretContent(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size()),
        CosObject::Parse(resources));
}

class ElementImportTest : public ::testing::Test {
protected:
    pdf::Instance instance_;
    // Colour transforms passed to every SetFromElementState call.
    PDFColorTransformCollection transforms_;
};

TEST_F(ElementImportTest, GraphicStateFromAPathElement) {
    const auto elements =
        Parse("/GS0 gs 1 0 0 rg 0 0 1 RG 3 w [2 1] 0.5 d 1 J 2 j 4 M 0 0 10 10 re B",
              "<< /ExtGState << /GS0 << /ca 0.5 /CA 0.25 /op true /BM /Multiply >> >> >>");
    ASSERT_EQ(elements.size(), 1u);
    PDFGraphicState gs;
    // The element carries the graphic state in force when B painted the rectangle, and /GS0 adds
    // opacity, overprint and blend mode to it.
    gs.SetFromElementState(elements[0]->gstate, &transforms_);
    EXPECT_FALSE(gs.IsUnset());
    // The packed colour keeps red in the low byte: fill 1 0 0 rg becomes 0x0000FF and stroke 0 0 1
    // RG becomes 0xFF0000.
    EXPECT_EQ(gs.fill_colour, 0x0000FF);
    EXPECT_EQ(gs.fill_colour_kind, kFamilyDeviceRGB);
    EXPECT_EQ(gs.stroke_colour, 0xFF0000);
    // fill_as_read keeps the components and colour space as written, before they are packed.
    EXPECT_TRUE(std::ranges::equal(gs.fill_as_read.values(), std::vector<Fixed>{F(1), 0, 0}));
    EXPECT_TRUE(gs.fill_as_read.space().isName("DeviceRGB"));
    EXPECT_EQ(gs.line_width, F(3));
    EXPECT_EQ(gs.GetDashCount(), 2);
    EXPECT_EQ(gs.dashes[0], F(2));
    EXPECT_EQ(gs.dash_phase, F(0.5));
    EXPECT_EQ(gs.line_cap, 1);
    EXPECT_EQ(gs.line_join, 2);
    EXPECT_EQ(gs.miter_limit, F(4));
    // /ca sets the fill opacity, /CA sets the stroke opacity, and /op true gives overprint 1.
    EXPECT_EQ(gs.fill_opacity, F(0.5));
    EXPECT_EQ(gs.stroke_opacity, F(0.25));
    EXPECT_EQ(gs.overprint, 1);
    EXPECT_EQ(gs.blend_mode, kBlendMultiply);
}

TEST_F(ElementImportTest, ColoursOfOtherSpaces) {
    const auto elements = Parse(
        "/CS0 cs 1 sc /CS1 CS 0.5 SCN 0 0 10 10 re B "
        "0 0 0 1 k 0 0 0 0 K 0 0 1 1 re B",
        "<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <FF0000 00FF00>] "
        "/CS1 [/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] "
        "/N 1 >>] >> >>");
    ASSERT_EQ(elements.size(), 2u);
    PDFGraphicState gs;
    gs.SetFromElementState(elements[0]->gstate, &transforms_);
    // 1 sc picks the second entry of the Indexed lookup string, 00FF00.
    EXPECT_EQ(gs.fill_colour, 0x00FF00);
    EXPECT_EQ(gs.fill_colour_kind, kFamilyIndexed);
    // A tint of 0.5 through the gray function, which runs from 1 down to 0, gives gray 0.5, packed
    // as 0x7F in each channel.
    EXPECT_EQ(gs.stroke_colour, 0x7F7F7F);
    EXPECT_EQ(gs.stroke_colour_kind, kFamilySeparation);
    // Without an ExtGState: blend mode 0 and full opacity.
    EXPECT_EQ(gs.blend_mode, 0);
    EXPECT_EQ(gs.fill_opacity, F(1));
    // Reusing gs replaces both colours with those of the second element: 0 0 0 1 k is a black fill
    // and 0 0 0 0 K is a white stroke.
    gs.SetFromElementState(elements[1]->gstate, &transforms_);
    EXPECT_EQ(gs.fill_colour, 0x000000);
    EXPECT_EQ(gs.stroke_colour, 0xFFFFFF);
    EXPECT_EQ(gs.fill_colour_kind, kFamilyDeviceCMYK);
}

TEST_F(ElementImportTest, ClassifyGlyphContent) {
    struct Case {
        const char* content;
        int kind;
    } cases[] = {
        {"", kGlyphContentEmpty},
        {"0 0 m 10 0 l 10 10 l f", kGlyphContentPaths},
        {"q 10 0 0 10 0 0 cm BI /W 1 /H 1 /IM true ID \x80 EI Q", kGlyphContentImages},
        {"q 10 0 0 10 0 0 cm BI /W 1 /H 1 /IM true ID \x80 EI Q 0 0 m 1 1 l S", kGlyphContentPaths},
        {"/Tag BMC 0 0 m 1 1 l S EMC", kGlyphContentOther},
    };
    // A lone image mask counts as images, and adding a path makes it paths. A path inside marked
    // content counts as other, and empty content has its own kind.
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyGlyphContent(Parse(c.content)), c.kind) << c.content;
    }
}

TEST_F(ElementImportTest, SingleImageMaskBits) {
    // 10 x 2 mask: rows of 2 bytes; 0 bits are ink by default.
    const std::string mask =
        std::string("BI /W 10 /H 2 /IM true ID ") + std::string("\x0F\x00\xFF\xC0", 4) + " EI";
    int w = 0, h = 0;
    // Trace of the inversion: the first row's bytes 0F 00 invert to F0 FF, and the second byte
    // keeps only its two data bits, C0. The second row's FF C0 inverts to 00 3F, which keeps 00.
    const auto bits = GetSingleImageMaskBits(Parse(mask), &w, &h);
    ASSERT_EQ(bits.size(), 4u);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 2);
    // Inverted so that ink is 1; the six pad bits of each row stay clear.
    EXPECT_EQ(bits, (std::vector<uint8_t>{0xF0, 0xC0, 0x00, 0x00}));
    // A decode array of [1 0] flips the default, so 1 bits are already ink and the bytes come back
    // unchanged.
    const std::string decoded = std::string("BI /W 10 /H 2 /IM true /D [1 0] ID ") +
                                std::string("\x0F\x00\xFF\xC0", 4) + " EI";
    EXPECT_EQ(GetSingleImageMaskBits(Parse(decoded), &w, &h),
              (std::vector<uint8_t>{0x0F, 0x00, 0xFF, 0xC0}));
    // Not a single mask: nothing.
    EXPECT_TRUE(GetSingleImageMaskBits(Parse(mask + " 0 0 m 1 1 l S"), &w, &h).empty());
    // An image that is not a mask yields nothing either.
    EXPECT_TRUE(
        GetSingleImageMaskBits(Parse("BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI"), &w, &h).empty());
}

TEST_F(ElementImportTest, MeasureContentBounds) {
    // The matrix scales by 2 and moves right by 100. The box starts inverted, with left at plus
    // infinity and right at minus infinity, so the first measured point sets each edge.
    const pdf::FixedMatrix twice{F(2), 0, 0, F(2), F(100), 0};
    pdf::FixedRect box{pdf::kFixedPositiveInfinity, pdf::kFixedNegativeInfinity,
                       pdf::kFixedNegativeInfinity, pdf::kFixedPositiveInfinity};
    // A curve bulging to y = 7.5 above its end points and an image placed at
    // (20, 0) with size 5 x 5.
    EXPECT_TRUE(MeasureContentBounds(
        Parse("0 0 m 0 10 10 10 10 0 c S q 5 0 0 5 20 0 cm BI /W 1 /H 1 /IM true ID \x80 EI Q"),
        twice, &box));
    // x runs from 0 to 25, with the image covering 20 to 25, which maps to 100 to 150. The curve's
    // top at t = 0.5 is 0.375 * 10 + 0.375 * 10 = 7.5, which doubles to 15.
    EXPECT_EQ(box.left, F(100));
    EXPECT_EQ(box.right, F(150));
    EXPECT_EQ(box.bottom, 0);
    EXPECT_EQ(box.top, F(15));
    // Other elements stop the walk; the box keeps what was measured.
    pdf::FixedRect partial = box;
    // If it were measured, the path after the marked content would reach 1100 by 1000. Instead
    // false is returned and the box keeps what it held.
    EXPECT_FALSE(MeasureContentBounds(Parse("/Tag BMC EMC 0 0 m 500 500 l S"), twice, &partial));
    EXPECT_EQ(partial, box);
}

TEST_F(ElementImportTest, PathDataOfTheInterpreterBecomesSegments) {
    const auto elements =
        Parse("2 0 0 2 0 0 cm 10 10 m 20 30 40 10 v 50 60 70 10 y h 0 0 5 6 re f");
    ASSERT_EQ(elements.size(), 1u);
    // m, v, y, h and re give five segments: a move, two curves, a close and a rectangle.
    const auto& path = static_cast<const pdf::PathElement&>(*elements[0]);
    PDFShape shape;
    shape.matrix = path.matrix;
    shape.paint_op = path.paint_op;
    ASSERT_TRUE(AppendPathData(shape, path.data));
    shape.path_key = PathDataKey(path.data);
    // The layer's crc32() is the usual CRC-32; the shape key is the model's
    // form of it, without the final inversion.
    EXPECT_EQ(shape.path_key, ~path.crc32());
    EXPECT_TRUE(shape.IsFilled());
    ASSERT_EQ(shape.GetSegmentCount(), 5);
    // v repeats the current point (10, 10) as its first control point, and cm doubles it to (20,
    // 20).
    EXPECT_EQ(shape.GetSegments()[1].op, kOpCurveTo);
    // Through the element's matrix.
    EXPECT_EQ(shape.GetSegments()[1].source[1], (pdf::FixedPoint{F(20), F(20)}));
    // The rectangle's 5 by 6 corner doubles to (10, 12).
    EXPECT_EQ(shape.GetSegments()[4].op, kOpRect);
    EXPECT_EQ(shape.GetSegments()[4].source[2], (pdf::FixedPoint{F(10), F(12)}));
}

TEST_F(ElementImportTest, ShapeFromPathElement) {
    const auto elements = Parse(
        "1 0 0 rg 0 0 1 RG 2 w 0 0 10 10 re B "
        "/GS0 gs 1 1 1 rg 0 0 5 5 re f "
        "0 0 m S",
        "<< /ExtGState << /GS0 << /BM /Darken >> >> >>");
    ASSERT_EQ(elements.size(), 3u);
    PDFGraphicState gs;
    gs.SetFromElementState(elements[0]->gstate, &transforms_);
    const auto& first = static_cast<const pdf::PathElement&>(*elements[0]);
    // The shape takes its matrix from the caller and its colours and width from gs, which here
    // holds the state of elements[0].
    auto shape = ShapeFromPathElement(first, first.matrix, gs);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->paint_op, kPaintFillStroke);
    EXPECT_EQ(shape->fill_colour, 0x0000FF);
    EXPECT_EQ(shape->stroke_colour, 0xFF0000);
    // The width is converted, not copied: 2 becomes 2 * 12700.
    EXPECT_EQ(shape->line_width, 2 * 12700);
    EXPECT_EQ(shape->GetSegments()[0].op, kOpRect);
    EXPECT_EQ(shape->path_key, PathDataKey(first.data));
    // White under Darken changes nothing: no shape.
    gs.SetFromElementState(elements[1]->gstate, &transforms_);
    const auto& white = static_cast<const pdf::PathElement&>(*elements[1]);
    // Element 1's state holds /BM /Darken and a white fill.
    EXPECT_EQ(ShapeFromPathElement(white, white.matrix, gs), nullptr);
    // The same fill without the blend mode is kept.
    gs.blend_mode = kBlendNormal;
    EXPECT_NE(ShapeFromPathElement(white, white.matrix, gs), nullptr);
}

}  // namespace
}  // namespace orvel::model
