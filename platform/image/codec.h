// Reading and writing image files: BMP (and bare packed DIBs), JPEG, PNG, GIF and TIFF
// (multi-page included), in memory or to a file.
//
//   Image image = Decode(bytes);                              // format from the first bytes
//   int pages = CountFrames(bytes);                           // TIFF pages, GIF frames
//   Image page3 = Decode(bytes, Format::kTiff, 2);
//   std::vector<uint8_t> jpeg = Encode(image, Format::kJpeg,
//                                        EncodeOptions::Jpeg(JpegOptions::FromFlags(85, 0)));
//   std::vector<uint8_t> tiff = EncodeMultiPageTiff(pages, TiffCompression::kLzw);
//   WriteFileAtomically(path, jpeg);
//
// Damaged or unsupported input throws ImageError; nothing is ever read beyond the bytes given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/image/image.h"

namespace orvel::image {

// TIFF compression schemes, numbered as the TIFF Compression tag numbers them.
enum class TiffCompression : int {
    kNone = 1,
    kCcittG4 = 4,  // black-and-white pages; other pages fall back to LZW
    kLzw = 5,
    kDeflate = 8,
    kPackBits = 32773,
};

struct JpegOptions {
    int quality = 90;        // 1 to 100
    bool grayscale = false;  // write one grey channel
    bool optimize = false;   // optimised Huffman tables
    bool progressive = false;
    bool noSubsampling = false;  // 4:4:4 chroma

    // The option bits other parts of the system store: 4 greyscale, 8 optimised coding,
    // 0x10 progressive, 0x2000 4:4:4 sampling.
    static JpegOptions FromFlags(int quality, unsigned flags);
};

struct EncodeOptions {
    JpegOptions jpeg;
    TiffCompression tiffCompression = TiffCompression::kLzw;
    // The PNG compressor's level, 0 (none) to 9 (smallest); -1 libpng's default (6).
    int pngCompressionLevel = -1;

    static EncodeOptions Jpeg(const JpegOptions& jpeg) {
        EncodeOptions o;
        o.jpeg = jpeg;
        return o;
    }
    static EncodeOptions Tiff(TiffCompression compression) {
        EncodeOptions o;
        o.tiffCompression = compression;
        return o;
    }
    static EncodeOptions Png(int compression_level) {
        EncodeOptions o;
        o.pngCompressionLevel = compression_level;
        return o;
    }
};

// The format of a file by its first bytes: BMP ("BM" or a bare BITMAPINFOHEADER), JPEG, PNG,
// GIF or TIFF (either byte order); kUnknown otherwise.
Format DetectFormat(std::span<const uint8_t> bytes);

// Number of pictures a file holds: TIFF pages, GIF frames, 1 for the other formats. Throws
// ImageError when the file cannot be read.
int CountFrames(std::span<const uint8_t> bytes, Format format = Format::kUnknown);

// Decodes one picture (frame counts from 0). The result keeps the file's bit depth where the
// kit has it (1, 4, 8-bit paletted, 8-bit grey with a grey ramp, 24-bit); pictures with an
// alpha channel become 24-bit with an alpha plane; resolution, transparent colour and Type()
// are set. kBmp also reads a packed DIB without file header.
Image Decode(std::span<const uint8_t> bytes, Format format = Format::kUnknown, int frame = 0);

// Encodes in one format. BMP is a complete .bmp file (file header + packed DIB). GIF needs at
// most 256 colours: deeper pictures are lowered to 8 bits first (exact colours when they fit,
// else a colour cube with error diffusion). Throws ImageError.
std::vector<uint8_t> Encode(const Image& image, Format format, const EncodeOptions& options = {});

// One TIFF file holding every page in order (null entries are passed over; no page at all
// throws).
std::vector<uint8_t> EncodeMultiPageTiff(std::span<const Image* const> pages,
                                         TiffCompression compression);

// Reads a whole file; throws ImageError when it cannot be read.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
// Writes through a temporary file in the same folder renamed over the target, so a failed
// write never replaces a good file. Throws ImageError.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace orvel::image
