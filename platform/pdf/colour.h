// The colour engine: colour profiles and transforms to sRGB, on LittleCMS 2.
//
// Profiles come from a code (sRGB only), from the parameters of the PDF
// calibrated spaces (CalGray, CalRGB, Lab) or from the bytes of an ICC
// profile. A transform converts 8-bit samples of its source profile's colour
// space to 8-bit sRGB, one pixel or a row at a time.
//
// There is deliberately no profile for the CMYK code: DeviceCMYK colours are
// converted by the caller's own formula, whose edge cases assume exactly that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orvel::pdf {

// Profile codes (ICC colour-space signatures).
inline constexpr uint32_t kProfileCodeSRGB = 0x73524742;  // 'sRGB'
inline constexpr uint32_t kProfileCodeCMYK = 0x61637235;  // the CMYK working space

enum class RenderingIntent {
    kPerceptual = 0,
    kRelativeColorimetric = 1,
    kSaturation = 2,
    kAbsoluteColorimetric = 3,
};

// The intent a PDF /Intent name selects: "AbsoluteColorimetric",
// "Saturation", "Perceptual"; anything else is relative colorimetric.
RenderingIntent RenderingIntentFromName(std::string_view name);

// Parameter blocks of the calibrated spaces, as PDF gives them. Their sizes
// are fixed (56, 144 and 64 bytes) so callers can keep and compare them.
struct CalGrayParams {
    double white_point[3] = {0.9505, 1.0, 1.089};
    double black_point[3] = {0, 0, 0};
    double gamma = 1.0;
};
struct CalRGBParams {
    double white_point[3] = {0.9505, 1.0, 1.089};
    double black_point[3] = {0, 0, 0};
    double gamma[3] = {1, 1, 1};
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // XA YA ZA XB YB ZB XC YC ZC
};
struct LabParams {
    double white_point[3] = {0.9505, 1.0, 1.089};
    double black_point[3] = {0, 0, 0};
    int32_t range[4] = {-100, 100, -100, 100};  // amin amax bmin bmax
};
static_assert(sizeof(CalGrayParams) == 56);
static_assert(sizeof(CalRGBParams) == 144);
static_assert(sizeof(LabParams) == 64);

enum class ColourModel { kGray, kRGB, kCMYK, kLab, kOther };

// A colour profile. Copies share the profile.
class ColourProfile {
public:
    // The profile behind a code: sRGB for kProfileCodeSRGB; nullopt for every
    // other code, kProfileCodeCMYK included.
    static std::optional<ColourProfile> FromCode(uint32_t code);
    // Calibrated spaces. Throw Error(kBadObject) for parameters no profile
    // can be made of (a white point with Y not 1 or X, Z not positive).
    static ColourProfile CalGray(const CalGrayParams& params);
    static ColourProfile CalRGB(const CalRGBParams& params);
    static ColourProfile Lab(const LabParams& params);
    // An ICC profile from its bytes. Throws Error(kBadObject) for bytes that
    // are not a usable input profile.
    static ColourProfile FromIcc(std::span<const uint8_t> bytes);

    ColourModel model() const;
    int channels() const;  // components of one sample of the profile's space

    void* handle() const;  // the cmsHPROFILE, for the layer's own code

private:
    struct Holder;
    explicit ColourProfile(std::shared_ptr<Holder> holder) : holder_(std::move(holder)) {}
    std::shared_ptr<Holder> holder_;
};

// A transform from a profile to another (normally sRGB), on 8-bit samples.
// Input samples are the profile space's components interleaved (grey; R G B;
// C M Y K; Lab as L x 255 / 100, a + 128, b + 128); output is R G B.
// A transform is used by one thread at a time.
class ColourTransform {
public:
    // Throws Error(kBadObject) when LittleCMS cannot link the profiles.
    ColourTransform(const ColourProfile& source, const ColourProfile& target,
                    RenderingIntent intent);
    // To sRGB.
    ColourTransform(const ColourProfile& source, RenderingIntent intent);
    ~ColourTransform();
    ColourTransform(ColourTransform&&) noexcept;
    ColourTransform& operator=(ColourTransform&&) noexcept;
    ColourTransform(const ColourTransform&) = delete;
    ColourTransform& operator=(const ColourTransform&) = delete;

    int inputChannels() const { return input_channels_; }
    int outputChannels() const { return output_channels_; }

    // Converts `pixels` pixels. `in` must hold pixels x inputChannels() bytes,
    // `out` pixels x outputChannels(); throws Error(kRange) when they do not.
    void Apply(std::span<const uint8_t> in, std::span<uint8_t> out, std::size_t pixels) const;
    // One pixel to 0x00BBGGRR.
    uint32_t ApplyOne(std::span<const uint8_t> in) const;

private:
    void* transform_ = nullptr;
    int input_channels_ = 0;
    int output_channels_ = 0;
};

}  // namespace orvel::pdf
