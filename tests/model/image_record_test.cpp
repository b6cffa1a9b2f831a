/*
 * Checks how image records are made from packed DIB pictures. It covers the choice between DIB and
 * PNG bytes, encoding left for later, reduction of grey and one-colour pictures, sharing by key
 * and by content, file names, masks and transparent colours. It also checks the joining of
 * adjacent image strips on a page into one picture. Picture draws an Image, Source packs it into
 * an ImageRecordSource, and CreateImageRecord turns that into a record, entering it in the
 * PDFDocumentState when one is given. The Page fixture places PDFImages holding such records in an
 * object domain, and JoinImageStrips merges them.
 */
#include "model/objects/image_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/document_state.h"
#include "model/objects/object_domain.h"
#include "model/objects/pdf_image.h"
#include "model/statistics_keys.h"
#include "platform/image/codec.h"
#include "tests/support/test_support.h"

namespace orvel::model {
namespace {

using image::Image;
using image::MakeRgb;
using image::RgbQuad;

// A picture with a colour gradient (so that it is neither grey nor one
// colour) unless a single colour is given.
Image Picture(int width, int height, int bits, int colour = -1) {
    // A 1-bit picture is drawn at 1 bit. Every other picture is drawn at 24 bits and, for 8,
    // reduced only after all pixels are set.
    Image picture(width, height, bits == 1 ? 1 : 24);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (bits == 1) {
                // Alternating palette indices 0 and 1 in a checkerboard.
                picture.SetPixelIndex(x, y, static_cast<uint8_t>((x + y) & 1));
            } else if (colour >= 0) {
                picture.SetPixelColor(x, y, image::FromColorRef(static_cast<uint32_t>(colour)));
            } else {
                // The uint8_t casts wrap on wide pictures: at x = 40 the red value 280 becomes 24.
                picture.SetPixelColor(
                    x, y, MakeRgb(static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5), 200));
            }
        }
    }
    if (bits == 8) {
        picture.DecreaseBpp(8, false);
    }
    return picture;
}

// The record takes its own heap copy of the packed DIB, so the Image may go away. A key of -1
// means the picture has no key.
ImageRecordSource Source(const Image& picture, int key = -1) {
    ImageRecordSource s;
    const std::vector<uint8_t> dib = picture.CopyPackedDib();
    s.dib = image::AllocateHeapBytes(dib.size());
    std::memcpy(s.dib.get(), dib.data(), dib.size());
    s.dib_size = dib.size();
    s.key = key;
    s.width = picture.Width();
    s.height = picture.Height();
    s.bits_per_pixel = picture.BitsPerPixel();
    return s;
}

uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
    // The top byte is widened to uint32_t before the shift, so a value of 128 or more does not
    // shift into the sign bit of int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The cases show a picture with a side of 32 pixels or fewer staying a DIB at 24 bits, and so does
// the 1-bit picture. A 33 by 33 picture becomes PNG at either depth, as does any picture with
// force_png or a transparent colour.
TEST(ImageRecordTest, DibOrPngBySizeDepthAndTransparency) {
    struct Case {
        int width;
        int height;
        int bits;
        bool force_png;
        int transparent_colour;
        int format;
    } cases[] = {
        {32, 500, 24, false, -1, kPictureDib},        {500, 32, 24, false, -1, kPictureDib},
        {33, 33, 8, false, -1, kPicturePng},          {33, 33, 24, false, -1, kPicturePng},
        {300, 200, 1, false, -1, kPictureDib},        {20, 20, 24, true, -1, kPicturePng},
        {20, 20, 24, false, 0x00C80000, kPicturePng},
    };
    for (const Case& c : cases) {
        ImageRecordSource s = Source(Picture(c.width, c.height, c.bits));
        s.force_png = c.force_png;
        s.transparent_colour = c.transparent_colour;
        auto r = CreateImageRecord(std::move(s), nullptr);
        ASSERT_NE(r, nullptr) << c.width << "x" << c.height;
        EXPECT_EQ(r->format, c.format) << c.width << "x" << c.height << " at " << c.bits;
        EXPECT_EQ(r->width, c.width);
        EXPECT_EQ(r->height, c.height);
        // With no document to number it, the record's serial is 0.
        EXPECT_EQ(r->serial, 0);
        // Transparent exactly when a transparent colour was given.
        EXPECT_EQ(r->transparent, c.transparent_colour != -1);
        if (r->format == kPictureDib) {
            // Header, biClrUsed colour entries, biSizeImage bytes of rows.
            ASSERT_GE(r->bytes.size(), 40u);
            EXPECT_EQ(Le32(r->bytes, 0), 40u);
            // Compares the parsed header's own counts with the length actually stored.
            EXPECT_EQ(r->bytes.size(), 40 + 4 * Le32(r->bytes, 32) + Le32(r->bytes, 20));
        } else {
            EXPECT_EQ(image::DetectFormat(r->bytes), image::Format::kPng);
        }
    }
}

// A record whose encoding is left for later gets, once encoded, the bytes and the counts the
// record made at once has; left unencoded it has no bytes. Only keyed PNG pictures wait: a
// DIB and a picture without key (matched with its twins by its bytes) are encoded at once, and
// a picture without key identical to a waiting one still finds it as its twin.
TEST(ImageRecordTest, EncodingLeftForLaterGivesTheSameRecord) {
    struct Case {
        const char* name;
        int key;
        int width;
        bool waits;
    } cases[] = {
        {"keyed PNG", 7, 60, true},
        {"PNG without key", -1, 60, false},
        {"keyed DIB", 8, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image picture = Picture(c.width, 40, 24);
        PDFDocumentState now_doc;
        const auto now = CreateImageRecord(Source(picture, c.key), &now_doc);
        PDFDocumentState later_doc;
        ImageRecordSource source = Source(picture, c.key);
        source.encode_later = true;
        const auto later = CreateImageRecord(std::move(source), &later_doc);
        ASSERT_NE(now, nullptr);
        ASSERT_NE(later, nullptr);
        // Only the keyed PNG case waits. The others have their bytes at once, even though
        // encode_later was asked for.
        EXPECT_EQ(later->pending != nullptr, c.waits);
        EXPECT_EQ(later->bytes.empty(), c.waits);
        EXPECT_EQ(later->format, now->format);
        EXPECT_EQ(later->serial, now->serial);
        PDFStatistics counts;
        EncodePendingImages(later_doc.image_records, counts);
        EXPECT_EQ(later->pending, nullptr);
        EXPECT_TRUE(later->bytes == now->bytes);
        // An image encoded at creation is counted in the document's statistics, while a deferred
        // one is counted in the counts passed to EncodePendingImages. The two together must match
        // the record made at once.
        EXPECT_EQ(later_doc.statistics.Get(events::kEncodedImage) +
                      counts.Get(events::kEncodedImage),
                  now_doc.statistics.Get(events::kEncodedImage));
        EncodePendingImages(later_doc.image_records, counts);  // nothing waits any more
        // The second call finds nothing pending and adds nothing, so the counts stay at 1 for the
        // case that waited and 0 otherwise.
        EXPECT_EQ(counts.Get(events::kEncodedImage), c.waits ? 1 : 0);
    }

    PDFDocumentState doc;
    ImageRecordSource keyed = Source(Picture(60, 40, 24), 9);
    keyed.encode_later = true;
    const auto waiting = CreateImageRecord(std::move(keyed), &doc);
    ASSERT_NE(waiting, nullptr);
    ASSERT_NE(waiting->pending, nullptr);
    // No key, so it is matched by content. That encodes the waiting record, clearing pending and
    // filling bytes, and hands it back as the twin instead of adding a record.
    const auto twin = CreateImageRecord(Source(Picture(60, 40, 24)), &doc);
    EXPECT_EQ(twin, waiting);
    EXPECT_EQ(waiting->pending, nullptr);
    EXPECT_FALSE(waiting->bytes.empty());
    EXPECT_EQ(doc.image_records.size(), 1u);
}

TEST(ImageRecordTest, GreyAndOneColourPictures) {
    // One colour, a transparent colour of another: the transparency goes
    // and the small picture stays a DIB.
    ImageRecordSource s = Source(Picture(20, 20, 24, 0x00336699));
    s.transparent_colour = 0x00FFFFFF;
    // Every pixel is 0x00336699 and none carries the transparent colour, so the transparency is
    // dropped.
    auto r = CreateImageRecord(std::move(s), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->single_colour, 0x00336699);
    EXPECT_EQ(r->transparent_colour, -1);
    EXPECT_FALSE(r->transparent);
    EXPECT_EQ(r->format, kPictureDib);

    // The same colour as the transparent one keeps its transparency.
    s = Source(Picture(20, 20, 24, 0x00336699));
    s.transparent_colour = 0x00336699;
    r = CreateImageRecord(std::move(s), nullptr);
    EXPECT_TRUE(r->transparent);
    // Here the colour to hide is on every pixel, so the transparency stays and the picture goes to
    // PNG.
    EXPECT_EQ(r->format, kPicturePng);

    // Grey pixels: the record is grey and the picture is made 8-bit grey;
    // black and white only: 1 bit.
    Image grey(40, 40, 24);
    Image bw(40, 40, 24);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            grey.SetPixelColor(x, y, MakeRgb(x * 5, x * 5, x * 5));
            // Every third diagonal is white and the rest black, so only two grey levels occur.
            bw.SetPixelColor(x, y, (x + y) % 3 ? MakeRgb(0, 0, 0) : MakeRgb(255, 255, 255));
        }
    }
    PDFDocumentState doc;
    auto g = CreateImageRecord(Source(grey), &doc);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->grey);
    EXPECT_EQ(image::Decode(g->bytes).BitsPerPixel(), 8);
    auto b = CreateImageRecord(Source(bw), &doc);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->grey);
    EXPECT_EQ(b->format, kPicturePng);
    EXPECT_EQ(image::Decode(b->bytes).BitsPerPixel(), 1);
    // Both pictures count as grey images, which gives 2.
    EXPECT_EQ(doc.statistics.Get(model::events::kGreyImage), 2);
}

TEST(ImageRecordTest, RecordsAreSharedByKeyAndByContent) {
    PDFDocumentState doc;
    auto a = CreateImageRecord(Source(Picture(40, 40, 24), 12), &doc);
    auto again = CreateImageRecord(Source(Picture(40, 40, 24), 12), &doc);
    EXPECT_EQ(a, again);
    // Same pixels as the record with key 12, but another key gives another record. Serials follow
    // creation order within the document.
    auto other_object = CreateImageRecord(Source(Picture(40, 40, 24), 13), &doc);
    EXPECT_NE(other_object, a);  // records with keys are not compared by content
    EXPECT_EQ(doc.image_records.size(), 2u);
    EXPECT_EQ(FindImageRecord(doc, 13), other_object.get());
    EXPECT_EQ(FindImageRecord(doc, -1), nullptr);
    EXPECT_EQ(a->serial, 0);
    EXPECT_EQ(other_object->serial, 1);

    // Records without key share identical pictures.
    PDF_IMAGE_DATA* n1 = NewImageRecord(doc, {1, 2, 3}, 10, 10, -1, false);
    PDF_IMAGE_DATA* n2 = NewImageRecord(doc, {1, 2, 3}, 10, 10, -1, false);
    PDF_IMAGE_DATA* n3 = NewImageRecord(doc, {1, 2, 4}, 10, 10, -1, false);
    EXPECT_EQ(n1, n2);
    EXPECT_NE(n1, n3);
    EXPECT_EQ(n1->single_colour, -1);  // set, not left to chance
    EXPECT_EQ(n1->format, kPicturePng);
    // The two keyed records plus n1 and n3.
    EXPECT_EQ(doc.image_records.size(), 4u);

    // AddRef reports false for null, and Release ignores null. One AddRef and one Release bring n1
    // back to 0.
    EXPECT_TRUE(ImageRecordAddRef(n1));
    EXPECT_FALSE(ImageRecordAddRef(nullptr));
    ImageRecordRelease(n1);
    ImageRecordRelease(nullptr);
    EXPECT_EQ(n1->references, 0);
    RemoveAllImageRecords(doc);
    EXPECT_TRUE(doc.image_records.empty());
}

TEST(ImageRecordTest, FileNamesAndFiles) {
    PDFDocumentState doc;
    doc.image_name_prefix = "doc";
    PDF_IMAGE_DATA r;
    r.serial = 7;
    // The name is the directory, the document prefix, the serial and the extension for the format,
    // joined as they are.
    EXPECT_EQ(MakeImageFileName(doc, &r, kPicturePng, "/out/"), "/out/doc7.png");
    EXPECT_EQ(MakeImageFileName(doc, &r, kPictureDib, "/out/"), "/out/doc7.dib");
    // A format that is neither PNG nor DIB, or a null record, gives an empty name.
    EXPECT_EQ(MakeImageFileName(doc, &r, 4, "/out/"), "");
    EXPECT_EQ(MakeImageFileName(doc, nullptr, kPicturePng, "/out/"), "");

    test::TempDir dir;
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_TRUE(WriteBytesToFile(dir / "a.png", bytes, 3));
    EXPECT_EQ(test::ReadFileBytes(dir / "a.png"), std::string("\1\2\3"));
    // Fails when the directory does not exist.
    EXPECT_FALSE(WriteBytesToFile(dir / "missing" / "a.png", bytes, 3));
    // Null bytes fail before any file is made.
    EXPECT_FALSE(WriteBytesToFile(dir / "b.png", nullptr, 3));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.png"));
}

// The mask's first row is the picture's bottom row (the DIB's own order);
// an independent reader must see the transparent corner at the bottom
// left.
TEST(ImageRecordTest, AsymmetricMaskKeepsItsRows) {
    ImageRecordSource s = Source(Picture(40, 30, 24));
    // Mask values are 255 (opaque) by default. The mask has the picture's size, so no resampling
    // takes place.
    s.mask.assign(40 * 30, 255);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Mask rows 0 to 9 and columns 0 to 4 are transparent. Since mask row 0 is the bottom
            // row, a top-down reader sees this block in rows 20 to 29.
            s.mask[static_cast<std::size_t>(y) * 40 + x] = 0;
        }
    }
    s.mask_width = 40;
    s.mask_height = 30;
    auto r = CreateImageRecord(std::move(s), nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->format, kPicturePng);
    EXPECT_TRUE(r->transparent);

    if (!std::filesystem::exists("/usr/bin/python3") ||
        test::RunCommand({"/usr/bin/python3", "-c", "import PIL"}).exitCode != 0) {
        GTEST_SKIP() << "python3-pil is not installed";
    }
    test::TempDir dir;
    ASSERT_TRUE(WriteBytesToFile(dir / "m.png", r->bytes.data(), r->size()));
    // PIL counts rows from the top.
    auto out = test::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGBA'); "
         "print(im.size[0], im.size[1], im.getpixel((0, 29))[3], im.getpixel((4, 20))[3], "
         "im.getpixel((5, 29))[3], im.getpixel((0, 19))[3], im.getpixel((0, 0))[3])",
         (dir / "m.png").string()});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    // The expected values are the size, then alpha 0 at (0,29) and (4,20) inside the block. Alpha
    // is 255 at (5,29) just right of it, at (0,19) just above it, and at the top corner (0,0).
    EXPECT_EQ(out.output, "40 30 0 0 255 255 255\n");
}

TEST(ImageRecordTest, TransparentColourForHtmlBecomesAlpha) {
    Image picture = Picture(40, 40, 24);
    const RgbQuad key = MakeRgb(1, 2, 3);
    picture.SetPixelColor(7, 9, key);
    PDFDocumentState html;
    ImageRecordSource s = Source(picture);
    s.transparent_colour = static_cast<int>(ToColorRef(key));
    // Asks for the colour to be turned into alpha; the document is named html.
    s.transparent_colour_as_alpha = true;
    auto r = CreateImageRecord(std::move(s), &html);
    ASSERT_NE(r, nullptr);
    Image decoded = image::Decode(r->bytes);
    ASSERT_TRUE(decoded.HasAlpha());
    EXPECT_EQ(decoded.AlphaGet(7, 9), 0);
    // The gradient pixel next door, with red 56, green 45 and blue 200, is not the key colour, so
    // it stays opaque.
    EXPECT_EQ(decoded.AlphaGet(8, 9), 255);

    // Other outputs name the colour to the encoder instead.
    PDFDocumentState doc;
    s = Source(picture);
    s.transparent_colour = static_cast<int>(ToColorRef(key));
    r = CreateImageRecord(std::move(s), &doc);
    ASSERT_NE(r, nullptr);
    // The same picture with the same colour, but without the alpha request, carries the colour as
    // the decoded picture's transparent colour.
    EXPECT_EQ(image::Decode(r->bytes).TransparentColor(), ToColorRef(key));
}

TEST(ImageRecordTest, MaskOfAnotherSizeResamplesThePicture) {
    PDFDocumentState doc;
    ImageRecordSource s = Source(Picture(40, 30, 24));
    // Twice as wide as the picture, at alpha 128 throughout.
    s.mask.assign(80 * 30, 128);
    s.mask_width = 80;
    s.mask_height = 30;
    auto r = CreateImageRecord(std::move(s), &doc);
    ASSERT_NE(r, nullptr);
    // The record takes the mask's size: the picture is resampled to 80 by 30, not the mask to 40
    // by 30.
    EXPECT_EQ(r->width, 80);
    EXPECT_EQ(r->height, 30);
    EXPECT_EQ(doc.statistics.Get(model::events::kImageMaskOfAnotherSize), 1);
    Image decoded = image::Decode(r->bytes);
    ASSERT_TRUE(decoded.HasAlpha());
    EXPECT_EQ(decoded.AlphaGet(79, 29), 128);
}

// ---- strip joining ----

struct Page {
    PDFDocumentState doc;
    // doc.page_domain points at this very member, so a Page must stay where it was built and not
    // be copied or moved.
    PDFObjectDomain domain;
    Page() { doc.page_domain = &domain; }

    // An upright image from (left, top) to (right, bottom) in twips.
    PDFImage* Add(const Image& picture, int left, int top, int right, int bottom, int seq) {
        auto record = CreateImageRecord(Source(picture), &doc);
        EXPECT_NE(record, nullptr);
        auto im = std::make_unique<PDFImage>();
        // Scale from the twip size: 20 twips make a point, and 65536 is one in 16.16 fixed point.
        // For example, a width of 1000 twips gives 50 points, or 3276800.
        im->SetImageMatrix({(right - left) * 65536 / 20, 0, 0, (bottom - top) * 65536 / 20, 0, 0});
        // Corners run bottom-left, bottom-right, top-right, top-left.
        im->quad = {{{left, bottom}, {right, bottom}, {right, top}, {left, top}}};
        im->UpdateBoundsFromQuad();
        im->sequence_index = seq;
        im->SetImageRecord(record.get());
        // The PDFImage holds a counted reference to the record, and the joined record's count of 1
        // is checked against it.
        ImageRecordAddRef(record.get());
        PDFImage* raw = im.get();
        domain.Add(std::move(im));
        return raw;
    }
};

RgbQuad Colour(int i) {
    // Four distinct solid colours; i must be 0 to 3.
    static const RgbQuad colours[] = {MakeRgb(200, 0, 0), MakeRgb(0, 200, 0), MakeRgb(0, 0, 200),
                                      MakeRgb(200, 200, 0)};
    return colours[i];
}

TEST(ImageStripTest, ThreeStripsSideBySideBecomeOnePicture) {
    Page page;
    // 100, 100 and 50 pixels wide, 80 high, 10 twips a pixel; the second
    // touches the first within 2 twips.
    PDFImage* a = page.Add(Picture(100, 80, 24, ToColorRef(Colour(0))), 1000, 4200, 2000, 5000, 3);
    // The 2-twip gap of b is within the joining distance, and c touches b exactly.
    PDFImage* b = page.Add(Picture(100, 80, 24, ToColorRef(Colour(1))), 2002, 4200, 3002, 5000, 7);
    PDFImage* c = page.Add(Picture(50, 80, 24, ToColorRef(Colour(2))), 3002, 4200, 3502, 5000, 5);
    ASSERT_TRUE(JoinImageStrips(page.doc));
    EXPECT_FALSE(a->removed);
    EXPECT_TRUE(b->removed);
    EXPECT_TRUE(c->removed);
    const PDF_IMAGE_DATA* r = a->GetImageRecord();
    ASSERT_NE(r, nullptr);
    // 100 + 100 + 50 pixels side by side, at the strips' common height of 80.
    EXPECT_EQ(r->width, 250);
    EXPECT_EQ(r->height, 80);
    EXPECT_EQ(r->format, kPicturePng);
    EXPECT_EQ(r->key, -1);
    EXPECT_EQ(r->references, 1);
    // The kept image takes the largest sequence index of the three (3, 7 and 5), and its bounds
    // become their union.
    EXPECT_EQ(a->sequence_index, 7);
    EXPECT_TRUE(a->made_by_layout);
    EXPECT_EQ(a->bounds, (tRect{1000, 4200, 3502, 5000}));
    Image joined = image::Decode(r->bytes);
    EXPECT_EQ(joined.GetPixelColor(50, 40), Colour(0));
    EXPECT_EQ(joined.GetPixelColor(150, 40), Colour(1));
    // One pixel from the middle of each strip: x = 50 in a, 150 in b and 225 in c.
    EXPECT_EQ(joined.GetPixelColor(225, 40), Colour(2));
    EXPECT_EQ(page.doc.statistics.Get(model::events::kSideBySideStripsJoined), 2);
}

TEST(ImageStripTest, StripOfAnotherScaleStaysApart) {
    Page page;
    PDFImage* a = page.Add(Picture(100, 80, 24, ToColorRef(Colour(0))), 1000, 4200, 2000, 5000, 0);
    PDFImage* b = page.Add(Picture(100, 80, 24, ToColorRef(Colour(1))), 2000, 4200, 3000, 5000, 1);
    // 50 pixels over 550 twips: 11 twips a pixel against 10.17 for the pair.
    PDFImage* c = page.Add(Picture(50, 80, 24, ToColorRef(Colour(2))), 3000, 4200, 3550, 5000, 2);
    ASSERT_TRUE(JoinImageStrips(page.doc));
    EXPECT_TRUE(b->removed);
    EXPECT_FALSE(c->removed);
    // a and b join into 200 pixels, while c keeps its own record.
    EXPECT_EQ(a->GetImageRecord()->width, 200);
    EXPECT_EQ(c->GetImageRecord()->width, 50);
    EXPECT_EQ(page.doc.statistics.Get(model::events::kImageStripOfAnotherScale), 1);
}

TEST(ImageStripTest, StackedStripsPutTheFirstOnTop) {
    Page page;
    PDFImage* top = page.Add(Picture(60, 40, 24, ToColorRef(Colour(0))), 1000, 1000, 1600, 1400, 0);
    PDFImage* below =
        page.Add(Picture(60, 20, 24, ToColorRef(Colour(3))), 1000, 1401, 1600, 1601, 1);
    ASSERT_TRUE(JoinImageStrips(page.doc));
    EXPECT_TRUE(below->removed);
    const PDF_IMAGE_DATA* r = top->GetImageRecord();
    EXPECT_EQ(r->width, 60);
    // 40 rows above 20 rows.
    EXPECT_EQ(r->height, 60);
    Image joined = image::Decode(r->bytes);
    EXPECT_EQ(joined.GetPixelColor(10, 59), Colour(0));  // y counts from the bottom row
    EXPECT_EQ(joined.GetPixelColor(10, 5), Colour(3));
    EXPECT_EQ(top->bounds, (tRect{1000, 1000, 1600, 1601}));
}

// Strips of at most 32 pixels are kept as DIBs and pasted from their bytes: rows padded to
// four bytes, bottom-up or top-down, beside strips kept as PNG. The joined picture has
// every strip's pixels where the decoded strip would have put them.
TEST(ImageStripTest, DibStripsJoinPixelForPixel) {
    auto strip = [](int width, int height, int shade) {
        Image picture(width, height, 24);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                picture.SetPixelColor(x, y,
                                      MakeRgb(static_cast<uint8_t>(x * 7 + shade),
                                              static_cast<uint8_t>(y * 5 + shade),
                                              static_cast<uint8_t>(shade)));
            }
        }
        return picture;
    };
    // Its rows stored top row first, as a DIB of negative height.
    auto makeTopDown = [](std::vector<uint8_t>& dib, int height) {
        const auto layout = image::ParseDibLayout(dib);
        ASSERT_TRUE(layout && !layout->topDown);
        std::vector<uint8_t> rows(dib.begin() + layout->bitsOffset, dib.end());
        for (int r = 0; r < height; ++r) {
            std::memcpy(dib.data() + layout->bitsOffset + std::size_t(r) * layout->stride,
                        rows.data() + std::size_t(height - 1 - r) * layout->stride, layout->stride);
        }
        const int32_t negative = -height;
        std::memcpy(dib.data() + 8, &negative, 4);
    };
    for (const bool stacked : {true, false}) {
        SCOPED_TRACE(stacked ? "stacked" : "side by side");
        Page page;
        // Three DIB strips (the second stored top-down) and one PNG strip, 10 twips a pixel.
        const int w = stacked ? 41 : 10, h = stacked ? 10 : 41;
        std::vector<Image> parts{strip(w, h, 0), strip(w, h, 40), strip(w, h, 80),
                                 strip(stacked ? w : 40, stacked ? 40 : h, 120)};
        std::vector<PDFImage*> images;
        int at = 1000;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const int length = 10 * (stacked ? parts[i].Height() : parts[i].Width());
            images.push_back(stacked
                                 ? page.Add(parts[i], 1000, at, 1000 + 10 * w, at + length, int(i))
                                 : page.Add(parts[i], at, 1000, at + length, 1000 + 10 * h, int(i)));
            // Each strip starts where the last one ended, at 10 twips a pixel.
            at += length;
        }
        EXPECT_EQ(images[0]->GetImageRecord()->format, kPictureDib);
        EXPECT_EQ(images[3]->GetImageRecord()->format, kPicturePng);
        // Rewrites the second record's bytes after creation, so the join has to handle a DIB of
        // negative height.
        makeTopDown(images[1]->GetImageRecord()->bytes, h);
        ASSERT_TRUE(JoinImageStrips(page.doc));
        for (std::size_t i = 1; i < images.size(); ++i)
            EXPECT_TRUE(images[i]->removed);
        const PDF_IMAGE_DATA* r = images[0]->GetImageRecord();
        ASSERT_EQ(r->width, stacked ? w : 3 * w + 40);
        ASSERT_EQ(r->height, stacked ? 3 * h + 40 : h);
        const Image joined = image::Decode(r->bytes);
        // Stacked strips go down the page: the first strip's rows are the picture's top
        // rows, which a DIB counts last.
        int offset = 0;
        for (const Image& part : parts) {
            for (int y = 0; y < part.Height(); ++y) {
                for (int x = 0; x < part.Width(); ++x) {
                    const int jx = stacked ? x : offset + x;
                    // Stacked strips fill the joined picture from its top down. For example, with
                    // a joined height of 70, the first strip's rows 0 to 9 land at 60 to 69 and
                    // the second strip's at 50 to 59.
                    const int jy = stacked ? r->height - offset - part.Height() + y : y;
                    ASSERT_EQ(joined.GetPixelColor(jx, jy), part.GetPixelColor(x, y))
                        << "pixel " << x << "," << y << " of the strip at " << offset;
                }
            }
            offset += stacked ? part.Height() : part.Width();
        }
    }
}

TEST(ImageStripTest, FailedJoinLosesNoStrip) {
    Page page;
    PDFImage* a = page.Add(Picture(100, 80, 24, ToColorRef(Colour(0))), 1000, 4200, 2000, 5000, 0);
    PDFImage* b = page.Add(Picture(100, 80, 24, ToColorRef(Colour(1))), 2000, 4200, 3000, 5000, 1);
    const PDF_IMAGE_DATA* before = a->GetImageRecord();
    // b's record can no longer be decoded, so the join must give up without touching either image.
    b->GetImageRecord()->bytes.assign(64, 0xAB);  // cannot be decoded
    // Still true although nothing was joined.
    ASSERT_TRUE(JoinImageStrips(page.doc));
    EXPECT_FALSE(b->removed);
    // a keeps its original record rather than a half-made one.
    EXPECT_EQ(a->GetImageRecord(), before);
    page.domain.Compact();
    // Compacting drops removed objects, and both images are still there.
    EXPECT_EQ(page.domain.GetCount(), 2);

    PDFDocumentState empty;
    PDFObjectDomain nothing;
    empty.page_domain = &nothing;
    // A page with no images gives false.
    EXPECT_FALSE(JoinImageStrips(empty));
}

}  // namespace
}  // namespace orvel::model
