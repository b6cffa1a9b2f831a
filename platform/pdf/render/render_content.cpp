// The element walk: paths, clips, forms, groups, marked content, blend
// modes and soft masks.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "platform/pdf/error.h"
#include "platform/pdf/render/render_painters.h"

namespace orvel::pdf::render {

namespace {

double Opacity(Fixed v, const RenderState& s) {
    return s.force_opaque ? 1.0 : std::clamp(FixedToDouble(v), 0.0, 1.0);
}

const ExtGraphicState& DefaultExt() {
    static const ExtGraphicState ext;
    return ext;
}

}  // namespace

void AddPath(cairo_t* cr, const std::vector<std::int32_t>& data) {
    cairo_new_path(cr);
    auto v = [&](std::size_t i) { return FixedToDouble(data[i]); };
    double cx = 0, cy = 0;  // current point, for v
    bool open = false;
    std::size_t i = 0;
    while (i < data.size()) {
        const std::int32_t op = data[i++];
        auto need = [&](std::size_t n) { return i + n <= data.size(); };
        switch (op) {
            case kPathMoveTo:
                if (!need(2))
                    return;
                cairo_move_to(cr, cx = v(i), cy = v(i + 1));
                open = true;
                i += 2;
                break;
            case kPathLineTo:
                if (!need(2))
                    return;
                if (!open)
                    cairo_move_to(cr, v(i), v(i + 1));
                cairo_line_to(cr, cx = v(i), cy = v(i + 1));
                open = true;
                i += 2;
                break;
            case kPathCurveTo:
                if (!need(6))
                    return;
                if (!open)
                    cairo_move_to(cr, v(i), v(i + 1));
                cairo_curve_to(cr, v(i), v(i + 1), v(i + 2), v(i + 3), cx = v(i + 4),
                               cy = v(i + 5));
                open = true;
                i += 6;
                break;
            case kPathCurveToV:
                if (!need(4))
                    return;
                if (!open)
                    cairo_move_to(cr, cx = v(i), cy = v(i + 1));
                cairo_curve_to(cr, cx, cy, v(i), v(i + 1), v(i + 2), v(i + 3));
                cx = v(i + 2), cy = v(i + 3);
                open = true;
                i += 4;
                break;
            case kPathCurveToY:
                if (!need(4))
                    return;
                if (!open)
                    cairo_move_to(cr, v(i), v(i + 1));
                cairo_curve_to(cr, v(i), v(i + 1), v(i + 2), v(i + 3), v(i + 2), v(i + 3));
                cx = v(i + 2), cy = v(i + 3);
                open = true;
                i += 4;
                break;
            case kPathRect:
                if (!need(4))
                    return;
                cairo_rectangle(cr, v(i), v(i + 1), v(i + 2), v(i + 3));
                cx = v(i), cy = v(i + 1);
                open = true;
                i += 4;
                break;
            case kPathClosePath:
                if (open)
                    cairo_close_path(cr);
                break;
            default:
                return;  // not path data
        }
    }
}

ContentPainter::ContentPainter(RenderState& state)
    : s_(state), patterns_(state, *this), images_(state, patterns_), text_(state, *this, patterns_) {}

ElementList ContentPainter::ReadForm(const CosObject& form) {
    return InterpretForm(form, s_.page_resources, s_.interpreter);
}

void ContentPainter::Draw(const ElementList& list, const cairo_matrix_t& base,
                          const CosObject& group_ext) {
    cairo_t* cr = s_.cr;
    const Clip* clip = nullptr;
    bool clipped = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& e = list[i];
        if (!e)
            continue;
        if (e->clip.get() != clip) {
            if (clipped)
                cairo_restore(cr);
            clipped = false;
            clip = e->clip.get();
            if (clip && s_.options->clip_runs_drawn_once && CostlyClip(*clip)) {
                const std::size_t end = RunEnd(list, i);
                if (end - i > 1 && Groupable(list, i, end, group_ext, 0)) {
                    DrawUnderCostlyClip(list, i, end, *clip, base, group_ext);
                    i = end - 1;
                    clip = nullptr;
                    continue;
                }
            }
            if (clip) {
                cairo_save(cr);
                clipped = true;
                ApplyClip(*clip, base);
            }
        }
        try {
            DrawElement(*e, base, group_ext, false);
        } catch (const std::exception&) {
            ++s_.report->failed_elements;
        }
    }
    if (clipped)
        cairo_restore(cr);
}

namespace {

// A clip of more path segments and glyphs than this is costly: cairo draws every
// shape through the whole clip, so that a clip of thousands of squares over
// thousands of shapes takes a minute. Shapes under such a clip are drawn together
// into a picture bounded by the clip's box, and the picture is painted through the
// clip once.
constexpr std::size_t kCostlyClipSegments = 64;

// Elements nested deeper than this are not looked into to find whether a run can
// be drawn as one picture (it is then drawn element by element).
constexpr int kMaxGroupableDepth = 8;

std::size_t ClipSegments(const Clip& clip) {
    std::size_t segments = 0;
    for (const auto& entry : clip.entries) {
        if (const auto* path = entry->as<PathElement>()) {
            segments += path->data.size() / 3;  // an op and two coordinates for most
        } else if (const auto* text = entry->as<TextElement>()) {
            for (const TextRun& run : text->runs)
                segments += run.chars.size() * 8;  // a glyph outline is a few curves
        }
    }
    return segments;
}

}  // namespace

bool ContentPainter::CostlyClip(const Clip& clip) const {
    return ClipSegments(clip) > kCostlyClipSegments;
}

std::size_t ContentPainter::RunEnd(const ElementList& list, std::size_t first) {
    const Clip* clip = list[first]->clip.get();
    std::size_t end = first + 1;
    while (end < list.size() && (!list[end] || list[end]->clip.get() == clip))
        ++end;
    return end;
}

// Whether the elements draw the same into a transparent picture painted over the
// page afterwards as straight onto it: plain compositing, no soft mask, at every
// depth that composites onto the page.
bool ContentPainter::Groupable(const ElementList& list, std::size_t first, std::size_t end,
                               const CosObject& group_ext, int depth) const {
    if (depth > kMaxGroupableDepth)
        return false;
    for (std::size_t i = first; i < end; ++i) {
        const Element* e = list[i].get();
        if (!e)
            continue;
        const ExtGraphicState& ext =
            (!group_ext.isNull() && e->gstate.ext.dict == group_ext) ? DefaultExt() : e->gstate.ext;
        if (BlendOperator(ext.blend_mode) != CAIRO_OPERATOR_OVER ||
            (!ext.soft_mask.isNull() && !s_.force_opaque))
            return false;
        const ElementList* inner = nullptr;
        if (const auto* c = e->as<ContainerElement>())
            inner = &c->content;
        else if (const auto* f = e->as<FormElement>(); f && !f->group)
            inner = &f->content;
        if (inner && !Groupable(*inner, 0, inner->size(), group_ext, depth + 1))
            return false;
    }
    return true;
}

void ContentPainter::DrawUnderCostlyClip(const ElementList& list, std::size_t first,
                                         std::size_t end, const Clip& clip,
                                         const cairo_matrix_t& base, const CosObject& group_ext) {
    cairo_t* cr = s_.cr;
    CairoSave save(cr);
    // The clip's box first: nothing outside it is drawn.
    if (!ClipBox(clip, base))
        return;
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    const int bx = static_cast<int>(std::floor(x1)), by = static_cast<int>(std::floor(y1));
    const int bw = static_cast<int>(std::ceil(x2)) - bx, bh = static_cast<int>(std::ceil(y2)) - by;
    if (static_cast<double>(bw) * bh > static_cast<double>(s_.options->max_offscreen_pixels)) {
        ++s_.report->skipped_oversized;
        return;
    }
    // The clip's coverage over its box, drawn once.
    struct SurfaceFree {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    std::unique_ptr<cairo_surface_t, SurfaceFree> mask(
        cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh));
    if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) {
        ++s_.report->skipped_oversized;
        return;
    }
    {
        cairo_surface_set_device_offset(mask.get(), -bx, -by);
        cairo_t* m = cairo_create(mask.get());
        s_.cr = m;
        ApplyClip(clip, base);
        s_.cr = cr;
        cairo_paint(m);
        cairo_destroy(m);
        cairo_surface_flush(mask.get());
        cairo_surface_set_device_offset(mask.get(), 0, 0);
    }
    ++s_.report->clipped_runs_drawn_once;
    // Each element drawn alone within its own box into one picture of the clip's box, then
    // painted through the mask: the same as drawing it through the clip, at the cost of its
    // area rather than of the clip's sub-paths. The picture is made once for the run: a new
    // group for every element costs a fresh bitmap each time, and an allocator that hands
    // freed memory back to the system (the programs' one does) makes that bitmap's every
    // page fault anew, which took seconds for a run of hundreds of large shapes.
    std::unique_ptr<cairo_surface_t, SurfaceFree> picture(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bw, bh));
    if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) {
        ++s_.report->skipped_oversized;
        return;
    }
    cairo_surface_set_device_offset(picture.get(), -bx, -by);
    struct ContextFree {
        void operator()(cairo_t* c) const { cairo_destroy(c); }
    };
    std::unique_ptr<cairo_t, ContextFree> painter(cairo_create(picture.get()));
    const DeviceBox run{bx, by, bw, bh};
    for (std::size_t i = first; i < end; ++i) {
        if (!list[i])
            continue;
        const DeviceBox box = ElementBox(*list[i], base).value_or(run).Within(run);
        if (box.Empty())
            continue;
        {
            // The box cleared of the element before it, then the element drawn within it.
            cairo_t* p = painter.get();
            CairoSave element(p);
            box.Clip(p);
            cairo_set_operator(p, CAIRO_OPERATOR_CLEAR);
            cairo_paint(p);
            cairo_set_operator(p, CAIRO_OPERATOR_OVER);
            s_.cr = p;
            try {
                DrawElement(*list[i], base, group_ext, false);
            } catch (const std::exception&) {
                ++s_.report->failed_elements;
            }
            s_.cr = cr;
        }
        cairo_surface_flush(picture.get());
        CairoSave element(cr);
        cairo_identity_matrix(cr);
        box.Clip(cr);
        cairo_set_source_surface(cr, picture.get(), 0, 0);
        cairo_mask_surface(cr, mask.get(), bx, by);
    }
}

ContentPainter::DeviceBox ContentPainter::DeviceBox::Within(const DeviceBox& o) const {
    const int l = std::max(x, o.x), t = std::max(y, o.y);
    const int r = std::min(x + width, o.x + o.width), b = std::min(y + height, o.y + o.height);
    return {l, t, std::max(0, r - l), std::max(0, b - t)};
}

void ContentPainter::DeviceBox::Clip(cairo_t* c) const {
    cairo_identity_matrix(c);
    cairo_rectangle(c, x, y, width, height);
    cairo_clip(c);
}

std::optional<ContentPainter::DeviceBox> ContentPainter::ElementBox(const Element& e,
                                                                    const cairo_matrix_t& base) {
    const auto* path = e.as<PathElement>();
    if (!path)
        return std::nullopt;  // the clip's box holds it
    cairo_t* cr = s_.cr;
    const cairo_matrix_t user = Then(ToCairo(path->matrix), base);
    if (!Usable(user))
        return std::nullopt;
    cairo_set_matrix(cr, &user);
    AddPath(cr, path->data);
    double x1, y1, x2, y2;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    cairo_new_path(cr);
    double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
    for (auto [x, y] : {std::pair{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}}) {
        cairo_user_to_device(cr, &x, &y);
        lx = std::min(lx, x), hx = std::max(hx, x);
        ly = std::min(ly, y), hy = std::max(hy, y);
    }
    cairo_identity_matrix(cr);
    // A stroke reaches out by half its width, its miters further.
    double pad = 2;
    if (path->paint_op & kPaintStroke) {
        const double scale = std::max(std::hypot(user.xx, user.yx), std::hypot(user.xy, user.yy));
        const double width = std::max(std::fabs(FixedToDouble(path->gstate.line_width)), 1.0) * scale;
        pad += width * std::max(FixedToDouble(path->gstate.miter_limit), 1.0);
    }
    if (!(std::isfinite(lx) && std::isfinite(ly) && std::isfinite(hx) && std::isfinite(hy)))
        return std::nullopt;
    // Kept within an int's reach: the caller cuts the box to the clip's.
    constexpr double kReach = 1 << 24;
    lx = std::max(lx - pad, -kReach), ly = std::max(ly - pad, -kReach);
    hx = std::min(hx + pad, kReach), hy = std::min(hy + pad, kReach);
    if (lx > hx || ly > hy)
        return DeviceBox{};
    const int left = static_cast<int>(std::floor(lx)), top = static_cast<int>(std::floor(ly));
    return DeviceBox{left, top, static_cast<int>(std::ceil(hx)) - left,
                     static_cast<int>(std::ceil(hy)) - top};
}

bool ContentPainter::ClipBox(const Clip& clip, const cairo_matrix_t& base) {
    cairo_t* cr = s_.cr;
    double left = -1e300, top = -1e300, right = 1e300, bottom = 1e300;
    for (const auto& entry : clip.entries) {
        const auto* path = entry->as<PathElement>();
        if (!path)
            continue;  // glyph outlines: the full clip cuts them when the picture is painted
        const cairo_matrix_t user = Then(ToCairo(entry->matrix), base);
        if (!Usable(user))
            return false;
        cairo_set_matrix(cr, &user);
        AddPath(cr, path->data);
        double x1, y1, x2, y2;
        cairo_path_extents(cr, &x1, &y1, &x2, &y2);
        cairo_new_path(cr);
        if (x1 >= x2 || y1 >= y2)
            return false;  // no area
        double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
        for (auto [x, y] : {std::pair{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}}) {
            cairo_user_to_device(cr, &x, &y);
            lx = std::min(lx, x), hx = std::max(hx, x);
            ly = std::min(ly, y), hy = std::max(hy, y);
        }
        left = std::max(left, lx), top = std::max(top, ly);
        right = std::min(right, hx), bottom = std::min(bottom, hy);
    }
    cairo_identity_matrix(cr);
    if (left > -1e300) {
        if (!(left < right && top < bottom))
            return false;
        // Whole pixels, so that the box itself cuts nothing the clip lets through.
        cairo_rectangle(cr, std::floor(left), std::floor(top),
                        std::ceil(right) - std::floor(left), std::ceil(bottom) - std::floor(top));
        cairo_clip(cr);
    }
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    return x1 < x2 && y1 < y2;
}

void ContentPainter::ApplyClip(const Clip& clip, const cairo_matrix_t& base) {
    cairo_t* cr = s_.cr;
    for (const auto& entry : clip.entries) {
        const cairo_matrix_t user = Then(ToCairo(entry->matrix), base);
        if (!Usable(user)) {
            // A clip through a degenerate matrix has no area.
            cairo_identity_matrix(cr);
            cairo_new_path(cr);
            cairo_clip(cr);
            continue;
        }
        cairo_set_matrix(cr, &user);
        if (const auto* path = entry->as<PathElement>()) {
            AddPath(cr, path->data);
            cairo_set_fill_rule(cr, path->paint_op & kPaintEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                   : CAIRO_FILL_RULE_WINDING);
            cairo_set_antialias(cr, s_.line_antialias);
        } else if (const auto* text = entry->as<TextElement>()) {
            cairo_new_path(cr);
            text_.AddClipPath(*text, user);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        }
        cairo_clip(cr);
    }
    cairo_identity_matrix(cr);
}

void ContentPainter::DrawElement(const Element& e, const cairo_matrix_t& base,
                                 const CosObject& group_ext, bool knockout) {
    const ExtGraphicState& ext =
        (!group_ext.isNull() && e.gstate.ext.dict == group_ext) ? DefaultExt() : e.gstate.ext;
    if (const auto* c = e.as<ContainerElement>()) {
        if (c->tag == "OC" && !s_.optional->Visible(c->properties)) {
            ++s_.report->hidden_optional;
            return;
        }
        if (!knockout) {
            Draw(c->content, base, group_ext);
            return;
        }
        // Marked content inside a knockout group: each element still
        // knocks out what the group drew before it.
        for (const auto& inner : c->content) {
            if (!inner)
                continue;
            CairoSave save(s_.cr);
            if (inner->clip)
                ApplyClip(*inner->clip, base);
            DrawElement(*inner, base, group_ext, true);
        }
        return;
    }
    if (e.kind() == ElementKind::kPostScript)
        return;
    cairo_t* cr = s_.cr;
    const bool masked = !ext.soft_mask.isNull() && !s_.force_opaque;
    if (!masked && !knockout) {
        CairoSave save(cr);
        cairo_set_operator(cr, BlendOperator(ext.blend_mode));
        DrawPlain(e, base, ext, group_ext);
        return;
    }
    // Content under a mask whose group is being drawn (the group draws with
    // its own mask, directly or through others) ends there.
    if (masked && s_.IsOpen(ext.soft_mask.get("G"))) {
        ++s_.report->skipped_nesting;
        return;
    }
    if (!s_.Enter())
        return;
    // Drawn alone into a group, then composited through the mask. The group
    // and the mask need no more than the shape's own box: a small fill under
    // a clip of the whole page would otherwise cost a page of pixels.
    CairoSave bounded(cr);
    if (const auto box = ElementBox(e, base))
        box->Clip(cr);
    PatternRef mask;
    if (masked)
        mask = SoftMask(ext, base);
    ExtGraphicState inner = ext;
    inner.soft_mask = CosObject();
    inner.blend_mode = "Normal";
    PatternRef shape;
    if (knockout) {
        // Knockout: the element's shape (drawn opaque) clears what the
        // group's earlier elements left under it.
        cairo_push_group(cr);
        const bool saved = s_.force_opaque;
        s_.force_opaque = true;
        DrawPlain(e, base, inner, group_ext);
        s_.force_opaque = saved;
        cairo_identity_matrix(cr);
        shape = PatternRef(cairo_pop_group(cr));
    }
    cairo_push_group(cr);
    DrawPlain(e, base, inner, group_ext);
    cairo_identity_matrix(cr);
    PatternRef drawn(cairo_pop_group(cr));
    {
        CairoSave save(cr);
        cairo_identity_matrix(cr);
        if (shape) {
            cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            cairo_mask(cr, shape.get());
        }
        cairo_set_operator(cr, BlendOperator(ext.blend_mode));
        cairo_set_source(cr, drawn.get());
        if (mask)
            cairo_mask(cr, mask.get());
        else
            cairo_paint(cr);
    }
    s_.Leave();
}

void ContentPainter::DrawPlain(const Element& e, const cairo_matrix_t& base,
                               const ExtGraphicState& ext, const CosObject& group_ext) {
    const cairo_matrix_t user = Then(ToCairo(e.matrix), base);
    switch (e.kind()) {
        case ElementKind::kPath:
            DrawPath(*e.as<PathElement>(), base, ext);
            break;
        case ElementKind::kText:
            if (Usable(user))
                text_.Draw(*e.as<TextElement>(), user, base, Opacity(ext.fill_opacity, s_),
                           Opacity(ext.stroke_opacity, s_));
            break;
        case ElementKind::kImage: {
            const auto& image = *e.as<ImageElement>();
            if (!s_.optional->Visible(image.dict.get("OC"))) {
                ++s_.report->hidden_optional;
                break;
            }
            if (Usable(user))
                images_.Draw(image, user, base, Opacity(ext.fill_opacity, s_));
            break;
        }
        case ElementKind::kForm:
            DrawForm(*e.as<FormElement>(), base, ext, group_ext);
            break;
        case ElementKind::kGroup: {
            const auto& g = *e.as<GroupElement>();
            DrawGroupContent(g.content, g.group, base, ext, e.gstate.ext.dict);
            break;
        }
        case ElementKind::kShading: {
            const auto& sh = *e.as<ShadingElement>();
            if (sh.shading && Usable(user))
                patterns_.PaintShading(*sh.shading, user, Opacity(ext.fill_opacity, s_));
            break;
        }
        default:
            break;
    }
}

namespace {

// Stroke adjustment, as viewers do it: a thin stroke under an upright matrix
// gets a width of whole device pixels and its straight points are moved to
// where such a line covers whole pixels, so that a 1-point rule on whole
// coordinates is one dark pixel wide instead of two half-grey ones. Wider
// strokes are left as they are: their half-covered edges hardly show.
constexpr double kMaxAdjustedStrokePixels = 3.0;

// Moves the move and line points of the current path (user space) to pixel
// centres (odd widths) or pixel edges (even widths) of device space.
void SnapPath(cairo_t* cr, int device_width) {
    cairo_path_t* path = cairo_copy_path(cr);
    if (path->status != CAIRO_STATUS_SUCCESS) {
        cairo_path_destroy(path);
        return;
    }
    auto snap = [device_width](double v) {
        return device_width % 2 ? std::floor(v) + 0.5 : std::round(v);
    };
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        cairo_path_data_t* d = &path->data[i];
        if (d->header.type != CAIRO_PATH_MOVE_TO && d->header.type != CAIRO_PATH_LINE_TO)
            continue;
        double x = d[1].point.x, y = d[1].point.y;
        cairo_user_to_device(cr, &x, &y);
        x = snap(x), y = snap(y);
        cairo_device_to_user(cr, &x, &y);
        d[1].point.x = x, d[1].point.y = y;
    }
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_path_destroy(path);
}

void AdjustStroke(cairo_t* cr, const cairo_matrix_t& user) {
    const bool upright = (user.xy == 0 && user.yx == 0) || (user.xx == 0 && user.yy == 0);
    const double sx = std::hypot(user.xx, user.yx), sy = std::hypot(user.xy, user.yy);
    if (!upright || sx <= 0 || std::fabs(sx - sy) > 1e-6 * sx)
        return;
    const double width = cairo_get_line_width(cr) * sx;
    if (width > kMaxAdjustedStrokePixels)
        return;
    const int pixels = std::max(1, static_cast<int>(std::lround(width)));
    cairo_set_line_width(cr, pixels / sx);
    SnapPath(cr, pixels);
}

// cairo's stroker and filler work in 24.8 fixed point: a path reaching millions
// of device pixels away (a huge matrix over ordinary coordinates) overflows
// them, and cairo then reads through a null pointer. Such a path is far outside
// any bitmap drawn here; it is left out and counted as oversized.
constexpr double kMaxPathDeviceExtent = 4'000'000;

bool PathInDeviceRange(cairo_t* cr) {
    double x1, y1, x2, y2;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    for (double x : {x1, x2}) {
        for (double y : {y1, y2}) {
            double dx = x, dy = y;
            cairo_user_to_device(cr, &dx, &dy);
            if (!(std::fabs(dx) <= kMaxPathDeviceExtent &&
                  std::fabs(dy) <= kMaxPathDeviceExtent))
                return false;
        }
    }
    return true;
}

}  // namespace

void ContentPainter::DrawPath(const PathElement& path, const cairo_matrix_t& base,
                              const ExtGraphicState& ext) {
    const cairo_matrix_t user = Then(ToCairo(path.matrix), base);
    if (!Usable(user) || path.paint_op == 0)
        return;
    cairo_t* cr = s_.cr;
    cairo_set_matrix(cr, &user);
    cairo_set_antialias(cr, s_.line_antialias);
    AddPath(cr, path.data);
    if (!PathInDeviceRange(cr)) {
        ++s_.report->skipped_oversized;
        cairo_new_path(cr);
        return;
    }
    const GraphicState& gs = path.gstate;
    if (path.paint_op & (kPaintFill | kPaintEvenOdd)) {
        cairo_set_fill_rule(cr, path.paint_op & kPaintEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                              : CAIRO_FILL_RULE_WINDING);
        if (patterns_.SetSource(gs.fill, Opacity(ext.fill_opacity, s_), base))
            cairo_fill_preserve(cr);
    }
    if (path.paint_op & kPaintStroke) {
        SetStrokeStyle(cr, gs, user);
        AdjustStroke(cr, user);
        if (patterns_.SetSource(gs.stroke, Opacity(ext.stroke_opacity, s_), base))
            cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
}

void ContentPainter::DrawForm(const FormElement& form, const cairo_matrix_t& base,
                              const ExtGraphicState& ext, const CosObject& group_ext) {
    if (!s_.optional->Visible(form.xobject.streamDict().get("OC"))) {
        ++s_.report->hidden_optional;
        return;
    }
    const cairo_matrix_t inner =
        Then(ToCairo(form.form_matrix), Then(ToCairo(form.matrix), base));
    if (!Usable(inner))
        return;
    cairo_t* cr = s_.cr;
    CairoSave save(cr);
    if (form.bbox) {
        const FixedRect& b = *form.bbox;
        cairo_set_matrix(cr, &inner);
        cairo_new_path(cr);
        cairo_rectangle(cr, FixedToDouble(b.left), FixedToDouble(b.bottom),
                        FixedToDouble(b.right) - FixedToDouble(b.left),
                        FixedToDouble(b.top) - FixedToDouble(b.bottom));
        cairo_clip(cr);
        cairo_identity_matrix(cr);
    }
    if (form.group) {
        DrawGroupContent(form.content, *form.group, inner, ext, form.gstate.ext.dict);
        return;
    }
    Draw(form.content, inner, group_ext);
}

void ContentPainter::DrawGroupContent(const ElementList& content, const TransparencyGroup& group,
                                      const cairo_matrix_t& base, const ExtGraphicState& ext,
                                      const CosObject& ext_dict) {
    if (!s_.Enter())
        return;
    cairo_t* cr = s_.cr;
    cairo_push_group(cr);
    // The group's content starts with the initial alpha, blend mode and
    // soft mask: those of the enclosing state apply to the group as a whole.
    const CosObject reset = ext_dict.isNull() ? CosObject::NewDictionary() : ext_dict;
    if (group.knockout) {
        for (const auto& e : content) {
            if (!e)
                continue;
            CairoSave save(cr);
            if (e->clip)
                ApplyClip(*e->clip, base);
            try {
                DrawElement(*e, base, reset, true);
            } catch (const std::exception&) {
                ++s_.report->failed_elements;
            }
        }
    } else {
        Draw(content, base, reset);
    }
    cairo_identity_matrix(cr);
    PatternRef drawn(cairo_pop_group(cr));
    CairoSave save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source(cr, drawn.get());
    cairo_paint_with_alpha(cr, Opacity(ext.fill_opacity, s_));
    s_.Leave();
}

}  // namespace orvel::pdf::render
