/*
 * Checks the encoding tables and the standard-14 font lookup. A parameterised table of (encoding,
 * code, expected glyph name) rows probes EncodingGlyphNames, and plain tests cover
 * name-to-encoding parsing and the reverse code lookup. A case list checks how BaseFont names with
 * subset prefixes, comma styles or PostScript suffixes resolve to the standard names. The metric
 * tests share a fixture that skips unless the URW AFM files are in the default folder. They then
 * load faces through FindStandardFont and compare widths, descriptor values and built-in
 * encodings. A last test passes a folder that does not exist and expects a null font.
 */
#include "platform/pdf/encoding.h"
#include "platform/pdf/standard14.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orvel::pdf {
namespace {

// One row of the table test. The instantiation's lambda turns name into the test's suffix, so each
// name must be unique and made only of letters, digits and underscores.
struct EncodingCase {
    const char* name;
    BaseEncoding encoding;
    int code;
    const char* glyph;  // nullptr: no glyph
};

class EncodingTableCase : public ::testing::TestWithParam<EncodingCase> {};

// Indexes the table returned for the encoding directly by code. An unassigned code shows as a null
// entry, which is what the nullptr rows expect.
TEST_P(EncodingTableCase, NamesCode) {
    const auto& c = GetParam();
    const char* got = EncodingGlyphNames(c.encoding)[c.code];
    if (!c.glyph) {
        EXPECT_EQ(got, nullptr);
    } else {
        // ASSERT ends the test on null, so EXPECT_STREQ never compares through a null pointer.
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.glyph);
    }
}

// Rows are chosen where encodings disagree at one code: 0x27 is quoteright in Standard but
// quotesingle in WinAnsi, and 0xE9 is Oslash in Standard but eacute in WinAnsi. Other rows pick
// codes a table leaves empty, and the unused WinAnsi code 0x81 expects bullet.
INSTANTIATE_TEST_SUITE_P(
    Encoding, EncodingTableCase,
    ::testing::Values(
        EncodingCase{"standard_quoteright", BaseEncoding::kStandard, 0x27, "quoteright"},
        EncodingCase{"standard_fi", BaseEncoding::kStandard, 0xAE, "fi"},
        EncodingCase{"standard_oslash", BaseEncoding::kStandard, 0xE9, "Oslash"},
        EncodingCase{"standard_gap", BaseEncoding::kStandard, 0xE0, nullptr},
        EncodingCase{"standard_control", BaseEncoding::kStandard, 0x0A, nullptr},
        EncodingCase{"winansi_quotesingle", BaseEncoding::kWinAnsi, 0x27, "quotesingle"},
        EncodingCase{"winansi_euro", BaseEncoding::kWinAnsi, 0x80, "Euro"},
        EncodingCase{"winansi_unused_is_bullet", BaseEncoding::kWinAnsi, 0x81, "bullet"},
        EncodingCase{"winansi_nbsp_is_space", BaseEncoding::kWinAnsi, 0xA0, "space"},
        EncodingCase{"winansi_soft_hyphen", BaseEncoding::kWinAnsi, 0xAD, "hyphen"},
        EncodingCase{"winansi_eacute", BaseEncoding::kWinAnsi, 0xE9, "eacute"},
        EncodingCase{"macroman_eacute", BaseEncoding::kMacRoman, 0x8E, "eacute"},
        EncodingCase{"macroman_nbsp_is_space", BaseEncoding::kMacRoman, 0xCA, "space"},
        EncodingCase{"macroman_currency", BaseEncoding::kMacRoman, 0xDB, "currency"},
        EncodingCase{"macroman_no_apple", BaseEncoding::kMacRoman, 0xF0, nullptr},
        EncodingCase{"macroman_no_notequal", BaseEncoding::kMacRoman, 0xAD, nullptr},
        EncodingCase{"pdfdoc_breve", BaseEncoding::kPdfDoc, 0x18, "breve"},
        EncodingCase{"pdfdoc_minus", BaseEncoding::kPdfDoc, 0x8A, "minus"},
        EncodingCase{"pdfdoc_euro", BaseEncoding::kPdfDoc, 0xA0, "Euro"},
        EncodingCase{"pdfdoc_no_ad", BaseEncoding::kPdfDoc, 0xAD, nullptr},
        EncodingCase{"macexpert_fi", BaseEncoding::kMacExpert, 0x57, "fi"},
        EncodingCase{"macexpert_asmall", BaseEncoding::kMacExpert, 0x61, "Asmall"},
        EncodingCase{"symbol_alpha", BaseEncoding::kSymbol, 0x61, "alpha"},
        EncodingCase{"symbol_euro", BaseEncoding::kSymbol, 0xA0, "Euro"},
        EncodingCase{"symbol_no_apple", BaseEncoding::kSymbol, 0xF0, nullptr},
        EncodingCase{"dingbats_a1", BaseEncoding::kZapfDingbats, 0x21, "a1"},
        EncodingCase{"dingbats_a191", BaseEncoding::kZapfDingbats, 0xFE, "a191"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names are matched exactly and case-sensitively, so the lowercase spelling and a CMap name such
// as Identity-H both give nullopt. EncodingCodeOf is the reverse lookup and returns -1 when the
// glyph is absent from that table, as eacute is from Standard.
TEST(Encoding, NamesSelectBaseEncodings) {
    EXPECT_EQ(BaseEncodingFromName("WinAnsiEncoding"), BaseEncoding::kWinAnsi);
    EXPECT_EQ(BaseEncodingFromName("MacExpertEncoding"), BaseEncoding::kMacExpert);
    EXPECT_EQ(BaseEncodingFromName("PDFDocEncoding"), BaseEncoding::kPdfDoc);
    EXPECT_EQ(BaseEncodingFromName("winansiencoding"), std::nullopt);
    EXPECT_EQ(BaseEncodingFromName("Identity-H"), std::nullopt);
    EXPECT_EQ(EncodingCodeOf(BaseEncoding::kWinAnsi, "space"), 0x20);
    EXPECT_EQ(EncodingCodeOf(BaseEncoding::kStandard, "eacute"), -1);
}

// base_font is a BaseFont name as it may appear in a PDF, and standard is the face it should
// resolve to.
struct AliasCase {
    const char* base_font;
    const char* standard;  // nullptr: not a standard font
};

// An uppercase prefix with '+' is stripped, but a lowercase one is not, so that name is rejected.
// Arial, Times New Roman and Courier New, with MT or PS suffixes or ",Style" modifiers, map to
// Helvetica, Times and Courier, and Italic becomes Oblique for the sans family. Helvetica-Narrow
// is not folded into Helvetica, and an empty name gives nullopt.
TEST(Standard14, NamesAndAliases) {
    const AliasCase cases[] = {
        {"Helvetica", "Helvetica"},
        {"ABCDEF+Helvetica-Bold", "Helvetica-Bold"},
        {"Arial", "Helvetica"},
        {"Arial,BoldItalic", "Helvetica-BoldOblique"},
        {"Arial-ItalicMT", "Helvetica-Oblique"},
        {"TimesNewRomanPS-BoldMT", "Times-Bold"},
        {"TimesNewRoman,Italic", "Times-Italic"},
        {"Times-Roman", "Times-Roman"},
        {"Times,Bold", "Times-Bold"},
        {"CourierNewPSMT", "Courier"},
        {"Courier-BoldOblique", "Courier-BoldOblique"},
        {"Symbol", "Symbol"},
        {"ZapfDingbats", "ZapfDingbats"},
        {"Helvetica-Narrow", nullptr},
        {"Calibri", nullptr},
        {"abcdef+Helvetica", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto got = Standard14Name(c.base_font);
        if (c.standard) {
            // Streaming base_font names the failing row, since every case runs inside one test.
            EXPECT_EQ(got, std::optional<std::string>(c.standard)) << c.base_font;
        } else {
            EXPECT_EQ(got, std::nullopt) << c.base_font;
        }
    }
}

// The fixture skips a test when the default folder lacks NimbusSans-Regular.afm, which these tests
// take as the sign that the font package is installed.
class Standard14Metrics : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(DefaultStandardFontFolder() / "NimbusSans-Regular.afm")) {
            GTEST_SKIP() << "fonts-urw-base35 is not installed";
        }
    }
};

TEST_F(Standard14Metrics, WidthsOfTheStandardFaces) {
    struct WidthCase {
        const char* font;
        const char* glyph;
        int width;
    };
    // The published widths of the standard 14 fonts.
    const WidthCase cases[] = {
        {"Helvetica", "space", 278},  {"Helvetica", "A", 667},     {"Helvetica", "a", 556},
        {"Helvetica-Bold", "A", 722}, {"Times-Roman", "A", 722},   {"Times-Roman", "space", 250},
        {"Times-Italic", "a", 500},   {"Courier", "W", 600},       {"Courier-Bold", "i", 600},
        {"Symbol", "alpha", 631},     {"ZapfDingbats", "a1", 974},
    };
    for (const auto& c : cases) {
        const StandardFont* font = FindStandardFont(c.font);
        // ASSERT ends the test on a missing face, so the Width call below never dereferences null.
        ASSERT_NE(font, nullptr) << c.font;
        EXPECT_EQ(font->Width(c.glyph), c.width) << c.font << " " << c.glyph;
    }
    // A glyph the face does not have gives nullopt rather than a zero width.
    EXPECT_EQ(FindStandardFont("Helvetica")->Width("nosuchglyph"), std::nullopt);
}

TEST_F(Standard14Metrics, DescriptorValues) {
    // The lookup by the alias Arial must return the Helvetica face itself. The pointer equality
    // below shows a face is loaded once and then shared, whichever name found it.
    const StandardFont* helvetica = FindStandardFont("Arial");
    ASSERT_NE(helvetica, nullptr);
    EXPECT_EQ(helvetica->name(), "Helvetica");
    EXPECT_EQ(helvetica, FindStandardFont("Helvetica"));  // loaded once
    EXPECT_GT(helvetica->ascent(), 650);
    EXPECT_LT(helvetica->descent(), -150);
    EXPECT_GT(helvetica->capHeight(), 0);
    // Bit 1 of the flags is the fixed-pitch bit, so a proportional face must have it clear.
    EXPECT_EQ(helvetica->flags() & 1, 0);
    EXPECT_EQ(helvetica->builtinEncoding()[0x41], "A");
    // A code the built-in encoding leaves empty reads as an empty string, not as null.
    EXPECT_EQ(helvetica->builtinEncoding()[0xE0], "");

    const StandardFont* courier = FindStandardFont("Courier-Oblique");
    ASSERT_NE(courier, nullptr);
    EXPECT_TRUE(courier->fixedPitch());
    // Both the fixed-pitch bit (1) and the italic bit (64) must be set for Courier-Oblique. Its
    // italic angle is negative because the oblique face leans right.
    EXPECT_EQ(courier->flags() & (1 | 64), 1 | 64);
    EXPECT_LT(courier->italicAngle(), 0);

    const StandardFont* symbol = FindStandardFont("Symbol");
    ASSERT_NE(symbol, nullptr);
    // Symbol carries the symbolic bit (4), and its built-in encoding puts alpha at 0x61.
    EXPECT_EQ(symbol->flags() & 4, 4);
    EXPECT_EQ(symbol->builtinEncoding()[0x61], "alpha");
    EXPECT_EQ(FindStandardFont("ZapfDingbats")->builtinEncoding()[0x21], "a1");
    EXPECT_EQ(FindStandardFont("Helvetica-Bold")->weight(), 700);
}

// This test needs no fixture because both lookups expect null. The first fails because the
// explicit folder does not exist, and the second because Calibri is not a standard name.
TEST(Standard14, MissingFolderGivesNoFont) {
    EXPECT_EQ(FindStandardFont("Helvetica", "/nonexistent/folder"), nullptr);
    EXPECT_EQ(FindStandardFont("Calibri"), nullptr);
}

}  // namespace
}  // namespace orvel::pdf
