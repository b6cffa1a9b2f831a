/*
 * Checks PDFColorCollector against fixed expected colours and, for calibrated, Lab and ICC spaces,
 * against transforms built directly with LittleCMS from the same parameters. Colours come back
 * packed with red in the low byte and blue in bits 16–23, which the R, G and B helpers take apart.
 * The fixture's Convert builds a collector over one shared transform collection, turns doubles
 * into 16.16 values and calls ColorToRGB, so cached transforms can be counted across conversions.
 * Later tests cover families and component counts, Indexed tables, tint transforms,
 * ReadPdfFunction, fixed and float array reading, SamplesToDib's bitmap layout and UnpackSamples.
 */
#include "model/color_collector.h"

#include <lcms2.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "model/objects/dib.h"
#include "platform/pdf/cos.h"

namespace orvel::model {
namespace {

using pdf::CosObject;
using pdf::FixedFromDouble;

// The same 16.16 conversion as elsewhere; F(0.5) is 32768.
constexpr Fixed F(double v) {
    return static_cast<Fixed>(v * 65536.0);
}

// Red is the low byte: for 0x007FFF, R gives 0xFF, G 0x7F and B 0.
int R(int rgb) {
    return rgb & 0xFF;
}
int G(int rgb) {
    return (rgb >> 8) & 0xFF;
}
int B(int rgb) {
    return (rgb >> 16) & 0xFF;
}

// A missing file gives an empty string, which the ICC tests use to skip a test or leave a case
// out.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::filesystem::path kIccFolder = "/usr/share/color/icc/ghostscript";

// Colour spaces are made inside a small qpdf document, so streams (ICC
// profiles, functions, lookup tables) are indirect objects as in a file.
class ColourTest : public ::testing::Test {
protected:
    // Streams need an owning document, so an empty one exists before any test body runs.
    ColourTest() { pdf_.emptyPDF(); }

    CosObject Parse(const std::string& text) { return CosObject::Parse(text); }

    // Copies each key of the parsed dictionary onto the new stream, then makes it indirect as a
    // file would reference it.
    CosObject Stream(const std::string& data, const std::string& dict) {
        QPDFObjectHandle s = QPDFObjectHandle::newStream(&pdf_, data);
        QPDFObjectHandle d = QPDFObjectHandle::parse(dict);
        for (const auto& key : d.getKeys()) {
            s.getDict().replaceKey(key, d.getKey(key));
        }
        return CosObject(pdf_.makeIndirectObject(s));
    }

    CosObject Array(std::vector<CosObject> items) {
        CosObject a = CosObject::NewArray();
        for (auto& item : items) {
            a.qpdf().appendItem(item.qpdf());
        }
        return a;
    }

    // Each value becomes 16.16 first, so 0.5 enters as 32768; rgb starts at -1 so a conversion
    // that writes nothing shows. With ok given the caller checks success itself, otherwise a
    // failure fails the test.
    int Convert(const CosObject& space, std::vector<double> values, bool* ok = nullptr) {
        PDFColorCollector collector(&transforms_);
        std::vector<Fixed> fixed;
        for (double v : values) {
            fixed.push_back(F(v));
        }
        int rgb = -1;
        const bool converted = collector.ColorToRGB(space, fixed, &rgb);
        if (ok != nullptr) {
            *ok = converted;
        } else {
            EXPECT_TRUE(converted) << space.unparse();
        }
        return rgb;
    }

    QPDF pdf_;
    PDFColorTransformCollection transforms_;
};

// An LittleCMS transform to sRGB on 8-bit samples, made directly.
class LcmsToSrgb {
public:
    // Closes the source profile after creating the transform, so it takes over the caller's
    // profile handle; ok() is false when LittleCMS could not make the transform.
    LcmsToSrgb(cmsHPROFILE source, cmsUInt32Number format) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        transform_ =
            cmsCreateTransform(source, format, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
        cmsCloseProfile(srgb);
        cmsCloseProfile(source);
    }
    ~LcmsToSrgb() {
        if (transform_)
            cmsDeleteTransform(transform_);
    }
    int Apply(std::vector<uint8_t> in) const {
        uint8_t out[3] = {};
        cmsDoTransform(transform_, in.data(), out, 1);
        // Packs the output like the collector's colours, red in the low byte.
        return out[0] | out[1] << 8 | out[2] << 16;
    }
    bool ok() const { return transform_ != nullptr; }

private:
    cmsHTRANSFORM transform_ = nullptr;
};

void ExpectNear(int actual, int expected, int tolerance, const std::string& what) {
    // Each channel may differ by up to tolerance.
    EXPECT_LE(std::abs(R(actual) - R(expected)), tolerance) << what;
    EXPECT_LE(std::abs(G(actual) - G(expected)), tolerance) << what;
    EXPECT_LE(std::abs(B(actual) - B(expected)), tolerance) << what;
}

// DeviceRGB 1, 0.5, 0 gives 255, 127, 0, packed as 0x007FFF: 0.5 becomes 127, not 128. Pattern
// spaces give white whatever the values.
TEST_F(ColourTest, DeviceFamiliesByFormula) {
    struct Case {
        const char* space;
        std::vector<double> values;
        int rgb;
    } cases[] = {
        {"/DeviceRGB", {1.0, 0.5, 0}, 0x007FFF},
        {"/DeviceGray", {0.5}, 0x7F7F7F},
        {"/DeviceGray", {1.0}, 0xFFFFFF},
        {"/DeviceCMYK", {0, 0, 0, 1}, 0x000000},
        {"/DeviceCMYK", {0, 0, 0, 0}, 0xFFFFFF},
        // C + K reaches 1: no red at all.
        {"/DeviceCMYK", {0.5, 0, 0, 0.5}, 0x7F7F00},
        {"/DeviceCMYK", {0.5, 0, 0, 0}, 0xFFFF7F},
        // Values outside the range stay within a byte.
        {"/DeviceRGB", {1.5, -0.5, 2}, 0xFF00FF},
        {"/Pattern", {}, 0xFFFFFF},
        {"[/Pattern /DeviceRGB]", {0, 0, 0}, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(Parse(c.space), c.values), c.rgb) << c.space;
    }
}

TEST_F(ColourTest, FamiliesAndComponentCounts) {
    struct Case {
        const char* space;
        int family;
        int components;
    } cases[] = {
        {"/DeviceGray", kFamilyDeviceGray, 1},
        {"/DeviceCMYK", kFamilyDeviceCMYK, 4},
        {"[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", kFamilyCalRGB, 3},
        {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", kFamilyLab, 3},
        {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", kFamilyIndexed, 1},
        {"[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]",
         kFamilySeparation, 1},
        {"[/DeviceN [/A /B /C] /DeviceRGB << /FunctionType 2 /Domain [0 1] /N 1 >>]",
         kFamilyDeviceN, 3},
    };
    // Indexed counts one component, the index, and DeviceN one per colourant name.
    for (const Case& c : cases) {
        PDFColorCollector collector(&transforms_);
        ASSERT_TRUE(collector.SetColorSpace(Parse(c.space))) << c.space;
        EXPECT_EQ(collector.GetFamily(), c.family) << c.space;
        EXPECT_EQ(collector.GetComponentCount(), c.components) << c.space;
    }
    // Unknown names, malformed arrays and a Separation with an unknown alternate are refused,
    // leaving family None and ToRGB false.
    for (const char* bad : {"/Unknown", "[/ICCBased 5]", "[]", "42", "[/Indexed /DeviceRGB 1]",
                            "[/Separation /Spot /Nonsense << /FunctionType 2 /N 1 >>]"}) {
        PDFColorCollector collector(&transforms_);
        EXPECT_FALSE(collector.SetColorSpace(Parse(bad))) << bad;
        EXPECT_EQ(collector.GetFamily(), kFamilyNone) << bad;
        int rgb = 0;
        EXPECT_FALSE(collector.ToRGB(std::vector<Fixed>{0}, &rgb)) << bad;
    }
    PDFColorCollector collector(&transforms_);
    // By name, DeviceCMYK is accepted, while CalRGB, which takes a dictionary in a colour space
    // array, is refused.
    EXPECT_TRUE(collector.SetColorSpaceByName("DeviceCMYK"));
    EXPECT_EQ(collector.GetComponentCount(), 4);
    EXPECT_FALSE(collector.SetColorSpaceByName("CalRGB"));
}

// With no white point there is no transform; Lab converts by formula with a* and b* as given.
TEST_F(ColourTest, LabWithoutWhitePointUsesTheFormula) {
    const CosObject lab = Parse("[/Lab << /Range [-128 127 -128 127] >>]");
    struct Case {
        std::vector<double> lab;
        int rgb;
    } cases[] = {
        {{100, 0, 0}, 0xFEFFFF},
        {{0, 0, 0}, 0x000000},
        // a* = 100 enters the formulas as 100 (not scaled by 25/32, which
        // would give 0x7909E5).
        {{50, 100, 0}, 0x7B00FF},
        {{50, 0, -100}, 0xFF8400},
        {{75, -40, 30}, 0x7FCA7A},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(lab, c.lab), c.rgb) << c.lab[0] << " " << c.lab[1] << " " << c.lab[2];
    }
    PDFColorCollector collector(&transforms_);
    ASSERT_TRUE(collector.SetColorSpace(lab));
    EXPECT_FALSE(collector.HasTransform());
    // Decode ranges for a* and b* come from /Range, while L* runs to 100.
    EXPECT_EQ(collector.GetDecodeMin(1), F(-128));
    EXPECT_EQ(collector.GetDecodeMax(2), F(127));
    EXPECT_EQ(collector.GetDecodeMax(0), F(100));
}

TEST_F(ColourTest, LabWithWhitePointMatchesLittleCms) {
    const CosObject lab = Parse("[/Lab << /WhitePoint [0.9505 1 1.089] >>]");
    cmsCIEXYZ white_xyz{0.9505, 1.0, 1.089};
    cmsCIExyY white;
    cmsXYZ2xyY(&white, &white_xyz);
    // A LittleCMS Lab v4 profile with the same white, converted from XYZ to xyY as
    // cmsCreateLab4Profile takes it.
    LcmsToSrgb direct(cmsCreateLab4Profile(&white), TYPE_Lab_8);
    ASSERT_TRUE(direct.ok());
    for (auto v :
         std::vector<std::array<double, 3>>{{100, 0, 0}, {50, 60, -20}, {20, -30, 40}, {0, 0, 0}}) {
        const auto byte = [](double x) { return static_cast<uint8_t>(std::clamp(x, 0.0, 255.0)); };
        // 8-bit Lab input: L* scaled by 2.55, a* and b* offset by 128, so 50, 60, -20 becomes
        // bytes 127, 188, 108.
        const int expected =
            direct.Apply({byte(v[0] * 255 * 0.01), byte(v[1] + 128), byte(v[2] + 128)});
        // An exact match is required.
        EXPECT_EQ(Convert(lab, {v[0], v[1], v[2]}), expected) << v[0] << " " << v[1];
    }
}

TEST_F(ColourTest, CalibratedSpacesMatchLittleCms) {
    // CalRGB with the sRGB primaries and a plain 2.2 gamma.
    const CosObject cal_rgb = Parse(
        "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] /Matrix [0.4124 0.2126 "
        "0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 0.9505] >>]");
    cmsCIEXYZ white_xyz{0.9505, 1.0, 1.089};
    cmsCIExyY white;
    cmsXYZ2xyY(&white, &white_xyz);
    // The sRGB primaries; the CalRGB matrix lists the XYZ of these, three values per primary.
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    LcmsToSrgb rgb_direct(cmsCreateRGBProfile(&white, &primaries, curves), TYPE_RGB_8);
    cmsToneCurve* gray_gamma = cmsBuildGamma(nullptr, 1.8);
    LcmsToSrgb gray_direct(cmsCreateGrayProfile(&white, gray_gamma), TYPE_GRAY_8);
    cmsFreeToneCurve(gamma);
    cmsFreeToneCurve(gray_gamma);
    ASSERT_TRUE(rgb_direct.ok() && gray_direct.ok());

    for (auto v : std::vector<std::array<double, 3>>{{1, 0.5, 0}, {0.2, 0.4, 0.8}, {1, 1, 1}}) {
        // Passes each value through 16.16 before scaling to a byte, so 0.5 becomes 32768 and then
        // 127.
        const auto x8 = [](double x) { return static_cast<uint8_t>(F(x) * 255 / 65536); };
        // CalRGB may differ by 2 per channel, CalGray below by 1.
        ExpectNear(Convert(cal_rgb, {v[0], v[1], v[2]}),
                   rgb_direct.Apply({x8(v[0]), x8(v[1]), x8(v[2])}), 2, "CalRGB");
    }
    const CosObject cal_gray = Parse("[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 1.8 >>]");
    for (double g : {0.0, 0.3, 0.75, 1.0}) {
        ExpectNear(Convert(cal_gray, {g}),
                   gray_direct.Apply({static_cast<uint8_t>(F(g) * 255 / 65536)}), 1, "CalGray");
    }
    // Without a white point there is nothing to calibrate by: device formula.
    EXPECT_EQ(Convert(Parse("[/CalRGB << /Gamma [2 2 2] >>]"), {1.0, 0.5, 0}), 0x007FFF);
}

TEST_F(ColourTest, TransformsAreCachedPerParameters) {
    const char* a = "[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>]";
    const char* b = "[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 1.0 >>]";
    // Two conversions of the same space share one cached transform; a different gamma adds
    // another.
    Convert(Parse(a), {0.5});
    Convert(Parse(a), {0.2});
    EXPECT_EQ(transforms_.size(), 1u);
    Convert(Parse(b), {0.5});
    EXPECT_EQ(transforms_.size(), 2u);
    // Another intent is another transform.
    PDFColorCollector collector(&transforms_);
    ASSERT_TRUE(collector.SetColorSpace(Parse(a), pdf::RenderingIntent::kPerceptual));
    // SetColorSpace alone creates the transform; no conversion is needed.
    EXPECT_EQ(transforms_.size(), 3u);
}

TEST_F(ColourTest, IccBasedMatchesLittleCms) {
    struct Case {
        const char* file;
        int n;
        cmsUInt32Number format;
        std::vector<double> values;
    } cases[] = {
        {"a98.icc", 3, TYPE_RGB_8, {1, 0.5, 0}},
        {"a98.icc", 3, TYPE_RGB_8, {0.1, 0.7, 0.3}},
        {"default_gray.icc", 1, TYPE_GRAY_8, {0.4}},
        {"default_cmyk.icc", 4, TYPE_CMYK_8, {0.2, 0.5, 0.1, 0.3}},
        {"default_cmyk.icc", 4, TYPE_CMYK_8, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const std::string bytes = ReadFile(kIccFolder / c.file);
        if (bytes.empty()) {
            // GTEST_SKIP returns from the whole test, so one missing profile skips every later
            // case.
            GTEST_SKIP() << "no ICC profiles in " << kIccFolder;
        }
        const CosObject space = Array({CosObject::NewName("ICCBased"),
                                       Stream(bytes, "<< /N " + std::to_string(c.n) + " >>")});
        // The same profile bytes feed LittleCMS directly, with relative colorimetric intent.
        LcmsToSrgb direct(cmsOpenProfileFromMem(bytes.data(), bytes.size()), c.format);
        ASSERT_TRUE(direct.ok()) << c.file;
        std::vector<uint8_t> in;
        for (double v : c.values) {
            // Each value goes through 16.16 to a byte, so 0.5 is 127.
            in.push_back(static_cast<uint8_t>(F(v) * 255 / 65536));
        }
        EXPECT_EQ(Convert(space, c.values), direct.Apply(in)) << c.file;
    }
}

TEST_F(ColourTest, IccBasedFallsBackToTheAlternate) {
    // A profile that is no profile: the alternate (or the device space for
    // N) converts.
    const CosObject broken =
        Array({CosObject::NewName("ICCBased"), Stream("not a profile", "<< /N 4 >>")});
    // With no usable profile and no alternate, N 4 converts like DeviceCMYK gives for 0.5, 0, 0,
    // 0.5.
    EXPECT_EQ(Convert(broken, {0.5, 0, 0, 0.5}), 0x7F7F00);
    const CosObject with_alternate = Array(
        {CosObject::NewName("ICCBased"), Stream("junk", "<< /N 1 /Alternate /DeviceGray >>")});
    EXPECT_EQ(Convert(with_alternate, {1}), 0xFFFFFF);
    // N of 2 has no device space to fall back to.
    bool ok = true;
    Convert(Array({CosObject::NewName("ICCBased"), Stream("junk", "<< /N 2 >>")}), {0, 0}, &ok);
    EXPECT_FALSE(ok);
    // A profile whose colour space does not match /N is not used.
    const std::string rgb = ReadFile(kIccFolder / "a98.icc");
    if (!rgb.empty()) {
        const CosObject mismatch = Array(
            {CosObject::NewName("ICCBased"), Stream(rgb, "<< /N 1 /Alternate /DeviceGray >>")});
        // The RGB profile does not match /N 1, so the alternate gray converts 0.5 to 0x7F7F7F.
        EXPECT_EQ(Convert(mismatch, {0.5}), 0x7F7F7F);
    }
}

TEST_F(ColourTest, IccRangeSetsTheDecodeRanges) {
    const CosObject space = Array({CosObject::NewName("ICCBased"),
                                   Stream("junk", "<< /N 3 /Range [0 100 -128 127 -128 127] >>")});
    PDFColorCollector collector(&transforms_);
    ASSERT_TRUE(collector.SetColorSpace(space));
    // /Range gives a minimum and maximum for each component in turn.
    EXPECT_EQ(collector.GetDecodeMax(0), F(100));
    EXPECT_EQ(collector.GetDecodeMin(2), F(-128));
    // A Range of the wrong length is ignored.
    const CosObject odd =
        Array({CosObject::NewName("ICCBased"), Stream("junk", "<< /N 3 /Range [0 100] >>")});
    // The same collector is reused; a Range of two numbers for three components leaves the
    // defaults, so component 0 runs to 1 again.
    ASSERT_TRUE(collector.SetColorSpace(odd));
    EXPECT_EQ(collector.GetDecodeMax(0), F(1));
}

TEST_F(ColourTest, IndexedLooksUpItsTable) {
    const CosObject space = Parse("[/Indexed /DeviceRGB 4 <FF0000 00FF00 0000FF 808080 102030>]");
    struct Case {
        double index;
        bool ok;
        int rgb;
    } cases[] = {
        {0, true, 0x0000FF}, {2, true, 0xFF0000}, {4, true, 0x302010},
        {5, false, 0},       {-1, false, 0},
    };
    // The table holds hival + 1 = 5 RGB entries; entry 4, bytes 10 20 30, packs as 0x302010, and
    // indexes above 4 or below 0 fail.
    for (const Case& c : cases) {
        bool ok = false;
        const int rgb = Convert(space, {c.index}, &ok);
        EXPECT_EQ(ok, c.ok) << c.index;
        if (c.ok) {
            EXPECT_EQ(rgb, c.rgb) << c.index;
        }
    }
    // The table may be a stream, and its base any space (CMYK here).
    const CosObject cmyk = Array(
        {CosObject::NewName("Indexed"), CosObject::NewName("DeviceCMYK"), CosObject::NewInteger(1),
         Stream(std::string("\x00\x00\x00\xFF\x00\x00\x00\x00", 8), "<< >>")});
    // Entry 0 is C, M, Y = 0 and K = 255, giving black; entry 1 is all zero, giving white.
    EXPECT_EQ(Convert(cmyk, {0}), 0x000000);
    EXPECT_EQ(Convert(cmyk, {1}), 0xFFFFFF);
    // A short table is padded with zeros.
    EXPECT_EQ(Convert(Parse("[/Indexed /DeviceRGB 1 <FFFFFF>]"), {1}), 0x000000);
}

TEST_F(ColourTest, IndexedOf257EntriesFails) {
    PDFColorCollector collector(&transforms_);
    // Hival 256 asks for 257 entries; the 514 hex digits supply 257 gray bytes, yet the space is
    // refused.
    EXPECT_FALSE(collector.SetColorSpace(
        Parse("[/Indexed /DeviceGray 256 <" + std::string(514, '0') + ">]")));
    // Hival 255, 256 entries, is accepted.
    EXPECT_TRUE(collector.SetColorSpace(
        Parse("[/Indexed /DeviceGray 255 <" + std::string(512, 'F') + ">]")));
}

TEST_F(ColourTest, SeparationAndDeviceNThroughTheirTintTransforms) {
    struct Case {
        const char* name;
        std::string space;
        std::vector<double> tint;
        int rgb;
    } cases[] = {
        {"type 2 to CMYK",
         "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
         "/C1 [1 0 0 0] /N 1 >>]",
         {0.5},
         0xFFFF7F},
        {"type 2 with exponent",
         "[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 2 >>]",
         {0.5},
         0xBFBFBF},
        {"type 3 sends the bound to the second function",
         "[/Separation /Spot /DeviceGray << /FunctionType 3 /Domain [0 1] /Bounds [0.5] "
         "/Encode [0 1 0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> "
         "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [1] /N 1 >>] >>]",
         {0.5},
         0xFFFFFF},
        {"type 3 below the bound",
         "[/Separation /Spot /DeviceGray << /FunctionType 3 /Domain [0 1] /Bounds [0.5] "
         "/Encode [0 1 0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> "
         "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [1] /N 1 >>] >>]",
         {0.49},
         0x000000},
    };
    // With exponent 2, 1 + 0.5² × (0 − 1) = 0.75, which is 0xBF per channel; the type 3 cases show
    // that a value equal to the bound goes to the second function.
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(Parse(c.space), c.tint), c.rgb) << c.name;
    }
    // Type 4 calculators: (t) -> (t, 0, 1 - t); DeviceN (a, b) -> (a, b, 0).
    const CosObject separation =
        Array({CosObject::NewName("Separation"), CosObject::NewName("Spot"),
               CosObject::NewName("DeviceRGB"),
               Stream("{ dup 1 exch sub 0 exch }",
                      "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] >>")});
    // For t = 1 the stack ends as 1, 0, 0, pure red 0x0000FF; for t = 0.25 it is 0.25, 0, 0.75,
    // giving 0x3F red and 0xBF blue.
    EXPECT_EQ(Convert(separation, {1}), 0x0000FF);
    EXPECT_EQ(Convert(separation, {0.25}), 0xBF003F);
    const CosObject device_n = Array(
        {CosObject::NewName("DeviceN"), Parse("[/Red /Green]"), CosObject::NewName("DeviceRGB"),
         Stream("{ 0 }", "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>")});
    // The program pushes 0 after the two inputs, so 1, 0.5 becomes 1, 0.5, 0.
    EXPECT_EQ(Convert(device_n, {1, 0.5}), 0x007FFF);
    // A calculator that fails while it runs gives the fallback's zeros.
    const CosObject failing =
        Array({CosObject::NewName("Separation"), CosObject::NewName("Spot"),
               CosObject::NewName("DeviceGray"),
               Stream("{ pop pop pop }", "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>")});
    // Three pops on a single input empty the stack while the program runs.
    EXPECT_EQ(Convert(failing, {1}), 0x000000);
}

TEST(ReadPdfFunctionTest, FormulasOfTypes2And3) {
    const CosObject type2 =
        CosObject::Parse("<< /FunctionType 2 /Domain [0 1] /C0 [0 1] /C1 [1 0] /N 1 >>");
    float out[2] = {-1, -1};
    const float half[1] = {0.5f};
    ReadPdfFunction(type2, half, out, true);
    // C0 + 0.5 × (C1 − C0) gives 0.5 for both outputs.
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    // The input is clamped to the domain, the outputs to the range.
    const float big[1] = {3.0f};
    ReadPdfFunction(CosObject::Parse("<< /FunctionType 2 /Domain [0 2] /C1 [4] /N 1 /Range [0 "
                                     "3] >>"),
                    big, std::span<float>(out, 1), true);
    // The input 3 clamps to 2, giving 0 + 2 × 4 = 8, which the range clamps to 3.
    EXPECT_FLOAT_EQ(out[0], 3.0f);
    // Without N nothing is computed.
    out[0] = -7;
    ReadPdfFunction(CosObject::Parse("<< /FunctionType 2 /C1 [4] >>"), half,
                    std::span<float>(out, 1), true);
    EXPECT_FLOAT_EQ(out[0], -7);
    // Stitching: 0.75 falls in the second half and is encoded to 0.5.
    const CosObject type3 = CosObject::Parse(
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [<< "
        "/FunctionType 2 /C0 [0] /C1 [1] /N 1 >> << /FunctionType 2 /C0 [10] /C1 [20] /N 1 /Range "
        "[0 100] >>] >>");
    const float three_quarters[1] = {0.75f};
    ReadPdfFunction(type3, three_quarters, std::span<float>(out, 1), true);
    // The second function gives 10 + 0.5 × (20 − 10) = 15.
    EXPECT_FLOAT_EQ(out[0], 15.0f);
    // In fallback mode other types give zeros instead of leaving garbage.
    out[0] = 42;
    ReadPdfFunction(CosObject::Parse("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>"), half,
                    std::span<float>(out, 1), true);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
}

TEST(CosArrayTest, FixedAndFloatArrays) {
    const CosObject dict =
        CosObject::Parse("<< /M [1 0.5 -2 40000.0] /Bad [1 /x 2 3] /Short [1 2] >>");
    int32_t fixed[4] = {};
    ASSERT_TRUE(GetCosFixedArray(dict, "M", fixed, 4));
    EXPECT_EQ(fixed[0], F(1));
    EXPECT_EQ(fixed[1], F(0.5));
    EXPECT_EQ(fixed[2], F(-2));
    // Beyond the 16.16 range the value saturates; it never turns into a
    // plain integer among 16.16 values.
    EXPECT_EQ(fixed[3], pdf::kFixedPositiveInfinity);
    // A name among the numbers, fewer entries than asked for, or a missing key each fail the whole
    // read.
    EXPECT_FALSE(GetCosFixedArray(dict, "Bad", fixed, 4));
    EXPECT_FALSE(GetCosFixedArray(dict, "Short", fixed, 4));
    EXPECT_FALSE(GetCosFixedArray(dict, "Missing", fixed, 4));
    float floats[2] = {};
    // Two floats are read where exactly two are asked for.
    ASSERT_TRUE(GetCosFloatArray(dict, "Short", floats, 2));
    EXPECT_FLOAT_EQ(floats[1], 2.0f);
}

std::vector<uint8_t> Pixel(const std::vector<uint8_t>& dib, int stride, int x, int y) {
    // Row y starts y strides past DibPixelOffset; the three bytes come back in stored order, blue
    // first.
    const std::size_t at = DibPixelOffset(dib) + static_cast<std::size_t>(y) * stride + 3 * x;
    return {dib[at], dib[at + 1], dib[at + 2]};
}

TEST_F(ColourTest, SamplesToDibWritesBgrRows) {
    PDFColorCollector collector(&transforms_);
    ASSERT_TRUE(collector.SetDeviceColorSpace(kFamilyDeviceRGB));
    const std::vector<uint8_t> samples = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    const std::vector<uint8_t> dib = collector.SamplesToDib(samples, {}, 0, 2, 2, 8);
    ASSERT_FALSE(dib.empty());
    // Two 3-byte pixels make 6 bytes, padded to a multiple of 4: 8.
    const int stride = 8;
    // The first sample row is the first bitmap row, and red 255, 0, 0 is stored as 0, 0, 255.
    EXPECT_EQ(Pixel(dib, stride, 0, 0), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(Pixel(dib, stride, 1, 0), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(Pixel(dib, stride, 0, 1), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(Pixel(dib, stride, 1, 1), (std::vector<uint8_t>{30, 20, 10}));
    // Too few samples for the size: no bitmap.
    EXPECT_TRUE(collector.SamplesToDib(samples, {}, 0, 2, 3, 8).empty());
}

TEST_F(ColourTest, SamplesToDibReadsSixteenBitSamplesBigEndian) {
    PDFColorCollector collector(&transforms_);
    ASSERT_TRUE(collector.SetDeviceColorSpace(kFamilyDeviceGray));
    // 0x8000 and 0xFFFF as PDF stores them, most significant byte first.
    const std::vector<uint8_t> samples = {0x80, 0x00, 0xFF, 0xFF};
    const std::vector<uint8_t> dib = collector.SamplesToDib(samples, {}, 0, 2, 1, 16);
    ASSERT_FALSE(dib.empty());
    // 0x8000 gives 127 and 0xFFFF gives 255, so the high byte is read first.
    EXPECT_EQ(Pixel(dib, 8, 0, 0), (std::vector<uint8_t>{127, 127, 127}));
    EXPECT_EQ(Pixel(dib, 8, 1, 0), (std::vector<uint8_t>{255, 255, 255}));
}

TEST_F(ColourTest, SamplesToDibWithMaskDecodeAndIndexedSamples) {
    PDFColorCollector gray(&transforms_);
    ASSERT_TRUE(gray.SetDeviceColorSpace(kFamilyDeviceGray));
    // Decode [1 0] inverts; a masked pixel takes the mask colour.
    const Fixed invert[2] = {F(1), F(0)};
    // Mask byte 1 marks the third pixel; 0x0000FF is red in the collector's packing, stored as 0,
    // 0, 255. The row of 9 bytes pads to 12.
    const std::vector<uint8_t> dib = gray.SamplesToDib(
        std::vector<uint8_t>{0, 255, 0}, std::vector<uint8_t>{0, 0, 1}, 0x0000FF, 3, 1, 8, invert);
    ASSERT_FALSE(dib.empty());
    // Decode [1 0] turns sample 0 into white and 255 into black.
    EXPECT_EQ(Pixel(dib, 12, 0, 0), (std::vector<uint8_t>{255, 255, 255}));
    EXPECT_EQ(Pixel(dib, 12, 1, 0), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(Pixel(dib, 12, 2, 0), (std::vector<uint8_t>{0, 0, 255}));

    // 2-bit indexes, one per byte.
    PDFColorCollector indexed(&transforms_);
    ASSERT_TRUE(indexed.SetColorSpace(
        CosObject::Parse("[/Indexed /DeviceRGB 3 <000000 FF0000 00FF00 0000FF>]")));
    // Index 3 is blue and index 1 red in this table.
    const std::vector<uint8_t> idx =
        indexed.SamplesToDib(std::vector<uint8_t>{3, 1}, {}, 0, 2, 1, 2);
    ASSERT_FALSE(idx.empty());
    EXPECT_EQ(Pixel(idx, 8, 0, 0), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(Pixel(idx, 8, 1, 0), (std::vector<uint8_t>{0, 0, 255}));
    // An index past the table fails the whole image.
    PDFColorCollector small(&transforms_);
    ASSERT_TRUE(small.SetColorSpace(CosObject::Parse("[/Indexed /DeviceRGB 1 <000000 FF0000>]")));
    // Index 3 lies past a table whose hival is 1.
    EXPECT_TRUE(small.SamplesToDib(std::vector<uint8_t>{3}, {}, 0, 1, 1, 2).empty());
}

// Repeated, alternating and masked samples: each pixel keeps its own colour however often its
// samples occurred before.
TEST_F(ColourTest, SamplesToDibRepeatedSamplesKeepTheirColours) {
    struct Case {
        const char* name;
        const char* space;
        int bits;
        std::vector<uint8_t> samples;
        std::vector<uint8_t> mask;
        std::vector<std::vector<uint8_t>> pixels;  // blue, green, red
    };
    const std::vector<uint8_t> red = {0, 0, 255}, green = {0, 255, 0}, blue = {255, 0, 0},
                               black = {0, 0, 0}, masked = {0, 0, 255};
    const char* indexed = "[/Indexed /DeviceRGB 3 <000000 FF0000 00FF00 0000FF>]";
    // In the masked case, mask 1 gives pixels 1 and 3 the mask colour 0x0000FF, whose bytes are
    // the same as red.
    const std::vector<Case> cases = {
        {"indexed", indexed, 8, {1, 2, 1, 1, 3, 2, 0, 3}, {},
         {red, green, red, red, blue, green, black, blue}},
        {"indexed, masked", indexed, 8, {1, 1, 2, 2, 1, 3}, {0, 1, 0, 1, 0, 0},
         {red, masked, green, masked, red, blue}},
        {"grey", "/DeviceGray", 8, {0, 255, 0, 0, 255, 255}, {},
         {black, {255, 255, 255}, black, black, {255, 255, 255}, {255, 255, 255}}},
        {"rgb", "/DeviceRGB", 8, {255, 0, 0, 255, 0, 0, 0, 0, 255, 255, 0, 0}, {},
         {red, red, blue, red}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDFColorCollector collector(&transforms_);
        ASSERT_TRUE(collector.SetColorSpace(CosObject::Parse(c.space)));
        const int width = static_cast<int>(c.pixels.size());
        const std::vector<uint8_t> dib =
            collector.SamplesToDib(c.samples, c.mask, 0x0000FF, width, 1, c.bits);
        ASSERT_FALSE(dib.empty());
        // Row length rounded up to 4 bytes; width 8 gives 24.
        const int stride = (width * 3 + 3) / 4 * 4;
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(Pixel(dib, stride, x, 0), c.pixels[static_cast<std::size_t>(x)])
                << "pixel " << x;
    }
}

TEST(UnpackSamplesTest, OneSamplePerByte) {
    // 3 two-bit samples per row: 0b11 0b01 0b10 then padding.
    const std::vector<uint8_t> packed = {0b11011000, 0b00100100};
    // Each row starts on a byte: 11 01 10 then two padding bits make row one, 00 10 01 row two,
    // giving 3, 1, 2, 0, 2, 1.
    EXPECT_EQ(UnpackSamples(packed, 3, 2, 1, 2), (std::vector<uint8_t>{3, 1, 2, 0, 2, 1}));
    // 0xA0 is 1010 0000, whose first three bits are 1, 0, 1.
    EXPECT_EQ(UnpackSamples(std::vector<uint8_t>{0xA0}, 3, 1, 1, 1),
              (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(UnpackSamples(std::vector<uint8_t>{1, 2, 3, 4}, 1, 2, 2, 8),
              (std::vector<uint8_t>{1, 2, 3, 4}));
    // Three rows need three bytes; only two are given.
    EXPECT_TRUE(UnpackSamples(packed, 3, 3, 1, 2).empty());
    // Three bits per sample is refused.
    EXPECT_TRUE(UnpackSamples(packed, 3, 1, 1, 3).empty());
}

}  // namespace
}  // namespace orvel::model
