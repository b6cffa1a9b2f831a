// The bitmap contract of the page renderer: the size query, stride and
// padding, the caller's fill, grey output, smoothing, rotation and crop
// boxes, rectangles of a page, refused targets.
#include <gtest/gtest.h>

#include "platform/pdf/document.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/render/page_render.h"
#include "tests/platform/pdf/render_compare.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

using test::PdfBuilder;
using test::PdfRect;
using test::Raster;

// An asymmetric page: a red bar along the bottom, a blue block at the top
// left of the media box, a black diagonal and a word, so that a wrong
// rotation or crop shows.
std::string AsymmetricContent(const PdfRect& box) {
    // Width and height come from the box passed in, so every mark is placed relative to it. For
    // {0, 0, 300, 200} the bar is 300 x 25 at the bottom, the blue block is 75 x 50 with its lower
    // edge at y 133.33, and the word starts at (150, 66.67).
    const double w = box.urx - box.llx, h = box.ury - box.lly;
    // std::to_string prints six decimals, which the content stream reads as ordinary real numbers.
    auto n = [](double v) { return std::to_string(v); };
    return "1 0 0 rg " + n(box.llx) + " " + n(box.lly) + " " + n(w) + " " + n(h / 8) + " re f\n" +
           "0 0 1 rg " + n(box.llx + 4) + " " + n(box.ury - h / 3) + " " + n(w / 4) + " " +
           n(h / 4) + " re f\n" + "0 g 3 w " + n(box.llx) + " " + n(box.lly) + " m " +
           n(box.urx) + " " + n(box.ury) + " l S\n" + "BT /F1 14 Tf " + n(box.llx + w / 2) + " " +
           n(box.lly + h / 3) + " Td (Up) Tj ET\n";
}

class RenderTargetTest : public ::testing::Test {
protected:
    // Every page gets Helvetica as resource F1, because AsymmetricContent and the line test select
    // it with /F1.
    std::filesystem::path Write(const std::string& name, const std::string& content,
                                const test::PageOptions& options) {
        PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage(content, options);
        const auto path = dir_ / name;
        pdf.save(path);
        return path;
    }

    Instance instance_;
    test::TempDir dir_;
};

struct Geometry {
    const char* name;
    PdfRect media;
    int rotate;
    std::optional<PdfRect> crop;
};

TEST_F(RenderTargetTest, OddSizesRotationsAndCropBoxesMatchPoppler) {
    // The rows cover a width of fractional points, each quarter rotation, a crop inside the media
    // box, and a crop combined with a rotation on a media box that does not start at the origin.
    const Geometry rows[] = {
        {"odd-width", {0, 0, 101.3, 77.7}, 0, std::nullopt},
        {"rotate-90", {0, 0, 151.7, 93.1}, 90, std::nullopt},
        {"rotate-180", {0, 0, 151.7, 93.1}, 180, std::nullopt},
        {"rotate-270", {0, 0, 151.7, 93.1}, 270, std::nullopt},
        {"crop", {0, 0, 200, 160}, 0, PdfRect{33.3, 21.1, 170.9, 140.2}},
        {"crop-rotated", {10, 20, 210, 180}, 90, PdfRect{30, 40, 190, 150}},
    };
    for (const Geometry& g : rows) {
        // The content is drawn inside the crop box when there is one, so all the asymmetric marks
        // stay visible and a wrong crop or rotation moves them.
        const PdfRect content_box = g.crop.value_or(g.media);
        const auto pdf = Write(std::string(g.name) + ".pdf", AsymmetricContent(content_box),
                               {.mediaBox = g.media, .cropBox = g.crop, .rotate = g.rotate});
        auto doc = Document::Open(pdf);
        for (double dpi : {72.0, 150.0}) {
            SCOPED_TRACE(std::string(g.name) + " at " + std::to_string(dpi));
            const RenderLayout layout =
                MeasurePage(doc->page(0), PageDeviceMatrix(doc->page(0), dpi));
            // The stride is the RGB row rounded up to a multiple of 4. It is at least 3 bytes per
            // pixel and less than 4 bytes beyond that; for a width of 101 it is 304.
            EXPECT_EQ(layout.stride % 4, 0u);
            EXPECT_GE(layout.stride, static_cast<std::size_t>(layout.width) * 3);
            EXPECT_LT(layout.stride, static_cast<std::size_t>(layout.width) * 3 + 4);
            const Raster ours = test::DrawPage(pdf, 0, dpi);
            const Raster theirs = test::PopplerPage(pdf, 0, dpi);
            // The measured size must match the bitmap actually drawn, so a caller can size its
            // buffer from MeasurePage.
            EXPECT_EQ(ours.width, layout.width);
            EXPECT_EQ(ours.height, layout.height);
            const test::Difference d = test::Compare(ours, theirs);
            EXPECT_LE(d.size_mismatch, 1) << test::Describe(d);
            // These are the same limits the feature-family test allows text pages, since the
            // asymmetric page also draws a word.
            EXPECT_LT(d.mean, 6.0) << test::Describe(d);
            EXPECT_LT(d.far_share, 0.04) << test::Describe(d);
        }
    }
}

TEST_F(RenderTargetTest, GreyOutputMatchesPopplerGrey) {
    // The page has pure red, green and blue squares and a bar set with the CMYK operator k, so
    // grey output is checked for both colour models.
    const auto pdf = Write("grey.pdf",
                           "1 0 0 rg 10 10 60 60 re f 0 1 0 rg 80 10 60 60 re f 0 0 1 rg 150 10 "
                           "60 60 re f 0.2 0.4 0.6 0.1 k 10 80 200 30 re f",
                           {.mediaBox = {0, 0, 220, 120}});
    for (double dpi : {72.0, 150.0}) {
        const Raster ours = test::DrawPage(pdf, 0, dpi, RenderColour::kGray);
        const Raster theirs = test::PopplerPage(pdf, 0, dpi, true);
        // Both rasters must be one channel, or Compare would not be comparing grey with grey.
        ASSERT_EQ(ours.channels, 1);
        ASSERT_EQ(theirs.channels, 1);
        // poppler takes the grey of CMYK from the inks, we from the RGB the
        // inks print as: the CMYK bar differs by a few levels.
        const test::Difference d = test::Compare(ours, theirs);
        EXPECT_LT(d.mean, 3.0) << test::Describe(d);
        EXPECT_LT(d.far_share, 0.01) << test::Describe(d);
    }
}

TEST_F(RenderTargetTest, SmoothingOffLeavesNoIntermediateGreyOnBlackLines) {
    const auto pdf = Write("lines.pdf",
                           "0 g 1.3 w 5 5 m 95 63 l S 10 60 m 90 20 40 90 20 10 c S "
                           "BT /F1 17 Tf 10 30 Td (Ag) Tj ET",
                           {.mediaBox = {0, 0, 100, 70}});
    // This counts the bytes that are neither 0 nor 255. Black on white without smoothing gives
    // only those two values, so any other byte shows that anti-aliasing took place.
    auto intermediate = [](const Raster& r) {
        int count = 0;
        for (std::uint8_t v : r.pixels)
            count += (v != 0 && v != 255) ? 1 : 0;
        return count;
    };
    for (RenderColour colour : {RenderColour::kRGB, RenderColour::kGray}) {
        // Flags of 0 turn off every kind of smoothing.
        EXPECT_EQ(intermediate(test::DrawPage(pdf, 0, 150, colour, 0)), 0);
        // Full smoothing must produce clearly more than a few grey bytes, so the zero above means
        // smoothing was really turned off and not just that the page came out empty.
        EXPECT_GT(intermediate(test::DrawPage(pdf, 0, 150, colour, kSmoothAll)), 50);
        // Lines alone unsmoothed, text still smoothed: grey only around glyphs.
        EXPECT_GT(intermediate(test::DrawPage(pdf, 0, 150, colour, kSmoothText)), 0);
    }
}

TEST_F(RenderTargetTest, PaddingAndTheCallersFillAreKept) {
    // 101 pixels wide at 72 dpi: 303 bytes of pixels, one byte of padding.
    const auto pdf = Write("fill.pdf", "0 g 10 10 20 20 re f", {.mediaBox = {0, 0, 101, 50}});
    auto doc = Document::Open(pdf);
    const Page page = doc->page(0);
    const FixedMatrix device = PageDeviceMatrix(page, 72);
    for (RenderColour colour : {RenderColour::kRGB, RenderColour::kGray}) {
        const RenderLayout layout = MeasurePage(page, device, colour);
        ASSERT_EQ(layout.width, 101);
        ASSERT_EQ(layout.height, 50);
        const std::size_t bpp = colour == RenderColour::kRGB ? 3 : 1;
        // For RGB this is (303 + 3) / 4 * 4 = 304, and for grey (101 + 3) / 4 * 4 = 104.
        EXPECT_EQ(layout.stride, (101 * bpp + 3) / 4 * 4);
        std::vector<std::uint8_t> pixels(layout.bytes());
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const std::size_t x = i % layout.stride;
            // x is the byte within the row. Padding gets 0xAB, grey pixels get 90, and RGB pixels
            // get 30, 200, 30, where x % 3 == 1 is the green byte.
            pixels[i] = x >= 101 * bpp ? 0xAB : (bpp == 1 ? 90 : std::uint8_t(x % 3 == 1 ? 200 : 30));
        }
        PageRenderer renderer(*doc);
        const RenderReport report = renderer.Render(page, device, layout.target(pixels.data()));
        EXPECT_TRUE(report.complete());
        for (int y = 0; y < layout.height; ++y) {
            // The renderer must write only the pixel bytes of each row and never the padding after
            // them.
            for (std::size_t x = 101 * bpp; x < layout.stride; ++x)
                ASSERT_EQ(pixels[y * layout.stride + x], 0xAB) << "padding written";
        }
        // Row 0 is the top: the square sits 10 to 30 points above the bottom.
        const std::uint8_t* inside = &pixels[(50 - 20) * layout.stride + 20 * bpp];
        // At 72 dpi one point is one pixel, so row 5 (45 points up) at column 80 is outside the
        // square. It must keep the caller's fill, which shows the renderer does not paint the
        // paper.
        const std::uint8_t* outside = &pixels[5 * layout.stride + 80 * bpp];
        EXPECT_EQ(inside[0], 0);
        if (bpp == 3) {
            EXPECT_EQ(outside[0], 30);
            EXPECT_EQ(outside[1], 200);
            EXPECT_EQ(outside[2], 30);
        } else {
            EXPECT_EQ(outside[0], 90);
        }
    }
}

TEST_F(RenderTargetTest, RectangleOfPageEqualsThatPartOfTheWholePage) {
    const auto pdf = Write("part.pdf", AsymmetricContent({0, 0, 300, 200}),
                           {.mediaBox = {0, 0, 300, 200}});
    auto doc = Document::Open(pdf);
    const Page page = doc->page(0);
    const FixedMatrix whole = PageDeviceMatrix(page, 150);
    const RenderLayout layout = MeasurePage(page, whole);
    // Both buffers start white, so paper that the renderer leaves untouched compares equal.
    std::vector<std::uint8_t> full(layout.bytes(), 255);
    PageRenderer renderer(*doc);
    renderer.Render(page, whole, layout.target(full.data()));

    // The window at (120, 70), 200 x 150 pixels: the same matrix moved.
    const FixedMatrix shift{kFixedOne, 0, 0, kFixedOne, -120 * kFixedOne, -70 * kFixedOne};
    const FixedMatrix part = PageDeviceMatrix(page, 150, &shift);
    // A stride of 600 is 200 pixels times 3 bytes. It is already a multiple of 4, so this window
    // has no padding.
    const RenderTarget window_target{nullptr, 200, 150, 600, RenderColour::kRGB};
    std::vector<std::uint8_t> window(window_target.stride * window_target.height, 255);
    RenderTarget t = window_target;
    t.pixels = window.data();
    renderer.Render(page, part, t);
    // The window's outermost pixels may differ a little: cairo cuts shapes
    // at the surface's edge before it rasterises them.
    int worst = 0;
    // The loops skip the outer row at the top and bottom, and with x counting bytes from 3 to 596
    // they skip the outer pixel at each side.
    for (int y = 1; y < 149; ++y) {
        for (int x = 3; x < 597; ++x) {
            const int a = window[y * 600 + x];
            // The matching byte of the full page lies 70 rows down and 120 pixels, or 360 bytes,
            // in.
            const int b = full[(y + 70) * layout.stride + 120 * 3 + x];
            worst = std::max(worst, std::abs(a - b));
        }
    }
    EXPECT_LE(worst, 2);
}

TEST_F(RenderTargetTest, TargetsItCannotDrawAreRefused) {
    const auto pdf = Write("refuse.pdf", "0 g 0 0 10 10 re f", {.mediaBox = {0, 0, 100, 100}});
    auto doc = Document::Open(pdf);
    const Page page = doc->page(0);
    const FixedMatrix device = PageDeviceMatrix(page, 72);
    std::vector<std::uint8_t> pixels(300 * 100);
    // The lambda returns the code of the Error thrown, or kGeneral when rendering succeeds, so a
    // target that is accepted fails the expectation it is checked against.
    auto code = [&](const RenderTarget& t, RenderOptions options = {}) {
        try {
            PageRenderer(*doc, options).Render(page, device, t);
        } catch (const Error& e) {
            return e.code();
        }
        return ErrorCode::kGeneral;
    };
    // A null pixel buffer, a stride of 299 bytes where 100 RGB pixels need 300, and a width of
    // zero are each refused as kRange.
    EXPECT_EQ(code({nullptr, 100, 100, 300}), ErrorCode::kRange);
    EXPECT_EQ(code({pixels.data(), 100, 100, 299}), ErrorCode::kRange);
    EXPECT_EQ(code({pixels.data(), 0, 100, 300}), ErrorCode::kRange);
    RenderOptions small;
    small.max_pixels = 9999;
    // 100 x 100 is 10000 pixels, one more than max_pixels allows, so this call fails with kLimit
    // rather than kRange.
    EXPECT_EQ(code({pixels.data(), 100, 100, 300}, small), ErrorCode::kLimit);
    // A crop box of less than a pixel gives no bitmap at all.
    EXPECT_TRUE(MeasurePage(page, PageDeviceMatrix(page, 0.5)).empty());
}

TEST_F(RenderTargetTest, OptionalContentOffByDefaultIsLeftOutAndReported) {
    PdfBuilder pdf;
    // The group is listed under /OFF in the default configuration /D, so it starts hidden. The
    // page reaches it through the Properties name L that the /OC marked content uses.
    const int off = pdf.addObject("<< /Type /OCG /Name (Off) >>");
    pdf.setCatalogEntry("OCProperties", "<< /OCGs [" + std::to_string(off) + " 0 R] /D << /OFF [" +
                                            std::to_string(off) + " 0 R] >> >>");
    pdf.addResource("Properties", "L", std::to_string(off) + " 0 R");
    pdf.addPage("/OC /L BDC 0 g 0 0 50 50 re f EMC", {.mediaBox = {0, 0, 50, 50}});
    auto doc = Document::OpenMemory(pdf.saveToString(), "oc");
    const Page page = doc->page(0);
    const FixedMatrix device = PageDeviceMatrix(page, 72);
    for (bool honour : {true, false}) {
        // A stride of 152 is 50 RGB pixels (150 bytes) rounded up to a multiple of 4.
        std::vector<std::uint8_t> pixels(152 * 50, 255);
        RenderOptions options;
        options.optional_content = honour;
        const RenderReport report =
            PageRenderer(*doc, options).Render(page, device, {pixels.data(), 50, 50, 152});
        // Byte 75 of row 25 is the red byte of the middle pixel. It stays white only when optional
        // content is honoured and the square is left out.
        EXPECT_EQ(pixels[25 * 152 + 75], honour ? 255 : 0);
        // Only one marked section is hidden, and only when the group is honoured, so the count is
        // exactly 1 or 0.
        EXPECT_EQ(report.hidden_optional, honour ? 1 : 0);
        EXPECT_TRUE(report.complete());
    }
}

}  // namespace
}  // namespace orvel::pdf
