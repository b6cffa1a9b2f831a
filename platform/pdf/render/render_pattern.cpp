// Colours as cairo sources: solid colours, shading patterns and tiling
// patterns; and the sh operator. Shadings: type 1 sampled into an image,
// axial and radial as cairo gradients (with Extend); the mesh shadings are
// in render_mesh.cpp.
#include <algorithm>
#include <cmath>

#include "platform/pdf/error.h"
#include "platform/pdf/render/render_painters.h"
#include "platform/pdf/stream.h"

namespace orvel::pdf::render {

namespace {

// Longest side of a sampled (type 1) shading's image.
constexpr int kMaxSampledSide = 512;
// Colour stops of a gradient whose function is not a straight line.
constexpr int kGradientStops = 128;
// Tiles of a tiling pattern drawn one by one; more are drawn as a repeated
// cell image.
constexpr double kMaxDirectTiles = 4096;

// Succeeds only when Usable accepts the matrix and cairo can invert it, and only then is m
// replaced by its inverse; callers use the result as a cairo pattern matrix, which maps device
// space back into pattern space.
bool Invert(cairo_matrix_t* m) {
    return Usable(*m) && cairo_matrix_invert(m) == CAIRO_STATUS_SUCCESS;
}

// True only for a Separation or DeviceN space with at least one colourant where every colourant is
// named "None". Such a colour paints nothing, so SetSource reports that there is no source. An
// empty colourant list gives false.
bool Invisible(const ColourSpace& space) {
    if (space.family() != ColourFamily::kSeparation && space.family() != ColourFamily::kDeviceN)
        return false;
    for (const std::string& c : space.colourants()) {
        if (c != "None")
            return false;
    }
    return !space.colourants().empty();
}

}  // namespace

// Returns false whenever nothing should be painted: no space, an invisible colourant space, or a
// pattern that has no pattern object or yields no cairo pattern. Solid colours are converted to
// RGB and take alpha. Pattern sources are built already mapped from device space.
bool PatternPainter::SetSource(const Colour& colour, double alpha, const cairo_matrix_t& base) {
    cairo_t* cr = s_.cr;
    if (!colour.space)
        return false;
    if (colour.space->family() != ColourFamily::kPattern) {
        if (Invisible(*colour.space))
            return false;
        const Rgb rgb = s_.colours->ToRgb(colour);
        cairo_set_source_rgba(cr, rgb.r, rgb.g, rgb.b, alpha);
        return true;
    }
    if (!colour.pattern)
        return false;
    const Pattern& pattern = *colour.pattern;
    PatternRef source;
    // Type 2 is a shading pattern; every other type goes to Tiling. The pattern matrix is applied
    // first and base after it.
    if (pattern.type() == 2) {
        if (!pattern.shading())
            return false;
        source = ShadingPattern(*pattern.shading(), Then(ToCairo(pattern.matrix()), base), true);
    } else {
        source = Tiling(pattern, colour, base);
    }
    if (!source)
        return false;
    SetDeviceSource(cr, source.get());
    return true;
}

// The sh operator. The clip to the shading's bbox is built in user space, and then the matrix is
// reset to identity. The source's matrix maps device space, so it must see an identity CTM.
void PatternPainter::PaintShading(const Shading& shading, const cairo_matrix_t& user,
                                  double alpha) {
    PatternRef source = ShadingPattern(shading, user, false);
    if (!source)
        return;
    cairo_t* cr = s_.cr;
    CairoSave save(cr);
    if (auto bbox = shading.bbox()) {
        cairo_set_matrix(cr, &user);
        cairo_new_path(cr);
        cairo_rectangle(cr, FixedToDouble(bbox->left), FixedToDouble(bbox->bottom),
                        FixedToDouble(bbox->right) - FixedToDouble(bbox->left),
                        FixedToDouble(bbox->top) - FixedToDouble(bbox->bottom));
        cairo_clip(cr);
    }
    cairo_identity_matrix(cr);
    cairo_set_source(cr, source.get());
    cairo_paint_with_alpha(cr, alpha);
}

// Sends type 1 to Sampled, types 2 and 3 to Gradient, and every other type to Mesh.
PatternRef PatternPainter::ShadingPattern(const Shading& shading, const cairo_matrix_t& to_device,
                                          bool with_background) {
    if (!Usable(to_device) || !shading.colourSpace())
        return {};
    PatternRef p;
    switch (shading.type()) {
        case 1:
            p = Sampled(shading, to_device);
            break;
        case 2:
        case 3:
            p = Gradient(shading, to_device);
            break;
        default:
            p = Mesh(shading, to_device);
            break;
    }
    // Gradient and Mesh build in shading space, so they take the inverse of to_device here.
    // Sampled has already set a matrix that folds in to_device.
    if (p && shading.type() != 1) {
        cairo_matrix_t m = to_device;
        if (!Invert(&m))
            return {};
        cairo_pattern_set_matrix(p.get(), &m);
    }
    return p;
}

// Axial needs 4 coords and radial needs 6; radii are taken as absolute values. Without a Domain, t
// runs over [0, 1].
PatternRef PatternPainter::Gradient(const Shading& shading, const cairo_matrix_t&) {
    const auto& c = shading.coords();
    const bool axial = shading.type() == 2;
    if (c.size() < (axial ? 4u : 6u))
        return {};
    double t0 = 0, t1 = 1;
    if (shading.domain().size() >= 2) {
        t0 = shading.domain()[0];
        t1 = shading.domain()[1];
    }
    const auto [extend0, extend1] = shading.extend();
    // One-sided Extend of an axial shading: the vector is doubled on the
    // other side, which stays transparent, and cairo pads both.
    double x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3];
    // from and to are the cairo offsets where t0 and t1 land. Example: only extend0 is set, on
    // (0,0)-(10,0). The line becomes (0,0)-(20,0), so the colours span offsets 0 to 0.5. A
    // transparent stop sits at 0.5, so PAD paints the t0 colour before 0 and nothing past 10.
    double from = 0, to = 1;
    if (axial && extend0 != extend1) {
        if (extend0) {
            x1 = x0 + 2 * (x1 - x0), y1 = y0 + 2 * (y1 - y0);
            to = 0.5;
        } else {
            x0 = x1 - 2 * (x1 - x0), y0 = y1 - 2 * (y1 - y0);
            from = 0.5;
        }
    }
    PatternRef p(axial ? cairo_pattern_create_linear(x0, y0, x1, y1)
                       : cairo_pattern_create_radial(c[0], c[1], std::fabs(c[2]), c[3], c[4],
                                                     std::fabs(c[5])));
    if (cairo_pattern_status(p.get()) != CAIRO_STATUS_SUCCESS)
        return {};
    const auto& fns = shading.functions();
    // A single one-input type 2 function gets only its two end stops. Every other function set is
    // sampled at 128 evenly spaced t values.
    const bool straight = fns.size() == 1 && fns[0]->type() == 2 && fns[0]->inputs() == 1;
    const int stops = straight ? 2 : kGradientStops;
    const ColourSpace& space = *shading.colourSpace();
    for (int i = 0; i < stops; ++i) {
        // s runs from 0 to 1 inclusive; with 128 stops, i = 64 gives s = 64/127 ≈ 0.504.
        const double s = static_cast<double>(i) / (stops - 1);
        const double t = t0 + s * (t1 - t0);
        const Rgb rgb = s_.colours->ToRgb(space, shading.Evaluate({&t, 1}));
        const double at = from + s * (to - from);
        // A transparent stop at the same offset as the opaque one makes a hard edge. This keeps
        // PAD from painting the side that has no Extend.
        if (i == 0 && from > 0)
            cairo_pattern_add_color_stop_rgba(p.get(), at, rgb.r, rgb.g, rgb.b, 0);
        cairo_pattern_add_color_stop_rgb(p.get(), at, rgb.r, rgb.g, rgb.b);
        if (i == stops - 1 && to < 1)
            cairo_pattern_add_color_stop_rgba(p.get(), at, rgb.r, rgb.g, rgb.b, 0);
    }
    // PAD is used if either side extends; a one-sided Extend is limited by the transparent stops
    // above.
    cairo_pattern_set_extend(p.get(),
                             (extend0 || extend1) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    return p;
}

// Renders a type 1 shading into an image, one sample per cell centre. Each side is ceil(extent ×
// scale), clamped to 2..512. Example: a domain width of 1 at scale 300 gives 300 columns; at scale
// 1000 it gives 512.
PatternRef PatternPainter::Sampled(const Shading& shading, const cairo_matrix_t& to_device) {
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    if (shading.domain().size() >= 4) {
        x0 = shading.domain()[0], x1 = shading.domain()[1];
        y0 = shading.domain()[2], y1 = shading.domain()[3];
    }
    // The negated tests also reject NaN bounds, not only empty or reversed domains.
    if (!(x1 > x0) || !(y1 > y0))
        return {};
    const cairo_matrix_t domain_to_device = Then(ToCairo(shading.matrix()), to_device);
    if (!Usable(domain_to_device))
        return {};
    // As many samples as device pixels, within bounds.
    const double scale = MaxScale(domain_to_device);
    auto side = [&](double extent) {
        return std::clamp(static_cast<int>(std::ceil(extent * scale)), 2, kMaxSampledSide);
    };
    const int w = side(x1 - x0), h = side(y1 - y0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Data is null when cairo could not create the surface.
    if (!data) {
        cairo_surface_destroy(surface);
        return {};
    }
    const ColourSpace& space = *shading.colourSpace();
    for (int row = 0; row < h; ++row) {
        auto* out = reinterpret_cast<std::uint32_t*>(data + row * stride);
        for (int col = 0; col < w; ++col) {
            // Samples are taken at cell centres: column 0 maps to x0 + 0.5 × (x1 − x0) / w.
            const double in[2] = {x0 + (col + 0.5) * (x1 - x0) / w, y0 + (row + 0.5) * (y1 - y0) / h};
            const Rgb rgb = s_.colours->ToRgb(space, shading.Evaluate(in));
            auto byte = [](double v) {
                return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
            };
            // Alpha is always 0xFF, so the premultiplied ARGB32 values need no scaling.
            out[col] = 0xFF000000u | byte(rgb.r) << 16 | byte(rgb.g) << 8 | byte(rgb.b);
        }
    }
    // Cairo has to be told the pixels were written directly.
    cairo_surface_mark_dirty(surface);
    PatternRef p(cairo_pattern_create_for_surface(surface));
    cairo_surface_destroy(surface);
    cairo_matrix_t grid_to_domain;
    // Maps image pixels to domain coordinates, then on to device. The result is inverted because
    // cairo expects device → image.
    cairo_matrix_init(&grid_to_domain, (x1 - x0) / w, 0, 0, (y1 - y0) / h, x0, y0);
    cairo_matrix_t m = Then(grid_to_domain, domain_to_device);
    if (!Invert(&m))
        return {};
    cairo_pattern_set_matrix(p.get(), &m);
    cairo_pattern_set_filter(p.get(), CAIRO_FILTER_BILINEAR);
    return p;
}

// Only uncoloured patterns (paintType 2) are changed. Painting with IN over the whole surface
// keeps the drawn coverage but replaces its colour. The components are read in the pattern space's
// base space. The matrix, clip and operator are left changed on cr, which is destroyed right after
// DrawTiles.
void PatternPainter::Colourise(cairo_t* cr, const Pattern& pattern, const Colour& colour) {
    if (pattern.paintType() != 2)
        return;
    // Uncoloured: the cell's shapes in the colour given with the pattern.
    Rgb rgb;
    if (colour.space && colour.space->base()) {
        std::vector<double> c;
        for (Fixed v : colour.values)
            c.push_back(FixedToDouble(v));
        rgb = s_.colours->ToRgb(*colour.space->base(), c);
    }
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_IN);
    cairo_set_source_rgb(cr, rgb.r, rgb.g, rgb.b);
    cairo_paint(cr);
}

// The content is read once, then drawn for each tile index pair with both bounds inclusive. Each
// tile is shifted by i·|xStep|, j·|yStep| in pattern space and clipped to the bbox. s_.cr is
// redirected to cr while drawing and restored afterwards. A tile that throws is counted and the
// others still draw.
void PatternPainter::DrawTiles(cairo_t* cr, const Pattern& pattern, const Colour& colour,
                               const cairo_matrix_t& base, double i0, double i1, double j0,
                               double j1) {
    const ElementList content = content_.ReadForm(pattern.cos());
    const FixedRect box = pattern.bbox();
    const double left = FixedToDouble(box.left), right = FixedToDouble(box.right);
    const double bottom = FixedToDouble(box.bottom), top = FixedToDouble(box.top);
    cairo_t* saved = s_.cr;
    s_.cr = cr;
    for (double i = i0; i <= i1; ++i) {
        for (double j = j0; j <= j1; ++j) {
            cairo_matrix_t shift;
            cairo_matrix_init_translate(&shift, i * std::fabs(pattern.xStep()),
                                        j * std::fabs(pattern.yStep()));
            const cairo_matrix_t tile = Then(shift, base);
            CairoSave save(cr);
            cairo_set_matrix(cr, &tile);
            cairo_rectangle(cr, left, bottom, right - left, top - bottom);
            cairo_clip(cr);
            // The clip is kept, but the CTM is reset, because Draw receives the tile's transform
            // as its argument.
            cairo_identity_matrix(cr);
            try {
                content_.Draw(content, tile);
            } catch (const std::exception&) {
                ++s_.report->failed_elements;
            }
        }
    }
    s_.cr = saved;
    Colourise(cr, pattern, colour);
}

// Finds the device rectangle to cover and the tile indices that reach it. It draws all of those
// tiles as vectors into one surface. If there are too many tiles or pixels, it falls back to
// TilingRepeat's repeated cell.
PatternRef PatternPainter::Tiling(const Pattern& pattern, const Colour& colour,
                                  const cairo_matrix_t& base) {
    const cairo_matrix_t to_device = Then(ToCairo(pattern.matrix()), base);
    const double xstep = std::fabs(pattern.xStep()), ystep = std::fabs(pattern.yStep());
    // The negated comparisons also reject NaN steps.
    if (!Usable(to_device) || !(xstep > 1e-6) || !(ystep > 1e-6) || !std::isfinite(xstep) ||
        !std::isfinite(ystep))
        return {};
    // The device area to cover: the clip, narrowed to the current path.
    cairo_t* cr = s_.cr;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    {
        CairoSave save(cr);
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    }
    double ux1 = 0, uy1 = 0, ux2 = 0, uy2 = 0;
    // Path extents are in user space. An empty path gives a zero box and skips the narrowing.
    cairo_path_extents(cr, &ux1, &uy1, &ux2, &uy2);
    if (ux2 > ux1 || uy2 > uy1) {
        double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
        for (auto [cx, cy] : {std::pair<double, double>{ux1, uy1}, {ux2, uy1}, {ux1, uy2}, {ux2, uy2}}) {
            cairo_user_to_device(cr, &cx, &cy);
            lx = std::min(lx, cx), hx = std::max(hx, cx);
            ly = std::min(ly, cy), hy = std::max(hy, cy);
        }
        // Strokes reach past the path by half their width.
        double pad = cairo_get_line_width(cr), pad_y = 0;
        cairo_user_to_device_distance(cr, &pad, &pad_y);
        // Example: a line width of 1 under a scale of 2 maps to (2,0), giving pad 2 + 2 = 4
        // pixels.
        pad = std::hypot(pad, pad_y) + 2;
        // Only narrows: the area never grows past the clip extents.
        x1 = std::max(x1, lx - pad), y1 = std::max(y1, ly - pad);
        x2 = std::min(x2, hx + pad), y2 = std::min(y2, hy + pad);
    }
    const int ax = static_cast<int>(std::floor(x1)), ay = static_cast<int>(std::floor(y1));
    const int aw = static_cast<int>(std::ceil(x2)) - ax, ah = static_cast<int>(std::ceil(y2)) - ay;
    if (aw <= 0 || ah <= 0)
        return {};
    // The tiles that reach into the area, found in pattern space.
    cairo_matrix_t from_device = to_device;
    // Usable was checked earlier, but inversion can still fail, and then no pattern is made.
    if (cairo_matrix_invert(&from_device) != CAIRO_STATUS_SUCCESS)
        return {};
    double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
    for (auto [cx, cy] : {std::pair<double, double>{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}}) {
        cairo_matrix_transform_point(&from_device, &cx, &cy);
        lo_x = std::min(lo_x, cx), hi_x = std::max(hi_x, cx);
        lo_y = std::min(lo_y, cy), hi_y = std::max(hi_y, cy);
    }
    const FixedRect box = pattern.bbox();
    const double left = FixedToDouble(box.left), right = FixedToDouble(box.right);
    const double bottom = FixedToDouble(box.bottom), top = FixedToDouble(box.top);
    // Tile i spans [left + i·xstep, right + i·xstep]. Example: bbox 0..10, xstep 10, area x 25..47
    // gives i0 = floor(15/10) = 1 and i1 = ceil(47/10) = 5.
    const double i0 = std::floor((lo_x - right) / xstep), i1 = std::ceil((hi_x - left) / xstep);
    const double j0 = std::floor((lo_y - top) / ystep), j1 = std::ceil((hi_y - bottom) / ystep);
    const double tiles = (i1 - i0 + 1) * (j1 - j0 + 1);
    // Written negated so that a NaN or infinite tile count also goes to TilingRepeat.
    if (!(tiles <= kMaxDirectTiles) ||
        static_cast<double>(aw) * ah > static_cast<double>(s_.options->max_offscreen_pixels))
        return TilingRepeat(pattern, colour, base);
    // Drawing happens only if Enter accepts the pattern's stream, and each successful Enter is
    // paired with Leave below.
    if (!s_.Enter(pattern.cos()))
        return {};
    // Every tile drawn as vectors into a surface over the area: exact at
    // any matrix, where a repeated cell image would be resampled.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, aw, ah);
    cairo_t* area = cairo_create(surface);
    cairo_matrix_t shift_area;
    cairo_matrix_init_translate(&shift_area, -ax, -ay);
    // The device pixel (ax, ay) becomes the surface origin.
    const cairo_matrix_t area_base = Then(to_device, shift_area);
    DrawTiles(area, pattern, colour, area_base, i0, i1, j0, j1);
    cairo_destroy(area);
    s_.Leave();
    PatternRef p(cairo_pattern_create_for_surface(surface));
    cairo_surface_destroy(surface);
    cairo_matrix_t at;
    // Surface patterns default to no extend, so nothing is painted outside the drawn area.
    cairo_matrix_init_translate(&at, -ax, -ay);
    cairo_pattern_set_matrix(p.get(), &at);
    return p;
}

// Draws one xstep × ystep cell at device resolution and repeats it. Each scale is the length of a
// column of to_device. Example: xstep 10 with sx 3.2 gives cw = 32.
PatternRef PatternPainter::TilingRepeat(const Pattern& pattern, const Colour& colour,
                                        const cairo_matrix_t& base) {
    const cairo_matrix_t to_device = Then(ToCairo(pattern.matrix()), base);
    const double xstep = std::fabs(pattern.xStep()), ystep = std::fabs(pattern.yStep());
    if (!Usable(to_device) || !(xstep > 1e-6) || !(ystep > 1e-6) || !std::isfinite(xstep) ||
        !std::isfinite(ystep))
        return {};
    // The cell at device resolution, made smaller when it would be too large.
    double sx = std::hypot(to_device.xx, to_device.yx);
    double sy = std::hypot(to_device.xy, to_device.yy);
    double cw = std::max(1.0, std::round(xstep * sx)), ch = std::max(1.0, std::round(ystep * sy));
    const double limit = static_cast<double>(s_.options->max_offscreen_pixels);
    if (cw * ch > limit) {
        // Both sides shrink by the same factor. Example: 4000×4000 with a limit of 4,000,000 gives
        // shrink 0.5, so 2000×2000. The check after the floor catches sides held at 1 by the max.
        const double shrink = std::sqrt(limit / (cw * ch));
        cw = std::max(1.0, std::floor(cw * shrink));
        ch = std::max(1.0, std::floor(ch * shrink));
        if (cw * ch > limit) {
            ++s_.report->skipped_oversized;
            return {};
        }
    }
    if (!s_.Enter(pattern.cos()))
        return {};
    const int w = static_cast<int>(cw), h = static_cast<int>(ch);
    cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(cell);
    cairo_matrix_t to_cell;
    cairo_matrix_init_scale(&to_cell, cw / xstep, ch / ystep);
    // The content is drawn once for each tile its box reaches into, so the
    // cell holds everything that wraps into it.
    const FixedRect box = pattern.bbox();
    // kx0..kx1 are the step periods the bbox touches. A copy shifted by −k brings period k into
    // the cell, with at most four shifts per axis. Example: box −5..15 with xstep 10 gives kx0 =
    // −1 and kx1 = 1, so i runs −1..1.
    const double kx0 = std::floor(FixedToDouble(box.left) / xstep);
    const double kx1 = std::floor(FixedToDouble(box.right) / xstep);
    const double ky0 = std::floor(FixedToDouble(box.bottom) / ystep);
    const double ky1 = std::floor(FixedToDouble(box.top) / ystep);
    DrawTiles(cr, pattern, colour, to_cell, -kx1, -std::max(kx0, kx1 - 3), -ky1,
              -std::max(ky0, ky1 - 3));
    cairo_destroy(cr);
    s_.Leave();
    PatternRef p(cairo_pattern_create_for_surface(cell));
    cairo_surface_destroy(cell);
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_REPEAT);
    // The filter follows the smooth_images setting: GOOD when smoothing, otherwise NEAREST.
    cairo_pattern_set_filter(p.get(), s_.smooth_images ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_matrix_t from_cell;
    // Cell pixels back to pattern space, then to device, inverted for cairo's device → cell
    // direction.
    cairo_matrix_init_scale(&from_cell, xstep / cw, ystep / ch);
    cairo_matrix_t m = Then(from_cell, to_device);
    if (!Invert(&m))
        return {};
    cairo_pattern_set_matrix(p.get(), &m);
    return p;
}

}  // namespace orvel::pdf::render
