// Smooth shadings in the content walk: axis-parallel axial shadings as gradient strips with
// the function's colours, every other kind as one shape in the average colour; and the
// second decoding of unmapped text through the run's font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/pdf_document.h"
#include "layout/domain_tidying.h"
#include "model/objects/dib.h"
#include "model/objects/image_record.h"
#include "platform/image/codec.h"
#include "tests/engine/engine_test_util.h"

namespace orvel::engine {
namespace {

using testing::EngineTest;
using testing::F;

// Colours use the 0x00BBGGRR layout that StripColours produces, so red is the low byte and blue
// the high byte.
constexpr int kRed = 0x0000FF;
constexpr int kBlue = 0xFF0000;

// Type 2 (axial) shading over Coords [x0 y0 x1 y1] with an exponential function of N 1, so colour
// runs linearly from c0 to c1. The defaults run red to blue with no extension.
std::string Axial(const std::string& coords, const std::string& extend = "[false false]",
                  const std::string& c0 = "[1 0 0]", const std::string& c1 = "[0 0 1]") {
    return "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords " + coords + " /Extend " + extend +
           " /Function << /FunctionType 2 /Domain [0 1] /C0 " + c0 + " /C1 " + c1 + " /N 1 >> >>";
}

// The colours of the one-row strip (0x00BBGGRR), left to right.
std::vector<int> StripColours(const model::PDF_IMAGE_DATA& record) {
    std::vector<int> colours;
    // DIB pixels are read straight after the header at 3 bytes per x in B, G, R order and repacked
    // as R | G << 8 | B << 16. Only the first row is read, which is enough for a one-row strip.
    if (record.format == model::kPictureDib) {
        const std::size_t offset = model::DibPixelOffset(record.bytes);
        for (int x = 0; x < record.width; ++x) {
            const uint8_t* p = record.bytes.data() + offset + 3 * x;
            colours.push_back(p[2] | p[1] << 8 | p[0] << 16);
        }
        return colours;
    }
    // Any other picture format is decoded by the image codec, and its row 0 is read.
    const image::Image picture = image::Decode(record.bytes);
    for (int x = 0; x < picture.Width(); ++x) {
        const image::RgbQuad c = picture.GetPixelColor(x, 0);
        colours.push_back(static_cast<int>(image::ToColorRef(c)));
    }
    return colours;
}

// Each of the three low bytes is compared on its own. For example 0x80007F against 0x7F007F
// passes, since each channel differs by at most 1.
void ExpectNearColour(int actual, int expected, int tolerance = 2) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR((actual >> (8 * k)) & 0xFF, (expected >> (8 * k)) & 0xFF, tolerance)
            << std::hex << actual << " vs " << expected;
    }
}

class ShadingTest : public EngineTest {
protected:
    // Registers the shading as resource Sh1 and walks content that can name it with /Sh1 sh,
    // returning the walk's result.
    bool WalkShading(const std::string& shading, const std::string& content) {
        test::PdfBuilder pdf;
        pdf.addResource("Shading", "Sh1", shading);
        return WalkContent(content, &pdf);
    }
};

TEST_F(ShadingTest, AHorizontalAxialShadingBecomesAStripOfTheFunctionsColours) {
    // The axis runs along x from 100 to 300, and the clip covers x and y from 100 to 300.
    ASSERT_TRUE(WalkShading(Axial("[100 0 300 0]"), "q 100 100 200 200 re W n /Sh1 sh Q"));
    // A shading whose axis is parallel to the page axes turns into an image, not a shape.
    ASSERT_TRUE(testing::Shapes(Page()).empty());
    const auto images = testing::Images(Page());
    ASSERT_EQ(images.size(), 1u);
    const model::PDF_IMAGE_DATA* record = images[0]->GetImageRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, 256);
    EXPECT_EQ(record->height, 1);
    const auto colours = StripColours(*record);
    ASSERT_EQ(colours.size(), 256u);
    ExpectNearColour(colours.front(), kRed);
    // The middle pixel is about half red and half blue, 0x7F in both channels. Tolerance 3 allows
    // for rounding.
    ExpectNearColour(colours[128], 0x7F007F, 3);
    ExpectNearColour(colours.back(), kBlue);
    // The strip spans the axis along x and the clip's height along y.
    const auto& corners = images[0]->GetCorners();
    // The strip's first and second corners sit on the axis start and end, x 100 and x 300.
    EXPECT_NEAR(corners[0].h, F(100), F(0.01));
    EXPECT_NEAR(corners[1].h, F(300), F(0.01));
    EXPECT_NEAR(std::abs(corners[3].v - corners[0].v), F(200), F(0.01));
}

TEST_F(ShadingTest, AVerticalAxialShadingRunsAlongY) {
    ASSERT_TRUE(WalkShading(Axial("[0 100 0 300]"), "q 100 100 200 200 re W n /Sh1 sh Q"));
    const auto images = testing::Images(Page());
    ASSERT_EQ(images.size(), 1u);
    const auto& corners = images[0]->GetCorners();
    // Image x runs along page y: from the start of the axis (y 100) to its end (y 300).
    EXPECT_EQ(corners[0].h, corners[1].h);
    EXPECT_NEAR(corners[1].v - corners[0].v, F(200), F(0.01));
}

TEST_F(ShadingTest, ExtendedShadingsGetExtensionPixelsInStepsOfEight) {
    // Axis 100..300 in a clip from 0 to 612: 136 pixels before, 400 after.
    ASSERT_TRUE(
        WalkShading(Axial("[100 0 300 0]", "[true true]"), "q 0 100 612 200 re W n /Sh1 sh Q"));
    const auto images = testing::Images(Page());
    ASSERT_EQ(images.size(), 1u);
    const model::PDF_IMAGE_DATA* record = images[0]->GetImageRecord();
    ASSERT_NE(record, nullptr);
    // Pixels before the axis, plus the 256 gradient pixels, plus pixels after it, for 792 in
    // total.
    EXPECT_EQ(record->width, 136 + 256 + 400);
    const auto colours = StripColours(*record);
    ASSERT_EQ(static_cast<int>(colours.size()), record->width);
    ExpectNearColour(colours[0], kRed);
    // Index 135 is the last extension pixel before the gradient, and it still has the start
    // colour.
    ExpectNearColour(colours[135], kRed);
    // Index 136 + 255 is the last gradient pixel, which has the end colour, as do the extension
    // pixels after it.
    ExpectNearColour(colours[136 + 255], kBlue);
    ExpectNearColour(colours.back(), kBlue);
    // The strip still puts the gradient on the axis.
    const auto& corners = images[0]->GetCorners();
    // Page units per strip pixel. Pixel 136, where the gradient begins, must fall on the axis
    // start x = 100 within half a point.
    const double per_pixel = pdf::FixedToDouble(corners[1].h - corners[0].h) / record->width;
    EXPECT_NEAR(pdf::FixedToDouble(corners[0].h) + 136 * per_pixel, 100, 0.5);
}

TEST_F(ShadingTest, OtherShadingsBecomeOneShapeOrNothing) {
    struct Case {
        const char* name;
        std::string shading;
        std::string content;
        int shapes;
        int colour;  // fill of the shape
    };
    const std::string radial =
        "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [200 400 0 200 400 50] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
    // A tilted axis changes in both x and y, so it gets one shape in the average of red and blue,
    // 0x7F007F. Two identical end colours give that colour. The function-based and type 4 cases
    // expect nothing. Two disjoint clip rectangles leave an empty clip, so nothing is added.
    const std::vector<Case> cases = {
        {"tilted axis", Axial("[100 100 300 200]"), "q 100 100 200 200 re W n /Sh1 sh Q", 1,
         0x7F007F},
        {"one colour", Axial("[100 0 300 0]", "[false false]", "[0 1 0]", "[0 1 0]"),
         "q 100 100 200 200 re W n /Sh1 sh Q", 1, 0x00FF00},
        {"radial", radial, "/Sh1 sh", 1, 0x7F007F},
        {"function-based",
         "<< /ShadingType 1 /ColorSpace /DeviceGray /Function << "
         "/FunctionType 2 /Domain [0 1 0 1] /C0 [0] /C1 [1] /N 1 >> >>",
         "/Sh1 sh", 0, 0},
        {"free-form mesh",
         "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
         "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 612 0 792 0 1] >>",
         "/Sh1 sh", 0, 0},
        {"clipped away", Axial("[100 0 300 0]"),
         "q 0 0 10 10 re W n 500 500 10 10 re W n /Sh1 sh Q", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WalkShading(c.shading, c.content));
        // No case here may produce an image.
        EXPECT_TRUE(testing::Images(Page()).empty());
        const auto shapes = testing::Shapes(Page());
        ASSERT_EQ(static_cast<int>(shapes.size()), c.shapes);
        // The fill is checked only for cases that expect a shape.
        if (c.shapes == 1)
            ExpectNearColour(shapes[0]->fill_colour, c.colour, 3);
    }
}

TEST_F(ShadingTest, ARadialShadingWithoutClipCoversTheBoxOfItsCircles) {
    ASSERT_TRUE(
        WalkShading("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [200 400 10 220 "
                    "420 50] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] "
                    "/N 1 >> >>",
                    "/Sh1 sh"));
    const auto shapes = testing::Shapes(Page());
    ASSERT_EQ(shapes.size(), 1u);
    model::tRect r;
    ASSERT_TRUE(shapes[0]->GetBounds(&r, false));
    // Circles of centre (200, 400) radius 10 and centre (220, 420) radius 50 span x from min(190,
    // 170) = 170 to max(210, 270) = 270 and y from 370 to 470. The y values are checked after
    // subtracting the page height 792.
    EXPECT_NEAR(std::min(r.left, r.right), F(170), F(0.01));
    EXPECT_NEAR(std::max(r.left, r.right), F(270), F(0.01));
    EXPECT_NEAR(std::min(r.top, r.bottom), F(370 - 792), F(0.01));
    EXPECT_NEAR(std::max(r.top, r.bottom), F(470 - 792), F(0.01));
}

TEST_F(ShadingTest, AShadingPatternFillIsConvertedThroughThePath) {
    test::PdfBuilder pdf;
    // A type 2 pattern wraps the same axial shading and is used as the fill colour of a rectangle.
    pdf.addResource("Pattern", "P1", "<< /PatternType 2 /Shading " + Axial("[0 0 200 0]") + " >>");
    ASSERT_TRUE(WalkContent("/Pattern cs /P1 scn 0 0 200 100 re f", &pdf));
    const auto images = testing::Images(Page());
    ASSERT_EQ(images.size(), 1u);
    // Filling the path gives the same 256-pixel strip as the sh operator.
    EXPECT_EQ(images[0]->GetImageRecord()->width, 256);
}

TEST_F(ShadingTest, NothingIsAddedWhenShadingsAreNotImported) {
    test::PdfBuilder pdf;
    pdf.addResource("Shading", "Sh1", Axial("[100 0 300 0]"));
    pdf.addPage("q 100 100 200 200 re W n /Sh1 sh Q");
    const auto path = dir_.path() / "plain.pdf";
    pdf.save(path);
    ASSERT_TRUE(doc_.Open(path));
    // With plain set, the walk must add no object for the shading.
    doc_.SetConversionOptions({.ocr = model::OcrMode::kNever, .plain = true, .auto_rotate = false});
    ASSERT_TRUE(doc_.WalkPage(0));
    EXPECT_EQ(Page().GetCount(), 0);
}

// ---- unmapped text ----

TEST_F(EngineTest, UnmappedRunsOfAFontWithAToUnicodeMapAreDecodedAgain) {
    test::PdfBuilder pdf;
    test::FontOptions font;
    // F1's map gives 'A' one character and 'B' two characters. F2 has no map, so 'C' is decoded
    // without one.
    font.toUnicode = test::ToUnicodeCMap({{'A', U"\u0416"}, {'B', U"fi"}});
    pdf.addStandardFont("F1", "Helvetica", font);
    pdf.addStandardFont("F2", "Helvetica");
    ASSERT_TRUE(WalkContent("BT /F1 12 Tf 72 700 Td (AB) Tj /F2 12 Tf (C) Tj ET", &pdf));
    auto runs = testing::Runs(Page());
    ASSERT_EQ(runs.size(), 3u);
    std::vector<std::u16string> before;
    for (auto* run : runs) {
        before.push_back(run->text);
        // Each run's text is replaced and the run marked unmapped, so the remap has to rebuild the
        // text from the run's own codes and font.
        run->text = u" ";
        run->unmapped = true;
    }
    layout::RemapUnmappedText(Page(), RemapRunText);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i]->text, before[i]);
        EXPECT_FALSE(runs[i]->unmapped);
    }
    // The first run holds only the mapped text of 'A', so 'A' forms a run on its own.
    EXPECT_EQ(before[0], u"\u0416");

    // A run without a usable code stays as it is.
    runs[0]->source_text_ref = -1;
    runs[0]->text = u" ";
    runs[0]->unmapped = true;
    std::u16string text;
    bool unmapped = false;
    bool caps = false;
    EXPECT_FALSE(RemapRunText(*runs[0], &text, &unmapped, &caps));
}

}  // namespace
}  // namespace orvel::engine

namespace orvel::engine {
namespace {

// ---- pictures in front of the text ----

TEST_F(EngineTest, ALoadedPageMarksThePicturesNoLaterObjectCovers) {
    struct Case {
        const char* name;
        std::string text;
        bool uncovered;
    };
    const std::vector<Case> cases = {
        {"text beside", "BT /F1 12 Tf 72 700 Td (Text well above the picture.) Tj ET", true},
        {"text over it", "BT /F1 12 Tf 120 200 Td (Text over the picture.) Tj ET", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfBuilder pdf;
        testing::AddPictureUnderTextPage(pdf, c.text);
        const auto path = dir_.path() / (std::string(c.name) + ".pdf");
        pdf.save(path);
        ASSERT_TRUE(doc_.Open(path));
        doc_.SetOutputMode(model::kOutputDoc);
        int width = 0;
        int height = 0;
        model::tRect margins;
        ASSERT_TRUE(doc_.LoadPage(0, &width, &height, &kDefaultMargins, &margins));
        std::vector<model::PDFImage*> images;
        // Recurses into nested domains, so an image placed inside a group is still found.
        std::function<void(model::PDFObjectDomain&)> collect = [&](model::PDFObjectDomain& d) {
            for (int i = 0; i < d.GetCount(); ++i) {
                model::PDFObject* o = d.GetAt(i);
                if (o == nullptr)
                    continue;
                if (o->GetType() == model::kObjectImage)
                    images.push_back(static_cast<model::PDFImage*>(o));
                else if (o->GetType() == model::kObjectDomain)
                    collect(*static_cast<model::PDFObjectDomain*>(o));
            }
        };
        collect(Page());
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0]->uncovered, c.uncovered);
    }
}

}  // namespace
}  // namespace orvel::engine
