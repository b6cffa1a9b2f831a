// Geometry shared by the page objects and the layout passes: integer
// rectangles and quads in twips, the unit conversions from 16.16 values, and
// the point-in-quad tests.
#pragma once

#include <climits>
#include <cstdint>
#include <span>

#include "platform/pdf/fixed.h"

namespace orvel::model {

using pdf::Fixed;

struct tPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const tPoint&, const tPoint&) = default;
};

// Left, top, right, bottom; top is the smaller y. An empty rectangle that is
// grown by union starts as Empty().
struct tRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    static constexpr tRect Empty() { return {INT_MAX, INT_MAX, INT_MIN, INT_MIN}; }
    bool IsEmpty() const { return left > right || top > bottom; }
    void Add(tPoint p) {
        left = p.x < left ? p.x : left;
        top = p.y < top ? p.y : top;
        right = p.x > right ? p.x : right;
        bottom = p.y > bottom ? p.y : bottom;
    }
    void Add(const tRect& r) {
        left = r.left < left ? r.left : left;
        top = r.top < top ? r.top : top;
        right = r.right > right ? r.right : right;
        bottom = r.bottom > bottom ? r.bottom : bottom;
    }
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    // The overlap tests treat a rectangle without width or height as one
    // twip wide or tall: this is the rectangle they test.
    tRect ForOverlapTest() const {
        tRect r = *this;
        if (r.left == r.right) {
            ++r.right;
        }
        if (r.top == r.bottom) {
            ++r.bottom;
        }
        return r;
    }
    friend bool operator==(const tRect&, const tRect&) = default;
};

// Four corners. For a box: p[0] (left, top), p[1] (right, top),
// p[2] (right, bottom), p[3] (left, bottom). For a text run p[0] to p[1]
// runs along the baseline, p[0] to p[3] across it.
struct tQuad {
    tPoint p[4];
    static tQuad FromRect(const tRect& r);
    // True when the corners, in order, are joined by horizontal and vertical sides
    // (starting with either).
    bool IsAxisParallel() const;
    friend bool operator==(const tQuad&, const tQuad&) = default;
};

// value / 65536 * scale * 20, truncated toward zero (saturated to int).
int32_t FixedToTwips(Fixed value, double scale);
tPoint FixedPointToTwips(Fixed x, Fixed y, double scale);
// value * 10000 / 65536 * 1.27 (EMU), truncated.
int32_t FixedToEmu(Fixed value);
// A font size in twips: 10 * truncate(size / 65536 * scale * 2), at least 10.
int32_t FontSizeToTwips(Fixed size, double scale);

void GetQuadBounds(const tQuad& quad, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
inline tRect GetQuadRect(const tQuad& quad) {
    tRect r = tRect::Empty();
    for (const tPoint& p : quad.p) {
        r.Add(p);
    }
    return r;
}
double GetRectArea(const tRect& rect);
// Euclidean distance truncated to int.
int32_t PointDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Strictly inside: a point on an edge is outside. With inflate, each corner
// first moves outward by inflate in x and y (away from the quad's centre).
// The quad may wind either way.
bool IsPointInQuad(const tQuad& quad, tPoint point, int32_t inflate);
bool IsQuadInsideQuad(const tQuad& outer, const tQuad& inner, int32_t inflate);
// x within [left - tol, right + tol]; y within [top - tol, bottom + tol]
// (or [bottom - tol, top + tol] when top > bottom).
bool IsPointInRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x, int32_t y,
                   int32_t tolerance);
// False for no points array; true when every point passes (true for none).
bool ArePointsInRect(int32_t left, int32_t top, int32_t right, int32_t bottom, const tPoint* points,
                     int count, int32_t tolerance);

}  // namespace orvel::model
