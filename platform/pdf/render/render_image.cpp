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

// The samples to draw. Where the data ends early, the rest of the image is drawn with every
// bit set, as other readers do (white in grey and RGB), rather than with the zeros the
// samples are padded with; `storage` then holds that copy.
const std::vector<std::uint8_t>& DrawnSamples(const ImageElement& image,
                                              std::vector<std::uint8_t>& storage) {
    const std::vector<std::uint8_t>& samples = image.samples();
    const std::size_t decoded = image.decodedBytes();
    if (decoded >= samples.size())
        return samples;
    storage = samples;
    std::fill(storage.begin() + static_cast<std::ptrdiff_t>(decoded), storage.end(), 0xFF);
    return storage;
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

// An image's pixels as premultiplied ARGB (stencil masks: alpha only, in
// the top byte), through /Decode, the colour space and the masks, a row of
// chosen columns at a time.
class PixelSource {
public:
    PixelSource(const ImageElement& image, ColourConverter& colours)
        : image_(image), colours_(colours), samples_(DrawnSamples(image, padded_)),
          row_(image, samples_) {
        if (image.image_mask) {
            stencil_self_ = std::make_unique<StencilBits>(image);
            return;
        }
        if (!image.colour_space)
            return;
        const ColourSpace& space = *image.colour_space;
        n_ = image.components();
        max_ = std::ldexp(1.0, image.bits_per_component) - 1;
        for (int c = 0; c < n_; ++c)
            ranges_.push_back(DecodeRange(image, c));
        // One-component images (grey, indexed, spot colours) of up to 8
        // bits go through a table of every sample value.
        if (n_ == 1 && image.bits_per_component <= 8) {
            const int levels = 1 << image.bits_per_component;
            std::vector<double> values(static_cast<std::size_t>(levels));
            for (int v = 0; v < levels; ++v)
                values[v] = ranges_[0].first + v * (ranges_[0].second - ranges_[0].first) / max_;
            table_.resize(static_cast<std::size_t>(levels) * 3);
            colours_.RowToRgb(space, values, table_, static_cast<std::size_t>(levels));
        }
        direct_rgb_ = space.family() == ColourFamily::kDeviceRGB &&
                      image.bits_per_component == 8 && image.decode.empty();
        if (image.mask)
            stencil_ = std::make_unique<StencilBits>(*image.mask);
        if (image.smask) {
            smask_row_ = std::make_unique<SampleRow>(*image.smask, image.smask->samples());
            smask_max_ = std::ldexp(1.0, image.smask->bits_per_component) - 1;
            smask_invert_ = image.smask->decode.size() >= 2 &&
                            image.smask->decode[0] > image.smask->decode[1];
        }
        key_ = image.colour_key.size() == static_cast<std::size_t>(2 * n_);
        usable_ = true;
    }

    // False for an image without a colour space (nothing to draw).
    bool usable() const { return usable_ || stencil_self_ != nullptr; }

    // The pixels of source row `sy` at the source columns `cols`, into
    // `out` (room for `cols.size()` of them).
    void Row(int sy, const std::vector<int>& cols, std::uint32_t* out) {
        const std::size_t w = cols.size();
        if (stencil_self_) {
            for (std::size_t x = 0; x < w; ++x)
                out[x] = stencil_self_->Paints(sy, cols[x]) ? 0xFF000000u : 0;
            return;
        }
        rgb_.resize(w * 3);
        if (direct_rgb_) {
            for (std::size_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb_[x * 3 + c] = static_cast<std::uint8_t>(row_.At(sy, cols[x], c));
        } else if (!table_.empty()) {
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint32_t v = row_.At(sy, cols[x], 0);
                std::copy_n(&table_[v * 3], 3, &rgb_[x * 3]);
            }
        } else {
            comps_.resize(w * n_);
            for (std::size_t x = 0; x < w; ++x)
                for (int c = 0; c < n_; ++c)
                    comps_[x * n_ + c] = ranges_[c].first + row_.At(sy, cols[x], c) *
                                                                (ranges_[c].second - ranges_[c].first) /
                                                                max_;
            colours_.RowToRgb(*image_.colour_space, comps_, rgb_, w);
        }
        for (std::size_t x = 0; x < w; ++x) {
            const int sx = cols[x];
            unsigned a = 255;
            if (key_) {
                bool inside = true;
                for (int c = 0; c < n_ && inside; ++c) {
                    const auto v = static_cast<int>(row_.At(sy, sx, c));
                    inside = v >= image_.colour_key[2 * c] && v <= image_.colour_key[2 * c + 1];
                }
                if (inside)
                    a = 0;
            }
            if (stencil_) {
                const ImageElement& m = stencil_->image();
                if (!stencil_->Paints(Pick(sy, image_.height, m.height),
                                      Pick(sx, image_.width, m.width)))
                    a = 0;
            }
            if (smask_row_) {
                const ImageElement& m = *image_.smask;
                const double v = smask_row_->At(Pick(sy, image_.height, m.height),
                                                Pick(sx, image_.width, m.width), 0) /
                                 smask_max_;
                a = a * static_cast<unsigned>(std::lround((smask_invert_ ? 1 - v : v) * 255)) / 255;
            }
            const unsigned r = rgb_[x * 3] * a / 255, g = rgb_[x * 3 + 1] * a / 255,
                           b = rgb_[x * 3 + 2] * a / 255;
            out[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }

private:
    const ImageElement& image_;
    ColourConverter& colours_;
    std::vector<std::uint8_t> padded_;  // the samples, when the data ends early
    const std::vector<std::uint8_t>& samples_;
    SampleRow row_;
    bool usable_ = false;
    std::unique_ptr<StencilBits> stencil_self_;  // the image is a stencil mask
    int n_ = 1;
    double max_ = 1;
    std::vector<std::pair<double, double>> ranges_;
    std::vector<std::uint8_t> table_;
    bool direct_rgb_ = false;
    std::unique_ptr<StencilBits> stencil_;  // /Mask as an image
    std::unique_ptr<SampleRow> smask_row_;
    double smask_max_ = 1;
    bool smask_invert_ = false;
    bool key_ = false;
    std::vector<double> comps_;
    std::vector<std::uint8_t> rgb_;
};

// The source pixels each surface pixel covers along one axis: `factor`
// of them from `first` on (fewer at the far end of `source`).
struct Spans {
    std::vector<int> start;
    std::vector<int> count;
};

Spans MakeSpans(int first, int source, int factor) {
    Spans spans;
    for (int i = 0; i < source; i += factor) {
        spans.start.push_back(first + i);
        spans.count.push_back(std::min(factor, source - i));
    }
    return spans;
}

// Fills a surface from the source area (x0, y0, sw, sh), each surface
// pixel made of fx x fy source pixels: their mean (premultiplied values
// average straight), or the one in their middle when `average` is off.
// `alpha_only`: an A8 surface.
void Resample(PixelSource& source, int x0, int y0, int sw, int sh, int fx, int fy, bool average,
              bool alpha_only, unsigned char* data, int stride) {
    const Spans xs = MakeSpans(x0, sw, fx), ys = MakeSpans(y0, sh, fy);
    const int w = static_cast<int>(xs.start.size()), h = static_cast<int>(ys.start.size());
    // The source columns read: all of each span, or its middle one.
    std::vector<int> cols, first(static_cast<std::size_t>(w) + 1);
    for (int x = 0; x < w; ++x) {
        first[x] = static_cast<int>(cols.size());
        if (average) {
            for (int k = 0; k < xs.count[x]; ++k)
                cols.push_back(xs.start[x] + k);
        } else {
            cols.push_back(xs.start[x] + xs.count[x] / 2);
        }
    }
    first[w] = static_cast<int>(cols.size());
    std::vector<std::uint32_t> row(cols.size());
    if (!average || (fx == 1 && fy == 1)) {
        // One source pixel to each surface pixel: its value as it is, the
        // colour rows written straight into the surface.
        for (int y = 0; y < h; ++y) {
            const int sy = ys.start[y] + ys.count[y] / 2;  // the row itself when averaging
            unsigned char* out = data + static_cast<std::size_t>(y) * stride;
            if (!alpha_only) {
                source.Row(sy, cols, reinterpret_cast<std::uint32_t*>(out));
                continue;
            }
            source.Row(sy, cols, row.data());
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<unsigned char>(row[static_cast<std::size_t>(x)] >> 24);
        }
        return;
    }
    // 64-bit sums: one pixel of a huge image drawn tiny holds millions.
    std::vector<std::uint64_t> sum(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        const int rows = ys.count[y];
        for (int k = 0; k < rows; ++k) {
            source.Row(ys.start[y] + k, cols, row.data());
            for (int x = 0; x < w; ++x) {
                std::uint64_t* s = &sum[static_cast<std::size_t>(x) * 4];
                for (int j = first[x]; j < first[x + 1]; ++j) {
                    const std::uint32_t p = row[static_cast<std::size_t>(j)];
                    s[0] += p >> 24;
                    s[1] += (p >> 16) & 0xFF;
                    s[2] += (p >> 8) & 0xFF;
                    s[3] += p & 0xFF;
                }
            }
        }
        unsigned char* out = data + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            const std::uint64_t* s = &sum[static_cast<std::size_t>(x) * 4];
            const auto n = static_cast<std::uint64_t>(rows) *
                           static_cast<std::uint64_t>(first[x + 1] - first[x]);
            const std::uint64_t half = n / 2;
            const auto a = static_cast<std::uint32_t>((s[0] + half) / n);
            if (alpha_only) {
                out[x] = static_cast<unsigned char>(a);
                continue;
            }
            const auto mean = [&](int c) {
                return std::min(a, static_cast<std::uint32_t>((s[c] + half) / n));
            };
            const std::uint32_t r = mean(1), g = mean(2), b = mean(3);
            reinterpret_cast<std::uint32_t*>(out)[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
}

// How many source pixels of `source` make one surface pixel so that the
// surface keeps at least one for each of the `device` pixels the image
// covers (cairo's filter makes the rest of the way, quickly over so few),
// and no more than `max_side`.
int Reduction(int source, double device, int max_side) {
    int factor = 1;
    if (std::isfinite(device) && device > 0 && source >= 2 * device)
        factor = static_cast<int>(std::min(1e9, std::floor(source / device)));
    return std::max(factor, (source + max_side - 1) / max_side);
}

// The part of the image the clip lets show, in source pixels, a pixel
// wider on every side for the filter; false when none shows.
bool VisibleArea(cairo_t* cr, const cairo_matrix_t& user, int width, int height, int* x0, int* y0,
                 int* x1, int* y1) {
    double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    {
        CairoSave save(cr);
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    }
    cairo_matrix_t from_device = user;
    if (cairo_matrix_invert(&from_device) != CAIRO_STATUS_SUCCESS)
        return false;
    double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
    for (auto [x, y] : {std::pair<double, double>{cx1, cy1}, {cx2, cy1}, {cx1, cy2}, {cx2, cy2}}) {
        cairo_matrix_transform_point(&from_device, &x, &y);
        // The unit square to pixels: row 0 at its top.
        const double px = x * width, py = (1 - y) * height;
        lx = std::min(lx, px), hx = std::max(hx, px);
        ly = std::min(ly, py), hy = std::max(hy, py);
    }
    if (!std::isfinite(lx) || !std::isfinite(ly) || !std::isfinite(hx) || !std::isfinite(hy))
        return false;
    *x0 = static_cast<int>(std::clamp(std::floor(lx) - 1, 0.0, static_cast<double>(width)));
    *y0 = static_cast<int>(std::clamp(std::floor(ly) - 1, 0.0, static_cast<double>(height)));
    *x1 = static_cast<int>(std::clamp(std::ceil(hx) + 1, 0.0, static_cast<double>(width)));
    *y1 = static_cast<int>(std::clamp(std::ceil(hy) + 1, 0.0, static_cast<double>(height)));
    return *x1 > *x0 && *y1 > *y0;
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
    cairo_t* cr = s_.cr;
    // Only the part the clip shows is made, and a large image drawn small
    // is first reduced to between once and twice the size it comes out at,
    // each pixel the mean of a whole block of its own, so that cairo's
    // filter works on few pixels rather than on all of them.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!VisibleArea(cr, user, image.width, image.height, &x0, &y0, &x1, &y1))
        return;
    const int sw = x1 - x0, sh = y1 - y0;
    int fx = Reduction(image.width, std::hypot(user.xx, user.yx), kMaxSurfaceSide);
    int fy = Reduction(image.height, std::hypot(user.xy, user.yy), kMaxSurfaceSide);
    // Reduced further when the limits ask.
    const double max_pixels = static_cast<double>(s_.options->max_offscreen_pixels);
    while (std::ceil(static_cast<double>(sw) / fx) * std::ceil(static_cast<double>(sh) / fy) >
           max_pixels) {
        fx = fx + (fx + 1) / 2;
        fy = fy + (fy + 1) / 2;
    }
    if (s_.options->reduced_jpeg_decoding) {
        // Decoded at the largest of 1/8, 1/4 and 1/2 that still leaves two pixels for every
        // surface pixel, so that the mean of whole blocks still makes the last step (closer
        // to a whole decode than libjpeg's scaling alone); the smaller image is then drawn
        // like any other.
        const int factor = std::min(fx, fy) / 2;
        const int denominator = factor >= 8 ? 8 : factor >= 4 ? 4 : factor >= 2 ? 2 : 1;
        if (denominator > 1) {
            if (std::shared_ptr<const ImageElement> small = image.reduced(denominator)) {
                ++s_.report->images_decoded_reduced;
                Draw(*small, user, base, alpha);
                return;
            }
        }
    }
    const int w = (sw + fx - 1) / fx, h = (sh + fy - 1) / fy;
    PixelSource source(image, *s_.colours);  // decodes the samples; throws Error: counted
    if (!source.usable())
        return;

    SurfaceRef surface;
    surface.s = cairo_image_surface_create(image.image_mask ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32,
                                           w, h);
    unsigned char* data = cairo_image_surface_get_data(surface.s);
    const int stride = cairo_image_surface_get_stride(surface.s);
    if (!data) {
        ++s_.report->skipped_oversized;
        return;
    }
    Resample(source, x0, y0, sw, sh, fx, fy, s_.smooth_images, image.image_mask, data, stride);
    cairo_surface_mark_dirty(surface.s);

    // Image space: the unit square, row 0 at its top; the surface holds
    // source pixels x0 .. x1 and y0 .. y1.
    PatternRef pattern(cairo_pattern_create_for_surface(surface.s));
    cairo_matrix_t to_pixels;
    cairo_matrix_init(&to_pixels, static_cast<double>(image.width) / fx, 0, 0,
                      -static_cast<double>(image.height) / fy, -static_cast<double>(x0) / fx,
                      static_cast<double>(image.height - y0) / fy);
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
