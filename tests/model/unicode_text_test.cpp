// Codes to Unicode without a font: glyph names, the ToUnicode analysis, the text of a
// code table value and the normalisation of shown text.
#include "model/statistics_keys.h"
#include "model/unicode_text.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "model/document_state.h"

namespace orvel::model {
namespace {

struct NameCase {
    const char* name;
    int value;
};

TEST(GlyphNameToUnicode, TableOfNames) {
    const NameCase cases[] = {
        {"A", 'A'},                 // Adobe Glyph List
        {"eacute", 0xE9},           // Adobe Glyph List
        {"uni00E9", 0xE9},          // uniXXXX
        {"u00E9", 0xE9},            // uXXXX
        {"uni00e9", kCodeUnknown},  // lower-case hexadecimal digits are not accepted
        {"u00e9", kCodeUnknown},
        {"uni00E", kCodeUnknown},  // six characters: no rule
        {"65", 'A'},               // decimal number
        {"C65", 'A'},              // C + decimal code
        {"L66", 'B'},              // L + decimal code
        {"MT67", 'C'},             // MT + decimal code
        {"C300", kCodeUnknown},    // codes stop at 255
        {"C6x", kCodeUnknown},     // no other rule applies to C names
        {"C", 'C'},                // but the glyph list comes first
        {"12345", kCodeUnknown},   // five digits: only the u rule applies to length 5
        {"1234567", kCodeUnknown},
        {"f_f_i", 0xFB03},  // ligature names
        {"f_i", 0xFB01},
        {"T_h", kCodeLigatureTh},
        {"f_j", kCodeLigatureFj},
        {"f_t", kCodeLigatureFt},
        {".notdef", kCodeSpace},
        {"Acyr", 0x0410},
        {"#", '#'},  // one character
        {"a65", kCodeUnknown},
        {"", kCodeUnknown},
        {"99999999", kCodeUnknown},  // beyond a UTF-16 unit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GlyphNameToUnicode(c.name), c.value) << c.name;
    }
}

// ToUnicode results given as a code -> text map over 256 codes.
ToUnicodeResult Analyse(const std::map<int, std::u16string>& map, std::string_view family,
                        std::span<const int> table = {}, PDFStatistics* stats = nullptr) {
    ToUnicodeInput input;
    input.code_count = 256;
    input.translate = [&map](int code) {
        auto it = map.find(code);
        return it == map.end() ? std::u16string() : it->second;
    };
    input.family = family;
    input.code_table = table;
    input.statistics = stats;
    return AnalyseToUnicode(input);
}

TEST(AnalyseToUnicode, LigaturesAndSpecialPairs) {
    const auto r = Analyse({{1, u"fi"},
                            {2, u"Th"},
                            {3, u"ffl"},
                            {4, u"-\u00AD"},
                            {5, u"\u00B7\u2219"},
                            {6, u"(\uFFFF"},
                            {7, u"\u0085x"},
                            {8, u"\U0001D400"},  // a surrogate pair: one character
                            {9, u"\t\r \u00A0"},
                            {10, u"zz!"},
                            {65, u"A"}},
                           "Times");
    ASSERT_TRUE(r.usable);
    EXPECT_EQ(r.values[1], 0xFB01);
    EXPECT_EQ(r.values[2], kCodeLigatureTh);
    EXPECT_EQ(r.values[3], 0xFB04);
    EXPECT_EQ(r.values[4], '-');
    EXPECT_EQ(r.values[5], 0x2219);
    EXPECT_EQ(r.values[6], '(');
    EXPECT_EQ(r.values[7], 'x');
    EXPECT_EQ(r.values[8], 0x1D400);
    EXPECT_EQ(r.values[9], ' ');
    EXPECT_EQ(r.values[10], kCodeMapText);  // the font gives the entry's own text
    EXPECT_EQ(r.values[65], 'A');
    EXPECT_EQ(r.values[66], kCodeUnknown);
}

// An entry with an empty destination gives its code no text, which is not the same as a
// code without an entry; such entries do not count among the mapped codes.
TEST(AnalyseToUnicode, EmptyDestinationsCarryNoText) {
    const std::map<int, std::u16string> map = {{1, u"\u062D\u064E\u0628\u064A\u0628\u064A"},
                                               {65, u"A"}};
    ToUnicodeInput input;
    input.code_count = 256;
    input.translate = [&map](int code) {
        auto it = map.find(code);
        return it == map.end() ? std::u16string() : it->second;
    };
    input.maps_to_nothing = [](int code) { return code == 2 || code == 3; };
    input.family = "Arial";
    const ToUnicodeResult r = AnalyseToUnicode(input);
    ASSERT_TRUE(r.usable);
    EXPECT_EQ(r.values[1], kCodeMapText);
    EXPECT_EQ(r.values[2], kCodeNoText);
    EXPECT_EQ(r.values[3], kCodeNoText);
    EXPECT_EQ(r.values[4], kCodeUnknown);
    EXPECT_EQ(r.values[65], 'A');
}

TEST(AnalyseToUnicode, StutteredMapsGiveSingleLetters) {
    std::map<int, std::u16string> doubled, repeated;
    for (int c = 'A'; c <= 'Z'; ++c) {
        doubled[c] = std::u16string(2, char16_t(c));
        repeated[c] = std::u16string(3, char16_t(c));
    }
    PDFStatistics stats;
    for (const auto* map : {&doubled, &repeated}) {
        const auto r = Analyse(*map, "Times", {}, &stats);
        ASSERT_TRUE(r.usable);
        for (int c = 'A'; c <= 'Z'; ++c) {
            EXPECT_EQ(r.values[c], c);
        }
    }
    EXPECT_EQ(stats.Get(model::events::kToUnicodeStuttered), 2);
    // One mixed entry ends the analysis: the map is taken as written.
    doubled[200] = u"x";
    const auto mixed = Analyse(doubled, "Times");
    EXPECT_EQ(mixed.values['A'], kCodeMapText);
    EXPECT_EQ(mixed.values[200], 'x');
}

TEST(AnalyseToUnicode, CodeShapedMapsMapCodesToThemselves) {
    std::map<int, std::u16string> map;
    for (int c = 0; c < 200; ++c) {
        map[c] = std::u16string{char16_t(0), char16_t(c)};
    }
    const auto r = Analyse(map, "Times");
    ASSERT_TRUE(r.usable);
    EXPECT_EQ(r.values[65], 65);
    EXPECT_EQ(r.values[255], 255);
}

TEST(AnalyseToUnicode, PrivateUseMapsOnlyForDingbatFamilies) {
    std::map<int, std::u16string> map;
    for (int c = 32; c < 128; ++c) {
        map[c] = std::u16string(1, char16_t(0xF000 + c));
    }
    EXPECT_FALSE(Analyse(map, "Times").usable);
    EXPECT_TRUE(Analyse(map, "Wingdings").usable);
    EXPECT_TRUE(Analyse(map, "webdings2").usable);
    // A map that maps nothing is rejected too.
    EXPECT_FALSE(Analyse({}, "Times").usable);
}

TEST(AnalyseToUnicode, BrokenMapsAreRejected) {
    // Every code to the same value.
    EXPECT_FALSE(Analyse({{65, u"x"}, {66, u"x"}, {67, u"x"}}, "Times").usable);
    // More than one code into the control range 0..8.
    EXPECT_FALSE(Analyse({{65, u"\u0001"}, {66, u"\u0002"}, {67, u"C"}}, "Times").usable);
    // One such code is tolerated.
    EXPECT_TRUE(Analyse({{65, u"\u0001"}, {66, u"B"}, {67, u"C"}}, "Times").usable);
}

TEST(AnalyseToUnicode, SpaceRepairAndCapitalsKept) {
    std::map<int, std::u16string> map;
    for (int c = 'a'; c <= 'z'; ++c) {
        map[c] = std::u16string(1, char16_t(c));
    }
    map[32] = u"\u00A0";  // the only code below 128 not mapped to itself
    std::vector<int> table(256, kCodeUnknown);
    table['k'] = 'K';  // the encoding says capital K here
    const auto r = Analyse(map, "Times", table);
    ASSERT_TRUE(r.usable);
    EXPECT_EQ(r.values[32], ' ');
    EXPECT_EQ(r.values['k'], 'K');
    EXPECT_EQ(r.values['j'], 'j');
}

// A map translated once into one buffer gives each code its own text, long texts and
// codes past the end included, and the analysis of it equals the analysis through the
// translating function, whatever kind of map it is.
TEST(AnalyseToUnicode, PretranslatedTextsGiveTheSameResult) {
    std::map<int, std::u16string> ligatures{{1, u"fi"}, {3, u"ffl"}, {9, u"\t\r \u00A0"},
                                            {10, u"zz!"}, {65, u"A"}, {255, u"\u00FF"}};
    std::map<int, std::u16string> stuttered, code_shaped, rejected, long_texts;
    for (int c = 'A'; c <= 'Z'; ++c)
        stuttered[c] = std::u16string(3, char16_t(c));
    for (int c = 0; c < 200; ++c)
        code_shaped[c] = std::u16string{char16_t(0), char16_t(c)};
    for (int c = 'a'; c <= 'z'; ++c)
        rejected[c] = u"x";
    for (int c = 0; c < 256; c += 5)
        long_texts[c] = std::u16string(std::size_t(c % 9), char16_t('a' + c % 26));
    const std::vector<int> table(256, kCodeUnknown);
    for (const auto* map : {&ligatures, &stuttered, &code_shaped, &rejected, &long_texts}) {
        const auto translate = [map](int code) {
            auto it = map->find(code);
            return it == map->end() ? std::u16string() : it->second;
        };
        const ToUnicodeTexts texts(256, translate);
        ASSERT_EQ(texts.size(), 256u);
        for (int code = 0; code < 256; ++code)
            EXPECT_EQ(std::u16string(texts[std::size_t(code)]), translate(code)) << code;
        EXPECT_TRUE(texts[256].empty());
        EXPECT_TRUE(texts[100000].empty());

        PDFStatistics by_function, by_texts;
        ToUnicodeInput input;
        input.code_count = 256;
        input.translate = translate;
        input.family = "Times";
        input.code_table = table;
        input.statistics = &by_function;
        const auto expected = AnalyseToUnicode(input);
        input.translate = nullptr;
        input.texts = &texts;
        input.statistics = &by_texts;
        const auto got = AnalyseToUnicode(input);
        EXPECT_EQ(got.usable, expected.usable);
        EXPECT_EQ(got.values, expected.values);
        EXPECT_EQ(by_texts.Get("ToUnicode rejected"), by_function.Get("ToUnicode rejected"));
    }
}

TEST(CodeValueText, ValuesAndMarkers) {
    struct Case {
        int value;
        bool blank;
        std::optional<std::u16string> text;
        bool unmapped;
    } cases[] = {
        {'A', false, u"A", false},
        {kCodeSpace, false, u" ", false},
        {kCodeLigatureTh, false, u"Th", false},
        {kCodeLigatureFj, false, u"fj", false},
        {kCodeLigatureFt, false, u"ft", false},
        {kCodeUnknown, false, std::nullopt, true},
        {kCodeNotSet, false, u" ", true},
        {kCodeNotSet, true, u" ", false},  // a blank glyph is a real space
        {0x1D400, false, u"\U0001D400", false},
        {0x20000, false, u"\U00020000", false},
        {kCodeNoText, false, u"", false},  // an empty ToUnicode entry: no text at all
    };
    for (const auto& c : cases) {
        bool unmapped = false;
        EXPECT_EQ(CodeValueText(c.value, c.blank, unmapped), c.text) << c.value;
        EXPECT_EQ(unmapped, c.unmapped) << c.value;
    }
}

TEST(NormalizeText, TableOfCharacters) {
    struct Case {
        std::u16string in;
        std::u16string out;
        bool small_caps;
    } cases[] = {
        {u"\uF761\uF762", u"ab", true},
        {u"\uFB03", u"ffi", false},
        {u"o\uFB01ce", u"ofice", false},
        {u"\u200B", u"", false},
        {u"a\u00A0b\u3000c\td", u"a b c d", false},
        {u"\u2212 5", u"- 5", false},
        {u"it\u02BCs", u"it's", false},
        {u"\uF730\uF739\uF721\uF724\uF726", u"09!$&", false},
        {u"\uF642\uF643\uF64C", u"%09", false},
        {u"\uF6D9", u"\u00A9", false},
        {u"\u00E9\u4E2D", u"\u00E9\u4E2D", false},
    };
    for (const auto& c : cases) {
        bool small_caps = false;
        EXPECT_EQ(NormalizeText(c.in, small_caps), c.out);
        EXPECT_EQ(small_caps, c.small_caps);
    }
    // Old-style figures the matched font draws itself are kept.
    bool small_caps = false;
    EXPECT_EQ(NormalizeText(u"\uF643", small_caps, [](char16_t) { return true; }), u"\uF643");
}

TEST(Utf, RoundTrip) {
    const std::u16string text = u"Z\u00FCrich \u20AC \U0001D400";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");
}

}  // namespace
}  // namespace orvel::model
