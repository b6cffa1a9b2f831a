// Damaged and hostile colour spaces, functions, samples and path data: each
// must give a clean failure (or a bounded result), never a crash or a hang.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "model/color_collector.h"
#include "model/objects/shape.h"
#include "platform/pdf/cos.h"

namespace orvel::model {
namespace {

using pdf::CosObject;

// Builds a PDF array of n distinct colourant names; Names(2) is "[ /C0 /C1]".
std::string Names(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
        s += " /C" + std::to_string(i);
    }
    return s + "]";
}

TEST(ColourSanitizeTest, DamagedSpacesFailCleanly) {
    PDFColorTransformCollection transforms;
    std::string nested = "/DeviceRGB";
    // Wraps DeviceRGB in forty nested Indexed spaces, each around the previous one.
    for (int i = 0; i < 40; ++i) {
        nested = "[/Indexed " + nested + " 0 <000000>]";
    }
    const std::string spaces[] = {
        nested,
        "[/Indexed /DeviceRGB -5 <00>]",
        "[/Indexed /DeviceRGB 99999999999 <00>]",
        "[/Indexed /DeviceRGB 3 (short)]",
        "[/Indexed /DeviceRGB 3 42]",
        "[/Indexed [/Indexed /DeviceGray 1 <0000>] 1 <0000>]",
        "[/DeviceN " + Names(200) + " /DeviceRGB << /FunctionType 2 /N 1 >>]",
        "[/DeviceN [] /DeviceRGB << /FunctionType 2 /N 1 >>]",
        "[/Separation /S [/Separation /S /DeviceGray 5] (junk)]",
        "[/Separation /S /DeviceRGB << /FunctionType 3 /Functions [] >>]",
        "[/Separation /S /DeviceRGB << /FunctionType 2 /N (x) /C1 [999999999999999999999.5 "
        "-999999999999999999999.5 999999999999999999999.5] >>]",
        "[/Lab << /WhitePoint [0 0 0] /Range [999999999999999999999.5 -999999999999999999999.5 (a) "
        "2] >>]",
        "[/CalRGB << /WhitePoint [-1 2 (x)] /Matrix [1 2 3] /Gamma -4 >>]",
        "[/CalGray << /WhitePoint [0.95 0 1.09] /Gamma 99999999999999999999999999.0 >>]",
        "[/ICCBased << /N 3 >>]",
        "[/Pattern [/Pattern [/Pattern /DeviceGray]]]",
        "[/DeviceRGB /extra /args]",
        "<< /Not /ASpace >>",
    };
    // Each text may be accepted or refused; an accepted space must convert and build a bitmap
    // without crashing, while a refused one must leave the family None and refuse conversion.
    for (const std::string& text : spaces) {
        PDFColorCollector collector(&transforms);
        const bool ok = collector.SetColorSpace(CosObject::Parse(text));
        // Forty values of 0x8000, which is 0.5 in 16.16.
        std::vector<Fixed> values(40, 0x8000);
        int rgb = 0;
        if (ok) {
            collector.ToRGB(values, &rgb);
            // 64 bytes of 0x5A offered as a 2 × 2 image at 8 bits per sample.
            collector.SamplesToDib(std::vector<uint8_t>(64, 0x5A), {}, 0, 2, 2, 8);
        } else {
            EXPECT_EQ(collector.GetFamily(), kFamilyNone) << text;
            EXPECT_FALSE(collector.ToRGB(values, &rgb)) << text;
        }
    }
}

TEST(ColourSanitizeTest, ComponentCountsBeyondSevenWork) {
    PDFColorTransformCollection transforms;
    PDFColorCollector collector(&transforms);
    // Nine colourants; the tint transform uses the last one.
    ASSERT_TRUE(collector.SetColorSpace(CosObject::Parse(
        "[/DeviceN " + Names(9) +
        " /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>]")));
    EXPECT_EQ(collector.GetComponentCount(), 9);
    std::vector<Fixed> values(9, 0);
    // Only the first colourant is at full strength; the other eight are zero.
    values[0] = 0x10000;
    int rgb = 0;
    EXPECT_TRUE(collector.ToRGB(values, &rgb));
    EXPECT_EQ(rgb, 0xFFFFFF);
    // One colourant beyond kMaxComponents is refused.
    EXPECT_FALSE(collector.SetColorSpace(
        CosObject::Parse("[/DeviceN " + Names(PDFColorCollector::kMaxComponents + 1) +
                         " /DeviceGray << /FunctionType 2 /N 1 >>]")));
}

TEST(ColourSanitizeTest, SelfReferencingStitchingFunctionEnds) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle fn = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] >>"));
    // The function lists itself as its own sub-function, so evaluation must end by itself; the
    // test passes as long as the call returns.
    fn.replaceKey("/Functions", QPDFObjectHandle::newArray({fn}));
    float out[1] = {5};
    const float in[1] = {0.5f};
    ReadPdfFunction(CosObject(fn), in, out, true);
    SUCCEED();
}

TEST(ColourSanitizeTest, SamplesThatDoNotFit) {
    PDFColorTransformCollection transforms;
    PDFColorCollector collector(&transforms);
    ASSERT_TRUE(collector.SetDeviceColorSpace(kFamilyDeviceRGB));
    const std::vector<uint8_t> few(5, 1);
    // One RGB pixel of 16-bit samples needs six bytes, one more than given.
    EXPECT_TRUE(collector.SamplesToDib(few, {}, 0, 1, 1, 16).empty());
    // A 2^30 × 2^30 image is refused.
    EXPECT_TRUE(collector.SamplesToDib(few, {}, 0, 1 << 30, 1 << 30, 8).empty());
    // Three bits per sample is refused.
    EXPECT_TRUE(collector.SamplesToDib(few, {}, 0, 1, 1, 3).empty());
    EXPECT_TRUE(collector.SamplesToDib(few, {}, 0, -1, 1, 8).empty());
    // Three zero bytes exactly fill one 8-bit RGB pixel, so this call succeeds.
    EXPECT_TRUE(
        collector.SamplesToDib(std::vector<uint8_t>(3, 0), std::vector<uint8_t>{}, 0, 1, 1, 8)
            .size() > 0);
    // A one-byte mask for a two-pixel image is too short, so the whole image fails.
    EXPECT_TRUE(
        collector.SamplesToDib(std::vector<uint8_t>(6, 0), std::vector<uint8_t>{1}, 0, 2, 1, 8)
            .empty());
    std::vector<int> rgb;
    // Two RGB table entries need six bytes, not five.
    EXPECT_FALSE(collector.ConvertTableToRGB(few, 2, 8, {}, &rgb));
}

TEST(ShapeSanitizeTest, RandomPathDataAndExtremeCoordinates) {
    // A fixed seed makes every run draw the same 300 cases.
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round) {
        std::vector<int32_t> data;
        const int n = static_cast<int>(random() % 60);
        for (int i = 0; i < n; ++i) {
            const uint32_t r = random();
            // Every third value is an op code from 0 to 7; the others are raw 32-bit values.
            data.push_back(i % 3 == 0 ? static_cast<int32_t>(r % 8) : static_cast<int32_t>(r));
        }
        PDFShape shape;
        shape.paint_op = static_cast<int>(random() % 6);
        shape.line_width = static_cast<int>(random() % 100000);
        // Results are ignored: the test passes as long as every call returns.
        AppendPathData(shape, data);
        shape.Transform(pdf::kFixedIdentity, 1.0);
        clip::Polygon polygon;
        shape.ToPolygon(&polygon, true, false);
        shape.ToPolygon(&polygon, true, true);
        shape.ToPolygon(&polygon, false, true);
        shape.MayHaveHoles();
        shape.RemoveIfOffPage(12240, 15840);
    }
    SUCCEED();
}

}  // namespace
}  // namespace orvel::model
