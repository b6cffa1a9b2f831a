// Soft masks as they came out on the device, kept for the rest of the page.
// A mask is set once and then painted through by every shape drawn under
// it, often thousands of small fills, each inside clips far larger than
// itself: drawing the mask's group again for each shape, over the clip's
// whole area, took minutes for a page that viewers draw in a second.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/pdf/cos.h"

namespace orvel::pdf::render {

// A rectangle of whole device pixels.
struct PixelArea {
    int x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    std::size_t Pixels() const {
        return Empty() ? 0 : static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
    bool Holds(const PixelArea& o) const {
        return o.x >= x && o.y >= y && o.x + o.width <= x + width &&
               o.y + o.height <= y + height;
    }
    // The smallest area holding both.
    PixelArea Joined(const PixelArea& o) const;
    // The area both cover (empty when none).
    PixelArea Common(const PixelArea& o) const;
};

// What a mask's pixels depend on: the /SMask dictionary, the matrix from
// its group's space to device space, and the streams being drawn around it
// (its group does not draw those again).
struct SoftMaskKey {
    CosObject mask;
    cairo_matrix_t matrix{};
    std::vector<std::pair<int, int>> open;

    bool operator==(const SoftMaskKey& o) const;
};

// A mask drawn: its alpha (A8) over `area`.
class DrawnMask {
public:
    DrawnMask(cairo_surface_t* alpha, const PixelArea& area) : alpha_(alpha), area_(area) {}
    ~DrawnMask() { cairo_surface_destroy(alpha_); }
    DrawnMask(const DrawnMask&) = delete;
    DrawnMask& operator=(const DrawnMask&) = delete;

    const PixelArea& area() const { return area_; }
    // A new pattern of the mask in device space.
    cairo_pattern_t* Pattern() const;

private:
    cairo_surface_t* alpha_;
    PixelArea area_;
};

class SoftMaskCache {
public:
    // Pixels of the masks kept for one page: some full pages at 300 dpi.
    // Past this the masks used longest ago are let go.
    static constexpr std::size_t kMaxPixels = std::size_t{1} << 25;

    // The mask kept under `key` (now the last used), or null.
    const DrawnMask* Find(const SoftMaskKey& key);
    // Keeps the mask (adopting `alpha`) under `key`, in place of any kept
    // there before, and returns it.
    const DrawnMask* Keep(SoftMaskKey key, cairo_surface_t* alpha, const PixelArea& area);

private:
    struct Entry {
        SoftMaskKey key;
        std::unique_ptr<DrawnMask> mask;
    };
    std::list<Entry> entries_;  // the last used first
    std::size_t pixels_ = 0;
};

}  // namespace orvel::pdf::render
