/*
 * Checks the DIB helpers: the header, palette and row layout made by CreateDib, colour counting
 * and gray detection on small 24-bit images built by Dib24, and the mapping of picture formats to
 * image types.
 */
#include "model/objects/dib.h"
#include "platform/image/picture_format.h"

#include <vector>

#include <gtest/gtest.h>

namespace orvel::model {
namespace {

using image::CountDibColors;
using image::IsGrayDib;
using image::PictureFormatToCxImageType;

// Reads a little-endian 32-bit value at byte offset at. The top byte is widened to uint32_t first,
// because a uint8_t promoted to int and shifted by 24 could go past int's range.
uint32_t Get32(const std::vector<uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

// Builds a w x h 24-bit DIB from pixels given row by row (index y * w + x). Each pixel's three
// bytes go to kDibHeaderSize + y * stride + 3 * x; no palette offset is added because a 24-bit
// image has no palette.
std::vector<uint8_t> Dib24(int w, int h, const std::vector<std::array<uint8_t, 3>>& pixels) {
    int stride = 0;
    std::vector<uint8_t> dib = CreateDib(w, h, 24, &stride);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto& p = pixels[static_cast<std::size_t>(y * w + x)];
            std::copy(p.begin(), p.end(), dib.begin() + kDibHeaderSize + y * stride + 3 * x);
        }
    }
    return dib;
}

TEST(DibTest, CreateDibLayout) {
    int stride = 0;
    const std::vector<uint8_t> dib8 = CreateDib(3, 2, 8, &stride);
    EXPECT_EQ(stride, 4);
    // The size is the 40-byte header, a 256-entry palette of four bytes each, and two rows of 3
    // bytes padded to a stride of 4.
    EXPECT_EQ(dib8.size(), 40u + 1024 + 8 + 2);
    EXPECT_EQ(Get32(dib8, 0), 40u);
    EXPECT_EQ(Get32(dib8, 4), 3u);
    EXPECT_EQ(Get32(dib8, 20), 8u);     // biSizeImage
    EXPECT_EQ(Get32(dib8, 24), 2834u);  // 72 dpi
    EXPECT_EQ(Get32(dib8, 32), 256u);   // biClrUsed
    // Palette entry 200 holds 0xC8, which is 200, in each of its three colour bytes.
    EXPECT_EQ(Get32(dib8, 40 + 4 * 200), 0x00C8C8C8u);
    EXPECT_EQ(DibPixelOffset(dib8), 40u + 1024);
    const std::vector<uint8_t> dib24 = CreateDib(5, 1, 24, &stride);
    // Five pixels take 15 bytes, padded up to a stride of 16.
    EXPECT_EQ(stride, 16);
    EXPECT_EQ(Get32(dib24, 32), 0u);
    EXPECT_TRUE(CreateDib(0, 5, 24).empty());
    // A zero width and a size of about 3e10 bytes both yield an empty vector.
    EXPECT_TRUE(CreateDib(100000, 100000, 24).empty());
}

TEST(DibTest, ColourCounts) {
    struct Case {
        const char* name;
        std::vector<std::array<uint8_t, 3>> pixels;
        int colours;
        bool gray, black_white;
    } cases[] = {
        {"one colour", {{10, 10, 10}, {10, 10, 10}, {10, 10, 10}, {10, 10, 10}}, 1, true, false},
        {"near colours count as one",
         {{10, 10, 10}, {11, 9, 10}, {10, 10, 10}, {9, 9, 9}},
         1,
         false,
         false},
        {"black and white", {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}}, 2, true, true},
        {"three colours", {{0, 0, 0}, {255, 255, 255}, {0, 0, 200}, {0, 0, 0}}, -1, false, false},
    };
    // Near colours differ by one per channel and count as one colour, but (11, 9, 10) has unequal
    // channels, so that image is not gray.
    for (const Case& c : cases) {
        // Each case is a 2 x 2 image, and bw is compared only when the image is gray.
        const auto dib = Dib24(2, 2, c.pixels);
        EXPECT_EQ(CountDibColors(dib), c.colours) << c.name;
        bool bw = false;
        EXPECT_EQ(IsGrayDib(dib, &bw), c.gray) << c.name;
        if (c.gray) {
            EXPECT_EQ(bw, c.black_white) << c.name;
        }
    }
    EXPECT_EQ(CountDibColors({}), -1);
    bool bw;
    EXPECT_FALSE(IsGrayDib({}, &bw));
    // A header announcing more rows than the bytes hold is refused.
    std::vector<uint8_t> cut = Dib24(2, 2, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    // 50 bytes hold the header and 10 pixel bytes, but two rows at a stride of 8 need 16.
    cut.resize(50);
    EXPECT_EQ(CountDibColors(cut), -1);
}

TEST(DibTest, PictureFormats) {
    EXPECT_EQ(PictureFormatToCxImageType(0), 1);
    EXPECT_EQ(PictureFormatToCxImageType(1), 3);
    EXPECT_EQ(PictureFormatToCxImageType(2), 4);
    EXPECT_EQ(PictureFormatToCxImageType(3), 2);
    // Format 7 maps to 0.
    EXPECT_EQ(PictureFormatToCxImageType(7), 0);
}

}  // namespace
}  // namespace orvel::model
