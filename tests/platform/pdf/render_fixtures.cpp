/*
 * Builds the PDF files that rendering tests compare against, mostly by writing content streams and
 * resource dictionaries through PdfBuilder. Each feature builder makes one page on a shared 300 x
 * 200 media box, saves it under the given folder and returns a RenderFixture whose pdf member is
 * the saved path. WriteFeatureFixture picks a builder by family name, runs the python3 cairo
 * script or Ghostscript as external programs, or points at files under the source tree's
 * tests/fixtures. Those external steps return an empty path when they cannot run.
 * WriteBenchmarkFixtures makes five larger pages and returns them in a fixed order.
 */
#include "tests/platform/pdf/render_fixtures.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "tests/engine/clip_grid_page.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::test {

namespace {

// The shared media box; the mesh Decode arrays and PutPoint assume this same 300 x 200 extent.
const PdfRect kSmall{0, 0, 300, 200};

// Forms an indirect reference with generation 0, e.g. Ref(7) gives "7 0 R", so it assumes every
// object the builder hands out uses generation 0.
std::string Ref(int object) {
    return std::to_string(object) + " 0 R";
}

// Big-endian integers for mesh shading data.
void Put16(std::string& out, int v) {
    // High byte first: for v = 32768 this appends 0x80, then 0x00 from the next line.
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}
void Put8(std::string& out, int v) {
    out += static_cast<char>(v & 0xFF);
}
// A point of a mesh whose Decode maps 0..65535 to 0..300 and 0..200.
void PutPoint(std::string& out, double x, double y) {
    // Scales page units into the 16-bit range the Decode maps back, e.g. x = 150 gives 150 / 300 *
    // 65535 = 32767.5, rounded to 32768.
    Put16(out, static_cast<int>(std::lround(x / 300.0 * 65535)));
    Put16(out, static_cast<int>(std::lround(y / 200.0 * 65535)));
}
void PutRgb(std::string& out, int r, int g, int b) {
    // Appends one byte per colour component, matching the mesh streams' BitsPerComponent 8.
    Put8(out, r), Put8(out, g), Put8(out, b);
}

RenderFixture Paths(const std::filesystem::path& folder) {
    PdfBuilder pdf;
    // Covers fills, caps, joins, miter limit, dashes, an even-odd fill on a self-crossing path, a
    // CMYK Bezier fill, a clip restored by Q, a zero-width hairline and a close-fill-stroke with
    // b.
    pdf.addPage(
        "0.9 0.2 0.1 rg 10 10 80 60 re f\n"
        "0 0 1 RG 6 w 1 J 1 j 110 20 m 150 70 l 190 20 l S\n"
        "0 0.5 0 RG 5 w 2 J 0 j 10 M 200 20 m 230 70 l 260 20 l S\n"
        "0 g 2 w 0 J [6 3] 0 d 10 100 m 290 100 l S [] 0 d\n"
        "0.2 0.6 0.3 rg 200 130 m 260 190 l 290 140 l 220 180 l 270 120 l h f*\n"
        "0.1 0.1 0.5 0.2 k 20 130 m 20 190 80 190 80 130 c h f\n"
        "q 110 120 60 60 re W n 0.5 g 100 110 50 50 re f 1 0 1 rg 140 150 50 50 re f Q\n"
        "0.3 G 0 w 10 195 m 290 195 l S\n"
        "1 0 0 RG 1 0 0 rg 3 w 270 40 m 290 60 l 280 80 l b\n",
        {.mediaBox = kSmall});
    RenderFixture f{"paths", folder / "paths.pdf"};
    pdf.save(f.pdf);
    return f;
}

RenderFixture Text(const std::filesystem::path& folder) {
    PdfBuilder pdf;
    // Registers one font of each kind the page uses: two standard 14 fonts, an embedded TrueType,
    // an embedded Type 1 and a CID-keyed TrueType.
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addStandardFont("F2", "Times-Roman");
    pdf.addTrueTypeFont("F3", LiberationFont("Serif-Regular"));
    pdf.addType1Font("F4", UrwType1Font("NimbusSans-Regular"));
    pdf.addCidTrueTypeFont("F5", LiberationFont("Sans-Bold"), U"CID text");
    // The CID font's string must be written as glyph ids, so they are taken from the same font
    // file and text that were embedded for F5.
    const std::string cid = GlyphIdsHex(LiberationFont("Sans-Bold"), U"CID text");
    // Each line exercises one text-state feature: character spacing, horizontal scaling with word
    // spacing, stroke-only and fill-plus-stroke render modes, glyph ids, rise, TJ kerning, a
    // rotated text matrix, and mode 7, which adds the glyphs to the clip so the later rectangle
    // fill shows only inside the letters.
    pdf.addPage(
        "BT /F1 18 Tf 10 175 Td (Hello Helvetica) Tj ET\n"
        "BT /F2 14 Tf 2 Tc 10 152 Td (Times spaced) Tj ET\n"
        "BT /F1 14 Tf 150 Tz 6 Tw 10 130 Td (wide words here) Tj ET\n"
        "BT /F3 18 Tf 1 Tr 0.6 w 1 0 0 RG 10 105 Td (Stroked TT) Tj ET\n"
        "BT /F4 18 Tf 2 Tr 0.3 w 0 0 1 rg 0 0 0 RG 150 105 Td (Type1 both) Tj ET\n"
        "BT /F5 18 Tf 10 80 Td " + cid + " Tj ET\n"
        "BT /F1 12 Tf 150 80 Td (base) Tj 5 Ts (rise) Tj -5 Ts [(k) -300 (ern)] TJ ET\n"
        "BT 0.7 0.7 -0.7 0.7 40 20 Tm /F2 16 Tf 0 0.5 0 rg (turned) Tj ET\n"
        "q BT /F1 40 Tf 7 Tr 140 15 Td (CLIP) Tj ET 0 0.6 0.8 rg 130 10 160 50 re f Q\n",
        {.mediaBox = kSmall});
    RenderFixture f{"text", folder / "text.pdf"};
    pdf.save(f.pdf);
    return f;
}

RenderFixture Type3(const std::filesystem::path& folder) {
    PdfBuilder pdf;
    // d1 makes this glyph shape-only, so it takes the fill colour of the text that shows it; the
    // triangle below uses d0 and sets its own colour.
    const int square = pdf.addStreamObject("<< >>", "1000 0 0 0 1000 1000 d1 100 100 800 800 re f");
    const int triangle =
        pdf.addStreamObject("<< >>", "1000 0 d0 1 0.5 0 rg 100 100 m 900 100 l 500 900 l f");
    // The Differences array maps code 65 ("A") to the square and 66 ("B") to the triangle. With
    // the 0.001 FontMatrix, a width of 1100 advances 1.1 em, so at size 30 each glyph moves 33
    // units.
    pdf.addResource("Font", "T3",
                    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                    "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /sq " + Ref(square) +
                        " /tri " + Ref(triangle) +
                        " >> /Encoding << /Type /Encoding /Differences [65 /sq /tri] >> "
                        "/FirstChar 65 /LastChar 66 /Widths [1100 1100] /Resources << >> >>");
    pdf.addPage(
        "BT /T3 30 Tf 0 0 1 rg 20 120 Td (ABAB) Tj ET\n"
        "BT /T3 50 Tf 0.8 0 0 rg 20 30 Td (BAA) Tj ET\n",
        {.mediaBox = kSmall});
    RenderFixture f{"type3", folder / "type3.pdf"};
    pdf.save(f.pdf);
    return f;
}

// An sRGB ICC profile made by LittleCMS.
std::string SrgbProfile() {
    // LittleCMS is called twice: the first call with a null buffer only reports the size, and the
    // second fills the buffer of that size.
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

RenderFixture Images(const std::filesystem::path& folder) {
    PdfBuilder pdf;
    // /N 3 declares a three-component profile, matching the RGB samples of IccIm and the three
    // operands given to sc with /Icc on the page.
    const int icc = pdf.addStreamObject("<< /N 3 >>", SrgbProfile());
    pdf.addResource("ColorSpace", "Icc", "[/ICCBased " + Ref(icc) + "]");
    pdf.addImage("IccIm", {.width = 2, .height = 2, .colorSpace = "[/ICCBased " + Ref(icc) + "]",
                           .samples = std::string("\xFF\x80\x00\x00\x80\xFF\x20\x20\x20\xC0\xC0\x40", 12)});
    std::string rgb;
    // Sixteen RGB pixels whose red rises by 16, green falls by 16 and blue steps by 77 modulo 256,
    // e.g. i = 15 gives 240, 15, 131.
    for (int i = 0; i < 16; ++i)
        rgb += std::string{static_cast<char>(i * 16), static_cast<char>(255 - i * 16),
                           static_cast<char>((i * 77) & 0xFF)};
    pdf.addImage("Rgb", {.width = 4, .height = 4, .colorSpace = "DeviceRGB", .samples = rgb});
    std::string grey;
    // A 64-pixel grey ramp from 0 to 252 in steps of 4; Inv reuses it with Decode [1 0] so the
    // same samples paint inverted.
    for (int i = 0; i < 64; ++i)
        grey += static_cast<char>(i * 4);
    pdf.addImage("Grey", {.width = 64, .height = 1, .colorSpace = "DeviceGray", .samples = grey});
    pdf.addImage("Inv", {.width = 64, .height = 1, .colorSpace = "DeviceGray", .samples = grey,
                         .decode = "[1 0]"});
    // Indexed with hival 3: each sample is an index from 0 to 3 into the four RGB entries of the
    // lookup string.
    pdf.addImage("Idx", {.width = 2, .height = 2, .colorSpace =
                             "[/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFF00>]",
                         .samples = std::string("\x00\x01\x02\x03", 4)});
    pdf.addImage("Cmyk", {.width = 2, .height = 2, .colorSpace = "DeviceCMYK",
                          .samples = std::string("\xFF\x00\x00\x00\x00\xFF\x00\x00"
                                                 "\x00\x00\xFF\x00\x00\x00\x00\x80", 16)});
    // A 1-bit image mask paints the current fill colour wherever the mask allows it, so the page
    // sets 0 0.4 0.8 rg just before drawing it.
    pdf.addImage("Stencil", {.width = 8, .height = 8, .bitsPerComponent = 1,
                             .samples = std::string("\x18\x3C\x7E\xFF\xFF\x7E\x3C\x18", 8),
                             .imageMask = true});
    std::string alpha;
    // Sixteen alpha values from 0 to 255 in steps of 17, one per pixel of the 4 x 4 Rgb samples
    // reused by Soft.
    for (int i = 0; i < 16; ++i)
        alpha += static_cast<char>(i * 17);
    pdf.addImage("Soft", {.width = 4, .height = 4, .colorSpace = "DeviceRGB", .samples = rgb,
                          .smask = alpha});
    // A Separation space: each sample is a tint that the type 2 function carries from C0 to C1 in
    // CMYK.
    pdf.addImage("Spot", {.width = 4, .height = 1, .colorSpace =
                              "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
                              "/C0 [0 0 0 0] /C1 [0 0.8 0.9 0] /N 1 >>]",
                          .samples = std::string("\x00\x55\xAA\xFF", 4)});
    pdf.addImage("Bits", {.width = 8, .height = 2, .bitsPerComponent = 1, .colorSpace = "DeviceGray",
                          .samples = std::string("\xAA\x55\x0F\xF0", 4)});
    // Written as a raw object rather than through addImage so it can carry a colour-key Mask: the
    // array gives a min/max pair per RGB component, and pixels inside all three ranges are not
    // painted.
    const int keyed = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Mask [250 255 0 5 0 5] >>",
        std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\x00\x00", 12));
    pdf.addResource("XObject", "Key", Ref(keyed));
    // Each image is drawn inside q/Q with a cm that scales the unit image square to page size. The
    // rotated Rgb line maps the unit square to x 20..80 and y 10..50, turning the image by 90
    // degrees.
    pdf.addPage(
        "0.9 0.9 0.6 rg 0 0 300 200 re f\n"
        "q 60 0 0 60 10 130 cm /Rgb Do Q\n"
        "q 120 0 0 20 80 170 cm /Grey Do Q\n"
        "q 120 0 0 20 80 140 cm /Inv Do Q\n"
        "q 40 0 0 40 210 140 cm /Idx Do Q\n"
        "q 40 0 0 40 255 140 cm /Cmyk Do Q\n"
        "0 0.4 0.8 rg q 50 0 0 50 10 70 cm /Stencil Do Q\n"
        "q 60 0 0 60 70 65 cm /Soft Do Q\n"
        "q 80 0 0 20 140 100 cm /Spot Do Q\n"
        "q 80 0 0 20 140 70 cm /Bits Do Q\n"
        "q 50 0 0 50 230 10 cm /Key Do Q\n"
        "q 0 40 -60 0 80 10 cm /Rgb Do Q\n"
        "q 40 0 0 40 180 10 cm /IccIm Do Q\n"
        "/Icc cs 0.2 0.7 0.4 sc 100 10 30 40 re f\n",
        {.mediaBox = kSmall});
    RenderFixture f{"images", folder / "images.pdf"};
    pdf.save(f.pdf);
    return f;
}

RenderFixture Shadings(const std::filesystem::path& folder) {
    PdfBuilder pdf;
    // An axial red-to-blue ramp whose Extend [true false] continues the start colour before x = 30
    // but paints nothing beyond x = 120; the clip on the page limits it to a rectangle.
    pdf.addResource("Shading", "Ax",
                    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [30 0 120 0] /Function "
                    "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> "
                    "/Extend [true false] >>");
    // A radial shading whose colour comes from a type 3 stitching function that switches
    // sub-functions at t = 0.5; Extend [false true] extends past the outer circle only.
    pdf.addResource("Shading", "Rad",
                    "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [220 150 5 225 150 40] "
                    "/Function << /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] "
                    "/Functions [<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [1 1 0] /N 1 >> "
                    "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [1 0 1] /N 1 >>] >> "
                    "/Extend [false true] >>");
    // A type 4 calculator function: the two inputs stay on the stack and { 0.5 } pushes a third
    // value, so each point's RGB is (x, y, 0.5).
    const int fn = pdf.addStreamObject(
        "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", "{ 0.5 }");
    // The Matrix maps the function's unit domain onto a 100 x 70 area at (10, 10).
    pdf.addResource("Shading", "Fn",
                    "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] "
                    "/Matrix [100 0 0 70 10 10] /Function " + Ref(fn) + " >>");
    std::string tri;
    // Each vertex is a flag, a point and a colour. The three flag-0 vertices make the first
    // triangle, and the flag-1 vertex forms a second triangle with the last two.
    for (auto [flag, x, y, r, g, b] : std::vector<std::array<int, 6>>{
             {0, 130, 10, 255, 0, 0}, {0, 200, 10, 0, 255, 0}, {0, 165, 80, 0, 0, 255},
             {1, 220, 70, 255, 255, 0}}) {
        Put8(tri, flag);
        PutPoint(tri, x, y);
        PutRgb(tri, r, g, b);
    }
    // The Decode undoes PutPoint's scaling for x and y and maps each 8-bit colour byte to 0..1.
    const int mesh = pdf.addStreamObject(
        "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
        "/BitsPerFlag 8 /Decode [0 300 0 200 0 1 0 1 0 1] >>",
        tri);
    pdf.addResource("Shading", "Tri", Ref(mesh));
    std::string patch;
    // A type 6 Coons patch starts with a flag of 0, then gives twelve boundary points and four
    // corner colours, in that order.
    Put8(patch, 0);
    for (auto [x, y] : std::vector<std::pair<double, double>>{
             {230, 10}, {230, 30}, {240, 60}, {235, 85}, {250, 95}, {270, 80}, {290, 90},
             {285, 60}, {295, 30}, {290, 10}, {270, 20}, {250, 5}})
        PutPoint(patch, x, y);
    PutRgb(patch, 255, 0, 0), PutRgb(patch, 0, 255, 0), PutRgb(patch, 0, 0, 255),
        PutRgb(patch, 255, 255, 255);
    const int coons = pdf.addStreamObject(
        "<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
        "/BitsPerFlag 8 /Decode [0 300 0 200 0 1 0 1 0 1] >>",
        patch);
    pdf.addResource("Shading", "Patch", Ref(coons));
    pdf.addPage(
        "q 10 110 140 80 re W n /Ax sh Q\n"
        "q 160 100 130 95 re W n /Rad sh Q\n"
        "/Fn sh\n"
        "/Tri sh\n"
        "/Patch sh\n",
        {.mediaBox = kSmall});
    RenderFixture f{"shadings", folder / "shadings.pdf"};
    pdf.save(f.pdf);
    return f;
}

RenderFixture Patterns(const std::filesystem::path& folder) {
    PdfBuilder pdf;
    // PaintType 1 tiles carry their own colours. This one draws two 10 x 10 squares in each 20 x
    // 20 cell and is also used as a stroke pattern on the last page line.
    const int coloured = pdf.addStreamObject(
        "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
        "/Resources << >> >>",
        "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f");
    // PaintType 2 tiles take their colour from scn. The Matrix scales each 16-unit cell to 24 x 20
    // on the page.
    const int uncoloured = pdf.addStreamObject(
        "<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 16 16] /XStep 16 /YStep 16 "
        "/Matrix [1.5 0 0 1.25 0 0] /Resources << >> >>",
        "3 3 m 13 3 l 8 13 l f");
    pdf.addResource("Pattern", "P1", Ref(coloured));
    pdf.addResource("Pattern", "P2", Ref(uncoloured));
    // A shading pattern whose Matrix shifts the gradient 160 units right, so it runs from x = 160
    // to x = 280 beneath the triangle it fills.
    pdf.addResource("Pattern", "P3",
                    "<< /PatternType 2 /Matrix [1 0 0 1 160 0] /Shading << /ShadingType 2 "
                    "/ColorSpace /DeviceRGB /Coords [0 0 120 0] /Function << /FunctionType 2 "
                    "/Domain [0 1] /C0 [0 0.3 0] /C1 [1 0.9 0.5] /N 1 >> /Extend [true true] >> >>");
    // The uncoloured pattern needs a Pattern space with an underlying RGB space, which lets the
    // page pass 0 0.6 0 before /P2.
    pdf.addResource("ColorSpace", "UP", "[/Pattern /DeviceRGB]");
    pdf.addPage(
        "/Pattern cs /P1 scn 10 110 130 80 re f\n"
        "/UP cs 0 0.6 0 /P2 scn 160 110 130 80 re f\n"
        "/Pattern cs /P3 scn 160 10 m 290 10 l 225 90 l f\n"
        "/Pattern CS /P1 SCN 12 w 30 30 m 120 80 l S\n",
        {.mediaBox = kSmall});
    RenderFixture f{"patterns", folder / "patterns.pdf"};
    pdf.save(f.pdf);
    return f;
}

RenderFixture Transparency(const std::filesystem::path& folder) {
    PdfBuilder pdf;
    pdf.addResource("ExtGState", "Half", "<< /ca 0.5 /CA 0.5 >>");
    pdf.addResource("ExtGState", "Mul", "<< /BM /Multiply >>");
    pdf.addResource("ExtGState", "Dif", "<< /BM /Difference >>");
    // A blend-mode array picks the first mode the reader supports, so this falls back to Normal if
    // Screen is missing.
    pdf.addResource("ExtGState", "Scr", "<< /BM [/Screen /Normal] >>");
    // The luminosity of this group's grey ramp, black at x = 170 and white at x = 290, becomes the
    // soft mask for the red rectangle drawn with /Lum.
    const int mask = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] /Group << /S /Transparency "
        "/CS /DeviceRGB >> /Resources << /Shading << /S << /ShadingType 2 /ColorSpace /DeviceGray "
        "/Coords [170 0 290 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
        "/Extend [true true] >> >> >> >>",
        "/S sh");
    pdf.addResource("ExtGState", "Lum",
                    "<< /SMask << /Type /Mask /S /Luminosity /G " + Ref(mask) + " >> >>");
    // An alpha mask: the left half is painted opaque and the right half at 0.3, so the green fill
    // under /Alp is fully shown on the left and only partly on the right.
    const int alpha_mask = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] /Group << /S /Transparency >> "
        "/Resources << /ExtGState << /Q << /ca 0.3 >> >> >> >>",
        "0 g 170 10 60 40 re f /Q gs 230 10 60 40 re f");
    pdf.addResource("ExtGState", "Alp",
                    "<< /SMask << /Type /Mask /S /Alpha /G " + Ref(alpha_mask) + " >> >>");
    // A transparency group drawn with /Half: the two squares are combined first and the result is
    // blended at 0.5, so their overlap shows only blue rather than two translucent layers.
    const int group = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] /Group << /S /Transparency >> "
        "/Resources << >> >>",
        "1 0 0 rg 10 10 50 50 re f 0 0 1 rg 35 35 50 50 re f");
    pdf.addResource("XObject", "G", Ref(group));
    // K true makes a knockout group: the half-opaque blue square replaces the red square where
    // they overlap instead of blending with it.
    const int knockout = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] /Group << /S /Transparency "
        "/K true >> /Resources << /ExtGState << /H << /ca 0.5 >> >> >> >>",
        "/H gs 1 0 0 rg 95 10 50 50 re f 0 0 1 rg 120 35 50 50 re f");
    pdf.addResource("XObject", "K", Ref(knockout));
    pdf.addPage(
        "q /Half gs 1 0 0 rg 10 120 60 60 re f 0 0 1 rg 40 140 60 50 re f 0 g 6 w 10 110 m 110 190 l S Q\n"
        "0.9 0.8 0.1 rg 120 120 170 70 re f\n"
        "q /Mul gs 0 0.6 0.9 rg 130 130 40 50 re f Q\n"
        "q /Dif gs 0.5 0.2 0.9 rg 180 130 40 50 re f Q\n"
        "q /Scr gs 0.1 0.5 0.1 rg 230 130 40 50 re f Q\n"
        "q /Lum gs 0.8 0 0 rg 170 60 120 40 re f Q\n"
        "q /Alp gs 0 0.4 0 rg 170 10 120 40 re f Q\n"
        "q /Half gs /G Do Q\n"
        "/K Do\n",
        {.mediaBox = kSmall});
    RenderFixture f{"transparency", folder / "transparency.pdf"};
    pdf.save(f.pdf);
    return f;
}

RenderFixture FormsAndLayers(const std::filesystem::path& folder) {
    PdfBuilder pdf;
    // A form with its own matrix, drawn at twice its size by the cm on the page.
    pdf.addForm("Fm", "0.2 0.4 0.9 rg 0 0 100 100 re f 1 g 20 20 m 80 80 l 6 w S", {10, 10, 60, 60},
                std::array<double, 6>{1, 0.3, -0.3, 1, 20, 0});
    const int on = pdf.addObject("<< /Type /OCG /Name (Shown) >>");
    const int off = pdf.addObject("<< /Type /OCG /Name (Hidden) >>");
    // The default configuration turns Shown on and Hidden off, so the page's green square stays
    // unpainted.
    pdf.setCatalogEntry("OCProperties", "<< /OCGs [" + Ref(on) + " " + Ref(off) +
                                            "] /D << /ON [" + Ref(on) + "] /OFF [" + Ref(off) +
                                            "] >> >>");
    pdf.addResource("Properties", "Shown", Ref(on));
    pdf.addResource("Properties", "Hidden", Ref(off));
    // An OCMD with /P /AllOn is visible only when all its groups are on; with Hidden off, the
    // black square is not drawn either.
    pdf.addResource("Properties", "AllOn",
                    "<< /Type /OCMD /OCGs [" + Ref(on) + " " + Ref(off) + "] /P /AllOn >>");
    pdf.addPage(
        "q 2 0 0 2 0 0 cm /Fm Do Q\n"
        "/OC /Shown BDC 0.9 0.1 0.1 rg 160 110 60 60 re f EMC\n"
        "/OC /Hidden BDC 0.1 0.9 0.1 rg 180 90 60 60 re f EMC\n"
        "/OC /AllOn BDC 0 0 0 rg 200 10 60 60 re f EMC\n",
        {.mediaBox = kSmall});
    RenderFixture f{"forms-layers", folder / "forms.pdf"};
    pdf.save(f.pdf);
    return f;
}

}  // namespace

std::filesystem::path WriteCairoFixture(const std::filesystem::path& folder) {
    const std::filesystem::path out = folder / "cairo.pdf";
    // The script writes a PDF at sys.argv[1], which is the out path passed after the script on the
    // command line.
    const std::string script = R"(
import cairo, sys
s = cairo.PDFSurface(sys.argv[1], 300, 200)
c = cairo.Context(s)
g = cairo.LinearGradient(0, 0, 300, 0)
g.add_color_stop_rgb(0, 0.9, 0.9, 1.0)
g.add_color_stop_rgb(1, 1.0, 0.8, 0.6)
c.set_source(g); c.paint()
c.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
c.set_font_size(22); c.move_to(12, 40); c.set_source_rgb(0.1, 0.1, 0.3)
c.show_text("Cairo made this")
c.select_font_face("DejaVu Serif"); c.set_font_size(13); c.move_to(12, 62)
c.show_text("a serif line, 0123456789")
c.set_source_rgba(0.8, 0.1, 0.1, 0.5); c.arc(80, 130, 45, 0, 6.283); c.fill()
c.set_source_rgba(0.1, 0.5, 0.1, 0.5); c.rectangle(90, 100, 90, 70); c.fill()
c.set_source_rgb(0, 0, 0); c.set_line_width(3); c.set_dash([8, 4])
c.move_to(200, 180); c.curve_to(230, 80, 260, 190, 290, 90); c.stroke()
r = cairo.RadialGradient(250, 60, 5, 250, 60, 35)
r.add_color_stop_rgba(0, 1, 1, 0, 1); r.add_color_stop_rgba(1, 0, 0.3, 1, 0.2)
c.set_source(r); c.arc(250, 60, 35, 0, 6.283); c.fill()
img = cairo.ImageSurface(cairo.FORMAT_RGB24, 8, 8)
c2 = cairo.Context(img)
for i in range(8):
    c2.set_source_rgb(i / 7.0, 0.5, 1 - i / 7.0); c2.rectangle(i, 0, 1, 8); c2.fill()
c.save(); c.translate(200, 110); c.scale(6, 6); c.set_source_surface(img, 0, 0)
c.get_source().set_filter(cairo.FILTER_NEAREST); c.paint(); c.restore()
s.finish()
)";
    // Checks only this fixed interpreter path; if it is missing, or the script exits non-zero (for
    // example when the cairo module cannot be imported), the function returns an empty path
    // instead of failing.
    if (!std::filesystem::exists("/usr/bin/python3"))
        return {};
    if (RunCommand({"/usr/bin/python3", "-c", script, out.string()}).exitCode != 0)
        return {};
    return out;
}

std::filesystem::path WriteGhostscriptFixture(const std::filesystem::path& folder) {
    const std::filesystem::path ps = folder / "gs.ps";
    const std::filesystem::path out = folder / "gs.pdf";
    // The PostScript sets a 300 x 200 page to match kSmall. The image matrix [4 0 0 -4 0 4] flips
    // the 4 x 4 sample grid so that row 0 is at the top of the 40 x 40 square.
    WriteFileBytes(ps, R"(%!PS
<< /PageSize [300 200] >> setpagedevice
/Times-Roman findfont 20 scalefont setfont
10 160 moveto (Ghostscript Type 1 text) show
/Helvetica-Bold findfont 14 scalefont setfont
0.2 0.3 0.8 setrgbcolor 10 135 moveto (Bold sans, kerning AV WA) show
0.9 0.5 0.1 setrgbcolor newpath 60 70 40 0 360 arc fill
0 setgray 4 setlinewidth 1 setlinecap newpath 120 30 moveto 160 110 200 10 240 90 curveto stroke
gsave 250 20 translate 40 40 scale
4 4 8 [4 0 0 -4 0 4] {<00FF00FF FF00FF00 00FF00FF FF00FF00>} image grestore
showpage
)");
    // pdfwrite turns the PostScript file into the PDF; any non-zero exit gives an empty path, the
    // same as a missing program.
    if (RunCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                    "-sOutputFile=" + out.string(), ps.string()})
            .exitCode != 0)
        return {};
    return out;
}

// Each name here has a matching branch in WriteFeatureFixture; adding a family means updating both
// places.
std::vector<std::string> FeatureFamilies() {
    return {"paths",    "text",         "type3",        "images", "shadings",
            "patterns", "transparency", "forms-layers", "cairo",  "ghostscript",
            "libreoffice", "pdflatex"};
}

std::filesystem::path WriteFeatureFixture(const std::string& family,
                                          const std::filesystem::path& folder) {
    using Maker = RenderFixture (*)(const std::filesystem::path&);
    // Function pointers to the page builders in the anonymous namespace; only the saved path of
    // the RenderFixture they return is passed back.
    static const std::pair<const char*, Maker> kMakers[] = {
        {"paths", Paths},         {"text", Text},         {"type3", Type3},
        {"images", Images},       {"shadings", Shadings}, {"patterns", Patterns},
        {"transparency", Transparency}, {"forms-layers", FormsAndLayers},
    };
    for (const auto& [name, make] : kMakers) {
        if (family == name)
            return make(folder).pdf;
    }
    if (family == "cairo")
        return WriteCairoFixture(folder);
    if (family == "ghostscript")
        return WriteGhostscriptFixture(folder);
    // Pages of the two producers whose PDFs users bring most, checked in with the tests
    // (tests/fixtures/make-fixtures.sh makes them): LibreOffice's ruled table with its
    // embedded TrueType subsets, and pdflatex's Type 1 text with ligatures.
    const std::filesystem::path fixtures = std::filesystem::path(ORVEL_SOURCE_DIR) / "tests/fixtures";
    if (family == "libreoffice")
        return fixtures / "office-table.pdf";
    if (family == "pdflatex")
        return fixtures / "latex-ligatures.pdf";
    // Unknown family names get an empty path, the same as failed external tools.
    return {};
}

std::vector<RenderFixture> WriteBenchmarkFixtures(const std::filesystem::path& folder) {
    std::vector<RenderFixture> out;
    {
        // A page of running text in three fonts.
        PdfBuilder pdf;
        pdf.addStandardFont("F1", "Times-Roman");
        pdf.addTrueTypeFont("F2", LiberationFont("Sans-Regular"));
        pdf.addType1Font("F3", UrwType1Font("NimbusRoman-Italic"));
        // TL 10 sets the leading, and each ' operator moves down one line before showing, so the
        // 70 lines run from y = 750 down to y = 60.
        std::string content = "BT 10 TL 40 760 Td\n";
        const char* fonts[] = {"/F1", "/F2", "/F3"};
        // Rotates through the three fonts by line % 3, so consecutive lines always switch font.
        for (int line = 0; line < 70; ++line) {
            content += std::string(fonts[line % 3]) + " 9 Tf (Line " + std::to_string(line) +
                       ": the quick brown fox jumps over the lazy dog, 0123456789 times.) ' \n";
        }
        content += "ET\n";
        pdf.addPage(content);
        out.push_back({"text", folder / "bench-text.pdf"});
        pdf.save(out.back().pdf);
    }
    {
        // Thousands of small filled and stroked paths.
        PdfBuilder pdf;
        std::string content = "0.5 w\n";
        for (int i = 0; i < 4000; ++i) {
            // Spreads the shapes with modular steps, e.g. i = 20 gives x = 20 + 740 % 570 = 190
            // and y = 20 + 1060 % 750 = 330.
            const double x = 20 + (i * 37) % 570, y = 20 + (i * 53) % 750;
            // The fill colour varies with i % 7 and i % 11, and B fills then strokes each closed
            // curve.
            content += std::to_string((i % 7) / 7.0) + " " + std::to_string((i % 11) / 11.0) +
                       " 0.5 rg " + std::to_string(x) + " " + std::to_string(y) + " m " +
                       std::to_string(x + 12) + " " + std::to_string(y + 3) + " " +
                       std::to_string(x + 3) + " " + std::to_string(y + 14) + " " +
                       std::to_string(x + 10) + " " + std::to_string(y + 9) + " c h B\n";
        }
        pdf.addPage(content);
        out.push_back({"vector", folder / "bench-vector.pdf"});
        pdf.save(out.back().pdf);
    }
    {
        // A full-page photo-like RGB image and a grey one.
        PdfBuilder pdf;
        const int w = 1200, h = 900;
        // The size is computed in size_t so that 1200 * 900 * 3 is multiplied without int
        // overflow.
        std::string rgb(static_cast<std::size_t>(w) * h * 3, '\0');
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t p = (static_cast<std::size_t>(y) * w + x) * 3;
                rgb[p] = static_cast<char>((x * 255) / w);
                rgb[p + 1] = static_cast<char>((y * 255) / h);
                // XOR of the coordinates gives the blue channel a busy pattern, so the JPEG
                // encoding has real detail to compress.
                rgb[p + 2] = static_cast<char>(((x ^ y) * 3) & 0xFF);
            }
        pdf.addImage("Im", {.width = w, .height = h, .colorSpace = "DeviceRGB", .samples = rgb,
                            .filter = ImageFilter::DCT});
        // The same image XObject is drawn twice at different heights, so it is decoded once but
        // scaled two ways.
        pdf.addPage("q 572 0 0 429 20 340 cm /Im Do Q q 572 0 0 300 20 20 cm /Im Do Q");
        out.push_back({"image", folder / "bench-image.pdf"});
        pdf.save(out.back().pdf);
    }
    {
        // A page clipped by a grid of 3,000 squares over 3,000 small rectangles and 400
        // triangles across the whole grid.
        PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage(ClipGridPage{.covering = 400}.Content());
        out.push_back({"clip-grid", folder / "bench-clip-grid.pdf", 72});
        pdf.save(out.back().pdf);
    }
    {
        // A poster as LibreOffice writes one: a page of 1247 x 1984 points with a 2000 x 638
        // JPEG and a 1360 x 737 JPEG with an 8-bit soft mask, a line of text.
        PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        // Builds RGB samples with horizontal and vertical ramps in red and green and a sine
        // pattern in blue whose values stay within 1..255.
        auto photo = [](int w, int h) {
            std::string rgb(static_cast<std::size_t>(w) * h * 3, '\0');
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::size_t p = (static_cast<std::size_t>(y) * w + x) * 3;
                    rgb[p] = static_cast<char>((x * 255) / w);
                    rgb[p + 1] = static_cast<char>((y * 255) / h);
                    rgb[p + 2] = static_cast<char>(128 + 127 * std::sin(x / 37.0 + y / 23.0));
                }
            return rgb;
        };
        pdf.addImage("Im4", {.width = 2000, .height = 638, .colorSpace = "DeviceRGB",
                             .samples = photo(2000, 638), .filter = ImageFilter::DCT});
        const int w = 1360, h = 737;
        std::string alpha(static_cast<std::size_t>(w) * h, '\0');
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // d is the distance from the centre divided by half the width, so the mask is 255
                // at the centre, falls to 0 at d = 1 and is clamped to 0 beyond, e.g. x = 1020 on
                // the middle row gives d = 0.5 and alpha 127.
                const double d = std::hypot(x - w / 2.0, y - h / 2.0) / (w / 2.0);
                alpha[static_cast<std::size_t>(y) * w + x] =
                    static_cast<char>(std::clamp(255 * (1 - d), 0.0, 255.0));
            }
        pdf.addImage("Im5", {.width = w, .height = h, .colorSpace = "DeviceRGB",
                             .samples = photo(w, h), .filter = ImageFilter::DCT, .smask = alpha});
        // The cm scales come from pixel sizes in points, so each JPEG is drawn much smaller than
        // its pixel size and must be downsampled.
        pdf.addPage(
            "q 1133.858 0 0 361.701 56.693 1537.256 cm /Im4 Do Q\n"
            "q 1020.472 0 0 552.756 113.386 580.847 cm /Im5 Do Q\n"
            "BT /F1 24 Tf 113 400 Td (A poster) Tj ET\n",
            {.mediaBox = {0, 0, 1246.96, 1983.97}});
        out.push_back({"poster", folder / "bench-poster.pdf"});
        pdf.save(out.back().pdf);
    }
    return out;
}

}  // namespace orvel::test
