// Pages that cost a renderer most of its time, drawn the quick way: Type3
// text from glyphs kept once drawn, large pictures and soft masks reduced
// to the size they come out at. Type3 text must look as drawn glyph by
// glyph, pictures as poppler's pdftoppm draws them (the tolerances of
// render_pages_test.cpp).
#include <gtest/gtest.h>

#include <cmath>

#include "platform/pdf/document.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/render/page_render.h"
#include "tests/engine/clip_grid_page.h"
#include "tests/engine/masked_clips_page.h"
#include "tests/platform/pdf/render_compare.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/tall_jpeg_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::test {
namespace {

// The page drawn by our renderer at `dpi` with `options`, on white.
Raster Draw(const std::filesystem::path& path, double dpi, const pdf::RenderOptions& options,
            pdf::RenderReport* report) {
    auto doc = pdf::Document::Open(path);
    const pdf::Page page = doc->page(0);
    const pdf::FixedMatrix device = pdf::PageDeviceMatrix(page, dpi);
    const pdf::RenderLayout layout = pdf::MeasurePage(page, device);
    std::vector<std::uint8_t> pixels(layout.bytes(), 255);
    pdf::PageRenderer renderer(*doc, options);
    *report = renderer.Render(page, device, layout.target(pixels.data()));
    Raster raster;
    raster.width = layout.width;
    raster.height = layout.height;
    for (int y = 0; y < layout.height; ++y) {
        const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * layout.stride;
        raster.pixels.insert(raster.pixels.end(), row, row + 3 * layout.width);
    }
    return raster;
}

class CostlyPages : public ::testing::Test {
protected:
    pdf::Instance instance_;
    TempDir dir_;
};

TEST_F(CostlyPages, Type3TextFromKeptGlyphsLooksAsDrawnEachTime) {
    PdfBuilder pdf;
    constexpr int kLines = 6;
    AddType3TextPage(pdf, kLines);
    const auto path = dir_.path() / "type3-text.pdf";
    pdf.save(path);
    constexpr int kCharacters = kLines * 80 + 4 * 60;
    for (double dpi : {72.0, 150.0}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(dpi)) + " dpi");
        pdf::RenderOptions each_time;
        each_time.keep_type3_glyphs = false;
        pdf::RenderReport plain_report, kept_report;
        const Raster plain = Draw(path, dpi, each_time, &plain_report);
        const Raster kept = Draw(path, dpi, {}, &kept_report);
        EXPECT_EQ(plain_report.type3_glyphs_drawn, kCharacters);
        // 26 bitmap glyphs at three sizes and two path glyphs, each at no more than 16
        // quarter-pixel positions.
        EXPECT_LE(kept_report.type3_glyphs_drawn, (26 * 3 + 2) * 16);
        EXPECT_LT(kept_report.type3_glyphs_drawn, kCharacters / 2);
        EXPECT_TRUE(kept_report.complete());
        // Kept glyphs land within an eighth of a pixel of their place: only the grey of
        // edges differs, never a whole pixel.
        const Difference d = Compare(kept, plain);
        EXPECT_EQ(d.size_mismatch, 0);
        EXPECT_LT(d.mean, 4.0) << Describe(d);
        EXPECT_LT(d.far_share, 0.005) << Describe(d);
        EXPECT_GT(kept.inkShare(), 0.05);
    }
}

struct PicturePage {
    const char* name;
    std::function<void(PdfBuilder&)> build;
};

TEST_F(CostlyPages, LargePicturesAndMasksReducedMatchPoppler) {
    const PicturePage rows[] = {
        // Two pictures of many more pixels than the page, one mostly off the page.
        {"large-pictures", [](PdfBuilder& p) { AddLargeImagesPage(p, 1800, 1200); }},
        // A picture under a soft mask of another size, far wider than the page.
        {"wide-soft-mask", [](PdfBuilder& p) { AddSoftMaskedImagePage(p, 600, 400, 6000, 800); }},
    };
    for (const PicturePage& row : rows) {
        PdfBuilder pdf;
        row.build(pdf);
        const auto path = dir_.path() / (std::string(row.name) + ".pdf");
        pdf.save(path);
        for (double dpi : {72.0, 150.0}) {
            SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(static_cast<int>(dpi)) +
                         " dpi");
            pdf::RenderReport report;
            const Raster ours = Draw(path, dpi, {}, &report);
            EXPECT_TRUE(report.complete());
            const Raster theirs = PopplerPage(path, 0, dpi);
            ASSERT_GT(theirs.width, 0) << "pdftoppm failed";
            EXPECT_GT(theirs.inkShare(), 0.3);
            const Difference d = Compare(ours, theirs);
            EXPECT_LE(d.size_mismatch, 1) << Describe(d);
            // poppler's reduction keeps the edges of the picture's blocks hard where ours
            // blends them over a pixel: edges differ, a misplaced block would differ more.
            EXPECT_LT(d.mean, 8.0) << Describe(d);
            EXPECT_LT(d.far_share, 0.05) << Describe(d);
        }
    }
}

// A JPEG of many more pixels than it covers, decoded reduced when asked for, looks as poppler
// draws it no worse than a whole decode does; a JPEG drawn at its size or larger, and one
// whose own header disagrees with its dictionary, are decoded whole.
TEST_F(CostlyPages, LargeJpegDrawnSmallDecodedReducedMatchesPoppler) {
    pdf::RenderOptions reduced;
    reduced.reduced_jpeg_decoding = true;
    for (const char* space : {"DeviceCMYK", "DeviceRGB", "DeviceGray"}) {
        PdfBuilder pdf;
        AddLargeJpegDrawnSmallPage(pdf, 1600, space);
        const auto path = dir_.path() / (std::string(space) + ".pdf");
        pdf.save(path);
        // 1600 pixels into 100 and 208 device pixels: decoded at 1/8 and 1/2.
        for (double dpi : {72.0, 150.0}) {
            SCOPED_TRACE(std::string(space) + " at " + std::to_string(static_cast<int>(dpi)) +
                         " dpi");
            pdf::RenderReport whole_report, reduced_report;
            const Raster whole = Draw(path, dpi, {}, &whole_report);
            const Raster small = Draw(path, dpi, reduced, &reduced_report);
            EXPECT_TRUE(reduced_report.complete());
            EXPECT_EQ(whole_report.images_decoded_reduced, 0);
            EXPECT_EQ(reduced_report.images_decoded_reduced, 1);  // the large one alone
            const Raster theirs = PopplerPage(path, 0, dpi);
            ASSERT_GT(theirs.width, 0) << "pdftoppm failed";
            const Difference to_whole = Compare(whole, theirs);
            const Difference to_reduced = Compare(small, theirs);
            EXPECT_LE(to_reduced.size_mismatch, 1) << Describe(to_reduced);
            EXPECT_LT(to_reduced.mean, to_whole.mean + 1.0)
                << Describe(to_reduced) << " against " << Describe(to_whole);
            EXPECT_LT(to_reduced.far_share, 0.05) << Describe(to_reduced);
            const Difference between = Compare(small, whole);
            EXPECT_LT(between.mean, 3.0) << Describe(between);
        }
    }
    // The JPEG holds 1000 x 3000 RGB pixels where the dictionary says 1000 x 1000 CMYK.
    PdfBuilder pdf;
    AddTallJpegPage(pdf, 1000, 3000, 1000);
    const auto path = dir_.path() / "tall.pdf";
    pdf.save(path);
    // 1000 pixels into 250: a reduced decode is asked for and refused.
    pdf::RenderReport whole_report, reduced_report;
    const Raster whole = Draw(path, 36, {}, &whole_report);
    const Raster small = Draw(path, 36, reduced, &reduced_report);
    EXPECT_EQ(reduced_report.images_decoded_reduced, 0);
    EXPECT_EQ(small.pixels, whole.pixels);
}

// Shapes under a clip of thousands of squares: drawn one by one, each through the whole
// clip, such a page took a minute at 72 dpi. Drawn together into one picture painted
// through the clip once, they look as drawn one by one (only the grey of the clip's edges
// may differ), and as pdftoppm draws them where its edges agree (no shape across the whole
// grid). A clip of a few sub-paths, and shapes under a blend mode (which cannot be drawn
// apart from the page), are drawn one by one.
TEST_F(CostlyPages, ShapesUnderAClipOfThousandsOfSquaresAreClippedOnce) {
    std::string blended = ClipGridPage{.shapes = 300, .covering = 4}.Content();
    blended.replace(blended.find("W n\n"), 4, "W n\n/Multiply gs\n");
    const struct {
        const char* name;
        std::string content;
        int drawn_once;
        bool as_poppler;
    } cases[] = {
        {"thousands of squares", ClipGridPage{}.Content(), 1, true},
        {"thousands of squares and triangles over them", ClipGridPage{.covering = 40}.Content(),
         1, false},
        {"twelve squares", ClipGridPage{.columns = 4, .rows = 3, .shapes = 30}.Content(), 0,
         true},
        {"thousands of squares, blended", blended, 0, false},
    };
    pdf::RenderOptions one_by_one;
    one_by_one.clip_runs_drawn_once = false;
    for (const auto& c : cases) {
        PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addResource("ExtGState", "Multiply", "<< /BM /Multiply >>");
        pdf.addPage(c.content);
        const auto path = dir_.path() / "clip-grid.pdf";
        pdf.save(path);
        for (double dpi : {72.0, 100.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(dpi)) +
                         " dpi");
            pdf::RenderReport report, plain_report;
            const Raster ours = Draw(path, dpi, {}, &report);
            EXPECT_TRUE(report.complete());
            EXPECT_EQ(report.clipped_runs_drawn_once, c.drawn_once);
            const Raster plain = Draw(path, dpi, one_by_one, &plain_report);
            EXPECT_EQ(plain_report.clipped_runs_drawn_once, 0);
            EXPECT_GT(plain.inkShare(), 0.001);
            const Difference d = Compare(ours, plain);
            EXPECT_EQ(d.size_mismatch, 0);
            EXPECT_LT(d.mean, 1.0) << Describe(d);
            EXPECT_LT(d.far_share, 0.002) << Describe(d);
            if (!c.as_poppler)
                continue;
            const Raster theirs = PopplerPage(path, 0, dpi);
            ASSERT_GT(theirs.width, 0) << "pdftoppm failed";
            const Difference p = Compare(ours, theirs);
            EXPECT_LE(p.size_mismatch, 1) << Describe(p);
            EXPECT_LT(p.mean, 2.0) << Describe(p);
            EXPECT_LT(p.far_share, 0.02) << Describe(p);
        }
    }
}

// Hundreds of small fills under a few luminosity soft masks, each fill inside clips of the
// whole page and of its mask's rows: drawn for every fill over those clips, the masks took
// minutes for such a page. Each mask is drawn twice at most (over the first fill, then over
// the whole page) and kept, and the page looks as with the mask drawn for every fill. In
// the middle of each fill the colour is the fill's over white through the grey of the
// mask's band read through its calculator transfer function, as pdftoppm draws it.
TEST_F(CostlyPages, FillsUnderSoftMasksPaintThroughMasksDrawnOnce) {
    const MaskedClipsPage page{.masks = 4, .fills = 400, .bands = 24};
    PdfBuilder pdf;
    page.Add(pdf);
    const auto path = dir_.path() / "masked-clips.pdf";
    pdf.save(path);
    pdf::RenderOptions each_time;
    each_time.keep_soft_masks = false;
    pdf::RenderReport report, each_report;
    const Raster ours = Draw(path, 72, {}, &report);
    const Raster plain = Draw(path, 72, each_time, &each_report);
    EXPECT_TRUE(report.complete());
    EXPECT_LE(report.soft_masks_drawn, 2 * page.masks);
    EXPECT_EQ(each_report.soft_masks_drawn, page.fills);
    EXPECT_EQ(ours.pixels, plain.pixels);
    const Raster theirs = PopplerPage(path, 0, 72);
    ASSERT_EQ(theirs.width, ours.width) << "pdftoppm failed";
    int checked = 0;
    for (int k = 0, turn = 0; k < page.masks; ++k) {
        for (int i = 0; i < page.FillsOf(k); ++i, ++turn) {
            const auto [x, y, w, h] = page.FillBox(k, i);
            const double cx = x + w / 2, cy = y + h / 2;
            const double band = cx / page.BandWidth();
            if (band - std::floor(band) < 0.2 || band - std::floor(band) > 0.8)
                continue;  // near the edge of a band
            const double m = MaskedClipsPage::Transfer(page.BandGrey(k, static_cast<int>(band)));
            const auto colour = MaskedClipsPage::FillColour(turn);
            const int px = static_cast<int>(cx), py = static_cast<int>(792 - cy);
            for (int c = 0; c < 3; ++c) {
                const double expected = 255 * (colour[c] * m + 1 - m);
                EXPECT_NEAR(ours.at(px, py, c), expected, 3)
                    << "mask " << k << " fill " << i << " channel " << c;
                EXPECT_NEAR(theirs.at(px, py, c), expected, 3)
                    << "pdftoppm: mask " << k << " fill " << i << " channel " << c;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, page.fills / 2);
}

// A picture of 24 million white pixels drawn into one device pixel stays white.
TEST_F(CostlyPages, HugePictureDrawnTinyKeepsItsTone) {
    PdfBuilder pdf;
    const int w = 6000, h = 4000;
    pdf.addImage("White", {.width = w, .height = h, .bitsPerComponent = 1,
                           .colorSpace = "DeviceGray",
                           .samples = std::string(static_cast<std::size_t>(w / 8) * h, '\xFF')});
    pdf.addPage("0 g 0 0 20 20 re f q 1 0 0 1 9 9 cm /White Do Q", {.mediaBox = {0, 0, 20, 20}});
    const auto path = dir_.path() / "tiny.pdf";
    pdf.save(path);
    pdf::RenderReport report;
    const Raster page = Draw(path, 72, {}, &report);
    EXPECT_TRUE(report.complete());
    // One device pixel: x 9, row 10 from the top.
    EXPECT_GT(page.at(9, 10), 240);
    EXPECT_LT(page.at(2, 2), 10);
}

// What ends a cycle must not end content that only repeats itself: a form drawn under a
// soft mask whose content sets the same mask again, and a Type3 glyph shown twice, are
// drawn.
TEST_F(CostlyPages, RepeatedMasksAndGlyphsAreNoCycles) {
    PdfBuilder pdf;
    const int group = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 60 60] /Group << /S /Transparency >> >>",
        "1 g 0 0 60 60 re f");
    pdf.addResource("ExtGState", "M",
                    "<< /SMask << /S /Luminosity /G " + std::to_string(group) + " 0 R >> >>");
    pdf.addForm("F", "/M gs 1 0 0 rg 0 0 20 20 re f", {0, 0, 60, 60}, std::nullopt, {"M"});
    AddCapitalsType3Font(pdf, "T3");
    pdf.addPage("q /M gs /F Do Q q /M gs 0 0 1 rg 0 20 20 20 re f Q "
                "BT /T3 20 Tf 30 0 Td (AA) Tj ET",
                {.mediaBox = {0, 0, 60, 60}});
    const auto path = dir_.path() / "repeats.pdf";
    pdf.save(path);
    pdf::RenderReport report;
    const Raster page = Draw(path, 72, {}, &report);
    EXPECT_EQ(report.skipped_nesting, 0);
    // Red from the form under the mask (y grows down: the bottom rows).
    EXPECT_GT(page.at(10, 50, 0), 200);
    EXPECT_LT(page.at(10, 50, 1), 60);
    // Blue beside it, under the same mask.
    EXPECT_GT(page.at(10, 30, 2), 200);
    EXPECT_LT(page.at(10, 30, 0), 60);
    // Both glyphs.
    EXPECT_LT(page.at(35, 55, 0), 60);
    EXPECT_LT(page.at(47, 55, 0), 60);
}

}  // namespace
}  // namespace orvel::test
