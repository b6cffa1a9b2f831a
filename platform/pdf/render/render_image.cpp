// Images: samples through /Decode and the colour space to premultiplied
// ARGB with /SMask, /Mask (stencil or colour key) as alpha; stencil masks
// (ImageMask) painted in the fill colour or pattern.
#include <algorithm>
#include <cmath>

#include "platform/pdf/error.h"
#include "platform/pdf/render/render_painters.h"

namespace orvel::pdf::render {

namespace {

// cairo's image surfaces end at 32767 pixels a side; larger images are
// thinned to this.
constexpr int kMaxSurfaceSide = 16384;

// Reads the samples of one row as integers.
class SampleRow {
public:
    SampleRow(const ImageElement& image, const std::vector<std::uint8_t>& samples)
        : samples_(samples), row_bytes_(image.rowBytes()), bpc_(image.bits_per_component),
          n_(image.components()) {}
    // Component `c` of pixel `x` in row `y`.
    std::uint32_t At(int y, int x, int c) const {
        const std::size_t index = static_cast<std::size_t>(x) * n_ + c;
        const std::size_t row = static_cast<std::size_t>(y) * row_bytes_;
        switch (bpc_) {
            case 8:
                return samples_[row + index];
            case 16:
                return samples_[row + index * 2] << 8 | samples_[row + index * 2 + 1];
            default: {
                const std::size_t bit = index * bpc_;
                const std::uint8_t byte = samples_[row + bit / 8];
                const int shift = 8 - bpc_ - static_cast<int>(bit % 8);
                return (byte >> shift) & ((1u << bpc_) - 1);
            }
        }
    }

private:
    const std::vector<std::uint8_t>& samples_;
    std::size_t row_bytes_;
    int bpc_;
    int n_;
};

// The decode range of component c: /Decode, else the space's default.
std::pair<double, double> DecodeRange(const ImageElement& image, int c) {
    if (image.decode.size() >= static_cast<std::size_t>(2 * (c + 1)))
        return {image.decode[2 * c], image.decode[2 * c + 1]};
    if (image.colour_space) {
        const ColourSpace& space = *image.colour_space;
        if (space.family() == ColourFamily::kIndexed)
            return {0.0, std::ldexp(1.0, image.bits_per_component) - 1};
        if (space.family() == ColourFamily::kLab) {
            const auto& r = space.lab().range;
            if (c == 0)
                return {0.0, 100.0};
            return c == 1 ? std::pair<double, double>{r[0], r[1]}
                          : std::pair<double, double>{r[2], r[3]};
        }
    }
    return {0.0, 1.0};
}

// Mask bits (stencil masks and /Mask images): true where the image paints.
class StencilBits {
public:
    explicit StencilBits(const ImageElement& mask)
        : mask_(mask), samples_(mask.samples()), row_(mask, samples_),
          paint_value_(!mask.decode.empty() && mask.decode[0] > mask.decode[1] ? 1u : 0u) {}
    bool Paints(int y, int x) const { return row_.At(y, x, 0) == paint_value_; }
    const ImageElement& image() const { return mask_; }

private:
    const ImageElement& mask_;
    const std::vector<std::uint8_t>& samples_;
    SampleRow row_;
    std::uint32_t paint_value_;
};

struct SurfaceRef {
    cairo_surface_t* s = nullptr;
    ~SurfaceRef() {
        if (s)
            cairo_surface_destroy(s);
    }
};

// Pixel d of a row of `to` pixels in a row of `from` pixels (nearest).
int Pick(int d, int to, int from) {
    return to == from ? d : static_cast<int>(static_cast<long long>(d) * from / to);
}

}  // namespace

cairo_filter_t ImagePainter::Filter(const ImageElement& image, const cairo_matrix_t& user) const {
    if (!s_.smooth_images)
        return CAIRO_FILTER_NEAREST;
    if (image.interpolate)
        return CAIRO_FILTER_GOOD;
    // Images enlarged four times or more keep their hard pixel edges.
    const double sx = std::hypot(user.xx, user.yx) / image.width;
    const double sy = std::hypot(user.xy, user.yy) / image.height;
    if (sx >= 4 || sy >= 4)
        return CAIRO_FILTER_NEAREST;
    return CAIRO_FILTER_GOOD;
}

void ImagePainter::Draw(const ImageElement& image, const cairo_matrix_t& user,
                        const cairo_matrix_t& base, double alpha) {
    if (image.width <= 0 || image.height <= 0)
        return;
    // The size drawn: the image, thinned when cairo or the limits ask.
    int w = image.width, h = image.height;
    const double max_pixels = static_cast<double>(s_.options->max_offscreen_pixels);
    double shrink = std::min({1.0, static_cast<double>(kMaxSurfaceSide) / w,
                              static_cast<double>(kMaxSurfaceSide) / h});
    if (static_cast<double>(w) * h * shrink * shrink > max_pixels)
        shrink = std::sqrt(max_pixels / (static_cast<double>(w) * h));
    if (shrink < 1.0) {
        w = std::max(1, static_cast<int>(w * shrink));
        h = std::max(1, static_cast<int>(h * shrink));
    }
    const std::vector<std::uint8_t>& samples = image.samples();  // throws Error: counted
    SampleRow row(image, samples);

    cairo_t* cr = s_.cr;
    SurfaceRef surface;
    surface.s = cairo_image_surface_create(image.image_mask ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32,
                                           w, h);
    unsigned char* data = cairo_image_surface_get_data(surface.s);
    const int stride = cairo_image_surface_get_stride(surface.s);
    if (!data) {
        ++s_.report->skipped_oversized;
        return;
    }
    if (image.image_mask) {
        StencilBits bits(image);
        for (int y = 0; y < h; ++y) {
            unsigned char* out = data + static_cast<std::size_t>(y) * stride;
            const int sy = Pick(y, h, image.height);
            for (int x = 0; x < w; ++x)
                out[x] = bits.Paints(sy, Pick(x, w, image.width)) ? 255 : 0;
        }
    } else {
        if (!image.colour_space)
            return;
        const ColourSpace& space = *image.colour_space;
        const int n = image.components();
        const double max = std::ldexp(1.0, image.bits_per_component) - 1;
        std::vector<std::pair<double, double>> ranges;
        for (int c = 0; c < n; ++c)
            ranges.push_back(DecodeRange(image, c));
        // One-component images (grey, indexed, spot colours) of up to 8
        // bits go through a table of every sample value.
        std::vector<std::uint8_t> table;
        if (n == 1 && image.bits_per_component <= 8) {
            const int levels = 1 << image.bits_per_component;
            std::vector<double> values(static_cast<std::size_t>(levels));
            for (int v = 0; v < levels; ++v)
                values[v] = ranges[0].first + v * (ranges[0].second - ranges[0].first) / max;
            table.resize(static_cast<std::size_t>(levels) * 3);
            s_.colours->RowToRgb(space, values, table, static_cast<std::size_t>(levels));
        }
        const bool direct_rgb = space.family() == ColourFamily::kDeviceRGB &&
                                image.bits_per_component == 8 && image.decode.empty();
        std::vector<double> comps(static_cast<std::size_t>(w) * n);
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * 3);
        std::unique_ptr<StencilBits> stencil;
        if (image.mask)
            stencil = std::make_unique<StencilBits>(*image.mask);
        const std::vector<std::uint8_t>* smask_samples = image.smask ? &image.smask->samples() : nullptr;
        std::unique_ptr<SampleRow> smask_row;
        double smask_max = 1;
        bool smask_invert = false;
        if (smask_samples) {
            smask_row = std::make_unique<SampleRow>(*image.smask, *smask_samples);
            smask_max = std::ldexp(1.0, image.smask->bits_per_component) - 1;
            smask_invert = image.smask->decode.size() >= 2 &&
                           image.smask->decode[0] > image.smask->decode[1];
        }
        const bool key = image.colour_key.size() == static_cast<std::size_t>(2 * n);
        for (int y = 0; y < h; ++y) {
            const int sy = Pick(y, h, image.height);
            if (direct_rgb) {
                for (int x = 0; x < w; ++x) {
                    const int sx = Pick(x, w, image.width);
                    for (int c = 0; c < 3; ++c)
                        rgb[x * 3 + c] = static_cast<std::uint8_t>(row.At(sy, sx, c));
                }
            } else if (!table.empty()) {
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t v = row.At(sy, Pick(x, w, image.width), 0);
                    std::copy_n(&table[v * 3], 3, &rgb[x * 3]);
                }
            } else {
                for (int x = 0; x < w; ++x) {
                    const int sx = Pick(x, w, image.width);
                    for (int c = 0; c < n; ++c)
                        comps[x * n + c] =
                            ranges[c].first + row.At(sy, sx, c) * (ranges[c].second - ranges[c].first) / max;
                }
                s_.colours->RowToRgb(space, comps, rgb, static_cast<std::size_t>(w));
            }
            auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
            for (int x = 0; x < w; ++x) {
                const int sx = Pick(x, w, image.width);
                unsigned a = 255;
                if (key) {
                    bool inside = true;
                    for (int c = 0; c < n && inside; ++c) {
                        const auto v = static_cast<int>(row.At(sy, sx, c));
                        inside = v >= image.colour_key[2 * c] && v <= image.colour_key[2 * c + 1];
                    }
                    if (inside)
                        a = 0;
                }
                if (stencil) {
                    const ImageElement& m = stencil->image();
                    if (!stencil->Paints(Pick(sy, image.height, m.height), Pick(sx, image.width, m.width)))
                        a = 0;
                }
                if (smask_row) {
                    const ImageElement& m = *image.smask;
                    const double v =
                        smask_row->At(Pick(sy, image.height, m.height), Pick(sx, image.width, m.width), 0) /
                        smask_max;
                    a = a * static_cast<unsigned>(std::lround((smask_invert ? 1 - v : v) * 255)) / 255;
                }
                const unsigned r = rgb[x * 3] * a / 255, g = rgb[x * 3 + 1] * a / 255,
                               b = rgb[x * 3 + 2] * a / 255;
                out[x] = a << 24 | r << 16 | g << 8 | b;
            }
        }
    }
    cairo_surface_mark_dirty(surface.s);

    // Image space: the unit square, row 0 at its top.
    PatternRef pattern(cairo_pattern_create_for_surface(surface.s));
    cairo_matrix_t to_pixels;
    cairo_matrix_init(&to_pixels, w, 0, 0, -h, 0, h);
    cairo_pattern_set_matrix(pattern.get(), &to_pixels);
    cairo_pattern_set_filter(pattern.get(), Filter(image, user));
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);

    CairoSave save(cr);
    if (image.image_mask) {
        if (!patterns_.SetSource(image.gstate.fill, alpha, base))
            return;
        cairo_set_matrix(cr, &user);
        cairo_new_path(cr);
        cairo_rectangle(cr, 0, 0, 1, 1);
        cairo_clip(cr);
        cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_NONE);
        cairo_mask(cr, pattern.get());
        return;
    }
    cairo_set_matrix(cr, &user);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, 1, 1);
    cairo_clip(cr);
    cairo_set_source(cr, pattern.get());
    cairo_paint_with_alpha(cr, alpha);
}

}  // namespace orvel::pdf::render
