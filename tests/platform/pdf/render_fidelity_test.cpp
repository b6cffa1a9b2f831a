// Pages as viewers draw them: annotation appearances, image data that
// decoders read loosely, content far from the origin, thin rules. Each case
// is a small page made here whose pixels show the fault.
#include <gtest/gtest.h>

#include <string>

#include "platform/pdf/instance.h"
#include "platform/pdf/render/page_render.h"
#include "tests/platform/pdf/render_compare.h"
#include "tests/support/jbig2_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::test {
namespace {

const PdfRect kPage{0, 0, 200, 200};

// A page drawn at 72 dpi on white, as grey pixels.
class Drawn {
public:
    Drawn(const std::string& pdf, pdf::RenderOptions options = {}, double dpi = 72) {
        auto doc = pdf::Document::OpenMemory(pdf, "fixture");
        const pdf::Page page = doc->page(0);
        const pdf::FixedMatrix device = pdf::PageDeviceMatrix(page, dpi);
        layout_ = pdf::MeasurePage(page, device, pdf::RenderColour::kGray);
        pixels_.assign(layout_.bytes(), 255);
        report_ = pdf::PageRenderer(*doc, options)
                      .Render(page, device, layout_.target(pixels_.data()));
    }
    // The grey value at (x, y) of PDF space (y up), at 72 dpi.
    int at(int x, int y) const {
        return pixels_[static_cast<std::size_t>(layout_.height - 1 - y) * layout_.stride + x];
    }
    const pdf::RenderLayout& layout() const { return layout_; }
    const pdf::RenderReport& report() const { return report_; }

private:
    pdf::RenderLayout layout_;
    std::vector<std::uint8_t> pixels_;
    pdf::RenderReport report_;
};

pdf::RenderOptions WithAnnotations() {
    pdf::RenderOptions options;
    options.annotations = true;
    return options;
}

std::string Ref(int object) {
    return std::to_string(object) + " 0 R";
}

class RenderFidelity : public ::testing::Test {
protected:
    pdf::Instance instance_;
};

// ---- annotation appearances ----

// One annotation whose appearance fills its box black, beside the page's
// own grey square; `extra` adds entries to the annotation dictionary.
struct AnnotationCase {
    const char* name;
    std::string subtype;
    std::string extra;    // more entries of the annotation
    bool state_dictionary;  // /AP /N holds /On and /Off, chosen by /AS
    bool drawn;
};

std::string AnnotatedPage(const AnnotationCase& c) {
    PdfBuilder pdf;
    pdf.addPage("0.5 g 10 10 20 20 re f", {.mediaBox = kPage});
    // A box of 0..10 turned a quarter by /Matrix: the turned box (-10..0, 0..10) is what is
    // fitted onto the rectangle 100..180 x 100..140.
    const int black = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [0 1 -1 0 0 0] "
        "/Resources << >> >>",
        "0 g 0 0 10 5 re f");
    const int white = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >> >>", "");
    const std::string ap = c.state_dictionary
                               ? "<< /N << /On " + Ref(black) + " /Off " + Ref(white) + " >> >>"
                               : "<< /N " + Ref(black) + " >>";
    pdf.addAnnotation(0, "<< /Subtype /" + c.subtype + " /Rect [100 100 180 140] /AP " + ap + " " +
                             c.extra + " >>");
    return pdf.saveToString();
}

TEST_F(RenderFidelity, AnnotationAppearancesFollowFlagsStatesAndMatrix) {
    const AnnotationCase cases[] = {
        {"plain", "Square", "", false, true},
        {"printable and locked", "Stamp", "/F 132", false, true},
        {"invisible", "Square", "/F 1", false, false},
        {"hidden", "Ink", "/F 2", false, false},
        {"no view", "Highlight", "/F 32", false, false},
        {"state on", "Widget", "/AS /On", true, true},
        {"state off", "Widget", "/AS /Off", true, false},
        {"state missing", "Widget", "", true, false},
        {"open pop-up", "Popup", "/Open true", false, true},
        {"pop-up without Open", "Popup", "", false, true},
        {"closed pop-up", "Popup", "/Open false", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdf = AnnotatedPage(c);
        const Drawn with(pdf, WithAnnotations());
        // The page's own content either way.
        EXPECT_LT(with.at(20, 20), 160);
        // The form's lower half (y 0..5) turned a quarter lies at x -5..0 of the turned box,
        // the right half of the rectangle after fitting: 140..180.
        EXPECT_EQ(with.at(160, 120) < 64, c.drawn);
        EXPECT_GT(with.at(120, 120), 192);
        EXPECT_GT(with.at(160, 150), 192);
        // Off by default: the content alone.
        EXPECT_GT(Drawn(pdf).at(160, 120), 192);
    }
}

// Annotations that carry no appearance: viewers make one from the
// annotation's own entries. Each case is one annotation (a form field when
// `field`) on an empty page; where the made appearance puts ink, and how
// close the page comes to pdftoppm's.
struct MadeCase {
    const char* name;
    std::string dict;  // the annotation without /Type, /P and /Rect
    PdfRect rect;
    bool field;
    int x, y;          // a point the appearance inks
    double max_mean;   // mean grey difference to pdftoppm allowed, 0..255
    // When not empty: the content of a normal appearance that has no /BBox, which cannot be
    // placed, so the annotation is drawn as if it had none.
    std::string unplaceable_appearance = {};
};

TEST_F(RenderFidelity, AnnotationsWithoutAppearanceAreDrawnAsViewersMakeThem) {
    const MadeCase cases[] = {
        {"square, thick border, filled", "/Subtype /Square /C [0 0 1] /IC [1 0 0] /BS << /W 4 >>",
         {20, 20, 120, 80}, false, 70, 50, 2},
        {"square, border only", "/Subtype /Square /C [0 0 0] /Border [0 0 3]",
         {20, 20, 120, 80}, false, 21, 50, 2},
        {"circle", "/Subtype /Circle /C [0 0 0] /IC [0 0 0]", {20, 20, 120, 120}, false, 70, 70,
         2},
        {"line", "/Subtype /Line /L [10 100 190 100] /C [0 0 0] /BS << /W 6 >>",
         {5, 90, 195, 110}, false, 100, 100, 2},
        {"polygon", "/Subtype /Polygon /Vertices [20 20 180 20 100 180] /C [0 0 0] /IC [0 0 0]",
         {10, 10, 190, 190}, false, 100, 60, 2},
        {"polygon beyond a stale rectangle",
         "/Subtype /Polygon /Vertices [20 20 180 20 100 180] /C [0 0 0] /IC [0 0 0]",
         {90, 150, 110, 170}, false, 100, 40, 2},
        {"link with a border", "/Subtype /Link /BS << /W 2 >> /C [0 0 0]", {20, 20, 180, 180},
         false, 20, 100, 2},
        {"link without border entries", "/Subtype /Link", {20, 20, 180, 180}, false, 20, 100, 2},
        {"polyline", "/Subtype /PolyLine /Vertices [20 20 180 20 180 180] /C [0 0 0] /BS << /W 5 >>",
         {10, 10, 190, 190}, false, 180, 100, 3},
        {"ink", "/Subtype /Ink /InkList [[20 150 100 150 180 150] [100 20 100 140]] /C [0 0 0] "
                "/BS << /W 5 >>",
         {10, 10, 190, 190}, false, 100, 80, 3},
        {"highlight", "/Subtype /Highlight /C [1 1 0] /QuadPoints [20 120 180 120 20 80 180 80]",
         {20, 80, 180, 120}, false, 100, 100, 2},
        {"strike-out", "/Subtype /StrikeOut /C [0 0 0] /QuadPoints [20 128 180 128 20 72 180 72]",
         {20, 72, 180, 128}, false, 100, 100, 2},
        {"underline", "/Subtype /Underline /C [0 0 0] /QuadPoints [20 128 180 128 20 72 180 72]",
         {20, 72, 180, 128}, false, 100, 73, 2},
        {"free text", "/Subtype /FreeText /DA (/Helv 24 Tf 0 g) /Contents (HHHH)",
         {20, 60, 190, 140}, false, 88, 129, 3},
        {"note icon", "/Subtype /Text /C [1 1 0] /Contents (a note)", {20, 150, 40, 170}, false,
         30, 157, 2},
        {"text field", "/Subtype /Widget /FT /Tx /T (name) /V (HHHH) /DA (/Helv 30 Tf 0 g) "
                       "/MK << /BC [0 0 0] /BG [0.8 0.8 0.8] >>",
         {20, 60, 190, 140}, true, 92, 99, 2},
        {"check box on", "/Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes "
                         "/DA (/ZaDb 0 Tf 0 g) /MK << /BC [0 0 0] >>",
         {40, 40, 160, 160}, true, 106, 97, 12},
        {"radio button on", "/Subtype /Widget /FT /Btn /Ff 49152 /T (pick) /V /A /AS /A "
                            "/DA (/ZaDb 0 Tf 0 g) /MK << /BC [0 0 0] >>",
         {40, 40, 160, 160}, true, 100, 100, 3},
        {"check box whose appearance has no box",
         "/Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /DA (/ZaDb 0 Tf 0 g) "
         "/MK << /BC [0 0 0] /BG [0.9 0.9 0.9] >>",
         {40, 40, 160, 160}, true, 100, 100, 12, "BT /ZaDb 25 Tf 0 0 Td (4) Tj ET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder pdf;
        pdf.addPage("", {.mediaBox = kPage});
        std::string dict = c.dict;
        if (!c.unplaceable_appearance.empty()) {
            const int ap = pdf.addStreamObject("<< /Resources << >> >>", c.unplaceable_appearance);
            dict += " /AP << /N << /Yes " + Ref(ap) + " >> >>";
        }
        const std::string rect = "/Rect [" + std::to_string(c.rect.llx) + " " +
                                 std::to_string(c.rect.lly) + " " + std::to_string(c.rect.urx) +
                                 " " + std::to_string(c.rect.ury) + "]";
        if (c.field) {
            const int widget = pdf.addObject("<< /Type /Annot " + dict + " " + rect + " >>");
            pdf.setPageEntry(0, "Annots", "[" + Ref(widget) + "]");
            pdf.setCatalogEntry(
                "AcroForm",
                "<< /Fields [" + Ref(widget) +
                    "] /DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                    "/Encoding /WinAnsiEncoding >> /ZaDb << /Type /Font /Subtype /Type1 "
                    "/BaseFont /ZapfDingbats >> >> >> /DA (/Helv 0 Tf 0 g)" +
                    (c.unplaceable_appearance.empty() ? "" : " /NeedAppearances true") + " >>");
        } else {
            pdf.addAnnotation(0, "<< " + dict + " " + rect + " >>");
        }
        TempDir dir;
        pdf.save(dir / "a.pdf");
        const std::string bytes = ReadFileBytes(dir / "a.pdf");
        const Drawn ours(bytes, WithAnnotations());
        const Raster theirs = PopplerPage(dir / "a.pdf", 0, 72, true);
        ASSERT_EQ(theirs.width, 200);
        // Inked: some pixel of the 5 x 5 around the point darker than white paper.
        auto inked = [&](auto grey) {
            int darkest = 255;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    darkest = std::min(darkest, static_cast<int>(grey(c.x + dx, c.y + dy)));
            return darkest < 240;
        };
        EXPECT_TRUE(inked([&](int x, int y) { return theirs.at(x, 199 - y); }))
            << "pdftoppm draws nothing there";
        EXPECT_TRUE(inked([&](int x, int y) { return ours.at(x, y); }));
        const Drawn plain(bytes);  // without annotations: the empty page
        EXPECT_FALSE(inked([&](int x, int y) { return plain.at(x, y); }));
        Raster mine{200, 200, 1, {}};
        for (int y = 199; y >= 0; --y)
            for (int x = 0; x < 200; ++x)
                mine.pixels.push_back(static_cast<std::uint8_t>(ours.at(x, y)));
        const Difference d = Compare(mine, theirs);
        EXPECT_LT(d.mean, c.max_mean) << Describe(d);
    }
}

// ---- image data ----

// A grey image whose Flate data was written with the PNG predictor and no
// /Columns: one sample a row, the default.
TEST_F(RenderFidelity, PredictorWithoutColumnsTakesOneColumn) {
    std::string rows;
    for (int i = 0; i < 6; ++i)
        rows += std::string("\x00\x00", 2);  // filter None, black
    PdfBuilder pdf;
    const int image = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width 3 /Height 2 /BitsPerComponent 8 "
        "/ColorSpace /DeviceGray /Filter /FlateDecode /DecodeParms << /Predictor 15 >> >>",
        Deflate(rows));
    pdf.addResource("XObject", "Im", Ref(image));
    pdf.addPage("q 200 0 0 200 0 0 cm /Im Do Q", {.mediaBox = kPage});
    const Drawn page(pdf.saveToString());
    EXPECT_LT(page.at(100, 100), 32);
    EXPECT_EQ(page.report().failed_elements, 0);
}

// Images whose data ends before the last row: the missing rows are drawn with every bit set
// (white), as pdftoppm draws them, at 8 and at 16 bits a sample, with and without a predictor.
TEST_F(RenderFidelity, ImageDataEndingEarlyLeavesTheRestWhite) {
    struct Case {
        const char* name;
        int bits;
        int colours;
        bool predictor;
    };
    const Case cases[] = {
        {"grey, 8 bits", 8, 1, false},
        {"RGB, 16 bits", 16, 3, false},
        {"RGB, 16 bits, PNG predictor", 16, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two rows of two pixels; only the first (top) row is in the data, black.
        const std::size_t row = 2 * static_cast<std::size_t>(c.colours) * (c.bits / 8);
        std::string data = c.predictor ? std::string(1, '\x02') + std::string(row, '\0')
                                       : std::string(row, '\0');
        const std::string space = c.colours == 3 ? "/DeviceRGB" : "/DeviceGray";
        std::string dict = "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 "
                           "/BitsPerComponent " + std::to_string(c.bits) +
                           " /ColorSpace " + space + " /Filter /FlateDecode";
        if (c.predictor) {
            dict += " /DecodeParms << /Predictor 15 /Colors " + std::to_string(c.colours) +
                    " /BitsPerComponent " + std::to_string(c.bits) + " /Columns 2 >>";
        }
        PdfBuilder pdf;
        const int image = pdf.addStreamObject(dict + " >>", Deflate(data));
        pdf.addResource("XObject", "Im", Ref(image));
        pdf.addPage("0.5 g 0 0 200 200 re f q 200 0 0 200 0 0 cm /Im Do Q", {.mediaBox = kPage});
        const Drawn page(pdf.saveToString());
        EXPECT_LT(page.at(100, 150), 32);   // the row the data holds
        EXPECT_GT(page.at(100, 50), 224);   // the row it lacks
    }
}

// Names written with a '#' that two hex digits do not follow are that '#' itself: the
// resource "/Im#" is the image "/Im# Do" draws, as is "/Im#1" for "/Im#1 Do", beside one
// whose name is escaped properly.
TEST_F(RenderFidelity, ResourceNamesWithAStrayNumberSignAreFound) {
    PdfBuilder pdf;
    const std::string dict = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                             "/BitsPerComponent 8 /ColorSpace /DeviceGray >>";
    const int a = pdf.addStreamObject(dict, std::string(1, '\0'));
    const int b = pdf.addStreamObject(dict, std::string(1, '\0'));
    const int c = pdf.addStreamObject(dict, std::string(1, '\0'));
    pdf.addResource("XObject", "Im#", Ref(a));
    pdf.addResource("XObject", "Im#1", Ref(b));
    pdf.addResource("XObject", "Im#22", Ref(c));
    pdf.addPage("q 50 0 0 50 10 10 cm /Im# Do Q q 50 0 0 50 70 10 cm /Im#1 Do Q "
                "q 50 0 0 50 130 10 cm /Im#22 Do Q",
                {.mediaBox = kPage});
    const Drawn page(pdf.saveToString());
    for (const int x : {35, 95, 155}) {
        SCOPED_TRACE(x);
        EXPECT_LT(page.at(x, 35), 32);
    }
    EXPECT_EQ(page.report().failed_elements, 0);
}

// A text field whose /DA asks for a negative font size: the made appearance keeps the size,
// so the text is turned half round about where it starts and falls out of the field, as
// pdftoppm draws it, instead of standing upright in it.
TEST_F(RenderFidelity, NegativeFieldFontSizeTurnsTheTextAsPdftoppmDoes) {
    PdfBuilder pdf;
    pdf.addPage("", {.mediaBox = kPage});
    const int widget = pdf.addObject(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (HHHH) "
        "/DA (0 0 0 rg /Helv -30 Tf) /Rect [20 60 190 140] >>");
    pdf.setPageEntry(0, "Annots", "[" + Ref(widget) + "]");
    pdf.setCatalogEntry("AcroForm",
                        "<< /Fields [" + Ref(widget) +
                            "] /DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont "
                            "/Helvetica /Encoding /WinAnsiEncoding >> >> >> >>");
    TempDir dir;
    pdf.save(dir / "a.pdf");
    const Drawn ours(ReadFileBytes(dir / "a.pdf"), WithAnnotations());
    const Raster theirs = PopplerPage(dir / "a.pdf", 0, 72, true);
    ASSERT_EQ(theirs.width, 200);
    Raster mine{200, 200, 1, {}};
    int darkest = 255;
    for (int y = 199; y >= 0; --y) {
        for (int x = 0; x < 200; ++x) {
            mine.pixels.push_back(static_cast<std::uint8_t>(ours.at(x, y)));
            if (x > 30 && y > 70 && y < 130)
                darkest = std::min(darkest, ours.at(x, y));
        }
    }
    EXPECT_GT(darkest, 200) << "upright text in the field";
    const Difference d = Compare(mine, theirs);
    EXPECT_LT(d.mean, 1) << Describe(d);
}

// A 64 x 64 JBIG2 page drawn 200 points wide by pdftoppm and by us: both must show
// `expected` (sampled every third pixel). pdftoppm is not asked where its decoder reads
// typical prediction of refinement otherwise than the standard and jbig2dec (it decodes
// the row's flag before every pixel and predicts whatever the flag says), nor where it
// leaves the last four columns of a region combined by AND or REPLACE as they were.
struct Jbig2Case {
    const char* name;
    std::string data;
    const Bilevel& expected;
    bool as_poppler = true;
};

void ExpectJbig2Pages(const std::vector<Jbig2Case>& cases) {
    constexpr int kSize = 64;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder pdf;
        const int image = pdf.addStreamObject(
            "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /BitsPerComponent 1 "
            "/ColorSpace /DeviceGray /Filter /JBIG2Decode >>",
            c.data);
        pdf.addResource("XObject", "Im", Ref(image));
        pdf.addPage("q 200 0 0 200 0 0 cm /Im Do Q", {.mediaBox = kPage});
        TempDir dir;
        pdf.save(dir / "j.pdf");
        const Drawn ours(ReadFileBytes(dir / "j.pdf"));
        const Raster theirs = PopplerPage(dir / "j.pdf", 0, 72, true);
        ASSERT_EQ(theirs.width, 200);
        int ours_wrong = 0, theirs_wrong = 0;
        for (int iy = 0; iy < kSize; iy += 3) {
            for (int ix = 0; ix < kSize; ix += 3) {
                const int x = static_cast<int>((ix + 0.5) * 200 / kSize);
                const int y = static_cast<int>((iy + 0.5) * 200 / kSize);  // from the top
                const bool black = c.expected.at(ix, iy) != 0;
                ours_wrong += (ours.at(x, 199 - y) < 128) != black;
                theirs_wrong += (theirs.at(x, y) < 128) != black;
            }
        }
        if (c.as_poppler)
            EXPECT_EQ(theirs_wrong, 0) << "the fixture does not decode as made";
        EXPECT_EQ(ours_wrong, 0);
        EXPECT_EQ(ours.report().failed_elements, 0);
    }
}

// The pictures of the refinement cases: a square, and the square with a hole cut, a bar
// added and a band of noise whose coded bytes take every value (0xFF among them).
struct Jbig2Pictures {
    static constexpr int kSize = 64;
    Bilevel base{kSize, kSize};
    Bilevel refined;
    Jbig2Pictures() {
        base.fill(8, 8, 40, 40);
        refined = base;
        for (int y = 16; y < 24; ++y)
            for (int x = 16; x < 24; ++x)
                refined.set(x, y, 0);
        refined.fill(44, 8, 60, 56);
        unsigned noise = 12345;
        for (int y = 58; y < 64; ++y) {
            for (int x = 0; x < kSize; ++x) {
                noise = noise * 1103515245 + 12345;
                refined.set(x, y, (noise >> 16) & 1);
            }
        }
    }
    // `picture` with `region` placed at (x, y) by the operator.
    static Bilevel Combined(Bilevel picture, const Bilevel& region, int x, int y, int op) {
        for (int j = 0; j < region.height; ++j) {
            for (int i = 0; i < region.width; ++i) {
                const int p = picture.at(x + i, y + j), r = region.at(i, j);
                const int v = op == kJbig2And    ? (p & r)
                              : op == kJbig2Xor  ? (p ^ r)
                              : op == kJbig2Xnor ? 1 - (p ^ r)
                              : op == kJbig2Replace ? r
                                                 : (p | r);
                picture.set(x + i, y + j, v);
            }
        }
        return picture;
    }
};

// The symbols the text-region cases place: a T, an L and a block, and two pictures the
// cases refine them into, the block hollowed and the T crossed.
struct Jbig2Glyphs {
    std::vector<Bilevel> symbols = std::vector<Bilevel>(3, Bilevel(8, 10));
    Bilevel hollow, cross;
    Jbig2Glyphs() {
        symbols[0].fill(0, 0, 8, 2);  // a T
        symbols[0].fill(3, 0, 5, 10);
        symbols[1].fill(0, 0, 2, 10);  // an L
        symbols[1].fill(0, 8, 8, 10);
        symbols[2].fill(1, 1, 7, 9);  // a block
        hollow = symbols[2];
        cross = symbols[0];
        for (int y = 3; y < 7; ++y)
            for (int x = 3; x < 5; ++x)
                hollow.set(x, y, 0);
        cross.fill(0, 4, 8, 6);
    }
};

// JBIG2 pages whose regions are refined: a generic region refined by an
// immediate refinement region that takes the page drawn so far as its
// reference, with either refinement template, and a refinement of the
// white page alone, a region placed away from the page's corner (whose
// reference is the page under it) and regions drawn after a refinement.
// Both pdftoppm and we must show the refined picture.
TEST_F(RenderFidelity, Jbig2RefinementRegionsShowTheRefinedPicture) {
    constexpr int kSize = 64;
    Bilevel base(kSize, kSize);
    base.fill(8, 8, 40, 40);
    Bilevel refined = base;
    for (int y = 16; y < 24; ++y)
        for (int x = 16; x < 24; ++x)
            refined.set(x, y, 0);  // a hole cut
    refined.fill(44, 8, 60, 56);   // a bar added
    // and a band of noise, whose coded bytes take every value (0xFF among them)
    unsigned noise = 12345;
    for (int y = 58; y < 64; ++y) {
        for (int x = 0; x < kSize; ++x) {
            noise = noise * 1103515245 + 12345;
            refined.set(x, y, (noise >> 16) & 1);
        }
    }
    // The refined picture's top right quarter alone, over the base.
    Bilevel part(32, 32), mixed = base;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            part.set(x, y, refined.at(x + 32, y));
            mixed.set(x + 32, y, refined.at(x + 32, y));
        }
    }
    Bilevel dot(8, 8), mixed_and_dot = mixed;
    dot.fill(0, 0, 8, 8);
    mixed_and_dot.fill(4, 48, 12, 56);
    ExpectJbig2Pages({
        {"generic alone", Jbig2Stream(kSize, kSize).Generic(base, 0, 0).EndOfPage().data(), base},
        {"template 0", Jbig2Stream(kSize, kSize).Generic(base, 0, 0).Refine(refined, 0, 0, 0)
                           .EndOfPage().data(), refined},
        {"template 1", Jbig2Stream(kSize, kSize).Generic(base, 0, 0).Refine(refined, 0, 0, 1)
                           .EndOfPage().data(), refined},
        {"white page refined", Jbig2Stream(kSize, kSize).Refine(refined, 0, 0, 1).data(),
         refined},
        {"part of the page refined",
         Jbig2Stream(kSize, kSize).Generic(base, 0, 0).Refine(part, 32, 0, 0).data(), mixed},
        {"a region after the refinement",
         Jbig2Stream(kSize, kSize).Generic(base, 0, 0).Refine(part, 32, 0, 1).Generic(dot, 4, 48)
             .EndOfPage().data(),
         mixed_and_dot},
    });
}

// Refinements with typical prediction and chosen adaptive pixels, a refinement of a
// refinement, and regions combined by every operator over a refined page.
TEST_F(RenderFidelity, Jbig2RefinementKindsDrawWhatTheyCode) {
    const Jbig2Pictures p;
    constexpr int kSize = Jbig2Pictures::kSize;
    Bilevel part(32, 32), middle = p.base;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            part.set(x, y, p.refined.at(x + 32, y));
    middle.fill(20, 44, 36, 52);
    const Bilevel mixed = Jbig2Pictures::Combined(p.base, part, 32, 0, kJbig2Replace);
    Bilevel bar(24, 20);
    bar.fill(0, 0, 24, 10);
    bar.fill(6, 10, 18, 20);
    const RefineOptions tp0{.typical_prediction = true};
    const RefineOptions tp1{.refinement_template = 1, .typical_prediction = true};
    const RefineOptions at{.at = {-2, -1, -2, 0}};
    const RefineOptions tp_at{.typical_prediction = true, .at = {-3, -1, 1, 1}};
    const RefineOptions lossy_xor{.combination = kJbig2Xor, .lossless = false};
    auto stream = [] { return Jbig2Stream(kSize, kSize); };
    std::vector<Bilevel> after;  // a region combined over the refined part by each operator
    for (int op : {kJbig2Or, kJbig2And, kJbig2Xor, kJbig2Xnor, kJbig2Replace})
        after.push_back(Jbig2Pictures::Combined(mixed, bar, 24, 4, op));
    const Bilevel xored = Jbig2Pictures::Combined(p.base, p.refined, 0, 0, kJbig2Xor);
    ExpectJbig2Pages({
        {"typical prediction, template 0",
         stream().Generic(p.base, 0, 0).Refine(p.refined, 0, 0, tp0).EndOfPage().data(),
         p.refined, false},
        {"typical prediction, template 1",
         stream().Generic(p.base, 0, 0).Refine(p.refined, 0, 0, tp1).EndOfPage().data(),
         p.refined, false},
        {"typical prediction with adaptive pixels moved, part of the page",
         stream().Generic(p.base, 0, 0).Refine(part, 32, 0, tp_at).EndOfPage().data(), mixed,
         false},
        {"typical prediction of a refinement of an intermediate region (jbig2dec's)",
         stream().IntermediateGeneric(p.base).RefineLast(p.refined, tp0, false).EndOfPage()
             .data(),
         p.refined, false},
        {"adaptive pixels moved",
         stream().Generic(p.base, 0, 0).Refine(p.refined, 0, 0, at).EndOfPage().data(),
         p.refined},
        {"the page refined twice",
         stream().Generic(p.base, 0, 0).Refine(part, 32, 0, 1).Refine(p.refined, 0, 0, at)
             .EndOfPage().data(),
         p.refined},
        {"a refinement of an intermediate region",
         stream().IntermediateGeneric(p.base).RefineLast(p.refined, at, false).EndOfPage()
             .data(),
         p.refined},
        {"a refinement of a refinement of an intermediate region",
         stream().IntermediateGeneric(p.base).RefineLast(middle, {.refinement_template = 1}, true)
             .RefineLast(p.refined, at, false).EndOfPage().data(),
         p.refined},
        {"a lossy refinement combined by XOR",
         stream().Generic(p.base, 0, 0).Refine(p.refined, 0, 0, lossy_xor).EndOfPage().data(),
         xored},
        {"OR over a refined part",
         stream().Generic(p.base, 0, 0).Refine(part, 32, 0, 0).Generic(bar, 24, 4, kJbig2Or)
             .EndOfPage().data(),
         after[0]},
        {"AND over a refined part",
         stream().Generic(p.base, 0, 0).Refine(part, 32, 0, 0).Generic(bar, 24, 4, kJbig2And)
             .EndOfPage().data(),
         after[1], false},
        {"XOR over a refined part",
         stream().Generic(p.base, 0, 0).Refine(part, 32, 0, 0).Generic(bar, 24, 4, kJbig2Xor)
             .EndOfPage().data(),
         after[2]},
        {"XNOR over a refined part",
         stream().Generic(p.base, 0, 0).Refine(part, 32, 0, 0).Generic(bar, 24, 4, kJbig2Xnor)
             .EndOfPage().data(),
         after[3]},
        {"REPLACE over a refined part",
         stream().Generic(p.base, 0, 0).Refine(part, 32, 0, 0)
             .Generic(bar, 24, 4, kJbig2Replace).EndOfPage().data(),
         after[4], false},
    });
}

// Text regions placing the symbols of a symbol dictionary, some of them refined into other
// pictures, with either refinement template, and the symbols of a dictionary refined from
// another's or put together from several of another's (aggregates), refined with template 1
// (jbig2dec draws these as coded), and such a region combined by XOR over a page refined
// before it; and text regions coded with Huffman codes and custom tables, whose header
// refers to more segments than its short form holds.
TEST_F(RenderFidelity, Jbig2TextRegionsWithRefinedSymbols) {
    constexpr int kSize = 64;
    const Jbig2Glyphs glyphs;
    const std::vector<Bilevel>& symbols = glyphs.symbols;
    const Bilevel &hollow = glyphs.hollow, &cross = glyphs.cross;
    const std::vector<TextInstance> plain = {
        {0, 4, 4}, {1, 14, 4}, {2, 25, 5}, {0, 40, 4}, {2, 6, 30}, {1, 20, 30}, {0, 50, 50}};
    std::vector<TextInstance> refined = plain;
    refined[2].refined = &hollow;
    refined[3].refined = &cross;
    refined[6].refined = &cross;
    auto page = [&](const std::vector<TextInstance>& instances) {
        Bilevel out(kSize, kSize);
        for (const auto& in : instances) {
            const Bilevel& shown = in.refined ? *in.refined : symbols[in.symbol];
            for (int y = 0; y < shown.height; ++y)
                for (int x = 0; x < shown.width; ++x)
                    if (shown.at(x, y))
                        out.set(in.x + x, in.y + y, 1);
        }
        return out;
    };
    const Bilevel plain_page = page(plain), refined_page = page(refined);
    // The second dictionary's symbols: 0 the hollow block, 1 the cross.
    const std::vector<TextInstance> from_refined = {{0, 4, 4}, {1, 20, 4}, {0, 30, 30}};
    Bilevel from_refined_page(kSize, kSize);
    for (const auto& in : from_refined) {
        const Bilevel& shown = in.symbol == 0 ? hollow : cross;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x)
                if (shown.at(x, y))
                    from_refined_page.set(in.x + x, in.y + y, 1);
    }
    // Dictionaries of two symbols each put together from several: a T and an L side by
    // side; that pair with a block and a T after it, four rows lower (refined into the
    // hollow block and the cross in the second dictionary).
    const std::vector<AggregateSymbol> aggregates = {
        {18, 10, {{0, 0, 0}, {1, 10, 0}}}, {38, 14, {{3, 0, 0}, {2, 19, 0}, {0, 29, 4}}}};
    const std::vector<AggregateSymbol> refined_aggregates = {
        aggregates[0], {38, 14, {{3, 0, 0}, {2, 19, 0, &hollow}, {0, 29, 4, &cross}}}};
    auto aggregated_page = [&](const std::vector<AggregateSymbol>& made,
                               const std::vector<TextInstance>& placed) {
        std::vector<Bilevel> known = symbols;  // the inputs, then the aggregates
        for (const auto& a : made) {
            Bilevel shown(a.width, a.height);
            for (const auto& in : a.parts)
                shown = Jbig2Pictures::Combined(
                    shown, in.refined ? *in.refined : known[static_cast<std::size_t>(in.symbol)],
                    in.x, in.y, kJbig2Or);
            known.push_back(shown);
        }
        Bilevel out(kSize, kSize);
        for (const auto& in : placed)
            out = Jbig2Pictures::Combined(out, known[symbols.size() + in.symbol], in.x, in.y,
                                          kJbig2Or);
        return out;
    };
    const std::vector<TextInstance> from_aggregates = {{0, 4, 4}, {1, 2, 30}, {0, 40, 50}};
    const Bilevel aggregates_page = aggregated_page(aggregates, from_aggregates);
    const Bilevel refined_aggregates_page = aggregated_page(refined_aggregates, from_aggregates);
    Bilevel square(kSize, kSize), part(32, 32);
    square.fill(8, 8, 40, 40);
    part.fill(0, 0, 16, 32);
    const Bilevel under = Jbig2Pictures::Combined(square, part, 32, 0, kJbig2Replace);
    const Bilevel xored = Jbig2Pictures::Combined(under, refined_page, 0, 0, kJbig2Xor);
    auto stream = [&](const std::vector<TextInstance>& instances, bool refine, int templ) {
        return Jbig2Stream(kSize, kSize).SymbolDictionary(symbols)
            .TextRegion(kSize, kSize, 0, 0, instances, refine, templ).EndOfPage().data();
    };
    auto huffman = [&](const std::vector<TextInstance>& instances, bool refine) {
        return Jbig2Stream(kSize, kSize).SymbolDictionary(symbols)
            .HuffmanTextRegion(kSize, kSize, 0, 0, instances, refine).EndOfPage().data();
    };
    ExpectJbig2Pages({
        {"symbols placed", stream(plain, false, 0), plain_page},
        {"symbols placed, refinement coded but none refined", stream(plain, true, 0), plain_page},
        {"symbols refined, template 0", stream(refined, true, 0), refined_page},
        {"symbols refined, template 1", stream(refined, true, 1), refined_page},
        {"a dictionary of symbols refined from another's, template 0",
         Jbig2Stream(kSize, kSize).SymbolDictionary(symbols)
             .RefinedSymbolDictionary({2, 0}, {hollow, cross}, 0)
             .TextRegion(kSize, kSize, 0, 0, from_refined, false).EndOfPage().data(),
         from_refined_page},
        {"a dictionary of symbols refined from another's, template 1",
         Jbig2Stream(kSize, kSize).SymbolDictionary(symbols)
             .RefinedSymbolDictionary({2, 0}, {hollow, cross}, 1)
             .TextRegion(kSize, kSize, 0, 0, from_refined, false).EndOfPage().data(),
         from_refined_page},
        {"a dictionary of symbols aggregated from another's, template 0",
         Jbig2Stream(kSize, kSize).SymbolDictionary(symbols)
             .AggregateSymbolDictionary(aggregates, 0)
             .TextRegion(kSize, kSize, 0, 0, from_aggregates, false).EndOfPage().data(),
         aggregates_page},
        {"a dictionary of symbols aggregated from another's and refined, template 1",
         Jbig2Stream(kSize, kSize).SymbolDictionary(symbols)
             .AggregateSymbolDictionary(refined_aggregates, 1)
             .TextRegion(kSize, kSize, 0, 0, from_aggregates, false).EndOfPage().data(),
         refined_aggregates_page},
        {"Huffman codes, custom tables, symbols placed", huffman(plain, false), plain_page},
        {"Huffman codes, custom tables, refinement coded but none refined",
         huffman(plain, true), plain_page},
        {"symbols refined, combined by XOR over a refined page",
         Jbig2Stream(kSize, kSize).Generic(square, 0, 0).Refine(part, 32, 0, 0)
             .SymbolDictionary(symbols)
             .TextRegion(kSize, kSize, 0, 0, refined, true, 0, kJbig2Xor).EndOfPage().data(),
         xored},
    });
}

// The kinds of refinement that jbig2dec 0.19 does not decode as coded (pdftoppm draws
// each as coded), which the decoder's own symbol dictionaries and text regions draw: an
// aggregate with a part refined with template 0 (jbig2dec takes the refinement's adaptive
// pixels as out of the field and drops the dictionary), and refinement in a text region or
// symbol dictionary coded with Huffman codes, with either template (jbig2dec draws noise):
// with custom tables, with the standard ones, and in aggregates.
TEST_F(RenderFidelity, Jbig2HuffmanRefinementsAndRefinedAggregatePartsDrawAsCoded) {
    constexpr int kSize = 64;
    const Jbig2Glyphs glyphs;
    const std::vector<Bilevel>& symbols = glyphs.symbols;
    const Bilevel &hollow = glyphs.hollow, &cross = glyphs.cross;
    const std::vector<TextInstance> refined = {
        {0, 4, 4}, {1, 14, 4}, {2, 25, 5, &hollow}, {0, 40, 4, &cross}, {0, 50, 50, &cross}};
    const std::vector<TextInstance> from_refined = {{0, 4, 4}, {1, 20, 4}, {0, 30, 30}};
    const std::vector<AggregateSymbol> aggregates = {
        {18, 10, {{0, 0, 0}, {1, 10, 0}}},
        {38, 14, {{3, 0, 0}, {2, 19, 0, &hollow}, {0, 29, 4, &cross}}}};
    const std::vector<TextInstance> from_aggregates = {{0, 4, 4}, {1, 2, 30}, {0, 40, 50}};
    Bilevel refined_page(kSize, kSize), from_refined_page(kSize, kSize),
        aggregates_page(kSize, kSize);
    for (const auto& in : refined)
        refined_page = Jbig2Pictures::Combined(
            refined_page, in.refined ? *in.refined : symbols[in.symbol], in.x, in.y, kJbig2Or);
    for (const auto& in : from_refined)
        from_refined_page = Jbig2Pictures::Combined(from_refined_page,
                                                    in.symbol == 0 ? hollow : cross, in.x, in.y,
                                                    kJbig2Or);
    Bilevel pair(18, 10), row(38, 14);
    pair = Jbig2Pictures::Combined(Jbig2Pictures::Combined(pair, symbols[0], 0, 0, kJbig2Or),
                                   symbols[1], 10, 0, kJbig2Or);
    row = Jbig2Pictures::Combined(row, pair, 0, 0, kJbig2Or);
    row = Jbig2Pictures::Combined(row, hollow, 19, 0, kJbig2Or);
    row = Jbig2Pictures::Combined(row, cross, 29, 4, kJbig2Or);
    for (const auto& in : from_aggregates)
        aggregates_page = Jbig2Pictures::Combined(aggregates_page, in.symbol == 0 ? pair : row,
                                                  in.x, in.y, kJbig2Or);
    auto stream = [&] { return Jbig2Stream(kSize, kSize).SymbolDictionary(symbols); };
    ExpectJbig2Pages({
        {"an aggregate with a part refined, template 0",
         stream().AggregateSymbolDictionary(aggregates, 0)
             .TextRegion(kSize, kSize, 0, 0, from_aggregates, false).EndOfPage().data(),
         aggregates_page},
        {"Huffman text region, symbols refined, template 0",
         stream().HuffmanTextRegion(kSize, kSize, 0, 0, refined, true, 0).EndOfPage().data(),
         refined_page},
        {"Huffman text region, symbols refined, template 1",
         stream().HuffmanTextRegion(kSize, kSize, 0, 0, refined, true, 1).EndOfPage().data(),
         refined_page},
        {"Huffman symbol dictionary refined from another's, template 0",
         stream().HuffmanRefinedSymbolDictionary({2, 0}, {hollow, cross}, 0)
             .TextRegion(kSize, kSize, 0, 0, from_refined, false).EndOfPage().data(),
         from_refined_page},
        {"Huffman symbol dictionary refined from another's, template 1",
         stream().HuffmanRefinedSymbolDictionary({2, 0}, {hollow, cross}, 1)
             .TextRegion(kSize, kSize, 0, 0, from_refined, false).EndOfPage().data(),
         from_refined_page},
        {"Huffman symbol dictionary of aggregates with refined parts, template 0",
         stream().HuffmanAggregateSymbolDictionary(aggregates, 0)
             .TextRegion(kSize, kSize, 0, 0, from_aggregates, false).EndOfPage().data(),
         aggregates_page},
        {"Huffman symbol dictionary of aggregates with refined parts, template 1",
         stream().HuffmanAggregateSymbolDictionary(aggregates, 1)
             .TextRegion(kSize, kSize, 0, 0, from_aggregates, false).EndOfPage().data(),
         aggregates_page},
        {"Huffman text region, standard tables, symbols refined, template 0",
         stream().HuffmanTextRegion(kSize, kSize, 0, 0, refined, true, 0, true).EndOfPage().data(),
         refined_page},
        {"Huffman text region, standard tables, symbols refined, template 1",
         stream().HuffmanTextRegion(kSize, kSize, 0, 0, refined, true, 1, true).EndOfPage().data(),
         refined_page},
    });
}

// JPX images as opj_compress writes them from raw samples, one plane per component.
std::string Jpx(const std::string& samples, const std::string& layout, const char* name) {
    TempDir dir;
    WriteFileBytes(dir / "in.raw", samples);
    const auto out = dir / name;
    auto r = RunCommand({"opj_compress", "-n", "1", "-i", (dir / "in.raw").string(), "-o",
                         out.string(), "-F", layout});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return ReadFileBytes(out);
}

TEST_F(RenderFidelity, JpxSamplesFollowTheCodestreamNotTheDictionary) {
    if (!HaveProgram("opj_compress"))
        GTEST_SKIP() << "opj_compress is missing";
    // Red with an alpha channel, under DeviceRGB: four components where the space has three.
    // (Raw input to opj_compress is planar: each component's samples in turn.)
    const std::string rgba =
        std::string(8, '\xFF') + std::string(16, '\0') + std::string(8, '\xFF');
    // Text: one-bit samples (1 white, 0 black) that the dictionary calls one bit deep,
    // while the decoder puts out bytes.
    const std::string bits("\x00\x01\x00\x01\x00\x01\x00\x01", 8);
    struct Case {
        const char* name;
        std::string data;
        std::string dict;
        int grey_left, grey_right;  // expected grey at x 25 and 75 of the 4 x 2 image
    } cases[] = {
        {"rgba", Jpx(rgba, "4,2,4,8,u", "a.jp2"), "/ColorSpace /DeviceRGB /BitsPerComponent 8",
         76, 76},
        {"one bit", Jpx(bits, "4,2,1,1,u", "b.j2k"),
         "/ColorSpace /DeviceGray /BitsPerComponent 1", 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder pdf;
        const int image = pdf.addStreamObject(
            "<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /Filter /JPXDecode " + c.dict +
                " >>",
            c.data);
        pdf.addResource("XObject", "Im", Ref(image));
        pdf.addPage("q 200 0 0 200 0 0 cm /Im Do Q", {.mediaBox = kPage});
        const Drawn page(pdf.saveToString());
        // Columns 0 and 2 of the one-bit image are black, 1 and 3 white: at x 25 (column 0)
        // and 75 (column 1) of 200.
        EXPECT_NEAR(page.at(25, 100), c.grey_left, 12);
        EXPECT_NEAR(page.at(75, 100), c.grey_right, 12);
        EXPECT_NEAR(page.at(125, 50), c.grey_left, 12);
    }
}

// ---- geometry ----

// A drawing in units of 0.002 point: its coordinates reach far beyond 32767.
TEST_F(RenderFidelity, HugeCoordinatesUnderASmallScaleLandInPlace) {
    PdfBuilder pdf;
    pdf.addPage(
        "q 0.002 0 0 0.002 0 0 cm 0 g 50000 50000 25000 25000 re f "
        "5000 w 20000 80000 m 80000 80000 l S "
        "q 1 0 0 1 -250000 0 cm 265000 15000 m 275000 15000 l 275000 25000 l 265000 25000 l f Q "
        "Q",
        {.mediaBox = kPage});
    const Drawn page(pdf.saveToString());
    EXPECT_LT(page.at(125, 125), 32);  // the square 100..150
    EXPECT_GT(page.at(90, 90), 224);
    EXPECT_GT(page.at(65, 65), 224);   // where clamped coordinates would put it
    EXPECT_LT(page.at(100, 160), 32);  // the 10-point stroke at y 160 from x 40 to 160
    EXPECT_GT(page.at(100, 170), 224);
    EXPECT_GT(page.at(30, 160), 224);
    EXPECT_LT(page.at(40, 40), 32);    // the square 30..50, drawn at 530000 and moved back
}

// A 1-point rule on whole coordinates covers one row of pixels at 72 dpi, dark, as
// viewers draw it; a wider one keeps its own width.
TEST_F(RenderFidelity, ThinStrokesCoverWholePixels) {
    PdfBuilder pdf;
    pdf.addPage("0 G 1 w 10 100 m 190 100 l S 50 10 m 50 90 l S 0.5 w 120 10 m 120 90 l S",
                {.mediaBox = kPage});
    const Drawn page(pdf.saveToString());
    auto inked = [&](auto pixel) {
        int dark = 0, grey = 0;
        for (int i = 0; i < 200; ++i) {
            const int v = pixel(i);
            dark += v < 32;
            grey += v >= 32 && v < 224;
        }
        return std::pair{dark, grey};
    };
    EXPECT_EQ(inked([&](int y) { return page.at(100, y); }), std::pair(1, 0));
    EXPECT_EQ(inked([&](int x) { return page.at(x, 50); }).second, 0);
    EXPECT_EQ(inked([&](int x) { return page.at(x, 50); }).first, 2);  // x 50 and the half point
}

// ---- resources ----

// A form whose own resources hold only what it adds: the image and the
// graphic state it draws with come from the page's resources, as viewers
// take them; its own entries win where both have the name.
TEST_F(RenderFidelity, FormsTakeMissingResourcesFromTheContentThatDrawsThem) {
    PdfBuilder pdf;
    const int image = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
        "/ColorSpace /DeviceGray >>",
        std::string(1, '\0'));
    const int inner = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << >> >>",
        "q 40 0 0 40 120 20 cm /Im Do Q /G gs 120 120 40 40 re f");
    const int form = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] "
        "/Resources << /XObject << /Inner " + Ref(inner) + " >> "
        "/ExtGState << /G << /ca 1 >> >> >> >>",
        "q 40 0 0 40 20 20 cm /Im Do Q /Inner Do");
    pdf.addResource("XObject", "Im", Ref(image));
    pdf.addResource("XObject", "Fx", Ref(form));
    pdf.addResource("ExtGState", "G", "<< /ca 0.5 >>");
    pdf.addPage("/Fx Do", {.mediaBox = kPage});
    const Drawn page(pdf.saveToString());
    EXPECT_LT(page.at(40, 40), 32);    // the page's image, drawn by the form
    EXPECT_LT(page.at(140, 40), 32);   // and by the form inside it
    EXPECT_LT(page.at(140, 140), 32);  // with the nearest /G: opaque, not half
}

// ---- transparency ----

// A knockout group whose content sits in marked content: the half-transparent blue square
// replaces the red one where they overlap instead of mixing with it.
TEST_F(RenderFidelity, KnockoutReachesIntoMarkedContent) {
    PdfBuilder pdf;
    const int form = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] "
        "/Group << /S /Transparency /K true >> "
        "/Resources << /ExtGState << /Half << /ca 0.5 >> >> >> >>",
        "/Art BMC 1 0 0 rg 20 20 100 100 re f /Half gs 0 0 1 rg 70 70 100 100 re f EMC");
    pdf.addResource("XObject", "K", Ref(form));
    pdf.addPage("/K Do", {.mediaBox = kPage});
    const Drawn page(pdf.saveToString());
    // Blue at half over white: grey (0.3 + 0.59) x 127 + 0.11 x 255 = 141; mixed with the
    // red below it would be 52.
    EXPECT_NEAR(page.at(100, 100), 141, 12);
    EXPECT_NEAR(page.at(150, 150), 141, 12);
    EXPECT_NEAR(page.at(40, 40), 76, 12);  // red alone
}

}  // namespace
}  // namespace orvel::test
