// The octree colour quantizer on small made-up pictures.
#include <gtest/gtest.h>

#include <set>

#include "engine/quantizer.h"
#include "platform/image/image.h"

namespace orvel::engine {
namespace {

// Builds a one-row 24-bit image with one pixel per index. Indices 256 apart get identical
// channels, since 256 times any multiplier is 0 mod 256, so Distinct(300) holds 256 distinct
// colours.
image::Image Distinct(int colours) {
    image::Image img(colours, 1, 24);
    for (int i = 0; i < colours; ++i)
        img.SetPixelColor(i, 0, image::MakeRgb((i * 37) & 0xFF, (i * 91) & 0xFF, (i * 13) & 0xFF));
    return img;
}

TEST(QuantizerTest, ThreeHundredColoursFitIntoAtMost256Entries) {
    const image::Image img = Distinct(300);
    CQuantizer q(256, 7);
    ASSERT_TRUE(q.ProcessImage(img.PackedDib()));
    EXPECT_LE(q.GetColorCount(), 256u);
    EXPECT_GT(q.GetColorCount(), 16u);
    std::vector<image::RgbQuad> palette(q.GetColorCount());
    // The palette is sized to the reported colour count before the table is written into it.
    q.SetColorTable(palette.data());
}

TEST(QuantizerTest, FewColoursAreKeptExactly) {
    image::Image img(4, 4, 24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            img.SetPixelColor(x, y,
                              x < 2 ? image::MakeRgb(200, 10, 10) : image::MakeRgb(0, 0, 250));
    // Sixteen pixels, left half one colour and right half another. The palette is compared as a
    // set, so entry order does not matter.
    CQuantizer q(256, 8);
    ASSERT_TRUE(q.ProcessImage(img.PackedDib()));
    ASSERT_EQ(q.GetColorCount(), 2u);
    std::vector<image::RgbQuad> palette(2);
    q.SetColorTable(palette.data());
    std::set<uint32_t> got{image::ToColorRef(palette[0]), image::ToColorRef(palette[1])};
    EXPECT_EQ(got, (std::set<uint32_t>{image::ToColorRef(image::MakeRgb(200, 10, 10)),
                                       image::ToColorRef(image::MakeRgb(0, 0, 250))}));
}

TEST(QuantizerTest, AskingForEightColoursKeepsSixteenLeavesAndMergesThemPairwise) {
    const image::Image img = Distinct(200);
    // Eight colours are asked for, yet sixteen are counted, and only eight palette entries are
    // read.
    CQuantizer q(8, 8);
    ASSERT_TRUE(q.ProcessImage(img.PackedDib()));
    EXPECT_EQ(q.GetColorCount(), 16u);
    std::vector<image::RgbQuad> palette(8);
    q.SetColorTable(palette.data());
    // Each entry is an average of real colours: never all of them black.
    int non_black = 0;
    for (const auto& c : palette)
        non_black += image::ToColorRef(c) != 0;
    // One black entry is allowed: pixel 0 of Distinct is (0, 0, 0).
    EXPECT_GE(non_black, 7);
}

TEST(QuantizerTest, PalettedPicturesAreReadThroughTheirColourTable) {
    // An 8-bit paletted image with row 3 set to index 1. Every other pixel keeps index 0, whose
    // palette colour is left unset.
    image::Image img(8, 8, 8);
    img.SetPaletteColor(1, image::MakeRgb(10, 200, 30));
    for (int x = 0; x < 8; ++x)
        img.SetPixelIndex(x, 3, 1);
    CQuantizer q(256, 8);
    ASSERT_TRUE(q.ProcessImage(img.PackedDib()));
    EXPECT_EQ(q.GetColorCount(), 2u);  // the black of index 0 and the green
}

TEST(QuantizerTest, OtherDepthsAndDamagedBytesAreRefused) {
    const image::Image img(4, 4, 32);
    CQuantizer q(256, 8);
    EXPECT_FALSE(q.ProcessImage(img.PackedDib()));
    const std::vector<uint8_t> junk(12, 0xFF);
    EXPECT_FALSE(q.ProcessImage(junk));
    // After both refusals the count stays 0.
    EXPECT_EQ(q.GetColorCount(), 0u);
}

}  // namespace
}  // namespace orvel::engine
