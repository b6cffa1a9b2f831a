// Lines of text turned on the page become WordArt: the words of a line, with the spaces
// between them, in one shape whose box is the box of the text as it reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/pdf_document.h"
#include "tests/engine/engine_test_util.h"
#include "tests/engine/recording_writer.h"

namespace orvel::engine {
namespace {

using ::testing::ElementsAreArray;
using testing::EngineTest;
using testing::RecordingWriter;

struct WordArt {
    int left = 0, top = 0, right = 0, bottom = 0;
    std::string text;
};

class RotatedTextTest : public EngineTest {
protected:
    // The WordArt of a page of eight body lines and one line drawn by `turned` (a content
    // opening a text object with a turning matrix): three words set apart by TJ offsets, as
    // TeX sets a title.
    std::vector<WordArt> Convert(const std::string& turned) {
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Courier");
        pdf.addStandardFont("F2", "Times-Bold");
        std::string content;
        for (int i = 0; i < 8; ++i)
            content += "BT /F1 10 Tf 40 " + std::to_string(700 - 12 * i) + " Td (line " +
                       std::to_string(i) + " of the body) Tj ET\n";
        content += turned + " /F2 30 Tf [(Turned)-250(title)-250(text)]TJ ET Q\n";
        pdf.addPage(content);
        const auto path = dir_.path() / ("turned" + std::to_string(serial_++) + ".pdf");
        pdf.save(path);
        EXPECT_TRUE(doc_.Open(path));
        doc_.SetConversionOptions({.ocr = model::OcrMode::kNever});
        doc_.SetOutputMode(model::kOutputDoc);
        RecordingWriter w;
        EXPECT_TRUE(doc_.ConvertDocument(&w, dir_.path() / "out.doc", -1));
        std::vector<WordArt> out;
        for (const auto& c : w.Plain()) {
            if (!c.starts_with("AddWordArt "))
                continue;
            std::istringstream in(c.substr(11));
            WordArt a;
            in >> a.left >> a.top >> a.right >> a.bottom;
            std::getline(in >> std::ws, a.text);
            out.push_back(a);
        }
        return out;
    }
};

TEST_F(RotatedTextTest, ATurnedLineKeepsItsWordsAndItsUprightBox) {
    struct Case {
        const char* name;
        const char* turned;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        // Reading upwards from (560, 100), reading downwards from (560, 700): one line.
        {"up", "q 0 1 -1 0 0 0 cm BT 100 -560 Td", {"Turned title text"}},
        {"down", "q 0 -1 1 0 0 0 cm BT -700 560 Td", {"Turned title text"}},
        // Upside down from (560, 150): a word gap parts the line, each word keeps its letters.
        {"upside down", "q -1 0 0 -1 0 0 cm BT -560 -150 Td", {"Turned", "title", "text"}},
    };
    for (const Case& c : cases) {
        const std::vector<WordArt> art = Convert(c.turned);
        std::vector<std::string> texts;
        for (const WordArt& a : art) {
            texts.push_back(a.text);
            // The box of the text before its turn: as long as the words, as high as a line
            // of 30 points.
            EXPECT_GT(a.right - a.left, a.bottom - a.top) << c.name << ": " << a.text;
            EXPECT_NEAR(a.bottom - a.top, 30 * 20, 150) << c.name << ": " << a.text;
        }
        EXPECT_THAT(texts, ElementsAreArray(c.texts)) << c.name;
    }
}

}  // namespace
}  // namespace orvel::engine
