// Type3 glyphs as they came out on the device, so that a glyph procedure
// runs once for each size, turn and quarter-pixel position of its glyph
// rather than once for each character shown. A glyph painted in the text's
// colour is kept as an alpha mask, one that sets its own colours as a
// premultiplied ARGB image.
#pragma once

#include <cairo.h>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace orvel::pdf::render {

// A glyph drawn: its pixels with (x, y) the device position of their
// top-left corner from the whole pixel at or before the glyph's origin.
// Without a surface, the glyph draws nothing, or is drawn each time
// (drawnEachTime: too large to keep, see DrawnGlyphCache::Drawable).
class DrawnGlyph {
public:
    DrawnGlyph() = default;
    // Adopts `surface` (may be null).
    DrawnGlyph(cairo_surface_t* surface, int x, int y) : surface_(surface), x_(x), y_(y) {}
    static std::unique_ptr<DrawnGlyph> EachTime() {
        auto glyph = std::make_unique<DrawnGlyph>();
        glyph->each_time_ = true;
        return glyph;
    }
    ~DrawnGlyph() {
        if (surface_)
            cairo_surface_destroy(surface_);
    }
    DrawnGlyph(const DrawnGlyph&) = delete;
    DrawnGlyph& operator=(const DrawnGlyph&) = delete;

    cairo_surface_t* surface() const { return surface_; }
    int x() const { return x_; }
    int y() const { return y_; }
    bool drawnEachTime() const { return each_time_; }
    std::size_t bytes() const;

private:
    cairo_surface_t* surface_ = nullptr;
    bool each_time_ = false;
    int x_ = 0;
    int y_ = 0;
};

struct DrawnGlyphKey {
    // The font dictionary (its object number, 0 for a direct one) and the
    // glyph procedure (object number and generation of its stream): fonts
    // that share a procedure may give it other resources.
    int font = 0;
    int procedure = 0;
    int generation = 0;
    // Glyph space to device: the four scale and turn entries in steps of
    // 2^-20, and the origin's fraction of a pixel in quarters.
    std::array<std::int64_t, 4> matrix{};
    int quarter_x = 0;
    int quarter_y = 0;

    auto operator<=>(const DrawnGlyphKey&) const = default;
};

// Where a glyph drawn through `glyph_to_device` goes: its key, the whole
// pixel at or before its origin, and the matrix to draw it with into a
// surface whose origin is that pixel (the origin moved to the middle of
// its quarter-pixel).
struct GlyphPlacement {
    DrawnGlyphKey key;
    double pixel_x = 0;
    double pixel_y = 0;
    cairo_matrix_t local{};
};
GlyphPlacement PlaceGlyph(int font, int procedure, int generation,
                          const cairo_matrix_t& glyph_to_device);

class DrawnGlyphCache {
public:
    // Pixels of the glyphs kept by one renderer (one for each worker): some
    // thousands of glyphs of text sizes at 600 dpi; past this the cache
    // starts again empty.
    static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;
    // One glyph larger than this (about 512 x 512 pixels) is drawn each
    // time: it is a picture more than a letter, and seldom repeated.
    static constexpr std::size_t kMaxGlyphPixels = std::size_t{1} << 18;

    // The glyph kept under `key`, or null.
    const DrawnGlyph* Find(const DrawnGlyphKey& key) const;
    // Keeps `glyph` under `key` and returns it.
    const DrawnGlyph* Add(const DrawnGlyphKey& key, std::unique_ptr<DrawnGlyph> glyph);
    // Whether a glyph of w x h pixels is kept.
    static bool Drawable(int w, int h) {
        return w > 0 && h > 0 &&
               static_cast<std::size_t>(w) * static_cast<std::size_t>(h) <= kMaxGlyphPixels;
    }
    std::size_t size() const { return glyphs_.size(); }

private:
    std::map<DrawnGlyphKey, std::unique_ptr<DrawnGlyph>> glyphs_;
    std::size_t bytes_ = 0;
};

}  // namespace orvel::pdf::render
