// Bit-depth and colour conversions of the image.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "platform/image/image.h"

namespace orvel::image {

namespace {

// Brightness with weights summing to 1024 (so white stays 255).
int Luma(RgbQuad c) {
    // The weights sum to 1024, and 512 rounds the result: white gives (255*1024 + 512) >> 10 =
    // 255.
    return (c.red * 306 + c.green * 601 + c.blue * 117 + 512) >> 10;
}

// Packs a colour as 0xRRGGBB, used as the key of the exact-colour maps.
uint32_t Key(int r, int g, int b) {
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Makes a blank image of the new depth that keeps the type, resolution, transparent colour and a
// copy of the alpha plane. Pixels and palette are left to the caller.
Image WithAttributes(const Image& source, int bitCount) {
    Image out(source.Width(), source.Height(), bitCount);
    out.SetType(source.Type());
    out.SetDpi(source.XDpi(), source.YDpi());
    out.SetTransparentColor(source.TransparentColor());
    if (source.HasAlpha()) {
        out.AlphaCreate();
        std::copy(source.AlphaPlane().begin(), source.AlphaPlane().end(), out.AlphaPlane().begin());
    }
    return out;
}

// Builds 6 * 7 * 6 = 252 entries, with green given the extra level. Green steps g*255/6 give 0,
// 42, 85, 127, 170, 212, 255, and red and blue step by 51.
std::vector<RgbQuad> ColourCube() {
    std::vector<RgbQuad> palette;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 7; ++g) {
            for (int b = 0; b < 6; ++b) {
                palette.push_back(
                    MakeRgb(uint8_t(r * 255 / 5), uint8_t(g * 255 / 6), uint8_t(b * 255 / 5)));
            }
        }
    }
    return palette;
}

// Fallback table for 4-bit output when the picture has more than 16 colours.
std::vector<RgbQuad> SixteenColours() {
    static const uint8_t kRgb[16][3] = {
        {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
        {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
        {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    std::vector<RgbQuad> palette;
    for (const auto& c : kRgb)
        palette.push_back(MakeRgb(c[0], c[1], c[2]));
    return palette;
}

// Nearest colour-table entry, cached on 5 bits per channel.
class NearestColour {
public:
    // One cache slot for each colour at 5 bits per channel: 32 * 32 * 32 = 32768 slots, all
    // starting at -1.
    explicit NearestColour(std::span<const RgbQuad> palette)
        : palette_(palette.begin(), palette.end()), cache_(32768, -1) {}

    // Lookup order: the exact map first. The 5-bit slot is used only once the exact map holds over
    // 4096 colours. From then on, colours sharing a slot, e.g. (200,100,50) and (207,103,55), may
    // get the first one's entry instead of their own nearest.
    int operator()(int r, int g, int b) {
        uint32_t exactKey = Key(r, g, b);
        if (auto it = exact_.find(exactKey); it != exact_.end())
            return it->second;
        int slot = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
        if (cache_[size_t(slot)] >= 0 && exact_.size() > 4096)
            return cache_[size_t(slot)];
        int best = Search(r, g, b);
        if (exact_.size() <= 4096)
            exact_.emplace(exactKey, best);
        cache_[size_t(slot)] = best;
        return best;
    }

private:
    // Finds the smallest squared RGB distance. The strict comparison makes the lowest index win a
    // tie.
    int Search(int r, int g, int b) const {
        int best = 0;
        int bestDistance = INT32_MAX;
        for (size_t i = 0; i < palette_.size(); ++i) {
            int dr = palette_[i].red - r, dg = palette_[i].green - g, db = palette_[i].blue - b;
            int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = int(i);
            }
        }
        return best;
    }

    std::vector<RgbQuad> palette_;
    std::vector<int> cache_;
    std::unordered_map<uint32_t, int> exact_;
};

}  // namespace

void Image::GrayScale() {
    if (!IsValid())
        throw ImageError("no image");
    // Every pixel becomes the Luma of its colour in an 8-bit picture with a grey palette. Alpha,
    // resolution and type carry over.
    Image out = WithAttributes(*this, 8);
    out.SetGreyPalette();
    for (int y = 0; y < height_; ++y) {
        uint8_t* row = out.Row(y);
        for (int x = 0; x < width_; ++x)
            row[x] = uint8_t(Luma(GetPixelColor(x, y)));
    }
    if (transparentColor_ >= 0) {
        // The transparent colour is mapped to the same grey so it still matches the converted
        // pixels.
        int v = Luma(FromColorRef(uint32_t(transparentColor_)));
        out.SetTransparentColor(ToColorRef(MakeRgb(uint8_t(v), uint8_t(v), uint8_t(v))));
    }
    *this = std::move(out);
}

void Image::IncreaseBpp(int bitCount) {
    if (!IsValid())
        throw ImageError("no image");
    if (bitCount == bitCount_)
        return;
    // Only raises depth, and only to 4, 8, 24 or 32 bits; asking for the current depth does
    // nothing.
    if (bitCount < bitCount_ ||
        (bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)) {
        throw ImageError("cannot raise " + std::to_string(bitCount_) + " bits to " +
                         std::to_string(bitCount));
    }
    Image out = WithAttributes(*this, bitCount);
    // Paletted targets keep the palette and every index; deeper targets get each pixel's colour.
    if (bitCount <= 8) {
        out.SetPalette(Palette());
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x)
                out.SetPixelIndex(x, y, GetPixelIndex(x, y));
        }
    } else {
        // Writes blue, green, red at a 3- or 4-byte step. At 32 bits the fourth byte is left as
        // the new image has it.
        int step = bitCount / 8;
        for (int y = 0; y < height_; ++y) {
            uint8_t* p = out.Row(y);
            for (int x = 0; x < width_; ++x, p += step) {
                RgbQuad c = GetPixelColor(x, y);
                p[0] = c.blue;
                p[1] = c.green;
                p[2] = c.red;
            }
        }
    }
    *this = std::move(out);
}

void Image::DecreaseBpp(int bitCount, bool errorDiffusion, std::span<const RgbQuad> palette) {
    if (!IsValid())
        throw ImageError("no image");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8) {
        throw ImageError("cannot lower to " + std::to_string(bitCount) + " bits");
    }
    // The target must be at or below the current depth. Keeping the same depth is allowed only
    // with a palette to remap to, and that palette may hold at most 2^bitCount entries.
    if (bitCount > bitCount_ || (bitCount == bitCount_ && palette.empty())) {
        throw ImageError("cannot lower " + std::to_string(bitCount_) + " bits to " +
                         std::to_string(bitCount));
    }
    if (palette.size() > (size_t(1) << bitCount))
        throw ImageError("colour table too large");

    const int w = width_, h = height_;
    // At 1 bit with no palette given, pixels are thresholded by brightness into black and white.
    bool blackWhiteByBrightness = palette.empty() && bitCount == 1;
    std::vector<RgbQuad> table(palette.begin(), palette.end());
    std::unordered_map<uint32_t, int> exact;
    if (blackWhiteByBrightness) {
        table = {MakeRgb(0, 0, 0), MakeRgb(255, 255, 255)};
    } else if (table.empty()) {
        // Keep the colours exactly when there are few enough of them.
        size_t limit = size_t(1) << bitCount;
        bool fits = true;
        for (int y = 0; y < h && fits; ++y) {
            for (int x = 0; x < w; ++x) {
                RgbQuad c = GetPixelColor(x, y);
                uint32_t k = Key(c.red, c.green, c.blue);
                if (exact.count(k))
                    continue;
                // One more distinct colour than the table can hold ends the scan, e.g. an 8-bit
                // target with 300 colours falls back to the colour cube.
                if (exact.size() == limit) {
                    fits = false;
                    break;
                }
                exact.emplace(k, int(table.size()));
                table.push_back(c);
            }
        }
        if (!fits) {
            exact.clear();
            table = bitCount == 8 ? ColourCube() : SixteenColours();
        }
    }

    Image out = WithAttributes(*this, bitCount);
    out.SetPalette(table);
    NearestColour nearest(table);
    // Error rows for the diffusion (current and next), three channels, one pixel of margin.
    std::vector<int> err0(size_t(w + 2) * 3, 0), err1(size_t(w + 2) * 3, 0);
    for (int y = h - 1; y >= 0; --y) {  // top row first
        std::fill(err1.begin(), err1.end(), 0);
        for (int x = 0; x < w; ++x) {
            RgbQuad c = GetPixelColor(x, y);
            int rgb[3] = {c.red, c.green, c.blue};
            if (errorDiffusion) {
                for (int ch = 0; ch < 3; ++ch) {
                    // The diffused error is stored 16 times too large and divided on use, matching
                    // the weights 7, 3, 5 and 1 below. With e = 32, the right-hand neighbour gains
                    // 224 / 16 = 14.
                    rgb[ch] = std::clamp(rgb[ch] + err0[size_t(x + 1) * 3 + ch] / 16, 0, 255);
                }
            }
            int index;
            if (blackWhiteByBrightness) {
                // Black and white by brightness; the diffused error is a brightness error.
                int grey = Luma(c);
                if (errorDiffusion)
                    grey = std::clamp(grey + err0[size_t(x + 1) * 3] / 16, 0, 255);
                rgb[0] = rgb[1] = rgb[2] = grey;
                index = grey >= 128 ? 1 : 0;
            } else if (!exact.empty()) {
                index = exact.at(Key(c.red, c.green, c.blue));
            } else {
                index = nearest(rgb[0], rgb[1], rgb[2]);
            }
            out.SetPixelIndex(x, y, uint8_t(index));
            if (errorDiffusion) {
                const RgbQuad& p = table[size_t(index)];
                int got[3] = {p.red, p.green, p.blue};
                int channels = blackWhiteByBrightness ? 1 : 3;
                for (int ch = 0; ch < channels; ++ch) {
                    // rgb already includes the incoming error, so whatever the chosen entry misses
                    // is passed on.
                    int e = rgb[ch] - got[ch];
                    // The error goes to the right-hand neighbour in this row and to the three
                    // pixels below. Because of the one-pixel margin, x and x+2 stay inside both
                    // rows.
                    err0[size_t(x + 2) * 3 + ch] += e * 7;
                    err1[size_t(x) * 3 + ch] += e * 3;
                    err1[size_t(x + 1) * 3 + ch] += e * 5;
                    err1[size_t(x + 2) * 3 + ch] += e;
                }
            }
        }
        // The next row's errors become the current ones, and the old buffer is cleared at the
        // start of the next row.
        std::swap(err0, err1);
    }
    *this = std::move(out);
}

}  // namespace orvel::image
