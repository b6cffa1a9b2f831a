/*
 * Holds a picture as a packed DIB: one heap block with a little-endian info header, an optional
 * colour table, and the pixel rows, plus a separate one-byte-per-pixel alpha plane. ParseDibLayout
 * checks a header and works out where the table and bits start; the constructor and AttachDib
 * build or take a block, and AdoptBuffer caches those offsets in the members. bits_ points into
 * dib_, so every method that replaces the block (SetPalette, operator=) recomputes it. Pixel and
 * palette accessors read and write the block in place, with header fields such as DPI written back
 * when they change.
 */
#include "platform/image/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel::image {

namespace {

// Header fields are little-endian regardless of the host's byte order.
uint16_t GetU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// There are 0.0254 metres per inch; 3780 pixels per metre gives 96.012, which rounds to 96.
int DpiFromPelsPerMeter(int32_t pels) {
    if (pels <= 0)
        return 0;
    return int(std::lround(pels * 0.0254));
}
// lround rounds to the nearest integer; 96 dpi gives 3779.53, which rounds to 3780.
int32_t PelsPerMeterFromDpi(int dpi) {
    if (dpi <= 0)
        return 0;
    return int32_t(std::lround(dpi / 0.0254));
}

// Depths an Image can hold; ParseDibLayout also accepts 16, so AttachDib checks this separately.
bool IsSupportedDepth(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

}  // namespace

// Reads the 40 bytes these offsets cover; the caller must supply at least kSize bytes.
BitmapInfoHeader BitmapInfoHeader::Read(const uint8_t* p) {
    BitmapInfoHeader h;
    h.size = GetU32(p);
    h.width = int32_t(GetU32(p + 4));
    h.height = int32_t(GetU32(p + 8));
    h.planes = GetU16(p + 12);
    h.bitCount = GetU16(p + 14);
    h.compression = GetU32(p + 16);
    h.sizeImage = GetU32(p + 20);
    h.xPelsPerMeter = int32_t(GetU32(p + 24));
    h.yPelsPerMeter = int32_t(GetU32(p + 28));
    h.clrUsed = GetU32(p + 32);
    h.clrImportant = GetU32(p + 36);
    return h;
}

void BitmapInfoHeader::Write(uint8_t* p) const {
    PutU32(p, size);
    PutU32(p + 4, uint32_t(width));
    PutU32(p + 8, uint32_t(height));
    PutU16(p + 12, planes);
    PutU16(p + 14, bitCount);
    PutU32(p + 16, compression);
    PutU32(p + 20, sizeImage);
    PutU32(p + 24, uint32_t(xPelsPerMeter));
    PutU32(p + 28, uint32_t(yPelsPerMeter));
    PutU32(p + 32, clrUsed);
    PutU32(p + 36, clrImportant);
}

std::optional<DibLayout> ParseDibLayout(std::span<const uint8_t> dib, bool allowShortBits) {
    if (dib.size() < BitmapInfoHeader::kSize)
        return std::nullopt;
    DibLayout l;
    l.header = BitmapInfoHeader::Read(dib.data());
    const BitmapInfoHeader& h = l.header;
    // The declared header size may exceed kSize, but it must fit in the buffer, because the colour
    // table starts right after it.
    if (h.size < BitmapInfoHeader::kSize || h.size > dib.size())
        return std::nullopt;
    if (h.compression != 0)
        return std::nullopt;
    // INT32_MIN is refused because negating it to get a top-down height would overflow.
    if (h.width < 0 || h.height == INT32_MIN)
        return std::nullopt;
    int bits = h.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return std::nullopt;
    }
    l.width = h.width;
    l.topDown = h.height < 0;
    l.height = l.topDown ? -h.height : h.height;
    l.bitCount = bits;
    if (bits <= 8) {
        uint32_t full = 1u << bits;
        // clrUsed 0 means a full table: 256 entries at 8 bits, or 2 at 1 bit.
        l.paletteCount = h.clrUsed == 0 ? full : h.clrUsed;
        if (l.paletteCount > full)
            return std::nullopt;
    } else {
        // An optional table that only helps palette displays; it still has to be skipped.
        if (h.clrUsed > 256)
            return std::nullopt;
        l.paletteCount = h.clrUsed;
    }
    l.paletteOffset = h.size;
    // Example: a 40-byte header with 256 colours puts the bits at offset 40 + 1024 = 1064.
    l.bitsOffset = l.paletteOffset + 4 * size_t(l.paletteCount);
    uint64_t stride = DibRowStride(l.width, bits);
    // The product is taken in 64 bits so the size limit check happens before anything can
    // overflow.
    uint64_t bitsSize = stride * uint64_t(l.height);
    if (bitsSize > Image::kMaxBitsBytes)
        return std::nullopt;
    l.stride = size_t(stride);
    l.bitsSize = size_t(bitsSize);
    if (l.bitsOffset > dib.size())
        return std::nullopt;
    // With allowShortBits the bits may end early; AttachDib then pads the missing rows itself.
    if (!allowShortBits && dib.size() - l.bitsOffset < l.bitsSize)
        return std::nullopt;
    return l;
}

HeapBytes AllocateHeapBytes(size_t size) {
    // Zero-filled; asking for 1 byte when size is 0 means a null result always signals an
    // allocation failure.
    void* p = std::calloc(size == 0 ? 1 : size, 1);
    if (p == nullptr)
        throw ImageError("out of memory for an image of " + std::to_string(size) + " bytes");
    return HeapBytes(static_cast<uint8_t*>(p));
}

// New pixels are zero-filled; paletted images get a full table initialised to greys. The header is
// written and then parsed back, so the cached members come from the same code path as attached
// DIBs.
Image::Image(int width, int height, int bitCount) {
    if (width <= 0 || height <= 0)
        throw ImageError("image size must be positive");
    if (!IsSupportedDepth(bitCount)) {
        throw ImageError("unsupported bit depth " + std::to_string(bitCount));
    }
    uint64_t stride = DibRowStride(width, bitCount);
    uint64_t bitsSize = stride * uint64_t(height);
    if (bitsSize > kMaxBitsBytes)
        throw ImageError("image too large");
    uint32_t colours = bitCount <= 8 ? (1u << bitCount) : 0;
    size_t size = BitmapInfoHeader::kSize + 4 * size_t(colours) + size_t(bitsSize);
    HeapBytes dib = AllocateHeapBytes(size);
    BitmapInfoHeader h;
    h.width = width;
    h.height = height;
    h.bitCount = uint16_t(bitCount);
    h.sizeImage = uint32_t(bitsSize);
    h.clrUsed = colours;
    h.Write(dib.get());
    auto layout = ParseDibLayout({dib.get(), size});
    AdoptBuffer(std::move(dib), size, *layout);
    if (colours)
        SetGreyPalette();
}

// Every cached member is derived from the layout, so this must be called with the buffer that
// layout describes.
void Image::AdoptBuffer(HeapBytes dib, size_t size, const DibLayout& l) {
    dib_ = std::move(dib);
    size_ = size;
    width_ = l.width;
    height_ = l.height;
    bitCount_ = l.bitCount;
    stride_ = l.stride;
    paletteCount_ = l.paletteCount;
    bits_ = dib_.get() + l.bitsOffset;
    xDpi_ = DpiFromPelsPerMeter(l.header.xPelsPerMeter);
    yDpi_ = DpiFromPelsPerMeter(l.header.yPelsPerMeter);
}

// Takes ownership of a packed DIB and normalises it in place to a bottom-up layout with explicit
// header counts.
Image Image::AttachDib(HeapBytes dib, size_t size) {
    if (!dib)
        throw ImageError("no DIB");
    auto layout = ParseDibLayout({dib.get(), size}, /*allowShortBits=*/true);
    if (!layout)
        throw ImageError("not a packed DIB this kit can hold");
    // Only a header of exactly kSize bytes is kept, since the palette accessors address the table
    // at kSize.
    if (layout->header.size != BitmapInfoHeader::kSize) {
        throw ImageError("DIB header is not a BITMAPINFOHEADER");
    }
    if (!IsSupportedDepth(layout->bitCount) || layout->width == 0 || layout->height == 0) {
        throw ImageError("unsupported DIB: " + std::to_string(layout->width) + "x" +
                         std::to_string(layout->height) + " at " +
                         std::to_string(layout->bitCount) + " bits");
    }
    size_t needed = layout->bitsOffset + layout->bitsSize;
    if (size < needed) {
        // Rows missing at the end (a producer that sent fewer scan lines): read them as white.
        void* grown = std::realloc(dib.get(), needed);
        if (grown == nullptr)
            throw ImageError("out of memory for a DIB");
        (void)dib.release();
        dib.reset(static_cast<uint8_t*>(grown));
        std::memset(dib.get() + size, 0xFF, needed - size);
    }
    uint8_t* base = dib.get();
    if (layout->topDown) {
        std::vector<uint8_t> tmp(layout->stride);
        uint8_t* bits = base + layout->bitsOffset;
        // Swaps rows from both ends toward the middle, so a 5-row image swaps 0 with 4 and 1 with
        // 3 and leaves row 2 in place.
        for (int i = 0; i < layout->height / 2; ++i) {
            uint8_t* a = bits + size_t(i) * layout->stride;
            uint8_t* b = bits + size_t(layout->height - 1 - i) * layout->stride;
            std::memcpy(tmp.data(), a, layout->stride);
            std::memcpy(a, b, layout->stride);
            std::memcpy(b, tmp.data(), layout->stride);
        }
        // A positive height records that the rows are now stored bottom-up.
        layout->header.height = layout->height;
    }
    // The header is rewritten so that its counts match the layout even when the source left
    // clrUsed or sizeImage at zero.
    layout->header.clrUsed = layout->paletteCount;
    layout->header.sizeImage = uint32_t(layout->bitsSize);
    layout->header.planes = 1;
    layout->header.Write(base);
    Image image;
    image.AdoptBuffer(std::move(dib), needed, *layout);
    image.type_ = Format::kBmp;
    return image;
}

Image Image::FromPackedDib(std::span<const uint8_t> dib) {
    // The caller's bytes are copied, so the span need not outlive the call.
    HeapBytes copy = AllocateHeapBytes(dib.size());
    std::memcpy(copy.get(), dib.data(), dib.size());
    return AttachDib(std::move(copy), dib.size());
}

Image::Image(const Image& other) {
    *this = other;
}

// The new block and the alpha copy are made before any member changes, so an allocation failure
// leaves *this as it was.
Image& Image::operator=(const Image& other) {
    if (this == &other)
        return *this;
    HeapBytes copy;
    if (other.dib_) {
        copy = AllocateHeapBytes(other.size_);
        std::memcpy(copy.get(), other.dib_.get(), other.size_);
    }
    std::vector<uint8_t> alpha = other.alpha_;
    dib_ = std::move(copy);
    size_ = other.size_;
    width_ = other.width_;
    height_ = other.height_;
    bitCount_ = other.bitCount_;
    stride_ = other.stride_;
    paletteCount_ = other.paletteCount_;
    // bits_ keeps the same offset into the new block as in the source.
    bits_ = dib_ ? dib_.get() + (other.bits_ - other.dib_.get()) : nullptr;
    type_ = other.type_;
    xDpi_ = other.xDpi_;
    yDpi_ = other.yDpi_;
    transparentColor_ = other.transparentColor_;
    alpha_ = std::move(alpha);
    return *this;
}

std::vector<uint8_t> Image::CopyPackedDib() const {
    return std::vector<uint8_t>(dib_.get(), dib_.get() + size_);
}

BitmapInfoHeader Image::Header() const {
    return dib_ ? BitmapInfoHeader::Read(dib_.get()) : BitmapInfoHeader{};
}

// Out-of-range indices read as an all-zero quad; entries are stored blue, green, red, reserved, in
// the same byte order SetPaletteColor writes.
RgbQuad Image::GetPaletteColor(int index) const {
    if (index < 0 || uint32_t(index) >= paletteCount_)
        return RgbQuad{};
    const uint8_t* p = dib_.get() + BitmapInfoHeader::kSize + 4 * size_t(index);
    return RgbQuad{p[0], p[1], p[2], p[3]};
}

void Image::SetPaletteColor(int index, RgbQuad c) {
    if (index < 0 || uint32_t(index) >= paletteCount_)
        return;
    uint8_t* p = dib_.get() + BitmapInfoHeader::kSize + 4 * size_t(index);
    p[0] = c.blue;
    p[1] = c.green;
    p[2] = c.red;
    p[3] = c.reserved;
}

std::vector<RgbQuad> Image::Palette() const {
    std::vector<RgbQuad> out(paletteCount_);
    for (uint32_t i = 0; i < paletteCount_; ++i)
        out[i] = GetPaletteColor(int(i));
    return out;
}

void Image::SetPalette(std::span<const RgbQuad> palette) {
    if (!dib_)
        throw ImageError("no image");
    if (bitCount_ > 8)
        throw ImageError("only 1, 4 and 8-bit images have a colour table");
    if (palette.size() > (size_t(1) << bitCount_) || palette.empty()) {
        throw ImageError("colour table of the wrong size");
    }
    // The bits follow the table, so changing the table's length means building a new block: the
    // header is copied and updated, and the pixel bytes move to the new offset.
    if (palette.size() != paletteCount_) {
        size_t bitsSize = stride_ * size_t(height_);
        size_t size = BitmapInfoHeader::kSize + 4 * palette.size() + bitsSize;
        HeapBytes dib = AllocateHeapBytes(size);
        std::memcpy(dib.get(), dib_.get(), BitmapInfoHeader::kSize);
        std::memcpy(dib.get() + size - bitsSize, bits_, bitsSize);
        BitmapInfoHeader h = Header();
        h.clrUsed = uint32_t(palette.size());
        h.clrImportant = 0;
        h.Write(dib.get());
        dib_ = std::move(dib);
        size_ = size;
        paletteCount_ = uint32_t(palette.size());
        bits_ = dib_.get() + size - bitsSize;
    }
    for (size_t i = 0; i < palette.size(); ++i)
        SetPaletteColor(int(i), palette[i]);
}

void Image::SetGreyPalette() {
    if (paletteCount_ == 0)
        return;
    int n = int(paletteCount_);
    for (int i = 0; i < n; ++i) {
        // Greys are spaced evenly from 0 to 255; 16 entries step by 17, and 2 entries give black
        // and white.
        uint8_t v = n == 1 ? 0 : uint8_t(i * 255 / (n - 1));
        SetPaletteColor(i, MakeRgb(v, v, v));
    }
}

bool Image::IsPaletteGrey() const {
    if (paletteCount_ == 0)
        return false;
    for (uint32_t i = 0; i < paletteCount_; ++i) {
        RgbQuad c = GetPaletteColor(int(i));
        if (c.red != c.green || c.green != c.blue)
            return false;
    }
    return true;
}

// Out-of-range coordinates, and depths above 8 bits, read as 0.
uint8_t Image::GetPixelIndex(int x, int y) const {
    if (!dib_ || x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    const uint8_t* row = Row(y);
    switch (bitCount_) {
        case 1:
            // 1-bit pixels are packed most significant bit first; x = 10 is byte 1, bit 5 counting
            // from the low end.
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4:
            // At 4 bits an even x uses the high nibble and an odd x the low one.
            return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        case 8:
            return row[x];
        default:
            return 0;
    }
}

void Image::SetPixelIndex(int x, int y, uint8_t index) {
    if (!dib_ || x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    uint8_t* row = Row(y);
    switch (bitCount_) {
        case 1: {
            uint8_t mask = uint8_t(0x80 >> (x & 7));
            // Only the low bit of the index is stored at 1 bit.
            if (index & 1) {
                row[x >> 3] |= mask;
            } else {
                row[x >> 3] &= uint8_t(~mask);
            }
            break;
        }
        case 4:
            if (x & 1) {
                row[x >> 1] = uint8_t((row[x >> 1] & 0xF0) | (index & 0x0F));
            } else {
                row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | ((index & 0x0F) << 4));
            }
            break;
        case 8:
            row[x] = index;
            break;
        default:
            break;
    }
}

RgbQuad Image::GetPixelColor(int x, int y) const {
    if (!dib_ || x < 0 || y < 0 || x >= width_ || y >= height_)
        return RgbQuad{};
    if (bitCount_ <= 8) {
        RgbQuad c = GetPaletteColor(GetPixelIndex(x, y));
        c.reserved = 0;
        return c;
    }
    // Direct-colour pixels are blue, green, red bytes spaced 3 or 4 bytes apart; a 32-bit fourth
    // byte is not returned.
    const uint8_t* p = Row(y) + size_t(x) * (bitCount_ / 8);
    return RgbQuad{p[0], p[1], p[2], 0};
}

namespace {
// Picks the entry with the smallest squared RGB distance; ties keep the lower index, and an exact
// match stops the search. With an empty palette the result is 0.
int NearestPaletteIndex(const Image& image, RgbQuad c) {
    int best = 0;
    int bestDistance = INT32_MAX;
    for (int i = 0; i < image.PaletteSize(); ++i) {
        RgbQuad p = image.GetPaletteColor(i);
        int dr = p.red - c.red, dg = p.green - c.green, db = p.blue - c.blue;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0)
                break;
        }
    }
    return best;
}
}  // namespace

void Image::SetPixelColor(int x, int y, RgbQuad c) {
    if (!dib_ || x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    if (bitCount_ <= 8) {
        // Paletted images cannot hold arbitrary colours, so the closest table entry is stored
        // instead.
        SetPixelIndex(x, y, uint8_t(NearestPaletteIndex(*this, c)));
        return;
    }
    uint8_t* p = Row(y) + size_t(x) * (bitCount_ / 8);
    p[0] = c.blue;
    p[1] = c.green;
    p[2] = c.red;
}

void Image::Clear(uint8_t value) {
    // Only the pixel bytes are filled; the header and colour table are left untouched.
    if (dib_)
        std::memset(bits_, value, stride_ * size_t(height_));
}

// Keeps the header's pixels-per-metre in step with the cached DPI, so that CopyPackedDib carries
// it.
void Image::WriteHeaderDpi() {
    BitmapInfoHeader h = Header();
    h.xPelsPerMeter = PelsPerMeterFromDpi(xDpi_);
    h.yPelsPerMeter = PelsPerMeterFromDpi(yDpi_);
    h.Write(dib_.get());
}

void Image::SetDpi(int xDpi, int yDpi) {
    // Negative values are stored as 0, which the header then records as unspecified.
    xDpi_ = std::max(0, xDpi);
    yDpi_ = std::max(0, yDpi);
    if (dib_)
        WriteHeaderDpi();
}

void Image::AlphaCreate(uint8_t initial) {
    if (!dib_)
        throw ImageError("no image");
    // An existing plane is kept as it is; the initial value applies only when the plane is first
    // made.
    if (alpha_.empty())
        alpha_.assign(size_t(width_) * size_t(height_), initial);
}

uint8_t Image::AlphaGet(int x, int y) const {
    // Without a plane, or outside the image, every pixel reads as fully opaque.
    if (alpha_.empty() || x < 0 || y < 0 || x >= width_ || y >= height_)
        return 255;
    return alpha_[size_t(y) * size_t(width_) + size_t(x)];
}

void Image::AlphaSet(int x, int y, uint8_t alpha) {
    if (alpha_.empty() || x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    alpha_[size_t(y) * size_t(width_) + size_t(x)] = alpha;
}

// Tells whether every used colour is grey; the optional out-parameter also reports whether each
// such colour is pure black or white.
bool Image::IsGrey(bool* blackAndWhite) const {
    if (blackAndWhite)
        *blackAndWhite = true;
    if (!dib_)
        return false;
    if (bitCount_ <= 8) {
        // Only the colours that pixels use count.
        std::vector<bool> used(paletteCount_, false);
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                uint8_t i = GetPixelIndex(x, y);
                if (i < used.size())
                    used[i] = true;
            }
        }
        bool grey = true;
        for (uint32_t i = 0; i < paletteCount_; ++i) {
            if (!used[i])
                continue;
            RgbQuad c = GetPaletteColor(int(i));
            if (c.red != c.green || c.green != c.blue)
                grey = false;
            if (c.red != 0 && c.red != 255 && blackAndWhite)
                *blackAndWhite = false;
        }
        if (!grey && blackAndWhite)
            *blackAndWhite = false;
        return grey;
    }
    int step = bitCount_ / 8;
    // Returns at the first non-grey pixel; black-and-white stays true only if every byte value
    // seen is 0 or 255.
    for (int y = 0; y < height_; ++y) {
        const uint8_t* p = Row(y);
        for (int x = 0; x < width_; ++x, p += step) {
            if (p[0] != p[1] || p[1] != p[2]) {
                if (blackAndWhite)
                    *blackAndWhite = false;
                return false;
            }
            if (blackAndWhite && p[0] != 0 && p[0] != 255)
                *blackAndWhite = false;
        }
    }
    return true;
}

}  // namespace orvel::image
