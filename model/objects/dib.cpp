/*
 * Reads and writes packed DIBs held in byte vectors. ReadDibInfo checks an announced header,
 * palette and pixel block against the buffer length before the pixels are touched. CreateDib
 * builds a zeroed bitmap with its header filled in, and DibPixelOffset finds the pixels of one
 * that CreateDib made. The little-endian helpers below do all field access, and pixel blocks are
 * capped at 1 GiB both when reading and when creating.
 */
#include "model/objects/dib.h"

#include <cstdlib>
#include <cstring>

namespace orvel::model {
namespace {

// Assembles four bytes low byte first; the caller must already know that at + 3 lies inside the
// span.
uint32_t Get32(std::span<const uint8_t> b, std::size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}

uint16_t Get16(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 30;

}  // namespace

std::optional<DibInfo> ReadDibInfo(std::span<const uint8_t> dib) {
    // The first field is the header's own size, so a value below 40 marks bytes that cannot hold
    // the fields read below.
    if (dib.size() < kDibHeaderSize || Get32(dib, 0) < kDibHeaderSize) {
        return std::nullopt;
    }
    DibInfo info;
    info.width = static_cast<int32_t>(Get32(dib, 4));
    info.height = static_cast<int32_t>(Get32(dib, 8));
    info.bits = Get16(dib, 14);
    info.compression = Get32(dib, 16);
    info.colours_used = Get32(dib, 32);
    // INT32_MIN is refused because rows() negates the height, and its negation cannot be
    // represented.
    if (info.width < 0 || info.height == INT32_MIN || info.bits <= 0 || info.bits > 32 ||
        info.colours_used > 256) {
        return std::nullopt;
    }
    // Rows are padded to whole 32-bit words: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3
    // words, 12 bytes.
    const uint64_t stride = (uint64_t{static_cast<uint32_t>(info.width)} * info.bits + 31) / 32 * 4;
    const uint64_t pixels = stride * static_cast<uint64_t>(info.rows());
    if (pixels > kMaxPixelBytes) {
        return std::nullopt;
    }
    info.stride = static_cast<int>(stride);
    // The palette starts after however long the stored header says it is, not necessarily after 40
    // bytes.
    info.pixel_offset = Get32(dib, 0) + 4 * std::size_t{info.colours_used};
    if (info.pixel_offset + pixels > dib.size()) {
        return std::nullopt;
    }
    return info;
}

std::vector<uint8_t> CreateDib(int width, int height, int bits_per_pixel, int* stride) {
    if (width <= 0 || height <= 0 || bits_per_pixel <= 0 || bits_per_pixel > 32) {
        return {};
    }
    // The same padding reached through bytes: width 3 at 24 bits gives (72 + 7) / 8 = 9 bytes,
    // rounded up to 12.
    const uint64_t row =
        ((uint64_t{static_cast<uint32_t>(width)} * bits_per_pixel + 7) / 8 + 3) / 4 * 4;
    const uint64_t size = row * static_cast<uint64_t>(height);
    if (size > kMaxPixelBytes) {
        return {};
    }
    const uint32_t palette = bits_per_pixel == 8 ? 256 : 0;
    // The two spare bytes after the pixels are zeroed along with everything else.
    std::vector<uint8_t> dib(kDibHeaderSize + 4 * palette + size + 2, 0);
    uint8_t* h = dib.data();
    Put32(h, kDibHeaderSize);
    Put32(h + 4, static_cast<uint32_t>(width));
    Put32(h + 8, static_cast<uint32_t>(height));
    Put16(h + 12, 1);
    Put16(h + 14, static_cast<uint16_t>(bits_per_pixel));
    Put32(h + 16, 0);
    Put32(h + 20, static_cast<uint32_t>(size));
    Put32(h + 24, kDibPixelsPerMetre);
    Put32(h + 28, kDibPixelsPerMetre);
    Put32(h + 32, palette);
    Put32(h + 36, 0);
    for (uint32_t i = 0; i < palette; ++i) {
        uint8_t* entry = h + kDibHeaderSize + 4 * i;
        // The fourth byte of each entry stays 0 from the vector's initialisation.
        entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
    }
    if (stride != nullptr) {
        *stride = static_cast<int>(row);
    }
    return dib;
}

std::size_t DibPixelOffset(std::span<const uint8_t> dib) {
    if (dib.size() < kDibHeaderSize) {
        return 0;
    }
    // Assumes the 40-byte header that CreateDib writes and takes the palette count from biClrUsed;
    // 0 for a buffer shorter than the header.
    return kDibHeaderSize + 4 * std::size_t{Get32(dib, 32)};
}

}  // namespace orvel::model
