// Damaged font programs: bytes flipped and programs cut short must load or fail cleanly,
// and every query on what loaded must stay inside its tables.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/fonts/font_enumerator.h"
#include "model/fonts/font_file.h"
#include "tests/model/font_test_fonts.h"
#include "tests/support/test_support.h"

namespace orvel::model {
namespace {

void QueryEverything(const PDFFontFile& font) {
    GlyphBox box;
    bool by_name = false;
    // Glyph numbers run from -1 through glyph_count inclusive, so each glyph query is also tried
    // one step outside both ends of the glyph table.
    for (int g = -1; g <= font.glyph_count(); ++g) {
        font.GetGlyphName(g);
        font.GetGlyphAdvance(g, &box);
    }
    for (int code = -1; code < 300; ++code) {
        font.GetCodeGlyphName(code);
        font.GetCodeAdvance(code);
        font.GetCodeMetrics(code, &box);
        font.GlyphOfUnicode(code);
        // Even codes ask for the strict advance and odd codes for the loose one, so both paths see
        // every code.
        font.GetCharAdvance(code, code % 2 == 0);
    }
    // The empty name and a name no program here need hold ("G65" in a TrueType) check the name
    // lookups' miss paths.
    for (const char* name : {"A", "space", "G65", "zero", ""}) {
        font.MapGlyphName(name);
        font.FindGuessedName(name);
        font.FindCodeOfGlyphName(name);
        font.GetNamedGlyphMetrics(name, &box, &by_name);
    }
    font.GetSpaceWidth();
}

class DamagedFontTest : public ::testing::TestWithParam<const char*> {
protected:
    // If the tools or fonts are missing, dir_ stays null and SetUp skips every test; otherwise the
    // three programs are built once, and ready_ is false if any build fails, which fails each test
    // in SetUp.
    static void SetUpTestSuite() {
        if (!test::HaveFontTools() || !std::filesystem::exists(test::kLiberation2)) {
            return;
        }
        dir_ = new test::TempDir;
        const auto sans = (test::kLiberation2 / "LiberationSans-Regular.ttf").string();
        ready_ =
            test::MakeTestFont({"symbol-ttf", sans, (*dir_ / "symbol.ttf").string()}) &&
            test::MakeTestFont({"subset", sans, (*dir_ / "letters.ttf").string(), "A", "B", "I",
                                "l", "zero", "space", "period"}) &&
            test::MakeTestFont({"gname-cff", (test::kUrwFonts / "NimbusSans-Regular.otf").string(),
                                (*dir_ / "gnames.cff").string()});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dir_) {
            GTEST_SKIP() << "python3-fonttools or fonts-liberation2 is not installed";
        }
        ASSERT_TRUE(ready_);
    }
    static test::TempDir* dir_;
    static bool ready_;
};
test::TempDir* DamagedFontTest::dir_ = nullptr;
bool DamagedFontTest::ready_ = false;

TEST_P(DamagedFontTest, FlippedAndTruncatedPrograms) {
    const std::string original = test::ReadFileBytes(*dir_ / GetParam());
    ASSERT_FALSE(original.empty());
    // A fixed seed makes every run apply the same damage, so a failure can be repeated.
    std::mt19937 random(12345);
    int loaded = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<std::uint8_t> bytes(original.begin(), original.end());
        // Rounds 5, 11, …, 59 cut the program to round/64 of its length, so round 5 keeps 5/64 and
        // round 59 keeps 59/64; the other rounds overwrite 1 to 8 randomly chosen bytes with
        // random values.
        if (round % 6 == 5) {
            bytes.resize(bytes.size() * std::size_t(round) / 64);
        } else {
            const int flips = 1 + int(random() % 8);
            for (int i = 0; i < flips; ++i) {
                bytes[random() % bytes.size()] = std::uint8_t(random());
            }
        }
        PDFFontFile font;
        if (font.LoadFromBytes(bytes, -1, true, kEncodingBuiltIn)) {
            ++loaded;
            QueryEverything(font);
        }
        // The catalogue reads installed files the same way.
        const auto path = *dir_ / "damaged.bin";
        test::WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
        for (const auto& face : CFontEnumerator::ReadFontFileFaces(path)) {
            EXPECT_GE(face.width_class, 1);
        }
    }
    // At least one damaged copy must still load, or QueryEverything would never have run.
    EXPECT_GT(loaded, 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, DamagedFontTest,
                         ::testing::Values("symbol.ttf", "letters.ttf", "gnames.cff"));

}  // namespace
}  // namespace orvel::model
