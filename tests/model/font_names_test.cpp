/*
 * Table-driven gtest cases exercise the font-name helpers, the known-font table and family
 * mapping. Each row sends a raw name or style string through one function, compares every output
 * field, and streams the input as the failure message so a broken row names itself. Normalizing
 * removes tags, prefixes and endings over repeated rounds. Style-suffix matching only raises its
 * outputs, and base-name parsing builds on both to fill a FontNameInfo. Family mapping runs
 * against an in-memory catalogue that records each query, so the tests can assert the exact order
 * of names asked and that non-regular variants wait for a regular match.
 */
#include "model/fonts/font_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "model/fonts/known_fonts.h"

namespace orvel::model {
namespace {

// With strip false, the leading six-capital tag is still removed but trailing markers such as "MT"
// and "PS" are kept, as the two strip-false rows show.
TEST(FontNamesTest, NormalizeFontName) {
    struct Case {
        const char* name;
        bool strip;
        const char* expected;
    };
    // A tag is exactly six capitals followed by "+" or "-", wherever it sits. Rounds repeat until
    // the name stops changing, so "ArialMTMT" loses "MT" twice. A name that is only a tag ends
    // empty.
    const Case cases[] = {
        {"ABCDEF+Arial-BoldItalicMT", true, "Arial-BoldItalic"},
        {"ABCDEF+Arial-BoldItalicMT", false, "Arial-BoldItalicMT"},
        {"Foo+ABCDEF+Bar", true, "Bar"},         // a tag inside the name
        {"ABCDEF-Times", true, "Times"},         // a tag with a hyphen
        {"abcdef+Arial", true, "abcdef+Arial"},  // not capitals: no tag
        {"ABCDE+Arial", true, "ABCDE+Arial"},    // five capitals: no tag
        {"pdf-TeX-cmr10", true, "cmr10"},        // one prefix per round
        {"AdobeCorpID-MyriadRg", true, "MyriadRg"},
        {"|Symbol", true, "Symbol"},
        {"_Foo", true, "Foo"},
        {"AdvTimes", true, "Times"},
        {"Gen_Arial", true, "Arial"},
        {"Gen.Arial", true, "Arial"},
        {"Arial~12", true, "Arial"},
        {"Times*Bold", true, "Times"},
        {"MSGothicIdentity-H", true, "MSGothic"},
        {"MSMincho90pv-RKSJ-H", true, "MSMincho"},
        {"Arial+T42", true, "Arial"},
        {"Arial+1", true, "Arial"},
        {"Arial+12", true, "Arial+12"},  // only one digit is an ending
        {"Arial--", true, "Arial"},
        {"Arial+ABCDEF", true, "Arial"},  // "+" seventh from the end
        {"FooOV-ABCDEFBar", true, "FooBar"},
        {"FooOV-abcdefBar", true, "FooOV-abcdefBar"},
        {"TimesNewRomanPSMT", true, "TimesNewRoman"},  // MT, then PS
        {"TimesNewRomanPSMT", false, "TimesNewRomanPSMT"},
        {"ArialMTMT", true, "Arial"},  // repeated until nothing changes
        {"MT", true, "MT"},            // too short to strip
        {"ABCDEF+", true, ""},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        // The literal is copied because NormalizeFontName edits its argument in place, and the
        // original stays available for the failure message.
        std::string name = c.name;
        NormalizeFontName(name, c.strip);
        EXPECT_EQ(name, c.expected) << c.name;
    }
}

// IsUpperCaseTag checks the first n characters. It fails when the text is shorter than n and holds
// with n of 0. TrimFontNameSeparators drops a trailing run of "-", ",", "_" and "+", and can leave
// the string empty.
TEST(FontNamesTest, SmallHelpers) {
    EXPECT_TRUE(IsUpperCaseTag("ABCDEF+X", 6));
    EXPECT_FALSE(IsUpperCaseTag("ABCDeF+X", 6));
    EXPECT_FALSE(IsUpperCaseTag("ABC", 6));
    EXPECT_TRUE(IsUpperCaseTag("", 0));
    std::string name = "Arial-,_+";
    TrimFontNameSeparators(name);
    EXPECT_EQ(name, "Arial");
    name = "+-";
    TrimFontNameSeparators(name);
    EXPECT_EQ(name, "");
}

// Recognised style words are consumed from the string and unknown text is left as the rest.
// Abbreviations map too: "NBI" gives weight 700, stretch 3 and italic. "R" leaves weight at 0,
// while "Regular" sets 400.
TEST(FontNamesTest, MatchFontStyleSuffix) {
    struct Case {
        const char* style;
        int weight, stretch;
        bool italic, script, small_caps;
        const char* rest;
    };
    const Case cases[] = {
        {"BoldItalic", 700, 0, true, false, false, ""},
        {"B", 700, 0, false, false, false, ""},
        {"BI", 700, 0, true, false, false, ""},
        {"NBI", 700, 3, true, false, false, ""},
        {"R", 0, 0, false, false, false, ""},
        {"Bold", 700, 0, false, false, false, ""},
        {"SemiBold", 600, 0, false, false, false, ""},
        {"ExtraBoldItalic", 800, 0, true, false, false, ""},
        {"LightCondensed", 300, 3, false, false, false, ""},
        {"BlackExtended", 900, 7, false, false, false, ""},
        {"Regular", 400, 0, false, false, false, ""},
        {"Medium", 500, 0, false, false, false, ""},
        {"Oblique", 0, 0, true, false, false, ""},
        {"SmallCaps", 0, 0, false, false, true, ""},
        {"Script", 0, 0, false, true, false, ""},
        {"ThCnO", 100, 3, true, false, false, ""},
        {"Roman", 0, 0, false, false, false, ""},  // removed, changes nothing
        {"Foo", 0, 0, false, false, false, "Foo"},
        {"", 0, 0, false, false, false, ""},
    };
    for (const auto& c : cases) {
        std::string style = c.style;
        // Outputs start at zero and false so each row sees only what its style string sets.
        int weight = 0, stretch = 0;
        bool italic = false, script = false, small_caps = false;
        MatchFontStyleSuffix(style, weight, stretch, italic, script, small_caps);
        EXPECT_EQ(weight, c.weight) << c.style;
        EXPECT_EQ(stretch, c.stretch) << c.style;
        EXPECT_EQ(italic, c.italic) << c.style;
        EXPECT_EQ(script, c.script) << c.style;
        EXPECT_EQ(small_caps, c.small_caps) << c.style;
        EXPECT_EQ(style, c.rest) << c.style;
    }
    // Outputs are only ever raised.
    std::string style = "Bold";
    // These start values trace the rule: 300 is below Bold's 700 so weight becomes 700. Stretch 5
    // stays because "Bold" names no width. The three flags stay true because nothing clears them.
    int weight = 300, stretch = 5;
    bool italic = true, script = true, small_caps = true;
    MatchFontStyleSuffix(style, weight, stretch, italic, script, small_caps);
    EXPECT_EQ(weight, 700);
    EXPECT_EQ(stretch, 5);
    EXPECT_TRUE(italic && script && small_caps);
}

// The family is the normalized name up to the first style separator. Style after "," or "-" sets
// only weight, while a space-separated word such as "BOLD" also sets the bold flag. TeX names,
// upper or lower case, set tex and serif and read their width from the name: bold-extended gives
// 7, italic and small caps give 5.
TEST(FontNamesTest, ParseFontBaseName) {
    struct Case {
        const char* name;
        const char* family;
        int weight, stretch;
        bool bold, italic, tex, serif, small_caps;
    };
    // "MS-" is closed up into the family rather than read as a separator. In the "MS-Gothic-Bold"
    // row only the last part is parsed as style, giving weight 700.
    const Case cases[] = {
        {"ABCDEF+Arial-BoldItalicMT", "Arial", 700, 0, false, true, false, false, false},
        {"TimesNewRomanPS-BoldMT", "TimesNewRoman", 700, 0, false, false, false, false, false},
        {"Helvetica,Bold", "Helvetica", 700, 0, false, false, false, false, false},
        {"Arial,BoldItalic", "Arial", 700, 0, false, true, false, false, false},
        {"Arial BOLD", "Arial", 700, 0, true, false, false, false, false},
        {"Foo-Arial Bold", "Foo", 700, 0, true, false, false, false, false},
        {"CMBX10", "CMBX10", 0, 7, true, false, true, true, false},
        {"ABCDEF+CMTI10", "CMTI10", 0, 5, false, true, true, true, false},
        {"cmcsc10", "cmcsc10", 0, 5, false, false, true, true, true},
        {"MS-PMincho", "MSPMincho", 0, 0, false, false, false, false, false},
        {"MS-Gothic-Bold", "MSGothic", 700, 0, false, false, false, false, false},
        {"Univers-Condensed", "Univers", 0, 3, false, false, false, false, false},
        {"Minion-SmallCaps", "Minion", 0, 0, false, false, false, false, true},
        {"A-B-C", "A", 700, 0, false, false, false, false, false},  // "C" unknown, "B" exact
    };
    for (const auto& c : cases) {
        FontNameInfo info;
        // A fresh FontNameInfo per row matters because ParseFontBaseName keeps an earlier weight,
        // as the last check below shows.
        ParseFontBaseName(c.name, info);
        EXPECT_EQ(info.family, c.family) << c.name;
        EXPECT_EQ(info.weight, c.weight) << c.name;
        EXPECT_EQ(info.stretch, c.stretch) << c.name;
        EXPECT_EQ(info.bold, c.bold) << c.name;
        EXPECT_EQ(info.italic, c.italic) << c.name;
        EXPECT_EQ(info.tex, c.tex) << c.name;
        EXPECT_EQ(info.serif, c.serif) << c.name;
        EXPECT_EQ(info.small_caps, c.small_caps) << c.name;
    }
    FontNameInfo info;
    ParseFontBaseName("ABCDEF+Arial-BoldItalicMT", info);
    // normalized_name keeps the name after tag and ending removal, before any split into family
    // and style.
    EXPECT_EQ(info.normalized_name, "Arial-BoldItalic");
    info = {};
    ParseFontBaseName("Garamond-SCapsSmallCaps", info);
    // Each small-caps marker counts as one event, so "SCaps" and "SmallCaps" together give 2.
    EXPECT_EQ(info.small_caps_events, 2);
    EXPECT_TRUE(info.small_caps);
    // The weight read earlier stays unless the name gives one.
    info = {};
    info.weight = 300;
    info.italic = true;  // cleared: the name's own flags start afresh
    ParseFontBaseName("Foo", info);
    // "Foo" carries no style, so the earlier 300 survives while italic is reset to false.
    EXPECT_EQ(info.weight, 300);
    EXPECT_FALSE(info.italic);
}

// ParseFontStyleName reads style only after a "-", "," or "_" separator. A space does not count,
// and a width word before the separator is not read, so the condensed-family row keeps stretch 0.
TEST(FontNamesTest, ParseFontStyleName) {
    struct Case {
        const char* name;
        int weight, stretch;
        bool italic;
    };
    const Case cases[] = {
        {"LiberationSans-BoldItalic", 700, 0, true},
        {"DejaVuSansCondensed-Bold", 700, 0, false},
        {"Arial,Bold", 700, 0, false},
        {"Arial Bold", 0, 0, false},  // no separator: nothing read
        {"Foo_LightCondensed", 300, 3, false},
    };
    for (const auto& c : cases) {
        int weight = 0, stretch = 0;
        bool italic = false;
        ParseFontStyleName(c.name, weight, stretch, italic);
        EXPECT_EQ(weight, c.weight) << c.name;
        EXPECT_EQ(stretch, c.stretch) << c.name;
        EXPECT_EQ(italic, c.italic) << c.name;
    }
}

TEST(KnownFontsTest, TellingRows) {
    // The table has 246 rows, indexed 0 to 245. GetKnownFont returns nullptr for any index outside
    // that range on either side.
    EXPECT_EQ(KnownFonts().size(), 246u);
    EXPECT_EQ(GetKnownFont(-1), nullptr);
    EXPECT_EQ(GetKnownFont(246), nullptr);
    const auto* arial = GetKnownFont(3);
    EXPECT_STREQ(arial->full_name, "Arial");
    EXPECT_STREQ(arial->family_name, "Arial");
    EXPECT_STREQ(arial->postscript_name, "ArialMT");
    EXPECT_EQ(arial->weight, 400);
    EXPECT_EQ(arial->italic_angle, 0);
    EXPECT_EQ(arial->panose, (std::array<std::uint8_t, 10>{2, 11, 6, 4, 2, 2, 2, 2, 2, 4}));
    const auto* bold_italic = GetKnownFont(5);
    EXPECT_STREQ(bold_italic->postscript_name, "Arial-BoldItalicMT");
    EXPECT_EQ(bold_italic->weight, 700);
    EXPECT_EQ(bold_italic->italic_angle, -12);
    const auto* cmb = GetKnownFont(32);
    // Rows with no full name hold an empty string rather than null. has_panose is false for rows
    // without PANOSE bytes.
    EXPECT_STREQ(cmb->full_name, "");
    EXPECT_STREQ(cmb->postscript_name, "CMB10");
    EXPECT_STREQ(cmb->family_name, "Computer Modern");
    EXPECT_EQ(cmb->weight, 700);
    EXPECT_FALSE(cmb->has_panose());
    const auto* zurich = GetKnownFont(245);
    EXPECT_STREQ(zurich->full_name, "Zurich Ultra Black Extended");
    EXPECT_STREQ(zurich->postscript_name, "ZurichBT-UltraBlackExtended");
    EXPECT_EQ(zurich->weight, 900);
    EXPECT_FALSE(zurich->has_panose());
    EXPECT_STREQ(GetKnownFont(62)->postscript_name, "CMR10");
    EXPECT_STREQ(GetKnownFont(109)->postscript_name, "CMVTT10");
}

// ApplyKnownFont copies a row's weight, italic state and PANOSE into the style and returns false
// for an out-of-range index. Row 5, whose italic angle is -12, sets italic. Across the three cases
// the family is replaced for the first two incoming names but kept for the third.
TEST(KnownFontsTest, ApplyKnownFont) {
    KnownFontStyle font;
    font.family = "MSTT31c5a0";
    ASSERT_TRUE(ApplyKnownFont(5, font));
    EXPECT_EQ(font.weight, 700);
    EXPECT_TRUE(font.italic);
    EXPECT_EQ(font.panose[7], 9);
    EXPECT_EQ(font.family, "Arial");

    // Each case starts from a cleared style so no field from the previous row leaks in.
    font = {};
    font.family = "TT1234";
    font.panose[0] = 7;
    ASSERT_TRUE(ApplyKnownFont(32, font));  // no PANOSE in the row: the font keeps its own
    EXPECT_EQ(font.panose[0], 7);
    EXPECT_EQ(font.family, "Computer Modern");

    font = {};
    font.family = "Garamond";
    ASSERT_TRUE(ApplyKnownFont(62, font));
    EXPECT_EQ(font.family, "Garamond");
    EXPECT_FALSE(ApplyKnownFont(246, font));
    EXPECT_FALSE(ApplyKnownFont(-1, font));
}

// A catalogue of a few installed families, recording what it was asked.
class TestCatalogue : public FontFamilyCatalogue {
public:
    // Each FindBestFont call is stored whole, so tests can check the weight, italic and
    // non-regular arguments as well as the name.
    struct Query {
        std::string family;
        int weight;
        int stretch;
        bool italic;
        bool non_regular;
    };

    std::optional<InstalledFontMatch> FindBestFont(std::string_view family, int weight, int stretch,
                                                   bool italic, bool non_regular) const override {
        // The query is recorded before the lookup, so names that fail still appear in Asked().
        queries.push_back({std::string(family), weight, stretch, italic, non_regular});
        static const std::map<std::string, std::string> kInstalled = {
            {"TimesNewRoman", "Times New Roman"},
            {"Arial", "Arial"},
            {"ArialNarrow", "Arial Narrow"},
        };
        // This answer is present but carries false in its second field, letting the tests show
        // that such a reply does not count as a match.
        if (family == "Unmatchable") {
            return InstalledFontMatch{"Unmatchable", false, 0, ""};
        }
        auto it = kInstalled.find(std::string(family));
        if (it == kInstalled.end()) {
            return std::nullopt;
        }
        // The index is the entry's position in the sorted map: "Arial" 0, "ArialNarrow" 1,
        // "TimesNewRoman" 2.
        return InstalledFontMatch{std::string(family), true,
                                  std::size_t(std::distance(kInstalled.begin(), it)), it->second};
    }

    std::vector<std::string> Asked() const {
        std::vector<std::string> names;
        for (const auto& q : queries) {
            names.push_back(q.family);
        }
        return names;
    }

    // This field is mutable because FindBestFont is a const override that still has to record.
    mutable std::vector<Query> queries;
};

TEST(MapFontFamilyTest, RegularVariant) {
    struct Case {
        const char* family;
        int weight;
        int stretch;
        std::vector<std::string> asked;
        bool matched;
        const char* result;
    };
    // Rows trace the search order. A stretch of 3 asks for the narrow face directly, and weight
    // 900 asks for a black face, which fails and leaves the family unchanged. Trailing digits are
    // dropped, and aliases chain, so "Helv" goes to "Helvetica" and then "Arial". Spaces are
    // closed up. A TeX name falls back to a serif family.
    const Case cases[] = {
        {"CMBX10", 700, 7, {"CMBX10", "TimesNewRoman"}, true, "TimesNewRoman"},
        {"Arial", 400, 3, {"ArialNarrow"}, true, "ArialNarrow"},
        {"Arial", 900, 0, {"ArialBlack"}, false, "Arial"},
        {"Arial12", 400, 0, {"Arial"}, true, "Arial"},
        {"ArialUnicodeMS", 400, 0, {"ArialUnicodeMS", "Arial"}, true, "Arial"},
        {"Symbol", 400, 0, {"TimesNewRoman"}, true, "TimesNewRoman"},
        {"helvetica", 400, 0, {"helvetica", "Arial"}, true, "Arial"},  // aliases ignore case
        {"Helv", 400, 0, {"Helv", "Helvetica", "Arial"}, true, "Arial"},
        {"Times New Roman", 400, 0, {"TimesNewRoman"}, true, "TimesNewRoman"},
        {"KozMinPro", 400, 0, {"KozMinPro", "MSPMincho"}, false, "KozMinPro"},
        {"Foo", 400, 0, {"Foo"}, false, "Foo"},
        {"Unmatchable", 400, 0, {"Unmatchable"}, false, "Unmatchable"},
    };
    for (const auto& c : cases) {
        // A new catalogue and match set per row keeps queries and matched flags from carrying
        // over.
        TestCatalogue catalogue;
        FontVariantMatches matches;
        std::string family = c.family;
        // The third argument is italic. family is in-out: on a match it is replaced by the name
        // the catalogue accepted.
        MapFontFamily(kRegularVariant, c.weight, false, c.stretch, family, matches, catalogue);
        EXPECT_EQ(catalogue.Asked(), c.asked) << c.family;
        EXPECT_EQ(matches.matched[kRegularVariant], c.matched) << c.family;
        EXPECT_EQ(family, c.result) << c.family;
    }
}

TEST(MapFontFamilyTest, OtherVariantsFollowTheRegularFace) {
    TestCatalogue catalogue;
    FontVariantMatches matches;
    std::string family = "TimesNewRomanPS";
    // Without a regular match the other variants are not looked for.
    MapFontFamily(kBoldVariant, 700, false, 0, family, matches, catalogue);
    EXPECT_TRUE(catalogue.queries.empty());

    // The earlier bold call is not remembered, so the regular lookup must come first. It also
    // rewrites family to the closed-up name that later variants ask for.
    MapFontFamily(kRegularVariant, 400, false, 0, family, matches, catalogue);
    ASSERT_TRUE(matches.matched[kRegularVariant]);
    EXPECT_EQ(family, "TimesNewRoman");
    // Clearing the queries means the size check counts only the bold-italic lookup.
    catalogue.queries.clear();
    MapFontFamily(kBoldItalicVariant, 700, true, 0, family, matches, catalogue);
    ASSERT_EQ(catalogue.queries.size(), 1u);
    EXPECT_EQ(catalogue.queries[0].family, "TimesNewRoman");  // "Times New Roman" closed up
    EXPECT_EQ(catalogue.queries[0].weight, 700);
    EXPECT_TRUE(catalogue.queries[0].italic);
    EXPECT_TRUE(catalogue.queries[0].non_regular);
    EXPECT_TRUE(matches.matched[kBoldItalicVariant]);
    // A matched variant is not looked for again.
    catalogue.queries.clear();
    MapFontFamily(kBoldItalicVariant, 700, true, 0, family, matches, catalogue);
    EXPECT_TRUE(catalogue.queries.empty());
}

TEST(MapFontFamilyTest, AliasTable) {
    // LookupFamilyAlias ignores case and returns nullptr for names absent from the table,
    // including a name that is itself an alias target.
    EXPECT_STREQ(LookupFamilyAlias("ArialMT"), "Arial");
    EXPECT_STREQ(LookupFamilyAlias("arialmt"), "Arial");
    EXPECT_STREQ(LookupFamilyAlias("SimHei"), "ArialUnicodeMS");
    EXPECT_STREQ(LookupFamilyAlias("STSongStd"), "ArialUnicodeMS");
    EXPECT_STREQ(LookupFamilyAlias("Courier"), "CourierNew");
    EXPECT_EQ(LookupFamilyAlias("ArialBlack"), nullptr);  // the row reads "0rialBlack"
    EXPECT_EQ(LookupFamilyAlias("Arial"), nullptr);
}

}  // namespace
}  // namespace orvel::model
