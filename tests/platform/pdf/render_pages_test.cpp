// Pages drawn by the renderer against the same pages drawn by poppler's
// pdftoppm, one small PDF per feature family, at 72 and 150 dpi.
//
// The tolerance: two anti-aliasing rasterisers never agree on the edge
// pixels of shapes and glyphs, and gradients and image filters round
// differently, so pixels may differ a little almost everywhere and a lot on
// edges. A feature drawn wrongly (missing text, a wrong colour, a shape in
// the wrong place, a lost mask) changes whole areas instead. So the mean
// difference over all channels must stay small, and the share of pixels
// off by more than 96 of 255 (a clearly different colour) must stay below
// a few per cent, which thin edges alone never reach at these sizes.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/pdf/instance.h"
#include "tests/platform/pdf/render_compare.h"
#include "tests/platform/pdf/render_fixtures.h"
#include "tests/support/test_support.h"

namespace orvel::test {
namespace {

struct Tolerance {
    double mean;
    double far_share;
    // Pages of real documents are mostly paper: there the share of clearly different
    // pixels is held against the share of ink, so that lost text cannot hide in the margin.
    double ink_share = 0.05;
    double far_of_ink = 1.0;
};

// Families whose drawing differs by design more than the rest.
Tolerance ToleranceFor(const std::string& name) {
    if (name == "libreoffice" || name == "pdflatex")
        return {2.0, 0.01, 0.003, 0.75};
    if (name == "text" || name == "cairo" || name == "ghostscript")
        return {6.0, 0.04};  // glyph edges from two rasterisers
    if (name == "patterns") {
        // poppler places tiling cells one device row off the geometry
        // (Ghostscript agrees with us pixel for pixel), so every cell edge
        // parallel to the x axis differs.
        return {6.0, 0.05};
    }
    return {4.0, 0.03};
}

class FeatureFamily : public ::testing::TestWithParam<std::string> {
protected:
    pdf::Instance instance_;
    TempDir dir_;
};

TEST_P(FeatureFamily, MatchesPopplerAt72And150Dpi) {
    const RenderFixture f{GetParam(), WriteFeatureFixture(GetParam(), dir_.path())};
    ASSERT_FALSE(f.pdf.empty()) << "the fixture could not be made";
    const Tolerance tolerance = ToleranceFor(f.name);
    for (double dpi : {72.0, 150.0}) {
        SCOPED_TRACE(f.name + " at " + std::to_string(static_cast<int>(dpi)) + " dpi");
        pdf::RenderReport report;
        const Raster ours = DrawPage(f.pdf, 0, dpi, pdf::RenderColour::kRGB, pdf::kSmoothAll, &report);
        const Raster theirs = PopplerPage(f.pdf, 0, dpi);
        ASSERT_GT(theirs.width, 0) << "pdftoppm failed";
        // The page must show something, or every comparison would pass.
        EXPECT_GT(theirs.inkShare(), tolerance.ink_share);
        const Difference d = Compare(ours, theirs);
        EXPECT_LE(d.size_mismatch, 1) << Describe(d);
        EXPECT_LT(d.mean, tolerance.mean) << Describe(d);
        EXPECT_LT(d.far_share, tolerance.far_share) << Describe(d);
        EXPECT_LT(d.far_share, tolerance.far_of_ink * theirs.inkShare()) << Describe(d);
        // As much ink as poppler's page: text or rules left out would show here first.
        EXPECT_NEAR(ours.inkShare(), theirs.inkShare(), 0.25 * theirs.inkShare());
        EXPECT_EQ(report.failed_elements, 0);
        EXPECT_EQ(report.missing_glyphs, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Render, FeatureFamily, ::testing::ValuesIn(FeatureFamilies()),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace orvel::test
