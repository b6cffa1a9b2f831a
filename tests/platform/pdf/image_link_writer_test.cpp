// Images with soft masks and link annotations made for new pages, read back
// by pdfimages, pdfinfo and our own reader.
#include <gtest/gtest.h>

#include "platform/pdf/content_writer.h"
#include "platform/pdf/document_writer.h"
#include "platform/pdf/error.h"
#include "platform/pdf/image_writer.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "platform/pdf/link_annotation.h"
#include "platform/pdf/page_edit.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

using test::RunCommand;

// The rectangle is given as left, top, right, bottom and so spans a 300 by 300 page; the link test
// below shows the order, where {10, 40, 90, 20} is written back as [ 10 20 90 40 ].
const FixedRect kPage{0, 300 * kFixedOne, 300 * kFixedOne, 0};

class ImageLinkWriterTest : public ::testing::Test {
protected:
    // Draws the image through its matrix, which stretches the unit square to 200 by 100 and moves
    // it by 50 on each axis; the soft-mask test reads the 50 back from the interpreted element.
    void Place(Document& doc, const Page& page, const CosObject& image) {
        auto e = std::make_shared<ImageElement>();
        e->xobject = image;
        e->matrix = FixedMatrix{200 * kFixedOne, 0, 0, 100 * kFixedOne, 50 * kFixedOne, 50 * kFixedOne};
        ContentWriter writer(doc);
        writer.add(*e);
        writer.writeToPage(page);
    }

    Instance instance_;
    test::TempDir dir_;
};

TEST_F(ImageLinkWriterTest, ImageWithSoftMaskReadsBack) {
    auto doc = Document::New();
    Page page = CreatePage(*doc, -1, kPage);
    // Four pixels wide, three high and three components: twelve pixels, so the loop below pushes
    // 36 samples, the count pdfimages reports as 4 x 3 rgb.
    RasterImage raster{4, 3, 3, {}};
    for (int i = 0; i < 12; ++i) {
        raster.samples.push_back(static_cast<std::uint8_t>(i * 20));
        raster.samples.push_back(static_cast<std::uint8_t>(255 - i * 20));
        // The third component alternates 0 and 255 from pixel to pixel, so a reader that shifted
        // samples by one pixel would fail the comparison at the end.
        raster.samples.push_back(static_cast<std::uint8_t>(i & 1 ? 255 : 0));
    }
    ImageOptions options;
    // One gray sample per pixel, twelve in all, rising from 0 to 231 in steps of 21; pdfimages
    // lists them as a separate smask row of 4 x 3 gray.
    for (int i = 0; i < 12; ++i)
        options.soft_mask.push_back(static_cast<std::uint8_t>(i * 21));
    options.intent = "RelativeColorimetric";
    Place(*doc, page, CreateImage(*doc, raster, options));
    SaveDocument(*doc, dir_ / "image.pdf");

    const auto path = (dir_ / "image.pdf").string();
    EXPECT_EQ(RunCommand({"qpdf", "--check", path}).exitCode, 0);
    auto list = RunCommand({"pdfimages", "-list", path});
    EXPECT_NE(list.output.find("image       4     3  rgb     3   8  image"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("smask       4     3  gray    1   8  image"), std::string::npos) << list.output;

    auto reread = Document::Open(dir_ / "image.pdf");
    ElementList back = InterpretPage(reread->page(0));
    // The soft mask comes back attached to the image, not as a second element, so the page holds
    // exactly one element.
    ASSERT_EQ(back.size(), 1u);
    const auto* image = back[0]->as<ImageElement>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->samples(), raster.samples);
    ASSERT_NE(image->smask, nullptr);
    EXPECT_EQ(image->smask->samples(), options.soft_mask);
    EXPECT_EQ(back[0]->matrix.h, 50 * kFixedOne);
}

TEST_F(ImageLinkWriterTest, JpegIsStoredAsItIs) {
    const auto jpeg_path = dir_ / "red.jpg";
    auto made = RunCommand({"/usr/bin/python3", "-c",
                            "import sys; from PIL import Image; "
                            "Image.new('RGB', (16, 8), (255, 0, 0)).save(sys.argv[1], quality=90)",
                            jpeg_path.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string jpeg = test::ReadFileBytes(jpeg_path);
    auto doc = Document::New();
    Page page = CreatePage(*doc, -1, kPage);
    CosObject image = CreateJpegImage(*doc, jpeg, 16, 8, 3);
    // The stored stream bytes equal the file's bytes, so the JPEG is embedded without being
    // decoded or re-encoded.
    EXPECT_EQ(image.rawData(), std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
    Place(*doc, page, image);
    SaveDocument(*doc, dir_ / "jpeg.pdf");
    auto list = RunCommand({"pdfimages", "-list", (dir_ / "jpeg.pdf").string()});
    EXPECT_NE(list.output.find("image      16     8  rgb     3   8  jpeg"), std::string::npos) << list.output;
}

TEST_F(ImageLinkWriterTest, InconsistentImagesAreRefused) {
    auto doc = Document::New();
    // A 4 by 4 image with three components needs 48 samples; 47 is one short.
    RasterImage short_samples{4, 4, 3, std::vector<std::uint8_t>(47)};
    RasterImage two_components{2, 2, 2, std::vector<std::uint8_t>(8)};
    RasterImage fine{2, 2, 1, std::vector<std::uint8_t>(4)};
    ImageOptions bad_mask;
    // Three mask samples for a 2 by 2 image that has four pixels.
    bad_mask.soft_mask.resize(3);
    EXPECT_THROW(CreateImage(*doc, short_samples), Error);
    EXPECT_THROW(CreateImage(*doc, two_components), Error);
    EXPECT_THROW(CreateImage(*doc, fine, bad_mask), Error);
    EXPECT_THROW(CreateJpegImage(*doc, "not a jpeg", 2, 2, 3), Error);
}

TEST_F(ImageLinkWriterTest, UriAndPageLinks) {
    auto doc = Document::New();
    Page first = CreatePage(*doc, -1, kPage);
    Page second = CreatePage(*doc, 0, kPage);
    CosObject uri = AddLinkAnnotation(*doc, first, FixedRect{10 * kFixedOne, 40 * kFixedOne, 90 * kFixedOne, 20 * kFixedOne});
    SetUriAction(uri, "https://example.org/a?b=c");
    // The target is known only later (Helper's internal links).
    CosObject internal = AddLinkAnnotation(*doc, first, FixedRect{10 * kFixedOne, 80 * kFixedOne, 90 * kFixedOne, 60 * kFixedOne});
    // The top coordinate 250 plus kFixedHalf is read back as 250.5 from the destination array's
    // fourth entry, after the page and the XYZ name.
    SetLinkDestination(internal, doc->page(1), 72 * kFixedOne, 250 * kFixedOne + kFixedHalf);
    SaveDocument(*doc, dir_ / "links.pdf");

    const auto path = (dir_ / "links.pdf").string();
    EXPECT_EQ(RunCommand({"qpdf", "--check", path}).exitCode, 0);
    auto urls = RunCommand({"pdfinfo", "-url", path});
    EXPECT_NE(urls.output.find("https://example.org/a?b=c"), std::string::npos) << urls.output;

    auto back = Document::Open(dir_ / "links.pdf");
    auto annots = back->page(0).annotations();
    ASSERT_EQ(annots.size(), 2u);
    EXPECT_EQ(AnnotationSubtype(annots[0]), "Link");
    // A border width of 0 is expected, so the link draws no visible border.
    EXPECT_EQ(annots[0].get("BS").get("W").intValue(-1), 0);
    EXPECT_EQ(annots[0].get("Rect").unparse(), "[ 10 20 90 40 ]");
    CosObject dest = annots[1].get("Dest");
    EXPECT_EQ(back->pageIndexOf(dest.at(0)), 1);
    EXPECT_EQ(dest.at(1).nameValue(), "XYZ");
    EXPECT_EQ(dest.at(3).numberValue(), 250.5);

    // A destination in another document is refused.
    auto other = Document::New();
    CreatePage(*other, -1, kPage);
    // A target page that belongs to another document throws instead of writing a reference across
    // documents.
    EXPECT_THROW(SetLinkDestination(internal, other->page(0), 0, 0), Error);
}

}  // namespace
}  // namespace orvel::pdf
