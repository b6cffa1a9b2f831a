// The graphic state of a page object: converted fill and
// stroke colours, line style, dash pattern, blend mode and opacities.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/pdf/cos.h"
#include "platform/pdf/fixed.h"

namespace orvel::pdf {
struct GraphicState;
}

namespace orvel::model {

using pdf::Fixed;

inline constexpr int kMaxDashes = 11;

// Blend modes by their index in the blend-mode table.
enum BlendMode : int {
    kBlendCompatible = 0,
    kBlendNormal = 1,
    kBlendMultiply = 2,
    kBlendScreen = 3,
    kBlendDifference = 4,
    kBlendDarken = 5,
    kBlendLighten = 6,
    kBlendColorDodge = 7,
    kBlendColorBurn = 8,
    kBlendExclusion = 9,
    kBlendHardLight = 10,
    kBlendOverlay = 11,
    kBlendSoftLight = 12,
    kBlendLuminosity = 13,
    kBlendHue = 14,
    kBlendSaturation = 15,
    kBlendColor = 16,
};

// The index of a blend-mode name, compared exactly (letter case counts);
// 0 for a name not in the table.
int BlendModeFromName(std::string_view name);

// Office drawing line-dash values (the Office Art MSOLINEDASHING enumeration).
enum DashStyle : int {
    kDashSolid = 0,
    kDashSys = 1,
    kDashSysDot = 2,
    kDashSysDashDot = 3,
    kDashSysDashDotDot = 4,
    kDashDot = 5,
    kDashDash = 6,
    kDashLongDash = 7,
    kDashDashDot = 8,
    kDashLongDashDot = 9,
    kDashLongDashDotDot = 10,
};

class PDFColorTransformCollection;

// The fill colour as read: its space (not converted) and its components. A state is copied
// for every object drawn with it (and again by an object that changes a shared one), so the
// copies share one record rather than each holding the colour space and components of its
// own. Compared by what it holds.
class ReadFillColour {
public:
    ReadFillColour() = default;
    // An empty space and no components make an empty colour.
    ReadFillColour(pdf::CosObject space, std::vector<Fixed> values);

    // A null object when there is none.
    const pdf::CosObject& space() const;
    std::span<const Fixed> values() const;

    friend bool operator==(const ReadFillColour& x, const ReadFillColour& y);

private:
    struct Record {
        pdf::CosObject space;
        std::vector<Fixed> values;
    };
    std::shared_ptr<const Record> record_;
};

class PDFGraphicState {
public:
    // The member initialisers are Reset's values (a state is made for every page object, so
    // the constructor does not assign them twice).
    PDFGraphicState() = default;
    PDFGraphicState(const PDFGraphicState&) = default;
    PDFGraphicState& operator=(const PDFGraphicState&) = default;

    // All fields 0; colours -1; line width 1.0; miter limit 10.0; opacities
    // 1.0; unset.
    void Reset();
    bool IsUnset() const { return unset; }
    int GetDashCount() const { return unset ? 0 : dash_count; }
    // Classifies the dash array (see DashStyle). May fold a repeated pattern
    // into its first pair, setting the dash count to 2.
    int GetDashStyle();

    // From the graphic state of a content element: colours converted to RGB
    // through the document's transform cache (-1 for a colour that cannot be
    // converted; its family as the colour kind), the line style and dash,
    // and the ExtGState's opacities, fill overprint and blend mode.
    void SetFromElementState(const pdf::GraphicState& state,
                             PDFColorTransformCollection* transforms);

    // From the graphic state of an annotation's appearance: the line style, dash and the
    // colours as above, without colour-space handle, opacities, blend mode or overprint.
    void SetFromPDGraphicState(const pdf::GraphicState& state,
                               PDFColorTransformCollection* transforms);

    // Compared field by field.
    friend bool operator==(const PDFGraphicState&, const PDFGraphicState&) = default;

    // The fill colour as read (kept for the engine's pattern handling).
    ReadFillColour fill_as_read;
    int fill_colour = -1;
    int fill_colour_kind = 0;  // colour-space family of the conversion; 0 none
    int stroke_colour = -1;
    int stroke_colour_kind = 0;
    Fixed dash_phase = 0;
    int dash_count = 0;
    std::array<Fixed, kMaxDashes> dashes{};
    Fixed line_width = pdf::kFixedOne;
    Fixed miter_limit = 10 * pdf::kFixedOne;
    Fixed flatness = 0;
    int line_cap = 0;
    int line_join = 0;
    int blend_mode = 0;
    int16_t overprint = 0;
    bool unset = true;
    Fixed fill_opacity = pdf::kFixedOne;
    Fixed stroke_opacity = pdf::kFixedOne;
};

// A page holds one object per character while it is laid out; the characters of a show
// operation, and the copies of a page, hold one state between them.
using SharedGraphicState = std::shared_ptr<const PDFGraphicState>;

// A state to share: the one way a shared state is made, since the object that comes to hold
// it alone writes it in place.
inline SharedGraphicState ShareGraphicState(const PDFGraphicState& state) {
    return std::make_shared<PDFGraphicState>(state);
}

}  // namespace orvel::model
