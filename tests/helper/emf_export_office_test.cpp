// EMFs that LibreOffice exports, played by Helper: a drawing (shapes, curves, a gradient
// and a photo) looks like LibreOffice's own PDF of the same drawing, and a text document's
// text reads back from the PDF as it was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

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

// The lines of the text document; Writer cannot export EMF, so they stand in a text box of
// a Draw document (flat XML, made here).
const char* const kTextLines[] = {
    "The quick brown fox jumps over the lazy dog.",
    "Pack my box with five dozen liquor jugs, 1234567890.",
    "Sphinx of black quartz, judge my vow!",
    "How vexingly quick daft zebras jump (and why?)",
    "Jackdaws love my big sphinx of quartz; so do I.",
};

std::string TextDrawing() {
    std::string paragraphs;
    for (const char* line : kTextLines)
        paragraphs += std::string("<text:p text:style-name=\"P1\">") + line + "</text:p>\n";
    return R"xml(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.graphics">
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="21cm"
   fo:page-height="29.7cm" fo:margin-top="1cm" fo:margin-bottom="1cm" fo:margin-left="1cm"
   fo:margin-right="1cm"/></style:page-layout>
  <style:style style:name="gr1" style:family="graphic"><style:graphic-properties
   draw:stroke="none" draw:fill="none" draw:auto-grow-height="true"/></style:style>
  <style:style style:name="P1" style:family="paragraph"><style:text-properties
   style:font-name="Liberation Serif" fo:font-family="'Liberation Serif'"
   fo:font-size="14pt"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/>
 </office:master-styles>
 <office:body><office:drawing><draw:page draw:name="page1" draw:master-page-name="Default">
  <draw:frame draw:style-name="gr1" svg:x="2cm" svg:y="2cm" svg:width="17cm" svg:height="10cm">
   <draw:text-box>
)xml" + paragraphs +
           R"xml(   </draw:text-box></draw:frame>
 </draw:page></office:drawing></office:body>
</office:document>
)xml";
}

// Runs of white space become one space; the ends are trimmed.
std::string CollapseSpace(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isspace(c)) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += char(c);
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Each test runs in a process of its own under CTest, so LibreOffice runs only for the
// exports a test uses, made on first use and shared by the tests of one process.
class EmfExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = new test::TempDir(); }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static const test::OfficeResult& Exported(const std::string& name, const std::string& body,
                                              const std::string& format) {
        test::OfficeResult& result = exports_[name + "." + format];
        if (!result.ok) {
            const fs::path input = dir_->path() / name;
            test::WriteFileBytes(input, body);
            result = test::OfficeConvert(input, format, dir_->path() / format);
        }
        return result;
    }
    // The EMF as the only page of a spool, played into out.pdf.
    fs::path Play(const fs::path& emf) {
        const fs::path spool = home_.path() / "job.spl", out = home_.path() / "out.pdf";
        test::WriteFileBytes(spool, test::SpoolOf({test::ReadFileBytes(emf)}));
        ConvertHooks hooks;
        hooks.stopRequested = [] { return false; };
        EXPECT_EQ(
            PlaySpoolFile(spool.string(), out.string(), PrintPdfSettings{}, std::nullopt, hooks),
            ConvertResult::Saved);
        EXPECT_EQ(test::RunCommand({"qpdf", "--check", out.string()}).exitCode, 0);
        return out;
    }
    static inline test::TempDir* dir_ = nullptr;
    static inline std::map<std::string, test::OfficeResult> exports_;
    test::IsolatedHome home_;
};

TEST_F(EmfExportTest, PlaysLikeLibreOfficesOwnPdf) {
    const test::OfficeResult& emf_ = Exported("drawing.svg", Drawing(), "emf");
    const test::OfficeResult& pdf_ = Exported("drawing.svg", Drawing(), "pdf");
    ASSERT_TRUE(emf_.ok) << emf_.log;
    ASSERT_TRUE(pdf_.ok) << pdf_.log;
    const fs::path out = Play(emf_.output);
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

// LibreOffice's EMF draws its text with EMR_EXTTEXTOUTW under an anisotropic mapping; the
// played PDF's text, as pdftotext reads it, is the document's text.
TEST_F(EmfExportTest, TextReadsBackAsWritten) {
    const test::OfficeResult& emf = Exported("text.fodg", TextDrawing(), "emf");
    ASSERT_TRUE(emf.ok) << emf.log;
    const fs::path out = Play(emf.output);
    const auto r = test::RunCommand({"pdftotext", "-q", "-enc", "UTF-8", out.string(), "-"});
    ASSERT_EQ(r.exitCode, 0);
    std::string expected;
    for (const char* line : kTextLines)
        expected += std::string(line) + "\n";
    const std::string read = CollapseSpace(r.output);
    EXPECT_GE(test::SimilarityRatio(read, CollapseSpace(expected)), 0.99) << read;
    // The text is embedded in the face LibreOffice asked for.
    const auto fonts = test::RunCommand({"pdffonts", out.string()});
    EXPECT_NE(fonts.output.find("LiberationSerif"), std::string::npos) << fonts.output;
}

}  // namespace
}  // namespace orvel::helper
