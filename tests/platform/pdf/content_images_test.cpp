// Image elements: XObject and inline images decoded to byte-aligned rows
// (most significant bit first), image masks, Decode arrays, SMask, colour-key
// and stencil Mask; the images Ghostscript writes (DCT and CCITT G4).
#include <gtest/gtest.h>

#include <string>

#include "platform/pdf/document.h"
#include "platform/pdf/element.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

using test::ImageSpec;
using test::PdfBuilder;

// Copies a string's bytes into a vector for comparison with sample buffers. Literals holding \0
// are wrapped in std::string with an explicit length, because a string_view built from a plain
// char pointer stops at the first zero byte.
std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// The fixture builds the page, keeps the opened document in doc_ for the rest of the test, and
// checks element kinds.
class ContentImages : public ::testing::Test {
protected:
    // Adds content as a page, reopens the whole PDF from memory into doc_ (replacing any earlier
    // document) and interprets page 0 with default options.
    ElementList Page(PdfBuilder& pdf, const std::string& content) {
        pdf.addPage(content);
        doc_ = Document::OpenMemory(pdf.saveToString(), "images");
        return InterpretPage(doc_->page(0));
    }
    // The checks are non-fatal, so a short list or a wrong kind is reported and the test goes on.
    // list.at still throws on an index past the end, and the static_cast assumes the kind check
    // held.
    static const ImageElement& Image(const ElementList& list, std::size_t i) {
        EXPECT_GT(list.size(), i);
        EXPECT_EQ(list.at(i)->kind(), ElementKind::kImage);
        return static_cast<const ImageElement&>(*list.at(i));
    }

    Instance instance_;
    std::unique_ptr<Document> doc_;
};

// Short data is padded with blank rows, but a large image from a handful of bytes is damage.
TEST_F(ContentImages, ShortDataIsPaddedUnlessAlmostNothingOfALargeImageIsThere) {
    // Three images share one page: Im1 is half there, Im2 claims 400,000,000 bytes from 8, and Im3
    // claims 25,000,000 with 65,536 present.
    PdfBuilder pdf;
    ImageSpec truncated;  // 4 x 4 grey, two rows there
    truncated.width = 4;
    truncated.height = 4;
    truncated.colorSpace = "DeviceGray";
    truncated.samples = "\x10\x20\x30\x40\x50\x60\x70\x80";
    pdf.addImage("Im1", truncated);
    ImageSpec hollow = truncated;  // 20,000 x 20,000 grey: 400 MB from 8 bytes
    hollow.width = 20000;
    hollow.height = 20000;
    pdf.addImage("Im2", hollow);
    ImageSpec large_truncated = hollow;  // 5,000 x 5,000: 25 MB, 64 KB of it there
    large_truncated.width = 5000;
    large_truncated.height = 5000;
    large_truncated.samples = std::string(65536, '\x7F');
    pdf.addImage("Im3", large_truncated);
    ElementList list = Page(pdf, "/Im1 Do /Im2 Do /Im3 Do");
    ASSERT_EQ(list.size(), 3u);
    // Im1 needs 4 x 4 = 16 bytes, so the 8 given are followed by 8 zero bytes of padding.
    EXPECT_EQ(Image(list, 0).samples(),
              Bytes(std::string("\x10\x20\x30\x40\x50\x60\x70\x80\0\0\0\0\0\0\0\0", 16)));
    // Im2 still has an element in the list. The failure comes only from samples(), which must
    // throw an Error with kBadObject and a message naming the size and the bytes found; if it
    // returns instead, the test fails.
    try {
        (void)Image(list, 1).samples();
        ADD_FAILURE() << "a 400 MB image was made from 8 bytes";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kBadObject);
        EXPECT_NE(std::string(e.what()).find("20000 x 20000 holds only 8 bytes"), std::string::npos)
            << e.what();
    }
    // Im3 is padded to its full 5,000 x 5,000 = 25,000,000 bytes. Index 65535 is the last byte
    // from the stream and 65536 is the first zero of padding.
    const std::vector<std::uint8_t>& kept = Image(list, 2).samples();
    ASSERT_EQ(kept.size(), 25000000u);
    EXPECT_EQ(kept[65535], 0x7F);
    EXPECT_EQ(kept[65536], 0);
}

// Rows are byte aligned: width x components x bits is rounded up to whole bytes. So 3 x 1 x 2 = 6
// bits gives 1 byte a row, and 3 x 3 x 1 = 9 bits gives 2.
TEST_F(ContentImages, PackedSamplesKeepByteAlignedRows) {
    PdfBuilder pdf;
    ImageSpec gray2;  // 3 x 2 at 2 bits: 6 bits a row, one byte each
    gray2.width = 3;
    gray2.height = 2;
    gray2.bitsPerComponent = 2;
    gray2.colorSpace = "DeviceGray";
    gray2.samples = "\xE4\x1B";  // 3 2 1 (0) / 0 1 2 (3)
    pdf.addImage("Im1", gray2);
    ImageSpec rgb1;  // 3 x 1 RGB at 1 bit: 9 bits, two bytes
    rgb1.width = 3;
    rgb1.height = 1;
    rgb1.bitsPerComponent = 1;
    rgb1.samples = "\xA5\x80";
    rgb1.filter = test::ImageFilter::Raw;
    pdf.addImage("Im2", rgb1);
    ElementList list = Page(pdf, "/Im1 Do /Im2 Do");
    ASSERT_EQ(list.size(), 2u);
    const ImageElement& a = Image(list, 0);
    EXPECT_EQ(a.rowBytes(), 1u);
    EXPECT_EQ(a.samples(), Bytes("\xE4\x1B"));
    const ImageElement& b = Image(list, 1);
    EXPECT_EQ(b.components(), 3);
    EXPECT_EQ(b.rowBytes(), 2u);
    EXPECT_EQ(b.samples(), Bytes("\xA5\x80"));
    // Each XObject image carries a positive object number of its own.
    EXPECT_GT(a.object_number, 0);
    EXPECT_NE(a.object_number, b.object_number);
}

// 10 pixels at 1 bit take 2 bytes a row, so 2 rows give the 4 sample bytes. These stay as stored
// while Decode is only recorded. A mask has no colour space; it paints with the fill in force,
// here the red from 1 0 0 rg, held as fixed-point values.
TEST_F(ContentImages, ImageMaskKeepsDecodeAndFillColour) {
    PdfBuilder pdf;
    ImageSpec mask;
    mask.width = 10;
    mask.height = 2;
    mask.imageMask = true;
    mask.samples = std::string("\xFF\xC0\x01\x40", 4);
    mask.decode = "[1 0]";
    pdf.addImage("M", mask);
    ElementList list = Page(pdf, "1 0 0 rg /M Do");
    const ImageElement& m = Image(list, 0);
    EXPECT_TRUE(m.image_mask);
    EXPECT_EQ(m.bits_per_component, 1);
    EXPECT_EQ(m.colour_space, nullptr);
    EXPECT_EQ(m.decode, (std::vector<double>{1, 0}));
    EXPECT_EQ(m.samples(), Bytes(std::string("\xFF\xC0\x01\x40", 4)));
    EXPECT_EQ(m.gstate.fill.space->family(), ColourFamily::kDeviceRGB);
    EXPECT_EQ(m.gstate.fill.values, (std::vector<Fixed>{kFixedOne, 0, 0}));
}

// Three masking forms: S has a soft mask image with its own samples, K has a colour-key Mask array
// of min and max pairs per component, and T has a Mask naming a separate stencil image stream by
// object reference.
TEST_F(ContentImages, SoftMaskColourKeyAndStencilMask) {
    PdfBuilder pdf;
    ImageSpec soft;
    soft.width = 2;
    soft.height = 1;
    soft.colorSpace = "DeviceGray";
    soft.samples = "\x10\x20";
    soft.smask = std::string("\x00\xff", 2);
    soft.interpolate = true;
    pdf.addImage("S", soft);
    // The stencil has no BitsPerComponent; as an image mask, its 2 pixels fit in one byte.
    const int stencil = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ImageMask true >>", "\x40");
    const int keyed = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
        "/ColorSpace /DeviceRGB /Mask [0 10 0 10 250 255] >>",
        "\x01\x02\xfb\x05\x05\x05");
    const int masked = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
        "/ColorSpace /DeviceGray /Mask " +
            std::to_string(stencil) + " 0 R >>",
        "\x07\x08");
    // Streams added directly are bound as XObjects through indirect references of the form N 0 R.
    pdf.addResource("XObject", "K", std::to_string(keyed) + " 0 R");
    pdf.addResource("XObject", "T", std::to_string(masked) + " 0 R");
    ElementList list = Page(pdf, "/S Do /K Do /T Do");
    ASSERT_EQ(list.size(), 3u);

    const ImageElement& s = Image(list, 0);
    EXPECT_TRUE(s.interpolate);
    ASSERT_TRUE(s.smask);
    EXPECT_EQ(s.smask->width, 2);
    EXPECT_EQ(s.smask->samples(), Bytes(std::string("\x00\xff", 2)));

    const ImageElement& k = Image(list, 1);
    EXPECT_EQ(k.colour_key, (std::vector<int>{0, 10, 0, 10, 250, 255}));
    // Colour keying leaves the samples whole: 2 pixels x 3 components = 6 bytes, with the key kept
    // as integers.
    EXPECT_EQ(k.samples().size(), 6u);

    const ImageElement& t = Image(list, 2);
    ASSERT_TRUE(t.mask);
    EXPECT_TRUE(t.mask->image_mask);
    EXPECT_EQ(t.mask->samples(), Bytes("\x40"));
    EXPECT_EQ(t.samples(), Bytes("\x07\x08"));
}

TEST_F(ContentImages, InlineImagesExpandAbbreviationsAndDecodeFilters) {
    PdfBuilder pdf;
    pdf.addResource("ColorSpace", "Pal", "[/Indexed /DeviceRGB 1 <FF000000FF00>]");
    // The first image's hex data 00ff> decodes to two bytes. The second has 4 pixels at 1 bit, one
    // byte a row for two rows. The third gives its filter as an array and decodes a0> to one byte.
    ElementList list = Page(pdf,
                            "q 4 0 0 2 0 0 cm BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 00ff> EI Q "
                            "BI /W 4 /H 2 /BPC 1 /CS /Pal /D [1 0] /I true ID \x90\x60 EI "
                            "BI /IM true /W 3 /H 1 /F [/AHx] ID a0> EI");
    ASSERT_EQ(list.size(), 3u);
    const ImageElement& g = Image(list, 0);
    // Inline images have no XObject reference and object number 0, and they take the CTM in force,
    // here 4 0 0 2 from cm.
    EXPECT_TRUE(g.xobject.isNull());
    EXPECT_EQ(g.object_number, 0);
    EXPECT_EQ(g.matrix, (FixedMatrix{4 * kFixedOne, 0, 0, 2 * kFixedOne, 0, 0}));
    EXPECT_EQ(g.colour_space->family(), ColourFamily::kDeviceGray);
    EXPECT_EQ(g.samples(), Bytes(std::string("\x00\xff", 2)));

    const ImageElement& p = Image(list, 1);
    EXPECT_EQ(p.colour_space->family(), ColourFamily::kIndexed);
    EXPECT_EQ(p.colour_space->hival(), 1);
    EXPECT_EQ(p.colour_space->lookup(), Bytes(std::string("\xFF\x00\x00\x00\xFF\x00", 6)));
    EXPECT_EQ(p.decode, (std::vector<double>{1, 0}));
    EXPECT_TRUE(p.interpolate);
    EXPECT_EQ(p.samples(), Bytes("\x90\x60"));

    const ImageElement& m = Image(list, 2);
    EXPECT_TRUE(m.image_mask);
    EXPECT_EQ(m.samples(), Bytes("\xa0"));
}

// The short image needs 4 x 2 = 8 bytes and gets 3 plus 5 zero bytes. The image without Width and
// the one with 3 bits per component give no element and are counted instead.
TEST_F(ContentImages, ShortDataIsPaddedAndBadSizesGiveNoImage) {
    PdfBuilder pdf;
    const int shortImage = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
        "/ColorSpace /DeviceGray >>",
        "\x01\x02\x03");
    const int noWidth = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
        ">>",
        "\x01");
    const int badDepth = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 3 "
        "/ColorSpace /DeviceGray >>",
        "\x01");
    pdf.addResource("XObject", "A", std::to_string(shortImage) + " 0 R");
    pdf.addResource("XObject", "B", std::to_string(noWidth) + " 0 R");
    pdf.addResource("XObject", "C", std::to_string(badDepth) + " 0 R");
    pdf.addPage("/A Do /B Do /C Do");
    // The document is built by hand rather than through Page so that a report can be passed in the
    // options.
    doc_ = Document::OpenMemory(pdf.saveToString(), "images");
    InterpretReport report;
    InterpreterOptions options;
    options.report = &report;
    ElementList list = InterpretPage(doc_->page(0), options);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(Image(list, 0).samples(), Bytes(std::string("\x01\x02\x03\0\0\0\0\0", 8)));
    // Both dropped images are counted here, and neither adds to the list.
    EXPECT_EQ(report.skipped_images, 2);
}

// JPX images may leave /ColorSpace and /BitsPerComponent to the codestream.
TEST_F(ContentImages, JpxWithoutColourSpaceTakesItsComponentsFromTheData) {
    // The test needs the external opj_compress encoder and is skipped where it cannot be found.
    if (!test::HaveProgram("opj_compress"))
        GTEST_SKIP() << "opj_compress is missing";
    test::TempDir dir;
    std::string rgb;
    // Fifteen bytes, 5 RGB pixels with values 0, 16, up to 224, written as a binary PPM.
    for (int i = 0; i < 5 * 3; ++i)
        rgb += static_cast<char>(i * 16);
    test::WriteFileBytes(dir / "c.ppm", "P6\n5 1\n255\n" + rgb);
    auto r = test::RunCommand({"opj_compress", "-n", "1", "-i", (dir / "c.ppm").string(), "-o",
                               (dir / "c.jp2").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    PdfBuilder pdf;
    // The image dictionary has no ColorSpace or BitsPerComponent, so both must come from the JP2
    // data: three 8-bit components. The decoded samples must equal the input exactly.
    const int jpx = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width 5 /Height 1 /Filter /JPXDecode >>",
        test::ReadFileBytes(dir / "c.jp2"));
    pdf.addResource("XObject", "J", std::to_string(jpx) + " 0 R");
    ElementList list = Page(pdf, "/J Do");
    const ImageElement& j = Image(list, 0);
    ASSERT_TRUE(j.colour_space);
    EXPECT_EQ(j.colour_space->family(), ColourFamily::kDeviceRGB);
    EXPECT_EQ(j.bits_per_component, 8);
    EXPECT_EQ(j.samples(), Bytes(rgb));
}

TEST_F(ContentImages, GhostscriptDctAndCcittImages) {
    // The images in this fixture may sit inside forms or marked-content containers, so walk
    // recurses into both and collects images in drawing order.
    auto doc = Document::Open(test::FixturesDir() / "gs-images.pdf");
    ElementList list = InterpretPage(doc->page(0));
    std::vector<const ImageElement*> images;
    std::function<void(const ElementList&)> walk = [&](const ElementList& l) {
        for (const auto& e : l) {
            if (e->kind() == ElementKind::kImage) {
                images.push_back(static_cast<const ImageElement*>(e.get()));
            } else if (e->kind() == ElementKind::kForm) {
                walk(static_cast<const FormElement&>(*e).content);
            } else if (e->kind() == ElementKind::kContainer) {
                walk(static_cast<const ContainerElement&>(*e).content);
            }
        }
    };
    walk(list);
    // The element dump is printed if the count is wrong.
    ASSERT_EQ(images.size(), 2u) << DumpElements(list);

    const ImageElement& jpeg = *images[0];
    EXPECT_EQ(jpeg.width, 64);
    EXPECT_EQ(jpeg.components(), 3);
    ASSERT_EQ(jpeg.samples().size(), 64u * 64u * 3u);
    // Red grows with x (x * 4), blue falls (255 - 2x), within JPEG's error.
    const auto& px = jpeg.samples();
    // The indices fall in the first stored row. Pixel 63's red should be near 63 x 4 = 252, pixel
    // 0's blue near 255, and pixel 63's blue near 255 - 126 = 129, each within 12.
    EXPECT_NEAR(px[63 * 3], 252, 12);
    EXPECT_NEAR(px[2], 255, 12);
    EXPECT_NEAR(px[63 * 3 + 2], 129, 12);
    // 200 x 200 points, as drawn.
    EXPECT_NEAR(FixedToDouble(jpeg.matrix.a), 200, 0.01);

    // The fax image is 128 pixels at 1 bit, so 16 bytes a row; over 128 rows that makes 2048
    // bytes.
    const ImageElement& fax = *images[1];
    EXPECT_EQ(fax.width, 128);
    EXPECT_EQ(fax.bits_per_component, 1);
    ASSERT_EQ(fax.rowBytes(), 16u);
    const auto& bits = fax.samples();
    ASSERT_EQ(bits.size(), 16u * 128u);
    // 8-pixel squares: each byte is one square's row, alternating per byte
    // and per band of 8 rows (the image may be stored top-down or flipped
    // by its matrix, so compare the pattern, not the phase).
    for (int y = 0; y < 128; y += 9) {
        // Rows step by 9 so that the rows sampled fall in different 8-row bands. b stops at 14 so
        // that b + 1 stays within the 16-byte row.
        for (int b = 0; b < 15; ++b) {
            const std::uint8_t here = bits[static_cast<std::size_t>(y * 16 + b)];
            EXPECT_TRUE(here == 0x00 || here == 0xFF);
            EXPECT_NE(here, bits[static_cast<std::size_t>(y * 16 + b + 1)]);
        }
    }
    // Rows 0 and 8 lie in neighbouring bands, so their first bytes must differ.
    EXPECT_NE(bits[0], bits[8 * 16]);
}

}  // namespace
}  // namespace orvel::pdf
