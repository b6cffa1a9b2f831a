// A page over the image threshold converted to .doc and .rtf: LibreOffice reads back its text
// and one picture, and that picture is the page without its text as poppler draws it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "engine/pdf_document.h"
#include "model/statistics_keys.h"
#include "platform/image/codec.h"
#include "platform/pdf/instance.h"
#include "tests/platform/pdf/render_compare.h"
#include "tests/support/office.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::engine {
namespace {

constexpr int kTiles = 1600;

// Drawn at half size on a half-letter page, which keeps the picture small.
std::string Tiles(bool with_text) {
    std::string content = "0.5 0 0 0.5 0 0 cm\n";
    for (int i = 0; i < kTiles; ++i) {
        content += "q 10 0 0 12 " + std::to_string(20 + (i % 40) * 14) + " " +
                   std::to_string(80 + (i / 40) * 16) + " cm /Im1 Do Q\n";
    }
    if (with_text)
        content += "BT /F1 16 Tf 72 40 Td (Tiled page caption) Tj ET\n";
    return content;
}

void Build(const std::filesystem::path& path, bool with_text) {
    test::PdfBuilder pdf;
    test::ImageSpec tile;
    tile.width = 2;
    tile.height = 2;
    tile.samples = std::string("\xC0\x20\x20\x20\x20\xC0\x20\x20\xC0\xC0\x20\x20", 12);
    pdf.addImage("Im1", tile).addStandardFont("F1", "Helvetica");
    pdf.addPage(Tiles(with_text), test::PageOptions{.mediaBox = test::PdfRect{0, 0, 306, 396}});
    pdf.save(path);
}

TEST(RasterizeOffice, AComplexPageIsOnePictureBehindItsTextInDocAndRtf) {
    test::TempDir dir;
    const auto source = dir / "tiles.pdf";
    const auto reference = dir / "tiles-without-text.pdf";
    Build(source, true);
    Build(reference, false);
    pdf::Instance instance;
    PDFDocument doc;
    ASSERT_TRUE(doc.Open(source));
    doc.SetConversionOptions({.ocr = model::OcrMode::kNever});
    for (const char* ext : {"doc", "rtf"}) {
        SCOPED_TRACE(ext);
        const auto out = dir / (std::string("tiles.") + ext);
        ASSERT_TRUE(ext == std::string("doc") ? doc.ConvertToDoc(out, -1)
                                              : doc.ConvertToRtf(out, -1));
        EXPECT_GE(doc.Statistics().Get(model::events::kPageDrawnAsOnePicture), 1);
        const auto html_dir = dir / (std::string("html-") + ext);
        const test::OfficeResult r = test::OfficeConvert(out, "html", html_dir);
        ASSERT_TRUE(r.ok) << r.log;
        const std::string html = test::ReadFileBytes(r.output);
        // The words, whatever markup LibreOffice puts between them.
        const std::string words = std::regex_replace(
            std::regex_replace(html, std::regex("<[^>]*>"), " "), std::regex("\\s+"), " ");
        EXPECT_THAT(words, ::testing::HasSubstr("Tiled page caption"));
        // One picture: the page's.
        std::vector<std::string> sources;
        const std::regex img(R"re(<img[^>]*src="([^"]+)")re", std::regex::icase);
        for (auto it = std::sregex_iterator(html.begin(), html.end(), img);
             it != std::sregex_iterator(); ++it)
            sources.push_back((*it)[1]);
        ASSERT_EQ(sources.size(), 1u) << html.substr(0, 2000);
        std::vector<uint8_t> bytes;
        if (sources[0].starts_with("data:")) {
            GTEST_FAIL() << "embedded picture not expected";
        } else {
            const std::string file = test::ReadFileBytes(html_dir / sources[0]);
            bytes.assign(file.begin(), file.end());
        }
        image::Image picture = image::Decode(bytes);
        picture.IncreaseBpp(24);
        ASSERT_GT(picture.Width(), 300);
        // Poppler at the picture's own resolution.
        const double dpi = 72.0 * picture.Width() / 306.0;
        const test::Raster theirs = test::PopplerPage(reference, 0, dpi);
        test::Raster ours;
        ours.width = picture.Width();
        ours.height = picture.Height();
        for (int y = ours.height - 1; y >= 0; --y)
            for (int x = 0; x < ours.width; ++x) {
                const image::RgbQuad c = picture.GetPixelColor(x, y);
                ours.pixels.insert(ours.pixels.end(), {c.red, c.green, c.blue});
            }
        const test::Difference d = test::Compare(ours, theirs);
        EXPECT_LE(d.size_mismatch, 2) << test::Describe(d);
        // The 1600 small tiles put many edges where the two renderers' anti-aliasing
        // differs; an upside-down or missing picture differs by a mean of about 60.
        EXPECT_LT(d.mean, 10.0) << test::Describe(d);
        EXPECT_LT(d.far_share, 0.1) << test::Describe(d);
        EXPECT_GT(ours.inkShare(), 0.1);
    }
}

}  // namespace
}  // namespace orvel::engine
