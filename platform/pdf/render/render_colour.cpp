/*
 * Converts colours of any PDF colour space to RGB for painting. Device spaces map directly, and
 * CMYK is interpolated between printed ink corners. Indexed goes through an RGB table per space,
 * Separation and DeviceN go through their tint transform into the alternate, and ICC, CalGray,
 * CalRGB and Lab go through colour-engine transforms. ColourConverter caches transforms by a key
 * built from the space and Indexed tables by address and object number; a space the engine cannot
 * take falls back to its alternate or a device space. RowToRgb converts whole rows, batching
 * engine transforms and converting repeated pixels once.
 */
#include "platform/pdf/render/render_colour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel::pdf::render {

namespace {

double Clamp01(double v) {
    // Non-finite values become 0, so NaN or infinity from damaged input never reaches a byte
    // conversion. All other values are clamped to 0..1.
    return std::isfinite(v) ? std::min(std::max(v, 0.0), 1.0) : 0.0;
}

std::uint8_t ToByte(double v) {
    // Rounds to nearest: 0.5 gives lround(127.5) = 128.
    return static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255.0));
}

// The printed colour of each corner of the CMYK cube, indexed by the bits
// C 8, M 4, Y 2, K 1. Inks are not the pure complements of RGB: cyan ink is
// a light blue, all four inks together a very dark grey.
constexpr std::array<std::array<double, 3>, 16> kCmykCorners = {{
    {1.0000, 1.0000, 1.0000},  // paper
    {0.1373, 0.1216, 0.1255},  // K
    {1.0000, 0.9490, 0.0000},  // Y
    {0.1098, 0.1020, 0.0000},  // Y K
    {0.9255, 0.0000, 0.5490},  // M
    {0.1412, 0.0000, 0.0000},  // M K
    {0.9294, 0.1098, 0.1412},  // M Y
    {0.1333, 0.0000, 0.0000},  // M Y K
    {0.0000, 0.6784, 0.9373},  // C
    {0.0000, 0.0588, 0.1412},  // C K
    {0.0000, 0.6510, 0.3137},  // C Y
    {0.0000, 0.0745, 0.0000},  // C Y K
    {0.1804, 0.1922, 0.5725},  // C M
    {0.0000, 0.0000, 0.0078},  // C M K
    {0.2118, 0.2119, 0.2235},  // C M Y
    {0.0000, 0.0000, 0.0000},  // C M Y K
}};

// The components as 8-bit input of a colour-engine transform.
void ToTransformInput(const ColourSpace& space, std::span<const double> c, std::uint8_t* out,
                      int n) {
    if (space.family() == ColourFamily::kLab) {
        // Lab goes in as L scaled from 0..100 to a byte, with a and b offset by 128, clamped and
        // truncated. L 50, a -20, b 10 become 128, 108, 138, and missing a or b read as a neutral
        // 128.
        out[0] = ToByte(c.size() > 0 ? c[0] / 100.0 : 0);
        out[1] = static_cast<std::uint8_t>(std::clamp(c.size() > 1 ? c[1] + 128.0 : 128.0, 0.0, 255.0));
        out[2] = static_cast<std::uint8_t>(std::clamp(c.size() > 2 ? c[2] + 128.0 : 128.0, 0.0, 255.0));
        return;
    }
    // For other spaces, each of the transform's n input channels comes from a 0..1 component, and
    // missing components read as 0.
    for (int i = 0; i < n; ++i)
        out[i] = ToByte(i < static_cast<int>(c.size()) ? c[i] : 0.0);
}

// The space a colour of `space` is shown in when the colour engine cannot
// take it: the alternate, else the device space of as many components.
std::shared_ptr<const ColourSpace> Fallback(const ColourSpace& space) {
    // The alternate wins when there is one. Otherwise only the component count picks the device
    // space, with any count other than 3 or 4 giving grey.
    if (space.base())
        return space.base();
    switch (space.components()) {
        case 4:
            return ColourSpace::DeviceCMYK();
        case 3:
            return ColourSpace::DeviceRGB();
        default:
            return ColourSpace::DeviceGray();
    }
}

std::string ProfileKey(const ColourSpace& space) {
    switch (space.family()) {
        case ColourFamily::kICCBased: {
            const CosObject& s = space.iccStream();
            // An ICC stream with an object number is keyed by number and generation, so spaces
            // sharing one profile object share one transform. An inline stream is keyed by the
            // space's address.
            if (s.objectNumber() > 0)
                return "icc " + std::to_string(s.objectNumber()) + " " +
                       std::to_string(s.generation());
            return "icc@" + std::to_string(reinterpret_cast<std::uintptr_t>(&space));
        }
        case ColourFamily::kCalGray:
            // Calibrated and Lab spaces are keyed by the raw bytes of their parameters, so spaces
            // with identical parameter bytes share one transform.
            return "g" + std::string(reinterpret_cast<const char*>(&space.calGray()),
                                     sizeof(CalGrayParams));
        case ColourFamily::kCalRGB:
            return "r" + std::string(reinterpret_cast<const char*>(&space.calRGB()),
                                     sizeof(CalRGBParams));
        case ColourFamily::kLab:
            return "l" + std::string(reinterpret_cast<const char*>(&space.lab()),
                                     sizeof(LabParams));
        default:
            // Other families get an empty key. ToRgb and RowToRgb call Transform only for the four
            // families above.
            return {};
    }
}

}  // namespace

Rgb CmykToRgb(double c, double m, double y, double k) {
    c = Clamp01(c), m = Clamp01(m), y = Clamp01(y), k = Clamp01(k);
    Rgb out;
    // Each corner is weighted by the product of c or 1-c, m or 1-m, y or 1-y, and k or 1-k, and
    // the weights sum to 1. So c = 1 with the rest 0 gives the C corner alone, and c = 0.5 gives
    // half paper and half C.
    for (int corner = 0; corner < 16; ++corner) {
        const double w = ((corner & 8) ? c : 1 - c) * ((corner & 4) ? m : 1 - m) *
                         ((corner & 2) ? y : 1 - y) * ((corner & 1) ? k : 1 - k);
        out.r += w * kCmykCorners[corner][0];
        out.g += w * kCmykCorners[corner][1];
        out.b += w * kCmykCorners[corner][2];
    }
    return out;
}

ColourConverter::ColourConverter() = default;
ColourConverter::~ColourConverter() = default;

const ColourTransform* ColourConverter::Transform(const ColourSpace& space) {
    const std::string key = ProfileKey(space);
    auto it = transforms_.find(key);
    // A cached null entry is returned as well, so a profile that failed is not built again and
    // callers go straight to their fallback.
    if (it != transforms_.end())
        return it->second.get();
    std::unique_ptr<ColourTransform> transform;
    try {
        std::optional<ColourProfile> profile;
        switch (space.family()) {
            case ColourFamily::kICCBased: {
                // A profile stream above kMaxIccBytes raw bytes is not decoded. The space then has
                // no transform and uses its fallback.
                if (space.iccStream().rawLength() <= ColourSpace::kMaxIccBytes) {
                    const std::vector<std::uint8_t> bytes = space.iccStream().decodedData();
                    profile = ColourProfile::FromIcc(bytes);
                }
                break;
            }
            case ColourFamily::kCalGray:
                profile = ColourProfile::CalGray(space.calGray());
                break;
            case ColourFamily::kCalRGB:
                profile = ColourProfile::CalRGB(space.calRGB());
                break;
            case ColourFamily::kLab:
                profile = ColourProfile::Lab(space.lab());
                break;
            default:
                break;
        }
        // A profile of another component count than the space cannot
        // take its colours.
        if (profile && (space.family() == ColourFamily::kLab ||
                        profile->channels() == space.components())) {
            // The transform uses relative colorimetric intent. Lab skips the count check because
            // ToTransformInput always gives it three bytes.
            transform = std::make_unique<ColourTransform>(*profile,
                                                          RenderingIntent::kRelativeColorimetric);
        }
    } catch (const std::exception&) {
        // Any exception from decoding or from the colour engine leaves no transform, and that null
        // result is cached like any other.
        transform.reset();
    }
    return (transforms_[key] = std::move(transform)).get();
}

const std::vector<std::uint8_t>& ColourConverter::IndexedTable(const ColourSpace& space) {
    const std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(&space)) + " " +
                            std::to_string(space.cos().objectNumber());
    auto it = indexed_.find(key);
    if (it != indexed_.end())
        return it->second;
    // The table holds hival + 1 RGB entries, zero-filled, so a space without a base gives black
    // entries. Lookup bytes past the end of the string read as 0.
    std::vector<std::uint8_t> table(static_cast<std::size_t>(space.hival() + 1) * 3, 0);
    if (space.base()) {
        const ColourSpace& base = *space.base();
        const int n = base.components();
        std::vector<double> c(static_cast<std::size_t>(n));
        for (int i = 0; i <= space.hival(); ++i) {
            for (int j = 0; j < n; ++j) {
                const std::size_t at = static_cast<std::size_t>(i) * n + j;
                const double v = at < space.lookup().size() ? space.lookup()[at] / 255.0 : 0.0;
                if (base.family() == ColourFamily::kLab) {
                    const auto& r = base.lab().range;
                    // Lab components are decoded from the byte: L to 0..100, and a and b across
                    // their /Range. With a range of -100..100, a byte of 128 gives about 0.4.
                    c[j] = j == 0 ? v * 100.0 : (j == 1 ? r[0] + v * (r[1] - r[0]) : r[2] + v * (r[3] - r[2]));
                } else {
                    c[j] = v;
                }
            }
            const Rgb rgb = ToRgb(base, c);
            table[i * 3] = ToByte(rgb.r);
            table[i * 3 + 1] = ToByte(rgb.g);
            table[i * 3 + 2] = ToByte(rgb.b);
        }
    }
    // Once more than 256 tables are held, all are dropped before the new one is added, which
    // bounds memory for documents with many Indexed spaces.
    if (indexed_.size() > 256)
        indexed_.clear();
    return indexed_[key] = std::move(table);
}

Rgb ColourConverter::ToRgb(const Colour& colour) {
    // A colour with no space, or a pattern colour, gives the default Rgb.
    if (!colour.space || colour.pattern)
        return {};
    std::vector<double> c;
    c.reserve(colour.values.size());
    for (Fixed v : colour.values)
        c.push_back(FixedToDouble(v));
    return ToRgb(*colour.space, c);
}

Rgb ColourConverter::ToRgb(const ColourSpace& space, std::span<const double> c) {
    auto at = [&](std::size_t i) { return i < c.size() ? c[i] : 0.0; };
    switch (space.family()) {
        case ColourFamily::kDeviceGray:
            return {Clamp01(at(0)), Clamp01(at(0)), Clamp01(at(0))};
        case ColourFamily::kDeviceRGB:
            return {Clamp01(at(0)), Clamp01(at(1)), Clamp01(at(2))};
        case ColourFamily::kDeviceCMYK:
            return CmykToRgb(at(0), at(1), at(2), at(3));
        case ColourFamily::kIndexed: {
            const auto& table = IndexedTable(space);
            // A non-finite index reads entry 0. Otherwise the index is rounded and clamped to
            // 0..hival, so 3.6 reads entry 4 and -2 reads entry 0.
            const double index = std::isfinite(at(0)) ? at(0) : 0.0;
            const auto i = static_cast<std::size_t>(
                std::clamp(std::lround(index), 0L, static_cast<long>(space.hival())));
            return {table[i * 3] / 255.0, table[i * 3 + 1] / 255.0, table[i * 3 + 2] / 255.0};
        }
        case ColourFamily::kSeparation:
        case ColourFamily::kDeviceN: {
            if (!space.base())
                return {};
            const std::vector<double> alt = space.ToAlternate(c);
            return ToRgb(*space.base(), alt);
        }
        case ColourFamily::kPattern:
            return {};
        case ColourFamily::kICCBased:
        case ColourFamily::kCalGray:
        case ColourFamily::kCalRGB:
        case ColourFamily::kLab: {
            // The engine's three output bytes are scaled back to 0..1. Without a transform, the
            // same components are read as colours of the fallback space.
            if (const ColourTransform* t = Transform(space)) {
                std::uint8_t in[ColourSpace::kMaxComponents] = {};
                std::uint8_t out[3] = {};
                ToTransformInput(space, c, in, t->inputChannels());
                t->Apply({in, static_cast<std::size_t>(t->inputChannels())}, out, 1);
                return {out[0] / 255.0, out[1] / 255.0, out[2] / 255.0};
            }
            return ToRgb(*Fallback(space), c);
        }
    }
    return {};
}

void ColourConverter::RowToRgb(const ColourSpace& space, std::span<const double> c,
                               std::span<std::uint8_t> out, std::size_t pixels) {
    const std::size_t n = static_cast<std::size_t>(space.components());
    // If the spans are too short for the pixel count, out is left untouched.
    if (c.size() < pixels * n || out.size() < pixels * 3)
        return;
    switch (space.family()) {
        case ColourFamily::kICCBased:
        case ColourFamily::kCalGray:
        case ColourFamily::kCalRGB:
        case ColourFamily::kLab:
            // Engine-backed spaces convert the whole row in one call, after each pixel is packed
            // into the transform's input bytes.
            if (const ColourTransform* t = Transform(space)) {
                const std::size_t in_n = static_cast<std::size_t>(t->inputChannels());
                std::vector<std::uint8_t> in(pixels * in_n);
                for (std::size_t p = 0; p < pixels; ++p)
                    ToTransformInput(space, c.subspan(p * n, n), &in[p * in_n],
                                     static_cast<int>(in_n));
                t->Apply(in, out.first(pixels * 3), pixels);
                return;
            }
            break;
        default:
            break;
    }
    // Everything else pixel by pixel; runs of one colour (flat areas,
    // spot-colour images) are converted once.
    std::vector<double> last;
    std::uint8_t rgb[3] = {};
    for (std::size_t p = 0; p < pixels; ++p) {
        std::span<const double> px = c.subspan(p * n, n);
        // A pixel equal to the previous one reuses its bytes, so a flat run converts once. The
        // first pixel converts because last starts empty.
        if (last.empty() || !std::equal(px.begin(), px.end(), last.begin())) {
            const Rgb colour = ToRgb(space, px);
            rgb[0] = ToByte(colour.r);
            rgb[1] = ToByte(colour.g);
            rgb[2] = ToByte(colour.b);
            last.assign(px.begin(), px.end());
        }
        std::copy_n(rgb, 3, &out[p * 3]);
    }
}

}  // namespace orvel::pdf::render
