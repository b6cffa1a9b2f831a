/*
 * Renders a page into the caller's 8-bit RGB or grey buffer by way of a cairo ARGB32 surface.
 * PageDeviceMatrix and MeasurePage give the matrix and the bitmap size a caller needs before
 * Render, and PageRenderer keeps faces, colour transforms, Type3 glyphs and optional-content state
 * in its Impl across pages. Render checks the target, copies the caller's pixels into the surface
 * as opaque, and clips to the crop box. It then paints the interpreted page elements and, if
 * enabled, the annotations, and converts the surface back into the caller's layout.
 */
#include "platform/pdf/render/page_render.h"

#include <cairo.h>

#include <cmath>
#include <cstring>

#include "platform/pdf/error.h"
#include "platform/pdf/render/render_painters.h"

namespace orvel::pdf {

using namespace render;

namespace {

// cairo's image surfaces end at 32767 pixels a side.
constexpr int kMaxSide = 32767;

int BytesPerPixel(RenderColour colour) {
    return colour == RenderColour::kGray ? 1 : 3;
}

// A coordinate truncated toward zero, after snapping values that miss a
// whole pixel only by the rounding of 16.16 matrices (1/64 pixel).
int TruncatePixel(Fixed v) {
    // Snapping to 1/64 first means an edge computed as 99.997 becomes 100 rather than truncating
    // to 99. A value of 99.9 still truncates to 99, and -0.5 goes to 0 because truncation is
    // toward zero.
    const double d = std::round(FixedToDouble(v) * 64.0) / 64.0;
    return static_cast<int>(std::trunc(d));
}

// The caller's pixels into cairo's xRGB, and back: a loop for each pixel
// layout, so that the compiler keeps the colour test out of the pixel loop.
void LoadPixels(const RenderTarget& t, unsigned char* data, int stride) {
    for (int y = 0; y < t.height; ++y) {
        const std::uint8_t* in = t.pixels + static_cast<std::size_t>(y) * t.stride;
        // cairo's stride need not match the caller's, so each row is addressed through its own
        // side's stride.
        auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        if (t.colour == RenderColour::kGray) {
            for (int x = 0; x < t.width; ++x) {
                const std::uint32_t g = in[x];
                // Every pixel is made opaque, so cairo composites the page over the caller's fill.
                // A grey byte is copied into red, green and blue.
                out[x] = 0xFF000000u | g << 16 | g << 8 | g;
            }
        } else {
            for (int x = 0; x < t.width; ++x) {
                out[x] = 0xFF000000u | std::uint32_t{in[3 * x]} << 16 |
                         std::uint32_t{in[3 * x + 1]} << 8 | in[3 * x + 2];
            }
        }
    }
}

void StorePixels(const unsigned char* data, int stride, const RenderTarget& t) {
    for (int y = 0; y < t.height; ++y) {
        std::uint8_t* out = t.pixels + static_cast<std::size_t>(y) * t.stride;
        const auto* in =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        if (t.colour == RenderColour::kGray) {
            for (int x = 0; x < t.width; ++x) {
                const std::uint32_t p = in[x];
                // The alpha byte is not read. Grey is a weighted sum with +50 to round: white
                // gives 25550/100 = 255, and pure red gives (7650+50)/100 = 77.
                const std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                // The luminance weights of the PDF device spaces.
                out[x] = static_cast<std::uint8_t>((r * 30 + g * 59 + b * 11 + 50) / 100);
            }
        } else {
            for (int x = 0; x < t.width; ++x) {
                const std::uint32_t p = in[x];
                out[3 * x] = static_cast<std::uint8_t>(p >> 16);
                out[3 * x + 1] = static_cast<std::uint8_t>(p >> 8);
                out[3 * x + 2] = static_cast<std::uint8_t>(p);
            }
        }
    }
}

}  // namespace

FixedMatrix PageDeviceMatrix(const Page& page, double dpi, const FixedMatrix* extra) {
    // At 150 dpi s is about 2.083 (held in 16.16 fixed point), so a 612-point-wide page becomes
    // about 1275 pixels.
    const Fixed s = FixedFromDouble(dpi / 72.0);
    FixedMatrix device = FixedMatrixConcat(FixedMatrix{s, 0, 0, s, 0, 0}, page.flippedMatrix());
    if (extra)
        device = FixedMatrixConcat(*extra, device);
    return device;
}

RenderLayout MeasurePage(const Page& page, const FixedMatrix& device, RenderColour colour) {
    const FixedRect box = FixedMatrixTransformRect(device, page.cropBox());
    RenderLayout layout;
    layout.colour = colour;
    // Each edge is truncated on its own before subtracting, so the size follows the pixel grid the
    // edges fall on.
    layout.width = TruncatePixel(box.right) - TruncatePixel(box.left);
    layout.height = TruncatePixel(box.top) - TruncatePixel(box.bottom);
    // A crop box that maps to less than one pixel gives an all-zero layout, stride included, so
    // bytes() is 0 and empty() is true.
    if (layout.width <= 0 || layout.height <= 0) {
        layout.width = layout.height = 0;
        return layout;
    }
    const std::size_t row = static_cast<std::size_t>(layout.width) * BytesPerPixel(colour);
    // Rows are padded up to a multiple of 4 bytes: 1275 RGB pixels need 3825 bytes and get a
    // stride of 3828, and 101 grey pixels get 104.
    layout.stride = (row + 3) & ~std::size_t{3};
    return layout;
}

struct PageRenderer::Impl {
    const Document& document;
    FaceCache faces;
    ColourConverter colours;
    Type3Cache type3;
    DrawnGlyphCache drawn_glyphs;
    OptionalContent optional;
    cairo_font_options_t* font_options = cairo_font_options_create();

    Impl(const Document& doc, const RenderOptions& options)
        : document(doc), optional(doc.catalog(), options.optional_content) {
        // Hinting of outlines and metrics is off, so glyphs keep their unhinted shapes and
        // advances. Only antialiasing follows kSmoothText.
        cairo_font_options_set_hint_style(font_options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(font_options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(font_options, (options.smoothing & kSmoothText)
                                                           ? CAIRO_ANTIALIAS_GRAY
                                                           : CAIRO_ANTIALIAS_NONE);
    }
    ~Impl() { cairo_font_options_destroy(font_options); }
};

PageRenderer::PageRenderer(const Document& document, RenderOptions options)
    : options_(std::move(options)) {
    // Without a font cache from the caller, one is made here, so every interpretation this
    // renderer runs shares one cache across pages.
    if (!options_.interpreter.fonts)
        options_.interpreter.fonts = std::make_shared<FontCache>();
    impl_ = std::make_unique<Impl>(document, options_);
}

PageRenderer::~PageRenderer() = default;

RenderReport PageRenderer::Render(const Page& page, const FixedMatrix& device,
                                  const RenderTarget& target) {
    const int bpp = BytesPerPixel(target.colour);
    // A stride is enough when it holds width pixels: a 100-pixel RGB target needs at least 300
    // bytes per row.
    if (!target.pixels || target.width <= 0 || target.height <= 0 ||
        target.stride < static_cast<std::size_t>(target.width) * bpp) {
        throw Error(ErrorCode::kRange, "render: the bitmap has no pixels or too short rows");
    }
    const std::size_t pixels =
        static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height);
    const std::size_t limit =
        options_.max_pixels > 0 ? std::min(options_.max_pixels, kMaxPixels) : kMaxPixels;
    if (pixels > limit || target.width > kMaxSide || target.height > kMaxSide) {
        throw Error(ErrorCode::kLimit, "render: the bitmap of " + std::to_string(target.width) +
                                           " x " + std::to_string(target.height) +
                                           " pixels is above the limit");
    }

    RenderReport report;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, target.width, target.height);
    // On failure cairo returns a surface in an error state rather than null, and that surface
    // still has to be destroyed before throwing.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw Error(ErrorCode::kLimit, "render: no memory for the bitmap");
    }
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // The caller's pixels are loaded first so that the page is composited over them. mark_dirty
    // then tells cairo its data was written directly.
    LoadPixels(target, data, stride);
    cairo_surface_mark_dirty(surface);
    cairo_t* cr = cairo_create(surface);

    impl_->colours.NewPage();
    RenderState state;
    state.cr = cr;
    state.options = &options_;
    state.report = &report;
    state.colours = &impl_->colours;
    state.faces = &impl_->faces;
    state.optional = &impl_->optional;
    state.type3 = &impl_->type3;
    state.drawn_glyphs = options_.keep_type3_glyphs ? &impl_->drawn_glyphs : nullptr;
    // The soft mask cache is local, so kept masks last only for this page, while kept Type3 glyphs
    // live in Impl for all pages.
    SoftMaskCache soft_masks;
    state.soft_masks = options_.keep_soft_masks ? &soft_masks : nullptr;
    state.interpreter = options_.interpreter;
    state.interpreter.report = nullptr;  // content read while drawing counts as failures
    state.page_resources = page.resources();
    state.line_antialias =
        (options_.smoothing & kSmoothLineArt) ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
    state.smooth_text = (options_.smoothing & kSmoothText) != 0;
    state.smooth_images = (options_.smoothing & kSmoothImages) != 0;
    state.font_options = impl_->font_options;
    state.device_width = target.width;
    state.device_height = target.height;

    const cairo_matrix_t base = ToCairo(device);
    // With an unusable device matrix nothing is interpreted or drawn. The caller's pixels still go
    // through load and store, and for both layouts they come back with the same values.
    if (Usable(base)) {
        // Nothing is drawn outside the crop box.
        const FixedRect crop = page.cropBox();
        // The clip is built in user space under base, and then the matrix is reset. The clip stays
        // fixed in device space for everything drawn after it.
        cairo_set_matrix(cr, &base);
        cairo_rectangle(cr, FixedToDouble(crop.left), FixedToDouble(crop.bottom),
                        FixedToDouble(crop.right) - FixedToDouble(crop.left),
                        FixedToDouble(crop.top) - FixedToDouble(crop.bottom));
        cairo_clip(cr);
        cairo_identity_matrix(cr);

        InterpreterOptions interpreter = options_.interpreter;
        interpreter.report = &report.content;
        ElementList elements;
        try {
            elements = InterpretPage(page, interpreter);
        } catch (const Error&) {
            ++report.content.unreadable_streams;
        }
        ContentPainter painter(state);
        painter.Draw(elements, base);
        // Annotations come after the content so they are painted over it. Their form resources are
        // the catalog's /AcroForm /DR.
        if (options_.annotations)
            DrawAnnotations(page, impl_->document.catalog().get("AcroForm").get("DR"), painter,
                            base);
    }
    // cr is destroyed and the surface flushed before its data is read, so all drawing has reached
    // the pixels that StorePixels copies back.
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    StorePixels(data, stride, target);
    cairo_surface_destroy(surface);
    return report;
}

}  // namespace orvel::pdf
