// An EMF that LibreOffice exports from a drawing (shapes, curves, a gradient and a photo),
// played by Helper, looks like LibreOffice's own PDF of the same drawing.
#include <gtest/gtest.h>

#include <cmath>

#include "helper/page_loop.h"
#include "platform/image/codec.h"
#include "tests/core/core_test_env.h"
#include "tests/helper/uemf_page.h"
#include "tests/platform/pdf/render_compare.h"
#include "tests/support/office.h"

namespace orvel::helper {
namespace {

namespace fs = std::filesystem;

// A "photo": smooth colour fields with a disc, 96 x 96 pixels, as PNG.
std::string PhotoPng() {
    image::Image photo(96, 96, 24);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            const bool disc = (x - 48) * (x - 48) + (y - 40) * (y - 40) < 400;
            photo.SetPixelColor(x, y, image::RgbQuad{uint8_t(disc ? 30 : 200 - y), uint8_t(80 + x),
                                                     uint8_t(disc ? 220 : 60 + y), 0});
        }
    return test::Base64(image::Encode(photo, image::Format::kPng));
}

std::string Drawing() {
    return R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
     width="200mm" height="150mm" viewBox="0 0 2000 1500">
  <defs>
    <linearGradient id="g" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/>
    </linearGradient>
  </defs>
  <rect x="0" y="0" width="2000" height="1500" fill="#ffffff" stroke="#000000" stroke-width="10"/>
  <rect x="100" y="100" width="700" height="400" fill="url(#g)"/>
  <ellipse cx="1400" cy="300" rx="350" ry="200" fill="#00a000" stroke="#000000" stroke-width="20"/>
  <path d="M 100 1300 C 400 700, 800 1500, 1100 900" fill="none" stroke="#800080" stroke-width="40"/>
  <polygon points="1200,1400 1500,800 1900,1400" fill="#ffa000"/>
  <image x="200" y="650" width="600" height="600" xlink:href="data:image/png;base64,)svg" +
           PhotoPng() + R"svg("/>
</svg>
)svg";
}

// LibreOffice starts once for the program: the drawing is exported as EMF and as PDF in
// the suite's set-up.
class EmfExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        const fs::path svg = dir_->path() / "drawing.svg";
        test::WriteFileBytes(svg, Drawing());
        emf_ = test::OfficeConvert(svg, "emf", dir_->path() / "emf");
        pdf_ = test::OfficeConvert(svg, "pdf", dir_->path() / "pdf");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static inline test::TempDir* dir_ = nullptr;
    static inline test::OfficeResult emf_, pdf_;
    test::IsolatedHome home_;
};

TEST_F(EmfExportTest, PlaysLikeLibreOfficesOwnPdf) {
    ASSERT_TRUE(emf_.ok) << emf_.log;
    ASSERT_TRUE(pdf_.ok) << pdf_.log;
    const fs::path spool = home_.path() / "job.spl", out = home_.path() / "out.pdf";
    test::WriteFileBytes(spool, test::SpoolOf({test::ReadFileBytes(emf_.output)}));
    ConvertHooks hooks;
    hooks.stopRequested = [] { return false; };
    ASSERT_EQ(PlaySpoolFile(spool.string(), out.string(), PrintPdfSettings{}, std::nullopt, hooks),
              ConvertResult::Saved);
    EXPECT_EQ(test::RunCommand({"qpdf", "--check", out.string()}).exitCode, 0);
    const test::Raster ours = test::PopplerPage(out, 0, 24);
    const test::Raster theirs = test::PopplerPage(pdf_.output, 0, 24);
    ASSERT_GT(ours.width, 0);
    // LibreOffice writes the EMF's frame around the drawing's shapes, so the played page is
    // the part of LibreOffice's page those shapes cover: it is found by the offset that
    // matches best.
    ASSERT_LE(ours.width, theirs.width);
    ASSERT_LE(ours.height, theirs.height);
    auto blockDiff = [&](int ox, int oy, int step) {
        double sum = 0;
        for (int y = 0; y < ours.height; y += step)
            for (int x = 0; x < ours.width; x += step)
                for (int c = 0; c < 3; ++c)
                    sum += std::abs(ours.at(x, y, c) - theirs.at(x + ox, y + oy, c));
        return sum;
    };
    int bestX = 0, bestY = 0;
    double best = -1;
    for (int oy = 0; oy <= theirs.height - ours.height; ++oy)
        for (int ox = 0; ox <= theirs.width - ours.width; ++ox)
            if (const double d = blockDiff(ox, oy, 3); best < 0 || d < best)
                best = d, bestX = ox, bestY = oy;
    // Compared in blocks of 8 x 8 pixels (about 8.5 mm): the EMF gives the gradient as bands
    // of polygons and the photo as a bitmap at its own resolution, and both rasterisers
    // antialias edges their own way, so single pixels differ; a shape, colour or picture
    // that is missing or misplaced changes whole blocks. Bounds: mean difference of block
    // means at most 10 of 255, no block off by more than 64.
    const int bw = ours.width / 8, bh = ours.height / 8;
    double total = 0, worst = 0;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx)
            for (int c = 0; c < 3; ++c) {
                double a = 0, b = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        a += ours.at(bx * 8 + x, by * 8 + y, c);
                        b += theirs.at(bx * 8 + x + bestX, by * 8 + y + bestY, c);
                    }
                const double d = std::fabs(a - b) / 64;
                total += d;
                worst = std::max(worst, d);
            }
    const double mean = total / (3.0 * bw * bh);
    EXPECT_LE(mean, 10) << "worst block " << worst;
    EXPECT_LE(worst, 64) << "mean " << mean;
    EXPECT_GT(ours.inkShare(), 0.2);
    EXPECT_GT(ours.width, theirs.width * 3 / 4) << "the drawing is played at its size";
}

}  // namespace
}  // namespace orvel::helper
