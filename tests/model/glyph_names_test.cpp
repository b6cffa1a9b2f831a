/*
 * Checks the built-in glyph-name tables: their sizes, the byte order their binary searches depend
 * on, and sample rows of each. The samples cover the Adobe glyph list, the Latin character set
 * with its four encoding columns, the additional names and the Mac Cyrillic positions. Lookups by
 * name return a row pointer or null, and lookups by code return a name or null. A code that has no
 * place in an encoding reads as -1.
 */
#include "model/glyphs/glyph_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orvel::model {
namespace {

TEST(GlyphNamesTest, TableSizes) {
    EXPECT_EQ(AdobeGlyphList().size(), 4281u);
    EXPECT_EQ(LatinCharacterSet().size(), 230u);
    EXPECT_EQ(AdditionalGlyphNames().size(), 99u);
    EXPECT_EQ(MacCyrillicPairs().size(), 63u);
    int symbol_names = 0;
    // SymbolEncoding keeps its empty slots as null pointers, so only named slots are counted.
    for (const char* name : SymbolEncoding()) {
        symbol_names += name != nullptr;
    }
    EXPECT_EQ(symbol_names, 189);
    EXPECT_STREQ(SymbolGlyphName(160), "Euro");
    // 240 lies inside the table but its slot is empty, while 256 and -1 lie outside it; all three
    // give null.
    EXPECT_EQ(SymbolGlyphName(240), nullptr);
    EXPECT_STREQ(SymbolGlyphName(0x61), "alpha");
    EXPECT_EQ(SymbolGlyphName(256), nullptr);
    EXPECT_EQ(SymbolGlyphName(-1), nullptr);
}

// Binary search needs byte order; every row must be found by its own name.
TEST(GlyphNamesTest, SortedTablesFindEveryRow) {
    std::string_view previous;
    for (const auto& row : AdobeGlyphList()) {
        // Strictly less, so a duplicated name fails as surely as a misordered one. The first row
        // is compared with the empty view.
        EXPECT_LT(previous, row.name);
        // Pointer equality: the search must land on this very row, not merely on a row with the
        // same name.
        EXPECT_EQ(FindAdobeGlyph(row.name), &row);
        previous = row.name;
    }
    previous = {};
    for (const auto& row : LatinCharacterSet()) {
        EXPECT_LT(previous, row.name);
        EXPECT_EQ(FindLatinGlyph(row.name), &row);
        previous = row.name;
    }
    EXPECT_EQ(FindAdobeGlyph("NoSuchGlyph"), nullptr);
    EXPECT_EQ(FindAdobeGlyph(""), nullptr);
    // A name from the Adobe list that the Latin set lacks finds nothing there.
    EXPECT_EQ(FindLatinGlyph("afii10017"), nullptr);
}

TEST(GlyphNamesTest, AdobeGlyphListValues) {
    const auto* a = FindAdobeGlyph("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->count, 1);
    EXPECT_EQ(a->values[0], u'A');
    const auto* multi = FindAdobeGlyph("dalethatafpatah");  // two values
    ASSERT_TRUE(multi);
    // count tells how many entries of values are in use.
    EXPECT_EQ(multi->count, 2);
    EXPECT_EQ(multi->values[0], 0x05D3);
    EXPECT_EQ(multi->values[1], 0x05B2);
    EXPECT_EQ(FindAdobeGlyph("afii10017")->values[0], 0x0410);
    EXPECT_EQ(FindAdobeGlyph("Euro")->values[0], 0x20AC);
    EXPECT_STREQ(AdobeGlyphNameOf(U'a'), "a");
    EXPECT_STREQ(AdobeGlyphNameOf(0x20AC), "Euro");
    // One past the 16-bit range has no name.
    EXPECT_EQ(AdobeGlyphNameOf(0x10000), nullptr);
}

TEST(GlyphNamesTest, LatinEncodingColumns) {
    struct Case {
        const char* name;
        int standard, mac, win, pdf;
    };
    const Case cases[] = {
        {"A", 65, 65, 65, 65},
        {"space", 32, 32, 32, 32},
        {"hyphen", 45, 45, 45, 45},
        {"bullet", 183, 165, 149, 128},
        {"Euro", -1, -1, 128, 160},
        {"quoteright", 39, 213, 146, 144},
        {"quotesingle", 169, 39, 39, 39},
        {"minus", -1, -1, -1, 138},
        {"dotlessi", 245, 245, -1, 154},
        {"Lslash", 232, -1, -1, 149},
        {"currency", 168, 219, 164, 164},
        {"ydieresis", -1, 216, 255, 255},
        {"nbspace", -1, 202, 160, -1},
    };
    for (const auto& c : cases) {
        const auto* row = FindLatinGlyph(c.name);
        ASSERT_TRUE(row) << c.name;
        // A -1 in a column means the glyph has no code in that encoding.
        EXPECT_EQ(row->code(LatinEncoding::kStandard), c.standard) << c.name;
        EXPECT_EQ(row->code(LatinEncoding::kMacRoman), c.mac) << c.name;
        EXPECT_EQ(row->code(LatinEncoding::kWinAnsi), c.win) << c.name;
        EXPECT_EQ(row->code(LatinEncoding::kPdfDoc), c.pdf) << c.name;
    }
    EXPECT_STREQ(WinAnsiGlyphName(0x41), "A");
    EXPECT_STREQ(WinAnsiGlyphName(149), "bullet");
    EXPECT_STREQ(WinAnsiGlyphName(128), "Euro");
    EXPECT_EQ(WinAnsiGlyphName(129), nullptr);  // only a footnote of the encoding
    EXPECT_EQ(WinAnsiGlyphName(300), nullptr);
    // LatinGlyphName reads the same columns, going from code to name.
    EXPECT_STREQ(LatinGlyphName(LatinEncoding::kStandard, 0xAE), "fi");
    // The non-breaking space has its own name; "space" keeps code 32.
    EXPECT_STREQ(WinAnsiGlyphName(160), "nbspace");
    EXPECT_STREQ(LatinGlyphName(LatinEncoding::kMacRoman, 202), "nbspace");
    EXPECT_STREQ(WinAnsiGlyphName(32), "space");
}

TEST(GlyphNamesTest, AdditionalNames) {
    struct Case {
        const char* name;
        int value;
    };
    const Case cases[] = {
        {".notdef", -1},   {"T_h", -10},           {"f_j", -11},      {"f_t", -12},
        {"f_f_i", 0xFB03}, {"circlecopyrt", 0xA9}, {"A_E", 0xC6},     {"y_dieresis", 0xFF},
        {"Acyr", 0x410},   {"Ergcyr", 0x42A},      {"Ermcyr", 0x42C}, {"Yacyr", 0x42F},
        {"acyr", 0x430},   {"shtcyr", 0x449},      {"ermcyr", 0x44C}, {"yacyr", 0x44F},
        {"equal1", 0x3D},
    };
    for (const auto& c : cases) {
        // Negative values come back as they are, and .notdef's -1 counts as a found value.
        EXPECT_EQ(FindAdditionalGlyphName(c.name), c.value) << c.name;
    }
    // Yeru and E have no rows.
    for (const auto& row : AdditionalGlyphNames()) {
        EXPECT_NE(row.value, 0x42B);
        EXPECT_NE(row.value, 0x44D);
    }
    // An unknown name yields a value that tests false, unlike the -1 of .notdef.
    EXPECT_FALSE(FindAdditionalGlyphName("f_f_f"));
}

TEST(GlyphNamesTest, MacCyrillicPositions) {
    EXPECT_EQ(MacCyrillicValue(0x2021), 0x0430);
    EXPECT_EQ(MacCyrillicValue(0xFB02), 0x044F);
    EXPECT_EQ(MacCyrillicValue(0x00C4), 0x0410);
    EXPECT_EQ(MacCyrillicValue(0x00F5), 0x042B);
    EXPECT_EQ(MacCyrillicValue(0x00FC), 0x042F);
    // A plain Latin letter has no Cyrillic value.
    EXPECT_FALSE(MacCyrillicValue(u'A'));
    EXPECT_EQ(MacCyrillicFamilies().size(), 5u);
}

}  // namespace
}  // namespace orvel::model
