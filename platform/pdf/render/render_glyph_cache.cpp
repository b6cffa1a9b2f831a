/*
 * Turns a Type 3 glyph's glyph-to-device matrix into a cache key plus a local matrix for drawing,
 * and keeps the drawn glyphs in a map bounded by bytes. PlaceGlyph supplies the key that Find and
 * Add take.
 */
#include "platform/pdf/render/render_glyph_cache.h"

#include <algorithm>
#include <cmath>

namespace orvel::pdf::render {

namespace {

// Quarter-pixel positions: the glyph lands within 1/8 pixel of where it
// belongs, and each glyph is drawn at most 16 times for one size.
constexpr int kPositions = 4;

// Clamping to ±1e6 keeps the product within int64, and rounding to steps of 2^-20 lets matrices
// that differ only by float noise share a key.
std::int64_t Step(double v) {
    return std::llround(std::clamp(v, -1e6, 1e6) * 1048576.0);
}

}  // namespace

std::size_t DrawnGlyph::bytes() const {
    if (!surface_)
        return sizeof(DrawnGlyph);
    return static_cast<std::size_t>(cairo_image_surface_get_stride(surface_)) *
               static_cast<std::size_t>(cairo_image_surface_get_height(surface_)) +
           sizeof(DrawnGlyph);
}

GlyphPlacement PlaceGlyph(int font, int procedure, int generation, const cairo_matrix_t& m) {
    GlyphPlacement p;
    p.pixel_x = std::floor(m.x0);
    p.pixel_y = std::floor(m.y0);
    p.key.font = font;
    p.key.procedure = procedure;
    p.key.generation = generation;
    p.key.matrix = {Step(m.xx), Step(m.yx), Step(m.xy), Step(m.yy)};
    // Example: x0 = 10.6 gives pixel_x 10, quarter_x 2 (0.6 × 4 = 2.4) and local.x0 0.625, the
    // middle of that quarter.
    p.key.quarter_x =
        std::clamp(static_cast<int>((m.x0 - p.pixel_x) * kPositions), 0, kPositions - 1);
    p.key.quarter_y =
        std::clamp(static_cast<int>((m.y0 - p.pixel_y) * kPositions), 0, kPositions - 1);
    p.local = m;
    p.local.x0 = (p.key.quarter_x + 0.5) / kPositions;
    p.local.y0 = (p.key.quarter_y + 0.5) / kPositions;
    return p;
}

const DrawnGlyph* DrawnGlyphCache::Find(const DrawnGlyphKey& key) const {
    const auto it = glyphs_.find(key);
    return it == glyphs_.end() ? nullptr : it->second.get();
}

const DrawnGlyph* DrawnGlyphCache::Add(const DrawnGlyphKey& key,
                                       std::unique_ptr<DrawnGlyph> glyph) {
    const std::size_t bytes = glyph->bytes();
    // Past the budget the whole cache is dropped, not just older entries; replacing a glyph under
    // an existing key subtracts the old glyph's bytes.
    if (bytes_ + bytes > kMaxBytes) {
        glyphs_.clear();
        bytes_ = 0;
    }
    auto& slot = glyphs_[key];
    if (slot)
        bytes_ -= slot->bytes();
    slot = std::move(glyph);
    bytes_ += bytes;
    return slot.get();
}

}  // namespace orvel::pdf::render
