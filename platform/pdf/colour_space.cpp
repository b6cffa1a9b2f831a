/*
 * Turns a colour-space name or array into a shared ColourSpace. FromCos wraps the recursive Build
 * and turns any Error or std::exception thrown while building into nullptr. Build maps device
 * names to the three static device spaces and looks up other names in the resource dictionary. For
 * arrays it fills the fields of the family named by the first element, building base and alternate
 * spaces through nested calls that count depth against kMaxNesting. ToAlternate and InitialColour
 * then read those stored fields.
 */
#include "platform/pdf/colour_space.h"

#include <algorithm>

#include "platform/pdf/error.h"
#include "platform/pdf/stream.h"

namespace orvel::pdf {
namespace {

// Only an array of exactly three elements is read; any other size leaves `out` as it was, so the
// parameter struct's defaults stay. Each element is read with its current value passed to
// numberValue.
void ReadTriple(const CosObject& array, double* out) {
    if (array.size() != 3)
        return;
    for (int i = 0; i < 3; ++i)
        out[i] = array.at(i).numberValue(out[i]);
}

}  // namespace

// The "?" after the switch covers an enum value that none of the cases names.
const char* ColourFamilyName(ColourFamily family) {
    switch (family) {
        case ColourFamily::kDeviceGray:
            return "DeviceGray";
        case ColourFamily::kDeviceRGB:
            return "DeviceRGB";
        case ColourFamily::kDeviceCMYK:
            return "DeviceCMYK";
        case ColourFamily::kCalGray:
            return "CalGray";
        case ColourFamily::kCalRGB:
            return "CalRGB";
        case ColourFamily::kLab:
            return "Lab";
        case ColourFamily::kICCBased:
            return "ICCBased";
        case ColourFamily::kIndexed:
            return "Indexed";
        case ColourFamily::kPattern:
            return "Pattern";
        case ColourFamily::kSeparation:
            return "Separation";
        case ColourFamily::kDeviceN:
            return "DeviceN";
    }
    return "?";
}

// Maps RGB to 3 components, CMYK to 4 and every other family to 1. The shown code calls it only
// for the three device singletons below.
std::shared_ptr<const ColourSpace> ColourSpace::Device(ColourFamily family) {
    auto cs = std::shared_ptr<ColourSpace>(new ColourSpace());
    cs->family_ = family;
    cs->components_ = family == ColourFamily::kDeviceRGB    ? 3
                      : family == ColourFamily::kDeviceCMYK ? 4
                                                            : 1;
    cs->cos_ = CosObject::NewName(ColourFamilyName(family));
    return cs;
}

std::shared_ptr<const ColourSpace> ColourSpace::DeviceGray() {
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // happen once even if threads call at the same moment. Every later caller gets the same shared
    // instance.
    static const auto cs = Device(ColourFamily::kDeviceGray);
    return cs;
}
std::shared_ptr<const ColourSpace> ColourSpace::DeviceRGB() {
    static const auto cs = Device(ColourFamily::kDeviceRGB);
    return cs;
}
std::shared_ptr<const ColourSpace> ColourSpace::DeviceCMYK() {
    static const auto cs = Device(ColourFamily::kDeviceCMYK);
    return cs;
}

std::shared_ptr<const ColourSpace> ColourSpace::FromCos(const CosObject& object,
                                                        const CosObject& dict) {
    // Depth starts at 0, and all errors from nested builds end here as nullptr.
    try {
        return Build(object, dict, 0);
    } catch (const Error&) {
        return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<const ColourSpace> ColourSpace::Build(const CosObject& object,
                                                      const CosObject& dict, int depth) {
    // Each nested name, one-element array, base or alternate adds 1 to depth. With kMaxNesting at
    // 8, depths 0 to 8 are read and depth 9 gives nullptr.
    if (depth > kMaxNesting)
        return nullptr;
    if (object.isName()) {
        const std::string name = object.nameValue();
        if (name == "DeviceGray" || name == "G")
            return DeviceGray();
        if (name == "DeviceRGB" || name == "RGB")
            return DeviceRGB();
        if (name == "DeviceCMYK" || name == "CMYK")
            return DeviceCMYK();
        if (name == "Pattern") {
            auto cs = std::shared_ptr<ColourSpace>(new ColourSpace());
            cs->family_ = ColourFamily::kPattern;
            cs->components_ = 0;
            cs->cos_ = object;
            return cs;
        }
        // The named entry is built with an empty dictionary, not the resources. A name inside a
        // named space is therefore not looked up in the resource dictionary a second time.
        CosObject named = dict.get(name);
        if (named.isNull())
            return nullptr;
        return Build(named, {}, depth + 1);
    }
    if (object.isStream()) {
        // Some writers put the ICC stream itself where an array belongs.
        return nullptr;
    }
    if (!object.isArray() || object.size() < 1)
        return nullptr;
    // A one-element array is read as its only element, with the same dictionary. So [/DeviceRGB]
    // gives the DeviceRGB singleton, not a new space.
    const std::string family = object.at(0).nameValue();
    if (object.size() == 1)
        return Build(object.at(0), dict, depth + 1);
    const CosObject arg = object.at(1);

    auto cs = std::shared_ptr<ColourSpace>(new ColourSpace());
    cs->cos_ = object;
    if (family == "CalGray") {
        cs->family_ = ColourFamily::kCalGray;
        cs->components_ = 1;
        ReadTriple(arg.get("WhitePoint"), cs->cal_gray_.white_point);
        ReadTriple(arg.get("BlackPoint"), cs->cal_gray_.black_point);
        // A missing Gamma gives 1.0, the same value as the struct default.
        cs->cal_gray_.gamma = arg.get("Gamma").numberValue(1.0);
    } else if (family == "CalRGB") {
        cs->family_ = ColourFamily::kCalRGB;
        cs->components_ = 3;
        ReadTriple(arg.get("WhitePoint"), cs->cal_rgb_.white_point);
        ReadTriple(arg.get("BlackPoint"), cs->cal_rgb_.black_point);
        ReadTriple(arg.get("Gamma"), cs->cal_rgb_.gamma);
        CosObject m = arg.get("Matrix");
        // The matrix is replaced only when all nine numbers are present. Otherwise the identity
        // default stays.
        if (m.size() == 9) {
            for (int i = 0; i < 9; ++i)
                cs->cal_rgb_.matrix[i] = m.at(i).numberValue();
        }
    } else if (family == "Lab") {
        cs->family_ = ColourFamily::kLab;
        cs->components_ = 3;
        ReadTriple(arg.get("WhitePoint"), cs->lab_.white_point);
        ReadTriple(arg.get("BlackPoint"), cs->lab_.black_point);
        CosObject r = arg.get("Range");
        if (r.size() == 4) {
            for (int i = 0; i < 4; ++i)
                cs->lab_.range[i] = r.at(i).intValueClamped();
        }
    } else if (family == "ICCBased") {
        // N comes from the stream dictionary and is 0 when absent. The Alternate is used as base
        // only if its component count matches N, and it supplies N when N is missing. With N
        // absent and /Alternate /DeviceRGB, n becomes 3 and the base is DeviceRGB. With N 4 and
        // that same Alternate, the base is rejected and falls back to DeviceCMYK below. An
        // Alternate that yields nullptr is ignored.
        cs->family_ = ColourFamily::kICCBased;
        if (!arg.isStream())
            return nullptr;
        cs->icc_ = arg;
        CosObject d = arg.streamDict();
        int n = d.get("N").intValueClamped(0);
        if (auto alt = Build(d.get("Alternate"), dict, depth + 1)) {
            if (n == 0)
                n = alt->components();
            if (alt->components() == n)
                cs->base_ = alt;
        }
        if (n != 1 && n != 3 && n != 4)
            return nullptr;
        cs->components_ = n;
        if (!cs->base_) {
            cs->base_ = n == 1 ? DeviceGray() : n == 3 ? DeviceRGB() : DeviceCMYK();
        }
    } else if (family == "Indexed" || family == "I") {
        cs->family_ = ColourFamily::kIndexed;
        cs->components_ = 1;
        // An Indexed array needs the base, hival and table elements after the family name.
        if (object.size() < 4)
            return nullptr;
        cs->base_ = Build(arg, dict, depth + 1);
        if (!cs->base_ || cs->base_->family() == ColourFamily::kPattern ||
            cs->base_->family() == ColourFamily::kIndexed) {
            return nullptr;
        }
        // hival is clamped to 0..255, so the table never needs more than 256 entries.
        cs->hival_ = std::clamp(object.at(2).intValueClamped(0), 0, 255);
        CosObject table = object.at(3);
        std::vector<uint8_t> bytes;
        if (table.isString()) {
            std::string s = table.stringBytes();
            bytes.assign(s.begin(), s.end());
        } else if (table.isStream()) {
            bytes = DecodeStream(table);
        }
        // The table is padded with zeros or cut to exactly (hival + 1) x base components bytes.
        // With hival 1 and an RGB base, that is 6 bytes: a 4-byte string gains two zeros and a
        // 10-byte one is cut to 6. A table that is neither a string nor a stream becomes all
        // zeros.
        bytes.resize(static_cast<std::size_t>(cs->hival_ + 1) * cs->base_->components(), 0);
        cs->lookup_ = std::move(bytes);
    } else if (family == "Pattern") {
        // A base that cannot be built is not an error here: the Pattern space keeps a null base.
        cs->family_ = ColourFamily::kPattern;
        cs->components_ = 0;
        cs->base_ = Build(arg, dict, depth + 1);  // uncoloured tiling patterns
    } else if (family == "Separation" || family == "DeviceN") {
        const bool separation = family == "Separation";
        cs->family_ = separation ? ColourFamily::kSeparation : ColourFamily::kDeviceN;
        // Both families need the colourant names, the alternate space and the tint transform.
        if (object.size() < 4)
            return nullptr;
        if (separation) {
            cs->colourants_.push_back(arg.nameValue());
        } else {
            // DeviceN must name between 1 and kMaxComponents colourants. The colourant count
            // becomes the component count.
            if (!arg.isArray() || arg.size() < 1 || arg.size() > kMaxComponents)
                return nullptr;
            for (const CosObject& n : arg.elements())
                cs->colourants_.push_back(n.nameValue());
        }
        cs->components_ = static_cast<int>(cs->colourants_.size());
        cs->base_ = Build(object.at(2), dict, depth + 1);
        // The alternate may not be Pattern or Indexed, the same rule as for an Indexed base.
        if (!cs->base_ || cs->base_->family() == ColourFamily::kPattern ||
            cs->base_->family() == ColourFamily::kIndexed) {
            return nullptr;
        }
        // A tint transform that throws Error while being read leaves the space usable with a null
        // transform. Any other exception still reaches FromCos and discards the whole space.
        try {
            cs->tint_ = PdfFunction::FromCos(object.at(3));
        } catch (const Error&) {
            cs->tint_ = nullptr;
        }
    } else {
        // [/DeviceRGB] and the like were handled above; anything else is unknown.
        return nullptr;
    }
    return cs;
}

// The result always has the alternate's component count. It is all zeros when there is no base, no
// transform, or when evaluation throws Error; in that last case partly written values are cleared,
// not kept.
std::vector<double> ColourSpace::ToAlternate(std::span<const double> tint) const {
    const int n = base_ ? base_->components() : 0;
    std::vector<double> out(static_cast<std::size_t>(n), 0.0);
    if (!tint_ || n == 0)
        return out;
    try {
        tint_->Evaluate(tint, out);
    } catch (const Error&) {
        std::fill(out.begin(), out.end(), 0.0);
    }
    return out;
}

std::vector<double> ColourSpace::InitialColour() const {
    switch (family_) {
        case ColourFamily::kDeviceCMYK:
            return {0, 0, 0, 1};
        case ColourFamily::kSeparation:
        case ColourFamily::kDeviceN:
            return std::vector<double>(static_cast<std::size_t>(components_), 1.0);
        case ColourFamily::kPattern:
            return {};
        // Each of a and b is min(max(0, lo), hi). With Range [10 50 -100 -20], the colour is 0,
        // 10, -20. With the reversed range [50 10 ...], a becomes min(50, 10) = 10.
        case ColourFamily::kLab:
            // A reversed range in a damaged file must not make clamp undefined.
            return {0, std::min(std::max(0.0, double(lab_.range[0])), double(lab_.range[1])),
                    std::min(std::max(0.0, double(lab_.range[2])), double(lab_.range[3]))};
        // Gray, RGB, the calibrated spaces, ICCBased and Indexed (index 0) all start at zero in
        // each component.
        default:
            return std::vector<double>(static_cast<std::size_t>(components_), 0.0);
    }
}

}  // namespace orvel::pdf
