/*
 * Converts 16.16 page values to integer twips and EMU, and answers the geometric questions the
 * layout passes ask of quads and rectangles: bounds, area, distance and containment. Every
 * double-to-int result goes through TruncSaturated, so a NaN or out-of-range input gives a clamped
 * value. IsQuadInsideQuad is built on IsPointInQuad, and ArePointsInRect on IsPointInRect.
 */
#include "model/geometry.h"

#include <algorithm>
#include <cmath>

namespace orvel::model {
namespace {

// Truncates toward zero. NaN gives 0, and values beyond the int32 range clamp to its ends, because
// casting such a double to int32_t is undefined.
int32_t TruncSaturated(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= static_cast<double>(INT32_MAX)) {
        return INT32_MAX;
    }
    if (v <= static_cast<double>(INT32_MIN)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

int Sign(double v) {
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

}  // namespace

tQuad tQuad::FromRect(const tRect& r) {
    return {{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}};
}

bool tQuad::IsAxisParallel() const {
    const bool horizontal_first =
        p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    const bool vertical_first =
        p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    return horizontal_first || vertical_first;
}

// Example: 12.0 (786432) at scale 1 gives 12 * 20 = 240 twips; at scale 0.5 it gives 120.
int32_t FixedToTwips(Fixed value, double scale) {
    return TruncSaturated(static_cast<double>(value) / 65536.0 * scale * 20.0);
}

tPoint FixedPointToTwips(Fixed x, Fixed y, double scale) {
    return {FixedToTwips(x, scale), FixedToTwips(y, scale)};
}

int32_t FixedToEmu(Fixed value) {
    // Example: 1.0 (65536) gives 10000 * 1.27 = 12700 EMU.
    return TruncSaturated(static_cast<double>(value) * 10000.0 / 65536.0 * 1.27);
}

int32_t FontSizeToTwips(Fixed size, double scale) {
    // The size is truncated to whole half-points before the multiply by 10. So 12.3 at scale 1
    // gives 24 half-points and 240 twips, and a size under half a point gives 0, which is raised
    // to the floor of 10.
    const int32_t half_points = TruncSaturated(static_cast<double>(size) / 65536.0 * scale * 2.0);
    const int64_t twips = 10 * static_cast<int64_t>(half_points);
    return static_cast<int32_t>(std::clamp<int64_t>(twips, 10, INT32_MAX));
}

void GetQuadBounds(const tQuad& quad, int32_t* left, int32_t* top, int32_t* right,
                   int32_t* bottom) {
    const tRect r = GetQuadRect(quad);
    *left = r.left;
    *top = r.top;
    *right = r.right;
    *bottom = r.bottom;
}

double GetRectArea(const tRect& rect) {
    // Widening to int64 before subtracting keeps right - left from overflowing when the edges are
    // far apart, as they are in tRect::Empty().
    return static_cast<double>(static_cast<int64_t>(rect.right) - rect.left) *
           static_cast<double>(static_cast<int64_t>(rect.bottom) - rect.top);
}

int32_t PointDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const double dx = static_cast<double>(x2) - x1;
    const double dy = static_cast<double>(y2) - y1;
    return TruncSaturated(std::sqrt(dx * dx + dy * dy));
}

bool IsPointInQuad(const tQuad& quad, tPoint point, int32_t inflate) {
    tQuad q = quad;
    if (inflate != 0) {
        // The centre comes from the diagonal p[0]–p[2]. A coordinate equal to the centre moves in
        // the positive direction.
        const int64_t cx = (static_cast<int64_t>(quad.p[0].x) + quad.p[2].x) / 2;
        const int64_t cy = (static_cast<int64_t>(quad.p[0].y) + quad.p[2].y) / 2;
        for (tPoint& p : q.p) {
            p.x = TruncSaturated(p.x < cx ? static_cast<double>(p.x) - inflate
                                          : static_cast<double>(p.x) + inflate);
            p.y = TruncSaturated(p.y < cy ? static_cast<double>(p.y) - inflate
                                          : static_cast<double>(p.y) + inflate);
        }
    }
    int first = 0;
    for (int i = 0; i < 4; ++i) {
        const tPoint& a = q.p[i];
        const tPoint& b = q.p[(i + 1) % 4];
        // Cross product of edge a→b with a→point; its sign tells which side of the edge the point
        // lies on. All four signs equal means inside for either winding. A zero means the point is
        // on an edge's line, which counts as outside.
        const double det = (static_cast<double>(b.x) - a.x) * (static_cast<double>(point.y) - a.y) -
                           (static_cast<double>(b.y) - a.y) * (static_cast<double>(point.x) - a.x);
        const int s = Sign(det);
        if (s == 0) {
            return false;
        }
        if (i == 0) {
            first = s;
        } else if (s != first) {
            return false;
        }
    }
    return true;
}

bool IsQuadInsideQuad(const tQuad& outer, const tQuad& inner, int32_t inflate) {
    for (const tPoint& p : inner.p) {
        if (!IsPointInQuad(outer, p, inflate)) {
            return false;
        }
    }
    return true;
}

bool IsPointInRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x, int32_t y,
                   int32_t tolerance) {
    // Widened to int64 so that left - t and right + t cannot overflow near the int32 limits.
    const int64_t t = tolerance;
    if (x < left - t || x > right + t) {
        return false;
    }
    if (top <= bottom) {
        return y >= top - t && y <= bottom + t;
    }
    return y >= bottom - t && y <= top + t;
}

bool ArePointsInRect(int32_t left, int32_t top, int32_t right, int32_t bottom, const tPoint* points,
                     int count, int32_t tolerance) {
    if (points == nullptr) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!IsPointInRect(left, top, right, bottom, points[i].x, points[i].y, tolerance)) {
            return false;
        }
    }
    return true;
}

}  // namespace orvel::model
