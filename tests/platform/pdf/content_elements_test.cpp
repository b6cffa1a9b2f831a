// The content interpreter on snippets from the fixture builder: each row is a
// content string (with the resources it names) and the element dump it must
// give: kinds, matrices, path op codes and CRC-32, clip identity, runs with
// their codes and advances, images, forms, containers and shadings.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/pdf/document.h"
#include "platform/pdf/element.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

using test::PdfBuilder;

// One table row. The name becomes the gtest case suffix. Resources is an optional callback that
// registers fonts or other resources on the builder before the page is added. Content is the
// page's content stream, and dump is the exact DumpElements text expected under options, which are
// default-constructed unless the row sets them.
struct Snippet {
    const char* name;
    std::function<void(PdfBuilder&)> resources;
    const char* content;
    const char* dump;
    DumpOptions options = {};
};

// Holds an Instance for each parameterised case while it runs.
class ContentSnippets : public ::testing::TestWithParam<Snippet> {
protected:
    Instance instance_;
};

// Builds a one-page PDF from the row, opens it from memory and interprets page 0 with the given
// report attached. The opened document is handed back through keep, so it stays alive in the
// caller while the returned elements are dumped and compared.
ElementList Interpret(const Snippet& row, InterpretReport* report,
                      std::unique_ptr<Document>* keep) {
    PdfBuilder pdf;
    // Rows with a null resources callback add no resources at all.
    if (row.resources)
        row.resources(pdf);
    pdf.addPage(row.content);
    *keep = Document::OpenMemory(pdf.saveToString(), "snippet");
    InterpreterOptions options;
    options.report = report;
    return InterpretPage((*keep)->page(0), options);
}

// Each row must dump byte-for-byte as expected and must leave the report empty. A nonzero total
// means the interpreter skipped part of a content string that is well formed.
TEST_P(ContentSnippets, GiveTheExpectedElements) {
    const Snippet& row = GetParam();
    InterpretReport report;
    std::unique_ptr<Document> doc;
    ElementList elements = Interpret(row, &report, &doc);
    // Streaming the content string labels a failure with the snippet that produced it.
    EXPECT_EQ(DumpElements(elements, row.options), row.dump) << row.content;
    EXPECT_EQ(report.total(), 0) << "a sound snippet skipped something";
}

// The path data is the exact byte layout whose CRC-32 keys a shape: 32-bit
// little-endian op codes, each followed by its 16.16 operands.
TEST(PathData, BytesAreLittleEndianOpCodesAndFixedOperands) {
    Instance instance;
    const std::string content = "1.5 -2 m 3 4 5 6 re h S";
    // Interprets the raw content bytes directly, with empty options and no document built around
    // them.
    ElementList list = InterpretContent(
        {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, {});
    ASSERT_EQ(list.size(), 1u);
    const auto& path = static_cast<const PathElement&>(*list[0]);
    // Each op code takes 4 bytes and each operand 4 more. MoveTo gives 4 + 8, Rect 4 + 16 and
    // ClosePath 4, which is 36 bytes in all. The painting S adds no bytes.
    const std::vector<std::uint8_t> expected = {
        0, 0, 0, 0, 0, 0x80, 1, 0, 0, 0, 0xFE, 0xFF,                          // MoveTo 1.5 -2
        5, 0, 0, 0, 0, 0,    3, 0, 0, 0, 4,    0,    0, 0, 5, 0, 0, 0, 6, 0,  // Rect 3 4 5 6
        6, 0, 0, 0,                                                           // ClosePath
    };
    EXPECT_EQ(path.bytes(), expected);
    // zlib.crc32 of those 36 bytes.
    EXPECT_EQ(path.crc32(), 0x83fee6dau);
}

// Resource callback shared by the text rows: it registers the standard Helvetica face as /F1.
void Helvetica(PdfBuilder& pdf) {
    pdf.addStandardFont("F1", "Helvetica");
}

// Dump options with the graphic state switched on. Rows that use them also have their fill,
// stroke, line width and other state fields checked.
DumpOptions WithState() {
    DumpOptions o;
    o.graphic_state = true;
    return o;
}

// The PaintOperations row traces the op codes: S and s give 1, f and F give 2, B and b give 3, f*
// gives 4, and B* and b* give 5. The closing forms s, b and b* add an h segment and so change the
// CRC. n paints nothing, so ten paints give nine elements. Under cm, 0 1 -1 0 after 2 0 0 2 10 20
// gives [0 2 -2 0 10 20], and Q brings the earlier matrix and clip back.
const Snippet kSnippets[] = {
    {"PathOpsKeepTheirOwnCodes", nullptr,
     "10 20 m 30 40 l 1 2 3 4 5 6 c 7 8 9 10 v 11 12 13 14 y h 0 0 100 50.5 re f",
     "path op=2 crc=e33def44 : 10 20 m 30 40 l 1 2 3 4 5 6 c 7 8 9 10 v 11 12 13 14 y h "
     "0 0 100 50.5 re m=[1 0 0 1 0 0] clip=-\n"},
    {"PaintOperations", nullptr,
     "0 0 m 1 1 l S 0 0 m 1 1 l s 0 0 m 1 1 l f 0 0 m 1 1 l f* 0 0 m 1 1 l B "
     "0 0 m 1 1 l B* 0 0 m 1 1 l b 0 0 m 1 1 l b* 0 0 m 1 1 l n 0 0 m 1 1 l F",
     "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=-\n"
     "path op=1 crc=2fed013f : 0 0 m 1 1 l h m=[1 0 0 1 0 0] clip=-\n"
     "path op=2 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=-\n"
     "path op=4 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=-\n"
     "path op=3 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=-\n"
     "path op=5 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=-\n"
     "path op=3 crc=2fed013f : 0 0 m 1 1 l h m=[1 0 0 1 0 0] clip=-\n"
     "path op=5 crc=2fed013f : 0 0 m 1 1 l h m=[1 0 0 1 0 0] clip=-\n"
     "path op=2 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=-\n"},
    {"MatrixFollowsCmAcrossSaveRestore", nullptr,
     "q 2 0 0 2 10 20 cm 0 0 m 1 1 l S q 0 1 -1 0 0 0 cm 0 0 m 1 1 l S Q 0 0 m 2 2 l S Q "
     "0 0 m 3 3 l S",
     "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[2 0 0 2 10 20] clip=-\n"
     "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[0 2 -2 0 10 20] clip=-\n"
     "path op=1 crc=479a45c6 : 0 0 m 2 2 l m=[2 0 0 2 10 20] clip=-\n"
     "path op=1 crc=95dda722 : 0 0 m 3 3 l m=[1 0 0 1 0 0] clip=-\n"},
    {"ClipIsOneObjectWhileUnchanged", nullptr,
     "q 0 0 100 100 re W n 0 0 m 5 5 l S q 1 0 0 1 5 5 cm 0 0 m 1 1 l S Q "
     "0 0 m 2 2 l S Q 0 0 m 3 3 l S",
     "path op=1 crc=15dee3b9 : 0 0 m 5 5 l m=[1 0 0 1 0 0] clip=#1\n"
     "  clip #1 (1 entries):\n"
     "    path op=2 crc=b6aba87d : 0 0 100 100 re m=[1 0 0 1 0 0] clip=-\n"
     "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 5 5] clip=#1\n"
     "path op=1 crc=479a45c6 : 0 0 m 2 2 l m=[1 0 0 1 0 0] clip=#1\n"
     "path op=1 crc=95dda722 : 0 0 m 3 3 l m=[1 0 0 1 0 0] clip=-\n"},
    {"ClipsNestAndEvenOddIsKept", nullptr,
     "0 0 100 100 re W n 10 10 50 50 re W* n 0 0 m 1 1 l S 5 5 m 6 6 l S",
     "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=#1\n"
     "  clip #1 (2 entries):\n"
     "    path op=2 crc=b6aba87d : 0 0 100 100 re m=[1 0 0 1 0 0] clip=-\n"
     "    path op=4 crc=4588f317 : 10 10 50 50 re m=[1 0 0 1 0 0] clip=-\n"
     "path op=1 crc=d83ecd5e : 5 5 m 6 6 l m=[1 0 0 1 0 0] clip=#1\n"},
    {"ClipAppliesAfterThePaint", nullptr, "0 0 10 10 re W f 0 0 m 1 1 l S",
     "path op=2 crc=7f2b807e : 0 0 10 10 re m=[1 0 0 1 0 0] clip=-\n"
     "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=#1\n"
     "  clip #1 (1 entries):\n"
     "    path op=2 crc=7f2b807e : 0 0 10 10 re m=[1 0 0 1 0 0] clip=-\n"},
    {"TextRunsCodesAndAdvances", Helvetica, "BT /F1 12 Tf 72 700 Td (Hi) Tj 0 -14 Td (H) Tj ET",
     "text runs=2 m=[1 0 0 1 0 0] clip=-\n"
     "  run /F1 (Helvetica) size=12 tr=0 chars=2 tm=[12 0 0 12 72 700]\n"
     "    <48> adv=0.722 at=72,700\n"
     "    <69> adv=0.222 at=80.664,700\n"
     "  run /F1 (Helvetica) size=12 tr=0 chars=1 tm=[12 0 0 12 72 686]\n"
     "    <48> adv=0.722 at=72,686\n"},
    // a: 0.556 + Tc / size; space: 0.278 + (Tc + Tw) / size; the pen moves by
    // (w x size + spacing) x Tz, and TJ's -500 by 500 / 1000 x size x Tz.
    {"TextStateSpacingScaleRise", Helvetica,
     "BT /F1 10 Tf 2 Tc 3 Tw 50 Tz 4 Ts 100 100 Td [(a b) -500 (c)] TJ ET",
     "text runs=1 m=[1 0 0 1 0 0] clip=-\n"
     "  run /F1 (Helvetica) size=10 tr=0 tc=2 tw=3 tz=50 ts=4 chars=4 tm=[5 0 0 10 100 104]\n"
     "    <61> adv=0.756 at=100,104\n"
     "    <20> adv=0.778 at=103.78,104\n"
     "    <62> adv=0.756 at=107.67,104\n"
     "    <63> adv=0.7 at=113.95,104\n"},
    // The quad turns with the text matrix but not with the CTM (element
    // space); the box runs from the descender to the ascender of the face.
    {"TextQuadsInElementSpace", Helvetica,
     "2 0 0 2 0 0 cm BT /F1 10 Tf 0 1 -1 0 50 60 Tm (l) Tj ET",
     "text runs=1 m=[2 0 0 2 0 0] clip=-\n"
     "  run /F1 (Helvetica) size=10 tr=0 chars=1 tm=[0 10 -10 0 50 60]\n"
     "    <6c> adv=0.222 at=50,60 quad=(42.71,60)(42.71,62.22)(52.18,62.22)(52.18,60)\n",
     DumpOptions{false, true, true, false}},
    {"GraphicStateAndExtGState",
     [](PdfBuilder& pdf) {
         // GS1 supplies the line width, dash, both alphas and the blend mode. The second path
         // shows that 1 w and [] 0 d override the width and drop the dash, while ca, CA and bm
         // stay as gs left them.
         pdf.addResource("ExtGState", "GS1",
                         "<< /ca 0.5 /CA 0.25 /BM /Multiply /LW 3 /D [[4 2] 1] >>");
     },
     "1 0 0 rg 0 0 1 RG /GS1 gs 0 0 m 1 1 l B 0.5 g 1 w [] 0 d 0 0 m 1 1 l f",
     "path op=3 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=- fill=(DeviceRGB 1 0 0) "
     "stroke=(DeviceRGB 0 0 1) lw=3 dash=[4 2] 1 ca=0.5 CA=0.25 bm=Multiply\n"
     "path op=2 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=- fill=(DeviceGray 0.5) "
     "stroke=(DeviceRGB 0 0 1) lw=1 ca=0.5 CA=0.25 bm=Multiply\n",
     WithState()},
    {"LineStyleIntentAndOverprint",
     [](PdfBuilder& pdf) { pdf.addResource("ExtGState", "GS2", "<< /OP true >>"); },
     "1 J 2 j 4 M 0.5 i /Perceptual ri /GS2 gs 0 0 m 1 1 l S",
     "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=- fill=(DeviceGray 0) "
     "stroke=(DeviceGray 0) lw=1 cap=1 join=2 ml=4 flat=0.5 ri=Perceptual op=11\n",
     WithState()},
    // A form draws with the colour in force where it is drawn.
    {"FormContentInheritsTheGraphicState",
     [](PdfBuilder& pdf) { pdf.addForm("Fm1", "0 0 m 1 1 l f"); }, "1 0 0 rg 3 w /Fm1 Do",
     "form /Fm1 fm=[1 0 0 1 0 0] bbox=[0 0 100 100] m=[1 0 0 1 0 0] clip=- "
     "fill=(DeviceRGB 1 0 0) stroke=(DeviceGray 0) lw=3\n"
     "  path op=2 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=- fill=(DeviceRGB 1 0 0) "
     "stroke=(DeviceGray 0) lw=3\n",
     WithState()},
    {"ColourSpacesFromResources",
     [](PdfBuilder& pdf) {
         // CS1 is a Separation whose one-input tint function maps into DeviceCMYK. The third path
         // sets CS1 as the stroke space with CS and no SCN, and the dump then shows the value 1
         // for it while the fill keeps Indexed 1.
         pdf.addResource("ColorSpace", "CS1",
                         "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
                         "/C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>]");
         // CS2 is an Indexed space over DeviceRGB with hival 1 and six lookup bytes, which make
         // two RGB entries; 1 sc picks index 1.
         pdf.addResource("ColorSpace", "CS2", "[/Indexed /DeviceRGB 1 <FF000000FF00>]");
     },
     "/CS1 cs 0.5 scn 0 0 m 1 1 l f /CS2 cs 1 sc 0 0 m 1 1 l f /CS1 CS 0 0 m 1 1 l S",
     "path op=2 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=- fill=(Separation 0.5) "
     "stroke=(DeviceGray 0) lw=1\n"
     "path op=2 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=- fill=(Indexed 1) "
     "stroke=(DeviceGray 0) lw=1\n"
     "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=- fill=(Indexed 1) "
     "stroke=(Separation 1) lw=1\n",
     WithState()},
    {"ImageXObjectAndInlineImage",
     [](PdfBuilder& pdf) {
         // The XObject image is 2 x 2 DeviceGray with Decode [1 0], and its dump shows the object
         // number and the decode array. The inline image's /CS /RGB dumps as DeviceRGB and inline,
         // with nine sample bytes for 3 x 1 pixels of 3 components.
         test::ImageSpec spec;
         spec.width = 2;
         spec.height = 2;
         spec.colorSpace = "DeviceGray";
         spec.samples = std::string("\x00\xff\x80\x40", 4);
         spec.decode = "[1 0]";
         pdf.addImage("Im1", spec);
     },
     "q 20 0 0 10 5 5 cm /Im1 Do Q BI /W 3 /H 1 /BPC 8 /CS /RGB ID \x01\x02\x03\x04\x05\x06"
     "\x07\x08\x09 EI 0 0 m 1 1 l S",
     "image 2x2 bpc=8 cs=DeviceGray obj=6 decode=[1 0] m=[20 0 0 10 5 5] clip=-\n"
     "image 3x1 bpc=8 cs=DeviceRGB inline m=[1 0 0 1 0 0] clip=-\n"
     "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=-\n"},
    // The form's content starts with the identity and no clip; the form
    // element carries the clip and matrix it was drawn under.
    {"FormMatrixIsLeftToTheWalk",
     [](PdfBuilder& pdf) {
         // The form gets a 50 x 50 bbox and its own matrix translating by 100,200, which the dump
         // shows as fm, while its children still start at the identity. The clip set inside the
         // form is numbered #2, separately from the page's #1. After Do, the page path keeps the
         // page's matrix and clip.
         pdf.addForm("Fm1", "0 0 m 10 10 l S q 0 0 5 5 re W n 1 1 m 2 2 l S Q", {0, 0, 50, 50},
                     std::array<double, 6>{1, 0, 0, 1, 100, 200});
     },
     "0 0 10 10 re W n 2 0 0 2 0 0 cm /Fm1 Do 0 0 m 1 1 l S",
     "form /Fm1 fm=[1 0 0 1 100 200] bbox=[0 0 50 50] m=[2 0 0 2 0 0] clip=#1\n"
     "  clip #1 (1 entries):\n"
     "    path op=2 crc=7f2b807e : 0 0 10 10 re m=[1 0 0 1 0 0] clip=-\n"
     "  path op=1 crc=63104da3 : 0 0 m 10 10 l m=[1 0 0 1 0 0] clip=-\n"
     "  path op=1 crc=35c71251 : 1 1 m 2 2 l m=[1 0 0 1 0 0] clip=#2\n"
     "    clip #2 (1 entries):\n"
     "      path op=2 crc=09e52e64 : 0 0 5 5 re m=[1 0 0 1 0 0] clip=-\n"
     "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[2 0 0 2 0 0] clip=#1\n"},
    {"MarkedContentContainers",
     [](PdfBuilder& pdf) { pdf.addResource("Properties", "MC0", "<< /Title (x) >>"); },
     "/Artifact BMC 0 0 m 1 1 l S EMC /Span << /ActualText (y) >> BDC /OC /MC0 BDC "
     "0 0 m 2 2 l S EMC EMC 0 0 m 3 3 l S",
     "container /Artifact m=[1 0 0 1 0 0] clip=-\n"
     "  path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=-\n"
     "container /Span props m=[1 0 0 1 0 0] clip=-\n"
     "  container /OC props m=[1 0 0 1 0 0] clip=-\n"
     "    path op=1 crc=479a45c6 : 0 0 m 2 2 l m=[1 0 0 1 0 0] clip=-\n"
     "path op=1 crc=95dda722 : 0 0 m 3 3 l m=[1 0 0 1 0 0] clip=-\n"},
    // Tagged PDFs mark spans inside one text object: the text is cut there.
    {"MarkedContentInsideText", Helvetica,
     "BT /F1 12 Tf /Span << /MCID 0 >> BDC (a) Tj EMC (b) Tj ET",
     "container /Span props m=[1 0 0 1 0 0] clip=-\n"
     "  text runs=1 m=[1 0 0 1 0 0] clip=-\n"
     "    run /F1 (Helvetica) size=12 tr=0 chars=1 tm=[12 0 0 12 0 0]\n"
     "      <61> adv=0.556 at=0,0\n"
     "text runs=1 m=[1 0 0 1 0 0] clip=-\n"
     "  run /F1 (Helvetica) size=12 tr=0 chars=1 tm=[12 0 0 12 6.672 0]\n"
     "    <62> adv=0.556 at=6.672,0\n"},
    {"ShadingOperatorAndShadingPattern",
     [](PdfBuilder& pdf) {
         // One axial shading dictionary serves both as the /Sh1 resource for sh and, embedded, as
         // P1's shading. sh yields a shading element of its own, while the pattern shows only as
         // the rectangle's fill colour (Pattern /P1).
         const char* sh =
             "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true false] "
             "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
         pdf.addResource("Shading", "Sh1", sh);
         pdf.addResource(
             "Pattern", "P1",
             std::string("<< /PatternType 2 /Matrix [1 0 0 1 10 10] /Shading ") + sh + " >>");
     },
     "/Sh1 sh /Pattern cs /P1 scn 0 0 50 50 re f",
     "shading type=2 cs=DeviceRGB m=[1 0 0 1 0 0] clip=- fill=(DeviceGray 0) "
     "stroke=(DeviceGray 0) lw=1\n"
     "path op=2 crc=809db945 : 0 0 50 50 re m=[1 0 0 1 0 0] clip=- fill=(Pattern /P1) "
     "stroke=(DeviceGray 0) lw=1\n",
     WithState()},
};

// Each case is named from its row's name field, so names must be unique and made of letters,
// digits and underscores for gtest to accept them.
INSTANTIATE_TEST_SUITE_P(Table, ContentSnippets, ::testing::ValuesIn(kSnippets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel::pdf
