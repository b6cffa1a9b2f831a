// A page turned by /Rotate converts to the same document as the page drawn upright:
// a right-aligned address block keeps its lines, the body keeps its paragraphs.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "engine/pdf_document.h"
#include "tests/engine/engine_test_util.h"

namespace orvel::engine {
namespace {

using testing::EngineTest;

constexpr double kDisplayWidth = 612;
constexpr double kDisplayHeight = 792;
constexpr double kCourierAdvance = 0.6;  // of the font size, every glyph

// The text matrix that shows text upright at display point (x, y) on a page turned by
// `rotate` degrees clockwise.
std::string TextMatrix(int rotate, double x, double y) {
    char out[96];
    switch (rotate) {
        case 90:
            std::snprintf(out, sizeof out, "0 1 -1 0 %.2f %.2f", kDisplayHeight - y, x);
            break;
        case 180:
            std::snprintf(out, sizeof out, "-1 0 0 -1 %.2f %.2f", kDisplayWidth - x,
                          kDisplayHeight - y);
            break;
        case 270:
            std::snprintf(out, sizeof out, "0 -1 1 0 %.2f %.2f", y, kDisplayWidth - x);
            break;
        default:
            std::snprintf(out, sizeof out, "1 0 0 1 %.2f %.2f", x, y);
            break;
    }
    return out;
}

std::string LetterContent(int rotate) {
    const char* const address[] = {"Orvel Example Ltd", "Accounts Department",
                                   "Unit 4, Riverside Park", "Manchester M1 4BT"};
    const char* const body[] = {
        "Dear Sir or Madam,",
        "thank you for your letter of the fifth of March about the delivery of our",
        "order. We have checked the invoice and found the error you describe.",
    };
    std::string content;
    auto put = [&](double x, double y, const std::string& text) {
        content += "BT /F1 10 Tf " + TextMatrix(rotate, x, y) + " Tm (" + text + ") Tj ET\n";
    };
    double y = 740;
    for (const char* line : address) {
        const double width = 10 * kCourierAdvance * static_cast<double>(std::string(line).size());
        put(555 - width, y, line);
        y -= 12;
    }
    y = 600;
    for (const char* line : body) {
        put(57, y, line);
        y -= 12;
    }
    return content;
}

class RotatedPageTest : public EngineTest {
protected:
    // The RTF of the letter on a page turned by `rotate`, without its time stamps.
    std::string Convert(int rotate) {
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Courier");
        test::PageOptions options;
        const bool sideways = rotate == 90 || rotate == 270;
        options.mediaBox = sideways ? test::PdfRect{0, 0, kDisplayHeight, kDisplayWidth}
                                    : test::PdfRect{0, 0, kDisplayWidth, kDisplayHeight};
        options.rotate = rotate;
        pdf.addPage(LetterContent(rotate), options);
        const auto in = dir_.path() / ("letter" + std::to_string(rotate) + ".pdf");
        const auto out = dir_.path() / ("letter" + std::to_string(rotate) + ".rtf");
        pdf.save(in);
        EXPECT_TRUE(doc_.Open(in));
        doc_.SetConversionOptions({.ocr = model::OcrMode::kNever});
        EXPECT_TRUE(doc_.ConvertToRtf(out, -1)) << doc_.GetLastError();
        return std::regex_replace(test::ReadFileBytes(out), std::regex(R"(\{\\info[^\n]*?\}\})"),
                                  "");
    }
};

TEST_F(RotatedPageTest, ATurnedPageConvertsLikeTheUprightOne) {
    const std::string upright = Convert(0);
    ASSERT_NE(upright.find("Accounts"), std::string::npos) << upright;
    for (int rotate : {90, 180, 270}) {
        SCOPED_TRACE(rotate);
        EXPECT_EQ(Convert(rotate), upright);
    }
}

}  // namespace
}  // namespace orvel::engine
