// The imaging kit's codecs: round trips in memory, files written by the kit read back by Pillow,
// and files written by Pillow read by the kit.
#include <gtest/gtest.h>

#include <string>

#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/image/picture_format.h"
#include "tests/platform/image/image_test_util.h"

namespace orvel::image {
namespace {

using orvel::test::TempDir;
using testing::At;
using testing::MaxDifference;
using testing::PalettedPattern;
using testing::PatternImage;
using testing::ProbeWithPil;
using testing::TopDownRgba;

// Depth 24 gives a direct-colour pattern, and 1, 4 or 8 give a paletted pattern of that depth; the
// default 21 x 13 is the size the Pillow checks expect.
Image ImageOfDepth(int bits, int width = 21, int height = 13) {
    return bits == 24 ? PatternImage(width, height) : PalettedPattern(width, height, bits);
}

// Smooth but asymmetric (red grows to the right, green downwards, a dark top-left corner), so
// that a lossy codec keeps it close while flipped or mirrored rows still show.
Image SmoothImage(int width, int height) {
    Image image(width, height, 24);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // x * 255 / width stays below 255 because x < width; for example, width 21 and x 20
            // give 242.
            testing::SetAt(image, x, y,
                           MakeRgb(uint8_t(x * 255 / width), uint8_t(y * 255 / height),
                                   uint8_t(x + y < 6 ? 0 : 160)));
        }
    }
    return image;
}

Image SampleFor(Format format, int bits) {
    // JPEG gets the smooth picture, so lossy coding stays within tolerance; every other format
    // gets the sharp pattern at the requested depth.
    return format == Format::kJpeg ? SmoothImage(21, 13) : ImageOfDepth(bits);
}

// Goes through the kit's atomic writer, which FileTest checks on its own.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    WriteFileAtomically(path, bytes);
}

struct CodecCase {
    Format format;
    int bits;
    int tolerance;  // JPEG is lossy: mean difference, else largest difference
};

// JPEG is judged by the mean difference rounded to the nearest integer (3.5 becomes 4); every
// other format is judged by the largest difference in any byte.
int Difference(const CodecCase& c, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return c.format == Format::kJpeg ? int(testing::MeanDifference(a, b) + 0.5)
                                     : MaxDifference(a, b);
}

// Each format at each depth the kit writes; GIF has no 24-bit case, and only JPEG is allowed a
// difference.
const CodecCase kCodecCases[] = {
    {Format::kBmp, 1, 0},  {Format::kBmp, 4, 0},  {Format::kBmp, 8, 0},   {Format::kBmp, 24, 0},
    {Format::kPng, 1, 0},  {Format::kPng, 4, 0},  {Format::kPng, 8, 0},   {Format::kPng, 24, 0},
    {Format::kGif, 1, 0},  {Format::kGif, 4, 0},  {Format::kGif, 8, 0},   {Format::kTiff, 1, 0},
    {Format::kTiff, 4, 0}, {Format::kTiff, 8, 0}, {Format::kTiff, 24, 0}, {Format::kJpeg, 24, 4},
};

// A label for failure messages: the format's numeric value, a slash, then the depth.
std::string Name(const CodecCase& c) {
    return std::to_string(int(c.format)) + "/" + std::to_string(c.bits);
}

TEST(CodecTest, RoundTripInMemoryKeepsPixelsAndOrientation) {
    for (const CodecCase& c : kCodecCases) {
        Image image = SampleFor(c.format, c.bits);
        std::vector<uint8_t> bytes = Encode(image, c.format);
        // The encoded bytes must be recognised from their content alone, and Decode without a
        // format must then report the same one.
        EXPECT_EQ(DetectFormat(bytes), c.format) << Name(c);
        Image back = Decode(bytes);
        EXPECT_EQ(back.Type(), c.format);
        ASSERT_EQ(back.Width(), image.Width()) << Name(c);
        ASSERT_EQ(back.Height(), image.Height()) << Name(c);
        // A JPEG decode is not held to the source depth.
        if (c.format != Format::kJpeg) {
            EXPECT_EQ(back.BitsPerPixel(), c.bits) << Name(c);
        }
        // Both sides go through TopDownRgba, so a decode with its rows flipped shows up as a
        // difference.
        EXPECT_LE(Difference(c, TopDownRgba(back), TopDownRgba(image)), c.tolerance) << Name(c);
    }
}

TEST(CodecTest, FilesWrittenByTheKitReadTheSameInPillow) {
    TempDir dir;
    for (const CodecCase& c : kCodecCases) {
        Image image = SampleFor(c.format, c.bits);
        // Each file is named by format and depth, so no case reads another case's file.
        auto path = dir / ("kit" + std::to_string(int(c.format)) + "_" + std::to_string(c.bits));
        WriteBytes(path, Encode(image, c.format));
        auto probe = ProbeWithPil(path);
        ASSERT_TRUE(probe.ok) << Name(c) << ": " << probe.output;
        // Pillow must see exactly one frame, at the sample's 21 x 13 size.
        ASSERT_EQ(probe.frames.size(), 1u);
        EXPECT_EQ(probe.frames[0].width, 21);
        EXPECT_EQ(probe.frames[0].height, 13);
        EXPECT_LE(Difference(c, probe.frames[0].rgba, TopDownRgba(image)), c.tolerance) << Name(c);
    }
}

TEST(CodecTest, BlackAndWhitePagesAreWrittenWithOneBit) {
    TempDir dir;
    Image page = PalettedPattern(40, 30, 1);
    WriteBytes(dir / "page.png", Encode(page, Format::kPng));
    WriteBytes(dir / "page.tif",
               Encode(page, Format::kTiff, EncodeOptions::Tiff(TiffCompression::kCcittG4)));
    auto png = ProbeWithPil(dir / "page.png");
    auto tif = ProbeWithPil(dir / "page.tif");
    ASSERT_TRUE(png.ok && tif.ok) << png.output << tif.output;
    // Pillow mode "1" is one bit per pixel, so a two-colour page is not widened on writing.
    EXPECT_EQ(png.frames[0].mode, "1");
    EXPECT_EQ(tif.frames[0].mode, "1");
    EXPECT_EQ(tif.frames[0].compression, "group4");
    EXPECT_EQ(tif.frames[0].rgba, TopDownRgba(page));
}

TEST(CodecTest, MultiPageTiffIsReadPageByPageByPillowAndTheKit) {
    TempDir dir;
    Image colour = PatternImage(31, 20);
    colour.SetDpi(300, 300);
    Image grey = PatternImage(17, 40);
    grey.GrayScale();
    Image bilevel = PalettedPattern(64, 9, 1);
    Image palette = PalettedPattern(12, 12, 8);
    // The null entry is skipped, so five entries give four pages; expected lists the remaining
    // pages in order.
    const Image* pages[] = {&colour, nullptr, &grey, &bilevel, &palette};
    auto bytes = EncodeMultiPageTiff(pages, TiffCompression::kCcittG4);
    WriteBytes(dir / "pages.tif", bytes);

    auto probe = ProbeWithPil(dir / "pages.tif");
    ASSERT_TRUE(probe.ok) << probe.output;
    const Image* expected[] = {&colour, &grey, &bilevel, &palette};
    ASSERT_EQ(probe.frames.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(probe.frames[i].width, expected[i]->Width()) << i;
        EXPECT_EQ(probe.frames[i].rgba, TopDownRgba(*expected[i])) << "page " << i;
    }
    // The first page's resolution reaches the file.
    EXPECT_EQ(probe.frames[0].dpiX, 300);
    EXPECT_EQ(probe.frames[0].compression, "tiff_lzw");  // Group 4 only for black and white
    // Frame 2 is the one-bit page, and frame 1 is the grey page stored as mode L.
    EXPECT_EQ(probe.frames[2].compression, "group4");
    EXPECT_EQ(probe.frames[1].mode, "L");

    // The kit counts the same four pages and decodes each by index; index 4 is past the end and
    // throws, as does encoding an empty page list.
    ASSERT_EQ(CountFrames(bytes), 4);
    for (int i = 0; i < 4; ++i) {
        Image page = Decode(bytes, Format::kTiff, i);
        EXPECT_EQ(TopDownRgba(page), TopDownRgba(*expected[size_t(i)])) << "page " << i;
    }
    EXPECT_EQ(Decode(bytes, Format::kTiff, 0).XDpi(), 300);
    EXPECT_THROW(Decode(bytes, Format::kTiff, 4), ImageError);
    EXPECT_THROW(EncodeMultiPageTiff(std::span<const Image* const>(), TiffCompression::kLzw),
                 ImageError);
}

TEST(CodecTest, TiffCompressionChoices) {
    TempDir dir;
    struct Case {
        TiffCompression compression;
        const char* pillowName;
    };
    // Pillow's name for each compression the kit offers; the pixels must come back exact with all
    // four.
    for (Case c : {Case{TiffCompression::kNone, "raw"}, Case{TiffCompression::kLzw, "tiff_lzw"},
                   Case{TiffCompression::kDeflate, "tiff_adobe_deflate"},
                   Case{TiffCompression::kPackBits, "packbits"}}) {
        Image image = PatternImage(19, 11);
        WriteBytes(dir / "c.tif", Encode(image, Format::kTiff, EncodeOptions::Tiff(c.compression)));
        auto probe = ProbeWithPil(dir / "c.tif");
        ASSERT_TRUE(probe.ok) << probe.output;
        EXPECT_EQ(probe.frames[0].compression, c.pillowName);
        EXPECT_EQ(probe.frames[0].rgba, TopDownRgba(image));
    }
}

TEST(CodecTest, JpegOptionsReachTheFile) {
    TempDir dir;
    Image image = PatternImage(64, 48);
    image.SetDpi(150, 150);
    // The four flag bits together turn on grayscale, optimisation, progressive mode and no
    // subsampling, as the next check confirms; flags of 0 give a plain baseline colour file.
    JpegOptions progressiveGrey = JpegOptions::FromFlags(85, 0x4 | 0x8 | 0x10 | 0x2000);
    EXPECT_TRUE(progressiveGrey.grayscale && progressiveGrey.optimize &&
                progressiveGrey.progressive && progressiveGrey.noSubsampling);
    WriteBytes(dir / "a.jpg", Encode(image, Format::kJpeg, EncodeOptions::Jpeg(progressiveGrey)));
    WriteBytes(dir / "b.jpg",
               Encode(image, Format::kJpeg, EncodeOptions::Jpeg(JpegOptions::FromFlags(80, 0))));
    auto a = ProbeWithPil(dir / "a.jpg");
    auto b = ProbeWithPil(dir / "b.jpg");
    ASSERT_TRUE(a.ok && b.ok) << a.output << b.output;
    EXPECT_EQ(a.frames[0].mode, "L");
    EXPECT_TRUE(a.frames[0].progressive);
    EXPECT_EQ(b.frames[0].mode, "RGB");
    EXPECT_FALSE(b.frames[0].progressive);
    EXPECT_EQ(b.frames[0].dpiX, 150);
    // Quality steers the size.
    auto low = Encode(image, Format::kJpeg, EncodeOptions::Jpeg(JpegOptions::FromFlags(15, 0)));
    auto high = Encode(image, Format::kJpeg, EncodeOptions::Jpeg(JpegOptions::FromFlags(95, 0)));
    EXPECT_LT(low.size(), high.size());
    // A grey picture is written with one channel.
    Image grey = image;
    grey.GrayScale();
    EXPECT_EQ(Decode(Encode(grey, Format::kJpeg)).BitsPerPixel(), 8);
}

TEST(CodecTest, ResolutionSurvivesEveryFormatThatStoresIt) {
    TempDir dir;
    // GIF is left out, as it keeps no resolution; 200 and 100 differ so that swapped axes would
    // show.
    for (Format format : {Format::kBmp, Format::kPng, Format::kJpeg, Format::kTiff}) {
        Image image = PatternImage(8, 8);
        image.SetDpi(200, 100);
        auto bytes = Encode(image, format);
        Image back = Decode(bytes);
        EXPECT_EQ(back.XDpi(), 200) << int(format);
        EXPECT_EQ(back.YDpi(), 100) << int(format);
        WriteBytes(dir / "r", bytes);
        auto probe = ProbeWithPil(dir / "r");
        ASSERT_TRUE(probe.ok) << probe.output;
        EXPECT_EQ(probe.frames[0].dpiX, 200) << int(format);
        EXPECT_EQ(probe.frames[0].dpiY, 100) << int(format);
    }
}

TEST(CodecTest, TransparencyAndAlpha) {
    TempDir dir;
    // Transparent colour of a 24-bit picture: PNG tRNS.
    Image keyed = PatternImage(9, 9);
    // The key colour is taken from the picture itself, so some pixels really are transparent.
    RgbQuad key = At(keyed, 4, 4);
    keyed.SetTransparentColor(ToColorRef(key));
    WriteBytes(dir / "k.png", Encode(keyed, Format::kPng));
    auto probe = ProbeWithPil(dir / "k.png");
    ASSERT_TRUE(probe.ok) << probe.output;
    // Pillow reports the tRNS colour as red, green and blue joined by commas.
    EXPECT_EQ(
        probe.frames[0].transparency,
        std::to_string(key.red) + "," + std::to_string(key.green) + "," + std::to_string(key.blue));
    EXPECT_EQ(Decode(ReadFile(dir / "k.png")).TransparentColor(), int64_t(ToColorRef(key)));

    // Alpha plane: the mask byte of pixel (x, y) with rows bottom first.
    Image masked = PatternImage(10, 6);
    masked.AlphaCreate();
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x)
            masked.AlphaPlane()[size_t(y) * 10 + size_t(x)] = uint8_t(y * 40 + x);
    }
    for (Format format : {Format::kPng, Format::kTiff}) {
        auto bytes = Encode(masked, format);
        WriteBytes(dir / "m", bytes);
        auto p = ProbeWithPil(dir / "m");
        ASSERT_TRUE(p.ok) << p.output;
        EXPECT_EQ(p.frames[0].mode, "RGBA");
        EXPECT_EQ(p.frames[0].rgba, TopDownRgba(masked)) << int(format);
        Image back = Decode(bytes);
        ASSERT_TRUE(back.HasAlpha());
        EXPECT_EQ(back.AlphaGet(3, 0), 3);  // bottom row
        // Row 5 is the top row and holds 5 * 40 + 3 = 203.
        EXPECT_EQ(back.AlphaGet(3, 5), 203);
    }

    // Paletted GIF with a transparent entry.
    Image gif = PalettedPattern(8, 8, 4);
    // Palette entry 2 becomes the transparent colour, and it must survive the GIF round trip.
    gif.SetTransparentColor(ToColorRef(gif.GetPaletteColor(2)));
    Image back = Decode(Encode(gif, Format::kGif));
    EXPECT_EQ(back.TransparentColor(), gif.TransparentColor());
}

TEST(CodecTest, GifOfAColourPictureIsPalettedAndExactWhenColoursAreFew) {
    Image few(16, 16, 24);
    for (int y = 0; y < 16; ++y) {
        // x % 5 and y % 7 give at most 35 distinct colours, which fits a GIF palette, so the
        // result must be exact.
        for (int x = 0; x < 16; ++x)
            few.SetPixelColor(x, y, testing::PatternColour(x % 5, y % 7));
    }
    Image back = Decode(Encode(few, Format::kGif));
    EXPECT_LE(back.BitsPerPixel(), 8);
    EXPECT_EQ(TopDownRgba(back), TopDownRgba(few));
    Image many = PatternImage(40, 40);  // 1600 colours
    Image reduced = Decode(Encode(many, Format::kGif));
    EXPECT_LE(reduced.PaletteSize(), 256);
    // Reduced to at most 256 colours, each byte may be off by up to 80.
    EXPECT_LE(MaxDifference(TopDownRgba(reduced), TopDownRgba(many)), 80);
}

// Files that Pillow writes, decoded by the kit and compared with what Pillow reads from them.
TEST(CodecTest, FilesWrittenByPillowDecodeAsPillowReadsThem) {
    TempDir dir;
    struct Case {
        const char* kind;
        int tolerance;
        int expectedBits;  // 0: not checked
    };
    // Each kind names a file that Pillow makes; the JPEG kinds, including JPEG inside TIFF, get a
    // small tolerance, and 16-bit grey is expected to decode at eight bits.
    const Case cases[] = {
        {"png-rgb", 0, 24},
        {"png-rgba", 0, 24},
        {"png-grey", 0, 8},
        {"png-bilevel", 0, 1},
        {"png-palette-transparent", 0, 8},
        {"png-grey16", 0, 8},
        {"jpeg-rgb", 2, 24},
        {"jpeg-grey", 2, 8},
        {"jpeg-progressive", 2, 24},
        {"jpeg-cmyk", 3, 24},
        {"gif", 0, 0},
        {"gif-interlaced", 0, 0},
        {"tiff-rgb", 0, 24},
        {"tiff-lzw", 0, 24},
        {"tiff-g4", 0, 1},
        {"tiff-grey", 0, 8},
        {"tiff-palette", 0, 8},
        {"tiff-rgba", 0, 24},
        {"tiff-jpeg", 3, 24},
        {"bmp-rgb", 0, 24},
        {"bmp-palette", 0, 8},
        {"bmp-bilevel", 0, 1},
    };
    for (const Case& c : cases) {
        auto path = dir / c.kind;
        ASSERT_TRUE(testing::MakeWithPil(c.kind, path)) << c.kind;
        auto probe = ProbeWithPil(path);
        ASSERT_TRUE(probe.ok) << c.kind << ": " << probe.output;
        Image image = Decode(ReadFile(path));
        EXPECT_EQ(image.Width(), probe.frames[0].width) << c.kind;
        if (c.expectedBits) {
            EXPECT_EQ(image.BitsPerPixel(), c.expectedBits) << c.kind;
        }
        EXPECT_LE(MaxDifference(TopDownRgba(image), probe.frames[0].rgba), c.tolerance) << c.kind;
    }
}

TEST(CodecTest, PillowMultiFrameFilesDecodeFrameByFrame) {
    TempDir dir;
    // Multi-frame GIFs and a multi-page TIFF; each frame must match what Pillow reads for that
    // frame.
    for (const char* kind : {"gif-animated", "gif-restore-previous", "gif-two-tables",
                             "tiff-multipage"}) {
        auto path = dir / kind;
        ASSERT_TRUE(testing::MakeWithPil(kind, path));
        auto probe = ProbeWithPil(path);
        ASSERT_TRUE(probe.ok) << probe.output;
        auto bytes = ReadFile(path);
        ASSERT_EQ(CountFrames(bytes), int(probe.frames.size())) << kind;
        for (size_t i = 0; i < probe.frames.size(); ++i) {
            // Format::kUnknown leaves detection to the kit while a frame index is still given.
            Image frame = Decode(bytes, Format::kUnknown, int(i));
            EXPECT_EQ(TopDownRgba(frame), probe.frames[i].rgba) << kind << " frame " << i;
        }
    }
}

TEST(CodecTest, ThirtyTwoBitPicturesAreWrittenAsColour) {
    Image image = PatternImage(9, 7);
    // Widened to 32 bits per pixel; each format must still write the colours unchanged.
    image.IncreaseBpp(32);
    ASSERT_EQ(image.BitsPerPixel(), 32);
    for (Format format : {Format::kBmp, Format::kPng, Format::kTiff, Format::kGif}) {
        Image back = Decode(Encode(image, format));
        EXPECT_EQ(TopDownRgba(back), TopDownRgba(image)) << int(format);
    }
}

TEST(CodecTest, UnknownDataAndMissingFramesAreRefused) {
    // Bytes that begin like a PDF match no image format, and Decode throws instead of guessing.
    EXPECT_EQ(DetectFormat(std::vector<uint8_t>{'%', 'P', 'D', 'F'}), Format::kUnknown);
    EXPECT_THROW(Decode(std::vector<uint8_t>{'%', 'P', 'D', 'F', '-', '1'}), ImageError);
    auto gif = Encode(PalettedPattern(4, 4, 4), Format::kGif);
    // A single-frame GIF or PNG has no frame 1.
    EXPECT_THROW(Decode(gif, Format::kGif, 1), ImageError);
    auto png = Encode(PatternImage(4, 4), Format::kPng);
    EXPECT_THROW(Decode(png, Format::kPng, 1), ImageError);
    EXPECT_THROW(Decode(png, Format::kJpeg), ImageError);  // the caller's format is trusted
}

TEST(CodecTest, FilesLackingOnlyTheirLastMarkerStillDecode) {
    Image smooth = SmoothImage(40, 24);
    auto jpeg = Encode(smooth, Format::kJpeg);
    jpeg.resize(jpeg.size() - 2);  // end-of-image marker
    // With the two-byte end marker removed, the JPEG still decodes within the usual mean
    // tolerance.
    EXPECT_LE(testing::MeanDifference(TopDownRgba(Decode(jpeg)), TopDownRgba(smooth)), 4);
    Image paletted = PalettedPattern(20, 20, 8);
    auto gif = Encode(paletted, Format::kGif);
    gif.pop_back();  // trailer
    // Without its trailer byte, the GIF still counts one frame and decodes exactly.
    EXPECT_EQ(CountFrames(gif), 1);
    EXPECT_EQ(TopDownRgba(Decode(gif)), TopDownRgba(paletted));
}

// Packed DIBs as Windows producers make them: 16-bit 5-6-5 bit fields (masks after the header)
// and RLE8, decoded to plain pictures rather than read as raw rows.
TEST(CodecTest, BitFieldAndRunLengthDibsDecode) {
    // The layout is a 40-byte header, three 4-byte masks, then 2 x 2 pixels of two bytes each; a
    // row of two 16-bit pixels is four bytes, so no padding is needed.
    std::vector<uint8_t> dib(40 + 12 + 4 * 2);
    BitmapInfoHeader h;
    h.width = 2;
    h.height = 2;
    h.bitCount = 16;
    // Compression 3 is the BMP bit-field mode, so the three masks follow the header.
    h.compression = 3;
    h.Write(dib.data());
    // These are the red, green and blue masks of the 5-6-5 layout, stored little-endian byte by
    // byte.
    const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    for (int i = 0; i < 3; ++i) {
        for (int b = 0; b < 4; ++b)
            dib[40 + 4 * size_t(i) + size_t(b)] = uint8_t(masks[i] >> (8 * b));
    }
    const uint16_t pixels[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};  // bottom row first
    for (int i = 0; i < 4; ++i) {
        dib[52 + 2 * size_t(i)] = uint8_t(pixels[i]);
        dib[53 + 2 * size_t(i)] = uint8_t(pixels[i] >> 8);
    }
    Image fields = Decode(dib, Format::kBmp);
    // Full-scale fields widen to 255. Row 0 is the bottom row and holds red then green; row 1
    // holds blue then white.
    EXPECT_EQ(fields.GetPixelColor(0, 0), MakeRgb(255, 0, 0));
    EXPECT_EQ(fields.GetPixelColor(1, 0), MakeRgb(0, 255, 0));
    EXPECT_EQ(fields.GetPixelColor(0, 1), MakeRgb(0, 0, 255));
    EXPECT_EQ(fields.GetPixelColor(1, 1), MakeRgb(255, 255, 255));

    // RLE8, 4 x 2: bottom row a run of four index-1 pixels; top row three literal pixels and
    // a run of one.
    std::vector<uint8_t> rle(40 + 4 * 4);
    h = BitmapInfoHeader{};
    h.width = 4;
    h.height = 2;
    h.bitCount = 8;
    // Compression 1 is RLE8. The four palette entries follow the header, and only their red byte
    // is set.
    h.compression = 1;
    h.clrUsed = 4;
    h.Write(rle.data());
    for (int i = 0; i < 4; ++i)
        rle[40 + 4 * size_t(i) + 2] = uint8_t(i * 80);  // red levels
    // The bytes are read in pairs. 4, 1 is a run of four index-1 pixels, and 0, 0 ends the bottom
    // row. 0, 3 starts three literal indices 2, 3, 1, padded with a 0 to an even length. 1, 0 is a
    // run of one index-0 pixel, and 0, 1 ends the picture.
    rle.insert(rle.end(), {4, 1, 0, 0, 0, 3, 2, 3, 1, 0, 1, 0, 0, 1});
    Image runs = Decode(rle, Format::kBmp);
    EXPECT_EQ(runs.BitsPerPixel(), 8);
    // expected[y] has y = 0 as the bottom row, matching how GetPixelIndex counts rows here.
    const int expected[2][4] = {{1, 1, 1, 1}, {2, 3, 1, 0}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(runs.GetPixelIndex(x, y), expected[y][x]) << x << y;
    }
    // ...while the DIB readers that take rows as they lie refuse compressed DIBs.
    EXPECT_EQ(CountDibColors(rle), -1);
}

TEST(CodecTest, PackedDibWithoutFileHeaderDecodesAsBmp) {
    Image image = PalettedPattern(7, 5, 4);
    // The packed DIB has no file header, yet DetectFormat still reports BMP from its content.
    std::vector<uint8_t> dib = image.CopyPackedDib();
    EXPECT_EQ(DetectFormat(dib), Format::kBmp);
    Image back = Decode(dib, Format::kBmp);
    EXPECT_EQ(TopDownRgba(back), TopDownRgba(image));
}

TEST(FileTest, AtomicWriteReplacesOnlyOnSuccess) {
    TempDir dir;
    auto path = dir / "out.png";
    // The second write replaces the first. Writing into a missing folder and reading a missing
    // file both throw ImageError.
    WriteFileAtomically(path, std::vector<uint8_t>{1, 2, 3});
    WriteFileAtomically(path, std::vector<uint8_t>{4, 5});
    EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{4, 5}));
    EXPECT_THROW(WriteFileAtomically(dir / "missing" / "x.png", std::vector<uint8_t>{1}),
                 ImageError);
    EXPECT_THROW(ReadFile(dir / "missing.png"), ImageError);
    // Only regular files are counted, so out.png must be the single one left after the failed
    // write.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);  // no temporary files left behind
}

}  // namespace
}  // namespace orvel::image
