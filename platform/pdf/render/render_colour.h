// Colours of page content as the renderer needs them: components of any
// colour space to sRGB, one colour or a row of image samples at a time.
// Device spaces go by formula (DeviceCMYK by a blend of the printed colours
// of its sixteen corners, so that pure inks look as printed); CalGray,
// CalRGB, Lab and ICCBased through the colour engine; Indexed through its
// table; Separation and DeviceN through their tint transform.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/pdf/colour.h"
#include "platform/pdf/colour_space.h"
#include "platform/pdf/element.h"

namespace orvel::pdf::render {

struct Rgb {
    double r = 0, g = 0, b = 0;  // 0 .. 1
};

class ColourConverter {
public:
    ColourConverter();
    ~ColourConverter();
    ColourConverter(const ColourConverter&) = delete;
    ColourConverter& operator=(const ColourConverter&) = delete;

    // Components in the space's own range (Indexed: the index).
    Rgb ToRgb(const ColourSpace& space, std::span<const double> components);
    // A graphic-state colour (pattern colours give black: the pattern
    // painter handles them).
    Rgb ToRgb(const Colour& colour);

    // Forgets what belongs to the last page's colour spaces.
    void NewPage() { indexed_.clear(); }

    // `pixels` pixels of components (space's range, components() each) to
    // 8-bit R G B triples in `out`.
    void RowToRgb(const ColourSpace& space, std::span<const double> components,
                  std::span<std::uint8_t> out, std::size_t pixels);

private:
    const ColourTransform* Transform(const ColourSpace& space);
    // The RGB of every entry of an Indexed space's table, made once.
    const std::vector<std::uint8_t>& IndexedTable(const ColourSpace& space);

    // Colour-engine transforms by profile (the ICC stream's object, or the
    // calibrated parameters), made once; null when the profile cannot be
    // used, and the alternate space is taken instead.
    std::map<std::string, std::unique_ptr<ColourTransform>> transforms_;
    std::map<std::string, std::vector<std::uint8_t>> indexed_;
};

// DeviceCMYK 0..1 to sRGB 0..1.
Rgb CmykToRgb(double c, double m, double y, double k);

}  // namespace orvel::pdf::render
