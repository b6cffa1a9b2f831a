// Packed device-independent bitmaps (colour counting and grey tests are the imaging
// kit's, platform/image/picture_format.h): a 40-byte BITMAPINFOHEADER (all fields
// little-endian), the palette (4 x biClrUsed bytes) and the pixel rows, each
// padded to 4 bytes. 24-bit pixels are stored blue, green, red.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvel::model {

inline constexpr int kDibHeaderSize = 40;
inline constexpr int32_t kDibPixelsPerMetre = 2834;  // 72 dpi

struct DibInfo {
    int32_t width = 0;
    int32_t height = 0;  // as stored (negative for top-down)
    int bits = 0;
    uint32_t colours_used = 0;
    uint32_t compression = 0;
    int stride = 0;                // bytes of one row
    std::size_t pixel_offset = 0;  // from the start of the DIB
    int rows() const { return height < 0 ? -height : height; }
};

// The header of a packed DIB; nullopt when the bytes are too short for the
// header, palette and pixel rows it announces.
std::optional<DibInfo> ReadDibInfo(std::span<const uint8_t> dib);

// A zeroed packed DIB: stride ((width x bits + 7) / 8 + 3) / 4 x 4, biSizeImage
// stride x height, 72 dpi, for 8 bits a grey palette of 256 entries (i, i,
// i, 0), and 2 spare bytes after the pixels. Empty for sizes that are not
// positive or too large (over 1 GiB of pixels).
std::vector<uint8_t> CreateDib(int width, int height, int bits_per_pixel, int* stride = nullptr);

// Byte offset of the pixels of a packed DIB made by CreateDib.
std::size_t DibPixelOffset(std::span<const uint8_t> dib);

}  // namespace orvel::model
