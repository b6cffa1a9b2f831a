// PNG rows filtered by the kit's own filter choice: the same file, byte for byte, as libpng's
// search writes, over pictures that make every filter win somewhere and ties between them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/image/codec.h"
#include "platform/image/codec_internal.h"
#include "platform/image/image.h"

namespace orvel::image {
namespace {

// A small deterministic generator: the pictures are the same on every run.
struct Noise {
    uint32_t state = 12345;
    uint8_t Next() {
        state = state * 1103515245u + 12345u;
        return uint8_t(state >> 16);
    }
};

using Painter = std::function<RgbQuad(int x, int y, Noise&)>;

Image Paint(int width, int height, int bits, const Painter& paint) {
    Image image(width, height, bits == 8 ? 8 : 24);
    if (bits == 8) {
        std::vector<RgbQuad> ramp;
        for (int i = 0; i < 256; ++i)
            ramp.push_back(MakeRgb(uint8_t(i), uint8_t(i), uint8_t(i)));
        image.SetPalette(ramp);
    }
    Noise noise;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const RgbQuad c = paint(x, y, noise);
            if (bits == 8)
                image.SetPixelIndex(x, y, c.red);
            else
                image.SetPixelColor(x, y, c);
        }
    }
    return image;
}

// The filter byte of every row of a PNG file of `rowBytes` bytes a row (non-interlaced).
std::vector<int> RowFilters(const std::vector<uint8_t>& png, size_t rowBytes, int height) {
    std::vector<uint8_t> idat;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 |
                                uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            idat.insert(idat.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
        at += 12 + length;
    }
    std::vector<uint8_t> raw((rowBytes + 1) * size_t(height));
    uLongf size = uLongf(raw.size());
    if (uncompress(raw.data(), &size, idat.data(), uLong(idat.size())) != Z_OK)
        return {};
    std::vector<int> filters;
    for (int row = 0; row < height; ++row)
        filters.push_back(raw[size_t(row) * (rowBytes + 1)]);
    return filters;
}

struct PictureCase {
    const char* name;
    int width;
    int height;
    int bits;  // 8 (grey ramp) or 24
    bool alpha;
    Painter paint;
};

TEST(PngFilterChoiceTest, WritesTheSameBytesAsLibpngsOwnSearch) {
    const std::vector<PictureCase> cases = {
        {"flat white", 61, 40, 24, false, [](int, int, Noise&) { return MakeRgb(255, 255, 255); }},
        {"flat black", 33, 9, 24, false, [](int, int, Noise&) { return MakeRgb(0, 0, 0); }},
        {"noise", 47, 31, 24, false,
         [](int, int, Noise& n) { return MakeRgb(n.Next(), n.Next(), n.Next()); }},
        {"ramp across", 200, 12, 24, false,
         [](int x, int, Noise&) { return MakeRgb(uint8_t(x), uint8_t(2 * x), uint8_t(255 - x)); }},
        {"ramp down", 50, 120, 24, false,
         [](int, int y, Noise&) { return MakeRgb(uint8_t(y), uint8_t(3 * y), 7); }},
        {"diagonal", 90, 70, 24, false,
         [](int x, int y, Noise&) { return MakeRgb(uint8_t(x + y), uint8_t(x * y), uint8_t(x - y)); }},
        {"bands and noise", 64, 64, 24, false,
         [](int x, int y, Noise& n) {
             if (y % 8 < 3)
                 return MakeRgb(200, 10, 90);
             if (y % 8 < 5)
                 return MakeRgb(uint8_t(x * 4), uint8_t(y * 4), uint8_t(x ^ y));
             return MakeRgb(n.Next(), uint8_t(x), n.Next());
         }},
        {"grey noise and ramps", 77, 50, 8, false,
         [](int x, int y, Noise& n) {
             const uint8_t v = y % 3 == 0 ? n.Next() : uint8_t(y % 3 == 1 ? x * 3 : y * 5);
             return MakeRgb(v, v, v);
         }},
        {"with alpha", 40, 30, 24, true,
         [](int x, int y, Noise& n) {
             return MakeRgb(uint8_t(x * 6), y % 2 ? n.Next() : uint8_t(100), uint8_t(y * 8));
         }},
        {"two by two", 2, 2, 24, false,
         [](int x, int y, Noise&) { return MakeRgb(uint8_t(x * 200), uint8_t(y * 200), 9); }},
        {"one wide", 1, 20, 24, false,
         [](int, int y, Noise&) { return MakeRgb(uint8_t(y * 9), 1, 2); }},
        {"one high", 30, 1, 24, false,
         [](int x, int, Noise&) { return MakeRgb(uint8_t(x * 9), 1, 2); }},
    };
    std::array<int, 5> used{};
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image picture = Paint(c.width, c.height, c.bits, c.paint);
        if (c.alpha) {
            picture.AlphaCreate();
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x)
                    picture.AlphaSet(x, y, uint8_t(x * 5 + (y % 4) * 60));
            }
        }
        const std::vector<uint8_t> library = detail::EncodePng(picture, detail::PngFilterSearch::kLibrary);
        const std::vector<uint8_t> own = detail::EncodePng(picture, detail::PngFilterSearch::kOwn);
        ASSERT_FALSE(library.empty());
        EXPECT_EQ(own, library);
        const size_t rowBytes = size_t(c.width) * (c.bits == 8 ? 1 : c.alpha ? 4 : 3);
        for (int filter : RowFilters(own, rowBytes, c.height)) {
            ASSERT_GE(filter, 0);
            ASSERT_LT(filter, 5);
            ++used[size_t(filter)];
        }
    }
    // The pictures make every filter win somewhere, so each one's choice was compared.
    for (int filter = 0; filter < 5; ++filter)
        EXPECT_GT(used[size_t(filter)], 0) << "filter " << filter << " never chosen";
}

TEST(PngFilterChoiceTest, PicksTheFirstFilterOfTheSmallestSum) {
    struct Row {
        const char* name;
        std::vector<uint8_t> previous;
        std::vector<uint8_t> row;
        size_t bytesPerPixel;
        int filter;
    };
    const std::vector<Row> rows = {
        // All zero: None's sum is 0 and nothing beats it.
        {"zeros", {5, 6, 7, 8}, {0, 0, 0, 0}, 1, 0},
        // One value across the row: Sub leaves only the first byte.
        {"flat row", {1, 90, 3, 200}, {40, 40, 40, 40}, 1, 1},
        // The row above repeated: Up gives 0; Paeth also gives 0 but comes later.
        {"repeated row", {9, 80, 200, 31}, {9, 80, 200, 31}, 1, 2},
        {"repeated zero row", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 3, 0},
        // Each byte the mean of its left and upper neighbours.
        {"means", {100, 100, 100, 100}, {50, 75, 87, 93}, 1, 3},
        // A ramp down and across: Up and Paeth tie, Up comes first.
        {"ramp", {10, 20, 30, 40, 50, 60}, {20, 30, 40, 50, 60, 70}, 1, 2},
        {"ramp of two-byte pixels", {10, 10, 20, 20, 30, 30}, {15, 15, 25, 25, 35, 35}, 2, 2},
        {"edges", {60, 120, 200, 120}, {120, 120, 0, 200}, 1, 4},
        // Bytes of 128 and more count as negative: 255 is one away from zero, and Sub
        // leaves one of them.
        {"negative bytes", {0, 0, 0, 0}, {255, 255, 255, 255}, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(detail::ChoosePngFilter(r.row.data(), r.previous.data(), r.row.size(),
                                          r.bytesPerPixel),
                  r.filter);
    }
}

}  // namespace
// The compressor's level is the caller's (the page-image export asks for a quicker one than
// libpng's default): the zlib header of the picture data says which was used, and the
// pixels read back the same.
TEST(PngFilterChoiceTest, TheCompressionLevelIsTheCallers) {
    const Image picture = Paint(300, 200, 24, [](int x, int y, Noise& noise) {
        return MakeRgb(uint8_t(x), uint8_t(y), uint8_t(noise.Next() & 0x0F));
    });
    // FLEVEL, the top two bits of the zlib header's second byte: 1 for levels 2 to 5, 2 for 6.
    auto level_bits = [](const std::vector<uint8_t>& png) {
        for (size_t at = 8; at + 12 <= png.size();) {
            const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 |
                                    uint32_t(png[at + 2]) << 8 | png[at + 3];
            if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
                return png[at + 9] >> 6;
            at += 12 + length;
        }
        return -1;
    };
    const std::vector<uint8_t> standard = Encode(picture, Format::kPng);
    const std::vector<uint8_t> quick = Encode(picture, Format::kPng, EncodeOptions::Png(4));
    EXPECT_EQ(level_bits(standard), 2);
    EXPECT_EQ(level_bits(quick), 1);
    const Image a = Decode(standard), b = Decode(quick);
    ASSERT_EQ(b.Width(), 300);
    ASSERT_EQ(b.Height(), 200);
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 300; x += 7)
            ASSERT_TRUE(a.GetPixelColor(x, y) == b.GetPixelColor(x, y)) << x << "," << y;
}

}  // namespace orvel::image
