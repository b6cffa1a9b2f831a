// Damaged pictures: truncated, overwritten and garbage files of every format, and damaged
// DIB headers, must fail with ImageError (or decode to some picture), never crash or read
// beyond the bytes given. Run under AddressSanitizer in the sanitizer build.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/image/picture_format.h"
#include "tests/platform/image/image_test_util.h"
#include "tests/support/jpeg_scans.h"

namespace orvel::image {
namespace {

using testing::PalettedPattern;
using testing::PatternImage;

struct Sample {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<Sample> Samples() {
    Image colour = PatternImage(61, 47);
    Image paletted = PalettedPattern(61, 47, 8);
    Image bilevel = PalettedPattern(61, 47, 1);
    Image masked = PatternImage(30, 20);
    masked.AlphaCreate(100);
    const Image* pages[] = {&colour, &bilevel, &paletted};
    return {
        {"bmp", Encode(colour, Format::kBmp)},
        {"bmp 8-bit", Encode(paletted, Format::kBmp)},
        {"dib", colour.CopyPackedDib()},
        {"jpeg", Encode(colour, Format::kJpeg)},
        {"jpeg progressive",
         Encode(colour, Format::kJpeg, EncodeOptions::Jpeg(JpegOptions::FromFlags(90, 0x10)))},
        {"png", Encode(colour, Format::kPng)},
        {"png alpha", Encode(masked, Format::kPng)},
        {"png paletted", Encode(paletted, Format::kPng)},
        {"gif", Encode(paletted, Format::kGif)},
        {"tiff lzw", Encode(colour, Format::kTiff)},
        {"tiff g4", Encode(bilevel, Format::kTiff, EncodeOptions::Tiff(TiffCompression::kCcittG4))},
        {"tiff pages", EncodeMultiPageTiff(pages, TiffCompression::kPackBits)},
    };
}

// Decodes every frame the file claims and returns their number; -1 when ImageError stopped it.
int DecodeFrames(std::span<const uint8_t> bytes, Format format = Format::kUnknown) {
    try {
        int frames = CountFrames(bytes, format);
        for (int i = 0; i < frames && i < 8; ++i) {
            Image image = Decode(bytes, format, i);
            if (!image.IsValid())
                return -1;
            (void)CountDibColors(image.PackedDib());
        }
        return frames;
    } catch (const ImageError&) {
        return -1;
    }
}
bool DecodeAll(std::span<const uint8_t> bytes, Format format = Format::kUnknown) {
    return DecodeFrames(bytes, format) > 0;
}

// A cut file fails; a multi-page file may still give the pages before the cut.
TEST(DamagedImageTest, CutShortFilesFail) {
    for (const Sample& s : Samples()) {
        int frames = DecodeFrames(s.bytes);
        ASSERT_GT(frames, 0) << s.name;
        Format format = DetectFormat(s.bytes);
        for (double part : {0.0, 0.02, 0.25, 0.5, 0.75}) {
            size_t length = size_t(double(s.bytes.size()) * part);
            std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + ptrdiff_t(length));
            EXPECT_LT(DecodeFrames(cut, format), frames) << s.name << " cut to " << length;
            EXPECT_LT(DecodeFrames(cut), frames) << s.name << " cut to " << length;
        }
    }
}

TEST(DamagedImageTest, OverwrittenBytesNeverCrash) {
    std::mt19937 random(1234);
    for (const Sample& s : Samples()) {
        for (int round = 0; round < 150; ++round) {
            std::vector<uint8_t> damaged = s.bytes;
            int changes = 1 + int(random() % 8);
            for (int i = 0; i < changes; ++i) {
                size_t at = random() % damaged.size();
                if (round % 3 == 0)
                    at %= std::min<size_t>(damaged.size(), 64);  // headers
                damaged[at] = uint8_t(random());
            }
            DecodeAll(damaged);
            DecodeAll(damaged, DetectFormat(s.bytes));
        }
    }
}

TEST(DamagedImageTest, GarbageAfterAValidSignatureFails) {
    std::mt19937 random(99);
    const std::vector<std::vector<uint8_t>> signatures = {
        {'B', 'M'},
        {0xFF, 0xD8, 0xFF},
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
        {'G', 'I', 'F', '8', '9', 'a'},
        {'I', 'I', 42, 0},
        {'M', 'M', 0, 42},
        {40, 0, 0, 0}};
    for (const auto& signature : signatures) {
        for (size_t size : {size_t(0), size_t(16), size_t(300), size_t(5000)}) {
            std::vector<uint8_t> bytes = signature;
            for (size_t i = 0; i < size; ++i)
                bytes.push_back(uint8_t(random()));
            EXPECT_FALSE(DecodeAll(bytes)) << int(signature[0]) << " + " << size;
        }
    }
    EXPECT_FALSE(DecodeAll(std::vector<uint8_t>{}));
    EXPECT_FALSE(DecodeAll(std::vector<uint8_t>{1, 2, 3}));
}

TEST(DamagedImageTest, HeadersClaimingHugePicturesFailBeforeAllocating) {
    // A BMP header asking for 60000 x 60000 pixels at 24 bits with no data.
    std::vector<uint8_t> bmp = Encode(PatternImage(2, 2), Format::kBmp);
    BitmapInfoHeader h = BitmapInfoHeader::Read(bmp.data() + 14);
    h.width = h.height = 60000;
    h.Write(bmp.data() + 14);
    EXPECT_FALSE(DecodeAll(bmp));
    // A GIF screen of 65535 x 65535.
    std::vector<uint8_t> gif = Encode(PalettedPattern(4, 4, 8), Format::kGif);
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
    EXPECT_FALSE(DecodeAll(gif));
    // A PNG IHDR of 2^30 x 2^30 (CRC left wrong as well).
    std::vector<uint8_t> png = Encode(PatternImage(4, 4), Format::kPng);
    png[16] = png[20] = 0x40;
    EXPECT_FALSE(DecodeAll(png));
}

// A progressive JPEG whose first scan comes 1,200 times: each costs a pass over every block
// however few bytes it has, so the decoder stops at a thousand scans; the file as written
// (ten scans) decodes.
TEST(DamagedImageTest, JpegWithThousandsOfScansIsRefused) {
    const std::vector<uint8_t> jpeg =
        Encode(PatternImage(64, 64), Format::kJpeg,
               EncodeOptions::Jpeg(JpegOptions::FromFlags(90, 0x10)));
    EXPECT_TRUE(DecodeAll(jpeg));
    const std::vector<uint8_t> repeated = test::RepeatFirstScan(jpeg, 1200);
    ASSERT_GT(repeated.size(), jpeg.size());
    try {
        (void)Decode(repeated);
        ADD_FAILURE() << "a JPEG of 1,200 scans was decoded";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("more than 1000 scans"), std::string::npos)
            << e.what();
    }
}

// An RLE8 bitmap two pixels wide whose one row holds a pixel and then 16.8 million runs of
// 255 pixels past its end, 2^32 pixels in all: the position in the row stays at its end (it
// once wrapped round in an int and drew the last run over the first pixel), and the runs past
// it are skipped without drawing.
TEST(DamagedImageTest, Rle8RunsFarPastTheRowStayOutsideIt) {
    auto le = [](std::vector<uint8_t>& out, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            out.push_back(uint8_t(v >> (8 * k)));
    };
    constexpr uint32_t kRuns = 16843010;  // 255 * kRuns > 2^32
    std::vector<uint8_t> bmp = {'B', 'M'};
    le(bmp, 0, 4);  // file size: not read
    le(bmp, 0, 4);
    le(bmp, 14 + 40 + 8, 4);
    for (uint32_t v : {40u, 2u, 1u})  // header size, width, height
        le(bmp, v, 4);
    le(bmp, 1, 2);  // planes
    le(bmp, 8, 2);  // bits a pixel
    for (uint32_t v : {1u, 0u, 0u, 0u, 2u, 0u})  // RLE8, size, resolution, 2 colours
        le(bmp, v, 4);
    for (uint8_t v : {0, 0, 0, 0, 255, 255, 255, 0})  // black, white
        bmp.push_back(v);
    bmp.insert(bmp.end(), {1, 1});  // one white pixel
    bmp.reserve(bmp.size() + 2 * size_t(kRuns) + 2);
    for (uint32_t k = 0; k < kRuns; ++k)
        bmp.insert(bmp.end(), {255, 0});  // 255 black pixels
    bmp.insert(bmp.end(), {0, 1});  // end of bitmap
    const Image image = Decode(bmp, Format::kBmp);
    ASSERT_EQ(image.Width(), 2);
    EXPECT_EQ(image.GetPixelIndex(0, 0), 1);
    EXPECT_EQ(image.GetPixelIndex(1, 0), 0);
}

TEST(DamagedImageTest, DamagedDibHeadersAreReadOrRefusedWithoutFaults) {
    std::mt19937 random(7);
    std::vector<uint8_t> good = PalettedPattern(13, 9, 4).CopyPackedDib();
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> dib = good;
        dib[random() % 40] = uint8_t(random());
        if (round % 4 == 0)
            dib.resize(random() % dib.size());
        (void)CountDibColors(dib);
        bool bw = false;
        (void)IsGrayDib(dib, &bw);
        try {
            HeapBytes copy = AllocateHeapBytes(dib.size());
            std::memcpy(copy.get(), dib.data(), dib.size());
            Image image = Image::AttachDib(std::move(copy), dib.size());
            if (int64_t(image.Width()) * image.Height() < 100000) {
                image.Flip();
                image.IncreaseBpp(24);
            }
        } catch (const ImageError&) {
        }
    }
}

}  // namespace
}  // namespace orvel::image
