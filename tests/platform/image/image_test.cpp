// The imaging kit's image: adopting DIBs, pixel layout, turns, crops, resampling, grey and
// bit-depth changes, and the DIB tests and format codes the picture records rely on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/image/picture_format.h"
#include "tests/platform/image/image_test_util.h"

namespace orvel::image {
namespace {

using testing::At;
using testing::PalettedPattern;
using testing::PatternColour;
using testing::PatternImage;
using testing::SetAt;

// A packed DIB in a block of the C heap, rows bottom-up, pixel (x, y-from-top) coloured
// PatternColour.
struct HeapDib {
    // Owns the C-heap block; tests move it into Image::AttachDib, which then holds it.
    HeapBytes bytes;
    // Total bytes of header plus rows. A 24-bit DIB carries no palette, so nothing lies between
    // the two.
    size_t size = 0;
};

// Sets only width, height, bit count and resolution in the header and leaves every other field at
// its default. This lets AttachDib tests check what gets filled in, such as sizeImage. A negative
// height is written for top-down storage.
HeapDib MakeDib24(int width, int height, bool topDown = false, int32_t pelsPerMeter = 0) {
    // Each row is padded to a multiple of four bytes: 5 pixels at 3 bytes make 15, stored as 16.
    size_t stride = DibRowStride(width, 24);
    HeapDib dib;
    dib.size = BitmapInfoHeader::kSize + stride * size_t(height);
    dib.bytes = AllocateHeapBytes(dib.size);
    BitmapInfoHeader h;
    h.width = width;
    // By the DIB convention, a negative height marks rows stored top row first.
    h.height = topDown ? -height : height;
    h.bitCount = 24;
    h.xPelsPerMeter = h.yPelsPerMeter = pelsPerMeter;
    h.Write(dib.bytes.get());
    uint8_t* bits = dib.bytes.get() + BitmapInfoHeader::kSize;
    for (int y = 0; y < height; ++y) {
        // Maps the top-down row y to its place in the block. For a bottom-up DIB of height 3, the
        // top row y = 0 is stored third, at index 2.
        int stored = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            RgbQuad c = PatternColour(x, y);
            uint8_t* p = bits + size_t(stored) * stride + size_t(x) * 3;
            // 24-bit DIB pixels are laid out blue, green, red.
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
        }
    }
    return dib;
}

// The block is adopted in place, and resolution and image size are derived from the header.
TEST(AttachDibTest, AdoptsTheCallersBlockAndReadsItsLayout) {
    HeapDib dib = MakeDib24(5, 3, false, 11811);  // 11811 pixels per metre = 300 dpi
    // The raw address is taken before the move so it can be compared once ownership has passed.
    uint8_t* block = dib.bytes.get();
    Image image = Image::AttachDib(std::move(dib.bytes), dib.size);
    EXPECT_EQ(image.PackedDib().data(), block);  // no copy
    EXPECT_EQ(image.Type(), Format::kBmp);
    EXPECT_EQ(image.Width(), 5);
    EXPECT_EQ(image.Height(), 3);
    // 5 pixels × 3 bytes = 15, rounded up to 16. The 48 below is 16 × 3 rows.
    EXPECT_EQ(image.RowStride(), 16u);
    // 11811 pixels per metre × 0.0254 metres per inch is 299.99. Expecting 300 means the
    // conversion rounds rather than truncates.
    EXPECT_EQ(image.XDpi(), 300);
    EXPECT_EQ(image.YDpi(), 300);
    EXPECT_EQ(image.Header().sizeImage, 48u);  // filled in when the producer left 0
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(At(image, x, y), PatternColour(x, y)) << x << "," << y;
    }
}

// After attaching, the header height is positive and At still finds each pattern pixel where it
// belongs. The rows must therefore have been reordered in the block.
TEST(AttachDibTest, TopDownDibIsTurnedBottomUp) {
    HeapDib dib = MakeDib24(4, 5, /*topDown=*/true);
    Image image = Image::AttachDib(std::move(dib.bytes), dib.size);
    EXPECT_EQ(image.Header().height, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(At(image, x, y), PatternColour(x, y));
    }
}

// The block is allocated at full size, but AttachDib is told only header plus two rows are valid.
TEST(AttachDibTest, MissingRowsReadAsWhite) {
    HeapDib dib = MakeDib24(4, 4);
    size_t stride = DibRowStride(4, 24);
    // Only the two bottom rows (stored first) were sent.
    Image image = Image::AttachDib(std::move(dib.bytes), BitmapInfoHeader::kSize + 2 * stride);
    // At counts y from the top, and the top row is stored last, so it lies in the missing part and
    // reads white. Row 3 is the bottom row, stored first, and keeps its colour.
    EXPECT_EQ(At(image, 1, 0), MakeRgb(255, 255, 255));
    EXPECT_EQ(At(image, 1, 3), PatternColour(1, 3));
}

// 40 + 1024 + 4 × 2 = 1072 bytes, because a 3-pixel 8-bit row pads from 3 bytes to 4.
TEST(AttachDibTest, PaletteCountAndImageSizeBecomeExplicit) {
    // An 8-bit DIB with biClrUsed 0 carries 256 entries; the header says so after attaching,
    // so that the packed size is header + 4 x biClrUsed + biSizeImage.
    size_t size = 40 + 1024 + DibRowStride(3, 8) * 2;
    HeapBytes bytes = AllocateHeapBytes(size);
    BitmapInfoHeader h;
    h.width = 3;
    h.height = 2;
    h.bitCount = 8;
    h.Write(bytes.get());
    // Palette entries are blue, green, red, reserved, so byte 2 of entry 7 is its red.
    bytes.get()[40 + 4 * 7 + 2] = 200;  // entry 7 is red
    // The first pixel byte belongs to the first stored row, which is the bottom row of a bottom-up
    // DIB.
    bytes.get()[40 + 1024] = 7;         // bottom-left pixel uses it
    Image image = Image::AttachDib(std::move(bytes), size);
    EXPECT_EQ(image.Header().clrUsed, 256u);
    // 40 + 4 × 256 + 8 equals the 1072 bytes allocated.
    EXPECT_EQ(image.PackedDib().size(), 40 + 4 * image.Header().clrUsed + image.Header().sizeImage);
    // GetPixelColor counts y from the bottom: (0, 0) is the bottom-left pixel written above,
    // unlike At, which counts from the top.
    EXPECT_EQ(image.GetPixelColor(0, 0), MakeRgb(200, 0, 0));
}

// Each case edits the header of a fresh valid 4×4 24-bit DIB. A size of zero means the whole block
// is offered; otherwise the block is declared that many bytes long.
TEST(AttachDibTest, RefusesWhatIsNotAnUncompressedDib) {
    struct Case {
        const char* name;
        void (*edit)(BitmapInfoHeader&);
        size_t size;
    };
    const Case cases[] = {
        {"core header", [](BitmapInfoHeader& h) { h.size = 12; }, 0},
        {"RLE8", [](BitmapInfoHeader& h) { h.compression = 1; }, 0},
        {"16 bits", [](BitmapInfoHeader& h) { h.bitCount = 16; }, 0},
        {"2 bits", [](BitmapInfoHeader& h) { h.bitCount = 2; }, 0},
        {"no width", [](BitmapInfoHeader& h) { h.width = 0; }, 0},
        {"huge", [](BitmapInfoHeader& h) { h.width = h.height = 1 << 20; }, 0},
        {"palette beyond 2^bits", [](BitmapInfoHeader& h) { h.bitCount = 1, h.clrUsed = 3; }, 0},
        {"shorter than a header", [](BitmapInfoHeader&) {}, 39},
    };
    for (const Case& c : cases) {
        HeapDib dib = MakeDib24(4, 4);
        BitmapInfoHeader h = BitmapInfoHeader::Read(dib.bytes.get());
        c.edit(h);
        h.Write(dib.bytes.get());
        // The DIB is moved in even though AttachDib is expected to throw. Each case builds its own
        // block, so nothing is reused after the move.
        EXPECT_THROW(Image::AttachDib(std::move(dib.bytes), c.size ? c.size : dib.size), ImageError)
            << c.name;
    }
}

// A new 4-bit image gets a 16-entry palette ending in white. SetDpi writes pels per metre: 96 /
// 0.0254 = 3779.5, which rounds to 3780, and 200 / 0.0254 = 7874.0.
TEST(ImageTest, NewImagesAndDpiKeepTheHeaderInStep) {
    Image image(10, 7, 4);
    EXPECT_EQ(image.PaletteSize(), 16);
    EXPECT_EQ(image.GetPaletteColor(15), MakeRgb(255, 255, 255));
    image.SetDpi(96, 200);
    EXPECT_EQ(image.Header().xPelsPerMeter, 3780);
    EXPECT_EQ(image.Header().yPelsPerMeter, 7874);
    // Copying duplicates the pixels, so writing to the copy leaves the original untouched.
    Image copy = image;  // deep copy
    copy.SetPixelIndex(0, 0, 9);
    EXPECT_EQ(image.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(copy.GetPixelIndex(0, 0), 9);
    // Zero width and a 16-bit depth are both refused at construction.
    EXPECT_THROW(Image(0, 5, 24), ImageError);
    EXPECT_THROW(Image(5, 5, 16), ImageError);
}

// Turns and flips on every depth: the pixel shown at (x, y) afterwards is the one shown at
// source(x, y) before (top-down coordinates, W and H of the original).
TEST(TransformTest, TurnsFlipsAndCropsMoveEveryPixelWhereAViewerExpectsIt) {
    struct Case {
        const char* name;
        void (*apply)(Image&);
        // True for quarter turns, where the result is h wide and w high.
        bool swapsSides;
        // Maps a pixel of the result, in top-down coordinates, to the original pixel that must
        // appear there.
        std::pair<int, int> (*source)(int x, int y, int w, int h);
    };
    const Case cases[] = {
        {"flip", [](Image& i) { i.Flip(); }, false,
         [](int x, int y, int, int h) {
             return std::pair{x, h - 1 - y};
         }},
        {"mirror", [](Image& i) { i.Mirror(); }, false,
         [](int x, int y, int w, int) {
             return std::pair{w - 1 - x, y};
         }},
        {"rotate left", [](Image& i) { i.RotateLeft(); }, true,
         [](int x, int y, int w, int) {
             // Turning left brings the top-right corner to the top-left. With w = 11, the new
             // pixel (0, 0) comes from the original (10, 0).
             return std::pair{w - 1 - y, x};
         }},
        {"rotate right", [](Image& i) { i.RotateRight(); }, true,
         [](int x, int y, int, int h) {
             // Turning right brings the bottom-left corner to the top-left. The new pixel (0, 0)
             // comes from the original (0, h - 1).
             return std::pair{y, h - 1 - x};
         }},
        {"rotate 180", [](Image& i) { i.Rotate180(); }, false,
         [](int x, int y, int w, int h) {
             return std::pair{w - 1 - x, h - 1 - y};
         }},
    };
    // Each depth packs pixels into bytes differently, so every transform is checked on all four.
    for (int bits : {1, 4, 8, 24}) {
        const int w = 11, h = 6;
        Image original = bits == 24 ? PatternImage(w, h) : PalettedPattern(w, h, bits);
        original.AlphaCreate();
        // Alpha coordinates count y from the bottom, so row h - 1 is the top row.
        original.AlphaSet(0, h - 1, 17);  // top-left
        for (const Case& c : cases) {
            Image image = original;
            c.apply(image);
            ASSERT_EQ(image.Width(), c.swapsSides ? h : w) << c.name;
            ASSERT_EQ(image.BitsPerPixel(), bits);
            for (int y = 0; y < image.Height(); ++y) {
                for (int x = 0; x < image.Width(); ++x) {
                    auto [sx, sy] = c.source(x, y, w, h);
                    ASSERT_EQ(At(image, x, y), At(original, sx, sy))
                        << c.name << " at " << bits << " bits, pixel " << x << "," << y;
                    // Converts the top-down y to the bottom-up row that AlphaGet uses.
                    uint8_t alpha = image.AlphaGet(x, image.Height() - 1 - y);
                    // Alpha must travel with its pixel. Only the pixel taken from the original
                    // top-left corner carries 17.
                    ASSERT_EQ(alpha, (sx == 0 && sy == 0) ? 17 : 255) << c.name;
                }
            }
        }
        Image cropped = original;
        cropped.AlphaSet(3, h - 1 - 2, 40);  // inside the crop, from the top-left corner
        // Right and bottom are exclusive: 9 - 2 = 7 columns and 4 - 1 = 3 rows.
        cropped.Crop(2, 1, 9, 4);  // left, top, right, bottom from the top-left corner
        ASSERT_EQ(cropped.Width(), 7);
        ASSERT_EQ(cropped.Height(), 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 7; ++x) {
                ASSERT_EQ(At(cropped, x, y), At(original, x + 2, y + 1));
                // 2 - y turns the top-down row into AlphaGet's bottom-up row for a picture 3 high.
                ASSERT_EQ(cropped.AlphaGet(x, 2 - y), x == 1 && y == 1 ? 40 : 255)
                    << bits << " bits, pixel " << x << "," << y;
            }
        }
    }
}

TEST(TransformTest, CropIsClippedAndRefusesAnEmptyRectangle) {
    Image image = PatternImage(8, 8);
    // Left is clipped to 0 and bottom to 8. This leaves columns 0 to 2 and rows 6 and 7 from the
    // top, with the original (0, 6) at the new top-left.
    image.Crop(-5, 6, 3, 100);
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    EXPECT_EQ(At(image, 0, 0), PatternColour(0, 6));
    // Left equals right here, so the rectangle has no width.
    EXPECT_THROW(image.Crop(2, 0, 2, 1), ImageError);
}

// The column taken is the floor of the centre of the target pixel scaled to the source. At width
// 13 from 10, column 6 takes (13 × 10) / 26 = 5.
TEST(ResampleTest, NearestPixelRepeatsPixelsAndKeepsThePalette) {
    // Enlarging repeats rows and columns; shrinking by an odd factor takes the pixel whose
    // centre is nearest. Every depth packs pixels differently, so each is tried.
    struct Size {
        int width, height;
    };
    for (int bits : {1, 4, 8, 24}) {
        const int w = 10, h = 10;
        Image image = bits == 24 ? PatternImage(w, h) : PalettedPattern(w, h, bits);
        for (Size size : {Size{160, 100}, Size{13, 7}, Size{3, 25}}) {
            Image resized = image;
            resized.Resample(size.width, size.height, ResampleMode::kNearest);
            ASSERT_EQ(resized.BitsPerPixel(), bits);
            // Rows are stored bottom-up, and the nearest row is counted from the bottom.
            for (int y = 0; y < size.height; ++y) {
                const int from_bottom = size.height - 1 - y;
                // The same centre rule, counted from the bottom. At height 7 from 10, the top row
                // y = 0 has from_bottom 6, giving (13 × 10) / 14 = 9 and source row 10 - 1 - 9 =
                // 0, the top row.
                const int source_row = h - 1 - (2 * from_bottom + 1) * h / (2 * size.height);
                for (int x = 0; x < size.width; ++x)
                    ASSERT_EQ(At(resized, x, y),
                              At(image, (2 * x + 1) * w / (2 * size.width), source_row))
                        << bits << " bits to " << size.width << "x" << size.height << ", pixel "
                        << x << "," << y;
            }
        }
    }
}

TEST(ResampleTest, SmoothModesAverageAndKeepFlatAreasFlat) {
    // Both smooth modes must reproduce a flat colour exactly, at any size including non-integer
    // factors such as 7 to 23.
    for (ResampleMode mode : {ResampleMode::kBilinear, ResampleMode::kBicubic}) {
        Image flat(7, 5, 24);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x)
                flat.SetPixelColor(x, y, MakeRgb(10, 100, 200));
        }
        flat.Resample(23, 3, mode);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 23; ++x)
                ASSERT_EQ(flat.GetPixelColor(x, y), MakeRgb(10, 100, 200));
        }
        // A black and white checkerboard halved in each direction becomes mid-grey.
        Image board(64, 64, 1);
        // Index 0 is black and index 1 is white, and (x + y) & 1 alternates them in both
        // directions.
        board.SetPalette(std::vector<RgbQuad>{MakeRgb(0, 0, 0), MakeRgb(255, 255, 255)});
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x)
                board.SetPixelIndex(x, y, uint8_t((x + y) & 1));
        }
        board.Resample(32, 32, mode);
        // Smooth resampling of a 1-bit picture produces a 24-bit result, since averages need more
        // than two colours.
        EXPECT_EQ(board.BitsPerPixel(), 24);
        RgbQuad c = board.GetPixelColor(16, 16);
        EXPECT_NEAR(c.red, 128, 3);
        // Red equal to blue shows the average came out grey rather than tinted.
        EXPECT_EQ(c.red, c.blue);
    }
}

TEST(ResampleTest, AlphaFollowsThePixels) {
    Image image = PatternImage(4, 4);
    image.AlphaCreate(255);
    // Row 3 from the bottom is the top row of a picture 4 high.
    image.AlphaSet(0, 3, 0);  // top-left transparent
    image.Resample(8, 8, ResampleMode::kNearest);
    // After doubling, the transparent pixel covers columns 0 and 1 of the top two rows, bottom-up
    // rows 6 and 7. Column 2 lies outside that block.
    EXPECT_EQ(image.AlphaGet(0, 7), 0);
    EXPECT_EQ(image.AlphaGet(1, 6), 0);
    EXPECT_EQ(image.AlphaGet(2, 7), 255);
}

TEST(DepthTest, GreyScaleGivesAnEightBitGreyRamp) {
    Image image(3, 1, 24);
    image.SetPixelColor(0, 0, MakeRgb(255, 0, 0));
    image.SetPixelColor(1, 0, MakeRgb(255, 255, 255));
    image.SetPixelColor(2, 0, MakeRgb(0, 0, 255));
    // The result is an 8-bit image with a grey palette, so each index is the grey level itself.
    image.GrayScale();
    EXPECT_EQ(image.BitsPerPixel(), 8);
    EXPECT_TRUE(image.IsPaletteGrey());
    // Pure red gives 76 and pure blue gives 29. These match 255 × 0.299 = 76.2 and 255 × 0.114 =
    // 29.1.
    EXPECT_EQ(image.GetPixelIndex(0, 0), 76);
    EXPECT_EQ(image.GetPixelIndex(1, 0), 255);
    EXPECT_EQ(image.GetPixelIndex(2, 0), 29);
    bool blackAndWhite = true;
    EXPECT_TRUE(image.IsGrey(&blackAndWhite));
    // Levels 76 and 29 lie between black and white, so the picture is grey but not only black and
    // white.
    EXPECT_FALSE(blackAndWhite);
}

TEST(DepthTest, IncreaseKeepsColoursExactly) {
    for (int bits : {1, 4, 8}) {
        Image image = PalettedPattern(9, 5, bits);
        for (int target : {4, 8, 24, 32}) {
            // Only depths above the source are tried, because IncreaseBpp cannot lower a depth.
            if (target <= bits)
                continue;
            Image raised = image;
            raised.IncreaseBpp(target);
            EXPECT_EQ(raised.BitsPerPixel(), target);
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < 9; ++x)
                    ASSERT_EQ(At(raised, x, y), At(image, x, y));
            }
        }
    }
    Image image(2, 2, 24);
    // Lowering 24 to 8 through IncreaseBpp is refused.
    EXPECT_THROW(image.IncreaseBpp(8), ImageError);
}

TEST(DepthTest, DecreaseKeepsFewColoursExactlyAndUsesAGivenPalette) {
    Image image = PatternImage(6, 6);
    // Nine colours fit 4 bits exactly.
    Image few(6, 6, 24);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x)
            SetAt(few, x, y, PatternColour(x % 3, y % 3));
    }
    Image lowered = few;
    // 4 bits hold 16 palette entries, so all nine colours keep exact entries without dithering.
    lowered.DecreaseBpp(4, false);
    EXPECT_EQ(lowered.BitsPerPixel(), 4);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(At(lowered, x, y), At(few, x, y));
    }
    // A given palette: every pixel takes its nearest entry.
    std::vector<RgbQuad> palette = {MakeRgb(0, 0, 0), MakeRgb(250, 250, 250), MakeRgb(200, 0, 0)};
    Image mapped(3, 1, 24);
    mapped.SetPixelColor(0, 0, MakeRgb(10, 5, 0));
    mapped.SetPixelColor(1, 0, MakeRgb(230, 240, 255));
    mapped.SetPixelColor(2, 0, MakeRgb(180, 30, 20));
    // Each pixel maps to the nearest given entry: (10, 5, 0) to black, (230, 240, 255) to the
    // near-white, and (180, 30, 20) to red.
    mapped.DecreaseBpp(8, false, palette);
    EXPECT_EQ(mapped.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(mapped.GetPixelIndex(1, 0), 1);
    EXPECT_EQ(mapped.GetPixelIndex(2, 0), 2);
    // The given palette is kept at its own three entries rather than filled out to 256.
    EXPECT_EQ(mapped.PaletteSize(), 3);
    // Many colours without a palette: within a colour cube step.
    Image many = image;
    many.DecreaseBpp(8, false);
    EXPECT_EQ(many.BitsPerPixel(), 8);
    RgbQuad a = At(many, 3, 4), b = At(image, 3, 4);
    EXPECT_NEAR(a.red, b.red, 26);
    EXPECT_NEAR(a.green, b.green, 22);
}

TEST(DepthTest, OneBitByThresholdOrErrorDiffusion) {
    Image grey(40, 40, 24);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x)
            grey.SetPixelColor(x, y, MakeRgb(128, 128, 128));
    }
    grey.SetPixelColor(0, 0, MakeRgb(20, 20, 20));
    Image threshold = grey;
    threshold.DecreaseBpp(1, false);
    // A level of 20 falls to black and 128 rises to white, so the threshold lies between them.
    EXPECT_EQ(threshold.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(threshold.GetPixelIndex(5, 5), 1);
    Image dithered = grey;
    dithered.DecreaseBpp(1, true);
    int white = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x)
            white += dithered.GetPixelIndex(x, y);
    }
    // With error diffusion, mid grey becomes a mix in which index 1, white, covers about half the
    // pixels.
    EXPECT_NEAR(white, 800, 60);  // about half of the 1600 pixels
    EXPECT_EQ(dithered.GetPaletteColor(1), MakeRgb(255, 255, 255));
}

TEST(PasteTest, StripsPlacedSideBySideAndStacked) {
    // Three strips 4, 4 and 2 pixels wide joined into one 24-bit picture cleared to black.
    Image a = PatternImage(4, 3), b = PalettedPattern(4, 3, 8), c = PatternImage(2, 3);
    Image joined(10, 3, 24);
    joined.Paste(a, 0, 0);
    joined.Paste(b, 4, 0);
    joined.Paste(c, 8, 0);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(At(joined, 1, y), At(a, 1, y));
        EXPECT_EQ(At(joined, 5, y), At(b, 1, y));
        EXPECT_EQ(At(joined, 9, y), At(c, 1, y));
    }
    // Stacked: the first strip at the top of the bottom-up picture.
    Image stack(4, 6, 24);
    // Paste coordinates count y from the bottom, so y = 3 puts strip a in rows 3 to 5, the top
    // half of a picture 6 high.
    stack.Paste(a, 0, 3);
    stack.Paste(PatternImage(4, 3), 0, 0);
    EXPECT_EQ(At(stack, 0, 0), At(a, 0, 0));
    // The strip overruns both the right edge and the top edge.
    stack.Paste(a, 2, 5);  // clipped, no fault
}

TEST(PasteTest, EveryPixelOfTheOverlapLandsAndNothingElseChanges) {
    // Offsets that clip the source on every side, or miss the target altogether.
    struct Offset {
        int x;
        int y;
    };
    const Offset offsets[] = {{0, 0}, {3, 2}, {-2, 1}, {5, -3}, {-4, -4}, {7, 6}, {20, 0}, {0, -9}};
    const std::vector<Image> sources = {PatternImage(6, 5), PalettedPattern(6, 5, 8)};
    for (const Image& source : sources) {
        for (const Offset& o : offsets) {
            SCOPED_TRACE(::testing::Message() << source.BitsPerPixel() << "-bit source at "
                                              << o.x << ", " << o.y);
            // The target shares the source's depth, and for 8 bits also its palette, so pasted
            // indices keep their colours.
            Image target(9, 8, source.BitsPerPixel());
            if (source.BitsPerPixel() == 8)
                target.SetPalette(source.Palette());
            target.Clear(0);
            const Image before = target;
            target.Paste(source, o.x, o.y);
            for (int y = 0; y < target.Height(); ++y) {
                for (int x = 0; x < target.Width(); ++x) {
                    // Both pictures are read through GetPixelColor, so the offset relation holds
                    // whichever way its y counts.
                    const int sx = x - o.x, sy = y - o.y;
                    const bool inside =
                        sx >= 0 && sy >= 0 && sx < source.Width() && sy < source.Height();
                    ASSERT_EQ(target.GetPixelColor(x, y),
                              inside ? source.GetPixelColor(sx, sy) : before.GetPixelColor(x, y))
                        << "pixel " << x << ", " << y;
                }
            }
        }
    }
}

TEST(PictureFormatTest, FormatCodesMapToKitIds) {
    // Codes 0 to 3 map to kit ids 1, 3, 4 and 2; any other code, such as 4 or -1, maps to 0.
    EXPECT_EQ(PictureFormatToCxImageType(0), 1);
    EXPECT_EQ(PictureFormatToCxImageType(1), 3);
    EXPECT_EQ(PictureFormatToCxImageType(2), 4);
    EXPECT_EQ(PictureFormatToCxImageType(3), 2);
    EXPECT_EQ(PictureFormatToCxImageType(4), 0);
    EXPECT_EQ(PictureFormatToCxImageType(-1), 0);
}

TEST(PictureFormatTest, EncodeImageToMemoryByCode) {
    Image image = PalettedPattern(33, 9, 8);
    auto dib = EncodeImageToMemory(image, kPictureDib);
    ASSERT_TRUE(dib);
    BitmapInfoHeader h = BitmapInfoHeader::Read(dib->data());
    // A packed DIB is header, 4 bytes per palette entry, then the image bytes, with nothing after.
    EXPECT_EQ(dib->size(), 40 + 4 * h.clrUsed + h.sizeImage);
    EXPECT_TRUE(std::equal(dib->begin(), dib->end(), image.PackedDib().begin()));
    struct Case {
        int code;
        Format format;
    };
    for (Case c : {Case{kPictureJpeg, Format::kJpeg}, Case{kPicturePng, Format::kPng},
                   Case{kPictureGif, Format::kGif}}) {
        auto bytes = EncodeImageToMemory(image, c.code);
        ASSERT_TRUE(bytes) << c.code;
        EXPECT_EQ(DetectFormat(*bytes), c.format);
        // The kit id from the code converts directly into the Format used to decode.
        Image back = Decode(*bytes, Format(PictureFormatToCxImageType(c.code)));
        EXPECT_EQ(back.Width(), 33);
    }
    // Code 4 has no encoder, and an empty image cannot be encoded; both give no result.
    EXPECT_FALSE(EncodeImageToMemory(image, 4));
    EXPECT_FALSE(EncodeImageToMemory(Image(), kPicturePng));
}

// Pixels are listed row by row in SetPixelColor's coordinates, and the list needs width × height
// entries.
std::vector<uint8_t> Dib24(int width, int height, std::vector<RgbQuad> pixels) {
    Image image(width, height, 24);
    for (int i = 0; i < width * height; ++i)
        image.SetPixelColor(i % width, i / width, pixels[size_t(i)]);
    return image.CopyPackedDib();
}

// Colours whose channels differ by one count as one. Three colours, no DIB, or cut-short rows each
// give -1, and a DIB with no rows gives 0.
TEST(DibTestsTest, CountDibColors) {
    const RgbQuad k = MakeRgb(10, 20, 30);
    const RgbQuad nearK = MakeRgb(11, 19, 31);
    const RgbQuad w = MakeRgb(255, 255, 255);
    struct Case {
        const char* name;
        std::vector<uint8_t> dib;
        int expected;
    };
    std::vector<uint8_t> noRows = Dib24(2, 1, {k, k});
    BitmapInfoHeader h = BitmapInfoHeader::Read(noRows.data());
    // Height 0 and sizeImage 0 together describe a DIB with no rows at all.
    h.height = 0;
    h.sizeImage = 0;
    h.Write(noRows.data());
    std::vector<uint8_t> truncated = Dib24(3, 3, std::vector<RgbQuad>(9, k));
    // Removing 5 bytes cuts into the last stored row of the 3×3 picture.
    truncated.resize(truncated.size() - 5);
    const Case cases[] = {
        {"one colour", Dib24(3, 2, {k, k, k, k, k, k}), 1},
        {"channels one apart count as one", Dib24(3, 1, {k, nearK, k}), 1},
        {"two colours", Dib24(2, 2, {k, w, w, nearK}), 2},
        {"three colours", Dib24(3, 1, {k, w, MakeRgb(0, 200, 0)}), -1},
        {"no rows", noRows, 0},
        {"no DIB", {}, -1},
        {"rows cut short", truncated, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountDibColors(c.dib), c.expected) << c.name;
}

TEST(DibTestsTest, IsGrayDib) {
    struct Case {
        const char* name;
        std::vector<uint8_t> dib;
        bool grey;
        bool blackAndWhite;
    };
    const RgbQuad b = MakeRgb(0, 0, 0), w = MakeRgb(255, 255, 255), g = MakeRgb(99, 99, 99);
    const Case cases[] = {
        {"black and white", Dib24(3, 1, {b, w, b}), true, true},
        {"grey levels", Dib24(3, 1, {b, g, w}), true, false},
        {"colour", Dib24(2, 1, {b, MakeRgb(1, 0, 0)}), false, false},
    };
    for (const Case& c : cases) {
        bool bw = false;
        // Unlike CountDibColors, channels one apart make a colour: (1, 0, 0) is not grey.
        EXPECT_EQ(IsGrayDib(c.dib, &bw), c.grey) << c.name;
        // The black-and-white flag is only checked for grey pictures.
        if (c.grey) {
            EXPECT_EQ(bw, c.blackAndWhite) << c.name;
        }
    }
    bool bw = false;
    // An empty buffer is not grey.
    EXPECT_FALSE(IsGrayDib({}, &bw));
}

}  // namespace
}  // namespace orvel::image
