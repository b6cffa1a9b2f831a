// The drawing records against independent readers: spools written with libuemf, played
// into PDFs, rendered by pdftoppm and compared with the same drawing made by cairo from the
// same coordinates; bitmaps of every depth sampled pixel by pixel; merged strips and the
// transparency triple counted with pdfimages.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <regex>

#include "helper/page_loop.h"
#include "platform/pdf/instance.h"
#include "tests/core/core_test_env.h"
#include "tests/platform/pdf/render_compare.h"
#include "tests/helper/spool_builder.h"
#include "tests/helper/uemf_page.h"

namespace orvel::helper {
namespace {

namespace fs = std::filesystem;
using test::Pt;
using test::Raster;
using test::Rect;
using test::UemfPage;

// Plays EMF pages built record by record through PlaySpoolFile into a PDF, and checks the result
// by rendering it. PrimitiveTest compares each case's raster with a cairo drawing of the same
// coordinates through CompareInk. BitmapDepthTest samples the centre of each enlarged source pixel
// with PixelAt. The remaining tests count images and soft masks with pdfimages and probe single
// pixels. Every test goes through DrawingTest::Play, which writes job.spl and out.pdf into the
// fixture's home directory, so a second call in one test replaces the files of the first.
constexpr double kPi = std::numbers::pi;
constexpr int kDpi = 36;  // 720 pt -> 360 pixels
// Half a pixel per point: page point (150, 150) lands on pixel (75, 75).
constexpr double kScale = kDpi / 72.0;

// Only page 0 is rendered; every test here plays a single page.
Raster Render(const fs::path& pdf) { return test::PopplerPage(pdf, 0, kDpi); }

uint32_t PixelAt(const Raster& r, double x, double y) {
    // int() truncates toward zero, so a coordinate a little below zero (down to -1.99 points,
    // -0.99 pixels) still maps to pixel 0 rather than being rejected.
    const int px = int(x * kScale), py = int(y * kScale);
    if (px < 0 || py < 0 || px >= r.width || py >= r.height)
        return 0xDEADBEEF;
    // Channels 0, 1 and 2 are red, green and blue, which is the order CairoRaster stores, so both
    // rasters pack to the same 0xRRGGBB.
    return (uint32_t(r.at(px, py, 0)) << 16) | (uint32_t(r.at(px, py, 1)) << 8) | r.at(px, py, 2);
}

// The reference drawing: cairo on white, in page points.
Raster CairoRaster(int width, int height, const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    // Painted white before the scale, so the whole surface is covered whatever the reference
    // draws.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // After this the reference draw works in page points, the same numbers the records carry; a
    // 720-point page fills 360 pixels.
    cairo_scale(cr, kScale, kScale);
    draw(cr);
    cairo_destroy(cr);
    // Pending drawing must reach the pixel memory before it is read directly below.
    cairo_surface_flush(surface);
    Raster r;
    r.width = width;
    r.height = height;
    // The stride can exceed four bytes times the width, so rows are addressed by stride and not by
    // width.
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = data + size_t(y) * stride + 4 * size_t(x);  // B G R x
            // Reordered into R, G, B triples, the layout Raster::at reads for both the poppler and
            // the cairo raster.
            r.pixels.insert(r.pixels.end(), {p[2], p[1], p[0]});
        }
    // The data pointer dies with the surface, so this comes only after the copy.
    cairo_surface_destroy(surface);
    return r;
}

// Pixels inked in either raster, and those of them that differ by more than 128 in a
// channel: half a pixel of edge placement (poppler snaps strokes to the pixel grid, cairo
// does not) stays below it, a wrong colour or a missing shape does not.
struct InkDiff {
    // inked counts pixels where either raster has a channel below 224; differing counts pixels
    // where some channel differs by more than 128.
    int inked = 0, differing = 0;
};
InkDiff CompareInk(const Raster& a, const Raster& b) {
    InkDiff d;
    // On a size mismatch inked stays 0 and differing is huge, so both bounds of
    // RendersAsTheRecordsDescribe fail.
    if (a.width != b.width || a.height != b.height) {
        d.differing = 1 << 30;
        return d;
    }
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            bool ink = false, far = false;
            for (int c = 0; c < 3; ++c) {
                // Near-white antialiasing fringe, less than 32 levels from white in every channel,
                // is not counted as ink.
                ink |= a.at(x, y, c) < 224 || b.at(x, y, c) < 224;
                far |= std::abs(a.at(x, y, c) - b.at(x, y, c)) > 128;
            }
            // Each bool adds 0 or 1.
            d.inked += ink;
            d.differing += far;
        }
    return d;
}

// gtest builds a new fixture for each test, so each test gets its own home_ directory.
class DrawingTest : public ::testing::Test {
protected:
    // Packs the pages into a spool, plays it to out.pdf, expects ConvertResult::Saved and a
    // passing qpdf --check, and returns the PDF path either way.
    fs::path Play(const std::vector<std::string>& pages) {
        const fs::path spool = home_.path() / "job.spl";
        test::WriteFileBytes(spool, test::SpoolOf(pages));
        const fs::path out = home_.path() / "out.pdf";
        ConvertHooks hooks;
        // The conversion is never asked to stop.
        hooks.stopRequested = [] { return false; };
        // EXPECT rather than ASSERT: a failed play is recorded and the path still returned, so the
        // caller's own checks on the PDF fail next.
        EXPECT_EQ(PlaySpoolFile(spool.string(), out.string(), PrintPdfSettings{}, std::nullopt, hooks),
                  ConvertResult::Saved);
        // qpdf's output is printed when the structure check fails.
        auto check = test::RunCommand({"qpdf", "--check", out.string()});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        return out;
    }
    test::IsolatedHome home_;
};

// ---- primitives, map modes, pens, brushes, clips against cairo -----------------------------

struct PrimitiveCase {
    // records writes the case into a page; reference draws the expected picture with cairo in page
    // points.
    const char* name;
    std::function<void(UemfPage&)> records;
    std::function<void(cairo_t*)> reference;
    // Lets gtest print a case by its name rather than as raw bytes.
    friend void PrintTo(const PrimitiveCase& c, std::ostream* os) { *os << c.name; }
};

// The value's low byte is red: 0x0000FF is pure red and 0xFF0000 pure blue; 0x0060FF gives red
// 1.0, green 0.376, blue 0. Cases pass the same number to the pen or brush and to Fill.
void Fill(cairo_t* cr, uint32_t rgb) {
    cairo_set_source_rgb(cr, (rgb & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                         ((rgb >> 16) & 0xFF) / 255.0);
}
void Ellipse(cairo_t* cr, double l, double t, double r, double b) {
    // The scale applies only while the unit circle is added; cairo keeps the path in device space,
    // so a later stroke width is not stretched.
    cairo_save(cr);
    cairo_translate(cr, (l + r) / 2, (t + b) / 2);
    cairo_scale(cr, (r - l) / 2, (b - t) / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
}
// Round caps and joins by default; only the rectangle, the flat dashed pen and the flat miter pen
// ask for others.
void Stroke(cairo_t* cr, uint32_t rgb, double width, cairo_line_cap_t cap = CAIRO_LINE_CAP_ROUND,
            cairo_line_join_t join = CAIRO_LINE_JOIN_ROUND) {
    Fill(cr, rgb);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, cap);
    cairo_set_line_join(cr, join);
    cairo_stroke(cr);
}
// A brush selected and the null pen: shapes filled only.
void FillOnly(UemfPage& p, uint32_t colour) {
    p.Select(p.Brush(colour));
    p.Select(U_NULL_PEN);
}

const PrimitiveCase kPrimitives[] = {
    {"polyline_wide_pen",
     [](UemfPage& p) {
         p.Select(p.Pen(U_PS_SOLID, 10, 0x0000FF));
         const U_POINTL pts[] = {Pt(50, 50), Pt(300, 80), Pt(200, 300)};
         p.Add(U_EMRPOLYLINE_set(Rect(0, 0, 720, 720), 3, pts));
     },
     [](cairo_t* cr) {
         cairo_move_to(cr, 50, 50);
         cairo_line_to(cr, 300, 80);
         cairo_line_to(cr, 200, 300);
         // The reference uses record coordinates directly as points, so the case holds only if the
         // default mapping plays one logical unit as one point, pen width included.
         Stroke(cr, 0x0000FF, 10);
     }},
    {"polygon_null_pen",
     [](UemfPage& p) {
         FillOnly(p, 0xFF0000);
         const U_POINTL pts[] = {Pt(100, 600), Pt(400, 100), Pt(650, 650)};
         p.Add(U_EMRPOLYGON_set(Rect(0, 0, 720, 720), 3, pts));
     },
     [](cairo_t* cr) {
         cairo_move_to(cr, 100, 600);
         cairo_line_to(cr, 400, 100);
         cairo_line_to(cr, 650, 650);
         cairo_close_path(cr);
         Fill(cr, 0xFF0000);
         cairo_fill(cr);
     }},
    {"rectangle_pen_and_brush",
     [](UemfPage& p) {
         p.Select(p.Brush(0x00A000));
         p.Select(p.Pen(U_PS_SOLID, 8, 0));
         p.Add(U_EMRRECTANGLE_set(Rect(100, 150, 500, 400)));
     },
     [](cairo_t* cr) {
         // Rect(100, 150, 500, 400) as origin and size: 400 by 250.
         cairo_rectangle(cr, 100, 150, 400, 250);
         Fill(cr, 0x00A000);
         // The path is kept for the outline drawn next.
         cairo_fill_preserve(cr);
         Stroke(cr, 0, 8, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_MITER);
     }},
    {"ellipse",
     [](UemfPage& p) {
         FillOnly(p, 0x0000C0);
         p.Add(U_EMRELLIPSE_set(Rect(100, 100, 600, 350)));
     },
     [](cairo_t* cr) {
         Ellipse(cr, 100, 100, 600, 350);
         Fill(cr, 0x0000C0);
         cairo_fill(cr);
     }},
    {"pie_counter_clockwise",
     [](UemfPage& p) {
         FillOnly(p, 0xC00000);
         // Centre (300, 300), radius 200. The start (500, 300) is at angle 0 and the end (300,
         // 100) at -pi/2 with y down, so counter-clockwise on the page means decreasing cairo
         // angles.
         p.Add(U_EMRPIE_set(Rect(100, 100, 500, 500), Pt(500, 300), Pt(300, 100)));
     },
     [](cairo_t* cr) {
         cairo_move_to(cr, 500, 300);
         cairo_arc_negative(cr, 300, 300, 200, 0, -kPi / 2);
         cairo_line_to(cr, 300, 300);
         cairo_close_path(cr);
         Fill(cr, 0xC00000);
         cairo_fill(cr);
     }},
    {"chord_lower_half",
     [](UemfPage& p) {
         FillOnly(p, 0x008080);
         p.Add(U_EMRCHORD_set(Rect(100, 100, 500, 500), Pt(100, 300), Pt(500, 300)));
     },
     [](cairo_t* cr) {
         // From west (pi) with decreasing angles through pi/2, which is (300, 500), so the chord
         // keeps the lower half.
         cairo_arc_negative(cr, 300, 300, 200, kPi, 0);
         cairo_close_path(cr);
         Fill(cr, 0x008080);
         cairo_fill(cr);
     }},
    {"arc_clockwise_wide_pen",
     [](UemfPage& p) {
         p.Select(p.Pen(U_PS_SOLID, 12, 0xFF0000));
         p.Add(U_EMRSETARCDIRECTION_set(U_AD_CLOCKWISE));
         p.Add(U_EMRARC_set(Rect(100, 100, 500, 500), Pt(100, 300), Pt(500, 300)));
     },
     [](cairo_t* cr) {
         // Clockwise on the page is increasing cairo angle: from pi through 3pi/2, point (300,
         // 100), to 2pi, the upper half.
         cairo_arc(cr, 300, 300, 200, kPi, 2 * kPi);
         Stroke(cr, 0xFF0000, 12);
     }},
    {"round_rectangle",
     [](UemfPage& p) {
         FillOnly(p, 0x800080);
         p.Add(U_EMRROUNDRECT_set(Rect(100, 100, 600, 400), U_SIZEL{200, 160}));
     },
     [](cairo_t* cr) {
         cairo_new_sub_path(cr);
         // The corner size 200 by 160 gives radii 100 and 80. The corner centres are 600-100 = 500
         // and 100+100 = 200 across, and 100+80 = 180 and 400-80 = 320 down.
         const double rx = 100, ry = 80;
         auto corner = [&](double cx, double cy, double a0, double a1) {
             cairo_save(cr);
             cairo_translate(cr, cx, cy);
             cairo_scale(cr, rx, ry);
             cairo_arc(cr, 0, 0, 1, a0, a1);
             cairo_restore(cr);
         };
         corner(500, 180, -kPi / 2, 0);
         corner(500, 320, 0, kPi / 2);
         corner(200, 320, kPi / 2, kPi);
         corner(200, 180, kPi, 3 * kPi / 2);
         cairo_close_path(cr);
         Fill(cr, 0x800080);
         cairo_fill(cr);
     }},
    {"polybezier",
     [](UemfPage& p) {
         p.Select(p.Pen(U_PS_SOLID, 8, 0));
         // A start point plus three points for one cubic segment.
         const U_POINTL pts[] = {Pt(100, 600), Pt(200, 300), Pt(450, 700), Pt(650, 400)};
         p.Add(U_EMRPOLYBEZIER_set(Rect(0, 0, 720, 720), 4, pts));
     },
     [](cairo_t* cr) {
         cairo_move_to(cr, 100, 600);
         cairo_curve_to(cr, 200, 300, 450, 700, 650, 400);
         Stroke(cr, 0, 8);
     }},
    {"polypolygon_alternate",
     [](UemfPage& p) {
         FillOnly(p, 0x0080FF);
         const uint32_t counts[] = {4, 4};
         const U_POINTL pts[] = {Pt(100, 100), Pt(400, 100), Pt(400, 400), Pt(100, 400),
                                 Pt(250, 250), Pt(600, 250), Pt(600, 600), Pt(250, 600)};
         // Eight points split as 4 + 4. No fill mode is set, so the square 250..400 covered by
         // both polygons stays unfilled only if the player starts in alternate mode, as the
         // even-odd reference expects.
         p.Add(U_EMRPOLYPOLYGON_set(Rect(0, 0, 720, 720), 2, counts, 8, pts));
     },
     [](cairo_t* cr) {
         cairo_rectangle(cr, 100, 100, 300, 300);
         cairo_rectangle(cr, 250, 250, 350, 350);
         cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
         Fill(cr, 0x0080FF);
         cairo_fill(cr);
     }},
    {"anisotropic_window_and_viewport",
     [](UemfPage& p) {
         FillOnly(p, 0x404040);
         p.Add(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC));
         p.Add(U_EMRSETWINDOWEXTEX_set(U_SIZEL{1000, 1000}));
         p.Add(U_EMRSETVIEWPORTEXTEX_set(U_SIZEL{360, 360}));
         p.Add(U_EMRSETVIEWPORTORGEX_set(Pt(100, 50)));
         p.Add(U_EMRRECTANGLE_set(Rect(200, 200, 800, 600)));
     },
     [](cairo_t* cr) {
         // Scale 360/1000 = 0.36: x 200..800 becomes 72..288 plus origin 100, giving 172 and width
         // 216; y 200..600 becomes 72..216 plus 50, giving 122 and height 144.
         cairo_rectangle(cr, 100 + 72, 50 + 72, 216, 144);
         Fill(cr, 0x404040);
         cairo_fill(cr);
     }},
    {"lometric_y_up",
     [](UemfPage& p) {
         FillOnly(p, 0x00C000);
         p.Add(U_EMRSETMAPMODE_set(U_MM_LOMETRIC));
         p.Add(U_EMRSETVIEWPORTORGEX_set(Pt(0, 720)));
         // 0.1 mm units from the bottom-left corner: 25.4 mm = 1 inch = 72 points.
         p.Add(U_EMRRECTANGLE_set(Rect(254, 508, 1016, 254)));
     },
     [](cairo_t* cr) {
         // 254 units = 72 points and 1016 = 288, so x 72..288; y 508 and 254 are 144 and 72 points
         // above the bottom, so 576..648 from the top, height 72.
         cairo_rectangle(cr, 72, 720 - 144, 216, 72);
         Fill(cr, 0x00C000);
         cairo_fill(cr);
     }},
    {"dashed_flat_geometric_pen",
     [](UemfPage& p) {
         // The reference draws dashes of 30 and gaps of 10 points, three and one times the
         // 10-point width, with butt caps for the flat end cap.
         p.Select(p.ExtPen(U_PS_DASH | U_PS_ENDCAP_FLAT, 10, 0));
         p.Add(U_EMRMOVETOEX_set(Pt(50, 400)));
         p.Add(U_EMRLINETO_set(Pt(650, 400)));
     },
     [](cairo_t* cr) {
         const double dashes[] = {30, 10};
         cairo_set_dash(cr, dashes, 2, 0);
         cairo_move_to(cr, 50, 400);
         cairo_line_to(cr, 650, 400);
         Stroke(cr, 0, 10, CAIRO_LINE_CAP_BUTT);
     }},
    {"intersect_clip_rect",
     [](UemfPage& p) {
         FillOnly(p, 0xFF00FF);
         // The clip keeps 100..300 by 200..500; the page-sized rectangle then shows only that 200
         // by 300 area.
         p.Add(U_EMRINTERSECTCLIPRECT_set(Rect(100, 200, 300, 500)));
         p.Add(U_EMRRECTANGLE_set(Rect(0, 0, 720, 720)));
     },
     [](cairo_t* cr) {
         cairo_rectangle(cr, 100, 200, 200, 300);
         Fill(cr, 0xFF00FF);
         cairo_fill(cr);
     }},
    {"path_bracket_filled",
     [](UemfPage& p) {
         p.Select(p.Brush(0x0060FF));
         p.Add(U_EMRBEGINPATH_set());
         p.Add(U_EMRMOVETOEX_set(Pt(100, 100)));
         p.Add(U_EMRLINETO_set(Pt(600, 150)));
         p.Add(U_EMRLINETO_set(Pt(350, 600)));
         p.Add(U_EMRCLOSEFIGURE_set());
         p.Add(U_EMRENDPATH_set());
         // FILLPATH fills without stroking, so the default pen takes no part.
         p.Add(U_EMRFILLPATH_set(Rect(100, 100, 600, 600)));
     },
     [](cairo_t* cr) {
         cairo_move_to(cr, 100, 100);
         cairo_line_to(cr, 600, 150);
         cairo_line_to(cr, 350, 600);
         cairo_close_path(cr);
         Fill(cr, 0x0060FF);
         cairo_fill(cr);
     }},
    {"clip_path_ellipse",
     [](UemfPage& p) {
         FillOnly(p, 0x000080);
         p.Add(U_EMRBEGINPATH_set());
         p.Add(U_EMRELLIPSE_set(Rect(100, 100, 600, 500)));
         p.Add(U_EMRENDPATH_set());
         // The ellipse path is not drawn itself; AND with the current clip leaves only its inside
         // for the page-sized rectangle.
         p.Add(U_EMRSELECTCLIPPATH_set(U_RGN_AND));
         p.Add(U_EMRRECTANGLE_set(Rect(0, 0, 720, 720)));
     },
     [](cairo_t* cr) {
         Ellipse(cr, 100, 100, 600, 500);
         Fill(cr, 0x000080);
         cairo_fill(cr);
     }},
    {"widened_path_flat_caps_miter_join",
     [](UemfPage& p) {
         p.Select(p.ExtPen(U_PS_SOLID | U_PS_ENDCAP_FLAT | U_PS_JOIN_MITER, 30, 0));
         p.Select(p.Brush(0xC08000));
         p.Add(U_EMRBEGINPATH_set());
         const U_POINTL pts[] = {Pt(100, 500), Pt(350, 150), Pt(600, 500)};
         p.Add(U_EMRPOLYLINE_set(Rect(0, 0, 720, 720), 3, pts));
         p.Add(U_EMRENDPATH_set());
         // WIDENPATH turns the polyline into the outline the 30-unit pen would stroke; filling
         // that with the brush equals stroking in the brush colour.
         p.Add(U_EMRWIDENPATH_set());
         p.Add(U_EMRFILLPATH_set(Rect(0, 0, 720, 720)));
     },
     [](cairo_t* cr) {
         cairo_move_to(cr, 100, 500);
         cairo_line_to(cr, 350, 150);
         cairo_line_to(cr, 600, 500);
         Stroke(cr, 0xC08000, 30, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER);
     }},
    {"widened_path_round_caps_and_joins",
     [](UemfPage& p) {
         // No cap or join flags, so the reference uses round caps and joins.
         p.Select(p.ExtPen(U_PS_SOLID, 40, 0));
         p.Select(p.Brush(0x008000));
         p.Add(U_EMRBEGINPATH_set());
         const U_POINTL pts[] = {Pt(100, 100), Pt(600, 300), Pt(200, 600)};
         p.Add(U_EMRPOLYLINE_set(Rect(0, 0, 720, 720), 3, pts));
         p.Add(U_EMRENDPATH_set());
         p.Add(U_EMRWIDENPATH_set());
         // Nonzero winding fills every overlap of the widened outline, as the reference stroke
         // covers it.
         p.Add(U_EMRSETPOLYFILLMODE_set(U_WINDING));
         p.Add(U_EMRFILLPATH_set(Rect(0, 0, 720, 720)));
     },
     [](cairo_t* cr) {
         cairo_move_to(cr, 100, 100);
         cairo_line_to(cr, 600, 300);
         cairo_line_to(cr, 200, 600);
         Stroke(cr, 0x008000, 40);
     }},
    {"world_transform_rotation",
     [](UemfPage& p) {
         FillOnly(p, 0x00A0A0);
         const float c = std::cos(kPi / 6), s = std::sin(kPi / 6);
         // With x' = x*c - y*s + 360 and y' = x*s + y*c + 100, the corner (250, 0) goes to about
         // (576.5, 225), as translate-then-rotate does in cairo.
         p.Add(U_EMRSETWORLDTRANSFORM_set(xform_set(c, s, -s, c, 360, 100)));
         p.Add(U_EMRRECTANGLE_set(Rect(0, 0, 250, 120)));
     },
     [](cairo_t* cr) {
         cairo_translate(cr, 360, 100);
         cairo_rotate(cr, kPi / 6);
         cairo_rectangle(cr, 0, 0, 250, 120);
         Fill(cr, 0x00A0A0);
         cairo_fill(cr);
     }},
};

class PrimitiveTest : public DrawingTest, public ::testing::WithParamInterface<PrimitiveCase> {};

TEST_P(PrimitiveTest, RendersAsTheRecordsDescribe) {
    const PrimitiveCase& c = GetParam();
    UemfPage page;
    c.records(page);
    const fs::path pdf = Play({page.Finish()});
    const Raster got = Render(pdf);
    // The reference is sized from the played raster, so CompareInk's size check never fires here;
    // a page of the wrong size shows as misplaced ink instead.
    const Raster want = CairoRaster(got.width, got.height, c.reference);
    const InkDiff diff = CompareInk(got, want);
    // Both rasters are antialiased differently along edges; a missing or misplaced shape
    // differs over its whole area. Bounds: ink present, and at most 5% of the inked
    // pixels differ by more than half the range in a channel.
    EXPECT_GT(diff.inked, 500) << c.name;
    // Integer division: 4000 inked pixels allow 200 differing.
    EXPECT_LE(diff.differing, diff.inked / 20) << c.name << ": " << diff.differing << " of "
                                               << diff.inked;
}

// Case names become test names, so each must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Records, PrimitiveTest, ::testing::ValuesIn(kPrimitives),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- bitmaps ---------------------------------------------------------------------------

// Eight pure colours (exact in every depth) as a 4 x 2 picture, top row first.
constexpr uint32_t kPicture[2][4] = {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00},
                                     {0x00FFFF, 0xFF00FF, 0xFFFFFF, 0x000000}};  // 0xRRGGBB

// Each value is narrowed to one byte, so the arguments stay within 0..255.
std::string Bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v)
        s += static_cast<char>(b);
    return s;
}

// Each byte keeps its position, so the result is rgb with the top byte cleared: 0xFF8000 stays
// 0xFF8000.
uint32_t Bgra(uint32_t rgb) { return ((rgb & 0xFF) << 0) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF) << 16; }

// The picture's pixels in a given depth. Palette: the eight colours in kPicture order.
test::TestDib DibOfDepth(const std::string& kind) {
    // Palette index 0 red, 1 green, 2 blue, 3 yellow, 4 cyan, 5 magenta, 6 white, 7 black.
    std::vector<uint32_t> palette;
    for (auto& row : kPicture)
        for (uint32_t c : row)
            palette.push_back(Bgra(c));
    // Bottom-up rows: the stored first row is the picture's bottom row (indices 4..7).
    if (kind == "1") {
        // Two colours only: red (0) and white (1) in a pattern of its own, checked below.
        return test::MakeDib(4, 2, 1, 0, {Bgra(0xFF0000), Bgra(0xFFFFFF)},
                             Bytes({0xA0, 0, 0, 0, 0x50, 0, 0, 0}));
    }
    // Stored bottom row 0x45 0x67 is indices 4..7, top row 0x01 0x23 is 0..3; each row is padded
    // to four bytes.
    if (kind == "4")
        return test::MakeDib(4, 2, 4, 0, palette, Bytes({0x45, 0x67, 0, 0, 0x01, 0x23, 0, 0}), 8);
    if (kind == "8")
        return test::MakeDib(4, 2, 8, 0, palette, Bytes({4, 5, 6, 7, 0, 1, 2, 3}), 8);
    // BI_RLE8 codes: 0,4 is an absolute run of indices 4..7; 0,0 ends the line; four runs of
    // length 1 give 0..3; 0,1 ends the bitmap.
    if (kind == "rle8")
        return test::MakeDib(4, 2, 8, 1, palette,
                             Bytes({0, 4, 4, 5, 6, 7, 0, 0, 1, 0, 1, 1, 1, 2, 1, 3, 0, 1}), 8);
    // BI_RLE4: 0,4 is an absolute run of four nibbles in two bytes; 0,0 ends the line; 2,0x01 and
    // 2,0x23 are two-pixel runs alternating their two nibbles; 0,1 ends the bitmap.
    if (kind == "rle4")
        return test::MakeDib(4, 2, 4, 2, palette,
                             Bytes({0, 4, 0x45, 0x67, 0, 0, 2, 0x01, 2, 0x23, 0, 1}), 8);
    std::string bits;
    // Bytes per pixel: 3 for "24", 4 for both 32-bit kinds, 2 for "555" and "565".
    const int bpp = kind == "24" ? 3 : (kind == "32" || kind == "32topdown") ? 4 : 2;
    for (int r = 0; r < 2; ++r) {
        // Bottom-up kinds write picture row 1 first; "32topdown" writes row 0 first and gets
        // height -2 below.
        const int row = kind == "32topdown" ? r : 1 - r;
        for (uint32_t c : kPicture[row]) {
            const uint32_t red = c >> 16, green = (c >> 8) & 0xFF, blue = c & 0xFF;
            if (bpp == 2) {
                // Yellow 0xFFFF00 packs to 0xFFE0 in 5-6-5 and 0x7FE0 in 5-5-5.
                const uint16_t v = kind == "565"
                                       ? uint16_t(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3))
                                       : uint16_t(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
                test::PutU16(bits, v);
            } else {
                // Blue, green, red byte order; the 32-bit kinds add a zero fourth byte.
                bits += char(blue), bits += char(green), bits += char(red);
                if (bpp == 4)
                    bits += char(0);
            }
        }
        // Rows here are 8, 12 or 16 bytes, so nothing is added; the loop keeps rows four-byte
        // aligned for other widths.
        while (bits.size() % 4)
            bits += char(0);
    }
    if (kind == "565")
        // biClrUsed 3 makes libuemf carry the three masks in the bitmap info, as the
        // records of a printer driver do (52 bytes).
        return test::MakeDib(4, 2, 16, 3, {0xF800, 0x07E0, 0x001F}, bits, 3);
    // A negative height marks the top-down layout.
    return test::MakeDib(4, kind == "32topdown" ? -2 : 2, uint16_t(bpp * 8), 0, {}, bits);
}

class BitmapDepthTest : public DrawingTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BitmapDepthTest, DecodesToThePictureItCarries) {
    const std::string kind = GetParam();
    test::TestDib dib = DibOfDepth(kind);
    UemfPage page;
    // 4 by 2 source pixels stretched over 400 by 200 points: each pixel covers a 100-point square
    // from (100, 100).
    page.Add(U_EMRSTRETCHDIBITS_set(Rect(100, 100, 500, 300), Pt(100, 100), Pt(400, 200), Pt(0, 0),
                                    Pt(4, 2), U_DIB_RGB_COLORS, U_SRCCOPY, dib.bmi(), dib.cbPx(),
                                    dib.px()));
    const Raster got = Render(Play({page.Finish()}));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint32_t want = kPicture[y][x];
            // The 1-bit picture's top row is red, white, red, white (stored 0x50), its bottom row
            // the opposite (stored 0xA0).
            if (kind == "1")
                want = ((y == 0) == (x % 2 == 0)) ? 0xFF0000 : 0xFFFFFF;
            // Square centres: pixel (3, 1) is probed at (450, 250), expected black.
            const uint32_t have = PixelAt(got, 150 + 100 * x, 150 + 100 * y);
            EXPECT_EQ(have, want) << kind << " pixel " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, BitmapDepthTest,
                         ::testing::Values("1", "4", "8", "555", "565", "24", "32", "32topdown",
                                           "rle4", "rle8"));

struct ImageList {
    int images = 0, smasks = 0;
    std::string text;
};
ImageList ListImages(const fs::path& pdf) {
    const auto r = test::RunCommand({"pdfimages", "-list", pdf.string()});
    ImageList l;
    l.text = r.output;
    // ECMAScript multiline lets ^ match at each line start; only lines beginning with page and
    // image numbers count, so the header is skipped.
    const std::regex line("^\\s*\\d+\\s+\\d+\\s+(image|smask)", std::regex::multiline);
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), line);
         it != std::sregex_iterator(); ++it)
        ((*it)[1] == "image" ? l.images : l.smasks)++;
    return l;
}

// A photo of 300 x 300 pixels sent as 20 strips of 15 rows, each strip a grey level of its own.
TEST_F(DrawingTest, StripsOfOnePhotoBecomeOneImage) {
    UemfPage page;
    for (int s = 0; s < 20; ++s) {
        const uint8_t level = uint8_t(s * 12);
        // 900 bytes per row is a multiple of four, so no padding is needed; level runs 0, 12, ...
        // 228.
        test::TestDib dib = test::MakeDib(300, 15, 24, 0, {}, std::string(300 * 3 * 15, char(level)));
        // Strip s covers 60+30s to 90+30s points, so the twenty strips stack into 60..660 with no
        // gap.
        page.Add(U_EMRSTRETCHDIBITS_set(Rect(0, 0, 720, 720), Pt(60, 60 + 30 * s), Pt(600, 30),
                                        Pt(0, 0), Pt(300, 15), U_DIB_RGB_COLORS, U_SRCCOPY,
                                        dib.bmi(), dib.cbPx(), dib.px()));
    }
    const fs::path pdf = Play({page.Finish()});
    const ImageList list = ListImages(pdf);
    EXPECT_EQ(list.images, 1) << list.text;
    // pdfimages lists width and height in this column spacing; 300 by 300 means the strips were
    // joined at full height.
    EXPECT_NE(list.text.find("300   300"), std::string::npos) << list.text;
    const Raster got = Render(pdf);
    for (int s = 0; s < 20; s += 3) {
        // The middle row of strip s at the page's horizontal centre; the low byte is blue, equal
        // to the grey level.
        const uint32_t v = PixelAt(got, 360, 60 + 30 * s + 15);
        EXPECT_NEAR(double(v & 0xFF), s * 12, 6) << "strip " << s;  // JPEG at quality 80
    }
}

// XOR of a picture, AND of a mask four times its size, XOR again: one image with a mask.
TEST_F(DrawingTest, XorAndXorBecomesAnImageWithASoftMask) {
    for (bool same : {true, false}) {
        UemfPage page;
        std::string red;
        for (int i = 0; i < 4; ++i)
            red += Bytes({0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255});
        std::string other = red;
        if (!same)
            other[0] = char(200);
        // 16 x 16 1-bit: left half 0 (black, opaque), right half 1 (white, transparent).
        std::string andBits;
        for (int y = 0; y < 16; ++y)
            andBits += Bytes({0x00, 0xFF, 0, 0});
        test::TestDib x1 = test::MakeDib(4, 4, 24, 0, {}, red);
        test::TestDib m = test::MakeDib(16, 16, 1, 0, {0, 0xFFFFFF}, andBits);
        test::TestDib x2 = test::MakeDib(4, 4, 24, 0, {}, other);
        // All three blits fill the same 400-point square; only the source size differs.
        auto blit = [&](test::TestDib& d, int size, uint32_t rop) {
            page.Add(U_EMRSTRETCHDIBITS_set(Rect(100, 100, 500, 500), Pt(100, 100), Pt(400, 400),
                                            Pt(0, 0), Pt(size, size), U_DIB_RGB_COLORS, rop,
                                            d.bmi(), d.cbPx(), d.px()));
        };
        blit(x1, 4, U_SRCINVERT);
        blit(m, 16, U_SRCAND);
        blit(x2, 4, U_SRCINVERT);
        const fs::path pdf = Play({page.Finish()});
        const ImageList list = ListImages(pdf);
        if (same) {
            EXPECT_EQ(list.images, 1) << list.text;
            EXPECT_EQ(list.smasks, 1) << list.text;
            const Raster got = Render(pdf);
            // x 200 lies in the left half of the square (100..300), where the mask is 0 and red
            // shows; x 400 lies in the transparent right half.
            EXPECT_EQ(PixelAt(got, 200, 300), 0xFF0000u);
            EXPECT_EQ(PixelAt(got, 400, 300), 0xFFFFFFu);
        } else {
            EXPECT_EQ(list.images, 3) << list.text;
            EXPECT_EQ(list.smasks, 0) << list.text;
        }
    }
}

// Raster operations without a source and with an inverted source; a constant alpha.
TEST_F(DrawingTest, RasterOperationsAndConstantAlpha) {
    UemfPage page;
    // No source bitmap: BLACKNESS needs none.
    page.Add(U_EMRBITBLT_set(Rect(50, 50, 250, 250), Pt(50, 50), Pt(200, 200), Pt(0, 0),
                             xform_set(1, 0, 0, 1, 0, 0), U_COLORREF{0, 0, 0, 0}, U_DIB_RGB_COLORS,
                             U_BLACKNESS, nullptr, 0, nullptr));
    // 2 by 2 pixels of index 0, each row padded to four bytes, with a single white palette entry;
    // inverted it gives black.
    test::TestDib white = test::MakeDib(2, 2, 8, 0, {0xFFFFFF}, Bytes({0, 0, 0, 0, 0, 0, 0, 0}), 1);
    page.Add(U_EMRBITBLT_set(Rect(300, 50, 500, 250), Pt(300, 50), Pt(200, 200), Pt(0, 0),
                             xform_set(1, 0, 0, 1, 0, 0), U_COLORREF{0, 0, 0, 0}, U_DIB_RGB_COLORS,
                             U_NOTSRCCOPY, white.bmi(), white.cbPx(), white.px()));
    const fs::path pdf = Play({page.Finish()});
    const Raster got = Render(pdf);
    EXPECT_EQ(PixelAt(got, 150, 150), 0x000000u);  // BLACKNESS
    EXPECT_EQ(PixelAt(got, 400, 150), 0x000000u);  // NOTSRCCOPY of white
    // x 275 lies between the blits at 50..250 and 300..500.
    EXPECT_EQ(PixelAt(got, 275, 150), 0xFFFFFFu);  // untouched between
    // Only the NOTSRCCOPY blit is expected to yield an image; BLACKNESS is expected to produce
    // none.
    EXPECT_EQ(ListImages(pdf).images, 1);
}

// A bitmap drawn onto a parallelogram: a square turned by 45 degrees about its centre.
TEST_F(DrawingTest, PlgBltDrawsOntoTheParallelogram) {
    UemfPage page;
    // Two rows of two red pixels (B 0, G 0, R 255), each padded from 6 to 8 bytes.
    test::TestDib red = test::MakeDib(2, 2, 24, 0, {}, Bytes({0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0,
                                                              0, 255, 0, 0}));
    // Source upper-left, upper-right and lower-left land on these three points; the fourth corner
    // follows as (360, 560), a diamond centred on (360, 360).
    const U_POINTL corners[] = {Pt(360, 160), Pt(560, 360), Pt(160, 360)};
    page.Add(U_EMRPLGBLT_set(Rect(160, 160, 560, 560), const_cast<U_POINTL*>(corners), Pt(0, 0),
                             Pt(2, 2), xform_set(1, 0, 0, 1, 0, 0), U_COLORREF{0, 0, 0, 0},
                             U_DIB_RGB_COLORS, Pt(0, 0), U_DIB_RGB_COLORS, red.bmi(), red.cbPx(),
                             red.px(), nullptr, 0, nullptr));
    const Raster got = Render(Play({page.Finish()}));
    EXPECT_EQ(PixelAt(got, 360, 330), 0xFF0000u);  // inside the turned square
    // (200, 200) and (520, 520) are 320 points from the centre in |dx|+|dy|, beyond the diamond's
    // 200.
    EXPECT_EQ(PixelAt(got, 200, 200), 0xFFFFFFu);  // inside the bounds, outside the square
    EXPECT_EQ(PixelAt(got, 520, 520), 0xFFFFFFu);
}

}  // namespace
}  // namespace orvel::helper
