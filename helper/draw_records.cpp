#include "helper/draw_records.h"

#include <cmath>
#include <numbers>

#include "helper/draw_bitmaps.h"
#include "helper/draw_paths.h"
#include "helper/gdi_geometry.h"
#include "helper/helper_log.h"

namespace orvel::helper {
namespace {

enum : uint32_t {
    kPolyBezier = 2, kPolygon = 3, kPolyline = 4, kPolyBezierTo = 5, kPolylineTo = 6,
    kPolyPolyline = 7, kPolyPolygon = 8, kSetWindowExtEx = 9, kSetWindowOrgEx = 10,
    kSetViewportExtEx = 11, kSetViewportOrgEx = 12, kSetPixelV = 15, kSetMapMode = 17,
    kSetMetaRgn = 28, kIntersectClipRect = 30, kScaleViewportExtEx = 31,
    kScaleWindowExtEx = 32, kAngleArc = 41, kEllipse = 42, kRectangle = 43, kRoundRect = 44,
    kArc = 45, kChord = 46, kPie = 47, kMoveToEx = 27, kLineToRecord = 54, kArcTo = 55,
    kPolyDraw = 56, kBeginPath = 59, kEndPath = 60, kCloseFigure = 61, kFillPath = 62,
    kStrokeAndFillPath = 63, kStrokePath = 64, kFlattenPath = 65, kWidenPath = 66,
    kSelectClipPath = 67, kAbortPath = 68, kExtSelectClipRgn = 75, kBitBlt = 76,
    kStretchBlt = 77, kMaskBlt = 78, kPlgBlt = 79, kSetDIBitsToDevice = 80, kStretchDIBits = 81,
    kPolyBezier16 = 85, kPolygon16 = 86, kPolyline16 = 87, kPolyBezierTo16 = 88,
    kPolylineTo16 = 89, kPolyPolyline16 = 90, kPolyPolygon16 = 91, kPolyDraw16 = 92,
    kCreateMonoBrush = 93, kCreateDibPatternBrushPt = 94, kAlphaBlend = 114,
    kTransparentBlt = 116,
};

size_t MinimumSize(uint32_t type) {
    switch (type) {
    case kBeginPath: case kEndPath: case kCloseFigure: case kAbortPath: case kFlattenPath:
    case kWidenPath: case kSetMetaRgn: return 8;
    case kSetMapMode: case kSelectClipPath: return 12;
    case kSetWindowExtEx: case kSetWindowOrgEx: case kSetViewportExtEx: case kSetViewportOrgEx:
    case kMoveToEx: case kLineToRecord: case kExtSelectClipRgn: return 16;
    case kSetPixelV: return 20;
    case kScaleViewportExtEx: case kScaleWindowExtEx: case kIntersectClipRect: case kEllipse:
    case kRectangle: case kFillPath: case kStrokeAndFillPath: case kStrokePath: return 24;
    case kAngleArc: return 28;
    case kPolyBezier: case kPolygon: case kPolyline: case kPolyBezierTo: case kPolylineTo:
    case kPolyDraw: case kPolyBezier16: case kPolygon16: case kPolyline16: case kPolyBezierTo16:
    case kPolylineTo16: case kPolyDraw16: return 28;
    case kPolyPolyline: case kPolyPolygon: case kPolyPolyline16: case kPolyPolygon16:
    case kRoundRect: case kCreateMonoBrush: case kCreateDibPatternBrushPt: return 32;
    case kArc: case kChord: case kPie: case kArcTo: return 40;
    case kSetDIBitsToDevice: return 76;
    case kStretchDIBits: return 80;
    case kBitBlt: return 100;
    case kStretchBlt: case kAlphaBlend: case kTransparentBlt: return 108;
    case kMaskBlt: return 128;
    case kPlgBlt: return 140;
    default: return 0;
    }
}

DeviceBounds ReadBounds(const EmfRecord& r) {
    return {*r.I32(8), *r.I32(12), *r.I32(16), *r.I32(20)};
}

// `count` points from `at`, 32-bit or 16-bit pairs; none when the record is too short.
std::optional<std::vector<PathPoint>> ReadPoints(const EmfRecord& r, size_t at, uint64_t count,
                                                 bool small) {
    const size_t each = small ? 4 : 8;
    if (count > r.size() / each || !r.Has(at, size_t(count) * each))
        return std::nullopt;
    std::vector<PathPoint> pts(static_cast<size_t>(count));
    const uint8_t* p = r.bytes().data() + at;
    for (auto& pt : pts) {
        pt = small ? PathPoint{LoadI16(p), LoadI16(p + 2)} : PathPoint{LoadI32(p), LoadI32(p + 4)};
        p += each;
    }
    return pts;
}

void AppendCurves(PathElementArray& path, const std::vector<PathPoint>& pts, size_t from) {
    for (size_t i = from; i + 3 <= pts.size(); i += 3)
        path.push_back(MakeCurve(pts[i], pts[i + 1], pts[i + 2]));
}

bool OnPoly(EMFPlaybackContext& ctx, const EmfRecord& r, uint32_t type, bool small) {
    const auto pts = ReadPoints(r, 28, *r.U32(24), small);
    if (!pts)
        return false;
    EMFDCState& s = ctx.state();
    const bool bracket = ctx.drawing().pathBracket;
    const PathPoint cp{s.currentPosition[0], s.currentPosition[1]};
    PathElementArray path;
    bool filled = false;
    switch (type) {
    case kPolyline: case kPolygon: case kPolyBezier:
        if (pts->empty())
            return true;
        path.push_back(MakeElement(kMoveTo, pts->front()));
        if (type == kPolyBezier) {
            AppendCurves(path, *pts, 1);
        } else {
            for (size_t i = 1; i < pts->size(); ++i)
                path.push_back(MakeElement(kLineTo, (*pts)[i]));
        }
        if (type == kPolygon) {
            path.push_back(MakeClose());
            filled = true;
        }
        break;
    case kPolylineTo: case kPolyBezierTo:
        if (!bracket)
            path.push_back(MakeElement(kMoveTo, cp));
        if (type == kPolylineTo) {
            for (const PathPoint& p : *pts)
                path.push_back(MakeElement(kLineTo, p));
            if (!bracket && !pts->empty())
                s.currentPosition = {pts->back().x, pts->back().y};
        } else {
            AppendCurves(path, *pts, 0);
            if (!bracket && !pts->empty() && pts->size() % 3 == 0)
                s.currentPosition = {pts->back().x, pts->back().y};
        }
        break;
    default: break;
    }
    DrawOrAppendPath(ctx, path, filled, ReadBounds(r));
    return true;
}

bool OnPolyPoly(EMFPlaybackContext& ctx, const EmfRecord& r, bool polygon, bool small) {
    const uint32_t polys = *r.U32(24), total = *r.U32(28);
    if (polys > r.size() / 4 || !r.Has(32, size_t(polys) * 4))
        return false;
    const auto pts = ReadPoints(r, 32 + size_t(polys) * 4, total, small);
    if (!pts)
        return false;
    PathElementArray path;
    size_t next = 0;
    for (uint32_t k = 0; k < polys; ++k) {
        // The counts are not trusted to add up: no polygon reads past the points present.
        const uint64_t count = std::min<uint64_t>(LoadU32(r.bytes().data() + 32 + 4 * k),
                                                  pts->size() - next);
        for (uint64_t i = 0; i < count; ++i, ++next)
            path.push_back(MakeElement(i == 0 ? int32_t{kMoveTo} : int32_t{kLineTo}, (*pts)[next]));
        if (polygon)
            path.push_back(MakeClose());
    }
    DrawOrAppendPath(ctx, path, polygon, ReadBounds(r));
    return true;
}

bool OnPolyDraw(EMFPlaybackContext& ctx, const EmfRecord& r, bool small) {
    const uint32_t count = *r.U32(24);
    const auto pts = ReadPoints(r, 28, count, small);
    const size_t typesAt = 28 + size_t(count) * (small ? 4 : 8);
    if (!pts || !r.Has(typesAt, count))
        return false;
    EMFDCState& s = ctx.state();
    const bool bracket = ctx.drawing().pathBracket;
    PathElementArray path;
    std::vector<PathPoint> curve;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t t = r.bytes()[typesAt + i];
        const PathPoint p = (*pts)[i];
        bool added = false;
        switch (t & ~1) {
        case 6: path.push_back(MakeElement(kMoveTo, p)); added = true; curve.clear(); break;
        case 2: path.push_back(MakeElement(kLineTo, p)); added = true; curve.clear(); break;
        case 4:
            curve.push_back(p);
            if (curve.size() == 3) {
                path.push_back(MakeCurve(curve[0], curve[1], curve[2]));
                curve.clear();
                added = true;
            }
            break;
        default: curve.clear(); break;
        }
        if (added) {
            if (t & 1)
                path.push_back(MakeClose());
            if (!bracket)
                s.currentPosition = {p.x, p.y};
        }
    }
    DrawOrAppendPath(ctx, path, false, ReadBounds(r));
    return true;
}

void PaintCurrentPath(EMFPlaybackContext& ctx, const EmfRecord& r, uint32_t type) {
    if (ctx.drawing().pathBracket)
        return;
    EMFDCState& s = ctx.state();
    const int fill = s.polyFillMode == 2 ? kPaintNonZero : kPaintEvenOdd;
    const int op = type == kFillPath ? fill : type == kStrokePath ? kPaintStroke : fill | kPaintStroke;
    if (!s.path.empty()) {
        const PathElementArray path = std::move(s.path);
        PaintPath(ctx, op, path, ReadBounds(r));
    }
    s.path.clear();
}

void DrawArc(EMFPlaybackContext& ctx, const EmfRecord& r, ArcKind kind) {
    EMFDCState& s = ctx.state();
    const ArcBox box{double(*r.I32(8)), double(*r.I32(12)), double(*r.I32(16)), double(*r.I32(20))};
    const PathPoint start{*r.I32(24), *r.I32(28)}, end{*r.I32(32), *r.I32(36)};
    PathElementArray path;
    ArcToBeziers(path, s, box, start, end, kind);
    TransformPathToPage(ctx, path, true);
    DrawOrAppendPath(ctx, path, kind == ArcKind::Chord || kind == ArcKind::Pie, DeviceBounds{});
    if (kind == ArcKind::ArcTo && !ctx.drawing().pathBracket) {
        const double l = std::min(box.left, box.right), t = std::min(box.top, box.bottom);
        const double w = std::fabs(box.right - box.left), h = std::fabs(box.bottom - box.top);
        const double cx = l + w / 2, cy = t + h / 2;
        const double a = std::atan2((end.y - cy) / h, (end.x - cx) / w);
        if (w > 0 && h > 0)
            s.currentPosition = {RoundToInt(cx + std::cos(a) * w / 2),
                                 RoundToInt(cy + std::sin(a) * h / 2)};
    }
}

void DrawEllipse(EMFPlaybackContext& ctx, const EmfRecord& r) {
    const int32_t left = *r.I32(8), top = *r.I32(12), right = *r.I32(16), bottom = *r.I32(20);
    const PathPoint start{left, static_cast<int32_t>((int64_t{top} + bottom) / 2)};
    PathElementArray path;
    ArcToBeziers(path, ctx.state(), {double(left), double(top), double(right), double(bottom)},
                 start, start, ArcKind::Open);
    path.push_back(MakeClose());
    TransformPathToPage(ctx, path, true);
    DrawOrAppendPath(ctx, path, true, DeviceBounds{});
}

void DrawAngleArc(EMFPlaybackContext& ctx, const EmfRecord& r) {
    const int32_t x = *r.I32(8), y = *r.I32(12), radius = *r.I32(16);
    const float startAngle = *r.F32(20), sweep = *r.F32(24);
    if (radius < 0) {
        WriteHelperLog("AngleArc failed!\n");
        return;
    }
    constexpr double kDegree = 0.017453292519943295;
    const double rr = radius;
    const PathPoint e{TruncToInt(x + rr * std::cos((startAngle + sweep) * kDegree)),
                      TruncToInt(y - rr * std::sin((startAngle + sweep) * kDegree))};
    const PathPoint st{TruncToInt(x + rr * std::cos(startAngle * kDegree)),
                       TruncToInt(y - rr * std::sin(startAngle * kDegree))};
    EMFDCState& s = ctx.state();
    const int32_t direction = s.arcDirection;
    s.arcDirection = sweep < 0 ? 2 : 1;
    PathElementArray path;
    ArcToBeziers(path, s, {x - rr, y - rr, x + rr, y + rr}, st, e, ArcKind::ArcTo);
    s.arcDirection = direction;
    TransformPathToPage(ctx, path, true);
    DrawOrAppendPath(ctx, path, false, DeviceBounds{});
    if (!ctx.drawing().pathBracket)
        ctx.state().currentPosition = {e.x, e.y};
}

void OnExtSelectClipRgn(EMFPlaybackContext& ctx, const EmfRecord& r) {
    const uint32_t cbRgnData = *r.U32(8);
    const int32_t mode = *r.I32(12);
    std::vector<DeviceRect> rects;
    if (cbRgnData != 0) {
        // RGNDATAHEADER (32 bytes: size, type, count, size of the rectangles, bounds), then
        // the rectangles; only those that lie inside both the record and cbRgnData count.
        const uint64_t available = std::min<uint64_t>(cbRgnData, r.size() - 16);
        const uint32_t count = available >= 32 ? *r.U32(24) : 0;
        const uint64_t fit = available >= 32 ? (available - 32) / 16 : 0;
        for (uint64_t i = 0; i < std::min<uint64_t>(count, fit); ++i) {
            const size_t at = 48 + size_t(i) * 16;
            rects.push_back({*r.I32(at), *r.I32(at + 4), *r.I32(at + 8), *r.I32(at + 12)});
        }
    }
    ExtSelectClipRegion(ctx, mode, rects, cbRgnData != 0);
}

}  // namespace

std::optional<RecordOutcome> DispatchDrawingRecord(EMFPlaybackContext& ctx, const EmfRecord& r,
                                                   int index) {
    const uint32_t type = r.type();
    const size_t minimum = MinimumSize(type);
    if (minimum == 0)
        return std::nullopt;
    auto tooShort = [&] {
        WriteHelperLog("EMF record(%04d): %s of %zu bytes is shorter than its parameters; "
                       "skipped.\n",
                       index, std::string(EmfRecordName(type)).c_str(), r.size());
        return RecordOutcome::TooShort;
    };
    if (!r.Has(0, minimum))
        return tooShort();
    EMFPlaybackContext& c = ctx;
    EMFDCState& s = c.state();
    DrawingState& d = c.drawing();
    const DeviceSize device = DeviceSizeOf(c);
    switch (type) {
    case kPolyline: case kPolygon: case kPolyBezier: case kPolylineTo: case kPolyBezierTo:
        if (!OnPoly(c, r, type, false))
            return tooShort();
        break;
    case kPolyline16: case kPolygon16: case kPolyBezier16: case kPolylineTo16:
    case kPolyBezierTo16:
        // The 16-bit forms are numbered 83 above their 32-bit twins.
        if (!OnPoly(c, r, type - 83, true))
            return tooShort();
        break;
    case kPolyPolyline: case kPolyPolygon:
        if (!OnPolyPoly(c, r, type == kPolyPolygon, false))
            return tooShort();
        break;
    case kPolyPolyline16: case kPolyPolygon16:
        if (!OnPolyPoly(c, r, type == kPolyPolygon16, true))
            return tooShort();
        break;
    case kPolyDraw: case kPolyDraw16:
        if (!OnPolyDraw(c, r, type == kPolyDraw16))
            return tooShort();
        break;
    case kMoveToEx:
        if (d.pathBracket) {
            PathElement e = MakeElement(kMoveTo, {*r.I32(8), *r.I32(12)});
            TransformElementToPage(c, e, false);
            s.path.push_back(e);
        } else {
            s.currentPosition = {*r.I32(8), *r.I32(12)};
        }
        break;
    case kLineToRecord:
        if (d.pathBracket) {
            PathElement e = MakeElement(kLineTo, {*r.I32(8), *r.I32(12)});
            TransformElementToPage(c, e, false);
            s.path.push_back(e);
        } else {
            PathElementArray path{MakeElement(kMoveTo, {s.currentPosition[0], s.currentPosition[1]}),
                                  MakeElement(kLineTo, {*r.I32(8), *r.I32(12)})};
            s.currentPosition = {*r.I32(8), *r.I32(12)};
            DrawOrAppendPath(c, path, false, DeviceBounds{});
        }
        break;
    case kRectangle: {
        PathElementArray path;
        AddRectangleToPath(s, path, *r.I32(8), *r.I32(12), *r.I32(16), *r.I32(20));
        const uint32_t style = s.pen.style;
        if (s.penKind == 1)
            s.pen.style = (style & ~0xF000u) | 0x2000u;  // mitered corners
        DrawOrAppendPath(c, path, true, DeviceBounds{});
        c.state().pen.style = style;
        break;
    }
    case kBeginPath: d.pathBracket = true; s.path.clear(); break;
    case kEndPath: d.pathBracket = false; break;
    case kAbortPath: d.pathBracket = false; s.path.clear(); break;
    case kCloseFigure:
        if (d.pathBracket)
            s.path.push_back(MakeClose());
        break;
    case kFillPath: case kStrokePath: case kStrokeAndFillPath: PaintCurrentPath(c, r, type); break;
    case kFlattenPath: case kWidenPath:
        if (!d.pathBracket) {
            const size_t before = s.path.size();
            s.path = FlattenPath(s.path);
            WriteHelperLog("FlattenPath: %zu -> %zu\n", before, s.path.size());
            if (type == kWidenPath) {
                const size_t flat = s.path.size();
                s.path = WidenPath(s.path, s, TruncToInt(PenWidthOnPage(c) * 65536));
                WriteHelperLog("WidenPath: %zu -> %zu\n", flat, s.path.size());
            }
        }
        break;
    case kSelectClipPath: SelectClipPath(c, *r.I32(8)); break;
    case kIntersectClipRect:
        IntersectClipWithRect(c, *r.I32(8), *r.I32(12), *r.I32(16), *r.I32(20));
        break;
    case kExtSelectClipRgn: OnExtSelectClipRgn(c, r); break;
    case kSetMetaRgn: SetMetaRegion(c); break;
    case kSetMapMode: SetMapMode(s, *r.I32(8), device); break;
    case kSetWindowExtEx: SetWindowExt(s, *r.I32(8), *r.I32(12), device); break;
    case kSetViewportExtEx: SetViewportExt(s, *r.I32(8), *r.I32(12), device); break;
    case kSetWindowOrgEx: s.windowOrg = {*r.I32(8), *r.I32(12)}; break;
    case kSetViewportOrgEx: s.viewportOrg = {*r.I32(8), *r.I32(12)}; break;
    case kScaleWindowExtEx:
        ScaleWindowExt(s, *r.I32(8), *r.I32(12), *r.I32(16), *r.I32(20), device);
        break;
    case kScaleViewportExtEx:
        ScaleViewportExt(s, *r.I32(8), *r.I32(12), *r.I32(16), *r.I32(20), device);
        break;
    case kArc: DrawArc(c, r, ArcKind::Open); break;
    case kArcTo: DrawArc(c, r, ArcKind::ArcTo); break;
    case kChord: DrawArc(c, r, ArcKind::Chord); break;
    case kPie: DrawArc(c, r, ArcKind::Pie); break;
    case kEllipse: DrawEllipse(c, r); break;
    case kAngleArc: DrawAngleArc(c, r); break;
    case kRoundRect: {
        PathElementArray path;
        RoundRectToBeziers(path, s, *r.I32(8), *r.I32(12), *r.I32(16), *r.I32(20), *r.I32(24),
                           *r.I32(28));
        TransformPathToPage(c, path, true);
        DrawOrAppendPath(c, path, true, DeviceBounds{});
        break;
    }
    case kBitBlt: OnBitBlt(c, r, false); break;
    case kStretchBlt: OnBitBlt(c, r, true); break;
    case kStretchDIBits: OnStretchDIBits(c, r); break;
    case kSetDIBitsToDevice: OnSetDIBitsToDevice(c, r); break;
    case kAlphaBlend: OnAlphaBlend(c, r); break;
    case kTransparentBlt: OnTransparentBlt(c, r); break;
    case kMaskBlt: OnMaskBlt(c, r); break;
    case kPlgBlt: OnPlgBlt(c, r); break;
    case kSetPixelV: OnSetPixelV(c, r); break;
    case kCreateMonoBrush: OnCreatePatternBrush(c, r, true); break;
    case kCreateDibPatternBrushPt: OnCreatePatternBrush(c, r, false); break;
    default: break;
    }
    return RecordOutcome::Played;
}

}  // namespace orvel::helper
