// The element walk: paths, clips, forms, groups, marked content, blend
// modes and soft masks.
#include <algorithm>
#include <cmath>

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
    for (const auto& e : list) {
        if (!e)
            continue;
        if (e->clip.get() != clip) {
            if (clipped)
                cairo_restore(cr);
            clipped = false;
            clip = e->clip.get();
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
    // Drawn alone into a group, then composited through the mask.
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
