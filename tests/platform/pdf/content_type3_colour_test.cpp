// Type3 fonts (text widths through the font matrix, glyph procedures as
// content), text used as a clip, and the PDF functions behind colour spaces
// and shadings (types 0, 2, 3 and 4) evaluated through the elements.
#include <gtest/gtest.h>

#include <string>

#include "platform/pdf/document.h"
#include "platform/pdf/element.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "tests/support/pdf_fixture.h"

namespace orvel::pdf {
namespace {

using test::PdfBuilder;

// Fixture that turns one built page into elements; the document stays in doc_ after Page returns,
// so a test can still read its page resources afterwards.
class Type3AndColour : public ::testing::Test {
protected:
    // Always interprets page 0, so use one fresh PdfBuilder per call; a second call on the same
    // builder appends a page that is never read. Fails the test if the interpreter reports any
    // problem.
    ElementList Page(PdfBuilder& pdf, const std::string& content) {
        pdf.addPage(content);
        // Reassigning doc_ releases any document opened by an earlier call.
        doc_ = Document::OpenMemory(pdf.saveToString(), "t3");
        InterpretReport report;
        InterpreterOptions options;
        options.report = &report;
        ElementList list = InterpretPage(doc_->page(0), options);
        EXPECT_EQ(report.total(), 0);
        return list;
    }

    // A Type3 font whose glyph "a" is a 500 x 700 box, drawn after d1 with a
    // colour operator that must be ignored (uncoloured glyph), and whose
    // glyph "b" is a stencil image mask.
    void AddType3(PdfBuilder& pdf) {
        // The d1 box spans 0..500 by 0..700 in glyph space; the red fill inside the procedure is
        // there to be ignored.
        const int a =
            pdf.addStreamObject("<< >>", "500 0 0 0 500 700 d1 1 0 0 rg 0 0 500 700 re f");
        // A d0 glyph: the cm scales the unit image square to 250 x 700, and the single byte 0xAA
        // gives the 8 samples of the one-row mask.
        const int b = pdf.addStreamObject(
            "<< >>", "250 0 d0 q 250 0 0 700 0 0 cm BI /IM true /W 8 /H 1 /D [1 0] ID \xAA EI Q");
        // Differences starting at 97 give code 97 the glyph a and 98 the glyph b; Widths, in glyph
        // units, are scaled by the 0.001 FontMatrix.
        pdf.addResource("Font", "T3",
                        "<< /Type /Font /Subtype /Type3 /FontBBox [0 -200 1000 800] "
                        "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a " +
                            std::to_string(a) + " 0 R /b " + std::to_string(b) +
                            " 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
                            "/FirstChar 97 /LastChar 98 /Widths [500 250.5] /Resources << >> >>");
    }

    // Declared before doc_, so it is constructed first and destroyed after the document.
    Instance instance_;
    std::unique_ptr<Document> doc_;
};

TEST_F(Type3AndColour, Type3WidthsGoThroughTheFontMatrix) {
    PdfBuilder pdf;
    AddType3(pdf);
    // Expected advances: 500 x 0.001 = 0.5, times size 20 = 10, so b starts at 20; 250.5 x 0.001 =
    // 0.2505 (from Widths, not the 250 in d0) gives 5.01, so the second a starts at 25.01. The
    // quads' y range 6..26 is the FontBBox -200..800 scaled the same way (-4..16) and added to
    // baseline 10.
    ElementList list = Page(pdf, "BT /T3 20 Tf 10 10 Td (aba) Tj ET");
    EXPECT_EQ(DumpElements(list, {.quads = true}),
              "text runs=1 m=[1 0 0 1 0 0] clip=-\n"
              "  run /T3 () size=20 tr=0 chars=3 tm=[20 0 0 20 10 10]\n"
              "    <61> adv=0.5 at=10,10 quad=(10,26)(20,26)(20,6)(10,6)\n"
              "    <62> adv=0.2505 at=20,10 quad=(20,26)(25.01,26)(25.01,6)(20,6)\n"
              "    <61> adv=0.5 at=25.01,10 quad=(25.01,26)(35.01,26)(35.01,6)(25.01,6)\n");
}

// Identity-V: the pen moves down by W2's w1y, each glyph hangs from its
// vertical origin (vx from W2, or half the width by default).
TEST_F(Type3AndColour, VerticalWritingMovesDown) {
    PdfBuilder pdf;
    pdf.addResource("Font", "V",
                    "<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V "
                    "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /V "
                    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                    "/FontDescriptor << /Type /FontDescriptor /FontName /V /Flags 4 /Ascent 800 "
                    "/Descent -200 /FontBBox [0 -200 1000 800] /ItalicAngle 0 /StemV 80 >> "
                    "/DW 1000 /W2 [1 [-900 400 800]] >>] >>");
    // W2 gives CID 1 w1y -900 and vx 400. At size 10 the pen drops 9, and the TJ number 100 drops
    // it a further 100/1000 x 10 = 1, so the second glyph sits at 200 - 9 - 1 = 190. Its quad's
    // left edge is at x 96 (vx 400 gives 4) for the first glyph and 95 (half of DW 1000 gives 5)
    // for the second.
    ElementList list = Page(pdf, "BT /V 10 Tf 100 200 Td [<0001> 100 <0002>] TJ ET");
    EXPECT_EQ(DumpElements(list, {.quads = true}),
              "text runs=1 m=[1 0 0 1 0 0] clip=-\n"
              "  run /V (V) size=10 tr=0 chars=2 tm=[10 0 0 10 100 200]\n"
              "    <0001> adv=0.9 at=100,200 quad=(96,200)(106,200)(106,191)(96,191)\n"
              "    <0002> adv=1 at=100,190 quad=(95,190)(105,190)(105,180)(95,180)\n");
}

TEST_F(Type3AndColour, GlyphProceduresAreContent) {
    PdfBuilder pdf;
    AddType3(pdf);
    (void)Page(pdf, "");
    const CosObject font = doc_->page(0).resources().get("Font").get("T3");
    const CosObject procs = font.get("CharProcs");
    // Only the box path remains: the fill keeps the initial DeviceGray 0 because the rg after d1
    // is dropped.
    ElementList a = InterpretGlyphProcedure(procs.get("a"), font.get("Resources"));
    EXPECT_EQ(DumpElements(a, {.graphic_state = true}),
              "path op=2 crc=3142b9b5 : 0 0 500 700 re m=[1 0 0 1 0 0] clip=- "
              "fill=(DeviceGray 0) stroke=(DeviceGray 0) lw=1\n");
    ElementList b = InterpretGlyphProcedure(procs.get("b"), font.get("Resources"));
    ASSERT_EQ(b.size(), 1u);
    const auto& mask = static_cast<const ImageElement&>(*b[0]);
    EXPECT_TRUE(mask.image_mask);
    EXPECT_EQ(mask.decode, (std::vector<double>{1, 0}));
    EXPECT_EQ(mask.samples(), std::vector<std::uint8_t>{0xAA});
    // The element matrix is the cm of the procedure, 250 by 700 in fixed point, with no offset.
    EXPECT_EQ(mask.matrix, (FixedMatrix{250 * kFixedOne, 0, 0, 700 * kFixedOne, 0, 0}));
}

// Mode 7 adds the text to the clip without painting it: the path inside q...Q carries a clip whose
// one entry is that text, and the path after Q has no clip again.
TEST_F(Type3AndColour, TextInClipModesBecomesAClipEntry) {
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    ElementList list = Page(pdf,
                            "q BT /F1 12 Tf 7 Tr 5 5 Td (ab) Tj ET 0 0 m 1 1 l S Q "
                            "0 0 m 2 2 l S");
    EXPECT_EQ(DumpElements(list, {.characters = false}),
              "text runs=1 m=[1 0 0 1 0 0] clip=-\n"
              "  run /F1 (Helvetica) size=12 tr=7 chars=2 tm=[12 0 0 12 5 5]\n"
              "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=#1\n"
              "  clip #1 (1 entries):\n"
              "    text runs=1 m=[1 0 0 1 0 0] clip=-\n"
              "      run /F1 (Helvetica) size=12 tr=7 chars=2 tm=[12 0 0 12 5 5]\n"
              "path op=1 crc=479a45c6 : 0 0 m 2 2 l m=[1 0 0 1 0 0] clip=-\n");
}

TEST_F(Type3AndColour, TextSplitsWhereTheMatrixChanges) {
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addResource("ExtGState", "G",
                    "<< /Font [" +
                        std::string("<< /Type /Font /Subtype /Type1 "
                                    "/BaseFont /Courier >>") +
                        " 9] >>");
    // Expected splits: cm changes the CTM, so (b) opens a new text element with m=[2 0 0 2 0 0];
    // gs swaps in Courier at size 9 as a second run of that element; the stroked path ends the
    // element, so (d) starts another.
    ElementList list =
        Page(pdf, "BT /F1 12 Tf (a) Tj 2 0 0 2 0 0 cm (b) Tj /G gs (c) Tj 0 0 m 1 1 l S (d) Tj ET");
    // The x offsets add standard metrics: Helvetica a and b are 556 each, 556 x 12 / 1000 = 6.672
    // and 13.344; Courier c is 600 x 9 / 1000 = 5.4, giving 18.744. The gs font has no resource
    // name, hence "/".
    EXPECT_EQ(DumpElements(list, {.characters = false, .path_ops = false}),
              "text runs=1 m=[1 0 0 1 0 0] clip=-\n"
              "  run /F1 (Helvetica) size=12 tr=0 chars=1 tm=[12 0 0 12 0 0]\n"
              "text runs=2 m=[2 0 0 2 0 0] clip=-\n"
              "  run /F1 (Helvetica) size=12 tr=0 chars=1 tm=[12 0 0 12 6.672 0]\n"
              "  run / (Courier) size=9 tr=0 chars=1 tm=[9 0 0 9 13.344 0]\n"
              "path op=1 crc=ea2364ab m=[2 0 0 2 0 0] clip=-\n"
              "text runs=1 m=[2 0 0 2 0 0] clip=-\n"
              "  run / (Courier) size=9 tr=0 chars=1 tm=[9 0 0 9 18.744 0]\n");
}

// The families a `cs` operator may select, with their initial colours.
TEST_F(Type3AndColour, ColourSpaceFamiliesAndInitialColours) {
    PdfBuilder pdf;
    // The stream body is not a real profile; the space is still expected to load with the 3
    // components N gives.
    const int icc = pdf.addStreamObject("<< /N 3 /Alternate /DeviceRGB >>", "not a profile");
    // Four one-byte entries, matching hival 3 over a one-component base.
    const int table = pdf.addStreamObject("<< >>", std::string("\x00\x10\x20\x30", 4));
    pdf.addResource("ColorSpace", "Cal",
                    "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] >>]");
    pdf.addResource("ColorSpace", "Lab",
                    "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [10 100 -50 -20] >>]");
    pdf.addResource("ColorSpace", "Icc", "[/ICCBased " + std::to_string(icc) + " 0 R]");
    pdf.addResource("ColorSpace", "Idx",
                    "[/Indexed /DeviceGray 3 " + std::to_string(table) + " 0 R]");
    pdf.addResource("ColorSpace", "DN",
                    "[/DeviceN [/Cyan /Orange] /DeviceCMYK << /FunctionType 4 /Domain [0 1 0 1] "
                    "/Range [0 1 0 1 0 1 0 1] >>]");
    pdf.addResource("ColorSpace", "Pat", "[/Pattern /DeviceRGB]");
    // Indexed over Pattern is not a valid base; it is never used by the content, only passed to
    // FromCos below.
    pdf.addResource("ColorSpace", "Bad", "[/Indexed /Pattern 1 <00>]");
    ElementList list = Page(pdf,
                            "/Cal cs 0 0 m 1 1 l f /Lab cs 0 0 m 1 1 l f /Icc cs 0 0 m 1 1 l f "
                            "/Idx cs 0 0 m 1 1 l f /DN cs 0 0 m 1 1 l f /Pat cs 0 0 m 1 1 l f");
    std::string fills;
    // One entry per filled path, in content order, so list[i] below is the i-th cs of the content.
    for (const auto& e : list) {
        const Colour& c = e->gstate.fill;
        fills += std::string(c.space->familyName()) + "/" + std::to_string(c.space->components());
        for (Fixed v : c.values)
            fills += " " + FormatFixed(v);
        fills += ";";
    }
    // Lab's initial 0 0 0 is clamped into Range, so a becomes 10 (low end of 10..100) and b
    // becomes -20 (high end of -50..-20); DeviceN starts at 1 per colourant, Pattern has no
    // components.
    EXPECT_EQ(fills,
              "CalRGB/3 0 0 0;Lab/3 0 10 -20;ICCBased/3 0 0 0;Indexed/1 0;DeviceN/2 1 1;"
              "Pattern/0;");
    const auto& idx = list[3]->gstate.fill.space;
    EXPECT_EQ(idx->hival(), 3);
    EXPECT_EQ(idx->lookup(), (std::vector<std::uint8_t>{0x00, 0x10, 0x20, 0x30}));
    const auto& dn = list[4]->gstate.fill.space;
    EXPECT_EQ(dn->colourants(), (std::vector<std::string>{"Cyan", "Orange"}));
    EXPECT_EQ(dn->base()->family(), ColourFamily::kDeviceCMYK);
    EXPECT_EQ(list[2]->gstate.fill.space->iccStream().streamDict().get("N").intValue(), 3);
    EXPECT_DOUBLE_EQ(list[0]->gstate.fill.space->calRGB().gamma[1], 2.2);
    EXPECT_EQ(list[5]->gstate.fill.space->base()->family(), ColourFamily::kDeviceRGB);
    // A space that makes no sense leaves the colour as it was.
    EXPECT_EQ(ColourSpace::FromCos(CosObject::NewName("Bad"),
                                   doc_->page(0).resources().get("ColorSpace")),
              nullptr);
}

// Functions of types 2 (Separation tint), 4 (DeviceN tint), 0 and 3
// (shadings) through the objects the interpreter hands out.
TEST_F(Type3AndColour, FunctionsOfAllTypesEvaluate) {
    PdfBuilder pdf;
    pdf.addResource("ColorSpace", "Sep",
                    "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
                    "/C0 [0 0 0 0] /C1 [0 1 0.5 0] /N 1 >>]");
    // The PostScript program copies both inputs, averages them, then rolls the mean under them:
    // 0.2 0.6 becomes 0.4 0.2 0.6.
    const int calc =
        pdf.addStreamObject("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>",
                            "{ 2 copy add 2 div 3 1 roll }");
    pdf.addResource("ColorSpace", "DN",
                    "[/DeviceN [/A /B] /DeviceRGB " + std::to_string(calc) + " 0 R]");
    // Two samples of three 8-bit outputs: (0, 128, 255) at 0 and (255, 128, 0) at 1.
    const int sampled = pdf.addStreamObject(
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2] /BitsPerSample 8 >>",
        std::string("\x00\x80\xff\xff\x80\x00", 6));
    pdf.addResource("Shading", "S0",
                    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function " +
                        std::to_string(sampled) + " 0 R >>");
    // Stitching over 0..2 at bound 1, each half re-encoded to 0..1: the first rises from 0 to 1,
    // the second falls from 1 to 0.
    pdf.addResource("Shading", "S3",
                    "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 0 0 0 1] "
                    "/Domain [0 2] /Function << /FunctionType 3 /Domain [0 2] /Bounds [1] "
                    "/Encode [0 1 0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /C0 [0] "
                    "/C1 [1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] "
                    ">> >>");
    ElementList list = Page(pdf,
                            "/Sep cs 0.5 scn 0 0 m 1 1 l f /DN cs 0.2 0.6 scn 0 0 m 1 1 l f "
                            "/S0 sh /S3 sh");
    // Two filled paths followed by the two sh elements, in that order.
    ASSERT_EQ(list.size(), 4u);

    const Colour& sep = list[0]->gstate.fill;
    ASSERT_EQ(sep.space->family(), ColourFamily::kSeparation);
    EXPECT_EQ(sep.space->colourants(), std::vector<std::string>{"Spot"});
    // Type 2 with N 1 is linear: C0 + 0.5 x (C1 - C0) = 0 0.5 0.25 0.
    const std::vector<double> cmyk = sep.space->ToAlternate(std::vector<double>{0.5});
    ASSERT_EQ(cmyk.size(), 4u);
    EXPECT_NEAR(cmyk[1], 0.5, 1e-6);
    EXPECT_NEAR(cmyk[2], 0.25, 1e-6);

    const Colour& dn = list[1]->gstate.fill;
    ASSERT_EQ(dn.space->family(), ColourFamily::kDeviceN);
    EXPECT_EQ(dn.space->components(), 2);
    EXPECT_EQ(dn.values.size(), 2u);
    const std::vector<double> rgb = dn.space->ToAlternate(std::vector<double>{0.2, 0.6});
    ASSERT_EQ(rgb.size(), 3u);
    EXPECT_NEAR(rgb[0], 0.4, 1e-6);  // the mean, rolled to the front
    EXPECT_NEAR(rgb[1], 0.2, 1e-6);
    EXPECT_NEAR(rgb[2], 0.6, 1e-6);

    const auto& s0 = static_cast<const ShadingElement&>(*list[2]).shading;
    ASSERT_TRUE(s0);
    EXPECT_EQ(s0->coords(), (std::vector<double>{0, 0, 1, 0}));
    // Halfway between the samples: (0 + 255) / 2 = 127.5 for red, 128 for green.
    const std::vector<double> mid = s0->Evaluate(std::vector<double>{0.5});
    ASSERT_EQ(mid.size(), 3u);
    EXPECT_NEAR(mid[0], (0 + 255) / 2.0 / 255, 0.01);
    EXPECT_NEAR(mid[1], 128 / 255.0, 0.01);

    const auto& s3 = static_cast<const ShadingElement&>(*list[3]).shading;
    ASSERT_TRUE(s3);
    EXPECT_EQ(s3->type(), 3);
    EXPECT_EQ(s3->domain(), (std::vector<double>{0, 2}));
    // 0.5 falls in the first half and gives 0.5; 1.5 encodes to 0.5 in the falling half and gives
    // 1 - 0.5.
    EXPECT_NEAR(s3->Evaluate(std::vector<double>{0.5})[0], 0.5, 1e-6);
    EXPECT_NEAR(s3->Evaluate(std::vector<double>{1.5})[0], 0.5, 1e-6);
    // x = 1 opens the second subdomain, which starts at its C0.
    EXPECT_NEAR(s3->Evaluate(std::vector<double>{1.0})[0], 1.0, 1e-6);
}

}  // namespace
}  // namespace orvel::pdf
