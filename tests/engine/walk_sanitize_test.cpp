// Hostile image and path data through the content walk: each page must walk without a
// crash or a read outside its buffers, and what cannot be shown is left out.
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "model/objects/object_domain.h"

namespace orvel::engine::testing {
namespace {

// No members of its own: each test goes through EngineTest's Walk, Page, Shapes, doc_ and dir_.
class WalkSanitizeTest : public EngineTest {};

// Each case builds an image XObject from a damaged dictionary and data, draws it, then draws a
// filled rectangle and an inline image. The walk must succeed and keep at least the rectangle,
// whatever becomes of the image.
TEST_F(WalkSanitizeTest, DamagedImages) {
    // 2 x 2 pixels x 3 RGB components at 8 bits is 12 bytes, the exact size for a well-formed 2 x
    // 2 DeviceRGB image. Cases that reuse it put the damage only in the dictionary.
    const std::string rgb2x2(12, '\x7F');
    struct Case {
        const char* name;
        // Spliced in just after these keys, so it can add, repeat or contradict any image key.
        std::string dict;  // after /Type /XObject /Subtype /Image
        std::string data;
    } cases[] = {
        {"data too short", "/Width 50 /Height 50 /ColorSpace /DeviceRGB /BitsPerComponent 8",
         "abc"},
        {"no data", "/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", ""},
        {"bit depth 3", "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 3", rgb2x2},
        {"bit depth 0", "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 0", rgb2x2},
        {"zero size", "/Width 0 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", rgb2x2},
        {"negative size", "/Width -5 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", rgb2x2},
        {"short decode",
         "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1]", rgb2x2},
        {"colour key of the wrong length",
         "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 10]", rgb2x2},
        {"colour key 16-bit",
         "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16 "
         "/Mask [0 65535 0 65535 0 65535]",
         std::string(6, '\x10')},
        {"indexed with a short table",
         "/Width 8 /Height 1 /ColorSpace [/Indexed /DeviceRGB 255 <FF0000>] /BitsPerComponent 8",
         std::string("\x00\x01\x02\xFF\x10\x20\x30\x40", 8)},
        {"indexed 1-bit",
         "/Width 8 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] "
         "/BitsPerComponent 1 /Decode [1 0]",
         std::string("\xAA", 1)},
        {"stencil with a soft mask",
         "/Width 8 /Height 1 /ImageMask true /SMask << /Type /XObject /Subtype /Image /Width 1 "
         "/Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 0 >>",
         std::string("\x0F", 1)},
        {"huge soft mask of another size",
         "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask "
         "<< /Type /XObject /Subtype /Image /Width 3000 /Height 1 /ColorSpace /DeviceGray "
         "/BitsPerComponent 1 /Length 0 >>",
         rgb2x2},
        {"soft mask of depth 16 and one pixel",
         "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask "
         "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
         "/BitsPerComponent 16 /Length 1 >>",
         rgb2x2},
        {"mask image of another size",
         "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask "
         "<< /Type /XObject /Subtype /Image /Width 7 /Height 3 /ImageMask true /Length 0 >>",
         rgb2x2},
        {"unknown colour space", "/Width 2 /Height 2 /ColorSpace /Nonsense /BitsPerComponent 8",
         rgb2x2},
        {"CMYK 16-bit", "/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 16",
         std::string(8, '\x80')},
    };
    // Each case gets a fresh builder, so no object or resource carries over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfBuilder pdf;
        // The returned object number is what the resource entry below refers to as "N 0 R".
        const int image =
            pdf.addStreamObject("<< /Type /XObject /Subtype /Image " + c.dict + " >>", c.data);
        pdf.addResource("XObject", "Im", std::to_string(image) + " 0 R");
        // The image is drawn 20 points a side at (10, 10). The inline image is a sound one: 3 x 1
        // gray pixels at 8 bits, matching its three data bytes.
        pdf.addPage(
            "q 20 0 0 20 10 10 cm /Im Do Q 0 0 5 5 re f BI /W 3 /H 1 /CS /G /BPC 8 ID "
            "\x01\x02\x03 EI");
        ASSERT_TRUE(Walk(pdf));
        EXPECT_GE(Page().GetCount(), 1);  // the rectangle at least
    }
}

// Unbalanced or operand-starved path operators, unmatched q, huge and all-zero matrices, font
// sizes of 1e20 and 0, and an unknown font name. The walk only has to return true; nothing it
// produces is checked.
TEST_F(WalkSanitizeTest, DamagedPathsAndText) {
    const char* contents[] = {
        "10 10 m 20 20 l 30 h f",
        "h h h f",
        "10 10 20 20 re re re W n 0 0 5 5 re f",
        "q q q 1e30 0 0 1e30 0 0 cm 0 0 1 1 re f Q",
        "0 0 0 0 0 0 cm 0 0 10 10 re f",
        "BT /F1 1e20 Tf (abc) Tj ET",
        "BT /F1 12 Tf 0 0 0 0 0 0 Tm (abc) Tj ET",
        "BT /F1 12 Tf 7 Tr (abc) Tj ET BT /F1 0 Tf 7 Tr (x) Tj ET 0 0 9 9 re f",
        "BT /Missing 12 Tf (abc) Tj ET",
    };
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage(content);
        EXPECT_TRUE(Walk(pdf));
    }
}

// A text field with a long value in a large font (found by fuzzing the conversion: the
// value's width overflowed): the field's box holds the whole value.
TEST_F(WalkSanitizeTest, ALongFieldValueInALargeFont) {
    // 18 points is an ordinary size. At 1000 points, 6000 characters of Helvetica's x (500 units
    // wide) span about 3,000,000 points, far past what 16.16 values hold.
    for (const char* size : {"18", "1000"}) {
        SCOPED_TRACE(size);
        test::PdfBuilder pdf;
        pdf.addPage("");
        const int helv = pdf.addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        // The field's default resources map /Helv to the Helvetica object, so the /DA string's
        // /Helv can be resolved.
        pdf.setCatalogEntry("AcroForm", "<< /Fields [] /DR << /Font << /Helv " +
                                            std::to_string(helv) + " 0 R >> >> >>");
        const std::string value(6000, 'x');
        pdf.addAnnotation(0, std::string("<< /Subtype /Widget /Rect [100 600 350 620] /FT /Tx "
                                         "/DA (/Helv ") +
                                 size + " Tf 0 g) /V (" + value + ") >>");
        const auto path = dir_.path() / ("field" + std::string(size) + ".pdf");
        pdf.save(path);
        ASSERT_TRUE(doc_.Open(path));
        // The output mode is set after Open and before WalkPage, so that page's walk runs in
        // document output mode.
        doc_.SetOutputMode(model::kOutputDoc);
        ASSERT_TRUE(doc_.WalkPage(0));
        std::string text;
        // Only text-box domains count. Their runs are joined in the order the domains come back,
        // so all 6000 characters must land in them unsplit and unduplicated.
        for (auto* d : ObjectsOf<model::PDFObjectDomain>(Page(), model::kObjectDomain)) {
            if (d->IsTextBox())
                text += RunText(Runs(*d));
        }
        EXPECT_EQ(text, value);
    }
}

// An appearance whose box, turned by its matrix, spans more than the 16.16 range (found by
// fuzzing the conversion: the box's width overflowed): it is shrunk onto the annotation's
// rectangle like any other.
TEST_F(WalkSanitizeTest, AnAppearanceBoxBeyondTheFixedRange) {
    test::PdfBuilder pdf;
    pdf.addPage("");
    // The BBox bottom of about -7.4e8 is far outside the 16.16 range, which ends near +/-32768.
    // The quarter-turn matrix swaps that height into the box's width.
    const int ap = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Form /BBox [0 -742556482.8 118.8 11.3] "
        "/Matrix [0 1 -1 0 0 0] /Resources << >> >>",
        "0 1 0 rg 0 0 10 10 re f");
    pdf.addAnnotation(0, "<< /Subtype /Square /Rect [372 330 386 470] /AP << /N " +
                             std::to_string(ap) + " 0 R >> >>");
    ASSERT_TRUE(Walk(pdf));
    // Exactly one shape is expected: the appearance's green 10 x 10 square, shrunk onto the
    // annotation.
    ASSERT_EQ(Shapes(Page()).size(), 1u);
    for (const auto* shape : Shapes(Page())) {
        model::tRect r;
        ASSERT_TRUE(shape->GetBounds(&r, false));
        // The walk leaves the page 792 points down (y still up).
        EXPECT_GE(std::min(r.left, r.right), F(372) - F(0.01));
        EXPECT_LE(std::max(r.left, r.right), F(386) + F(0.01));
        EXPECT_GE(std::min(r.top, r.bottom), F(330 - 792) - F(0.01));
        EXPECT_LE(std::max(r.top, r.bottom), F(470 - 792) + F(0.01));
    }
}

}  // namespace
}  // namespace orvel::engine::testing
