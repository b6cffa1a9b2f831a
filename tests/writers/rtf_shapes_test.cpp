// The RTF writer's shapes: freeform geometry, lines and curves, pictures, WordArt and text
// boxes, checked as exact RTF fragments.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/writers/samples.h"
#include "writers/rtf_writer.h"

namespace orvel::test {
namespace {

using namespace orvel::writers;

// Drives an RTFWriter through each test's steps and compares the RTF it writes, whole or by
// fragment, with exact expected text. Body hands the steps a writer on a file in a temporary
// directory, reads the file back and keeps what RtfBody extracts, so expectations see only what
// the steps added. Has looks for a fragment, and Hex spells bytes as the embedded picture data
// appears. Freeform points are written relative to the shape's top-left corner.
std::string Body(const std::function<void(RTFWriter&)>& steps) {
    TempDir dir;
    const std::string path = (dir / "shapes.rtf").string();
    WriteRtf(path, steps);
    return RtfBody(ReadFileBytes(path));
}

bool Has(const std::string& body, const std::string& part) {
    return body.find(part) != std::string::npos;
}

// Two uppercase digits per byte, high nibble first, no separators: bytes 0x0A, 0xFF give "0AFF".
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(RtfShapes, ClosedTriangleGeometry) {
    const std::string body = Body([](RTFWriter& rtf) {
        rtf.BeginPath();
        rtf.MoveTo(0, 0);
        rtf.LineTo(100, 0);
        rtf.LineTo(100, 100);
        rtf.ClosePath();
        rtf.EndPath(false, {});
    });
    // The bounds 0..100 become the shape box and geoRight/geoBottom. ClosePath adds no vertex back
    // to (0,0), so three points are listed. The second number of each list is its entry count.
    EXPECT_EQ(body,
              "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright100\\shpbottom100"
              "\\shpbxpage\\shpbypage\\shpwr3\\shpfblwtxt1"
              "{\\sp{\\sn shapeType}{\\sv 0}}{\\sp{\\sn geoRight}{\\sv 100}}"
              "{\\sp{\\sn geoBottom}{\\sv 100}}{\\sp{\\sn shapePath}{\\sv 4}}"
              "{\\sp{\\sn pVerticies}{\\sv 8;3;(0,0);(100,0);(100,100)}}"
              "{\\sp{\\sn pSegmentInfo}{\\sv 2;4;16384;2;24577;32768}}\r\n"
              "{\\sp{\\sn fillColor}{\\sv 0}}"  // default fill: black, on
              "{\\sp{\\sn fLine}{\\sv 1}}{\\sp{\\sn lineWidth}{\\sv 0}}"
              "{\\sp{\\sn fBehindDocument}{\\sv 0}}}}\r\n");
}

// Points are shifted by the bounds' corner (10,10), so (10,20) becomes (0,10). Control points
// count toward the bounds, giving top 10. Both curves share one segment entry, leaving three.
TEST(RtfShapes, ConsecutiveCurvesMergeAndKeepControlPoints) {
    const std::string body = Body([](RTFWriter& rtf) {
        rtf.BeginPath();
        rtf.MoveTo(10, 20);
        rtf.CurveTo(20, 30, 30, 30, 40, 20);
        rtf.CurveTo(50, 10, 60, 10, 70, 20);
        rtf.EndPath(true, {});
    });
    EXPECT_TRUE(Has(body, "{\\sv 8;7;(0,10);(10,20);(20,20);(30,10);(40,0);(50,0);(60,10)}}"))
        << body;
    EXPECT_TRUE(Has(body, "{\\sv 2;3;16384;8194;32768}}")) << body;
    EXPECT_TRUE(Has(body, "\\shpleft10\\shptop10\\shpright70\\shpbottom30")) << body;
}

// Without BeginPath, LineTo writes its own shape from the point MoveTo set: (10,10) to (20,30)
// becomes (0,0) to (10,20).
TEST(RtfShapes, LineOutsideAPathIsAShapeFromTheCurrentPoint) {
    const std::string body = Body([](RTFWriter& rtf) {
        rtf.MoveTo(10, 10);
        rtf.LineTo(20, 30);
    });
    EXPECT_TRUE(Has(body, "{\\sv 8;2;(0,0);(10,20)}}")) << body;
    EXPECT_TRUE(Has(body, "{\\sv 2;3;16384;1;32768}}")) << body;
    EXPECT_TRUE(Has(body, "{\\sp{\\sn fBehindDocument}{\\sv 1}}")) << body;
}

// One point has no segment to draw, so EndPath writes no shape.
TEST(RtfShapes, SingleMoveWritesNothing) {
    EXPECT_EQ(Body([](RTFWriter& rtf) {
                  rtf.BeginPath();
                  rtf.MoveTo(5, 5);
                  rtf.EndPath(true, {});
              }),
              "");
}

// MakeColor(1, 2, 3) is written as 197121, 0x030201, the first value in the low byte. Braces in
// the link are escaped in both fields, and a link also marks the shape as a button.
TEST(RtfShapes, LineAndFillPropertiesAndHyperlink) {
    const std::string body = Body([](RTFWriter& rtf) {
        rtf.SetLineStyle(12700, 1, 1, 0, 0x40000, true, MakeColor(1, 2, 3), 0x8000);
        rtf.SetFillStyle(true, 0xFFFFFF, 0x4000, 0, 0, kPicturePng, {});
        rtf.BeginPath();
        rtf.MoveTo(0, 0);
        rtf.LineTo(10, 10);
        rtf.EndPath(true, "http://x/{a}");
    });
    EXPECT_TRUE(Has(body,
                    "{\\sp{\\sn pihlShape}{\\sv {\\*\\hl{\\hlfr http://x/\\{a\\}}"
                    "{\\hlsrc http://x/\\{a\\}}}}}{\\sp{\\sn fIsButton}{\\sv 1}}"))
        << body;
    EXPECT_TRUE(Has(body,
                    "{\\sp{\\sn fillOpacity}{\\sv 16384}}{\\sp{\\sn fLine}{\\sv 1}}"
                    "{\\sp{\\sn lineColor}{\\sv 197121}}{\\sp{\\sn lineWidth}{\\sv 12700}}"
                    "{\\sp{\\sn lineDashing}{\\sv 1}}{\\sp{\\sn lineOpacity}{\\sv 32768}}"
                    "{\\sp{\\sn lineEndCapStyle}{\\sv 0}}{\\sp{\\sn lineJoinStyle}{\\sv 1}}"
                    "{\\sp{\\sn lineMiterLimit}{\\sv 262144}}"))
        << body;
    EXPECT_FALSE(Has(body, "fillColor"));  // white is the default
}

TEST(RtfShapes, PictureDataLengthIsTheGivenLength) {
    // The header claims no image bytes (legal for uncompressed bitmaps): every byte given
    // must still be written.
    const std::vector<uint8_t> dib = MakeDib(3, 2, 0);
    // A 40-byte header and two rows of 12 bytes, one per pixel row.
    ASSERT_EQ(dib.size(), 40u + 2 * 12);
    WRITER_PICTURE picture;
    picture.left = 100;
    picture.top = 200;
    picture.right = 300;
    picture.bottom = 400;
    picture.pixelWidth = 3;
    picture.pixelHeight = 2;
    picture.data = dib;
    picture.zOrder = 7;
    // 30 << 16 is 1966080; the picture writes it negated.
    picture.rotation = 30 << 16;
    const std::string body = Body([&](RTFWriter& rtf) {
        rtf.SetLineStyle(0, 0, 2, 2, 0x80000, false, kNoColor, 0x10000);
        rtf.AddPicture(picture, {});
        // The same bitmap as a shape's fill picture.
        rtf.SetFillStyle(true, 0xFFFFFF, 0x10000, 3, 2, kPictureDib, dib);
        rtf.BeginPath();
        rtf.MoveTo(0, 0);
        rtf.LineTo(10, 10);
        rtf.EndPath(true, {});
    });
    // The box's right and bottom come out one larger than given, 301 and 401, and zOrder 7 becomes
    // \shpz7.
    EXPECT_TRUE(Has(body,
                    "{\\shp{\\*\\shpinst\\shpbxpage\\shpbypage\\shpwr3\\shpfblwtxt1\\shpleft100"
                    "\\shptop200\\shpright301\\shpbottom401\\shpz7{\\sp{\\sn shapeType}{\\sv 75}}"
                    "{\\sp{\\sn fBehindDocument}{\\sv 1}}{\\sp{\\sn rotation}{\\sv -1966080}}"
                    "{\\sp{\\sn fLine}{\\sv 0}}{\\sp{\\sn pib}{\\sv{\\pict\\picw3\\pich2"
                    "\\dibitmap0 " +
                        Hex(dib) + "}}}}}\r\n"))
        << body;
    // The fill picture repeats the picture shape's \pict header and hex bytes under fillBlip.
    EXPECT_TRUE(Has(body,
                    "{\\sp{\\sn fillType}{\\sv 3}}{\\sp{\\sn fillBlip}{\\sv{\\pict\\picw3\\pich2"
                    "\\dibitmap0 " +
                        Hex(dib) + "}}}"))
        << body;
}

// inFront gives \shpfblwtxt0 with fBehindDocument 0. The transparent colour 0xFFFFFF appears as
// 16777215, and JPEG bytes follow \jpegblip.
TEST(RtfShapes, PictureFormatsAndPlacement) {
    const std::vector<uint8_t> jpeg = MakeJpeg(4, 4);
    WRITER_PICTURE picture;
    picture.pixelWidth = picture.pixelHeight = 4;
    picture.format = kPictureJpeg;
    picture.data = jpeg;
    picture.inFront = true;
    picture.flipH = picture.flipV = 1;
    picture.transparentColor = 0xFFFFFF;
    const std::string body = Body([&](RTFWriter& rtf) { rtf.AddPicture(picture, "u"); });
    EXPECT_TRUE(Has(body, "\\shpfblwtxt0")) << body;
    EXPECT_TRUE(Has(body,
                    "{\\sp{\\sn fBehindDocument}{\\sv 0}}{\\sp{\\sn fFlipH}{\\sv 1}}"
                    "{\\sp{\\sn fFlipV}{\\sv 1}}{\\sp{\\sn pictureTransparent}{\\sv 16777215}}"))
        << body;
    EXPECT_TRUE(Has(body, "\\jpegblip " + Hex(jpeg) + "}}}}}")) << body;
    EXPECT_TRUE(Has(body, "{\\sp{\\sn pihlShape}")) << body;
}

TEST(RtfShapes, WordArt) {
    WRITER_CHAR_FORMAT format = CharFormat("Arial", 24);
    format.bold = 1;
    const std::string body = Body([&](RTFWriter& rtf) {
        rtf.AddWordArt(100, 100, 500, 2000, format, 45 << 16, 3, u"Up \u0416", {});
        rtf.AddWordArt(-500, 100, -100, 200, format, 0, 3, u"off the page", {});
        rtf.AddWordArt(100, 100, 500, 200, format, 0, 3, u"", {});
    });
    EXPECT_TRUE(Has(body,
                    "\\shpz3{\\sp{\\sn shapeType}{\\sv 136}}{\\sp{\\sn fGtext}{\\sv 1}}"
                    "{\\sp{\\sn gtextSize}{\\sv 786432}}{\\sp{\\sn gtextFBold}{\\sv 1}}"
                    "{\\sp{\\sn rotation}{\\sv 2949120}}"))
        << body;
    EXPECT_TRUE(Has(body,
                    "{\\sp{\\sn gtextFont}{\\sv Arial}}"
                    "{\\sp{\\sn gtextUNICODE}{\\sv Up \\u1046 \\'c6}}}}"))
        << body;
    // The shape wholly left of the page and the one with empty text write nothing.
    EXPECT_FALSE(Has(body, "off the page"));
    EXPECT_EQ(body.find("{\\shp"), body.rfind("{\\shp"));  // one shape only
}

// Text turned a quarter is a box of text running up or down the page, placed on the box the
// text covers: readers place such a box as it stands (LibreOffice turns a turned WordArt
// shape about another point than its centre).
TEST(RtfShapes, TextTurnedAQuarterIsATextBoxOfVerticalText) {
    WRITER_CHAR_FORMAT format = CharFormat("Arial", 24);
    format.bold = 1;
    struct Case {
        int32_t rotation;
        const char* box;
    };
    // The text's box 2000..6000 x 8000..9000 turned about its centre (4000, 8500), and
    // lengthened at its end by a quarter within the page.
    const Case cases[] = {
        {270 << 16, "\\shpleft3500\\shptop5500\\shpright4500\\shpbottom10500"},
        {-90 << 16, "\\shpleft3500\\shptop5500\\shpright4500\\shpbottom10500"},
        {90 << 16, "\\shpleft3500\\shptop6500\\shpright4500\\shpbottom11500"},
    };
    // For 270: the 4000 x 1000 box turned about (4000, 8500) spans x 3500..4500 and y 6500..10500.
    // Lengthening its end, the top, by 1000 gives top 5500. For 90 the end is the bottom: 10500 +
    // 1000 = 11500.
    for (const Case& c : cases) {
        const std::string body = Body([&](RTFWriter& rtf) {
            rtf.AddWordArt(2000, 8000, 6000, 9000, format, c.rotation, 3, u"Up \u0416", {});
        });
        // 270 and -90 give flow 2; only 90 gives flow 1.
        const char* flow = c.rotation == 90 << 16 ? "1" : "2";
        EXPECT_TRUE(Has(body, c.box)) << body;
        EXPECT_TRUE(Has(body, std::string("{\\sp{\\sn shapeType}{\\sv 202}}"
                                          "{\\sp{\\sn txflTextFlow}{\\sv ") +
                                  flow + "}}"))
            << body;
        // The line spacing is exactly the text's height, 1000, and the run keeps \fs24\b.
        EXPECT_TRUE(Has(body, "{\\shptxt \\pard\\plain\\ql\\sl-1000\\slmult0{"));
        EXPECT_TRUE(Has(body, "\\fs24\\b Up \\u1046 \\'c6}\\par}}}")) << body;
        EXPECT_FALSE(Has(body, "gtext")) << body;
    }
}

// Margins scale by 635: marginLeft 2 becomes dxTextLeft 1270. With neither border nor fill,
// BeginTextBox returns -1, the shape gets fLine 0 and fFilled 0, and the text written never
// reaches the body. alignment 2 appears as \qr.
TEST(RtfShapes, TextBoxWithoutBorderOrFillSwitchesStylesOff) {
    WRITER_TEXT_BOX box;
    box.left = 10;
    box.top = 20;
    box.right = 30;
    box.bottom = 40;
    box.marginLeft = 2;
    box.alignment = 2;
    const std::string body = Body([&](RTFWriter& rtf) {
        EXPECT_EQ(rtf.BeginTextBox(box), -1);
        rtf.WriteText(u"invisible");  // line and fill are now off
        rtf.EndTextBox();
        rtf.EndFrame();
    });
    EXPECT_EQ(body,
              "{\\shp{\\*\\shpinst\\shpleft10\\shpright30\\shptop20\\shpbottom40"
              "\\shpbxpage\\shpbypage\\shpwr3\\shpfblwtxt1{\\sp{\\sn shapeType}{\\sv 202}}"
              "{\\sp{\\sn txflTextFlow}{\\sv 0}}{\\sp{\\sn dxTextLeft}{\\sv 1270}}"
              "{\\sp{\\sn dxTextRight}{\\sv 0}}{\\sp{\\sn dyTextTop}{\\sv 0}}"
              "{\\sp{\\sn dyTextBottom}{\\sv 0}}{\\sp{\\sn fLine}{\\sv 0}}"
              "{\\sp{\\sn fFilled}{\\sv 0}}{\\shptxt\\plain\r\n\\f0\\fs20\\fcs0\\qr"
              "\\par}}}\\plain\r\n");
}

// borderWidth 10 becomes lineWidth 6350 and shadowOffsetX 2 becomes 1270. MakeColor(0, 0, 0xFF)
// becomes 16711680, and paragraph alignment 1 becomes \qc.
TEST(RtfShapes, TextBoxParagraphsFlowAndEndWithParagraphMarks) {
    WRITER_TEXT_BOX box;
    box.hasBorder = 1;
    box.borderWidth = 10;
    box.borderColor = MakeColor(0, 0, 0xFF);
    box.hasFill = 1;
    box.fillColor = 0xFFFFFF;
    box.hasShadow = 1;
    box.shadowColor = 0x808080;
    box.shadowOffsetX = 2;
    box.alignment = 7;
    const std::string body = Body([&](RTFWriter& rtf) {
        rtf.BeginTextBox(box);
        WRITER_PARA_FORMAT p;
        p.alignment = 1;
        p.left = -5000;  // ignored: the paragraph flows
        rtf.BeginParagraph(p);
        rtf.EndParagraph(true);  // a text box paragraph always ends with \par
        rtf.EndTextBox();
        rtf.EndFrame();
    });
    EXPECT_TRUE(Has(body,
                    "{\\sp{\\sn fLine}{\\sv 1}}{\\sp{\\sn lineColor}{\\sv 16711680}}"
                    "{\\sp{\\sn lineWidth}{\\sv 6350}}{\\sp{\\sn lineEndCapStyle}{\\sv 0}}"
                    "{\\sp{\\sn lineJoinStyle}{\\sv 0}}{\\sp{\\sn lineMiterLimit}{\\sv 655360}}"))
        << body;
    EXPECT_TRUE(Has(body,
                    "{\\sp{\\sn fShadow}{\\sv 1}}{\\sp{\\sn shadowOffsetX}{\\sv 1270}}"
                    "{\\shptxt\\plain\r\n\\pard \\qc \\par\r\n}}}\\plain\r\n"))
        << body;
}

TEST(RtfShapes, CloseInsideATextBoxClosesItsGroups) {
    // A stopped conversion closes the writer wherever it is.
    const std::string body = Body([](RTFWriter& rtf) {
        rtf.BeginPage(12240, 15840, 0, 0, 0, 0);
        rtf.BeginTextBox(WRITER_TEXT_BOX{});
        rtf.BeginParagraph(WRITER_PARA_FORMAT{});
    });
    // Zero depth over the whole body means each group opened for the page, box and paragraph was
    // closed.
    int depth = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\\') {
            // A backslash escapes the next character, so \{ and \} are skipped rather than
            // counted.
            ++i;
        } else if (body[i] == '{') {
            ++depth;
        } else if (body[i] == '}') {
            --depth;
        }
    }
    EXPECT_EQ(depth, 0) << body;
    // The open paragraph ends without \par before the box's groups close.
    EXPECT_NE(body.find("\\pard \\ql }}}\\plain\r\n"), std::string::npos) << body;
}

}  // namespace
}  // namespace orvel::test
