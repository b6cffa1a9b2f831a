/*
 * Plays the drawing, path-bracket, clipping, mapping-mode and raster records. Each record type has
 * a minimum byte size that is checked before any fixed field is read. Shape records read their
 * points or boxes into element lists and pass them to DrawOrAppendPath, which paints them or
 * appends them to the state's path inside a bracket. The path-bracket records start, close, paint,
 * flatten or drop the state's path. The clip records and the mapping-mode records edit the state's
 * clip lists and transform, and the raster records go to the bitmap handlers. A type this
 * dispatcher does not know yields no outcome, so the caller can hand the record elsewhere.
 */
#include "helper/draw_records.h"

#include <cmath>
#include <numbers>

#include "helper/draw_bitmaps.h"
#include "helper/draw_paths.h"
#include "helper/gdi_geometry.h"
#include "helper/emf_record_types.h"
#include "helper/helper_log.h"

namespace orvel::helper {
namespace {

size_t MinimumSize(uint32_t type) {
    // The sizes count the 8-byte type-and-size header. Polyline's 28 bytes, for example, are the
    // header, 16 bytes of bounds and a 4-byte point count. A result of 0 marks a type that this
    // file does not play.
    switch (type) {
    case emr::kBeginPath: case emr::kEndPath: case emr::kCloseFigure: case emr::kAbortPath:
    case emr::kFlattenPath:
    case emr::kWidenPath: case emr::kSetMetaRgn: return 8;
    case emr::kSetMapMode: case emr::kSelectClipPath: return 12;
    case emr::kSetWindowExtEx: case emr::kSetWindowOrgEx: case emr::kSetViewportExtEx:
    case emr::kSetViewportOrgEx:
    case emr::kMoveToEx: case emr::kLineTo: case emr::kExtSelectClipRgn: return 16;
    case emr::kSetPixelV: return 20;
    case emr::kScaleViewportExtEx: case emr::kScaleWindowExtEx: case emr::kIntersectClipRect:
    case emr::kEllipse:
    case emr::kRectangle: case emr::kFillPath: case emr::kStrokeAndFillPath:
    case emr::kStrokePath: return 24;
    case emr::kAngleArc: return 28;
    case emr::kPolyBezier: case emr::kPolygon: case emr::kPolyline: case emr::kPolyBezierTo:
    case emr::kPolylineTo:
    case emr::kPolyDraw: case emr::kPolyBezier16: case emr::kPolygon16: case emr::kPolyline16:
    case emr::kPolyBezierTo16:
    case emr::kPolylineTo16: case emr::kPolyDraw16: return 28;
    case emr::kPolyPolyline: case emr::kPolyPolygon: case emr::kPolyPolyline16:
    case emr::kPolyPolygon16:
    case emr::kRoundRect: case emr::kCreateMonoBrush: case emr::kCreateDibPatternBrushPt: return 32;
    case emr::kArc: case emr::kChord: case emr::kPie: case emr::kArcTo: return 40;
    case emr::kSetDIBitsToDevice: return 76;
    case emr::kStretchDIBits: return 80;
    case emr::kBitBlt: return 100;
    case emr::kStretchBlt: case emr::kAlphaBlend: case emr::kTransparentBlt: return 108;
    case emr::kMaskBlt: return 128;
    case emr::kPlgBlt: return 140;
    default: return 0;
    }
}

DeviceBounds ReadBounds(const EmfRecord& r) {
    // The bounds rectangle sits at offsets 8 to 23. Every caller has already checked that at least
    // 24 bytes are there.
    return {*r.I32(8), *r.I32(12), *r.I32(16), *r.I32(20)};
}

// `count` points from `at`, 32-bit or 16-bit pairs; none when the record is too short.
std::optional<std::vector<PathPoint>> ReadPoints(const EmfRecord& r, size_t at, uint64_t count,
                                                 bool small) {
    const size_t each = small ? 4 : 8;
    // Comparing count with size / each before multiplying keeps count * each from overflowing. A
    // huge count therefore fails here instead of wrapping to a small length.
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
    // Only whole triples are taken. From index 1, seven points give two curves, and eight points
    // also give two, with the last point dropped.
    for (size_t i = from; i + 3 <= pts.size(); i += 3)
        path.push_back(MakeCurve(pts[i], pts[i + 1], pts[i + 2]));
}

bool OnPoly(EMFPlaybackContext& ctx, const EmfRecord& r, uint32_t type, bool small) {
    // The point count is at offset 24 and the points start at 28. A short point array is the only
    // failure, and it is reported as a too-short record.
    const auto pts = ReadPoints(r, 28, *r.U32(24), small);
    if (!pts)
        return false;
    EMFDCState& s = ctx.state();
    const bool bracket = ctx.drawing().pathBracket;
    const PathPoint cp{s.currentPosition[0], s.currentPosition[1]};
    PathElementArray path;
    bool filled = false;
    switch (type) {
    case emr::kPolyline: case emr::kPolygon: case emr::kPolyBezier:
        if (pts->empty())
            return true;
        path.push_back(MakeElement(kMoveTo, pts->front()));
        if (type == emr::kPolyBezier) {
            AppendCurves(path, *pts, 1);
        } else {
            for (size_t i = 1; i < pts->size(); ++i)
                path.push_back(MakeElement(kLineTo, (*pts)[i]));
        }
        if (type == emr::kPolygon) {
            path.push_back(MakeClose());
            filled = true;
        }
        break;
    case emr::kPolylineTo: case emr::kPolyBezierTo:
        // Outside a bracket, the To forms start at the current position. Inside a bracket, they
        // continue the open figure without a move.
        if (!bracket)
            path.push_back(MakeElement(kMoveTo, cp));
        if (type == emr::kPolylineTo) {
            for (const PathPoint& p : *pts)
                path.push_back(MakeElement(kLineTo, p));
            if (!bracket && !pts->empty())
                s.currentPosition = {pts->back().x, pts->back().y};
        } else {
            AppendCurves(path, *pts, 0);
            // After a PolyBezierTo, the current position moves only when the count is a whole
            // number of curves. In every other case, it keeps its old value.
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
    // The per-polygon counts start at offset 32, four bytes each, and all points follow them. The
    // check on polys guards the multiplication in the same way as ReadPoints.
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
    // One type byte per point follows the points, and the check at the next line covers these
    // bytes as well.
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
        // Clearing bit 0 (close figure) leaves the point type: 6 is a move, 2 a line and 4 a
        // Bézier point. A move, a line or an unknown type discards a partial curve.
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
        // The close flag and the current position apply only once an element is complete. For a
        // curve, that means on its third point.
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
    const int op = type == emr::kFillPath     ? fill
                   : type == emr::kStrokePath ? kPaintStroke
                                              : fill | kPaintStroke;
    if (!s.path.empty()) {
        const PathElementArray path = std::move(s.path);
        PaintPath(ctx, op, path, ReadBounds(r));
    }
    s.path.clear();
}

void DrawArc(EMFPlaybackContext& ctx, const EmfRecord& r, ArcKind kind) {
    EMFDCState& s = ctx.state();
    // The box is at offsets 8 to 20 and the radial start and end points are at 24 to 36.
    const ArcBox box{double(*r.I32(8)), double(*r.I32(12)), double(*r.I32(16)), double(*r.I32(20))};
    const PathPoint start{*r.I32(24), *r.I32(28)}, end{*r.I32(32), *r.I32(36)};
    PathElementArray path;
    ArcToBeziers(path, s, box, start, end, kind);
    // The arc elements are converted as device coordinates and marked as page space, so
    // DrawOrAppendPath's logical pass skips them. Only chords and pies are filled.
    TransformPathToPage(ctx, path, true);
    DrawOrAppendPath(ctx, path, kind == ArcKind::Chord || kind == ArcKind::Pie, DeviceBounds{});
    if (kind == ArcKind::ArcTo && !ctx.drawing().pathBracket) {
        // The new current position is where the end radial meets the ellipse, with each axis
        // scaled by the box. For the box (0, 0, 100, 50) and end (100, 25), a is 0 and the result
        // is (100, 25).
        const double l = std::min(box.left, box.right), t = std::min(box.top, box.bottom);
        const double w = std::fabs(box.right - box.left), h = std::fabs(box.bottom - box.top);
        const double cx = l + w / 2, cy = t + h / 2;
        const double a = std::atan2((end.y - cy) / h, (end.x - cx) / w);
        // With a zero width or height, the angle above is meaningless and the current position
        // keeps its old value.
        if (w > 0 && h > 0)
            s.currentPosition = {RoundToInt(cx + std::cos(a) * w / 2),
                                 RoundToInt(cy + std::sin(a) * h / 2)};
    }
}

void DrawEllipse(EMFPlaybackContext& ctx, const EmfRecord& r) {
    const int32_t left = *r.I32(8), top = *r.I32(12), right = *r.I32(16), bottom = *r.I32(20);
    // The 64-bit sum cannot overflow. Top 10 and bottom 31 give 20, so the ellipse starts and ends
    // at the middle of its left edge.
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
    // pi / 180.
    constexpr double kDegree = 0.017453292519943295;
    const double rr = radius;
    // Angles count counter-clockwise while y grows downward, hence the subtraction. For centre
    // (100, 100), radius 50, start 0 and sweep 90, the start is (150, 100) and the end is (100,
    // 50).
    const PathPoint e{TruncToInt(x + rr * std::cos((startAngle + sweep) * kDegree)),
                      TruncToInt(y - rr * std::sin((startAngle + sweep) * kDegree))};
    const PathPoint st{TruncToInt(x + rr * std::cos(startAngle * kDegree)),
                       TruncToInt(y - rr * std::sin(startAngle * kDegree))};
    EMFDCState& s = ctx.state();
    const int32_t direction = s.arcDirection;
    // The sign of the sweep sets the direction for this arc alone. The state's own arcDirection is
    // restored right after, so later arcs keep it.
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
    // The region data starts at offset 16. Its count of rectangles is at 24, and the rectangles
    // start at 48.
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
    // A region with no rectangles still counts as a region. Under COPY, it clears the clip without
    // adding a path.
    ExtSelectClipRegion(ctx, mode, rects, cbRgnData != 0);
}

}  // namespace

std::optional<RecordOutcome> DispatchDrawingRecord(EMFPlaybackContext& ctx, const EmfRecord& r,
                                                   int index) {
    const uint32_t type = r.type();
    // An unknown type returns here before any size check or log line.
    const size_t minimum = MinimumSize(type);
    if (minimum == 0)
        return std::nullopt;
    auto tooShort = [&] {
        WriteHelperLog("EMF record(%04d): %s of %zu bytes is shorter than its parameters; "
                       "skipped.\n",
                       index, std::string(EmfRecordName(type)).c_str(), r.size());
        return RecordOutcome::TooShort;
    };
    // After this check, every fixed field that the cases below read with * is present.
    if (!r.Has(0, minimum))
        return tooShort();
    EMFPlaybackContext& c = ctx;
    EMFDCState& s = c.state();
    DrawingState& d = c.drawing();
    // The device size is taken once per record for the mapping-mode cases, which need it to derive
    // their scaling.
    const DeviceSize device = DeviceSizeOf(c);
    switch (type) {
    case emr::kPolyline: case emr::kPolygon: case emr::kPolyBezier: case emr::kPolylineTo:
    case emr::kPolyBezierTo:
        if (!OnPoly(c, r, type, false))
            return tooShort();
        break;
    case emr::kPolyline16: case emr::kPolygon16: case emr::kPolyBezier16: case emr::kPolylineTo16:
    case emr::kPolyBezierTo16:
        // The 16-bit forms are numbered 83 above their 32-bit twins.
        if (!OnPoly(c, r, type - 83, true))
            return tooShort();
        break;
    case emr::kPolyPolyline: case emr::kPolyPolygon:
        if (!OnPolyPoly(c, r, type == emr::kPolyPolygon, false))
            return tooShort();
        break;
    case emr::kPolyPolyline16: case emr::kPolyPolygon16:
        if (!OnPolyPoly(c, r, type == emr::kPolyPolygon16, true))
            return tooShort();
        break;
    case emr::kPolyDraw: case emr::kPolyDraw16:
        if (!OnPolyDraw(c, r, type == emr::kPolyDraw16))
            return tooShort();
        break;
    case emr::kMoveToEx:
        // Inside a bracket, the point is converted with the current transform at once and the
        // current position is not moved. Outside a bracket, only the current position changes.
        if (d.pathBracket) {
            PathElement e = MakeElement(kMoveTo, {*r.I32(8), *r.I32(12)});
            TransformElementToPage(c, e, false);
            s.path.push_back(e);
        } else {
            s.currentPosition = {*r.I32(8), *r.I32(12)};
        }
        break;
    case emr::kLineTo:
        if (d.pathBracket) {
            PathElement e = MakeElement(kLineTo, {*r.I32(8), *r.I32(12)});
            TransformElementToPage(c, e, false);
            s.path.push_back(e);
        } else {
            // Outside a bracket, the line runs from the current position to the point, is never
            // filled, and moves the current position to its end.
            PathElementArray path{MakeElement(kMoveTo, {s.currentPosition[0], s.currentPosition[1]}),
                                  MakeElement(kLineTo, {*r.I32(8), *r.I32(12)})};
            s.currentPosition = {*r.I32(8), *r.I32(12)};
            DrawOrAppendPath(c, path, false, DeviceBounds{});
        }
        break;
    case emr::kRectangle: {
        PathElementArray path;
        AddRectangleToPath(s, path, *r.I32(8), *r.I32(12), *r.I32(16), *r.I32(20));
        const uint32_t style = s.pen.style;
        // The pen's style is restored after drawing, so later records see the selected pen
        // unchanged.
        if (s.penKind == 1)
            s.pen.style = (style & ~0xF000u) | 0x2000u;  // mitered corners
        DrawOrAppendPath(c, path, true, DeviceBounds{});
        c.state().pen.style = style;
        break;
    }
    // BeginPath discards any earlier path. EndPath keeps the path for the paint and clip records,
    // and AbortPath drops it.
    case emr::kBeginPath: d.pathBracket = true; s.path.clear(); break;
    case emr::kEndPath: d.pathBracket = false; break;
    case emr::kAbortPath: d.pathBracket = false; s.path.clear(); break;
    case emr::kCloseFigure:
        if (d.pathBracket)
            s.path.push_back(MakeClose());
        break;
    case emr::kFillPath: case emr::kStrokePath:
    case emr::kStrokeAndFillPath: PaintCurrentPath(c, r, type); break;
    case emr::kFlattenPath: case emr::kWidenPath:
        // Widening first flattens the path. The width is passed in 16.16 page units because the
        // path is already in page space.
        if (!d.pathBracket) {
            const size_t before = s.path.size();
            s.path = FlattenPath(s.path);
            WriteHelperLog("FlattenPath: %zu -> %zu\n", before, s.path.size());
            if (type == emr::kWidenPath) {
                const size_t flat = s.path.size();
                s.path = WidenPath(s.path, s, TruncToInt(PenWidthOnPage(c) * 65536));
                WriteHelperLog("WidenPath: %zu -> %zu\n", flat, s.path.size());
            }
        }
        break;
    case emr::kSelectClipPath: SelectClipPath(c, *r.I32(8)); break;
    case emr::kIntersectClipRect:
        IntersectClipWithRect(c, *r.I32(8), *r.I32(12), *r.I32(16), *r.I32(20));
        break;
    case emr::kExtSelectClipRgn: OnExtSelectClipRgn(c, r); break;
    case emr::kSetMetaRgn: SetMetaRegion(c); break;
    // The mapping-mode and extent records change only the state's transform inputs. The origin
    // records set their value directly.
    case emr::kSetMapMode: SetMapMode(s, *r.I32(8), device); break;
    case emr::kSetWindowExtEx: SetWindowExt(s, *r.I32(8), *r.I32(12), device); break;
    case emr::kSetViewportExtEx: SetViewportExt(s, *r.I32(8), *r.I32(12), device); break;
    case emr::kSetWindowOrgEx: s.windowOrg = {*r.I32(8), *r.I32(12)}; break;
    case emr::kSetViewportOrgEx: s.viewportOrg = {*r.I32(8), *r.I32(12)}; break;
    case emr::kScaleWindowExtEx:
        ScaleWindowExt(s, *r.I32(8), *r.I32(12), *r.I32(16), *r.I32(20), device);
        break;
    case emr::kScaleViewportExtEx:
        ScaleViewportExt(s, *r.I32(8), *r.I32(12), *r.I32(16), *r.I32(20), device);
        break;
    case emr::kArc: DrawArc(c, r, ArcKind::Open); break;
    case emr::kArcTo: DrawArc(c, r, ArcKind::ArcTo); break;
    case emr::kChord: DrawArc(c, r, ArcKind::Chord); break;
    case emr::kPie: DrawArc(c, r, ArcKind::Pie); break;
    case emr::kEllipse: DrawEllipse(c, r); break;
    case emr::kAngleArc: DrawAngleArc(c, r); break;
    case emr::kRoundRect: {
        PathElementArray path;
        RoundRectToBeziers(path, s, *r.I32(8), *r.I32(12), *r.I32(16), *r.I32(20), *r.I32(24),
                           *r.I32(28));
        TransformPathToPage(c, path, true);
        DrawOrAppendPath(c, path, true, DeviceBounds{});
        break;
    }
    // Raster records go to their handlers unchanged. Any pending image bands were merged by
    // FlushImageBands before a non-raster record arrived.
    case emr::kBitBlt: OnBitBlt(c, r, false); break;
    case emr::kStretchBlt: OnBitBlt(c, r, true); break;
    case emr::kStretchDIBits: OnStretchDIBits(c, r); break;
    case emr::kSetDIBitsToDevice: OnSetDIBitsToDevice(c, r); break;
    case emr::kAlphaBlend: OnAlphaBlend(c, r); break;
    case emr::kTransparentBlt: OnTransparentBlt(c, r); break;
    case emr::kMaskBlt: OnMaskBlt(c, r); break;
    case emr::kPlgBlt: OnPlgBlt(c, r); break;
    case emr::kSetPixelV: OnSetPixelV(c, r); break;
    case emr::kCreateMonoBrush: OnCreatePatternBrush(c, r, true); break;
    case emr::kCreateDibPatternBrushPt: OnCreatePatternBrush(c, r, false); break;
    default: break;
    }
    // A record that passed the size check counts as played, even when its handler chose to draw
    // nothing.
    return RecordOutcome::Played;
}

}  // namespace orvel::helper
