// BMP files and bare packed DIBs: core (OS/2), INFO, V4 and V5 headers; 1, 4, 8, 16, 24 and
// 32 bits; uncompressed, bit fields, RLE8 and RLE4. Written as a BITMAPFILEHEADER followed by
// the image's packed DIB.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/image/codec_internal.h"

namespace orvel::image::detail {

namespace {

// Size of the BITMAPFILEHEADER. DecodeBmp skips it when the data starts with "BM", and EncodeBmp
// writes one in front of the packed DIB.
constexpr size_t kFileHeaderSize = 14;

// Reads little-endian values from the given bytes. Every read checks its range first and throws
// ImageError on short input, so the decoder can follow offsets taken from the file without
// checking each one itself.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool Has(size_t offset, size_t count) const {
        // The check subtracts rather than adds, so a huge offset or count from the file cannot
        // wrap round and pass.
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    uint16_t U16(size_t offset) const {
        Need(offset, 2);
        return uint16_t(bytes_[offset] | (bytes_[offset + 1] << 8));
    }
    uint32_t U32(size_t offset) const {
        Need(offset, 4);
        return uint32_t(bytes_[offset]) | (uint32_t(bytes_[offset + 1]) << 8) |
               (uint32_t(bytes_[offset + 2]) << 16) | (uint32_t(bytes_[offset + 3]) << 24);
    }
    const uint8_t* At(size_t offset, size_t count) const {
        Need(offset, count);
        return bytes_.data() + offset;
    }
    size_t Size() const { return bytes_.size(); }

private:
    void Need(size_t offset, size_t count) const {
        if (!Has(offset, count))
            throw ImageError("BMP: file is truncated");
    }
    std::span<const uint8_t> bytes_;
};

// A colour channel described by a bit mask, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // Worked example: mask 0x7C00 gives shift 10 and bits 5. A 10-bit mask 0x3FF00000 gives shift
    // 20 + 2 = 22 and bits 8, so only its top 8 bits are read.
    explicit Channel(uint32_t m = 0) : mask(m) {
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m >> shift);
            if (bits > 8) {  // keep the top 8 bits
                shift += bits - 8;
                bits = 8;
            }
        }
    }
    uint8_t Get(uint32_t v) const {
        if (!mask)
            return 0;
        uint32_t x = (v & mask) >> shift;
        // Limits x to `bits` bits so the scaled value never passes 255, even when the mask's set
        // bits are not contiguous.
        x &= (1u << bits) - 1;
        uint32_t max = (1u << bits) - 1;
        // Stretches the value to 0..255. For a 5-bit channel, 31 gives 31*255/31 = 255 and 16
        // gives 16*255/31 = 131.
        return uint8_t(x * 255 / max);
    }
};

// Expands RLE8 / RLE4 data into bottom-up rows of the image (indices). Pixels past the end
// of a row are dropped: the position stays at the row's end (runs of a row without end may
// add up to more than any int), and runs there cost nothing.
void DecodeRle(Image& image, std::span<const uint8_t> data, bool rle4) {
    // The image's row 0 is the bottom row, so y counts up from the bottom, as RLE bitmaps are
    // stored. The position never passes the row end: run and delta both stop x at w.
    int x = 0, y = 0;
    const int w = image.Width(), h = image.Height();
    size_t i = 0;
    // Moves on `n` pixels, the first `drawn` of them (in the row) drawn by `index(k)`.
    auto run = [&](int n, auto index) {
        // Worked example: w = 10, x = 8, n = 5 gives drawn = 2 and leaves x at 10. Any later run
        // on that row then draws nothing.
        const int drawn = std::min(n, w - x);
        for (int k = 0; k < drawn; ++k)
            image.SetPixelIndex(x + k, y, index(k));
        x += std::max(drawn, 0);
    };
    // Each step needs a two-byte pair, and decoding stops once y reaches the height. Data that
    // ends without an end-of-bitmap marker leaves the remaining pixels as the Image constructor
    // made them.
    while (i + 1 < data.size() && y < h) {
        uint8_t count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            run(count, [&](int k) {
                return rle4 ? uint8_t((k & 1) ? (value & 0x0F) : (value >> 4)) : value;
            });
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return;
        } else if (value == 2) {  // delta
            if (i + 1 >= data.size())
                throw ImageError("BMP: RLE data is truncated");
            // The delta skips pixels without drawing them. A y moved past the height ends the
            // loop.
            x = std::min(w, x + data[i]);
            y += data[i + 1];
            i += 2;
        } else {  // absolute run of `value` pixels, padded to 16 bits
            size_t n = value;
            // RLE4 packs two pixels per byte, high nibble first, so n = 5 takes 3 bytes.
            size_t bytes = rle4 ? (n + 1) / 2 : n;
            if (i + bytes > data.size())
                throw ImageError("BMP: RLE data is truncated");
            run(int(n), [&](int k) {
                uint8_t b = data[i + size_t(rle4 ? k / 2 : k)];
                return rle4 ? uint8_t((k & 1) ? (b & 0x0F) : (b >> 4)) : b;
            });
            // Skips the run's bytes rounded up to an even count, e.g. 3 becomes 4 and 4 stays 4.
            i += (bytes + 1) & ~size_t(1);
        }
    }
}

}  // namespace

Image DecodeBmp(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    // Offset of the DIB header: 14 after a file header, 0 for a bare packed DIB.
    size_t base = 0;
    size_t bitsOffset = 0;  // 0: right after the colour table
    if (r.Has(0, 2) && bytes[0] == 'B' && bytes[1] == 'M') {
        base = kFileHeaderSize;
        // bfOffBits counts from the start of `bytes`. A bare DIB leaves it at 0, which means the
        // pixels follow the colour table.
        bitsOffset = r.U32(10);
    }
    uint32_t headerSize = r.U32(base);
    int64_t width, height;
    int bitCount;
    uint32_t compression = 0, clrUsed = 0;
    int32_t xPels = 0, yPels = 0;
    size_t entrySize = 4;
    // The 12-byte core header has a 16-bit unsigned width, a signed 16-bit height and 3-byte
    // colour-table entries.
    if (headerSize == 12) {
        width = r.U16(base + 4);
        height = int16_t(r.U16(base + 6));
        bitCount = r.U16(base + 10);
        entrySize = 3;
    } else if (headerSize >= 40 && headerSize <= 124) {
        // Throws unless the whole declared header is present, so reads of later fields inside it
        // cannot fail.
        r.At(base, headerSize);
        width = int32_t(r.U32(base + 4));
        height = int32_t(r.U32(base + 8));
        bitCount = r.U16(base + 14);
        compression = r.U32(base + 16);
        xPels = int32_t(r.U32(base + 24));
        yPels = int32_t(r.U32(base + 28));
        clrUsed = r.U32(base + 32);
    } else {
        throw ImageError("BMP: unknown header size " + std::to_string(headerSize));
    }
    // A negative height means rows are stored top-down. The core header's height is sign-extended,
    // so 0xFFF0 gives -16.
    bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (width <= 0 || height <= 0)
        throw ImageError("BMP: empty or invalid size");
    CheckDecodeSize(width, height, "BMP");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32) {
        throw ImageError("BMP: unsupported bit count " + std::to_string(bitCount));
    }
    // Compression 1 and 2 are run-length coded, and 3 and 6 carry bit masks (6 with a fourth,
    // alpha mask). The checks below refuse 4, 5, anything above 6, and any mismatch between
    // compression and bit count.
    bool rle8 = compression == 1, rle4 = compression == 2;
    bool fields = compression == 3 || compression == 6;
    if ((rle8 && bitCount != 8) || (rle4 && bitCount != 4) ||
        (fields && bitCount != 16 && bitCount != 32) || compression > 6 || compression == 4 ||
        compression == 5) {
        throw ImageError("BMP: unsupported compression " + std::to_string(compression));
    }
    if ((rle8 || rle4) && topDown)
        throw ImageError("BMP: top-down RLE bitmap");

    size_t paletteOffset = base + headerSize;
    // Bit masks: in the header from V2 on, else three (or four) fields after it.
    uint32_t masks[4] = {0, 0, 0, 0};
    if (fields) {
        int count = compression == 6 ? 4 : 3;
        // A header of 52 bytes or more holds the masks at offset 40: 52 bytes give three, 56 or
        // more give four. A 40-byte header is followed by the masks, and the colour table (if any)
        // starts after them.
        if (headerSize >= 52) {
            for (int i = 0; i < 4 && 40 + 4 * size_t(i) + 4 <= headerSize; ++i) {
                masks[i] = r.U32(base + 40 + 4 * size_t(i));
            }
        } else {
            for (int i = 0; i < count; ++i)
                masks[i] = r.U32(paletteOffset + 4 * size_t(i));
            paletteOffset += 4 * size_t(count);
        }
    } else if (bitCount == 16) {
        // Without masks, 16 bits are read as 5-5-5, with the top bit unused. 32 bits are read as
        // 8-8-8, with alpha taken only from a header of at least 56 bytes.
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bitCount == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
        if (headerSize >= 56)
            masks[3] = r.U32(base + 52);
    }

    uint32_t paletteCount = 0;
    if (bitCount <= 8) {
        // clrUsed 0 means a full table, and larger counts are capped, e.g. 8 bits with clrUsed 300
        // gives 256. Deeper pictures read no colour table here.
        paletteCount = clrUsed == 0 ? (1u << bitCount) : std::min(clrUsed, 1u << bitCount);
    }
    const uint8_t* palette = r.At(paletteOffset, paletteCount * entrySize);
    size_t afterPalette = paletteOffset + paletteCount * entrySize;
    // Falls back to the byte just after the table when the offset is 0, points into the header or
    // table, or lies past the end.
    if (bitsOffset == 0 || bitsOffset < afterPalette || bitsOffset > bytes.size()) {
        bitsOffset = afterPalette;
    }

    // 16- and 32-bit pixels are converted to 24-bit; paletted depths are kept.
    int outBits = bitCount <= 8 ? bitCount : 24;
    Image image(int(width), int(height), outBits);
    image.SetType(Format::kBmp);
    if (paletteCount) {
        std::vector<RgbQuad> table(paletteCount);
        for (uint32_t i = 0; i < paletteCount; ++i) {
            const uint8_t* p = palette + i * entrySize;
            // Copies each entry's first three bytes in file order and zeroes the fourth, for both
            // 3- and 4-byte entries.
            table[i] = RgbQuad{p[0], p[1], p[2], 0};
        }
        image.SetPalette(table);
    }
    // Converts pixels per metre to dots per inch, rounded, e.g. 3780 * 0.0254 = 96.01 gives 96.
    // Zero or negative values give 0.
    image.SetDpi(xPels > 0 ? int(xPels * 0.0254 + 0.5) : 0,
                 yPels > 0 ? int(yPels * 0.0254 + 0.5) : 0);

    std::span<const uint8_t> data = bytes.subspan(bitsOffset);
    if (rle8 || rle4) {
        // RLE data is bounds-checked inside DecodeRle, so the stride check below does not apply to
        // it.
        DecodeRle(image, data, rle4);
        return image;
    }
    size_t stride = DibRowStride(width, bitCount);
    // Every row must be present before any is copied. The product is taken in 64 bits so a large
    // height cannot overflow it.
    if (uint64_t(stride) * uint64_t(height) > data.size()) {
        throw ImageError("BMP: pixel data is truncated");
    }
    Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    bool anyAlpha = false;
    std::vector<uint8_t> alphaPlane;
    if (bitCount == 32 && masks[3])
        alphaPlane.resize(size_t(width) * size_t(height));
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* src = data.data() + size_t(row) * stride;
        // In a bottom-up file, file row 0 goes to image row 0; in a top-down file the order is
        // reversed.
        int y = int(topDown ? height - 1 - row : row);
        uint8_t* dst = image.Row(y);
        if (bitCount <= 8 || bitCount == 24) {
            // At these depths the image keeps the file's own row layout, so each row is copied as
            // it is.
            std::memcpy(dst, src, DibRowStride(width, bitCount));
            continue;
        }
        for (int64_t x = 0; x < width; ++x) {
            // Reads one pixel as a little-endian 16- or 32-bit value, then splits it through the
            // channel masks.
            uint32_t v = bitCount == 16 ? uint32_t(src[2 * x] | (src[2 * x + 1] << 8))
                                        : uint32_t(src[4 * x]) | (uint32_t(src[4 * x + 1]) << 8) |
                                              (uint32_t(src[4 * x + 2]) << 16) |
                                              (uint32_t(src[4 * x + 3]) << 24);
            dst[3 * x] = blue.Get(v);
            dst[3 * x + 1] = green.Get(v);
            dst[3 * x + 2] = red.Get(v);
            if (!alphaPlane.empty()) {
                uint8_t a = alpha.Get(v);
                // The alpha plane is indexed by image row y, matching the order of the pixel rows.
                alphaPlane[size_t(y) * size_t(width) + size_t(x)] = a;
                anyAlpha |= a != 0;
            }
        }
    }
    // An alpha mask whose values are all 0 is a producer that left the byte unused.
    if (anyAlpha) {
        image.AlphaCreate();
        std::copy(alphaPlane.begin(), alphaPlane.end(), image.AlphaPlane().begin());
    }
    return image;
}

std::vector<uint8_t> EncodeBmp(const Image& image) {
    if (!image.IsValid())
        throw ImageError("BMP: no image");
    // The file is the packed DIB with a 14-byte file header in front of it.
    std::span<const uint8_t> dib = image.PackedDib();
    std::vector<uint8_t> out(kFileHeaderSize + dib.size());
    size_t fileSize = out.size();
    // Assumes the DIB starts with a BitmapInfoHeader and 4-byte colour-table entries. For example,
    // with a 40-byte header and 256 entries the pixels start at 14 + 40 + 1024 = 1078.
    size_t offBits = kFileHeaderSize + BitmapInfoHeader::kSize + 4 * size_t(image.PaletteSize());
    out[0] = 'B';
    out[1] = 'M';
    // Writes bfSize at bytes 2 to 5 and bfOffBits at bytes 10 to 13, both little-endian. The
    // reserved bytes 6 to 9 stay 0 from the vector's initialisation.
    for (int i = 0; i < 4; ++i) {
        out[2 + i] = uint8_t(fileSize >> (8 * i));
        out[10 + i] = uint8_t(offBits >> (8 * i));
    }
    std::memcpy(out.data() + kFileHeaderSize, dib.data(), dib.size());
    return out;
}

}  // namespace orvel::image::detail
