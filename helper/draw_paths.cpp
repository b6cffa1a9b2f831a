/*
 * Turns element lists into PDF path objects on the current page and keeps the state's clip.
 * Coordinates pass through TransformElementToPage, which marks each element as being in page space
 * so that no later step transforms it twice. DrawOrAppendPath either adds to the open path bracket
 * or paints through PaintPath. PaintPath builds the fill, stroke, dash, cap and join of the
 * graphic state from the pen, the brush and rop2, and attaches the state's clip. The clip
 * functions edit two lists of page-space paths, clipPaths and metaClipPaths, and RebuildClip turns
 * both lists into one pdf::Clip after every change.
 */
#include "helper/draw_paths.h"

#include <cmath>

#include "helper/gdi_geometry.h"
#include "platform/pdf/colour_space.h"
#include "platform/pdf/element.h"

namespace orvel::helper {
namespace {

// Maps an 8-bit channel to a 16.16 fraction of one by integer division: 255 gives 65536 and 128
// gives 32896.
pdf::Fixed ColourComponent(uint32_t c) { return static_cast<pdf::Fixed>(c * 65536 / 255); }

// The low byte of the COLORREF is red, the next green and the third blue, which gives the
// DeviceRGB order.
pdf::Colour RgbColour(COLORREF c) {
    pdf::Colour colour;
    colour.space = pdf::ColourSpace::DeviceRGB();
    colour.values = {ColourComponent(c & 0xFF), ColourComponent((c >> 8) & 0xFF),
                     ColourComponent((c >> 16) & 0xFF)};
    return colour;
}

// The elements as PDF path data. A path must begin with a move: a first line or curve
// (a path begun inside a bracket without a move) starts the path at its own point.
std::vector<int32_t> PathData(const PathElementArray& path) {
    // Each move or line takes three integers and each curve takes seven, so the reserve is only a
    // first estimate. A curve that arrives before any move becomes a move to its end point
    // (points[2]) and is not drawn, and a close before any move is dropped.
    std::vector<int32_t> data;
    data.reserve(path.size() * 4);
    bool open = false;
    for (const PathElement& e : path) {
        switch (e.code) {
        case kMoveTo:
        case kLineTo:
            data.push_back(open ? e.code : int32_t{kMoveTo});
            data.push_back(e.points[0].x);
            data.push_back(e.points[0].y);
            open = true;
            break;
        case kCurveTo:
            if (!open) {
                data.insert(data.end(), {kMoveTo, e.points[2].x, e.points[2].y});
                open = true;
                break;
            }
            data.push_back(kCurveTo);
            for (const PathPoint& p : e.points) {
                data.push_back(p.x);
                data.push_back(p.y);
            }
            break;
        case kClose:
            if (open)
                data.push_back(kClose);
            break;
        default: break;
        }
    }
    return data;
}

// Needs a non-empty box (left <= right and top <= bottom) that lies within outer, edges included.
bool Inside(const DeviceBounds& b, const DeviceBounds& outer) {
    return b.left <= b.right && b.top <= b.bottom && outer.left <= b.left &&
           outer.top <= b.top && outer.right >= b.right && outer.bottom >= b.bottom;
}

// The dash pattern of a pen type in units of the line width, by end cap.
std::vector<double> DashPattern(uint32_t type, bool flatCap) {
    // The types are the GDI pen styles dash, dot, dash-dot and dash-dot-dot. Round and square caps
    // stretch every dash by half a width at each end, so the pair {2, 2} looks like {3, 1}. A
    // zero-length dash with a cap becomes a dot one width long.
    switch (type) {
    case 1: return flatCap ? std::vector<double>{3, 1} : std::vector<double>{2, 2};
    case 2: return flatCap ? std::vector<double>{1, 1} : std::vector<double>{0, 2};
    case 3: return flatCap ? std::vector<double>{3, 1, 1, 1} : std::vector<double>{2, 2, 0, 2};
    case 4:
        return flatCap ? std::vector<double>{3, 1, 1, 1, 1, 1}
                       : std::vector<double>{2, 2, 0, 2, 0, 2};
    default: return {};
    }
}

}  // namespace

void TransformElementToPage(EMFPlaybackContext& ctx, PathElement& e, bool device) {
    // Skipping elements already in page space lets arc and rectangle code convert to page space
    // first, after which DrawOrAppendPath's logical pass leaves them as they are.
    if (e.inPageSpace)
        return;
    const XForm m = device ? XForm{} : CombinedTransform(ctx.state());
    for (PathPoint& p : e.points) {
        PointD d{double(p.x), double(p.y)};
        if (!device)
            d = TransformPoint(d, m);
        const auto [x, y] = ctx.DeviceToPage(d.x, d.y);
        // Points are rounded into 16.16 by adding half and truncating: 10.25 pt gives 671744.5,
        // which becomes 671744.
        p = {TruncToInt(x * 65536 + 0.5), TruncToInt(y * 65536 + 0.5)};
    }
    e.inPageSpace = true;
}

void TransformPathToPage(EMFPlaybackContext& ctx, PathElementArray& path, bool device) {
    for (PathElement& e : path)
        TransformElementToPage(ctx, e, device);
}

void AddRectangleToPath(const EMFDCState& s, PathElementArray& path, int32_t left, int32_t top,
                        int32_t right, int32_t bottom) {
    // Swapping top and bottom reverses the direction of travel, so the winding of the rectangle
    // follows arcDirection. This matters when a nonzero fill or clip combines it with other
    // subpaths.
    if (s.arcDirection == 2)
        std::swap(top, bottom);
    path.push_back(MakeElement(kMoveTo, {right, top}));
    path.push_back(MakeElement(kLineTo, {left, top}));
    path.push_back(MakeElement(kLineTo, {left, bottom}));
    path.push_back(MakeElement(kLineTo, {right, bottom}));
    path.push_back(MakeClose());
}

void DrawOrAppendPath(EMFPlaybackContext& ctx, PathElementArray& path, bool filled,
                      const DeviceBounds& bounds) {
    // The transform happens before the bracket check, so the state's path always holds page-space
    // elements, which later painting and clipping use as they are.
    TransformPathToPage(ctx, path, false);
    EMFDCState& s = ctx.state();
    if (ctx.drawing().pathBracket) {
        // Without this check, a path inserted into itself from its own iterators would be
        // undefined behaviour.
        if (&path != &s.path)
            s.path.insert(s.path.end(), path.begin(), path.end());
        return;
    }
    int op = 0;
    // Brush style 1 is hollow and gives no fill. Fill mode 2 (winding) selects nonzero and any
    // other value selects even-odd. If the pen is also PS_NULL, op stays 0 and PaintPath draws
    // nothing.
    if (filled && s.brush.style != 1)
        op = s.polyFillMode == 2 ? kPaintNonZero : kPaintEvenOdd;
    if ((s.pen.style & 0xF) != 5)
        op |= kPaintStroke;
    PaintPath(ctx, op, path, bounds);
}

double PenWidthOnPage(EMFPlaybackContext& ctx) {
    const XForm m = CombinedTransform(ctx.state());
    // Only the x axis is measured: the vector (width, 0) passes through the combined transform and
    // DeviceToPage, and its length is the result. With a width of 10 and a transform that scales
    // by 0.5, this gives 5 device units, which are then converted to points.
    const double width = static_cast<uint32_t>(ctx.state().pen.width);
    const PointD a = TransformPoint({0, 0}, m), b = TransformPoint({width, 0}, m);
    const auto [ax, ay] = ctx.DeviceToPage(a.x, a.y);
    const auto [bx, by] = ctx.DeviceToPage(b.x, b.y);
    return std::hypot(bx - ax, by - ay);
}

void PaintPath(EMFPlaybackContext& ctx, int paintOp, const PathElementArray& path,
               const DeviceBounds& bounds) {
    pdf::ContentWriter* content = ctx.content();
    if (!content || paintOp == 0)
        return;
    auto element = std::make_shared<pdf::PathElement>();
    element->data = PathData(path);
    if (element->data.empty())
        return;
    element->paint_op = paintOp;
    const EMFDCState& s = ctx.state();
    // Under rop2 13 (copy pen), a pattern brush fills with its pattern colour. Otherwise the brush
    // colour is used.
    COLORREF fill = s.brush.hasPatternColor && s.rop2 == 13 ? s.brush.patternColor : s.brush.color;
    const MaskPair& pair = ctx.drawing().maskPair;
    // Under rop2 9 (mask pen), a black pattern fill that lies wholly inside an active mask pair's
    // bounds takes the pair's brush colour instead.
    if (pair.active && s.brush.hasPatternColor && s.rop2 == 9 && fill == 0 &&
        Inside(bounds, pair.bounds)) {
        fill = pair.brushColor;
    }
    pdf::GraphicState& g = element->gstate;
    g.fill = RgbColour(fill);
    if (paintOp & kPaintStroke) {
        g.stroke = RgbColour(s.pen.color);
        const double widthPt = PenWidthOnPage(ctx);
        g.line_width = TruncToInt(widthPt * 65536);
        // A miter limit below 1 falls back to 10, the PDF default, in 16.16.
        g.miter_limit = s.miterLimit < 1.0f ? 10 * 65536 : TruncToInt(double{s.miterLimit} * 65536);
        g.flatness = 0;
        const uint32_t type = s.pen.style & 0xF, cap = s.pen.style & 0xF00,
                       join = s.pen.style & 0xF000;
        // A cosmetic pen of width 0 is one device pixel wide: its dashes are measured in
        // pixels, so that the pattern is never all zeros (which a PDF reader rejects).
        const double unit = g.line_width > 0 ? g.line_width : TruncToInt(std::fabs(ctx.pageMatrix()[0]) * 65536);
        for (double k : DashPattern(type, cap == 0x200))
            g.dashes.push_back(TruncToInt(k * unit));
        // GDI round (0), square (0x100) and flat (0x200) caps map to PDF caps 1, 2 and 0. Other
        // cap bits keep the state's default.
        if (cap == 0)
            g.line_cap = 1;
        else if (cap == 0x100)
            g.line_cap = 2;
        else if (cap == 0x200)
            g.line_cap = 0;
        // GDI round (0), bevel (0x1000) and miter (0x2000) joins map to PDF joins 1, 2 and 0.
        if (join == 0)
            g.line_join = 1;
        else if (join == 0x1000)
            g.line_join = 2;
        else if (join == 0x2000)
            g.line_join = 0;
    }
    // A pattern brush under rop2 9 is drawn with the brush's opacity rather than opaque.
    if (s.brush.hasPatternColor && s.rop2 == 9)
        g.ext.fill_opacity = s.brush.opacity;
    element->clip = s.clip;
    try {
        content->add(*element);
    } catch (const std::exception&) {
        // A path the PDF layer refuses costs this element only.
    }
}

// ---- clipping --------------------------------------------------------------------------

void RebuildClip(EMFDCState& s) {
    // Each path of both lists becomes one nonzero entry of a new clip. Paths whose data comes out
    // empty are skipped, and with both lists empty the state has no clip.
    s.clip.reset();
    if (s.clipPaths.empty() && s.metaClipPaths.empty())
        return;
    auto clip = std::make_shared<pdf::Clip>();
    for (const auto* list : {&s.clipPaths, &s.metaClipPaths}) {
        for (const PathElementArray& path : *list) {
            auto entry = std::make_shared<pdf::PathElement>();
            entry->data = PathData(path);
            if (entry->data.empty())
                continue;
            entry->paint_op = kPaintNonZero;
            clip->entries.push_back(std::move(entry));
        }
    }
    s.clip = std::move(clip);
}

void IntersectClipWithRect(EMFPlaybackContext& ctx, int32_t left, int32_t top, int32_t right,
                           int32_t bottom) {
    EMFDCState& s = ctx.state();
    PathElementArray rect;
    // The rectangle is in logical units, so it passes through the full transform and joins the
    // clip as one more path.
    AddRectangleToPath(s, rect, left, top, right, bottom);
    TransformPathToPage(ctx, rect, false);
    s.clipPaths.push_back(std::move(rect));
    RebuildClip(s);
}

void ExtSelectClipRegion(EMFPlaybackContext& ctx, int32_t mode,
                         const std::vector<DeviceRect>& rects, bool hasRegion) {
    // Mode 1 (AND) appends the region's rectangles. Mode 5 (COPY) first drops the non-meta clip
    // paths, so COPY with no region removes that clip. Any other mode value is handled as AND.
    if (mode == 2 || mode == 3 || mode == 4)
        return;  // union, exclusive or and difference are not kept
    EMFDCState& s = ctx.state();
    if (mode == 5)
        s.clipPaths.clear();
    if (hasRegion) {
        PathElementArray path;
        for (const DeviceRect& r : rects)
            AddRectangleToPath(s, path, r.left, r.top, r.right, r.bottom);
        // Region rectangles are device units, so the logical transform is skipped.
        TransformPathToPage(ctx, path, true);
        if (!path.empty())
            s.clipPaths.push_back(std::move(path));
    }
    RebuildClip(s);
}

void SelectClipPath(EMFPlaybackContext& ctx, int32_t mode) {
    if (ctx.drawing().pathBracket)
        return;
    EMFDCState& s = ctx.state();
    // The path is already in page space, so it joins the clip without another transform. It is
    // consumed only when it becomes the clip. Under the skipped modes, it stays in the state.
    if (s.path.empty()) {
        s.path.clear();
        return;
    }
    if (mode == 2 || mode == 3 || mode == 4)
        return;
    if (mode == 5)
        s.clipPaths.clear();
    s.clipPaths.push_back(s.path);
    RebuildClip(s);
    s.path.clear();
}

void SetMetaRegion(EMFPlaybackContext& ctx) {
    EMFDCState& s = ctx.state();
    // Moving the paths into the meta list keeps them out of reach of a later RGN_COPY, which
    // clears only clipPaths. The effective clip stays the same.
    for (PathElementArray& p : s.clipPaths)
        s.metaClipPaths.push_back(std::move(p));
    s.clipPaths.clear();
    RebuildClip(s);
}

}  // namespace orvel::helper
