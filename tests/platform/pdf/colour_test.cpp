/*
 * Checks the colour engine against LittleCMS doing the same conversion straight to 8-bit sRGB, and
 * the results must match byte for byte. Reference builds the expected bytes from a LittleCMS
 * profile, and Apply runs the same input through ColourProfile and ColourTransform. Further tests
 * cover profiles chosen by code, profiles read from ICC bytes, refused parameters and buffers, and
 * rendering intents read from names.
 */
#include "platform/pdf/colour.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <vector>

#include "platform/pdf/error.h"

namespace orvel::pdf {
namespace {

// The same conversion done with LittleCMS directly, as the reference.
std::vector<uint8_t> Reference(cmsHPROFILE source, cmsUInt32Number format,
                               const std::vector<uint8_t>& in, std::size_t pixels,
                               cmsUInt32Number intent = INTENT_RELATIVE_COLORIMETRIC) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(source, format, srgb, TYPE_RGB_8, intent, 0);
    // Three bytes per pixel, matching TYPE_RGB_8.
    std::vector<uint8_t> out(pixels * 3);
    cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(pixels));
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    // The caller's source profile is closed here too, so each profile passed in is used only once.
    cmsCloseProfile(source);
    return out;
}

std::vector<uint8_t> Apply(const ColourProfile& profile, const std::vector<uint8_t>& in,
                           std::size_t pixels,
                           RenderingIntent intent = RenderingIntent::kRelativeColorimetric) {
    // A transform is built on each call with the given intent; the input must hold the profile's
    // channels for every pixel, as BadParametersAndBuffers shows.
    ColourTransform t(profile, intent);
    std::vector<uint8_t> out(pixels * 3);
    t.Apply(in, out, pixels);
    return out;
}

TEST(ColourEngine, ProfilesByCode) {
    auto srgb = ColourProfile::FromCode(kProfileCodeSRGB);
    ASSERT_TRUE(srgb);
    EXPECT_EQ(srgb->model(), ColourModel::kRGB);
    EXPECT_EQ(srgb->channels(), 3);
    // No CMYK profile: DeviceCMYK is converted by the caller's formula.
    EXPECT_FALSE(ColourProfile::FromCode(kProfileCodeCMYK));
    // Code 0 is not a known profile code.
    EXPECT_FALSE(ColourProfile::FromCode(0));
    ColourTransform identity(*srgb, RenderingIntent::kPerceptual);
    const uint8_t pixel[3] = {255, 127, 0};
    // ApplyOne packs its result as R | G << 8 | B << 16, so 255, 127, 0 give 0x007FFF, unchanged
    // by the sRGB-to-sRGB transform.
    EXPECT_EQ(identity.ApplyOne(pixel), 0x007FFFu);
}

TEST(ColourEngine, CalGrayMatchesLittleCms) {
    CalGrayParams p;
    p.white_point[0] = 0.9505;
    p.white_point[2] = 1.089;
    p.gamma = 2.2;
    std::vector<uint8_t> in = {0, 64, 128, 200, 255};
    // The same white point as the parameters, given as XYZ and turned into xyY for the gray
    // profile.
    cmsCIEXYZ wXYZ{0.9505, 1.0, 1.089};
    cmsCIExyY wp;
    cmsXYZ2xyY(&wp, &wXYZ);
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    auto expected = Reference(cmsCreateGrayProfile(&wp, curve), TYPE_GRAY_8, in, in.size());
    cmsFreeToneCurve(curve);
    EXPECT_EQ(Apply(ColourProfile::CalGray(p), in, in.size()), expected);
    // White stays white.
    EXPECT_EQ(ColourTransform(ColourProfile::CalGray(p), RenderingIntent::kRelativeColorimetric)
                  .ApplyOne(std::vector<uint8_t>{255}),
              0xFFFFFFu);
}

TEST(ColourEngine, CalRGBMatchesLittleCms) {
    // The sRGB primaries (linear) with a D65 white point.
    CalRGBParams p;
    // Read three values at a time, each group is the XYZ of one primary; the same triples become
    // r, g and b below.
    const double m[9] = {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505};
    std::copy(std::begin(m), std::end(m), p.matrix);
    p.gamma[0] = p.gamma[1] = p.gamma[2] = 1.8;
    std::vector<uint8_t> in = {255, 0, 0, 0, 255, 0, 10, 20, 30, 200, 100, 50};
    cmsCIEXYZ wXYZ{0.9505, 1.0, 1.089};
    cmsCIExyY wp;
    cmsXYZ2xyY(&wp, &wXYZ);
    cmsCIExyYTRIPLE primaries;
    cmsCIEXYZ r{m[0], m[1], m[2]}, g{m[3], m[4], m[5]}, b{m[6], m[7], m[8]};
    cmsXYZ2xyY(&primaries.Red, &r);
    cmsXYZ2xyY(&primaries.Green, &g);
    cmsXYZ2xyY(&primaries.Blue, &b);
    cmsToneCurve* c = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {c, c, c};
    // Both sides use the perceptual intent here.
    auto expected = Reference(cmsCreateRGBProfile(&wp, &primaries, curves), TYPE_RGB_8, in, 4,
                              INTENT_PERCEPTUAL);
    cmsFreeToneCurve(c);
    EXPECT_EQ(Apply(ColourProfile::CalRGB(p), in, 4, RenderingIntent::kPerceptual), expected);
}

TEST(ColourEngine, LabMatchesLittleCms) {
    LabParams p;
    // L 100 / a 0 / b 0, L 0, L 50 a 60 b -40, as the 8-bit Lab encoding.
    std::vector<uint8_t> in = {255, 128, 128, 0, 128, 128, 128, 188, 88};
    cmsCIEXYZ wXYZ{0.9505, 1.0, 1.089};
    cmsCIExyY wp;
    cmsXYZ2xyY(&wp, &wXYZ);
    auto expected = Reference(cmsCreateLab4Profile(&wp), TYPE_Lab_8, in, 3);
    auto got = Apply(ColourProfile::Lab(p), in, 3);
    EXPECT_EQ(got, expected);
    // got[0] and got[3] are the red bytes of the first two pixels.
    EXPECT_GE(got[0], 250);  // L 100 is (nearly) white
    EXPECT_LE(got[3], 5);    // L 0 is black
    EXPECT_EQ(ColourProfile::Lab(p).model(), ColourModel::kLab);
}

TEST(ColourEngine, IccProfileFromBytes) {
    // An ICC profile as a PDF would embed it: a CMYK-free RGB profile saved
    // by LittleCMS (Adobe RGB-like primaries, gamma 2.2).
    cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* c = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {c, c, c};
    cmsHPROFILE made = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(c);
    cmsUInt32Number size = 0;
    // The first call, with a null buffer, only reports the size; the second call fills the buffer.
    ASSERT_TRUE(cmsSaveProfileToMem(made, nullptr, &size));
    std::vector<uint8_t> bytes(size);
    ASSERT_TRUE(cmsSaveProfileToMem(made, bytes.data(), &size));

    std::vector<uint8_t> in = {0, 255, 0, 128, 64, 32};
    // Reference closes made; its bytes were already saved above, and the rest of the test uses
    // only those.
    auto expected = Reference(made, TYPE_RGB_8, in, 2);
    ColourProfile profile = ColourProfile::FromIcc(bytes);
    EXPECT_EQ(profile.model(), ColourModel::kRGB);
    EXPECT_EQ(Apply(profile, in, 2), expected);
    // A row and a single pixel agree.
    ColourTransform t(profile, RenderingIntent::kRelativeColorimetric);
    uint32_t one = t.ApplyOne(std::vector<uint8_t>{128, 64, 32});
    EXPECT_EQ(one,
              uint32_t{expected[3]} | uint32_t{expected[4]} << 8 | uint32_t{expected[5]} << 16);

    // Damaged bytes are refused with the layer's error.
    std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + 200);
    EXPECT_THROW(ColourProfile::FromIcc(damaged), Error);
    EXPECT_THROW(ColourProfile::FromIcc(std::vector<uint8_t>(16, 0)), Error);
    // Without srand, std::rand gives the same bytes on every run.
    std::vector<uint8_t> junk(4096);
    for (auto& b : junk)
        b = static_cast<uint8_t>(std::rand());
    EXPECT_THROW(ColourProfile::FromIcc(junk), Error);
}

TEST(ColourEngine, BadParametersAndBuffers) {
    CalGrayParams gray;
    // A white point with zero X is refused.
    gray.white_point[0] = 0;
    EXPECT_THROW(ColourProfile::CalGray(gray), Error);
    CalRGBParams rgb;
    // An all-zero matrix is refused.
    std::fill(std::begin(rgb.matrix), std::end(rgb.matrix), 0.0);
    EXPECT_THROW(ColourProfile::CalRGB(rgb), Error);

    ColourTransform t(*ColourProfile::FromCode(kProfileCodeSRGB),
                      RenderingIntent::kRelativeColorimetric);
    std::vector<uint8_t> in(5), out(6);
    EXPECT_THROW(t.Apply(in, out, 2), Error);  // input holds one pixel and a bit
}

TEST(ColourEngine, IntentNames) {
    EXPECT_EQ(RenderingIntentFromName("Perceptual"), RenderingIntent::kPerceptual);
    EXPECT_EQ(RenderingIntentFromName("Saturation"), RenderingIntent::kSaturation);
    EXPECT_EQ(RenderingIntentFromName("AbsoluteColorimetric"),
              RenderingIntent::kAbsoluteColorimetric);
    // Any unknown name falls back to relative colorimetric.
    EXPECT_EQ(RenderingIntentFromName("Whatever"), RenderingIntent::kRelativeColorimetric);
}

}  // namespace
}  // namespace orvel::pdf
