// Lines that mix an Arabic word with a Latin one, drawn the ways producers draw them: the
// .doc must hold every character once, in reading order, whatever order the glyphs were
// drawn in and whether the line lies flat or turned.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "engine/pdf_document.h"
#include "platform/pdf/instance.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::engine {
namespace {

namespace fs = std::filesystem;

// DejaVu Sans (fonts-dejavu-core) has the Arabic glyphs.
const fs::path kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::u32string kArabic = U"\u062D\u0628\u064A\u0628\u064A";  // habibi
const std::u32string kLatin = U"habibi";
constexpr double kSize = 14;

// Advance widths of the face in thousandths of an em, as the fixture's /W has them.
class Advances {
public:
    Advances() {
        FT_Init_FreeType(&library_);
        if (FT_New_Face(library_, kFace.c_str(), 0, &face_) != 0)
            face_ = nullptr;
    }
    ~Advances() {
        if (face_ != nullptr)
            FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    Advances(const Advances&) = delete;
    Advances& operator=(const Advances&) = delete;

    int operator()(char32_t c) const {
        if (FT_Load_Glyph(face_, FT_Get_Char_Index(face_, c), FT_LOAD_NO_SCALE) != 0)
            return 0;
        return static_cast<int>(face_->glyph->advance.x * 1000 / face_->units_per_EM);
    }
    bool ok() const { return face_ != nullptr; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

std::string Glyphs(const std::u32string& text) {
    return test::GlyphIdsHex(kFace, text);
}

// The Arabic word in display order (its last letter leftmost), then a space and the Latin
// word: one show operation, as LibreOffice and most producers draw it.
std::string InDisplayOrder() {
    const std::u32string shown(kArabic.rbegin(), kArabic.rend());
    return "[" + Glyphs(shown + U" " + kLatin) + "] TJ";
}

// The Arabic word in reading order, as cairo draws right-to-left text: its first letter
// shown alone at the word's right end, then the other letters in one string array, every
// glyph stepping back left over the one before; then the space and the Latin word, shown
// from the word's right end.
std::string InReadingOrder(const Advances& advance) {
    int word = 0;
    for (char32_t c : kArabic)
        word += advance(c);
    const auto at = [](int thousandths) { return std::to_string(thousandths * kSize / 1000); };
    const int first = word - advance(kArabic[0]);  // where the first letter starts
    const int second = first - advance(kArabic[1]);
    std::string s = at(first) + " 0 Td " + Glyphs(kArabic.substr(0, 1)) + " Tj ";
    s += at(second - first) + " 0 Td [";
    for (std::size_t i = 1; i < kArabic.size(); ++i) {
        s += Glyphs(kArabic.substr(i, 1));
        if (i + 1 < kArabic.size())
            s += " " + std::to_string(advance(kArabic[i]) + advance(kArabic[i + 1])) + " ";
    }
    s += "] TJ " + at(word - second) + " 0 Td " + Glyphs(U" " + kLatin) + " Tj";
    return s;
}

// Every run of white space as one space.
std::string Squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

class RightToLeftTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kFace) || !advance_.ok())
            GTEST_SKIP() << "scripts/install-deps.sh installs fonts-dejavu-core";
        ASSERT_TRUE(test::HaveProgram("catdoc")) << "scripts/install-deps.sh installs catdoc";
    }

    // The .doc of a page showing `shows` at (72, 700), flat or turned a quarter, as catdoc
    // reads it.
    std::string DocText(const std::string& name, const std::string& shows, bool turned) {
        test::PdfBuilder pdf;
        pdf.addCidTrueTypeFont("C0", kFace, kArabic + U" " + kLatin);
        const std::string matrix = turned ? "0 1 -1 0 300 200 Tm " : "1 0 0 1 72 700 Tm ";
        pdf.addPage("BT /C0 14 Tf " + matrix + shows + " ET");
        const fs::path in = dir_.path() / (name + ".pdf");
        pdf.save(in);
        PDFDocument doc;
        EXPECT_TRUE(doc.Open(in));
        doc.SetConversionOptions({.ocr = model::OcrMode::kNever});
        const fs::path out = dir_.path() / (name + ".doc");
        EXPECT_TRUE(doc.ConvertToDoc(out, -1));
        const auto r = test::RunCommand({"catdoc", "-w", "-d", "utf-8", out.string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return Squeezed(r.output);
    }

    pdf::Instance instance_;
    test::TempDir dir_;
    Advances advance_;
};

TEST_F(RightToLeftTest, AnArabicAndALatinWordComeOutOnceInReadingOrder) {
    const std::string expected = "\u062D\u0628\u064A\u0628\u064A habibi";
    struct Case {
        std::string name;
        std::string shows;
        bool turned;
    };
    const Case cases[] = {
        {"display-order", InDisplayOrder(), false},
        {"reading-order", InReadingOrder(advance_), false},
        {"display-order-turned", InDisplayOrder(), true},
        {"reading-order-turned", InReadingOrder(advance_), true},
    };
    for (const Case& c : cases) {
        const std::string text = DocText(c.name, c.shows, c.turned);
        EXPECT_EQ(text, expected) << c.name;
    }
}

// A Latin word set against an Arabic one without a blank between them: the Latin letters
// keep their order and the Arabic word reads from its first letter.
TEST_F(RightToLeftTest, ALatinWordJoinedToAnArabicOneKeepsItsOrder) {
    const std::u32string shown(kArabic.rbegin(), kArabic.rend());
    const std::string text = DocText("joined", "[" + Glyphs(kLatin + shown) + "] TJ", false);
    EXPECT_EQ(text, "habibi\u062D\u0628\u064A\u0628\u064A");
}

// Chromium's ToUnicode map for a shaped word: one glyph carries the whole word (with its
// vowel mark) and the others an empty text. The word comes out once, the empty glyphs
// add nothing of their own.
TEST_F(RightToLeftTest, GlyphsWithAnEmptyToUnicodeTextAddNothing) {
    const std::u32string word = U"\u062D\u064E\u0628\u064A\u0628\u064A";
    std::map<std::uint32_t, std::u32string> map;
    auto glyph = [](char32_t c) {
        return std::uint32_t(std::stoul(Glyphs(std::u32string(1, c)).substr(1, 4), nullptr, 16));
    };
    for (char32_t c : kArabic)
        map[glyph(c)] = U"";
    map[glyph(kArabic[0])] = word;
    for (char32_t c : U" " + kLatin)
        map[glyph(c)] = std::u32string(1, c);
    test::PdfBuilder pdf;
    pdf.addCidTrueTypeFont("C0", kFace, kArabic + U" " + kLatin,
                           {.toUnicode = test::ToUnicodeCMap(map, 2)});
    pdf.addPage("BT /C0 14 Tf 1 0 0 1 72 700 Tm " + InDisplayOrder() + " ET");
    const fs::path in = dir_.path() / "cluster.pdf";
    pdf.save(in);
    PDFDocument doc;
    ASSERT_TRUE(doc.Open(in));
    doc.SetConversionOptions({.ocr = model::OcrMode::kNever});
    const fs::path out = dir_.path() / "cluster.doc";
    ASSERT_TRUE(doc.ConvertToDoc(out, -1));
    const auto r = test::RunCommand({"catdoc", "-w", "-d", "utf-8", out.string()});
    EXPECT_EQ(Squeezed(r.output), "\u062D\u064E\u0628\u064A\u0628\u064A habibi");
}

}  // namespace
}  // namespace orvel::engine
