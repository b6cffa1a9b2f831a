/*
 * Maps the record format codes to the kit's format ids, encodes an Image into memory by code, and
 * runs two pixel tests on packed DIBs. Both tests parse the bytes with ParseDibLayout, which
 * requires every row, and walk them with ForEachPixel. ForEachPixel turns each 1, 4, 8, 16, 24 or
 * 32-bit pixel into blue, green and red, and stops as soon as the visitor returns false.
 * EncodeImageToMemory turns ImageError and std::bad_alloc into nullopt, so a failed encoding
 * reaches the caller only as an empty result.
 */
#include "platform/image/picture_format.h"

#include <cstdlib>

namespace orvel::image {

namespace {

// Calls visit(blue, green, red) for every pixel of a validated DIB until it returns false.
template <typename Visit>
void ForEachPixel(std::span<const uint8_t> dib, const DibLayout& l, Visit visit) {
    // Rows are taken in their stored order, so y here is a storage index rather than a picture
    // row; the visitors only compare colours.
    const uint8_t* bits = dib.data() + l.bitsOffset;
    const uint8_t* palette = dib.data() + l.paletteOffset;
    for (int y = 0; y < l.height; ++y) {
        const uint8_t* row = bits + size_t(y) * l.stride;
        for (int x = 0; x < l.width; ++x) {
            uint8_t b, g, r;
            if (l.bitCount >= 24) {
                // 24 and 32 bits step by bitCount / 8 bytes, so a 32-bit pixel takes 4 bytes and
                // its fourth byte is never read.
                const uint8_t* p = row + size_t(x) * size_t(l.bitCount / 8);
                b = p[0];
                g = p[1];
                r = p[2];
            } else if (l.bitCount == 16) {
                // A 16-bit pixel is read as little-endian 5-5-5, and each 5-bit field is scaled to
                // 0..255: 31 gives 255, and 16 gives 16 x 255 / 31 = 131.
                unsigned v = unsigned(row[2 * x] | (row[2 * x + 1] << 8));
                b = uint8_t((v & 31) * 255 / 31);
                g = uint8_t(((v >> 5) & 31) * 255 / 31);
                r = uint8_t(((v >> 10) & 31) * 255 / 31);
            } else {
                unsigned index;
                if (l.bitCount == 8) {
                    index = row[x];
                } else if (l.bitCount == 4) {
                    // At 4 bits an even x takes the high nibble: x = 5 reads the low nibble of
                    // byte 2.
                    index = (x & 1) ? (row[x >> 1] & 15u) : (row[x >> 1] >> 4);
                } else {
                    // At 1 bit the most significant bit comes first: x = 10 reads byte 1 shifted
                    // right by 7 - 2 = 5.
                    index = (row[x >> 3] >> (7 - (x & 7))) & 1u;
                }
                // An index past the colour table reads as black instead of reading beyond the
                // table.
                if (index < l.paletteCount) {
                    const uint8_t* p = palette + 4 * size_t(index);
                    b = p[0];
                    g = p[1];
                    r = p[2];
                } else {
                    b = g = r = 0;
                }
            }
            if (!visit(b, g, r))
                return;
        }
    }
}

// Colours within 1 on each channel count as the same colour. The test is not transitive: 0 matches
// 1 and 1 matches 2, but 0 does not match 2.
bool Near(const uint8_t a[3], uint8_t b, uint8_t g, uint8_t r) {
    return std::abs(a[0] - b) <= 1 && std::abs(a[1] - g) <= 1 && std::abs(a[2] - r) <= 1;
}

}  // namespace

int PictureFormatToCxImageType(int pictureFormat) {
    switch (pictureFormat) {
        case kPictureDib:
            return int(Format::kBmp);
        case kPictureJpeg:
            return int(Format::kJpeg);
        case kPicturePng:
            return int(Format::kPng);
        case kPictureGif:
            return int(Format::kGif);
        default:
            return int(Format::kUnknown);
    }
}

std::optional<std::vector<uint8_t>> EncodeImageToMemory(const Image& image, int pictureFormat,
                                                        const EncodeOptions& options) {
    if (!image.IsValid())
        return std::nullopt;
    try {
        switch (pictureFormat) {
            case kPictureDib:
                // Code 0 bypasses the codecs and copies the canonical packed DIB as the image
                // holds it.
                return image.CopyPackedDib();
            case kPictureJpeg:
                return Encode(image, Format::kJpeg, options);
            case kPicturePng:
                return Encode(image, Format::kPng, options);
            case kPictureGif:
                return Encode(image, Format::kGif, options);
            default:
                return std::nullopt;
        }
    } catch (const ImageError&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

int CountDibColors(std::span<const uint8_t> packedDib) {
    if (packedDib.empty())
        return -1;
    auto layout = ParseDibLayout(packedDib);
    if (!layout)
        return -1;
    // A DIB with no columns or no rows counts 0 without being scanned.
    if (layout->width == 0 || layout->height == 0)
        return 0;
    uint8_t first[3], second[3];
    int count = 0;
    // The first pixel sets the first colour, and pixels near it are skipped. The first pixel that
    // is not near it sets the second colour. The first pixel near neither ends the scan with -1. A
    // pixel near both colours is taken as the first.
    ForEachPixel(packedDib, *layout, [&](uint8_t b, uint8_t g, uint8_t r) {
        if (count == 0) {
            first[0] = b, first[1] = g, first[2] = r;
            count = 1;
        } else if (Near(first, b, g, r)) {
        } else if (count == 1) {
            second[0] = b, second[1] = g, second[2] = r;
            count = 2;
        } else if (!Near(second, b, g, r)) {
            count = -1;
            return false;
        }
        return true;
    });
    return count;
}

bool IsGrayDib(std::span<const uint8_t> packedDib, bool* blackAndWhite) {
    // *blackAndWhite is set to true even when the bytes then fail to parse and the result is
    // false.
    if (blackAndWhite)
        *blackAndWhite = true;
    if (packedDib.empty())
        return false;
    auto layout = ParseDibLayout(packedDib);
    if (!layout)
        return false;
    bool grey = true;
    // The scan stops at the first non-grey pixel, so *blackAndWhite then reflects only the pixels
    // seen before it.
    ForEachPixel(packedDib, *layout, [&](uint8_t b, uint8_t g, uint8_t r) {
        if (b != g || g != r) {
            grey = false;
            return false;
        }
        if (blackAndWhite && b != 0 && b != 255)
            *blackAndWhite = false;
        return true;
    });
    return grey;
}

}  // namespace orvel::image
