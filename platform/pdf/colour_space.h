// Colour spaces of page content, built from a Cos object or a name: family,
// component count, the Indexed table, the colourants and tint transform of
// Separation and DeviceN, the ICC stream and the calibrated parameters.
//
// Reading is forgiving: an unknown or damaged space gives nullptr from
// FromCos, and the interpreter then keeps the colour it had.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/pdf/colour.h"
#include "platform/pdf/cos.h"
#include "platform/pdf/function.h"

namespace orvel::pdf {

enum class ColourFamily {
    kDeviceGray,
    kDeviceRGB,
    kDeviceCMYK,
    kCalGray,
    kCalRGB,
    kLab,
    kICCBased,
    kIndexed,
    kPattern,
    kSeparation,
    kDeviceN,
};

// The PDF name of a family ("DeviceGray", "ICCBased", ...).
const char* ColourFamilyName(ColourFamily family);

class ColourSpace {
public:
    // Limits against hostile objects.
    static constexpr int kMaxNesting = 8;      // Indexed over Pattern over ...
    static constexpr int kMaxComponents = 32;  // DeviceN colourants
    static constexpr std::size_t kMaxIccBytes = 32 << 20;

    static std::shared_ptr<const ColourSpace> DeviceGray();
    static std::shared_ptr<const ColourSpace> DeviceRGB();
    static std::shared_ptr<const ColourSpace> DeviceCMYK();

    // From a name or array. A name that is not a device family (or its
    // inline-image abbreviation G, RGB, CMYK, I) is looked up in
    // `colour_space_dict` (a resource /ColorSpace dictionary; may be null).
    // nullptr when the object makes no usable space.
    static std::shared_ptr<const ColourSpace> FromCos(const CosObject& object,
                                                      const CosObject& colour_space_dict = {});

    ColourFamily family() const { return family_; }
    const char* familyName() const { return ColourFamilyName(family_); }
    int components() const { return components_; }
    // The object the space was read from (a name for the device families).
    const CosObject& cos() const { return cos_; }

    // Indexed: highest index, the base space and the table of
    // (hival + 1) x base components bytes (short tables are padded with 0).
    int hival() const { return hival_; }
    const std::vector<uint8_t>& lookup() const { return lookup_; }
    // Base of Indexed and Pattern (null for an uncoloured-less Pattern);
    // alternate of Separation, DeviceN and ICCBased.
    const std::shared_ptr<const ColourSpace>& base() const { return base_; }

    // Separation (one name) and DeviceN: the colourant names.
    const std::vector<std::string>& colourants() const { return colourants_; }
    // Separation and DeviceN: the tint transform (null when unreadable).
    const std::shared_ptr<const PdfFunction>& tintTransform() const { return tint_; }
    // Tint values to the alternate space's components; zeros when there is
    // no transform or it fails.
    std::vector<double> ToAlternate(std::span<const double> tint) const;

    // ICCBased: the profile stream.
    const CosObject& iccStream() const { return icc_; }
    // Calibrated spaces' parameters.
    const CalGrayParams& calGray() const { return cal_gray_; }
    const CalRGBParams& calRGB() const { return cal_rgb_; }
    const LabParams& lab() const { return lab_; }

    // The colour a `cs` operator selects: 0 for each component of the device
    // and ICC spaces (Lab clamped into its ranges), 1 for Separation and
    // DeviceN, index 0 for Indexed, none for Pattern.
    std::vector<double> InitialColour() const;

private:
    ColourSpace() = default;
    static std::shared_ptr<const ColourSpace> Build(const CosObject& object, const CosObject& dict,
                                                    int depth);
    static std::shared_ptr<const ColourSpace> Device(ColourFamily family);

    ColourFamily family_ = ColourFamily::kDeviceGray;
    int components_ = 1;
    CosObject cos_;
    int hival_ = 0;
    std::vector<uint8_t> lookup_;
    std::shared_ptr<const ColourSpace> base_;
    std::vector<std::string> colourants_;
    std::shared_ptr<const PdfFunction> tint_;
    CosObject icc_;
    CalGrayParams cal_gray_;
    CalRGBParams cal_rgb_;
    LabParams lab_;
};

}  // namespace orvel::pdf
