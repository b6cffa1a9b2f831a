// Geometric operations of the image: flips, quarter turns, crop, resampling, paste.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "platform/image/image.h"

namespace orvel::image {

namespace {

// Every public operation below calls this first, so the code after it can rely on rows, a width
// and a height; an invalid picture throws ImageError instead.
void RequireImage(const Image& image) {
    if (!image.IsValid())
        throw ImageError("no image");
}

// A picture of the same depth, colour table and attributes but another size.
Image SameKind(const Image& source, int width, int height) {
    // Only the size changes: depth, type, resolution and transparent colour carry over, and the
    // colour table is copied only at 8 bits or fewer. An alpha plane is created only when the
    // source has one, and that is what later tells RemapRow and Crop whether to copy alpha.
    Image out(width, height, source.BitsPerPixel());
    if (source.BitsPerPixel() <= 8)
        out.SetPalette(source.Palette());
    out.SetType(source.Type());
    out.SetDpi(source.XDpi(), source.YDpi());
    out.SetTransparentColor(source.TransparentColor());
    if (source.HasAlpha())
        out.AlphaCreate();
    return out;
}

// Sets row y of `out` so that its pixel x is the source's pixel map(x, y). The map must stay
// inside the source. `out` starts zeroed, so sub-byte pixels only set bits.
template <class Map>
void RemapRow(const Image& source, Image& out, int y, Map& map) {
    const int bits = source.BitsPerPixel();
    // Bytes per pixel at 8 bits or more, for example 3 at 24 bits. At 1 and 4 bits this is 0, and
    // those depths take their own branches below.
    const size_t bytes = size_t(bits / 8);
    const int width = out.Width();
    const size_t source_width = size_t(source.Width());
    // Alpha planes hold one byte per pixel, row after row, so pixel (x, y) is at y * width + x.
    // The span is empty when a picture has no alpha.
    const std::span<const uint8_t> source_alpha = source.AlphaPlane();
    const std::span<uint8_t> alpha = out.AlphaPlane();
    uint8_t* row = out.Row(y);
    for (int x = 0; x < width; ++x) {
        const auto [sx, sy] = map(x, y);
        // The source row is fetched for each pixel because a map such as a quarter turn changes sy
        // along one output row.
        const uint8_t* from = source.Row(sy);
        if (bits == 1) {
            // At 1 bit the leftmost pixel is the byte's top bit: sx = 10 reads byte 1 at shift 7 -
            // 2 = 5, and x = 10 sets mask 0x80 >> 2 in the output.
            if ((from[sx >> 3] >> (7 - (sx & 7))) & 1)
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        } else if (bits == 4) {
            // At 4 bits an even pixel is the high nibble and an odd pixel the low one: sx = 3
            // reads the low nibble of byte 1, and x = 2 writes the high nibble of byte 1.
            const uint8_t index = (sx & 1) ? (from[sx >> 1] & 0x0F) : (from[sx >> 1] >> 4);
            row[x >> 1] |= (x & 1) ? index : uint8_t(index << 4);
        } else {
            std::memcpy(row + size_t(x) * bytes, from + size_t(sx) * bytes, bytes);
        }
        // Source alpha is read only when `out` has a plane, which SameKind creates exactly when
        // the source has one.
        if (!alpha.empty())
            alpha[size_t(y) * size_t(width) + size_t(x)] =
                source_alpha[size_t(sy) * source_width + size_t(sx)];
    }
}

// Builds a picture of the given size whose pixel (x, y) is the source's pixel map(x, y).
template <class Map>
Image Remap(const Image& source, int width, int height, Map map) {
    Image out = SameKind(source, width, height);
    for (int y = 0; y < height; ++y)
        RemapRow(source, out, y, map);
    return out;
}

// Separable resampling kernels.
double Triangle(double x) {
    x = std::fabs(x);
    // Weight falls linearly from 1 at distance 0 to 0 at distance 1, for example 0.75 at 0.25.
    // This gives bilinear filtering.
    return x < 1.0 ? 1.0 - x : 0.0;
}
double Cubic(double x) {  // Keys, a = -0.5
    constexpr double a = -0.5;
    // Worked values: x = 0 gives 1, x = 1 gives 0, and x = 1.5 gives ((1.5 - 5) * 1.5 + 8) * 1.5 -
    // 4 = 0.125, times -0.5 = -0.0625. The negative lobe can push results past 0..255, which
    // ClampByte absorbs.
    x = std::fabs(x);
    if (x < 1.0)
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0)
        return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

// Input pixels first, first + 1, … in order, one per weight.
struct Contribution {
    int first = 0;
    std::vector<double> weights;
};

// For each output position, the input pixels and their normalised weights. When shrinking,
// the kernel is widened so that every input pixel contributes.
std::vector<Contribution> Contributions(int inSize, int outSize, double (*kernel)(double),
                                        double radius) {
    std::vector<Contribution> out(static_cast<size_t>(outSize));
    // Input pixels per output pixel. When shrinking, filterScale = scale stretches the kernel, so
    // support grows. For example, 100 to 50 with the triangle gives scale 2 and support 2.
    double scale = double(inSize) / outSize;
    double filterScale = std::max(1.0, scale);
    double support = radius * filterScale;
    for (int i = 0; i < outSize; ++i) {
        // Output pixel i's centre in input coordinates. Continuing 100 to 50 at i = 0: centre 1.0,
        // lo = 0, hi = 3. The weights are 0.75, 0.75, 0, 0, which normalise to 0.5, 0.5, 0, 0.
        double centre = (i + 0.5) * scale;
        int lo = std::max(0, int(std::floor(centre - support)));
        int hi = std::min(inSize - 1, int(std::ceil(centre + support)));
        Contribution& c = out[size_t(i)];
        c.first = lo;
        double total = 0;
        for (int j = lo; j <= hi; ++j) {
            double w = kernel((j + 0.5 - centre) / filterScale);
            c.weights.push_back(w);
            total += w;
        }
        // When every weight is zero, one input pixel with weight 1 is used, so nothing is divided
        // by zero.
        if (total == 0) {
            c.first = std::clamp(int(centre), 0, inSize - 1);
            c.weights.assign(1, 1.0);
        } else {
            // Weights are made to sum to 1. A flat colour then stays the same, including at the
            // edges where the window is cut to 0..inSize - 1.
            for (double& w : c.weights)
                w /= total;
        }
    }
    return out;
}

uint8_t ClampByte(double v) {
    // Rounds to the nearest integer and clamps, so a cubic overshoot of 262.4 becomes 255 and -3
    // becomes 0.
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

void Image::Flip() {
    RequireImage(*this);
    // Done in place: row i is swapped with row height - 1 - i through one row of scratch space.
    // With an odd height the middle row stays put.
    std::vector<uint8_t> tmp(stride_);
    for (int i = 0; i < height_ / 2; ++i) {
        uint8_t* a = Row(i);
        uint8_t* b = Row(height_ - 1 - i);
        std::memcpy(tmp.data(), a, stride_);
        std::memcpy(a, b, stride_);
        std::memcpy(b, tmp.data(), stride_);
    }
    if (!alpha_.empty()) {
        size_t w = size_t(width_);
        for (int i = 0; i < height_ / 2; ++i) {
            // Alpha rows are width_ bytes, not stride_, so they are swapped separately with the
            // same pairing.
            std::swap_ranges(alpha_.begin() + ptrdiff_t(i * w),
                             alpha_.begin() + ptrdiff_t((i + 1) * w),
                             alpha_.begin() + ptrdiff_t((height_ - 1 - i) * w));
        }
    }
}

void Image::Mirror() {
    RequireImage(*this);
    // Builds a new picture in which output pixel x reads source pixel w - 1 - x.
    int w = width_;
    *this = Remap(*this, w, height_, [w](int x, int y) { return std::pair{w - 1 - x, y}; });
}

void Image::RotateLeft() {
    RequireImage(*this);
    // Width and height trade places. Output (x, y) reads source (y, h - 1 - x), so output column x
    // comes from source row h - 1 - x.
    int h = height_;
    *this = Remap(*this, height_, width_, [h](int x, int y) { return std::pair{y, h - 1 - x}; });
}

void Image::RotateRight() {
    RequireImage(*this);
    // Width and height trade places. Output (x, y) reads source (w - 1 - y, x).
    int w = width_;
    *this = Remap(*this, height_, width_, [w](int x, int y) { return std::pair{w - 1 - y, x}; });
}

void Image::Rotate180() {
    RequireImage(*this);
    int w = width_, h = height_;
    *this = Remap(*this, w, h, [w, h](int x, int y) { return std::pair{w - 1 - x, h - 1 - y}; });
}

void Image::Crop(int left, int top, int right, int bottom) {
    RequireImage(*this);
    // Each edge is clamped to the picture, so a rectangle lying partly outside is trimmed. It
    // throws only if nothing remains, and it returns without copying when the whole picture
    // remains.
    left = std::clamp(left, 0, width_);
    right = std::clamp(right, 0, width_);
    top = std::clamp(top, 0, height_);
    bottom = std::clamp(bottom, 0, height_);
    if (right <= left || bottom <= top)
        throw ImageError("crop rectangle is empty");
    if (left == 0 && top == 0 && right == width_ && bottom == height_)
        return;
    // The first kept row is height_ - bottom. For height 100, top 10 and bottom 40, rows 60 to 89
    // are kept, 30 in all.
    int y0 = height_ - bottom;
    if (bitCount_ >= 8) {
        // Whole-byte pixels: each row's part is copied at once.
        const int width = right - left, height = bottom - top;
        // At sub-byte depths `left` may fall inside a byte, so those depths take the Remap route
        // below instead.
        Image out = SameKind(*this, width, height);
        const size_t pixelBytes = size_t(bitCount_ / 8);
        const std::span<const uint8_t> alpha = AlphaPlane();
        const std::span<uint8_t> outAlpha = out.AlphaPlane();
        for (int y = 0; y < height; ++y) {
            std::memcpy(out.Row(y), Row(y0 + y) + size_t(left) * pixelBytes,
                        size_t(width) * pixelBytes);
            if (!outAlpha.empty())
                std::memcpy(outAlpha.data() + size_t(y) * size_t(width),
                            alpha.data() + size_t(y0 + y) * size_t(width_) + size_t(left),
                            size_t(width));
        }
        *this = std::move(out);
        return;
    }
    *this = Remap(*this, right - left, bottom - top, [left, y0](int x, int y) {
        return std::pair{left + x, y0 + y};
    });
}

void Image::Resample(int newWidth, int newHeight, ResampleMode mode) {
    RequireImage(*this);
    if (newWidth <= 0 || newHeight <= 0)
        throw ImageError("resample size must be positive");
    // The size limit is computed at 32 bits per pixel and in 64 bits, so a huge width times height
    // cannot overflow. It runs before the same-size early return.
    if (uint64_t(DibRowStride(newWidth, 32)) * uint64_t(newHeight) > kMaxBitsBytes) {
        throw ImageError("resampled image too large");
    }
    if (newWidth == width_ && newHeight == height_)
        return;
    int w = width_, h = height_;
    if (mode == ResampleMode::kNearest) {
        // The source pixel whose centre is nearest each new pixel's centre, per column and row.
        auto nearest = [](int from, int to) {
            // The index is floor((2i + 1) * from / (2 * to)) in integer arithmetic, with the
            // products in 64 bits. For example, from 3 to 2 gives 0 and 2; min keeps the result
            // below `from`.
            std::vector<int> at(static_cast<size_t>(to));
            for (int i = 0; i < to; ++i)
                at[size_t(i)] =
                    std::min(int((int64_t(2 * i + 1) * from) / (2 * int64_t(to))), from - 1);
            return at;
        };
        const std::vector<int> columns = nearest(w, newWidth);
        const std::vector<int> rows = nearest(h, newHeight);
        auto map = [&](int x, int y) { return std::pair{columns[size_t(x)], rows[size_t(y)]}; };
        Image out = SameKind(*this, newWidth, newHeight);
        const std::span<uint8_t> alpha = out.AlphaPlane();
        const size_t alpha_row = size_t(newWidth);
        for (int y = 0; y < newHeight; ++y) {
            // Columns map the same way on every row, so when two output rows share a source row
            // the row just written can be copied instead of remapped.
            if (y > 0 && rows[size_t(y)] == rows[size_t(y) - 1]) {
                // An enlarged row repeats the one above it.
                std::memcpy(out.Row(y), out.Row(y - 1), out.RowStride());
                if (!alpha.empty())
                    std::memcpy(&alpha[size_t(y) * alpha_row], &alpha[size_t(y - 1) * alpha_row],
                                alpha_row);
            } else {
                RemapRow(*this, out, y, map);
            }
        }
        *this = std::move(out);
        return;
    }
    // Any mode other than nearest and bicubic uses the triangle kernel with radius 1.
    auto kernel = mode == ResampleMode::kBicubic ? &Cubic : &Triangle;
    double radius = mode == ResampleMode::kBicubic ? 2.0 : 1.0;
    auto cx = Contributions(w, newWidth, kernel, radius);
    auto cy = Contributions(h, newHeight, kernel, radius);
    int channels = HasAlpha() ? 4 : 3;
    // Horizontal pass into doubles, then vertical pass into the new picture.
    std::vector<float> mid(size_t(newWidth) * size_t(h) * size_t(channels));
    // `line` holds one source row as blue, green, red and optional alpha floats. `mid` holds
    // new-width by old-height results and starts zeroed, which the += sums below rely on.
    std::vector<float> line(size_t(w) * size_t(channels));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Colours are read through GetPixelColor, so palette and low-depth pictures are
            // blended as colours.
            RgbQuad c = GetPixelColor(x, y);
            float* p = &line[size_t(x) * size_t(channels)];
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
            if (channels == 4)
                p[3] = AlphaGet(x, y);
        }
        for (int x = 0; x < newWidth; ++x) {
            const Contribution& c = cx[size_t(x)];
            float* out = &mid[(size_t(y) * size_t(newWidth) + size_t(x)) * size_t(channels)];
            for (size_t k = 0; k < c.weights.size(); ++k) {
                const float* in = &line[(size_t(c.first) + k) * size_t(channels)];
                for (int ch = 0; ch < channels; ++ch)
                    out[ch] += float(c.weights[k]) * in[ch];
            }
        }
    }
    // The result is always 24 bits without a colour table. Alpha, if any, goes to a separate
    // plane.
    Image out(newWidth, newHeight, 24);
    out.SetType(type_);
    out.SetDpi(xDpi_, yDpi_);
    out.SetTransparentColor(transparentColor_);
    if (channels == 4)
        out.AlphaCreate();
    for (int y = 0; y < newHeight; ++y) {
        const Contribution& c = cy[size_t(y)];
        uint8_t* row = out.Row(y);
        for (int x = 0; x < newWidth; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < c.weights.size(); ++k) {
                const float* in =
                    &mid[((size_t(c.first) + k) * size_t(newWidth) + size_t(x)) * size_t(channels)];
                for (int ch = 0; ch < channels; ++ch)
                    acc[ch] += c.weights[k] * in[ch];
            }
            // Bytes are written blue, green, red, the same order the channels were read in.
            row[3 * x] = ClampByte(acc[0]);
            row[3 * x + 1] = ClampByte(acc[1]);
            row[3 * x + 2] = ClampByte(acc[2]);
            if (channels == 4)
                out.AlphaSet(x, y, ClampByte(acc[3]));
        }
    }
    *this = std::move(out);
}

void Image::Paste(const Image& source, int x0, int y0) {
    RequireImage(*this);
    RequireImage(source);
    // This is true only when both pictures have the same depth of 8 bits or fewer and equal colour
    // tables. Indices can then be copied without looking up colours.
    bool sameTable =
        bitCount_ <= 8 && source.BitsPerPixel() == bitCount_ && source.Palette() == Palette();
    // 24-bit pixels, or 8-bit ones of one colour table, and no alpha on either side: each
    // row's overlap is copied whole.
    if (bitCount_ == source.BitsPerPixel() && (bitCount_ == 24 || (bitCount_ == 8 && sameTable)) &&
        !HasAlpha() && !source.HasAlpha()) {
        // The horizontal overlap is the same for every row. For x0 = -5, source width 20 and
        // target width 10, target pixels 0 to 9 are taken from source pixels 5 to 14.
        const int left = std::max(0, x0), right = std::min(width_, x0 + source.Width());
        if (left >= right)
            return;
        const size_t pixelBytes = size_t(bitCount_ / 8);
        for (int sy = 0; sy < source.Height(); ++sy) {
            const int y = y0 + sy;
            // Source rows that land above or below the target are skipped, so any offset,
            // including a negative one, is clipped.
            if (y < 0 || y >= height_)
                continue;
            std::memcpy(Row(y) + size_t(left) * pixelBytes,
                        source.Row(sy) + size_t(left - x0) * pixelBytes,
                        size_t(right - left) * pixelBytes);
        }
        return;
    }
    for (int sy = 0; sy < source.Height(); ++sy) {
        int y = y0 + sy;
        if (y < 0 || y >= height_)
            continue;
        for (int sx = 0; sx < source.Width(); ++sx) {
            int x = x0 + sx;
            if (x < 0 || x >= width_)
                continue;
            // Without a shared table each pixel goes through colour, letting SetPixelColor store
            // it at this picture's depth.
            if (sameTable) {
                SetPixelIndex(x, y, source.GetPixelIndex(sx, sy));
            } else {
                SetPixelColor(x, y, source.GetPixelColor(sx, sy));
            }
            // Alpha is written only when this picture has a plane.
            if (HasAlpha())
                AlphaSet(x, y, source.AlphaGet(sx, sy));
        }
    }
}

void Image::Negative() {
    RequireImage(*this);
    // Palette pictures have their table inverted and leave their indices unchanged. The table's
    // reserved byte is kept.
    if (bitCount_ <= 8) {
        for (int i = 0; i < PaletteSize(); ++i) {
            RgbQuad c = GetPaletteColor(i);
            SetPaletteColor(i, RgbQuad{uint8_t(255 - c.blue), uint8_t(255 - c.green),
                                       uint8_t(255 - c.red), c.reserved});
        }
        return;
    }
    // The first three bytes of each pixel are inverted, stepping by the pixel size. At 32 bits the
    // fourth byte and any alpha plane are left as they are.
    int step = bitCount_ / 8;
    for (int y = 0; y < height_; ++y) {
        uint8_t* p = Row(y);
        for (int x = 0; x < width_; ++x, p += step) {
            p[0] = uint8_t(255 - p[0]);
            p[1] = uint8_t(255 - p[1]);
            p[2] = uint8_t(255 - p[2]);
        }
    }
}

}  // namespace orvel::image
