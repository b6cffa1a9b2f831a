// The content walk: paths, images and forms of pages written by the fixture builder
// become shapes and images with their state, matrices, opacities and clip containers.
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "model/objects/clip_container.h"
#include "model/objects/image_record.h"
#include "model/statistics_keys.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"

namespace orvel::engine::testing {
namespace {

using model::PDFShape;

// Letter pages: page-matrix space is user space moved up by the page height.
constexpr double kTop = 792;

// Only y changes: it drops by kTop, while x passes through. User point (100, 200) becomes page
// point (100, -592) before the conversion to fixed point.
pdf::FixedPoint UserToPage(double x, double y) {
    return {F(x), F(y - kTop)};
}

// Decodes the bytes the walk stored in the record back into pixels, so tests can read the colours
// and alpha it encoded.
image::Image Picture(const model::PDF_IMAGE_DATA& record) {
    return image::Decode(record.bytes);
}

// The loops below expect exactly one shape per case, so each walk replaces what Page() returns
// rather than adding to it.
class WalkTest : public EngineTest {};

TEST_F(WalkTest, PathPaintOperationsAndColours) {
    // Colours compare as 0xBBGGRR, so `0 0 1 rg` (blue) is 0xFF0000 and `1 0 0 rg` (red) is
    // 0x0000FF. A value of -1 means that side of the shape is not painted.
    struct Case {
        const char* content;
        int paint_op;
        int fill;
        int stroke;
        int first_op;
    } cases[] = {
        // An even-odd filled rectangle is a plain filled rectangle.
        {"0 0 1 rg 10 10 20 20 re f*", model::kPaintFill, 0xFF0000, -1, model::kOpRect},
        // An even-odd triangle stays even-odd.
        {"10 10 m 30 10 l 20 30 l h f*", model::kPaintEvenOddFill, 0, -1, model::kOpMoveTo},
        // A filled rectangle drawn as lines becomes one Rect.
        {"1 0 0 rg 10 10 m 30 10 l 30 30 l 10 30 l f", model::kPaintFill, 0x0000FF, -1,
         model::kOpRect},
        // Stroked, the same figure keeps its lines.
        {"10 10 m 30 10 l 30 30 l 10 30 l S", model::kPaintStroke, -1, 0, model::kOpMoveTo},
        {"0 1 0 rg 0.5 g 1 0 0 RG 10 10 20 20 re B", model::kPaintFillStroke, 0x7F7F7F, 0x0000FF,
         model::kOpRect},
        {"0 0 0 1 k 10 10 20 20 re f", model::kPaintFill, 0x000000, -1, model::kOpRect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // In the fifth case `0.5 g` comes after `0 1 0 rg` and replaces it. The fill is therefore
        // grey 0x7F7F7F, while `1 0 0 RG` gives the stroke 0x0000FF.
        ASSERT_TRUE(WalkContent(c.content));
        auto shapes = Shapes(Page());
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0]->paint_op, c.paint_op);
        EXPECT_EQ(shapes[0]->fill_colour, c.fill);
        EXPECT_EQ(shapes[0]->stroke_colour, c.stroke);
        ASSERT_GT(shapes[0]->GetSegmentCount(), 0);
        // kOpRect in first place shows that a rectangle, whether written with `re` or as four
        // lines, was folded into one segment. kOpMoveTo shows that the moves and lines were kept.
        EXPECT_EQ(shapes[0]->GetSegments()[0].op, c.first_op);
        EXPECT_TRUE(shapes[0]->IsVisible());
        EXPECT_EQ(shapes[0]->GetClipContainer(), nullptr);
        EXPECT_NE(shapes[0]->path_key, 0u);
    }
}

TEST_F(WalkTest, ShapeGeometryGoesThroughTheMatrices) {
    ASSERT_TRUE(WalkContent("q 2 0 0 3 100 200 cm 0 0 10 10 re f Q"));
    auto shapes = Shapes(Page());
    ASSERT_EQ(shapes.size(), 1u);
    // cm scales by 2 and 3 and moves by (100, 200). The page part only shifts y by -kTop, so the
    // product keeps the scale and moves to (100, 200 - 792).
    EXPECT_EQ(shapes[0]->matrix, (pdf::FixedMatrix{F(2), 0, 0, F(3), F(100), F(200 - kTop)}));
    const auto& rect = shapes[0]->GetSegments()[0];
    ASSERT_EQ(rect.op, model::kOpRect);
    // source holds points already taken through the whole matrix. Corner (0, 0) lands at (100,
    // 200), and corner (10, 10) at (100 + 2*10, 200 + 3*10) = (120, 230).
    EXPECT_EQ(rect.source[0], UserToPage(100, 200));
    EXPECT_EQ(rect.source[2], UserToPage(120, 230));
}

// Each subpath opens with m and continues with l. x counts across all points and wraps at 500; y
// alternates 0 and 10, plus p % 7. Zigzag(2, 3) gives "0 0 m 1 10 l 2 0 l 3 11 m 4 1 l 5 11 l S".
std::string Zigzag(int subpaths, int points_each) {
    std::string s;
    int x = 0;
    for (int p = 0; p < subpaths; ++p) {
        for (int i = 0; i < points_each; ++i, ++x) {
            s += std::to_string(x % 500) + " " + std::to_string((x % 2) * 10 + p % 7) +
                 (i == 0 ? " m " : " l ");
        }
    }
    // One S strokes every subpath at once. Callers may overwrite this last character to change the
    // paint operator.
    return s + "S";
}

TEST_F(WalkTest, LongStrokesAreCutAtSubpaths) {
    ASSERT_TRUE(WalkContent(Zigzag(100, 200)));
    auto pieces = Shapes(Page());
    // 100 subpaths of 200 points make 20000 points. Five pieces of 4000 points each means every
    // piece holds 20 whole subpaths and begins with its own move.
    ASSERT_EQ(pieces.size(), 5u);
    for (auto* piece : pieces) {
        EXPECT_EQ(piece->GetPointCount(), 4000);
        EXPECT_EQ(piece->GetSegments()[0].op, model::kOpMoveTo);
        EXPECT_EQ(piece->paint_op, model::kPaintStroke);
    }
    // One polyline has nowhere to be cut.
    ASSERT_TRUE(WalkContent(Zigzag(1, 20000)));
    // A single subpath of 20000 points has no subpath boundary, so the shape keeps every point.
    ASSERT_EQ(Shapes(Page()).size(), 1u);
    EXPECT_EQ(Shapes(Page())[0]->GetPointCount(), 20000);
    // Filled, a long path stays whole.
    std::string filled = Zigzag(100, 200);
    // Replacing the trailing S with f fills the same 20000 points. Unlike the stroke, the fill
    // stays one shape.
    filled.back() = 'f';
    ASSERT_TRUE(WalkContent(filled));
    EXPECT_EQ(Shapes(Page()).size(), 1u);
}

TEST_F(WalkTest, ImportOptionsSwitchKindsOff) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    test::ImageSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.colorSpace = "DeviceGray";
    spec.samples = std::string("\x00\xFF", 2);
    pdf.addImage("Im1", spec);
    // One filled rectangle, one image and one text run, each a different kind, so the option's
    // effect on each kind can be counted separately.
    pdf.addPage("0 0 10 10 re f q 10 0 0 10 50 50 cm /Im1 Do Q BT /F1 12 Tf 1 1 Td (A) Tj ET");
    pdf.save(dir_ / "kinds.pdf");
    ASSERT_TRUE(doc_.Open(dir_ / "kinds.pdf"));
    ASSERT_TRUE(doc_.WalkPage(0));
    EXPECT_EQ(Shapes(Page()).size(), 1u);
    EXPECT_EQ(Images(Page()).size(), 1u);
    EXPECT_EQ(Runs(Page()).size(), 1u);
    // After the plain walk the page holds one object in all, and that object is the run: the shape
    // and the image are gone.
    doc_.SetConversionOptions({.plain = true, .auto_rotate = false});  // plain: text only
    ASSERT_TRUE(doc_.WalkPage(0));
    EXPECT_EQ(Page().GetCount(), 1);
    EXPECT_EQ(Runs(Page()).size(), 1u);
}

// An image's "Interpolate" entry stays with the image it makes; its clone keeps it too.
TEST_F(WalkTest, AnImageKeepsItsInterpolateEntry) {
    test::PdfBuilder pdf;
    // Sharp is added first and drawn first, which is why images[0] is expected to be the one
    // without interpolation.
    for (const bool smooth : {false, true}) {
        test::ImageSpec spec;
        spec.width = 2;
        spec.height = 1;
        spec.colorSpace = "DeviceGray";
        spec.samples = std::string("\x00\xFF", 2);
        spec.interpolate = smooth;
        pdf.addImage(smooth ? "Smooth" : "Sharp", spec);
    }
    ASSERT_TRUE(
        WalkContent("q 10 0 0 10 50 50 cm /Sharp Do Q q 10 0 0 10 80 50 cm /Smooth Do Q", &pdf));
    const auto images = Images(Page());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_FALSE(images[0]->interpolate);
    EXPECT_TRUE(images[1]->interpolate);
    // Clone returns the base object type, so it is cast back to PDFImage to read the flag.
    const auto clone = images[1]->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(static_cast<model::PDFImage&>(*clone).interpolate);
}

TEST_F(WalkTest, ImageSamplesDecodeHighBitsFirst) {
    struct Case {
        const char* name;
        int bpc;
        const char* space;
        std::string samples;
        std::vector<int> colours;  // left to right, top row
    } cases[] = {
        {"2-bit grey",
         2,
         "DeviceGray",
         std::string("\x1B", 1),
         {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}},
        // 1-bit RGB: two pixels of three bits each, red then cyan: 100 011 00.
        {"1-bit RGB", 1, "DeviceRGB", std::string("\x8C", 1), {0x0000FF, 0xFFFF00}},
        {"16-bit grey", 16, "DeviceGray", std::string("\x00\x10\xFF\xFF", 4), {0x000000, 0xFFFFFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfBuilder pdf;
        test::ImageSpec spec;
        // One pixel per expected colour; with the single row this also fixes how many bits the
        // sample string must supply.
        spec.width = static_cast<int>(c.colours.size());
        spec.height = 1;
        spec.bitsPerComponent = c.bpc;
        spec.colorSpace = c.space;
        spec.samples = c.samples;
        pdf.addImage("Im1", spec);
        ASSERT_TRUE(WalkContent("q 100 0 0 20 10 10 cm /Im1 Do Q", &pdf));
        auto images = Images(Page());
        ASSERT_EQ(images.size(), 1u);
        const model::PDF_IMAGE_DATA* record = images[0]->GetImageRecord();
        ASSERT_NE(record, nullptr);
        image::Image picture = Picture(*record);
        ASSERT_EQ(picture.Width(), spec.width);
        for (int x = 0; x < spec.width; ++x) {
            EXPECT_EQ(image::ToColorRef(picture.GetPixelColor(x, 0)),
                      static_cast<uint32_t>(c.colours[x]))
                << x;
        }
        // The unit square is scaled to 100 by 20 and moved to (10, 10). Only y takes the page's
        // -kTop shift.
        EXPECT_EQ(images[0]->matrix, (pdf::FixedMatrix{F(100), 0, 0, F(20), F(10), F(10 - kTop)}));
    }
}

TEST_F(WalkTest, SolidImagesAndSharedRecords) {
    test::PdfBuilder pdf;
    test::ImageSpec solid;
    solid.width = 2;
    solid.height = 2;
    solid.samples = std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00", 12);
    pdf.addImage("Solid", solid);
    // The same red, masked everywhere by its colour key: nothing to show.
    const int keyed = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 "
        "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [250 255 0 0 0 0] >>",
        std::string("\xFF\x00\x00\xFF\x00\x00", 6));
    // /Mask gives the ranges 250..255, 0..0 and 0..0 for the three channels. Every FF 00 00 pixel
    // falls inside them, so Keyed shows nothing.
    pdf.addResource("XObject", "Keyed", std::to_string(keyed) + " 0 R");
    test::ImageSpec twice;
    twice.width = 2;
    twice.height = 1;
    twice.colorSpace = "DeviceGray";
    twice.samples = std::string("\x00\xFF", 2);
    pdf.addImage("Twice", twice);
    pdf.addPage(
        "q 10 0 0 10 0 0 cm /Solid Do Q q 10 0 0 10 50 0 cm /Keyed Do Q "
        "q 10 0 0 10 100 0 cm /Twice Do Q q 20 0 0 20 200 0 cm /Twice Do Q");
    ASSERT_TRUE(Walk(pdf));
    auto shapes = Shapes(Page());
    // Only Solid turns into a shape. Keyed adds neither a shape nor an image.
    ASSERT_EQ(shapes.size(), 1u);
    // Solid's pixels are red, stored here as 0x0000FF.
    EXPECT_EQ(shapes[0]->fill_colour, 0x0000FF);
    EXPECT_EQ(shapes[0]->paint_op, model::kPaintFill);
    ASSERT_EQ(shapes[0]->GetSegments()[0].op, model::kOpRect);
    // The unit square under `10 0 0 10 0 0 cm` has its far corner at (10, 10).
    EXPECT_EQ(shapes[0]->GetSegments()[0].source[2], UserToPage(10, 10));
    auto images = Images(Page());
    ASSERT_EQ(images.size(), 2u);
    // Drawing Twice at two sizes yields two images that point to one record, and that record
    // counts both users.
    EXPECT_EQ(images[0]->GetImageRecord(), images[1]->GetImageRecord());
    EXPECT_EQ(images[0]->GetImageRecord()->references, 2);
}

// A large picture whose pixels are all alike is drawn as a rectangle of its colour without
// being converted or encoded. The same picture with an opaque soft mask takes the full
// conversion and must come out in the same colour; a picture with one pixel off stays a
// picture.
TEST_F(WalkTest, OneColourPicturesBecomeRectanglesWithoutEncoding) {
    constexpr int kWidth = 300;
    constexpr int kHeight = 200;
    // Builds one plane of kWidth * kHeight copies of the given pixel bytes.
    const auto repeat = [](std::string pixel) {
        std::string plane;
        for (int i = 0; i < kWidth * kHeight; ++i)
            plane += pixel;
        return plane;
    };
    struct Case {
        const char* name;
        const char* colour_space;
        int bits;
        std::string samples;
        const char* decode;
        bool one_colour;
    } cases[] = {
        {"rgb", "DeviceRGB", 8, repeat("\x33\x66\x99"), "", true},
        {"cmyk", "DeviceCMYK", 8, repeat(std::string("\x10\x80\x00\x20", 4)), "", true},
        {"grey 16-bit inverted", "DeviceGray", 16, repeat(std::string("\x40\x00", 2)), "[1 0]",
         true},
        {"indexed", "[/Indexed /DeviceRGB 1 <FF000000FF00>]", 8,
         repeat(std::string("\x01", 1)), "", true},
        {"rgb, last pixel off", "DeviceRGB", 8,
         repeat("\x33\x66\x99").replace(3 * kWidth * kHeight - 3, 3, std::string(3, '\0')), "",
         false},
    };
    // The statistic keeps counting across the walks of all cases, so each case reads only its own
    // increase.
    int counted_before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfBuilder pdf;
        test::ImageSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.bitsPerComponent = c.bits;
        spec.colorSpace = c.colour_space;
        spec.samples = c.samples;
        spec.decode = c.decode;
        pdf.addImage("Plain", spec);
        // The all-0xFF soft mask is set after Plain was added, so only Opaque carries it.
        spec.smask = std::string(kWidth * kHeight, '\xFF');
        pdf.addImage("Opaque", spec);
        pdf.addPage("q 64 0 0 40 0 0 cm /Plain Do Q q 64 0 0 40 100 0 cm /Opaque Do Q");
        ASSERT_TRUE(Walk(pdf));
        // The document's counts run on from one walk to the next.
        const int counted = Page().GetDocument()->statistics.Get("one-colour image not encoded");
        const int not_encoded = counted - counted_before;
        counted_before = counted;
        // With one pixel changed, both pictures stay images and neither is counted.
        if (!c.one_colour) {
            EXPECT_EQ(Images(Page()).size(), 2u);
            EXPECT_EQ(not_encoded, 0);
            continue;
        }
        // Plain and Opaque each add one to the count, one by the shortcut and one after the full
        // conversion.
        EXPECT_EQ(not_encoded, 2);
        EXPECT_TRUE(Images(Page()).empty());
        auto shapes = Shapes(Page());
        ASSERT_EQ(shapes.size(), 2u);
        // The opaque soft mask must not change the colour, so both rectangles match.
        EXPECT_EQ(shapes[0]->fill_colour, shapes[1]->fill_colour);
        // The unit square under `64 0 0 40 0 0 cm` ends at (64, 40).
        EXPECT_EQ(shapes[0]->GetSegments()[0].source[2], UserToPage(64, 40));
    }
}

TEST_F(WalkTest, StencilMasksAndSoftMasks) {
    test::PdfBuilder pdf;
    test::ImageSpec stencil;
    stencil.width = 8;
    stencil.height = 1;
    stencil.imageMask = true;
    stencil.samples = std::string("\x0F", 1);  // left half painted
    pdf.addImage("Stencil", stencil);
    // A 4x2 grey image whose soft mask is 2x1: the mask is stretched over it.
    const int smask = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 >>",
        std::string("\x00\xFF", 2));
    const int soft = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width 4 /Height 2 "
        "/ColorSpace /DeviceGray /BitsPerComponent 8 /SMask " +
            std::to_string(smask) + " 0 R >>",
        std::string("\x10\x20\x30\x40\x50\x60\x70\x80", 8));
    pdf.addResource("XObject", "Soft", std::to_string(soft) + " 0 R");
    // `0 0 1 rg` sets the fill colour the stencil paints with: blue, stored as 0xFF0000.
    pdf.addPage("0 0 1 rg q 80 0 0 10 0 0 cm /Stencil Do Q q 40 0 0 20 100 0 cm /Soft Do Q");
    ASSERT_TRUE(Walk(pdf));
    auto images = Images(Page());
    ASSERT_EQ(images.size(), 2u);
    const auto* mask_record = images[0]->GetImageRecord();
    // The stencil's record marks white as transparent, so the unpainted pixels drop out.
    EXPECT_EQ(mask_record->transparent_colour, 0xFFFFFF);
    image::Image picture = Picture(*mask_record);
    // Pixel 0 lies in the painted half and takes the fill colour; pixel 7 lies in the unpainted
    // half and is white.
    EXPECT_EQ(image::ToColorRef(picture.GetPixelColor(0, 0)), 0xFF0000u);
    EXPECT_EQ(image::ToColorRef(picture.GetPixelColor(7, 0)), 0xFFFFFFu);
    const auto* soft_record = images[1]->GetImageRecord();
    EXPECT_TRUE(soft_record->transparent);
    // The record keeps the image's 4-pixel width; the 2x1 mask was stretched to fit it, not the
    // other way round.
    EXPECT_EQ(soft_record->width, 4);
    EXPECT_EQ(Page().GetDocument()->statistics.Get(model::events::kSoftMaskResampled), 1);
}

TEST_F(WalkTest, SoftMaskAlpha) {
    // In the 4-bit case, bytes 0F 50 give the nibbles 0, F and 5, with the fourth nibble padding
    // the row. The alphas are 0, 255 and 5 * 17 = 85. The inverted 8-bit case maps 0x40 = 64 to
    // 255 - 64 = 191.
    struct Case {
        const char* name;
        int bpc;
        std::string samples;
        const char* decode;
        std::vector<int> alpha;  // left to right
    } cases[] = {
        // 16-bit samples are big-endian: the high byte comes first.
        {"16-bit", 16, std::string("\x00\xFF\xFF\x00\x80\x00", 6), "", {0, 255, 128}},
        {"8-bit", 8, std::string("\x00\xFF\x40", 3), "", {0, 255, 64}},
        {"8-bit inverted", 8, std::string("\x00\xFF\x40", 3), "/Decode [1 0]", {255, 0, 191}},
        {"4-bit", 4, std::string("\x0F\x50", 2), "", {0, 255, 85}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfBuilder pdf;
        const int smask = pdf.addStreamObject(
            "<< /Type /XObject /Subtype /Image /Width 3 /Height 1 /ColorSpace /DeviceGray "
            "/BitsPerComponent " +
                std::to_string(c.bpc) + " " + c.decode + " >>",
            c.samples);
        // The three RGB pixels are pure red, green and blue; only their alpha is checked.
        const int image = pdf.addStreamObject(
            "<< /Type /XObject /Subtype /Image /Width 3 /Height 1 /ColorSpace /DeviceRGB "
            "/BitsPerComponent 8 /SMask " +
                std::to_string(smask) + " 0 R >>",
            std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 9));
        pdf.addResource("XObject", "Im", std::to_string(image) + " 0 R");
        ASSERT_TRUE(WalkContent("q 30 0 0 10 0 0 cm /Im Do Q", &pdf));
        auto images = Images(Page());
        ASSERT_EQ(images.size(), 1u);
        image::Image picture = Picture(*images[0]->GetImageRecord());
        ASSERT_TRUE(picture.HasAlpha());
        for (int x = 0; x < 3; ++x) {
            // The tolerance of 1 allows either rounding: 0x8000 is 32768 / 65535 * 255 ≈ 127.5.
            EXPECT_NEAR(picture.AlphaGet(x, 0), c.alpha[x], 1) << x;
        }
    }
}

TEST_F(WalkTest, FormsNestedThreeDeep) {
    test::PdfBuilder pdf;
    pdf.addResource("ExtGState", "Half", "<< /ca 0.5 /CA 0.5 >>");
    // Inner scales by 2 and moves by (5, 5). Middle only moves by (10, 0), and Outer has no matrix
    // of its own.
    pdf.addForm("Inner", "1 0 0 rg 0 0 10 10 re f", {0, 0, 20, 20},
                std::array<double, 6>{2, 0, 0, 2, 5, 5});
    pdf.addForm("Middle", "/Inner Do", {0, 0, 60, 60}, std::array<double, 6>{1, 0, 0, 1, 10, 0},
                {"Inner"});
    pdf.addForm("Outer", "/Half gs /Middle Do", {0, 0, 200, 200}, std::nullopt, {"Middle", "Half"});
    // The rectangle after Q is drawn at the root, outside every form and its graphics state.
    pdf.addPage("q 1 0 0 1 100 100 cm /Outer Do Q 0 0 5 5 re f");
    ASSERT_TRUE(Walk(pdf));
    auto shapes = Shapes(Page());
    ASSERT_EQ(shapes.size(), 2u);
    const PDFShape* inner = shapes[0];
    const PDFShape* root = shapes[1];
    // page matrix x cm x Middle x Inner.
    EXPECT_EQ(inner->matrix, (pdf::FixedMatrix{F(2), 0, 0, F(2), F(115), F(105 - kTop)}));
    // Inner's corner (10, 10) doubles to (20, 20) and moves by (115, 105), landing at (135, 125).
    EXPECT_EQ(inner->GetSegments()[0].source[2], UserToPage(135, 125));
    EXPECT_EQ(inner->fill_colour, 0x0000FF);
    // The 0.5 comes from Half, which Outer sets before drawing Middle, and it reaches the
    // innermost shape.
    EXPECT_EQ(inner->GetFillOpacity(), F(0.5));
    EXPECT_FALSE(inner->IsVisible());
    EXPECT_TRUE(root->IsVisible());
    EXPECT_EQ(root->GetFillOpacity(), F(1));
    EXPECT_EQ(root->GetClipContainer(), nullptr);
    // Each form's box clips what it holds.
    const auto& clip = inner->GetClipContainer();
    ASSERT_NE(clip, nullptr);
    // Three entries, one box each from Outer, Middle and Inner.
    ASSERT_EQ(clip->GetCount(), 3);
    const auto* innermost = static_cast<const PDFShape*>(clip->GetAt(2));
    // Index 2 holds Inner's box 0 0 20 20. Under scale 2 and the move (115, 105) it spans (115,
    // 105) to (155, 145).
    EXPECT_EQ(innermost->GetSegments()[0].source[0], UserToPage(115, 105));
    EXPECT_EQ(innermost->GetSegments()[0].source[2], UserToPage(155, 145));
    // The document-wide list holds the same three clips.
    EXPECT_EQ(doc_.GetClipList().GetCount(), 3);
}

TEST_F(WalkTest, WhitePathsUnderDarken) {
    test::PdfBuilder pdf;
    pdf.addResource("ExtGState", "Dark", "<< /BM /Darken >>");
    pdf.addForm("White", "1 1 1 rg 0 0 10 10 re f 0 0 1 rg 20 20 5 5 re f", {0, 0, 100, 100});
    // Inside the form, the white rectangle and the blue one are both drawn under Darken. The white
    // rectangle after Q is drawn with the default blend.
    pdf.addPage("q /Dark gs /White Do Q 1 1 1 rg 0 0 10 10 re f");
    ASSERT_TRUE(Walk(pdf));
    auto shapes = Shapes(Page());
    // Only two shapes are left: the form's white rectangle under Darken is gone.
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0]->fill_colour, 0xFF0000);  // the blue one in the form
    EXPECT_EQ(shapes[1]->fill_colour, 0xFFFFFF);  // the white one at the root stays
    EXPECT_TRUE(shapes[1]->IsVisible());
}

TEST_F(WalkTest, EqualClipsShareOneContainer) {
    // The first two q blocks clip by the same rectangle. The third clips by that rectangle with W*
    // and then by a triangle with W*.
    ASSERT_TRUE(
        WalkContent("q 0 0 100 100 re W n 0 0 10 10 re f 20 20 10 10 re f Q "
                    "q 0 0 100 100 re W n 50 50 5 5 re f Q 60 60 5 5 re f "
                    "q 0 0 100 100 re W* n 10 10 m 90 10 l 50 90 l h W* n 1 1 2 2 re f Q"));
    auto shapes = Shapes(Page());
    ASSERT_EQ(shapes.size(), 5u);
    ASSERT_NE(shapes[0]->GetClipContainer(), nullptr);
    // The second q block repeats the first block's clip, so its shape reuses the same container.
    EXPECT_EQ(shapes[0]->GetClipContainer(), shapes[1]->GetClipContainer());
    EXPECT_EQ(shapes[0]->GetClipContainer(), shapes[2]->GetClipContainer());
    // The rectangle between the blocks is drawn with no clip in force.
    EXPECT_EQ(shapes[3]->GetClipContainer(), nullptr);
    const auto& both = shapes[4]->GetClipContainer();
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(both->GetCount(), 2);
    // The even-odd rectangle clips as a plain fill; the even-odd triangle keeps its rule.
    EXPECT_EQ(static_cast<const PDFShape*>(both->GetAt(0))->paint_op, model::kPaintFill);
    EXPECT_EQ(static_cast<const PDFShape*>(both->GetAt(1))->paint_op, model::kPaintEvenOddFill);
    // Two containers in all: the shared one-rectangle clip and the rectangle-plus-triangle clip.
    EXPECT_EQ(doc_.GetClipList().GetCount(), 2);
    EXPECT_EQ(doc_.GetClipCount(), 2);
}

TEST_F(WalkTest, TextClips) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    // `7 Tr` adds the glyphs to the clip without painting them. The second block clips by a single
    // space.
    pdf.addPage(
        "q BT 7 Tr /F1 48 Tf 10 10 Td (AB) Tj ET 0 0 1 rg 0 0 200 200 re f Q "
        "q BT 7 Tr /F1 48 Tf 10 10 Td ( ) Tj ET 0 0 200 200 re f Q");
    ASSERT_TRUE(Walk(pdf));
    auto shapes = Shapes(Page());
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_TRUE(Runs(Page()).empty());  // clip text draws nothing
    const auto& clip = shapes[0]->GetClipContainer();
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetCount(), 1);
    // The text clip is stored as one domain object holding the clip's text runs.
    ASSERT_EQ(clip->GetAt(0)->GetType(), model::kObjectDomain);
    auto* text = static_cast<model::PDFObjectDomain*>(clip->GetAt(0));
    EXPECT_EQ(RunText(Runs(*text)), "AB");
}

TEST_F(WalkTest, ShadingsAndShadingFilledPathsGoToTheShadingConversion) {
    test::PdfBuilder pdf;
    pdf.addResource(
        "Shading", "Sh1",
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
    pdf.addResource("Pattern", "P1",
                    "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
                    "/Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
                    "/C1 [0 0 1] /N 1 >> >> >>");
    // sh paints Sh1 directly. P1 is a shading pattern chosen as the fill, so `re f` paints with
    // it. `0 g` returns to a plain black fill for the last rectangle.
    pdf.addPage("/Sh1 sh /Pattern cs /P1 scn 0 0 100 100 re f 0 g 0 0 5 5 re f");
    ASSERT_TRUE(Walk(pdf));
    // The plain rectangle stays a shape; the shading and the shading-filled path become
    // gradient strips.
    auto shapes = Shapes(Page());
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(Images(Page()).size(), 2u);
    // Both the sh and the pattern fill are counted as shadings; the black rectangle is not.
    EXPECT_EQ(doc_.Statistics().Get(model::events::kShading), 2);
}

TEST(CompactRectanglePathTest, Cases) {
    using V = std::vector<int32_t>;
    // A path is a flat stream: each op is followed by its coordinates, and R takes x, y, width and
    // height.
    const int32_t M = pdf::kPathMoveTo, L = pdf::kPathLineTo, H = pdf::kPathClosePath,
                  R = pdf::kPathRect, C = pdf::kPathCurveTo;
    struct Case {
        const char* name;
        V in;
        V out;
    } cases[] = {
        {"closed rectangle", {M, 10, 20, L, 30, 20, L, 30, 50, L, 10, 50, H}, {R, 10, 20, 20, 30}},
        {"other winding",
         {M, 30, 50, L, 30, 20, L, 10, 20, L, 10, 50, L, 30, 50},
         {R, 10, 20, 20, 30}},
        {"open rectangle", {M, 0, 0, L, 5, 0, L, 5, 5, L, 0, 5}, {R, 0, 0, 5, 5}},
        {"another figure follows",
         {M, 0, 0, L, 5, 0, L, 5, 5, L, 0, 5, H, M, 7, 7, L, 9, 9},
         {M, 0, 0, L, 5, 0, L, 5, 5, L, 0, 5, H, M, 7, 7, L, 9, 9}},
        {"after a curve",
         {M, 0, 0, C, 1, 1, 2, 2, 3, 3, M, 0, 0, L, 5, 0, L, 5, 5, L, 0, 5, H},
         {M, 0, 0, C, 1, 1, 2, 2, 3, 3, R, 0, 0, 5, 5}},
        {"not a rectangle",
         {M, 0, 0, L, 5, 0, L, 6, 5, L, 0, 5, H},
         {M, 0, 0, L, 5, 0, L, 6, 5, L, 0, 5, H}},
        {"truncated", {M, 0, 0, L, 5}, {M, 0, 0, L, 5}},
        {"empty", {}, {}},
    };
    // (10, 20), (30, 20), (30, 50), (10, 50) become R 10 20 20 30: the lowest corner, width 20 and
    // height 30. The result is the same in either winding, closed or open, and also when a curve
    // subpath comes before the rectangle. A rectangle followed by another figure, a skewed
    // quadrilateral, a truncated stream and an empty one all stay unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        V ops = c.in;
        // The vector is rewritten in place.
        CompactRectanglePath(ops);
        EXPECT_EQ(ops, c.out);
    }
}

}  // namespace
}  // namespace orvel::engine::testing
