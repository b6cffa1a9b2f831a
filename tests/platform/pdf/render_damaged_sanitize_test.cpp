// Damaged and hostile pages through the renderer: it draws what it can,
// reports the rest, and never crashes, runs away or writes outside the
// bitmap. Run under ASan and UBSan in the sanitizer build.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <cstdio>
#include <random>

#include "platform/pdf/document.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/render/page_render.h"
#include "tests/platform/pdf/damaged_content_cases.h"
#include "tests/support/pdf_fixture.h"

// fontconfig keeps allocations of its default configuration that
// LeakSanitizer cannot see a pointer to (its frames carry no frame pointers
// to tell more); the stand-in face of an unreadable font program is found
// through it.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this string and drops any leak report whose stack passes through
    // libfontconfig.so.
    return "leak:libfontconfig.so\n";
}

namespace orvel::pdf {
namespace {

using test::PdfBuilder;

// Draws page 0 at 72 dpi into a bitmap with guard bytes around it; the
// guards must survive.
RenderReport Draw(const std::string& bytes, const std::string& name, RenderOptions options = {}) {
    auto doc = Document::OpenMemory(bytes, name);
    const Page page = doc->page(0);
    const FixedMatrix device = PageDeviceMatrix(page, 72);
    const RenderLayout layout = MeasurePage(page, device);
    // The buffer has 64 guard bytes of 0x5A on each side. Only the middle, which the bitmap
    // occupies, is set to white.
    constexpr std::size_t kGuard = 64;
    std::vector<std::uint8_t> buffer(layout.bytes() + 2 * kGuard, 0x5A);
    std::fill(buffer.begin() + kGuard, buffer.end() - kGuard, 255);
    PageRenderer renderer(*doc, options);
    // The target starts kGuard bytes into the buffer, so a write just before or just after the
    // bitmap lands in a guard byte. A write there stays inside the vector, so the sanitizer would
    // not see it, but the checks below would.
    const RenderReport report = renderer.Render(page, device, layout.target(buffer.data() + kGuard));
    // Both guards are checked byte by byte, from each end of the buffer inward.
    for (std::size_t i = 0; i < kGuard; ++i) {
        EXPECT_EQ(buffer[i], 0x5A);
        EXPECT_EQ(buffer[buffer.size() - 1 - i], 0x5A);
    }
    return report;
}

class DamagedPages : public ::testing::Test {
protected:
    Instance instance_;
};

// The interpreter's damaged streams, drawn.
TEST_F(DamagedPages, InterpreterCasesDrawWithoutHarm) {
    // Reuses the interpreter's rows of damaged content, each placed on a 100 by 100 page with
    // Helvetica as F1.
    for (const Damaged& row : DamagedContentRows()) {
        // Megabytes of bare operands load only the lexer, which the
        // interpreter's own test covers; drawn they add nothing but time.
        if (row.content.size() > (256 << 10))
            continue;
        SCOPED_TRACE(row.name);
        PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage(row.content, {.mediaBox = {0, 0, 100, 100}});
        // The content is saved uncompressed, and each row's optional check receives the content
        // part of the report.
        const RenderReport report = Draw(pdf.saveToString({.compressContent = false}), row.name);
        if (row.check)
            row.check(report.content);
    }
}

// A page that is built in code, with an optional check of the report it yields; rows with no check
// only have to draw without harm.
struct Hostile {
    const char* name;
    std::function<void(PdfBuilder&)> build;  // resources and the page
    std::function<void(const RenderReport&)> check;
};

// An indirect reference with generation 0: Ref(12) gives "12 0 R".
std::string Ref(int n) {
    return std::to_string(n) + " 0 R";
}

std::vector<Hostile> HostileRows() {
    return {
        {"SingularMatrices",
         [](PdfBuilder& p) {
             p.addStandardFont("F1", "Helvetica");
             // Covers an all-zero cm and Tm, a font size of 0, and a scale of 1e-9 that brings a
             // line to 1e9 back to ordinary size.
             p.addPage("q 0 0 0 0 0 0 cm 0 0 m 10 10 l S 0 0 10 10 re W n 0 g 0 0 5 5 re f Q "
                       "BT 0 0 0 0 5 5 Tm /F1 12 Tf (x) Tj ET BT /F1 0 Tf 5 5 Td (y) Tj ET "
                       "q 1e-9 0 0 1e-9 0 0 cm 0 0 m 1e9 1e9 l S Q",
                       {.mediaBox = {0, 0, 50, 50}});
         },
         nullptr},
        {"HugeCoordinatesAndWidths",
         [](PdfBuilder& p) {
             // Covers a line width of 1e8, a negative width, a dash array of zeros, a negative
             // dash and a miter limit of 1e6.
             p.addPage("1e8 w 1e8 1e8 m -1e8 -1e8 l 3e4 -3e4 l S -1 w [0 0] 0 d 0 0 m 9 9 l S "
                       "[-5 3] 0 d 0 0 m 9 9 l S 1e6 M 2 j 0 0 m 30 1 l 0 2 l S",
                       {.mediaBox = {0, 0, 50, 50}});
         },
         nullptr},
        {"StrokeMillionsOfPixelsAway",
         // Ordinary coordinates under a huge sheared matrix: cairo's stroker
         // would overflow and crash; the stroke is left out and reported.
         [](PdfBuilder& p) {
             // Under this matrix the stroke width of 0.00004 becomes about 0.66 device units,
             // while the path reaches millions of units away. The last stroke, outside q ... Q, is
             // ordinary.
             p.addPage("q 0 -16384 16384 16384 0 300 cm 0.00004 w "
                       "-1000 -500 m 1000 500 l -1000 500 l S Q 0 0 m 40 40 l S",
                       {.mediaBox = {0, 0, 50, 50}});
         },
         [](const RenderReport& r) { EXPECT_GE(r.skipped_oversized, 1); }},
        {"SoftMaskUsingItself",
         [](PdfBuilder& p) {
             const int form = p.addStreamObject(
                 "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Group << /S /Transparency "
                 ">> >>",
                 "/M gs 0 0 50 50 re f");
             // The form's resources are set through tweak, after addStreamObject has returned the
             // form's own object number, because the mask inside them has to refer to that number.
             p.tweak([form](QPDF& q) {
                 auto f = q.getObjectByID(form, 0);
                 f.getDict().replaceKey(
                     "/Resources", QPDFObjectHandle::parse(
                                       &q, "<< /ExtGState << /M << /SMask << /S /Luminosity /G " +
                                               Ref(form) + " >> >> >> >>"));
             });
             p.addResource("ExtGState", "M",
                           "<< /SMask << /S /Luminosity /G " + Ref(form) + " >> >>");
             // The page applies the same mask, so drawing the mask's group meets the mask again
             // inside itself.
             p.addPage("/M gs 0 g 0 0 50 50 re f", {.mediaBox = {0, 0, 50, 50}});
         },
         [](const RenderReport& r) { EXPECT_GT(r.skipped_nesting, 0); }},
        {"PatternDrawingItself",
         [](PdfBuilder& p) {
             const int pattern = p.addStreamObject(
                 "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                 "/YStep 10 >>",
                 "/Pattern cs /P scn 0 0 10 10 re f");
             // The pattern's resources name the pattern itself, so its cell fills with itself.
             p.tweak([pattern](QPDF& q) {
                 q.getObjectByID(pattern, 0).getDict().replaceKey(
                     "/Resources",
                     QPDFObjectHandle::parse(&q, "<< /Pattern << /P " + Ref(pattern) + " >> >>"));
             });
             p.addResource("Pattern", "P", Ref(pattern));
             p.addPage("/Pattern cs /P scn 0 0 50 50 re f", {.mediaBox = {0, 0, 50, 50}});
         },
         [](const RenderReport& r) { EXPECT_GT(r.skipped_nesting, 0); }},
        {"TinyAndHugePatternCells",
         [](PdfBuilder& p) {
             // Tiny is an inline dictionary with no content stream and steps of 1e-5. Small has
             // 0.01-unit cells. Huge has a 30000-unit cell scaled by 1000 again.
             p.addResource("Pattern", "Tiny",
                           "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.001 0.001] "
                           "/XStep 0.00001 /YStep 0.00001 >>");
             const int tiny = p.addStreamObject(
                 "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.01 0.01] /XStep "
                 "0.01 /YStep 0.01 >>",
                 "0 g 0 0 0.005 0.005 re f");
             const int huge = p.addStreamObject(
                 "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 30000 30000] /XStep "
                 "30000 /YStep 30000 /Matrix [1000 0 0 1000 0 0] >>",
                 "0 g 0 0 100 100 re f");
             p.addResource("Pattern", "Small", Ref(tiny));
             p.addResource("Pattern", "Huge", Ref(huge));
             p.addPage("/Pattern cs /Tiny scn 0 0 50 50 re f /Small scn 0 0 50 50 re f "
                       "/Huge scn 0 0 50 50 re f",
                       {.mediaBox = {0, 0, 50, 50}});
         },
         nullptr},
        {"Type3GlyphUsingItsOwnFont",
         [](PdfBuilder& p) {
             // The glyph procedure shows A in font T, and T is this same font once the tweak below
             // adds its resources.
             const int proc = p.addStreamObject("<< >>", "1000 0 d0 BT /T 1000 Tf (A) Tj ET 0 0 500 500 re f");
             const int font = p.addObject(
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
                 "0.001 0 0] /CharProcs << /a " + Ref(proc) +
                 " >> /Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [1000] >>");
             p.tweak([font](QPDF& q) {
                 // The font is a plain dictionary rather than a stream, so the key is replaced on
                 // the object itself and not through getDict.
                 q.getObjectByID(font, 0).replaceKey(
                     "/Resources", QPDFObjectHandle::parse(&q, "<< /Font << /T " + Ref(font) + " >> >>"));
             });
             p.addResource("Font", "T", Ref(font));
             p.addPage("BT /T 40 Tf 5 5 Td (AAA) Tj ET", {.mediaBox = {0, 0, 50, 50}});
         },
         [](const RenderReport& r) { EXPECT_GT(r.skipped_nesting, 0); }},
        {"Type3FontsShowingEachOther",
         // Each glyph shows four of the other font's: 4^24 glyphs within the depth limit.
         [](PdfBuilder& p) { test::AddType3CyclePage(p); },
         [](const RenderReport& r) { EXPECT_GT(r.skipped_nesting, 0); }},
        {"Type3FontsShowingTheNextFont",
         // A chain of six fonts, each glyph showing eight of the next font's.
         [](PdfBuilder& p) {
             int next = 0;
             // Built from level 5 down to level 0, so each font can refer to the one created
             // before it. Level 5 draws only its square, and its N entry is an empty dictionary.
             for (int level = 5; level >= 0; --level) {
                 std::string body = "1000 0 0 0 1000 1000 d1 0 0 100 100 re f";
                 if (next)
                     body += " BT /N 100 Tf (xxxxxxxx) Tj ET";
                 const int proc = p.addStreamObject("<< >>", body);
                 next = p.addObject(
                     "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix "
                     "[0.001 0 0 0.001 0 0] /CharProcs << /x " + Ref(proc) +
                     " >> /Encoding << /Differences [120 /x] >> /FirstChar 120 /LastChar 120 "
                     "/Widths [1000] /Resources << /Font << /N " +
                     (next ? Ref(next) : std::string("<< >>")) + " >> >> >>");
             }
             // The page shows two glyphs of level 0, and each level multiplies by eight, so a full
             // drawing would reach 2 × 8^5 = 65536 glyphs of level 5.
             p.addResource("Font", "T", Ref(next));
             p.addPage("BT /T 40 Tf 5 5 Td (xx) Tj ET", {.mediaBox = {0, 0, 50, 50}});
         },
         [](const RenderReport& r) { EXPECT_GT(r.skipped_nesting, 0); }},
        {"SoftMasksOfEachOther",
         // Each mask's group draws three shapes under the other mask.
         [](PdfBuilder& p) {
             const int a = p.addStreamObject(
                 "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Group << /S /Transparency "
                 ">> >>",
                 "/MB gs 1 g 0 0 20 20 re f 20 20 20 20 re f 5 30 10 10 re f");
             const int b = p.addStreamObject(
                 "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Group << /S /Transparency "
                 ">> >>",
                 "/MA gs 1 g 0 0 30 30 re f 30 0 20 20 re f 0 30 20 20 re f");
             // Both forms share one resource dictionary: a draws under MB, whose group is b, and b
             // draws under MA, whose group is a.
             p.tweak([a, b](QPDF& q) {
                 const auto res = QPDFObjectHandle::parse(
                     &q, "<< /ExtGState << /MA << /SMask << /S /Luminosity /G " + Ref(a) +
                             " >> >> /MB << /SMask << /S /Luminosity /G " + Ref(b) +
                             " >> >> >> >>");
                 q.getObjectByID(a, 0).getDict().replaceKey("/Resources", res);
                 q.getObjectByID(b, 0).getDict().replaceKey("/Resources", res);
             });
             p.addResource("ExtGState", "MA",
                           "<< /SMask << /S /Luminosity /G " + Ref(a) + " >> >>");
             // The page starts the cycle through MA.
             p.addPage("/MA gs 0 g 0 0 50 50 re f", {.mediaBox = {0, 0, 50, 50}});
         },
         [](const RenderReport& r) { EXPECT_GT(r.skipped_nesting, 0); }},
        {"PatternsOfEachOther",
         // Each cell fills three shapes with the other pattern.
         [](PdfBuilder& p) {
             const char* cell =
                 "/Pattern cs /%s scn 0 0 4 4 re f 5 5 4 4 re f 0 5 4 4 re f";
             auto body = [cell](const char* other) {
                 char text[128];
                 // The format puts the other pattern's name in place of %s. The result is well
                 // under the 128 bytes of text.
                 std::snprintf(text, sizeof text, cell, other);
                 return std::string(text);
             };
             const char* dict =
                 "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                 "/YStep 10 >>";
             const int a = p.addStreamObject(dict, body("PB"));
             const int b = p.addStreamObject(dict, body("PA"));
             p.tweak([a, b](QPDF& q) {
                 const auto res = QPDFObjectHandle::parse(
                     &q, "<< /Pattern << /PA " + Ref(a) + " /PB " + Ref(b) + " >> >>");
                 q.getObjectByID(a, 0).getDict().replaceKey("/Resources", res);
                 q.getObjectByID(b, 0).getDict().replaceKey("/Resources", res);
             });
             p.addResource("Pattern", "PA", Ref(a));
             p.addPage("/Pattern cs /PA scn 0 0 50 50 re f", {.mediaBox = {0, 0, 50, 50}});
         },
         [](const RenderReport& r) { EXPECT_GT(r.skipped_nesting, 0); }},
        {"GarbageMeshes",
         [](PdfBuilder& p) {
             // The fixed seed of 7 makes the noise the same on every run. Each 32-bit draw is cut
             // down to a char.
             std::mt19937 random(7);
             std::string noise(4000, '\0');
             for (char& c : noise)
                 c = static_cast<char>(random());
             int n = 0;
             std::string content;
             // Four mesh types at three coordinate depths give twelve shadings, S0 to S11. All of
             // them read the same 4000 bytes of noise through Decode ranges of ±1e9.
             for (int type : {4, 5, 6, 7}) {
                 for (int bits : {1, 8, 32}) {
                     const int sh = p.addStreamObject(
                         "<< /ShadingType " + std::to_string(type) +
                             " /ColorSpace /DeviceRGB /BitsPerCoordinate " + std::to_string(bits) +
                             " /BitsPerComponent 8 /BitsPerFlag 8 /VerticesPerRow 3 "
                             "/Decode [-1000000000 1000000000 -1000000000 1000000000 0 1 0 1 0 1] >>",
                         noise);
                     const std::string name = "S" + std::to_string(n++);
                     p.addResource("Shading", name, Ref(sh));
                     content += "/" + name + " sh ";
                 }
             }
             // Bad is a type 6 mesh given as a dictionary with no stream data, and its Decode
             // holds only two numbers.
             p.addResource("Shading", "Bad",
                           "<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 "
                           "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1] >>");
             p.addPage(content + "/Bad sh", {.mediaBox = {0, 0, 50, 50}});
         },
         [](const RenderReport& r) { EXPECT_GT(r.skipped_oversized, 0); }},
        {"BrokenImagesAndFontPrograms",
         [](PdfBuilder& p) {
             const int bad = p.addStreamObject(
                 "<< /Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceRGB "
                 "/BitsPerComponent 8 /Filter /DCTDecode >>",
                 "not a jpeg");
             // At 1 bit per sample, 40000 by 2 pixels need 40000 / 8 × 2 = 10000 bytes, which is
             // exactly the data given. The soft mask is an empty dictionary, the Mask array has
             // three numbers for one grey channel, and Decode has one.
             const int wide = p.addStreamObject(
                 "<< /Type /XObject /Subtype /Image /Width 40000 /Height 2 /ColorSpace /DeviceGray "
                 "/BitsPerComponent 1 /SMask << >> /Mask [0 0 0] /Decode [1] >>",
                 std::string(10000, '\x55'));
             // The font program says Length1 20 but holds plain text; the check below expects at
             // least one failed element from this page.
             const int program = p.addStreamObject("<< /Length1 20 >>", "garbage, not a font");
             p.addResource("XObject", "Bad", Ref(bad));
             p.addResource("XObject", "Wide", Ref(wide));
             p.addResource("Font", "G",
                           "<< /Type /Font /Subtype /TrueType /BaseFont /Nothing /FirstChar 32 "
                           "/LastChar 32 /Widths [500] /FontDescriptor << /Type /FontDescriptor "
                           "/FontName /Nothing /Flags 32 /FontFile2 " + Ref(program) + " >> >>");
             p.addPage("q 40 0 0 40 0 0 cm /Bad Do /Wide Do Q BT /G 12 Tf 5 5 Td (abc) Tj ET",
                       {.mediaBox = {0, 0, 50, 50}});
         },
         [](const RenderReport& r) { EXPECT_GE(r.failed_elements, 1); }},
    };
}

TEST_F(DamagedPages, HostileGraphicsAreBoundedAndReported) {
    for (const Hostile& row : HostileRows()) {
        SCOPED_TRACE(row.name);
        PdfBuilder pdf;
        row.build(pdf);
        RenderOptions options;
        // The limit is 1 << 22 = 4194304 off-screen pixels, the size of a 2048 by 2048 surface.
        options.max_offscreen_pixels = std::size_t{1} << 22;
        const RenderReport report = Draw(pdf.saveToString(), row.name, options);
        // Rows without a check only have to leave the guards intact.
        if (row.check)
            row.check(report);
    }
}

}  // namespace
}  // namespace orvel::pdf
