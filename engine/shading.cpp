// Smooth shadings into the page model: an axial shading whose axis runs along x or y
// becomes a one-row gradient image stretched over its area (with extension pixels where
// the shading extends to the area's edges); every other shading becomes one shape of its
// area filled with the shading's average colour.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "engine/page_builder.h"
#include "model/color_collector.h"
#include "model/objects/dib.h"
#include "model/objects/image_record.h"
#include "model/objects/pdf_image.h"
#include "model/objects/shape.h"
#include "model/statistics_keys.h"
#include "platform/image/image.h"
#include "platform/pdf/shading.h"

namespace orvel::engine {

using model::PDFShape;

namespace {

// The gradient is sampled at this many positions of the function's domain.
constexpr int kGradientSamples = 256;
// Extension pixels on either side of the gradient; beyond this the shading is one colour.
constexpr double kMaxExtension = 16384;
// An axis is taken as horizontal or vertical when it leans by less than 1/1000.
constexpr int64_t kAxisSlope = 1000;

// Colours are packed with red in the low byte and blue in bits 16 to 23, as the strip writer below
// shows; white is the fallback for every failed sample.
constexpr int kWhite = 0xFFFFFF;

// Bounds of the painted area in page space, with min never above max wherever they come from
// bounds or min/max.
struct Extent {
    double x_min = 0;
    double y_min = 0;
    double x_max = 0;
    double y_max = 0;
};

// The colours of the shading function at kGradientSamples positions of its domain.
std::vector<int> SampleGradient(const pdf::Shading& shading, model::PDFColorCollector& collector) {
    // When the shading gives fewer than two domain values, the domain is taken as 0 to 1.
    double t0 = 0;
    double t1 = 1;
    if (shading.domain().size() >= 2) {
        t0 = shading.domain()[0];
        t1 = shading.domain()[1];
    }
    std::vector<int> colours(kGradientSamples, kWhite);
    for (int i = 0; i < kGradientSamples; ++i) {
        // Both ends of the domain are sampled: over 0 to 1, sample 0 is t = 0, sample 1 is t =
        // 1/255 and sample 255 is t = 1.
        const double t = t0 + (t1 - t0) * i / (kGradientSamples - 1);
        const std::array<double, 1> in{t};
        std::vector<double> out;
        try {
            out = shading.Evaluate(in);
        } catch (const std::exception&) {
            // A throwing evaluation gives a zero for each component of the colour space, and that
            // goes through the same conversion.
            out.assign(static_cast<std::size_t>(collector.GetComponentCount()), 0.0);
        }
        std::vector<Fixed> components;
        for (double v : out)
            components.push_back(pdf::FixedFromDouble(v));
        int rgb = kWhite;
        if (!collector.ToRGB(components, &rgb))
            rgb = kWhite;
        colours[static_cast<std::size_t>(i)] = rgb;
    }
    return colours;
}

// Each channel is averaged on its own and truncated: 0x0000FF and 0x000000 average to 0x00007F. An
// empty vector divides by 1 and gives 0.
int AverageColour(const std::vector<int>& colours) {
    std::array<int64_t, 3> sums{};
    for (int c : colours) {
        for (int k = 0; k < 3; ++k)
            sums[static_cast<std::size_t>(k)] += (c >> (8 * k)) & 0xFF;
    }
    const auto n = static_cast<int64_t>(std::max<std::size_t>(colours.size(), 1));
    return static_cast<int>(sums[0] / n) | static_cast<int>(sums[1] / n) << 8 |
           static_cast<int>(sums[2] / n) << 16;
}

// A filled rectangle with corners (x0, y0), (x1, y0), (x1, y1), (x0, y1) and no colour of its own.
std::unique_ptr<PDFShape> RectangleShape(double x0, double y0, double x1, double y1) {
    auto shape = std::make_unique<PDFShape>();
    shape->paint_op = model::kPaintFill;
    const Fixed l = pdf::FixedFromDouble(x0);
    const Fixed b = pdf::FixedFromDouble(y0);
    const Fixed r = pdf::FixedFromDouble(x1);
    const Fixed t = pdf::FixedFromDouble(y1);
    shape->AddSegment(model::tPathSegment::Rect({l, b}, {r, b}, {r, t}, {l, t}));
    return shape;
}

}  // namespace

// Gives false when shadings are not imported or the shading cannot be used, and true once a shape
// or an image has been appended. Only types 2 (axial) and 3 (radial) are converted; an axial
// shading becomes a gradient image only when its axis is horizontal or vertical and any extensions
// fit.
bool PageBuilder::ConvertShading(const pdf::Element& element, const FixedMatrix& matrix,
                                 const WalkState& walk) {
    if (!options_.import_shadings)
        return false;
    Count(model::events::kShading);
    std::shared_ptr<const pdf::Shading> shading;
    // The shading comes either from a shading element or from the pattern of the fill.
    if (const auto* sh = element.as<pdf::ShadingElement>())
        shading = sh->shading;
    else if (element.gstate.fill.pattern)
        shading = element.gstate.fill.pattern->shading();
    if (!shading || !shading->colourSpace()) {
        Count("shading without colour space");
        return false;
    }

    // The area painted and its extent.
    std::unique_ptr<PDFShape> area;
    // The extent starts as the page box; a clip of exactly one path narrows it below.
    Extent extent{pdf::FixedToDouble(page_.box.left), pdf::FixedToDouble(page_.box.bottom),
                  pdf::FixedToDouble(page_.box.right), pdf::FixedToDouble(page_.box.top)};
    if (walk.clip) {
        // Simplified on a copy: the container is shared with other objects.
        std::unique_ptr<model::PDFObject> copy = walk.clip->Clone();
        auto* clip = dynamic_cast<model::PDFClipContainer*>(copy.get());
        if (clip == nullptr) {
            Count("shading clip not copied");
            return false;
        }
        // Simplified against the page box, so only clip members that matter on the page remain.
        clip->Simplify(page_.box.left, page_.box.bottom, page_.box.right, page_.box.top, false);
        // No members left and an empty region means nothing on the page can be painted.
        if (clip->GetCount() == 0 && clip->IsRegionEmpty()) {
            Count("shading clipped away");
            return false;
        }
        // Two or more remaining members are not merged into one area, so the shading is skipped.
        if (clip->GetCount() >= 2) {
            Count("shading clip not reduced");
            return false;
        }
        if (clip->GetCount() == 1) {
            const auto* path = dynamic_cast<const PDFShape*>(clip->GetAt(0));
            if (path == nullptr) {
                Count("shading clipped by text");
                return false;
            }
            model::tRect bounds;
            if (!path->GetBounds(&bounds, false)) {
                Count("shading clip empty");
                return false;
            }
            area = PDFShape::CreateCopy(path, false);
            // min and max order the bounds whichever way top and bottom are stored.
            extent = {pdf::FixedToDouble(std::min(bounds.left, bounds.right)),
                      pdf::FixedToDouble(std::min(bounds.top, bounds.bottom)),
                      pdf::FixedToDouble(std::max(bounds.left, bounds.right)),
                      pdf::FixedToDouble(std::max(bounds.top, bounds.bottom))};
            Count("shading clipped by one path");
        }
    }
    // True when no single clip path gave the area; the page box (or, for radial shadings, the
    // circles' box) is then filled.
    const bool page_area = area == nullptr;

    model::PDFColorCollector collector(&state_.colour_transforms);
    if (!collector.SetColorSpace(*shading->colourSpace())) {
        Count("shading colour space unusable");
        return false;
    }
    const int type = shading->type();
    Count("shading type " + std::to_string(type));
    if (type != 2 && type != 3)
        return false;
    const std::vector<double>& coords = shading->coords();
    // Type 2 needs x0, y0, x1, y1; type 3 needs two circles of x, y, r.
    if ((type == 2 && coords.size() < 4) || (type == 3 && coords.size() < 6)) {
        Count("shading without coordinates");
        return false;
    }
    // Only counted: the gradient is still sampled over the shading's own domain.
    if (shading->domain().size() >= 2 && (shading->domain()[0] != 0 || shading->domain()[1] != 1))
        Count("shading domain other than 0 to 1");
    const std::vector<int> samples = SampleGradient(*shading, collector);

    model::PDFGraphicState state;
    // A state that cannot be set is reset, and a state left unset is passed as null to the shape
    // and the image.
    try {
        state.SetFromElementState(element.gstate, &state_.colour_transforms);
    } catch (const std::exception&) {
        state.Reset();
    }
    // Points go through Fixed and back, so the mapped values carry fixed-point precision.
    const auto mapped = [&](double x, double y) {
        const pdf::FixedPoint p = pdf::FixedMatrixTransform(
            matrix, {pdf::FixedFromDouble(x), pdf::FixedFromDouble(y)});
        return std::array<double, 2>{pdf::FixedToDouble(p.h), pdf::FixedToDouble(p.v)};
    };

    // With no clip path, a radial shading's extent is the box around the mapped corners of both
    // circles' bounding squares, which replaces the page box.
    if (type == 3 && page_area) {
        // The box of the two circles.
        double x_min = 1e300, y_min = 1e300, x_max = -1e300, y_max = -1e300;
        for (int c = 0; c < 2; ++c) {
            const double cx = coords[3 * c], cy = coords[3 * c + 1], r = coords[3 * c + 2];
            const std::array<std::array<double, 2>, 4> corners{
                {{-r, -r}, {r, -r}, {r, r}, {-r, r}}};
            for (const auto& d : corners) {
                const auto p = mapped(cx + d[0], cy + d[1]);
                x_min = std::min(x_min, p[0]);
                y_min = std::min(y_min, p[1]);
                x_max = std::max(x_max, p[0]);
                y_max = std::max(y_max, p[1]);
            }
        }
        extent = {x_min, y_min, x_max, y_max};
    }
    if (page_area)
        area = RectangleShape(extent.x_min, extent.y_min, extent.x_max, extent.y_max);
    if (!area)
        return false;

    // The plain shape: the area in the average colour.
    std::unique_ptr<PDFShape> plain = PDFShape::CreateCopy(area.get(), false);
    if (!plain)
        return false;
    plain->paint_op = model::kPaintFill;
    plain->fill_colour = AverageColour(samples);
    plain->stroke_colour = -1;
    plain->SetGraphicState(state.IsUnset() ? nullptr : &state, walk.fill_factor,
                           walk.stroke_factor);
    plain->SetVisible(walk.visible);
    // Appends the plain shape and gives true; it is meant to run once, since it moves plain.
    const auto add_plain = [&]() {
        AppendToPage(std::move(plain));
        return true;
    };
    // Every radial shading ends here as one shape.
    if (type == 3) {
        Count("radial shading as one shape");
        return add_plain();
    }

    // Axial: which way the axis runs.
    const auto p0 = mapped(coords[0], coords[1]);
    const auto p1 = mapped(coords[2], coords[3]);
    const Fixed fx0 = pdf::FixedFromDouble(p0[0]), fy0 = pdf::FixedFromDouble(p0[1]);
    const Fixed fx1 = pdf::FixedFromDouble(p1[0]), fy1 = pdf::FixedFromDouble(p1[1]);
    bool vertical = false;
    if (fx0 == fx1 && fy0 == fy1) {
        Count("axial shading without length");
        return add_plain();
    }
    // Equal x makes the axis vertical, equal y leaves it horizontal; otherwise the longer side
    // must be at least 1000 times the shorter, by integer division: dx 2 and dy 3000 give 1500, so
    // vertical. Neither dx nor dy can be zero in that branch.
    if (fx0 == fx1) {
        vertical = true;
    } else if (fy0 != fy1) {
        const int64_t dx = std::abs(int64_t{fx0} - fx1);
        const int64_t dy = std::abs(int64_t{fy0} - fy1);
        if (dx < dy && dy / dx >= kAxisSlope) {
            vertical = true;
        } else if (!(dy < dx && dx / dy >= kAxisSlope)) {
            Count("oblique axial shading as one shape");
            return add_plain();
        }
    }
    Count(vertical ? "vertical axial shading" : "horizontal axial shading");
    // a0 and a1 are the axis ends along the chosen direction, and low and high bound the extent in
    // that direction.
    const double a0 = vertical ? p0[1] : p0[0];
    const double a1 = vertical ? p1[1] : p1[0];
    const double low = vertical ? extent.y_min : extent.x_min;
    const double high = vertical ? extent.y_max : extent.x_max;

    int lead = 0;
    int trail = 0;
    double s = a0;
    double e = a1;
    const auto& extend = shading->extend();
    // The start extends towards the extent side it faces: high when the axis runs downwards (a0 ≥
    // a1), otherwise low; nothing is added when the start already lies on or past that edge.
    if (extend[0]) {
        const double edge = a0 >= a1 ? high : low;
        const bool beyond = a0 >= a1 ? a0 >= edge : a0 <= edge;
        if (!beyond) {
            // Pixels needed to reach the edge, plus one: with a0 = 100, a1 = 356 and low = 0, c =
            // 256 / 256 × 100 + 1 = 101, lead rounds up to 104, and s = 356 − 360 = −4.
            const double c = kGradientSamples / (a1 - a0) * (a0 - edge) + 1;
            if (c >= kMaxExtension || c < 0) {
                Count("shading extension too long");
                return add_plain();
            }
            // Extensions are rounded up to a multiple of 8 pixels, and s moves back by exactly
            // that many pixel widths.
            lead = (static_cast<int>(c) + 7) / 8 * 8;
            s = a1 - (lead + kGradientSamples) * (a1 - a0) / kGradientSamples;
            Count("shading extended at its start");
        }
    }
    // The end extends towards the side it faces. k is pixels per unit measured from s to a1
    // (negative as written): following the example, w = 360 and k = 360 / (−360) = −1; with high =
    // 500, d = −1 × (356 − 500) + 1 = 145, trail = 152 and e = −4 + 512 = 508.
    if (extend[1]) {
        const double edge = a0 >= a1 ? low : high;
        const bool beyond = a0 >= a1 ? a1 <= edge : a1 >= edge;
        if (!beyond) {
            const double w = lead + kGradientSamples;
            const double k = w / (s - a1);
            const double d = k * (a1 - edge) + 1;
            if (d >= kMaxExtension || d < 0) {
                Count("shading extension too long");
                return add_plain();
            }
            trail = (static_cast<int>(d) + 7) / 8 * 8;
            e = s - (w + trail) / k;
            Count("shading extended at its end");
        }
    }
    // The strip's width in pixels: 104 + 256 + 152 = 512 in the example, spanning s = −4 to e =
    // 508.
    const int n = lead + kGradientSamples + trail;

    // The strip: one row of 24-bit pixels, stored blue, green, red.
    int stride = 0;
    std::vector<uint8_t> dib = model::CreateDib(n, 1, 24, &stride);
    if (dib.empty())
        return add_plain();
    // When every sample is the same colour, the plain shape takes that colour and no image is
    // made.
    if (std::all_of(samples.begin(), samples.end(), [&](int c) { return c == samples[0]; })) {
        Count("shading of one colour");
        plain->fill_colour = samples[0];
        return add_plain();
    }
    uint8_t* pixels = dib.data() + model::DibPixelOffset(dib);
    // Pixel i takes sample i − lead, clamped, so lead pixels repeat the first sample and trail
    // pixels the last.
    for (int i = 0; i < n; ++i) {
        const int c = samples[static_cast<std::size_t>(std::clamp(i - lead, 0, kGradientSamples - 1))];
        pixels[3 * i] = static_cast<uint8_t>((c >> 16) & 0xFF);
        pixels[3 * i + 1] = static_cast<uint8_t>((c >> 8) & 0xFF);
        pixels[3 * i + 2] = static_cast<uint8_t>(c & 0xFF);
    }
    model::ImageRecordSource source;
    source.key = -1;
    source.dib = image::AllocateHeapBytes(dib.size());
    std::memcpy(source.dib.get(), dib.data(), dib.size());
    source.dib_size = dib.size();
    source.width = n;
    source.height = 1;
    source.bits_per_pixel = 24;
    std::shared_ptr<model::PDF_IMAGE_DATA> record;
    try {
        record = model::CreateImageRecord(std::move(source), &state_);
    } catch (const std::exception&) {
        record = nullptr;
    }
    if (!record) {
        Count("shading strip not recorded");
        return add_plain();
    }
    // Maps the one-row image so that its run of pixels goes from s to e along the axis and its
    // single row covers the extent across it; the vertical form swaps the roles of the image's two
    // directions.
    const FixedMatrix strip =
        vertical ? FixedMatrix{0, pdf::FixedFromDouble(e - s),
                               pdf::FixedFromDouble(extent.x_max - extent.x_min), 0,
                               pdf::FixedFromDouble(extent.x_min), pdf::FixedFromDouble(s)}
                 : FixedMatrix{pdf::FixedFromDouble(e - s), 0, 0,
                               pdf::FixedFromDouble(extent.y_max - extent.y_min),
                               pdf::FixedFromDouble(s), pdf::FixedFromDouble(extent.y_min)};
    auto image = std::make_unique<model::PDFImage>();
    image->SetGraphicState(state.IsUnset() ? nullptr : &state, walk.fill_factor,
                           walk.stroke_factor);
    image->SetImageMatrix(strip);
    image->page_raster = true;
    model::ImageRecordAddRef(record.get());
    image->SetImageRecord(record.get());
    image->SetVisible(walk.visible);
    // The image is clipped by the walk's own container, not the simplified copy, so the strip
    // stretched over the extent is cut back to the clip.
    image->SetClipContainer(walk.clip);
    Count("shading as gradient image");
    AppendToPage(std::move(image));
    return true;
}

}  // namespace orvel::engine
