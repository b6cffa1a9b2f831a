/*
 * Implements the render state's helpers: converting and composing matrices, rejecting matrices
 * that would break a cairo context, tracking the streams being drawn, setting stroke style and
 * blend operators, and deciding optional content visibility from the catalog's default
 * configuration. Enter pushes a stream key only when it succeeds, so each caller pairs a true
 * Enter with exactly one Leave. The open stack both bounds depth and stops a stream that draws
 * itself.
 */
#include "platform/pdf/render/render_state.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel::pdf::render {

cairo_matrix_t ToCairo(const FixedMatrix& m) {
    cairo_matrix_t out;
    cairo_matrix_init(&out, FixedToDouble(m.a), FixedToDouble(m.b), FixedToDouble(m.c),
                      FixedToDouble(m.d), FixedToDouble(m.h), FixedToDouble(m.v));
    return out;
}

// cairo_matrix_multiply applies its second argument after its first: scaling by 2 then translating
// by 10 maps (1,0) to (12,0).
cairo_matrix_t Then(const cairo_matrix_t& first, const cairo_matrix_t& then) {
    cairo_matrix_t out;
    cairo_matrix_multiply(&out, &first, &then);
    return out;
}

bool Usable(const cairo_matrix_t& m) {
    for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}) {
        if (!std::isfinite(v) || std::fabs(v) > 1e12)
            return false;
    }
    // A determinant near zero means the matrix cannot be inverted.
    const double det = m.xx * m.yy - m.yx * m.xy;
    return std::isfinite(det) && std::fabs(det) > 1e-18;
}

double MaxScale(const cairo_matrix_t& m) {
    // These are the lengths of the unit x and y vectors after mapping. For example, xx=3 and yx=4
    // give 5.
    return std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
}

bool RenderState::IsOpen(const CosObject& stream) const {
    const std::pair<int, int> key{stream.objectNumber(), stream.generation()};
    // Content groups are entered with object number 0, so they never match here and are limited
    // only by depth.
    return key.first > 0 && std::find(open_.begin(), open_.end(), key) != open_.end();
}

bool RenderState::Enter(const CosObject& stream) {
    const std::pair<int, int> key{stream.objectNumber(), stream.generation()};
    // A stream already open and a depth limit reached both count as skipped nesting. Nothing is
    // pushed, so the caller must not call Leave.
    if (IsOpen(stream) || depth() >= options->max_nesting) {
        ++report->skipped_nesting;
        return false;
    }
    open_.push_back(key);
    return true;
}

void RenderState::Leave() {
    // Pops the innermost entry. A successful Enter must come first.
    open_.pop_back();
}

void SetDeviceSource(cairo_t* cr, cairo_pattern_t* pattern) {
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    // A source pattern takes the current matrix when it is set. Setting it under the identity ties
    // it to device space, and restoring the matrix afterwards leaves it there.
    cairo_identity_matrix(cr);
    cairo_set_source(cr, pattern);
    cairo_set_matrix(cr, &saved);
}

void SetStrokeStyle(cairo_t* cr, const GraphicState& gs, const cairo_matrix_t& user) {
    double width = std::fabs(FixedToDouble(gs.line_width));
    const double scale = MaxScale(user);
    // 1/scale user units map to one device pixel: a scale of 4 gives a width of 0.25.
    if (width == 0 && scale > 0)
        width = 1.0 / scale;
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, gs.line_cap == 1   ? CAIRO_LINE_CAP_ROUND
                           : gs.line_cap == 2 ? CAIRO_LINE_CAP_SQUARE
                                              : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, gs.line_join == 1   ? CAIRO_LINE_JOIN_ROUND
                            : gs.line_join == 2 ? CAIRO_LINE_JOIN_BEVEL
                                                : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, std::max(1.0, FixedToDouble(gs.miter_limit)));
    // Dashes with a negative entry or nothing but zeros are drawn solid.
    std::vector<double> dashes;
    double total = 0;
    bool valid = true;
    for (Fixed d : gs.dashes) {
        const double v = FixedToDouble(d);
        valid = valid && v >= 0;
        total += v;
        dashes.push_back(v);
    }
    // [3 0] draws dashes, [0 0] draws solid, [2 -1] draws solid, and an empty array draws solid.
    if (valid && total > 0)
        cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()),
                       FixedToDouble(gs.dash_phase));
    else
        cairo_set_dash(cr, nullptr, 0, 0);
}

cairo_operator_t BlendOperator(const std::string& mode) {
    static const std::pair<const char*, cairo_operator_t> kModes[] = {
        {"Multiply", CAIRO_OPERATOR_MULTIPLY},
        {"Screen", CAIRO_OPERATOR_SCREEN},
        {"Overlay", CAIRO_OPERATOR_OVERLAY},
        {"Darken", CAIRO_OPERATOR_DARKEN},
        {"Lighten", CAIRO_OPERATOR_LIGHTEN},
        {"ColorDodge", CAIRO_OPERATOR_COLOR_DODGE},
        {"ColorBurn", CAIRO_OPERATOR_COLOR_BURN},
        {"HardLight", CAIRO_OPERATOR_HARD_LIGHT},
        {"SoftLight", CAIRO_OPERATOR_SOFT_LIGHT},
        {"Difference", CAIRO_OPERATOR_DIFFERENCE},
        {"Exclusion", CAIRO_OPERATOR_EXCLUSION},
        {"Hue", CAIRO_OPERATOR_HSL_HUE},
        {"Saturation", CAIRO_OPERATOR_HSL_SATURATION},
        {"Color", CAIRO_OPERATOR_HSL_COLOR},
        {"Luminosity", CAIRO_OPERATOR_HSL_LUMINOSITY},
    };
    // Names must match exactly, including case.
    for (const auto& [name, op] : kModes) {
        if (mode == name)
            return op;
    }
    return CAIRO_OPERATOR_OVER;  // Normal, Compatible and unknown names
}

namespace {

std::pair<int, int> Key(const CosObject& o) {
    return {o.objectNumber(), o.generation()};
}

}  // namespace

OptionalContent::OptionalContent(const CosObject& catalog, bool enabled) : enabled_(enabled) {
    const CosObject config = catalog.get("OCProperties").get("D");
    // Without a default configuration, every group is shown.
    if (!config.isDictionary())
        return;
    // Any BaseState other than OFF, including a missing one, leaves groups on.
    base_on_ = !config.get("BaseState").isName("OFF");
    for (const CosObject& g : config.get("ON").elements()) {
        // Only indirect references are recorded. Direct entries in ON or OFF are ignored.
        if (g.isIndirect())
            on_.insert(Key(g));
    }
    for (const CosObject& g : config.get("OFF").elements()) {
        if (g.isIndirect())
            off_.insert(Key(g));
    }
}

bool OptionalContent::VisibleGroup(const CosObject& group) const {
    if (!group.isIndirect())
        return true;
    // ON is checked before OFF, so a group in both lists is shown.
    if (on_.count(Key(group)))
        return true;
    if (off_.count(Key(group)))
        return false;
    return base_on_;
}

bool OptionalContent::Visible(const CosObject& oc) const {
    if (!enabled_ || !oc.isDictionary())
        return true;
    if (!oc.get("Type").isName("OCMD"))
        return VisibleGroup(oc);
    // A membership dictionary: its groups under its policy (AnyOn by
    // default). Visibility expressions are not evaluated: the policy rules.
    const CosObject groups = oc.get("OCGs");
    // OCGs may be a single group rather than an array.
    std::vector<CosObject> list =
        groups.isArray() ? groups.elements() : std::vector<CosObject>{groups};
    int on = 0, total = 0;
    for (const CosObject& g : list) {
        if (!g.isDictionary())
            continue;
        ++total;
        on += VisibleGroup(g) ? 1 : 0;
    }
    // If no entry is a dictionary, the content is shown.
    if (total == 0)
        return true;
    const std::string policy = oc.get("P").nameValue();
    if (policy == "AllOn")
        return on == total;
    if (policy == "AnyOff")
        return on < total;
    if (policy == "AllOff")
        return on == 0;
    // AnyOn is the default and also covers unknown policies. With 2 of 3 groups on: AllOn gives
    // false, AnyOff true, AllOff false, AnyOn true.
    return on > 0;
}

}  // namespace orvel::pdf::render
