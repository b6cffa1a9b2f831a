// Pictures drawn into their upright box for the office writers.
#include "engine/writer_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "model/objects/image_record.h"
#include "model/objects/pdf_image.h"
#include "model/objects/shape.h"
#include "platform/clip/polygon.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/image/picture_format.h"

namespace orvel::engine {

namespace {

// A drawn box of more pixels than this keeps the writer's own way of placing the picture.
constexpr int64_t kMostBoxPixels = int64_t{2048} * 2048;
// Pixels per twip the drawn box never goes beyond (600 dpi).
constexpr double kMostPixelsPerTwip = 600.0 / 1440.0;

// A record with no pending source and no bytes is nothing to decode, and an exception thrown while
// decoding also becomes nullopt, so both callers only test the optional.
std::optional<image::Image> DecodeRecord(const model::PDF_IMAGE_DATA& record) {
    if (record.pending == nullptr && record.bytes.empty())
        return std::nullopt;
    try {
        return model::DecodeImageRecord(record);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The size in pixels of a box of `width` x `height` twips at `per_twip` pixels a twip; false
// when it is empty or too large.
bool BoxPixels(int32_t width, int32_t height, double per_twip, int* w, int* h) {
    // The density is capped before rounding: a box 1440 twips wide wanted at 1.0 pixel a twip gets
    // 0.4167 and so 600 pixels, not 1440.
    per_twip = std::min(per_twip, kMostPixelsPerTwip);
    *w = std::max(1, static_cast<int>(std::lround(width * per_twip)));
    *h = std::max(1, static_cast<int>(std::lround(height * per_twip)));
    // Both sides are raised to at least one pixel, yet an empty box still fails on its twip size;
    // the product is taken in 64 bits so large sides cannot overflow before the test.
    return width > 0 && height > 0 && int64_t{*w} * *h <= kMostBoxPixels;
}

// The PNG is made before anything is written, so a failed or empty encode leaves `out` as it was;
// the box is upright, hence angle 0 and no mirroring.
bool Finish(image::Image& picture, const model::tRect& box, UprightPicture* out) {
    std::optional<std::vector<uint8_t>> png =
        image::EncodeImageToMemory(picture, writers::kPicturePng);
    if (!png || png->empty())
        return false;
    out->encoded = std::move(*png);
    out->bytes = out->encoded;
    out->format = writers::kPicturePng;
    out->pixel_width = picture.Width();
    out->pixel_height = picture.Height();
    out->rect = box;
    out->angle = 0;
    out->mirrored = false;
    out->changed = true;
    return true;
}

// A picture of w x h pixels, white and wholly transparent, to draw into.
image::Image BlankCanvas(int w, int h) {
    image::Image canvas(w, h, 24);
    canvas.Clear(255);
    canvas.AlphaCreate(0);
    return canvas;
}

// The colour and opacity of a source pixel, the record's transparent colour made clear.
std::pair<image::RgbQuad, uint8_t> SourcePixel(const image::Image& source, int x, int y,
                                               int transparent) {
    const image::RgbQuad colour = source.GetPixelColor(x, y);
    uint8_t alpha = source.HasAlpha() ? source.AlphaGet(x, y) : 255;
    // -1 means no transparent colour; otherwise its three low bytes, lowest first, go to MakeRgb,
    // and a pixel equal to that colour gets alpha 0 whatever its own alpha was.
    if (transparent != -1 &&
        colour == image::MakeRgb(static_cast<uint8_t>(transparent & 0xFF),
                                 static_cast<uint8_t>((transparent >> 8) & 0xFF),
                                 static_cast<uint8_t>((transparent >> 16) & 0xFF)))
        alpha = 0;
    return {colour, alpha};
}

}  // namespace

bool TurnPictureIntoBox(const model::PDFImage& image, UprightPicture* out) {
    const model::PDF_IMAGE_DATA* record = image.GetImageRecord();
    if (record == nullptr)
        return false;
    std::optional<image::Image> source = DecodeRecord(*record);
    if (!source || source->Width() < 1 || source->Height() < 1)
        return false;
    // Pixel (x, y from the bottom) of the source lies at q0 + x/W (q1 - q0) + y/H (q3 - q0).
    const auto& q = image.quad.p;
    // u and v are the quad's two edges from corner 0.
    const double ux = q[1].x - q[0].x, uy = q[1].y - q[0].y;
    const double vx = q[3].x - q[0].x, vy = q[3].y - q[0].y;
    // |det| is the area spanned by u and v; below one square twip the quad is flat and the
    // inversion below would divide by almost nothing, so the image is refused.
    const double det = ux * vy - uy * vx;
    if (std::abs(det) < 1.0)
        return false;
    const int sw = source->Width();
    const int sh = source->Height();
    // The denser edge sets the density: 400 pixels along 1440 twips and 300 along 720 twips give
    // max(0.278, 0.417) = 0.417 pixels a twip.
    const double per_twip = std::max(sw / std::hypot(ux, uy), sh / std::hypot(vx, vy));
    const model::tRect box = model::GetQuadRect(image.quad);
    int w = 0, h = 0;
    if (!BoxPixels(box.right - box.left, box.bottom - box.top, per_twip, &w, &h))
        return false;
    try {
        image::Image turned = BlankCanvas(w, h);
        const double tw = static_cast<double>(box.right - box.left) / w;
        const double th = static_cast<double>(box.bottom - box.top) / h;
        for (int row = 0; row < h; ++row) {
            const double py = box.top + (row + 0.5) * th - q[0].y;
            for (int col = 0; col < w; ++col) {
                const double px = box.left + (col + 0.5) * tw - q[0].x;
                // u and v solve px = u * ux + v * vx, py = u * uy + v * vy by Cramer's rule; both
                // in [0, 1) means the pixel centre lies inside the quad, anything else stays
                // transparent.
                const double u = (px * vy - py * vx) / det;
                const double v = (ux * py - uy * px) / det;
                if (u < 0 || u >= 1 || v < 0 || v >= 1)
                    continue;
                const auto [colour, alpha] = SourcePixel(
                    *source, std::min(sw - 1, static_cast<int>(u * sw)),
                    std::min(sh - 1, static_cast<int>(v * sh)), record->transparent_colour);
                turned.SetPixelColor(col, h - 1 - row, colour);
                turned.AlphaSet(col, h - 1 - row, alpha);
            }
        }
        // A negative opacity is held to zero, which leaves the picture wholly transparent.
        const pdf::Fixed opacity = image.GetFillOpacity();
        if (opacity < pdf::kFixedOne)
            FadePicture(turned, std::max(opacity, pdf::Fixed{0}));
        return Finish(turned, box, out);
    } catch (const std::exception&) {
        return false;
    }
}

// A picture without alpha is first brought to at least 24 bits and given an opaque plane; each
// byte is then scaled in 16.16 with rounding, e.g. alpha 200 at opacity 0x8000 gives (200 * 32768
// + 32768) / 65536 = 100.
void FadePicture(image::Image& picture, pdf::Fixed opacity) {
    if (!picture.HasAlpha()) {
        if (picture.BitsPerPixel() < 24)
            picture.IncreaseBpp(24);
        picture.AlphaCreate(255);
    }
    for (uint8_t& a : picture.AlphaPlane())
        a = static_cast<uint8_t>((a * int64_t{opacity} + pdf::kFixedOne / 2) / pdf::kFixedOne);
}

bool MaskPictureByShape(const model::PDFShape& shape, const model::PDF_IMAGE_DATA& fill,
                        UprightPicture* out) {
    clip::Polygon area;
    model::tRect box;
    if (!shape.ToPolygon(&area, true, false) || area.empty() || !shape.GetBounds(&box, true) ||
        box.IsEmpty())
        return false;
    std::optional<image::Image> source = DecodeRecord(fill);
    if (!source || source->Width() < 1 || source->Height() < 1)
        return false;
    const int sw = source->Width();
    const int sh = source->Height();
    const double per_twip = std::max(static_cast<double>(sw) / (box.right - box.left),
                                     static_cast<double>(sh) / (box.bottom - box.top));
    int w = 0, h = 0;
    if (!BoxPixels(box.right - box.left, box.bottom - box.top, per_twip, &w, &h))
        return false;
    try {
        image::Image masked = BlankCanvas(w, h);
        const double tw = static_cast<double>(box.right - box.left) / w;
        const double th = static_cast<double>(box.bottom - box.top) / h;
        std::vector<double> crossings;
        for (int row = 0; row < h; ++row) {
            // The area's edges crossed by the row's middle, paired by the even-odd rule.
            const double y = box.top + (row + 0.5) * th;
            crossings.clear();
            for (const clip::Contour& contour : area.contours) {
                const std::size_t n = contour.vertices.size();
                for (std::size_t i = 0; i < n; ++i) {
                    const clip::Vertex& a = contour.vertices[i];
                    const clip::Vertex& b = contour.vertices[(i + 1) % n];
                    // An edge counts when its ends fall on different sides of the half-open test
                    // y' <= y: a vertex exactly on the row counts once, and a horizontal edge
                    // never counts, so the division never meets b.y == a.y.
                    if ((a.y <= y) != (b.y <= y))
                        crossings.push_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
                }
            }
            // Sorted crossings pair up as entry and exit, (0, 1), (2, 3) and so on; an odd one
            // left over opens no span.
            std::sort(crossings.begin(), crossings.end());
            // The picture is stretched over the box and flipped like the rows written: with h =
            // 100 and sh = 50, row 0 samples 99.5 * 50 / 100 = 49.75, source row 49.
            const int sy = std::min(sh - 1, static_cast<int>((h - 1 - row + 0.5) * sh / h));
            for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
                // ceil(d / tw - 0.5) is the first column whose centre lies at or right of the
                // crossing, e.g. 25 twips in with tw = 10 gives column 2, centre 25; the span
                // stops before the next crossing's column, both held to 0..w.
                const int from =
                    std::max(0, static_cast<int>(std::ceil((crossings[k] - box.left) / tw - 0.5)));
                const int to = std::min(
                    w, static_cast<int>(std::ceil((crossings[k + 1] - box.left) / tw - 0.5)));
                for (int col = from; col < to; ++col) {
                    const auto [colour, alpha] = SourcePixel(
                        *source, std::min(sw - 1, static_cast<int>((col + 0.5) * sw / w)), sy,
                        fill.transparent_colour);
                    masked.SetPixelColor(col, h - 1 - row, colour);
                    masked.AlphaSet(col, h - 1 - row, alpha);
                }
            }
        }
        return Finish(masked, box, out);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace orvel::engine
