// The codecs behind codec.h, one source file each.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/image/codec.h"
#include "platform/image/image.h"

namespace orvel::image::detail {

Image DecodeBmp(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeBmp(const Image& image);

Image DecodeJpeg(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeJpeg(const Image& image, const JpegOptions& options);

Image DecodePng(std::span<const uint8_t> bytes);
// Who picks each row's filter in a filtered PNG: libpng's own search, or the same choice made
// by ChoosePngFilter (the bytes are the same; the own choice is several times faster).
enum class PngFilterSearch { kLibrary, kOwn };
// `level`: the compressor's level (0 to 9), -1 libpng's default.
std::vector<uint8_t> EncodePng(const Image& image, PngFilterSearch search = PngFilterSearch::kOwn,
                               int level = -1);
// The filter (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth) libpng's search gives `row` after
// `previous` (the row above as written, before filtering): the first with the smallest sum of
// filtered bytes taken as signed distances from zero.
int ChoosePngFilter(const uint8_t* row, const uint8_t* previous, size_t rowBytes,
                    size_t bytesPerPixel);

int CountGifFrames(std::span<const uint8_t> bytes);
Image DecodeGif(std::span<const uint8_t> bytes, int frame);
std::vector<uint8_t> EncodeGif(const Image& image);

int CountTiffPages(std::span<const uint8_t> bytes);
Image DecodeTiff(std::span<const uint8_t> bytes, int page);
std::vector<uint8_t> EncodeTiff(std::span<const Image* const> pages, TiffCompression compression);

// Checks a decoder's claimed size against the kit's limit before anything is allocated.
void CheckDecodeSize(int64_t width, int64_t height, const char* format);

// A 0x00BBGGRR transparent colour as the nearest colour-table index of a paletted picture when
// that entry matches exactly; -1 otherwise.
int TransparentIndex(const Image& image);

}  // namespace orvel::image::detail
