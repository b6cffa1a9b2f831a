/*
 * Public front of the image codecs: it picks a format, then dispatches to one decoder or encoder
 * in detail. Decode and CountFrames go through Resolve, which throws on empty input and detects
 * the format from magic bytes when kUnknown is passed. Encode uses the format it is given and
 * takes from EncodeOptions only the part that format reads. CheckDecodeSize and TransparentIndex
 * are shared helpers for the per-format codecs, and ReadFile and WriteFileAtomically move the
 * bytes to and from disk.
 */
#include "platform/image/codec.h"

#include <cstring>
#include <fstream>

#include "platform/image/codec_internal.h"
#include "platform/system/atomic_file.h"

namespace orvel::image {

namespace detail {

void CheckDecodeSize(int64_t width, int64_t height, const char* format) {
    // Each side must lie in 1..2^20. A 32-bit row stride times the height must also fit in
    // Image::kMaxBitsBytes; that is the deepest layout, so any depth the decoder produces fits.
    constexpr int64_t kMaxSide = int64_t(1) << 20;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        uint64_t(DibRowStride(width, 32)) * uint64_t(height) > Image::kMaxBitsBytes) {
        throw ImageError(std::string(format) + ": picture size " + std::to_string(width) + "x" +
                         std::to_string(height) + " out of range");
    }
}

int TransparentIndex(const Image& image) {
    // Returns -1 when no transparent colour is set or the picture has no colour table.
    if (image.TransparentColor() < 0 || image.BitsPerPixel() > 8)
        return -1;
    // The colour is read as 0x00BBGGRR. The first matching entry wins, so duplicate entries
    // resolve to the lowest index.
    RgbQuad wanted = FromColorRef(uint32_t(image.TransparentColor()));
    for (int i = 0; i < image.PaletteSize(); ++i) {
        if (image.GetPaletteColor(i) == wanted)
            return i;
    }
    return -1;
}

}  // namespace detail

JpegOptions JpegOptions::FromFlags(int quality, unsigned flags) {
    JpegOptions o;
    o.quality = quality;
    // Bits other than these four are ignored, and quality is stored without checking its range.
    o.grayscale = flags & 0x4;
    o.optimize = flags & 0x8;
    o.progressive = flags & 0x10;
    o.noSubsampling = flags & 0x2000;
    return o;
}

Format DetectFormat(std::span<const uint8_t> b) {
    auto starts = [&](std::initializer_list<uint8_t> magic) {
        // Input shorter than the magic never matches, so short buffers fall through to the checks
        // below.
        if (b.size() < magic.size())
            return false;
        return std::equal(magic.begin(), magic.end(), b.begin());
    };
    if (starts({'B', 'M'}))
        return Format::kBmp;
    if (starts({0xFF, 0xD8, 0xFF}))
        return Format::kJpeg;
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return Format::kPng;
    if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'})) {
        return Format::kGif;
    }
    // Classic TIFF (42) and BigTIFF (43), each in both byte orders.
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) ||
        starts({'M', 'M', 0, 43})) {
        return Format::kTiff;
    }
    // A bare packed DIB has no magic and is recognised only by a header size of 40, 108 or 124.
    // Other header sizes that DecodeBmp reads, such as the 12-byte core header, must be passed as
    // Format::kBmp explicitly.
    if (b.size() >= BitmapInfoHeader::kSize) {
        uint32_t headerSize =
            uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        if (headerSize == 40 || headerSize == 108 || headerSize == 124)
            return Format::kBmp;
    }
    return Format::kUnknown;
}

namespace {
Format Resolve(std::span<const uint8_t> bytes, Format format) {
    if (bytes.empty())
        throw ImageError("no image data");
    if (format == Format::kUnknown)
        format = DetectFormat(bytes);
    if (format == Format::kUnknown)
        throw ImageError("unknown image format");
    return format;
}
}  // namespace

int CountFrames(std::span<const uint8_t> bytes, Format format) {
    // Only TIFF and GIF are parsed for a count. Other formats return 1, but empty or unrecognised
    // input still throws in Resolve.
    switch (Resolve(bytes, format)) {
        case Format::kTiff:
            return detail::CountTiffPages(bytes);
        case Format::kGif:
            return detail::CountGifFrames(bytes);
        default:
            return 1;
    }
}

Image Decode(std::span<const uint8_t> bytes, Format format, int frame) {
    format = Resolve(bytes, format);
    // Only the multi-picture formats take a non-zero frame; range checks on the frame are left to
    // their decoders.
    if (frame != 0 && format != Format::kTiff && format != Format::kGif) {
        throw ImageError("the format holds one picture only");
    }
    switch (format) {
        case Format::kBmp:
            return detail::DecodeBmp(bytes);
        case Format::kJpeg:
            return detail::DecodeJpeg(bytes);
        case Format::kPng:
            return detail::DecodePng(bytes);
        case Format::kGif:
            return detail::DecodeGif(bytes, frame);
        case Format::kTiff:
            return detail::DecodeTiff(bytes, frame);
        default:
            throw ImageError("unsupported image format");
    }
}

std::vector<uint8_t> Encode(const Image& image, Format format, const EncodeOptions& options) {
    if (!image.IsValid())
        throw ImageError("no image to encode");
    switch (format) {
        case Format::kBmp:
            return detail::EncodeBmp(image);
        case Format::kJpeg:
            return detail::EncodeJpeg(image, options.jpeg);
        case Format::kPng:
            // PNG always uses the codec's own filter choice, which gives the same bytes as
            // libpng's search.
            return detail::EncodePng(image, detail::PngFilterSearch::kOwn,
                                     options.pngCompressionLevel);
        case Format::kGif:
            return detail::EncodeGif(image);
        case Format::kTiff: {
            // A single picture is written as a one-page TIFF.
            const Image* pages[1] = {&image};
            return detail::EncodeTiff(pages, options.tiffCompression);
        }
        default:
            throw ImageError("unsupported image format");
    }
}

std::vector<uint8_t> EncodeMultiPageTiff(std::span<const Image* const> pages,
                                         TiffCompression compression) {
    return detail::EncodeTiff(pages, compression);
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ImageError("cannot open " + path.string());
    // Reads to end of file. Only bad() counts as failure, because reaching the end sets eof and
    // fail without being an error.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad())
        throw ImageError("cannot read " + path.string());
    return bytes;
}

void WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    system::AtomicFile file;
    // The error code is passed to strerror for the message. A failed write or commit leaves the
    // target untouched.
    if (!file.Create(path))
        throw ImageError("cannot create a file beside " + path.string() + ": " +
                         std::strerror(file.error()));
    if (!file.Write(bytes) || !file.Commit())
        throw ImageError("cannot write " + path.string() + ": " + std::strerror(file.error()));
}

}  // namespace orvel::image
