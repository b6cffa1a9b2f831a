// Reading a content element's graphic state into the model's.
#include <algorithm>
#include <exception>
#include <tuple>

#include "model/color_collector.h"
#include "model/objects/graphic_state.h"
#include "platform/pdf/element.h"

namespace orvel::model {
namespace {

// The colour as RGB and its family; (-1, 0) when it cannot be converted.
std::pair<int, int> ConvertColour(const pdf::Colour& colour, pdf::RenderingIntent intent,
                                  PDFColorTransformCollection* transforms) {
    if (!colour.space) {
        return {-1, 0};
    }
    try {
        PDFColorCollector collector(transforms);
        int rgb = -1;
        if (collector.ColorToRGB(colour.space->cos(), colour.values, &rgb, intent)) {
            return {rgb, collector.GetFamily()};
        }
    } catch (const std::exception&) {
        // A failure of the PDF layer leaves the colour unset.
    }
    return {-1, 0};
}

}  // namespace

void PDFGraphicState::SetFromElementState(const pdf::GraphicState& state,
                                          PDFColorTransformCollection* transforms) {
    Reset();
    unset = false;
    fill_as_read = ReadFillColour(state.fill.space ? state.fill.space->cos() : pdf::CosObject(),
                                  state.fill.values);
    const pdf::RenderingIntent intent = pdf::RenderingIntentFromName(state.rendering_intent);
    std::tie(fill_colour, fill_colour_kind) = ConvertColour(state.fill, intent, transforms);
    std::tie(stroke_colour, stroke_colour_kind) = ConvertColour(state.stroke, intent, transforms);

    dash_phase = state.dash_phase;
    dash_count = static_cast<int>(std::min<std::size_t>(state.dashes.size(), kMaxDashes));
    std::copy_n(state.dashes.begin(), dash_count, dashes.begin());
    line_width = state.line_width;
    miter_limit = state.miter_limit;
    flatness = state.flatness;
    line_cap = state.line_cap;
    line_join = state.line_join;

    blend_mode = 0;
    overprint = 0;
    fill_opacity = pdf::kFixedOne;
    stroke_opacity = pdf::kFixedOne;
    if (!state.ext.dict.isNull()) {
        fill_opacity = state.ext.fill_opacity;
        stroke_opacity = state.ext.stroke_opacity;
        overprint = state.ext.overprint_fill ? 1 : 0;
        blend_mode = BlendModeFromName(state.ext.blend_mode);
    }
}

void PDFGraphicState::SetFromPDGraphicState(const pdf::GraphicState& state,
                                           PDFColorTransformCollection* transforms) {
    // The element reading without what an annotation's state does not carry: no colour
    // space handle, no transparency, no blend mode, no overprint.
    SetFromElementState(state, transforms);
    fill_as_read = ReadFillColour();
    blend_mode = 0;
    overprint = 0;
    fill_opacity = pdf::kFixedOne;
    stroke_opacity = pdf::kFixedOne;
}

}  // namespace orvel::model
