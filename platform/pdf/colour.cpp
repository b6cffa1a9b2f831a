/*
 * Wraps LittleCMS so PDF colour spaces can be converted to 8-bit output. ColourProfile builds a
 * profile from CalGray, CalRGB or Lab parameters, from embedded ICC bytes, or as sRGB from a code.
 * Each profile's handle lives in a shared Holder, which closes it when its last owner lets go.
 * ColourTransform links a source profile to a target, sRGB by default, for interleaved one-byte
 * samples, and owns the resulting transform. Bad parameters throw Error instead of yielding a
 * half-built profile.
 */
#include "platform/pdf/colour.h"

#include <lcms2.h>

#include <cmath>
#include <string_view>

#include "platform/pdf/error.h"

namespace orvel::pdf {

// Copying is deleted, so only the shared_ptr count decides when cmsCloseProfile runs, and it runs
// once per handle.
struct ColourProfile::Holder {
    explicit Holder(cmsHPROFILE p) : profile(p) {}
    ~Holder() {
        if (profile)
            cmsCloseProfile(profile);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    cmsHPROFILE profile;
};

namespace {

// An ICC profile bigger than this is not a colour profile a PDF carries.
constexpr std::size_t kMaxIccSize = 64 << 20;

// PDF gives white and black points as CIE XYZ; LittleCMS takes chromaticity.
// The white point must have positive X and Z and Y = 1 (a Y off 1 is scaled).
cmsCIExyY WhitePoint(const double xyz[3]) {
    // Rejecting a Y that is not positive guards the division on the next line. A NaN fails every >
    // 0 test, and an infinite component is caught by the sum not being finite.
    if (!(xyz[0] > 0 && xyz[1] > 0 && xyz[2] > 0) || !std::isfinite(xyz[0] + xyz[1] + xyz[2])) {
        throw Error(ErrorCode::kBadObject, "colour space white point is not positive");
    }
    // The point is scaled so Y is 1. For example, (1.901, 2, 2.178) becomes (0.9505, 1, 1.089),
    // the same chromaticity as the unscaled D65 point.
    cmsCIEXYZ XYZ{xyz[0] / xyz[1], 1.0, xyz[2] / xyz[1]};
    cmsCIExyY xyY;
    cmsXYZ2xyY(&xyY, &XYZ);
    return xyY;
}

// A tone curve y = x^gamma; a gamma that is not positive and finite is 1.
cmsToneCurve* GammaCurve(double gamma) {
    // Gammas above 100 are also reset to 1, not only ones that are not positive or not finite.
    if (!(gamma > 0) || !std::isfinite(gamma) || gamma > 100)
        gamma = 1.0;
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    if (!curve)
        throw Error(ErrorCode::kGeneral, "cannot build a tone curve");
    return curve;
}

ColourModel ModelOf(cmsColorSpaceSignature space) {
    switch (space) {
        case cmsSigGrayData:
            return ColourModel::kGray;
        case cmsSigRgbData:
            return ColourModel::kRGB;
        case cmsSigCmykData:
            return ColourModel::kCMYK;
        case cmsSigLabData:
            return ColourModel::kLab;
        default:
            return ColourModel::kOther;
    }
}

}  // namespace

RenderingIntent RenderingIntentFromName(std::string_view name) {
    if (name == "AbsoluteColorimetric")
        return RenderingIntent::kAbsoluteColorimetric;
    if (name == "Saturation")
        return RenderingIntent::kSaturation;
    if (name == "Perceptual")
        return RenderingIntent::kPerceptual;
    return RenderingIntent::kRelativeColorimetric;
}

std::optional<ColourProfile> ColourProfile::FromCode(uint32_t code) {
    if (code != kProfileCodeSRGB)
        return std::nullopt;
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    if (!profile)
        throw Error(ErrorCode::kGeneral, "cannot create the sRGB profile");
    return ColourProfile(std::make_shared<Holder>(profile));
}

ColourProfile ColourProfile::CalGray(const CalGrayParams& params) {
    cmsCIExyY white = WhitePoint(params.white_point);
    cmsToneCurve* curve = GammaCurve(params.gamma);
    cmsHPROFILE profile = cmsCreateGrayProfile(&white, curve);
    // The curve is freed before the null check, so it is released whether or not creation
    // succeeded.
    cmsFreeToneCurve(curve);
    if (!profile)
        throw Error(ErrorCode::kBadObject, "cannot make a CalGray profile");
    return ColourProfile(std::make_shared<Holder>(profile));
}

ColourProfile ColourProfile::CalRGB(const CalRGBParams& params) {
    cmsCIExyY white = WhitePoint(params.white_point);
    // Each row of the matrix is the XYZ of one primary.
    cmsCIExyYTRIPLE primaries;
    cmsCIExyY* slots[3] = {&primaries.Red, &primaries.Green, &primaries.Blue};
    for (int i = 0; i < 3; ++i) {
        cmsCIEXYZ XYZ{params.matrix[3 * i], params.matrix[3 * i + 1], params.matrix[3 * i + 2]};
        double sum = XYZ.X + XYZ.Y + XYZ.Z;
        // A near-zero sum would make x = X/sum and y = Y/sum divide by zero. For example, a red
        // row (0.4124, 0.2126, 0.0193) sums to 0.6443, which gives x ≈ 0.640 and y ≈ 0.330.
        if (!(std::fabs(sum) > 1e-9) || !std::isfinite(sum)) {
            throw Error(ErrorCode::kBadObject, "CalRGB matrix has an empty primary");
        }
        cmsXYZ2xyY(slots[i], &XYZ);
    }
    cmsToneCurve* curves[3] = {GammaCurve(params.gamma[0]), GammaCurve(params.gamma[1]),
                               GammaCurve(params.gamma[2])};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    for (auto* c : curves)
        cmsFreeToneCurve(c);
    if (!profile)
        throw Error(ErrorCode::kBadObject, "cannot make a CalRGB profile");
    return ColourProfile(std::make_shared<Holder>(profile));
}

ColourProfile ColourProfile::Lab(const LabParams& params) {
    cmsCIExyY white = WhitePoint(params.white_point);
    cmsHPROFILE profile = cmsCreateLab4Profile(&white);
    if (!profile)
        throw Error(ErrorCode::kBadObject, "cannot make a Lab profile");
    return ColourProfile(std::make_shared<Holder>(profile));
}

ColourProfile ColourProfile::FromIcc(std::span<const uint8_t> bytes) {
    // 128 bytes is the size of an ICC header, so a shorter buffer cannot be a profile. The upper
    // cap also keeps the cast of the size to cmsUInt32Number from truncating.
    if (bytes.size() < 128 || bytes.size() > kMaxIccSize) {
        throw Error(ErrorCode::kBadObject, "ICC profile has an impossible size");
    }
    cmsHPROFILE profile =
        cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!profile)
        throw Error(ErrorCode::kBadObject, "ICC profile cannot be read");
    // The Holder is made before the class checks, so the throws below still close the opened
    // profile.
    auto holder = std::make_shared<Holder>(profile);
    cmsProfileClassSignature cls = cmsGetDeviceClass(profile);
    // Device-link, abstract and named-colour profiles do not describe a colour space that pixel
    // samples could be read in.
    if (cls == cmsSigLinkClass || cls == cmsSigAbstractClass || cls == cmsSigNamedColorClass) {
        throw Error(ErrorCode::kBadObject, "ICC profile is not a colour space profile");
    }
    cmsUInt32Number channels = cmsChannelsOf(cmsGetColorSpace(profile));
    if (channels < 1 || channels > 15) {
        throw Error(ErrorCode::kBadObject, "ICC profile has an unusable colour space");
    }
    return ColourProfile(std::move(holder));
}

ColourModel ColourProfile::model() const {
    return ModelOf(cmsGetColorSpace(holder_->profile));
}

int ColourProfile::channels() const {
    return static_cast<int>(cmsChannelsOf(cmsGetColorSpace(holder_->profile)));
}

void* ColourProfile::handle() const {
    return holder_->profile;
}

ColourTransform::ColourTransform(const ColourProfile& source, const ColourProfile& target,
                                 RenderingIntent intent) {
    auto src = static_cast<cmsHPROFILE>(source.handle());
    auto dst = static_cast<cmsHPROFILE>(target.handle());
    // One byte per channel and planar FALSE ask for interleaved 8-bit samples. A colour space with
    // no such layout yields 0 and is refused.
    cmsUInt32Number in_format = cmsFormatterForColorspaceOfProfile(src, 1, FALSE);
    cmsUInt32Number out_format = cmsFormatterForColorspaceOfProfile(dst, 1, FALSE);
    if (!in_format || !out_format) {
        throw Error(ErrorCode::kBadObject, "no 8-bit sample format for the profile");
    }
    transform_ = cmsCreateTransform(src, in_format, dst, out_format,
                                    static_cast<cmsUInt32Number>(intent), 0);
    if (!transform_)
        throw Error(ErrorCode::kBadObject, "cannot link the colour profiles");
    input_channels_ = source.channels();
    output_channels_ = target.channels();
}

ColourTransform::ColourTransform(const ColourProfile& source, RenderingIntent intent)
    : ColourTransform(source, *ColourProfile::FromCode(kProfileCodeSRGB), intent) {}

ColourTransform::~ColourTransform() {
    if (transform_)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

ColourTransform::ColourTransform(ColourTransform&& other) noexcept
    : transform_(other.transform_),
      input_channels_(other.input_channels_),
      output_channels_(other.output_channels_) {
    // Clearing the source's handle stops its destructor from deleting the same transform a second
    // time.
    other.transform_ = nullptr;
}

ColourTransform& ColourTransform::operator=(ColourTransform&& other) noexcept {
    if (this != &other) {
        if (transform_)
            cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
        transform_ = other.transform_;
        input_channels_ = other.input_channels_;
        output_channels_ = other.output_channels_;
        other.transform_ = nullptr;
    }
    return *this;
}

void ColourTransform::Apply(std::span<const uint8_t> in, std::span<uint8_t> out,
                            std::size_t pixels) const {
    if (!transform_)
        throw Error(ErrorCode::kGeneral, "colour transform was moved from");
    if (pixels == 0)
        return;
    // Dividing the buffer sizes rather than multiplying pixels by channels cannot overflow. For
    // example, a 10-byte buffer of 3-channel input holds 3 whole pixels, so pixels = 4 throws. The
    // last test keeps the count within the 32-bit argument of cmsDoTransform.
    if (in.size() / static_cast<std::size_t>(input_channels_) < pixels ||
        out.size() / static_cast<std::size_t>(output_channels_) < pixels || pixels > 0xFFFFFFFFu) {
        throw Error(ErrorCode::kRange, "colour transform buffers are too small");
    }
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in.data(), out.data(),
                   static_cast<cmsUInt32Number>(pixels));
}

uint32_t ColourTransform::ApplyOne(std::span<const uint8_t> in) const {
    // Only the first three bytes are used, since the check below requires a three-channel output.
    uint8_t out[16] = {};
    if (output_channels_ != 3)
        throw Error(ErrorCode::kRange, "transform does not give RGB");
    // `in` must hold one whole pixel of input_channels_ bytes, and Apply throws otherwise.
    Apply(in, std::span<uint8_t>(out, 3), 1);
    // Red goes in the low byte. For example, output {0x12, 0x34, 0x56} packs to 0x563412.
    return uint32_t{out[0]} | uint32_t{out[1]} << 8 | uint32_t{out[2]} << 16;
}

}  // namespace orvel::pdf
