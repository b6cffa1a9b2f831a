// Soft masks of the graphic state: the mask group drawn offscreen over the
// current clip's area, turned into an alpha mask by its luminosity (over
// the backdrop colour) or by its own alpha, through the transfer function.
// A mask painted through again is taken from those kept for the page, and
// drawn over all of the page that its group covers the second time it is
// needed outside the area it was drawn over.
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/pdf/function.h"
#include "platform/pdf/render/render_painters.h"
#include "platform/pdf/shading.h"

namespace orvel::pdf::render {

namespace {

// The offscreen area: the current clip's extents in device pixels.
bool ClipArea(cairo_t* cr, PixelArea* area) {
    CairoSave save(cr);
    cairo_identity_matrix(cr);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    if (!(x2 > x1) || !(y2 > y1))
        return false;
    area->x = static_cast<int>(std::floor(x1));
    area->y = static_cast<int>(std::floor(y1));
    area->width = static_cast<int>(std::ceil(x2)) - area->x;
    area->height = static_cast<int>(std::ceil(y2)) - area->y;
    return !area->Empty();
}

// The device pixels of the mask group's bounding box (null: no box, or one
// beyond the reach of an int).
std::optional<PixelArea> GroupArea(const CosObject& group, const cairo_matrix_t& mask_base) {
    const CosObject dict = group.streamDict();
    const auto bbox = RectFromCos(dict.get("BBox"));
    const cairo_matrix_t inner =
        Then(ToCairo(MatrixFromCos(dict.get("Matrix")).value_or(kFixedIdentity)), mask_base);
    if (!bbox || !Usable(inner))
        return std::nullopt;
    double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
    for (double x : {FixedToDouble(bbox->left), FixedToDouble(bbox->right)}) {
        for (double y : {FixedToDouble(bbox->bottom), FixedToDouble(bbox->top)}) {
            double dx = x, dy = y;
            cairo_matrix_transform_point(&inner, &dx, &dy);
            lx = std::min(lx, dx), hx = std::max(hx, dx);
            ly = std::min(ly, dy), hy = std::max(hy, dy);
        }
    }
    constexpr double kReach = 1 << 24;
    if (!(lx > -kReach && ly > -kReach && hx < kReach && hy < kReach))
        return std::nullopt;
    const int left = static_cast<int>(std::floor(lx)), top = static_cast<int>(std::floor(ly));
    return PixelArea{left, top, static_cast<int>(std::ceil(hx)) - left,
                     static_cast<int>(std::ceil(hy)) - top};
}

// The transfer function as a table of 256 entries; identity without one.
std::array<std::uint8_t, 256> Transfer(const CosObject& tr) {
    std::array<std::uint8_t, 256> table;
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(i);
    if (tr.isNull() || tr.isName())
        return table;
    try {
        auto f = PdfFunction::FromCos(tr);
        for (int i = 0; i < 256; ++i) {
            const double in = i / 255.0;
            double out = in;
            f->Evaluate({&in, 1}, {&out, 1});
            table[i] = static_cast<std::uint8_t>(std::lround(std::clamp(out, 0.0, 1.0) * 255));
        }
    } catch (const std::exception&) {
    }
    return table;
}

}  // namespace

PatternRef ContentPainter::SoftMask(const ExtGraphicState& ext, const cairo_matrix_t& base) {
    const CosObject& smask = ext.soft_mask;
    if (!smask.get("G").isStream())
        return {};
    PixelArea area;
    if (!ClipArea(s_.cr, &area))
        return {};
    const cairo_matrix_t mask_base = Then(ToCairo(ext.soft_mask_matrix), base);
    SoftMaskCache* kept = s_.soft_masks;
    if (!kept) {
        cairo_surface_t* alpha = DrawSoftMask(smask, mask_base, area);
        return alpha ? PatternRef(DrawnMask(alpha, area).Pattern()) : PatternRef();
    }
    SoftMaskKey key{smask, mask_base, s_.open()};
    if (const DrawnMask* drawn = kept->Find(key)) {
        if (drawn->area().Holds(area))
            return PatternRef(drawn->Pattern());
        // Painted through once more, out of the area drawn: drawn again over as much of
        // the page as its group covers, where the shapes after this one find it. (A mask
        // of one small object stays small.)
        PixelArea reach{0, 0, s_.device_width, s_.device_height};
        if (const auto box = GroupArea(smask.get("G"), mask_base))
            reach = reach.Common(*box);
        const PixelArea wide = area.Joined(drawn->area()).Joined(reach);
        if (wide.Pixels() <= s_.options->max_offscreen_pixels)
            area = wide;
    }
    cairo_surface_t* alpha = DrawSoftMask(smask, mask_base, area);
    if (!alpha)
        return {};
    return PatternRef(kept->Keep(std::move(key), alpha, area)->Pattern());
}

cairo_surface_t* ContentPainter::DrawSoftMask(const CosObject& smask,
                                              const cairo_matrix_t& mask_base,
                                              const PixelArea& area) {
    const CosObject group = smask.get("G");
    const int x = area.x, y = area.y, w = area.width, h = area.height;
    if (area.Pixels() > s_.options->max_offscreen_pixels) {
        ++s_.report->skipped_oversized;
        return nullptr;
    }
    ++s_.report->soft_masks_drawn;
    const bool luminosity = !smask.get("S").isName("Alpha");
    cairo_surface_t* drawn = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_set_device_offset(drawn, -x, -y);
    cairo_t* cr = cairo_create(drawn);
    if (luminosity) {
        // The backdrop colour in the group's colour space; black without one.
        Rgb backdrop;
        const CosObject bc = smask.get("BC");
        const auto space = ColourSpace::FromCos(group.streamDict().get("Group").get("CS"),
                                                s_.page_resources.get("ColorSpace"));
        if (bc.isArray() && space) {
            std::vector<double> c;
            for (const CosObject& v : bc.elements())
                c.push_back(v.numberValue(0));
            backdrop = s_.colours->ToRgb(*space, c);
        }
        cairo_set_source_rgb(cr, backdrop.r, backdrop.g, backdrop.b);
        cairo_paint(cr);
    }
    const CosObject dict = group.streamDict();
    const cairo_matrix_t inner =
        Then(ToCairo(MatrixFromCos(dict.get("Matrix")).value_or(kFixedIdentity)), mask_base);
    if (Usable(inner)) {
        cairo_t* saved = s_.cr;
        s_.cr = cr;
        if (auto bbox = RectFromCos(dict.get("BBox"))) {
            cairo_set_matrix(cr, &inner);
            cairo_rectangle(cr, FixedToDouble(bbox->left), FixedToDouble(bbox->bottom),
                            FixedToDouble(bbox->right) - FixedToDouble(bbox->left),
                            FixedToDouble(bbox->top) - FixedToDouble(bbox->bottom));
            cairo_clip(cr);
            cairo_identity_matrix(cr);
        }
        if (s_.Enter(group)) {
            try {
                Draw(ReadForm(group), inner);
            } catch (const std::exception&) {
                ++s_.report->failed_elements;
            }
            s_.Leave();
        }
        s_.cr = saved;
    }
    cairo_destroy(cr);
    cairo_surface_flush(drawn);

    const auto transfer = Transfer(smask.get("TR"));
    cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    const unsigned char* src = cairo_image_surface_get_data(drawn);
    unsigned char* dst = cairo_image_surface_get_data(alpha);
    const int src_stride = cairo_image_surface_get_stride(drawn);
    const int dst_stride = cairo_image_surface_get_stride(alpha);
    if (src && dst) {
        for (int row = 0; row < h; ++row) {
            const auto* s = reinterpret_cast<const std::uint32_t*>(src + row * src_stride);
            unsigned char* d = dst + row * dst_stride;
            for (int col = 0; col < w; ++col) {
                const std::uint32_t p = s[col];
                int v;
                if (luminosity) {
                    // Opaque over the backdrop, so no unpremultiplying.
                    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                    v = (r * 77 + g * 151 + b * 28 + 128) >> 8;
                } else {
                    v = static_cast<int>(p >> 24);
                }
                d[col] = transfer[static_cast<std::size_t>(std::clamp(v, 0, 255))];
            }
        }
    }
    cairo_surface_mark_dirty(alpha);
    cairo_surface_destroy(drawn);
    return alpha;
}

}  // namespace orvel::pdf::render
