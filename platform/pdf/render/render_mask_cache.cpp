/*
 * Holds the pixel-rectangle arithmetic and a cache of drawn soft masks, most recently used first,
 * bounded by their total pixel count. Find moves a hit to the front of the list. Keep first
 * removes any entry under the same key, then puts the new mask at the front and drops entries from
 * the back until the total fits `kMaxPixels`. It never drops the mask just added. A returned
 * pointer stays usable until that entry is evicted or replaced by a later Keep.
 */
#include "platform/pdf/render/render_mask_cache.h"

#include <algorithm>

namespace orvel::pdf::render {

PixelArea PixelArea::Joined(const PixelArea& o) const {
    if (Empty())
        return o;
    if (o.Empty())
        return *this;
    // Empty sides were handled above, so both edges count: {0,0,10,10} joined with {5,5,10,10}
    // gives {0,0,15,15}.
    const int l = std::min(x, o.x), t = std::min(y, o.y);
    const int r = std::max(x + width, o.x + o.width), b = std::max(y + height, o.y + o.height);
    return {l, t, r - l, b - t};
}

PixelArea PixelArea::Common(const PixelArea& o) const {
    const int l = std::max(x, o.x), t = std::max(y, o.y);
    const int r = std::min(x + width, o.x + o.width), b = std::min(y + height, o.y + o.height);
    // Rectangles that only touch share no pixels: {0,0,10,10} and {10,0,5,5} give r == l == 10, so
    // the result is empty.
    if (r <= l || b <= t)
        return {};
    return {l, t, r - l, b - t};
}

bool SoftMaskKey::operator==(const SoftMaskKey& o) const {
    // cairo_matrix_t has no ==, so each of its six fields is compared exactly. A transform
    // differing in the last bit of any field is a miss.
    return mask == o.mask && matrix.xx == o.matrix.xx && matrix.yx == o.matrix.yx &&
           matrix.xy == o.matrix.xy && matrix.yy == o.matrix.yy && matrix.x0 == o.matrix.x0 &&
           matrix.y0 == o.matrix.y0 && open == o.open;
}

cairo_pattern_t* DrawnMask::Pattern() const {
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(alpha_);
    cairo_matrix_t at;
    // Pixel (0,0) of the surface lies at device (area_.x, area_.y). The pattern matrix maps device
    // space to surface space, so it subtracts that origin. The caller owns the returned pattern.
    cairo_matrix_init_translate(&at, -area_.x, -area_.y);
    cairo_pattern_set_matrix(pattern, &at);
    return pattern;
}

const DrawnMask* SoftMaskCache::Find(const SoftMaskKey& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key) {
            // splice relinks the found node to the front without copying, keeping the list in
            // last-used order for eviction.
            entries_.splice(entries_.begin(), entries_, it);
            return entries_.front().mask.get();
        }
    }
    return nullptr;
}

const DrawnMask* SoftMaskCache::Keep(SoftMaskKey key, cairo_surface_t* alpha,
                                     const PixelArea& area) {
    auto drawn = std::make_unique<DrawnMask>(alpha, area);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key) {
            // The replaced mask's pixels leave the total before its entry, and with it its
            // surface, is destroyed.
            pixels_ -= it->mask->area().Pixels();
            entries_.erase(it);
            break;
        }
    }
    pixels_ += area.Pixels();
    entries_.push_front(Entry{std::move(key), std::move(drawn)});
    // The new mask stays even alone above the limit: the caller paints
    // through it now.
    while (pixels_ > kMaxPixels && entries_.size() > 1) {
        // The back entry is the least recently used; its pixels are subtracted before pop_back
        // destroys it.
        pixels_ -= entries_.back().mask->area().Pixels();
        entries_.pop_back();
    }
    return entries_.front().mask.get();
}

}  // namespace orvel::pdf::render
