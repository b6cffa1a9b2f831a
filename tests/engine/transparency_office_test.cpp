// Slides that draw with transparency, read back by LibreOffice from the Word and RTF files:
// text drawn faded keeps its faded look and stays under the box drawn over it, a picture
// drawn at a constant opacity keeps it, a picture cut
// round by its clip keeps its shape in the RTF file, and a picture turned by an angle that
// is no quarter turn stays turned where the PDF draws it, also over a page's background.
// One LibreOffice start lays out every file.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/pdf/instance.h"
#include "tests/engine/office_layout.h"
#include "tests/platform/pdf/render_compare.h"
#include "tests/support/office.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::engine {
namespace {

constexpr int kDpi = 36;

// A picture of 16 x 16 pixels, red to the right and green upwards, blue throughout.
test::ImageSpec Gradient() {
    test::ImageSpec image;
    image.width = 16;
    image.height = 16;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            image.samples += static_cast<char>(x * 16);
            image.samples += static_cast<char>(y * 16);
            image.samples += static_cast<char>(200);
        }
    }
    return image;
}

// A label in the slides' blue at a quarter of its strength, then a pale box over its right
// part with black text on the box, beside the label; below them the picture, its left half
// cut away by its soft mask, drawn at a quarter of its strength as the slides' side bars are.
void FadedLabelPage(const std::filesystem::path& path) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica-Bold").addStandardFont("F2", "Helvetica");
    pdf.addResource("ExtGState", "Faded", "<< /Type /ExtGState /ca 0.25 >>");
    test::ImageSpec bar = Gradient();
    bar.smask = std::string();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            bar.smask->push_back(static_cast<char>(x < 8 ? 0 : 255));
    pdf.addImage("Bar", bar);
    pdf.addPage(
        "q /Faded gs 160 0 0 80 40 250 cm /Bar Do Q\n"
        "q /Faded gs 0.22 0.58 0.84 rg BT /F1 40 Tf 40 500 Td (LABEL UNDER THE BOX) Tj ET Q\n"
        "1 1 0.9 rg 220 380 340 240 re f\n"
        "0 0 0 rg BT /F2 14 Tf 230 560 Td (The first line of the box) Tj ET\n"
        "BT /F2 14 Tf 230 510 Td (The second line of the box) Tj ET\n"
        "BT /F2 14 Tf 230 460 Td (The third line of the box) Tj ET\n"
        "BT /F2 12 Tf 40 200 Td (Text below the box) Tj ET\n");
    pdf.save(path);
}

// The picture drawn through a round clip of radius 150 about (250, 450).
void RoundPicturePage(const std::filesystem::path& path) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addImage("Im1", Gradient());
    const double k = 0.5523 * 150;
    auto n = [](double v) { return std::to_string(v); };
    const std::string circle =
        "400 450 m 400 " + n(450 + k) + " " + n(250 + k) + " 600 250 600 c " + n(250 - k) +
        " 600 100 " + n(450 + k) + " 100 450 c 100 " + n(450 - k) + " " + n(250 - k) +
        " 300 250 300 c " + n(250 + k) + " 300 400 " + n(450 - k) + " 400 450 c h W n\n";
    pdf.addPage("q " + circle + "300 0 0 300 100 300 cm /Im1 Do Q\n" +
                "BT /F1 12 Tf 72 200 Td (Text below the picture) Tj ET\n");
    pdf.save(path);
}

// A pale picture over the whole page (its background), then the picture turned by 25 degrees
// about (300, 400), 200 points a side.
void TurnedPicturePage(const std::filesystem::path& path) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    test::ImageSpec background;
    background.width = 2;
    background.height = 2;
    background.samples = "\xd0\xe0\xf8\xd2\xe0\xf8\xd0\xe2\xf8\xd0\xe0\xf6";
    pdf.addImage("Bg", background).addImage("Im1", Gradient());
    const double a = 25 * M_PI / 180;
    const double c = 200 * std::cos(a), s = 200 * std::sin(a);
    pdf.addPage("q 612 0 0 792 0 0 cm /Bg Do Q\nq " + std::to_string(c) + " " + std::to_string(s) +
                " " + std::to_string(-s) + " " + std::to_string(c) +
                " 300 400 cm /Im1 Do Q\nBT /F1 12 Tf 72 200 Td (Text below the picture) Tj ET\n");
    pdf.save(path);
}

// Pixels of a raster within a box given in points (PDF space, y up) that pass `test`.
int Count(const test::Raster& r, double left, double bottom, double right, double top,
          const std::function<bool(int, int, int)>& test) {
    int n = 0;
    for (int y = static_cast<int>((792 - top) * kDpi / 72); y < (792 - bottom) * kDpi / 72; ++y) {
        for (int x = static_cast<int>(left * kDpi / 72); x < right * kDpi / 72; ++x) {
            if (x >= 0 && y >= 0 && x < r.width && y < r.height &&
                test(r.at(x, y, 0), r.at(x, y, 1), r.at(x, y, 2)))
                ++n;
        }
    }
    return n;
}

bool StrongBlue(int r, int g, int b) {
    return r < 150 && g < 200 && b > 180 && b - r > 60;
}
bool PaleBlue(int r, int g, int b) {
    return r > 170 && g > 200 && b > 230 && b - r > 15;
}
bool Colourful(int r, int g, int b) {
    return std::max({r, g, b}) - std::min({r, g, b}) > 60;
}
bool Background(int r, int g, int b) {
    return std::abs(r - 0xd0) < 12 && std::abs(g - 0xe0) < 12 && std::abs(b - 0xf8) < 12;
}

TEST(TransparencyOffice, FadedTextRoundAndTurnedPicturesLookAsInThePdf) {
    ASSERT_TRUE(test::HaveOffice());
    pdf::Instance instance;
    test::TempDir dir;
    const auto faded = dir / "faded.pdf";
    const auto round = dir / "round.pdf";
    const auto turned = dir / "turned.pdf";
    FadedLabelPage(faded);
    RoundPicturePage(round);
    TurnedPicturePage(turned);
    const test::OfficeBatchResult laid =
        test_office::ConvertAndLayOut({faded, round, turned}, {".doc", ".rtf"}, dir.path());
    ASSERT_TRUE(laid.ok) << laid.log;
    ASSERT_EQ(laid.outputs.size(), 6u);

    // The outputs come in the inputs' order, .doc before .rtf: `check` runs on the first page
    // of those of input `input`, drawn by poppler.
    const auto for_outputs = [&](int input, const std::function<void(const std::filesystem::path&,
                                                                     const test::Raster&)>& check) {
        for (int i = 2 * input; i < 2 * input + 2; ++i) {
            const auto& output = laid.outputs[i];
            SCOPED_TRACE(output.filename().string());
            const test::Raster page = test::PopplerPage(output, 0, kDpi);
            ASSERT_GT(page.width, 0);
            check(output, page);
        }
    };
    for_outputs(0, [](const std::filesystem::path& output, const test::Raster& page) {
        // The part of the label left of the box shows, pale as the PDF draws it.
        EXPECT_GT(Count(page, 40, 490, 215, 540, PaleBlue), 20);
        EXPECT_LT(Count(page, 40, 490, 215, 540, StrongBlue), 5);
        // Nothing of the label is drawn over the box and its text.
        EXPECT_LT(Count(page, 225, 385, 555, 615, StrongBlue), 5);
        EXPECT_LT(Count(page, 225, 385, 555, 615, PaleBlue), 5);
        // The picture's opaque half shows at a quarter of its strength; its masked half not.
        const auto white = [](int r, int g, int b) { return r > 245 && g > 245 && b > 245; };
        const auto tinted = [&](int r, int g, int b) { return !white(r, g, b); };
        EXPECT_GT(Count(page, 125, 255, 195, 325, tinted), 150);
        EXPECT_LT(Count(page, 125, 255, 195, 325, Colourful), 10);
        EXPECT_LT(Count(page, 45, 255, 115, 325, tinted), 10);
        const test::CommandResult text = test::RunCommand({"pdftotext", output.string(), "-"});
        EXPECT_NE(text.output.find("second line of the box"), std::string::npos) << text.output;
    });
    for_outputs(1, [](const std::filesystem::path&, const test::Raster& page) {
        // The middle of the disc shows the picture; the corners of its box stay white.
        EXPECT_GT(Count(page, 200, 400, 300, 500, Colourful), 200);
        const auto white = [](int r, int g, int b) { return r > 240 && g > 240 && b > 240; };
        EXPECT_GT(Count(page, 100, 560, 130, 600, white), 30);
        EXPECT_GT(Count(page, 370, 300, 400, 330, white), 30);
    });
    for_outputs(2, [](const std::filesystem::path&, const test::Raster& page) {
        // The picture's middle is where the PDF has it, about (348, 533); the top left and
        // bottom right corners of the box around it (215 400 481 666) show the background.
        EXPECT_GT(Count(page, 318, 503, 378, 563, Colourful), 200);
        EXPECT_GT(Count(page, 220, 640, 240, 660, Background), 20);
        EXPECT_GT(Count(page, 455, 405, 475, 425, Background), 20);
    });
}

}  // namespace
}  // namespace orvel::engine
