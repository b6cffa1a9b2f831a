// The imaging kit's image: one picture held as a packed DIB (a 40-byte BITMAPINFOHEADER, the
// colour table, then the pixel rows bottom row first, each padded to 4 bytes) in one block of
// the C heap, plus what a DIB cannot carry: the format it came from, its resolution, a
// transparent colour and an optional 8-bit alpha plane.
//
//   Image page = Image::AttachDib(std::move(dib), size);    // adopts the caller's block
//   page.Flip();
//   page.SetDpi(300, 300);
//   auto png = Encode(page, Format::kPng);                   // codec.h
//
// Coordinates: y counts from the bottom row (the DIB's storage order) in every pixel call and
// in Paste; Crop takes a rectangle measured from the top-left corner, as a caller reading the
// picture on screen would give it.
//
// Operations that cannot complete (bad sizes, memory) throw ImageError and leave the image as
// it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvel::image {

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The kit's format ids (the numbers other parts of the system store and exchange).
enum class Format : int {
    kUnknown = 0,
    kBmp = 1,
    kGif = 2,
    kJpeg = 3,
    kPng = 4,
    kTiff = 6,
};

// One colour-table entry, in the byte order of a DIB's colour table.
struct RgbQuad {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;

    friend bool operator==(const RgbQuad& a, const RgbQuad& b) {
        return a.blue == b.blue && a.green == b.green && a.red == b.red;
    }
};

constexpr RgbQuad MakeRgb(uint8_t red, uint8_t green, uint8_t blue) {
    return RgbQuad{blue, green, red, 0};
}
// 0x00BBGGRR colour values, as the rest of the system keeps colours.
constexpr uint32_t ToColorRef(RgbQuad c) {
    return uint32_t(c.red) | (uint32_t(c.green) << 8) | (uint32_t(c.blue) << 16);
}
constexpr RgbQuad FromColorRef(uint32_t c) {
    return MakeRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The 40-byte BITMAPINFOHEADER, read and written field by field, little-endian.
struct BitmapInfoHeader {
    static constexpr size_t kSize = 40;

    uint32_t size = kSize;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // 0 BI_RGB, 3 BI_BITFIELDS
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;

    static BitmapInfoHeader Read(const uint8_t* bytes);
    void Write(uint8_t* bytes) const;
};

// Bytes of one pixel row: (bits per pixel x width + 31) / 32 x 4.
constexpr size_t DibRowStride(int64_t width, int bitCount) {
    return size_t((int64_t(bitCount) * width + 31) / 32 * 4);
}

// Where the parts of a packed DIB lie, after checking that they fit in the bytes given.
struct DibLayout {
    BitmapInfoHeader header;
    int width = 0;
    int height = 0;        // |biHeight|
    bool topDown = false;  // biHeight was negative
    int bitCount = 0;
    uint32_t paletteCount = 0;  // colour-table entries present
    size_t paletteOffset = 0;
    size_t bitsOffset = 0;
    size_t stride = 0;
    size_t bitsSize = 0;  // stride x height
};

// Parses an uncompressed packed DIB (BI_RGB, 1, 4, 8, 16, 24 or 32 bits per pixel; colour
// table of biClrUsed entries, or 2^bits when that is 0 and bits <= 8). When allowShortBits is
// set the pixel rows may end early (bitsOffset must still lie within the bytes); otherwise
// every row must be present. nullopt for anything that does not fit.
std::optional<DibLayout> ParseDibLayout(std::span<const uint8_t> dib, bool allowShortBits = false);

// Frees with std::free: the blocks the image owns come from the C heap, so that a caller can
// hand over (or take) a block made with malloc.
struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
using HeapBytes = std::unique_ptr<uint8_t, FreeDeleter>;
// A zero-filled block of the C heap; throws ImageError when memory runs out.
HeapBytes AllocateHeapBytes(size_t size);

enum class ResampleMode : int {
    kBilinear = 0,
    kNearest = 1,  // nearest pixel: keeps the bit depth and palette
    kBicubic = 2,
};

class Image {
public:
    // Pictures larger than this many bytes of pixel rows are refused.
    static constexpr uint64_t kMaxBitsBytes = uint64_t(1) << 30;

    Image() = default;
    // A new picture cleared to index 0 / black. Bit depths 1, 4, 8, 24 and 32; the colour table
    // of 1, 4 and 8 bits is a grey ramp from black to white.
    Image(int width, int height, int bitCount);

    // Adopts the caller's packed DIB without copying it (a block of `size` bytes from the C
    // heap). The image frees it. The header is brought into canonical form in place: biClrUsed
    // set to the number of colour-table entries, biSizeImage to the size of the rows, a
    // top-down DIB turned bottom-up. Rows missing at the end of the block are added and read as
    // white. The resolution comes from the header's pixels per metre. Throws ImageError (and
    // frees the block) for anything that is not an uncompressed 1, 4, 8, 24 or 32-bit DIB
    // with a 40-byte header.
    static Image AttachDib(HeapBytes dib, size_t size);
    // The same for a copy of the bytes.
    static Image FromPackedDib(std::span<const uint8_t> dib);

    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&& other) noexcept = default;
    Image& operator=(Image&& other) noexcept = default;
    ~Image() = default;

    bool IsValid() const { return dib_ != nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bitCount_; }
    size_t RowStride() const { return stride_; }

    // The format the picture was decoded from (kBmp for attached DIBs).
    Format Type() const { return type_; }
    void SetType(Format type) { type_ = type; }

    // The packed DIB: header, biClrUsed colour-table entries, biSizeImage bytes of rows.
    std::span<const uint8_t> PackedDib() const { return {dib_.get(), size_}; }
    std::vector<uint8_t> CopyPackedDib() const;
    BitmapInfoHeader Header() const;

    // Pixel rows; y = 0 is the bottom row.
    uint8_t* Row(int y) { return bits_ + size_t(y) * stride_; }
    const uint8_t* Row(int y) const { return bits_ + size_t(y) * stride_; }
    uint8_t* Bits() { return bits_; }
    const uint8_t* Bits() const { return bits_; }

    // Colour table (1, 4 and 8-bit pictures; empty for the others).
    int PaletteSize() const { return int(paletteCount_); }
    RgbQuad GetPaletteColor(int index) const;
    void SetPaletteColor(int index, RgbQuad color);
    std::vector<RgbQuad> Palette() const;
    // Replaces the colour table (at most 2^bits entries); the DIB grows or shrinks with it.
    void SetPalette(std::span<const RgbQuad> palette);
    void SetGreyPalette();
    // Every colour-table entry has red = green = blue (false for pictures without a table).
    bool IsPaletteGrey() const;

    // Pixels (y from the bottom). Out-of-range coordinates read black / index 0 and are
    // ignored on writes. SetPixelColor on a paletted picture stores the nearest entry.
    uint8_t GetPixelIndex(int x, int y) const;
    void SetPixelIndex(int x, int y, uint8_t index);
    RgbQuad GetPixelColor(int x, int y) const;
    void SetPixelColor(int x, int y, RgbQuad color);
    // Sets every byte of the rows (for 24 and 32 bits a grey level; index for paletted).
    void Clear(uint8_t value);

    // Resolution in dots per inch; kept in the header as pixels per metre as well.
    int XDpi() const { return xDpi_; }
    int YDpi() const { return yDpi_; }
    void SetDpi(int xDpi, int yDpi);

    // 0x00BBGGRR colour that encoders write as transparent (PNG tRNS, GIF transparent index);
    // -1 for none.
    int64_t TransparentColor() const { return transparentColor_; }
    void SetTransparentColor(int64_t color) { transparentColor_ = color < 0 ? -1 : color; }

    // Alpha plane: one byte per pixel (0 transparent, 255 opaque), rows in the DIB's order.
    bool HasAlpha() const { return !alpha_.empty(); }
    void AlphaCreate(uint8_t initial = 255);
    void AlphaDelete() { alpha_.clear(); }
    uint8_t AlphaGet(int x, int y) const;
    void AlphaSet(int x, int y, uint8_t alpha);
    std::span<uint8_t> AlphaPlane() { return alpha_; }
    std::span<const uint8_t> AlphaPlane() const { return alpha_; }

    // Every pixel has red = green = blue. With blackAndWhite, also reports whether every pixel
    // is pure black or pure white.
    bool IsGrey(bool* blackAndWhite = nullptr) const;

    // --- transformations (transform.cpp) ---
    void Flip();         // upside down: row order reversed
    void Mirror();       // left to right
    void RotateLeft();   // a quarter turn counter-clockwise
    void RotateRight();  // a quarter turn clockwise
    void Rotate180();
    // Keeps the pixels of [left, right) x [top, bottom), measured from the top-left corner;
    // the rectangle is clipped to the picture, and an empty result throws.
    void Crop(int left, int top, int right, int bottom);
    // New size; nearest keeps the bit depth, the smooth modes give 24 bits.
    void Resample(int newWidth, int newHeight, ResampleMode mode);
    // Copies `source` into this picture with its bottom-left pixel at (x, y from the bottom),
    // clipped to this picture; colours are converted to this picture's depth.
    void Paste(const Image& source, int x, int y);
    // Complements every colour (colour table entries for paletted pictures).
    void Negative();

    // --- bit depth and colour (depth.cpp) ---
    // 8-bit with a grey ramp colour table (index = grey level).
    void GrayScale();
    // Raises to 4, 8, 24 or 32 bits; colours are kept exactly.
    void IncreaseBpp(int bitCount);
    // Lowers to 1, 4 or 8 bits. With a palette the pixels take its nearest colours; without
    // one, 1 bit is black and white by brightness, and 4 or 8 bits keep the exact colours when
    // there are few enough, else a fixed colour cube is used. errorDiffusion spreads the
    // rounding error (Floyd-Steinberg).
    void DecreaseBpp(int bitCount, bool errorDiffusion, std::span<const RgbQuad> palette = {});

private:
    void AdoptBuffer(HeapBytes dib, size_t size, const DibLayout& layout);
    void WriteHeaderDpi();

    HeapBytes dib_;
    size_t size_ = 0;
    int width_ = 0;
    int height_ = 0;
    int bitCount_ = 0;
    size_t stride_ = 0;
    uint32_t paletteCount_ = 0;
    uint8_t* bits_ = nullptr;
    Format type_ = Format::kUnknown;
    int xDpi_ = 0;
    int yDpi_ = 0;
    int64_t transparentColor_ = -1;
    std::vector<uint8_t> alpha_;
};

}  // namespace orvel::image
