/*
 * Turns a GDI-style drawing state into page geometry in three stages. The window and viewport
 * extents and origins, kept valid by the map-mode and extent setters, combine with the world
 * transform into one matrix. Arcs, pies, chords and round rectangles are then built as cubic
 * Béziers through that matrix. FlattenPath replaces each curve with lines in 16.16 units, tracking
 * the current point so each curve knows where it starts. WidenPath turns those lines into the
 * closed outline of a stroke, with caps at open ends and joins at corners.
 */
#include "helper/gdi_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "helper/emf_record.h"

namespace orvel::helper {
namespace {

constexpr double kPi = std::numbers::pi;

// A NaN fails `v == v` and gives 0; anything else is clamped to the int32 range and then truncated
// toward zero, so 3e9 becomes 2147483647.
int32_t Clamp32(double v) {
    if (!(v == v))
        return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Transforms in double and only then rounds, so the matrix is applied to unrounded coordinates.
PathPoint MapPoint(const XForm& m, double x, double y) {
    const PointD p = TransformPoint({x, y}, m);
    return {RoundToInt(p.x), RoundToInt(p.y)};
}

// Only these two modes accept caller-set extents; mode 7 also has its viewport extent corrected
// after each change so both axes keep one scale.
bool IsScalable(int32_t mode) { return mode == 7 || mode == 8; }

}  // namespace

// Adds 0.5 and truncates through Clamp32, so 2.5 gives 3 and NaN gives 0.
int32_t RoundToInt(double v) { return Clamp32(v + 0.5); }
int32_t TruncToInt(double v) { return Clamp32(v); }

// The product is formed in 64 bits so it cannot overflow, then divided in double and rounded half
// away from zero. MulDiv(1000, 210, 254) is 826.77, giving 827; a zero divisor gives 0 instead of
// faulting.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0)
        return 0;
    const double r = std::round(static_cast<double>(int64_t{a} * b) / c);
    return Clamp32(r);
}

// Four consecutive int32 values at offsets 72, 76, 80 and 84 of the copied header, taken in
// DeviceSize's member order.
DeviceSize DeviceSizeOf(const EMFPlaybackContext& ctx) {
    const auto& h = ctx.headerCopy();
    auto at = [&](size_t o) { return LoadI32(h.data() + o); };
    return {at(72), at(76), at(80), at(84)};
}

// Scales by viewport extent over window extent and offsets so that the window origin lands on the
// viewport origin. Window extent 100, viewport extent 50 and window origin 10 give m11 = 0.5 and
// dx = -5, so x = 10 maps to 0.
XForm MappingTransform(const EMFDCState& s) {
    XForm m;
    // Extents are never 0 (the setters refuse it); a damaged state still divides safely.
    const double wx = s.windowExt[0] ? s.windowExt[0] : 1, wy = s.windowExt[1] ? s.windowExt[1] : 1;
    m.m11 = static_cast<float>(s.viewportExt[0] / wx);
    m.m22 = static_cast<float>(s.viewportExt[1] / wy);
    m.dx = static_cast<float>(s.viewportOrg[0] - double{m.m11} * s.windowOrg[0]);
    m.dy = static_cast<float>(s.viewportOrg[1] - double{m.m22} * s.windowOrg[1]);
    return m;
}

// The single matrix that arcs and round rectangles map their points through.
XForm CombinedTransform(const EMFDCState& s) { return Multiply(s.worldTransform, MappingTransform(s)); }

namespace {

// v * factor within int32 (a damaged header's sizes may be anything).
int32_t ClampedProduct(int32_t v, int64_t factor) {
    // Multiplied in 64 bits, so a header size times 100 cannot wrap before the clamp.
    return static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{v} * factor, INT32_MIN, INT32_MAX));
}

}  // namespace

// Out-of-range modes are ignored. Reselecting the current scalable mode keeps the extents already
// set, while any other mode resets them. With widthMm 254, mode 4 sets the window width to 1000,
// mode 5 to 10000 and mode 6 to 14400. Mode 8 leaves the extents unchanged.
void SetMapMode(EMFDCState& s, int32_t mode, const DeviceSize& d) {
    if (mode < 1 || mode > 8 || (mode == s.mapMode && IsScalable(mode)))
        return;
    // The device height is negated, so in these modes logical y grows upward on the page.
    const std::array<int32_t, 2> device{d.widthPx, ClampedProduct(d.heightPx, -1)};
    switch (mode) {
    case 1: s.windowExt = {1, 1}; s.viewportExt = {1, 1}; break;
    case 2: case 7:
        s.windowExt = {ClampedProduct(d.widthMm, 10), ClampedProduct(d.heightMm, 10)};
        s.viewportExt = device;
        break;
    case 3:
        s.windowExt = {ClampedProduct(d.widthMm, 100), ClampedProduct(d.heightMm, 100)};
        s.viewportExt = device;
        break;
    case 4: s.windowExt = {MulDiv(1000, d.widthMm, 254), MulDiv(1000, d.heightMm, 254)}; s.viewportExt = device; break;
    case 5: s.windowExt = {MulDiv(10000, d.widthMm, 254), MulDiv(10000, d.heightMm, 254)}; s.viewportExt = device; break;
    case 6: s.windowExt = {MulDiv(14400, d.widthMm, 254), MulDiv(14400, d.heightMm, 254)}; s.viewportExt = device; break;
    default: break;
    }
    // A header without device sizes would leave a zero extent: the mapping stays invertible.
    for (auto* e : {&s.windowExt, &s.viewportExt})
        for (int32_t& v : *e)
            if (v == 0)
                v = 1;
    // Recorded last, after the extents for the new mode are in place.
    s.mapMode = mode;
}

// sx and sy are millimetres per logical unit along each axis. The viewport extent on the axis with
// the larger scale is shrunk by the ratio, so both become equal. With sx 0.2 and sy 0.1, the x
// viewport extent is halved. fix keeps a result of 0 at ±1 with the old sign. A zero or NaN scale
// leaves the extents alone.
void AdjustIsotropicExtents(EMFDCState& s, const DeviceSize& d) {
    const double wx = s.windowExt[0], wy = s.windowExt[1];
    const double wpx = d.widthPx ? d.widthPx : 1, hpx = d.heightPx ? d.heightPx : 1;
    const double sx = std::fabs(d.widthMm * double(s.viewportExt[0]) / (wx * wpx));
    const double sy = std::fabs(d.heightMm * double(s.viewportExt[1]) / (wy * hpx));
    if (!(sx > 0) || !(sy > 0))
        return;
    auto fix = [](int32_t old, double v) {
        const int32_t r = RoundToInt(v);
        return r != 0 ? r : (old < 0 ? -1 : 1);
    };
    if (sx > sy)
        s.viewportExt[0] = fix(s.viewportExt[0], s.viewportExt[0] * sy / sx);
    else
        s.viewportExt[1] = fix(s.viewportExt[1], sx * s.viewportExt[1] / sy);
}

// Ignored unless the mode is scalable; zero extents are refused, which keeps the division in
// MappingTransform meaningful.
void SetWindowExt(EMFDCState& s, int32_t cx, int32_t cy, const DeviceSize& d) {
    if (!IsScalable(s.mapMode) || cx == 0 || cy == 0)
        return;
    s.windowExt = {cx, cy};
    if (s.mapMode == 7)
        AdjustIsotropicExtents(s, d);
}

void SetViewportExt(EMFDCState& s, int32_t cx, int32_t cy, const DeviceSize& d) {
    if (!IsScalable(s.mapMode) || cx == 0 || cy == 0)
        return;
    s.viewportExt = {cx, cy};
    if (s.mapMode == 7)
        AdjustIsotropicExtents(s, d);
}

namespace {
// Each extent becomes ext * num / den, computed in 64-bit integers and truncated. Extent 100 with
// 1/3 gives 33, and a result of 0 becomes 1. yNum is not checked, and a zero there yields 1
// through that rule.
void ScaleExtent(EMFDCState& s, std::array<int32_t, 2>& ext, int32_t xNum, int32_t xDenom,
                 int32_t yNum, int32_t yDenom, const DeviceSize& d) {
    if (!IsScalable(s.mapMode) || xNum == 0 || xDenom == 0 || yDenom == 0)
        return;
    auto scale = [](int32_t v, int32_t num, int32_t den) {
        const int64_t r = int64_t{num} * v / den;
        const auto c = static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
        return c == 0 ? 1 : c;
    };
    ext = {scale(ext[0], xNum, xDenom), scale(ext[1], yNum, yDenom)};
    if (s.mapMode == 7)
        AdjustIsotropicExtents(s, d);
}
}  // namespace

void ScaleWindowExt(EMFDCState& s, int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom,
                    const DeviceSize& d) {
    ScaleExtent(s, s.windowExt, xNum, xDenom, yNum, yDenom, d);
}

void ScaleViewportExt(EMFDCState& s, int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom,
                      const DeviceSize& d) {
    ScaleExtent(s, s.viewportExt, xNum, xDenom, yNum, yDenom, d);
}

// ---- arcs ------------------------------------------------------------------------------

namespace {
// (u, v) on the unit circle, each from -1 to 1, are placed in the box: u = -1 is its left edge and
// v = 1 its bottom.
PathPoint MapUnitCirclePoint(const XForm& m, ArcBox b, double u, double v) {
    return MapPoint(m, b.left + (b.right - b.left) * (u + 1) * 0.5,
                    b.top + (b.bottom - b.top) * (v + 1) * 0.5);
}
}  // namespace

// Draws one cubic for the elliptic arc from angle a to b. k equals 4/3·tan(half/2); a quarter turn
// gives k ≈ 0.5523. startMode 2 joins the arc to the path with a line, 6 starts a new figure, and
// any other value continues from the previous end point. A near-zero sweep collapses all four
// points into one.
void AddArcPiece(PathElementArray& out, const XForm& m, ArcBox box, double a, double b,
                 int startMode) {
    const double half = (b - a) * 0.5;
    PathPoint p0, p1, p2, p3;
    if (std::fabs(half) <= 1e-8) {
        p0 = p1 = p2 = p3 = MapUnitCirclePoint(m, box, std::cos(a), std::sin(a));
    } else {
        const double k = 4.0 / 3.0 * (1 - std::cos(half)) / std::sin(half);
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        p0 = MapUnitCirclePoint(m, box, ca, sa);
        p1 = MapUnitCirclePoint(m, box, ca - k * sa, sa + k * ca);
        p2 = MapUnitCirclePoint(m, box, cb + k * sb, sb - k * cb);
        p3 = MapUnitCirclePoint(m, box, cb, sb);
    }
    if (startMode == 2)
        out.push_back(MakeElement(kLineTo, p0));
    else if (startMode == 6)
        out.push_back(MakeElement(kMoveTo, p0));
    out.push_back(MakeCurve(p1, p2, p3));
}

// Angles are taken on the box normalised to a unit circle, so the end points need not lie on the
// ellipse. For the clockwise direction (2), a2 is raised above a1; otherwise it is lowered below
// a1. Equal start and end angles therefore give a full ellipse.
void ArcToBeziers(PathElementArray& out, const EMFDCState& s, ArcBox box, PathPoint start,
                  PathPoint end, ArcKind kind) {
    // A box with no width or height adds nothing.
    if (box.left == box.right || box.top == box.bottom)
        return;
    if (box.left > box.right)
        std::swap(box.left, box.right);
    if (box.top > box.bottom)
        std::swap(box.top, box.bottom);
    const XForm m = CombinedTransform(s);
    auto angle = [&](PathPoint p) {
        return std::atan2(2 * (p.y - box.top) / (box.bottom - box.top) - 1,
                          2 * (p.x - box.left) / (box.right - box.left) - 1);
    };
    const double a1 = angle(start);
    double a2 = angle(end);
    const bool clockwise = s.arcDirection == 2;
    if (clockwise && a1 >= a2)
        a2 += 2 * kPi;
    else if (!clockwise && a1 <= a2)
        a2 -= 2 * kPi;
    // On an empty path, an ArcTo first moves to the current position; its first piece then draws a
    // line to the arc's start.
    if (kind == ArcKind::ArcTo && out.empty())
        out.push_back(MakeElement(kMoveTo, MapPoint(m, s.currentPosition[0], s.currentPosition[1])));
    double a = a1;
    // The first quarter boundary beyond a1 in the drawing direction. Going clockwise from a1 =
    // 0.3, this is floor(0.19) + 1 = 1, so π/2.
    double next = clockwise ? (std::floor(a1 * 2 / kPi) + 1) * kPi / 2
                            : (std::ceil(a1 * 2 / kPi) - 1) * kPi / 2;
    int startMode = kind == ArcKind::ArcTo ? 2 : 6;
    // At most four quarters and a remainder; the bound also guards against NaN angles.
    for (int piece = 0; piece < 6; ++piece) {
        const bool last = clockwise ? next >= a2 : next <= a2;
        const double b = last ? a2 : next;
        AddArcPiece(out, m, box, a, b, startMode);
        startMode = 0;
        if (last)
            break;
        a = b;
        next += clockwise ? kPi / 2 : -kPi / 2;
    }
    // A pie adds a line to the box centre before closing; a chord closes straight from the arc's
    // end.
    if (kind == ArcKind::Pie)
        out.push_back(MakeElement(kLineTo, MapPoint(m, (box.left + box.right) * 0.5,
                                                    (box.top + box.bottom) * 0.5)));
    if (kind == ArcKind::Chord || kind == ArcKind::Pie)
        out.push_back(MakeClose());
}

// Corner sizes are capped to the rectangle. The path starts on the right edge and goes through the
// top-right, top-left, bottom-left and bottom-right corners, each a quarter arc joined by straight
// lines that are truncated, not rounded.
void RoundRectToBeziers(PathElementArray& out, const EMFDCState& s, int32_t left, int32_t top,
                        int32_t right, int32_t bottom, int32_t cw, int32_t ch) {
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    cw = std::min<int64_t>(cw, int64_t{right} - left);
    ch = std::min<int64_t>(ch, int64_t{bottom} - top);
    const XForm m = CombinedTransform(s);
    const double l = left, t = top, r = right, b = bottom, w = cw, h = ch;
    auto line = [&](double x, double y) {
        const PointD p = TransformPoint({x, y}, m);
        out.push_back(MakeElement(kLineTo, {TruncToInt(p.x), TruncToInt(p.y)}));
    };
    // out may already hold other figures, so the reversal below works only on this rectangle's
    // elements.
    const size_t first = out.size();
    AddArcPiece(out, m, {r - w, t, r, t + h}, 0, -kPi / 2, 6);
    // In double: a corner size from the record may be far outside the rectangle.
    line(l + cw / 2, t);
    AddArcPiece(out, m, {l, t, l + w, t + h}, -kPi / 2, -kPi, 0);
    line(l, b - ch / 2);
    AddArcPiece(out, m, {l, b - h, l + w, b}, kPi, kPi / 2, 0);
    line(r - cw / 2, b);
    AddArcPiece(out, m, {r - w, b - h, r, b}, kPi / 2, 0, 0);
    // Eight elements means a move, four curves and three lines, at indices 1, 3, 5 and 7 for the
    // curves. For direction 2 they are replayed backwards: each curve has its control points
    // swapped and ends where its predecessor ended.
    if (s.arcDirection == 2 && out.size() - first == 8) {
        const PathElementArray fwd(out.begin() + first, out.end());
        out.resize(first);
        out.push_back(MakeElement(kMoveTo, EndPoint(fwd[7])));
        for (int i = 7; i >= 1; i -= 2) {
            const PathElement& c = fwd[i];
            out.push_back(MakeCurve(c.points[1], c.points[0], EndPoint(fwd[i - 1])));
            if (i > 1)
                out.push_back(MakeElement(kLineTo, EndPoint(fwd[i - 2])));
        }
    }
    out.push_back(MakeClose());
}

// ---- flattening ------------------------------------------------------------------------

namespace {

// Coordinates in points: 16.16 values divided by 65536.
struct Pt {
    double x, y;
};
Pt Mid(Pt a, Pt b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
double SquaredDistance(Pt a, Pt b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

void AddLine(PathElementArray& out, Pt p) {
    // Converts back to 16.16 by multiplying by 65536 and truncating.
    out.push_back(MakeElement(kLineTo, {TruncToInt(p.x * 65536), TruncToInt(p.y * 65536)}, true));
}

// Splits at t = 0.5 by repeated midpoints. d2 and d3 are the control points' distances from the
// chord times the chord length, so (d2 + d3)² ≤ 0.25·chord means they lie within half a point. A
// flat enough piece adds one line to the middle of its control polygon, and the caller adds the
// true end point. Collinear control points inside the chord add nothing; otherwise they are
// measured against the nearer end or chord point, against 0.25, which is half a point squared.
// Beyond depth 10, nothing is added.
void FlattenBezierSegment(PathElementArray& out, Pt p1, Pt p2, Pt p3, Pt p4, int depth) {
    if (depth > 10)
        return;
    const Pt p12 = Mid(p1, p2), p23 = Mid(p2, p3), p34 = Mid(p3, p4);
    const Pt p123 = Mid(p12, p23), p234 = Mid(p23, p34), p1234 = Mid(p123, p234);
    const double dx = p4.x - p1.x, dy = p4.y - p1.y;
    double d2 = std::fabs((p2.x - p4.x) * dy - (p2.y - p4.y) * dx);
    double d3 = std::fabs((p3.x - p4.x) * dy - (p3.y - p4.y) * dx);
    const bool s2 = d2 > 1e-30, s3 = d3 > 1e-30;
    const double chord = dx * dx + dy * dy;
    if (!s2 && !s3) {
        const double k = chord;
        if (k == 0) {
            d2 = SquaredDistance(p1, p2);
            d3 = SquaredDistance(p4, p3);
        } else {
            d2 = ((p2.x - p1.x) * dx + (p2.y - p1.y) * dy) / k;
            d3 = ((p3.x - p1.x) * dx + (p3.y - p1.y) * dy) / k;
            if (d2 > 0 && d2 < 1 && d3 > 0 && d3 < 1)
                return;
            auto fold = [&](double t, Pt p) {
                if (t <= 0)
                    return SquaredDistance(p, p1);
                if (t >= 1)
                    return SquaredDistance(p, p4);
                return SquaredDistance(p, {p1.x + t * dx, p1.y + t * dy});
            };
            d2 = fold(d2, p2);
            d3 = fold(d3, p3);
        }
        if (d2 > d3) {
            if (d2 < 0.25) {
                AddLine(out, p2);
                return;
            }
        } else if (d3 < 0.25) {
            AddLine(out, p3);
            return;
        }
    } else if (!s2 && s3) {
        if (d3 * d3 <= 0.25 * chord) {
            AddLine(out, p23);
            return;
        }
    } else if (s2 && !s3) {
        if (d2 * d2 <= 0.25 * chord) {
            AddLine(out, p23);
            return;
        }
    } else if ((d2 + d3) * (d2 + d3) <= 0.25 * chord) {
        AddLine(out, p23);
        return;
    }
    FlattenBezierSegment(out, p1, p12, p123, p1234, depth + 1);
    FlattenBezierSegment(out, p1234, p234, p34, p4, depth + 1);
}

Pt ToPoints(PathPoint p) { return {p.x / 65536.0, p.y / 65536.0}; }

// A curve from `from` as lines within half a point, ending with a line to its end point.
void FlattenCurveSegment(PathElementArray& out, PathPoint from, const PathElement& curve) {
    FlattenBezierSegment(out, ToPoints(from), ToPoints(curve.points[0]), ToPoints(curve.points[1]),
                         ToPoints(curve.points[2]), 0);
    out.push_back(MakeElement(kLineTo, curve.points[2], true));
}

}  // namespace

// A curve element holds only its three points, so the current point is tracked to give its start.
// A close returns the current point to the subpath's start.
PathElementArray FlattenPath(const PathElementArray& path) {
    PathElementArray out;
    out.reserve(path.size());
    PathPoint current{}, subpathStart{};
    for (const PathElement& e : path) {
        switch (e.code) {
        case kMoveTo:
            subpathStart = e.points[0];
            out.push_back(e);
            current = e.points[0];
            break;
        case kLineTo:
            out.push_back(e);
            current = e.points[0];
            break;
        case kCurveTo:
            FlattenCurveSegment(out, current, e);
            current = e.points[2];
            break;
        case kClose:
            out.push_back(e);
            current = subpathStart;
            break;
        default: break;  // the library's short curve forms and rectangles are dropped
        }
    }
    return out;
}

// ---- widening --------------------------------------------------------------------------

namespace {

// 16.16 page units: 0.1 point.
constexpr double kTenthPoint = 6553.6;

// Moves p by length along angle, rounding each offset half up through trunc(+0.5).
PathPoint Offset(PathPoint p, double length, double angle) {
    return {TruncToInt(p.x + std::trunc(length * std::cos(angle) + 0.5)),
            TruncToInt(p.y + std::trunc(length * std::sin(angle) + 0.5))};
}
PathPoint Offset2(PathPoint p, double l1, double a1, double l2, double a2) {
    return {TruncToInt(p.x + std::trunc(l1 * std::cos(a1) + l2 * std::cos(a2) + 0.5)),
            TruncToInt(p.y + std::trunc(l1 * std::sin(a1) + l2 * std::sin(a2) + 0.5))};
}
double Angle(PathPoint from, PathPoint to) {
    return std::atan2(double(to.y) - from.y, double(to.x) - from.x);
}

// The two sides of a stroke: a is built forward, and b is emitted reversed after it.
struct Outline {
    PathElementArray a, b;
};

// a points from p toward its neighbour, and b is perpendicular to it. The square cap puts its two
// corners h2 and h to each side and about half the width past p. The flat cap sits on the
// perpendicular through p. The round cap is a cubic whose control points lie 2w/3 back, so it
// bulges half the width past the end before flattening. The first cap opens side a with a move;
// the last continues it.
void AddCap(Outline& o, PathPoint p, PathPoint neighbour, bool first, uint32_t cap, double w,
            double h, double h2) {
    const double a = Angle(p, neighbour), b = a + kPi / 2;
    auto add = [&](PathPoint q) {
        o.a.push_back(MakeElement(o.a.empty() && first ? kMoveTo : kLineTo, q, true));
    };
    if (cap == 0x100) {  // square
        add(Offset2(p, std::sqrt(2.0) * h2, a + kPi / 4, -w, a));
        add(Offset2(p, std::sqrt(2.0) * h, a - kPi / 4, -w, a));
    } else if (cap == 0x200) {  // flat
        add(Offset(p, h2, b));
        add(Offset(p, -h, b));
    } else {  // round
        const PathPoint a1 = Offset(p, h2, b), a2 = Offset(p, -h, b);
        add(a1);
        FlattenCurveSegment(o.a, a1,
                            MakeCurve(Offset(a1, -2 * w / 3, a), Offset(a2, -2 * w / 3, a), a2, true));
    }
}

// t is the signed angle between the segments: a straight run gives π, and a right-angle turn gives
// ±π/2. t = 0 means the path doubles back, and nothing is added. miterRatio is the miter length
// over half the width, 1.414 at a right angle. A miter longer than the limit falls back to two
// corner points.
void AddJoin(Outline& o, PathPoint p, PathPoint prev, PathPoint next, uint32_t join, float miterLimit,
             double h, double h2) {
    const double ain = Angle(prev, p), aout = Angle(p, next);
    double t = aout - ain;
    t = t > 0 ? t - kPi : t + kPi;
    if (t == 0)
        return;
    const double miterRatio = std::fabs(1 / std::sin(t / 2));
    if (join == 0x2000 && miterLimit < miterRatio)
        join = 0x1000;
    PathElementArray& inner = t > 0 ? o.a : o.b;
    PathElementArray& outer = t > 0 ? o.b : o.a;
    auto line = [](PathElementArray& side, PathPoint q) {
        side.push_back(MakeElement(side.empty() ? kMoveTo : kLineTo, q, true));
    };
    // The inner side of the turn gets the two corner points at half width h.
    if (t > 0) {
        line(inner, Offset(p, -h, ain + kPi / 2));
        line(inner, Offset(p, h, ain + t + kPi / 2));
    } else {
        line(inner, Offset(p, h, ain + kPi / 2));
        line(inner, Offset(p, -h, ain + t + kPi / 2));
    }
    const double s = t > 0 ? ain + kPi / 2 : ain - kPi / 2;
    const double e = t > 0 ? ain + t - kPi / 2 : ain + t + kPi / 2;
    const double sweep = std::fabs(e - s);
    double step = kPi / 6;
    // For join 0, step is the angle whose chord sags a tenth of a point from a circle of radius
    // h2; h2 = 65536 gives 2·acos(0.9) ≈ 0.902. A miter point within that tenth is used as is, a
    // sweep of one step becomes two points, and longer sweeps are split into equal steps.
    if (join == 0) {
        if (h2 >= 1) {
            const double v = 2 * std::acos((h2 - kTenthPoint) / h2);
            if (v > 0)
                step = v;
        }
        if (miterRatio <= (h2 + kTenthPoint) / h2)
            join = 0x2000;
        else if (sweep / step <= 1)
            join = 0x1000;
        else
            step = sweep / (std::trunc(sweep / step) + 1);
    }
    if (join == 0x2000) {
        // The miter point lies h2·miterRatio from p along the bisector of the two segments.
        line(outer, Offset(p, std::fabs(h2 / std::cos(kPi / 2 - std::fabs(t) / 2)), ain + t / 2));
    } else if (join == 0) {
        line(outer, Offset(p, h2, s));
        // At most a full turn of steps: a NaN or tiny step cannot loop for long.
        for (int k = 0; k < 64; ++k) {
            const double u = t > 0 ? s - k * step : s + k * step;
            if (t > 0 ? !(u > e) : !(u < e))
                break;
            line(outer, Offset(p, h2, u));
        }
        line(outer, Offset(p, h2, e));
    } else {
        line(outer, Offset(p, h2, s));
        line(outer, Offset(p, h2, e));
    }
}

}  // namespace

// Subpaths start at each move, or at the first element if there is none. Open ones get caps at
// both ends and joins inside; closed ones get joins at every vertex, including the wrap-around.
// Side a is emitted forward, then side b reversed. It forms a separate closed figure when the
// subpath was closed; otherwise it continues a around the far end. Any element with code 3 or 4
// returns the input unchanged.
PathElementArray WidenPath(const PathElementArray& flattened, const EMFDCState& s,
                           int32_t widthOnPage) {
    if (s.penKind == 11 && (s.pen.style & 0xF0000) == 0)
        return flattened;  // a cosmetic extended pen: the path stays flattened
    // The integer width is halved with integer division, and h2 takes the odd unit: width 7 gives
    // h 3 and h2 4, while width 8 gives 4 and 4.
    const double w = widthOnPage, h = widthOnPage / 2, h2 = 2 * (widthOnPage / 2) < widthOnPage ? h + 1 : h;
    const uint32_t cap = s.pen.style & 0xF00, join = s.pen.style & 0xF000;
    std::vector<PathElementArray> subpaths;
    for (const PathElement& e : flattened) {
        if (e.code == 3 || e.code == 4)
            return flattened;
        if (e.code == kMoveTo || subpaths.empty())
            subpaths.emplace_back();
        if (e.code == kMoveTo || e.code == kLineTo || e.code == kClose)
            subpaths.back().push_back(e);
    }
    PathElementArray out;
    for (const PathElementArray& sub : subpaths) {
        // A lone move, or a move followed only by a close, has no direction to widen.
        if (sub.size() < 2)
            continue;
        const bool closed = sub.back().code == kClose;
        std::vector<PathPoint> pts;
        for (const PathElement& e : sub)
            if (e.code != kClose)
                pts.push_back(e.points[0]);
        const size_t n = pts.size();
        if (n < 2)
            continue;
        Outline o;
        for (size_t i = 0; i < n; ++i) {
            if (!closed && (i == 0 || i == n - 1)) {
                AddCap(o, pts[i], i == 0 ? pts[1] : pts[n - 2], i == 0, cap, w, h, h2);
                continue;
            }
            const PathPoint prev = pts[i == 0 ? n - 1 : i - 1], next = pts[i + 1 == n ? 0 : i + 1];
            AddJoin(o, pts[i], prev, next, join, s.miterLimit, h, h2);
        }
        if (o.a.empty() && o.b.empty())
            continue;
        for (size_t k = 0; k < o.a.size(); ++k)
            out.push_back(MakeElement(k == 0 ? kMoveTo : kLineTo, o.a[k].points[0], true));
        if (closed)
            out.push_back(MakeClose());
        for (size_t k = o.b.size(); k-- > 0;) {
            const bool first = k + 1 == o.b.size();
            out.push_back(MakeElement(first && (closed || out.empty()) ? kMoveTo : kLineTo,
                                      o.b[k].points[0], true));
        }
        out.push_back(MakeClose());
    }
    // Every widened point is flagged as page space, including the close elements.
    for (PathElement& e : out)
        e.inPageSpace = true;
    return out;
}

}  // namespace orvel::helper
