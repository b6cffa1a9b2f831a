#include "model/fonts/font_file.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

#include "model/fonts/font_char_map.h"
#include "model/glyphs/glyph_database.h"
#include "model/glyphs/glyph_database_builder.h"
#include "platform/pdf/cos.h"
#include "tests/model/font_test_fonts.h"
#include "tests/support/test_support.h"

namespace orvel::model {
namespace {

using test::kLiberation2;
using test::kUrwFonts;

constexpr int kArialId = 3;         // Liberation Sans stands in for Arial
constexpr int kHelveticaId = 165;   // Nimbus Sans stands in for Helvetica in the database
constexpr int kTimesRomanId = 181;  // Liberation Serif for Times New Roman

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    const std::string s = test::ReadFileBytes(path);
    return {s.begin(), s.end()};
}

int GlyphNamed(const PDFFontFile& font, std::string_view name) {
    for (int g = 0; g < font.glyph_count(); ++g) {
        if (const char* own = font.program_glyph_name(g); own && name == own) {
            return g;
        }
    }
    return -1;
}

// --- Character maps -----------------------------------------------------------------

TEST(PDFFontCharMapTest, UnicodeAndSymbolKinds) {
    struct Row {
        int platform, encoding;
        std::uint32_t tag;
        bool unicode;
    } rows[] = {
        {0, 3, 0, true},   {2, 1, 0, true},
        {3, 1, 0, true},   {3, 0, 0, true},
        {3, 10, 0, false}, {1, 0, 0, false},
        {7, 2, 0, false},  {-1, -1, ('u' << 24) | ('n' << 16) | ('i' << 8) | 'c', true},
    };
    for (const auto& r : rows) {
        PDFFontCharMap map(r.tag, r.platform, r.encoding);
        EXPECT_EQ(map.IsUnicodeMap(), r.unicode) << r.platform << "," << r.encoding;
    }
    PDFFontCharMap symbol(0, 3, 0);
    EXPECT_TRUE(symbol.IsSymbolRangeMap());  // empty
    symbol.AddPair(0xF041, 36);
    EXPECT_TRUE(symbol.IsSymbolRangeMap());
    symbol.AddPair(0x41, 36);
    EXPECT_FALSE(symbol.IsSymbolRangeMap());
    EXPECT_EQ(symbol.Lookup(0x41), 36);
    EXPECT_EQ(symbol.Lookup(0x42), -1);
    EXPECT_EQ(symbol.GetMaxCode(), 0xF041);
    EXPECT_TRUE(PDFFontCharMap(0, 7, 2).IsAdobeCustomMap());
}

// A lookup gives the glyph of the first pair with the code, whether the pairs come in
// FreeType's ascending order (searched by halves) or out of it (read in order).
TEST(PDFFontCharMapTest, LookupFindsTheFirstPairInAnyOrder) {
    using Pairs = std::vector<std::pair<std::uint32_t, int>>;
    const Pairs orders[] = {
        {{0x20, 3}, {0x41, 36}, {0x41, 99}, {0x42, 37}, {0x2022, 120}, {0x1F600, 500}},
        {{0x42, 37}, {0x41, 36}, {0x20, 3}, {0x41, 99}, {0x1F600, 500}, {0x2022, 120}},
        {{0x41, 36}},
        {},
        // Codes at the borders of the two pages of 256 codes read without a search.
        {{0xF041, 36}, {0xF041, 40}, {0xFF, 7}, {0x100, 8}, {0xF0FF, 9}, {0xF100, 10}},
        {{0xF100, 10}, {0xF000, 1}, {0xF000, 2}, {0, 4}, {0xEFFF, 5}},
        // A first glyph of -1 stays the code's glyph.
        {{0x41, -1}, {0x41, 5}, {0xF020, 6}},
    };
    const std::uint32_t probes[] = {0,      0x1F,   0x20,   0x40,   0x41,   0x42,    0x43,
                                    0xFF,   0x100,  0x2022, 0xEFFF, 0xF000, 0xF020,  0xF041,
                                    0xF0FF, 0xF100, 0x1F600, 0xFFFFFFFF};
    for (const Pairs& pairs : orders) {
        PDFFontCharMap map(0, 3, 1);
        for (const auto& [code, glyph] : pairs) {
            map.AddPair(code, glyph);
        }
        for (const std::uint32_t code : probes) {
            int expected = -1;
            for (const auto& [c, glyph] : pairs) {
                if (c == code) {
                    expected = glyph;
                    break;
                }
            }
            EXPECT_EQ(map.Lookup(code), expected) << std::hex << code << " of " << pairs.size();
        }
    }
}

TEST(PDFFontCharMapTest, StandardOrderNeedsMoreThanSixCodesAllInPlace) {
    PDFFontCharMap map(0, 3, 0);
    for (int i = 0; i < 6; ++i) {
        map.AddPair(0xF041 + i, 36 + i);  // A..F
    }
    EXPECT_FALSE(map.IsStandardOrderSymbolMap());
    map.AddPair(0xF030, 19);  // zero
    EXPECT_TRUE(map.IsStandardOrderSymbolMap());
    map.AddPair(0xF061, 70);  // "a" at the wrong glyph
    EXPECT_FALSE(map.IsStandardOrderSymbolMap());

    const auto list = map.CopyToArray(256, 0xFF);
    EXPECT_EQ(list.size(), 256u);
    EXPECT_EQ(list[0x41], 36);
    EXPECT_EQ(list[0x40], -2);
}

// The paged table gives every code the glyph the flat array gives, and keeps only pages
// that hold a glyph.
TEST(CodeGlyphTableTest, AnswersAsTheFlatArrayWithOnlyFilledPages) {
    constexpr int kAbsent = -2;
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::pair<std::size_t, int>> glyphs;  // code, glyph
        std::size_t stored_pages;
    };
    const std::vector<Case> cases = {
        {"empty", 0, {}, 0},
        {"no glyph at all", 300, {}, 0},
        {"a symbol font's 256 codes", 256, {{32, 3}, {65, 36}, {255, 0}}, 1},
        {"codes spread to the end of Unicode", 0x110000,
         {{0x20, 1}, {0x41, 2}, {0x3B1, 7}, {0x1D400, 9}, {0x10FFFF, 11}}, 4},
        {"a last page cut short", 2 * 256 + 10, {{0, 0}, {2 * 256 + 9, 5}}, 2},
        {"glyph values that are not the absent one", 512, {{7, -1}, {300, 0}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> flat(c.size, kAbsent);
        for (const auto& [code, glyph] : c.glyphs)
            flat[code] = glyph;
        const CodeGlyphTable table(flat, kAbsent);
        ASSERT_EQ(table.size(), flat.size());
        for (std::size_t code = 0; code < flat.size(); ++code)
            ASSERT_EQ(table[code], flat[code]) << code;
        std::vector<int> visited(c.size, kAbsent);
        std::size_t last = 0;
        bool first = true;
        table.ForEachStored([&](std::size_t code, int glyph) {
            EXPECT_TRUE(first || code > last) << "codes out of order at " << code;
            first = false;
            last = code;
            visited[code] = glyph;
            return false;
        });
        // A visit that answers true ends the walk there.
        std::size_t visits = 0;
        table.ForEachStored([&](std::size_t, int) { return ++visits == 2; });
        EXPECT_EQ(visits, std::min<std::size_t>(2, c.stored_pages * CodeGlyphTable::kPageSize));
        EXPECT_EQ(visited, flat);
        EXPECT_LE(table.MemoryBytes(), c.stored_pages * CodeGlyphTable::kPageSize * sizeof(int) +
                                           (c.size / CodeGlyphTable::kPageSize + 1) * 4);
    }
}

TEST(ParseGNameTest, HexAndDecimalReadings) {
    struct Row {
        const char* name;
        bool ok;
        int hex, decimal;
    } rows[] = {
        {"G41", true, 0x41, 41}, {"G4A", true, 0x4A, -1}, {"g41", false, 0, 0},
        {"G", false, 0, 0},      {"A41", false, 0, 0},    {"G41.sc", true, 0x41, 41},
        {"G4Z", false, 0, 0},    {"G0", true, 0, 0},      {"G.alt", false, 0, 0},
    };
    for (const auto& r : rows) {
        const auto v = ParseGName(r.name);
        ASSERT_EQ(v.has_value(), r.ok) << r.name;
        if (v) {
            EXPECT_EQ(v->hex, r.hex) << r.name;
            EXPECT_EQ(v->decimal, r.decimal) << r.name;
        }
    }
}

// --- Programs made at test time ----------------------------------------------------

class FontFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::HaveFontTools() || !std::filesystem::exists(kLiberation2) ||
            !std::filesystem::exists(kUrwFonts / "NimbusSans-Regular.otf")) {
            return;
        }
        dir_ = new test::TempDir;
        const auto sans = (kLiberation2 / "LiberationSans-Regular.ttf").string();
        const auto mono = (kLiberation2 / "LiberationMono-Regular.ttf").string();
        const auto serif = (kLiberation2 / "LiberationSerif-Regular.ttf").string();
        ready_ = test::MakeTestFont({"symbol-ttf", sans, path("symbol.ttf")}) &&
                 test::MakeTestFont({"gname-cff", (kUrwFonts / "NimbusSans-Regular.otf").string(),
                                     path("gnames.cff")}) &&
                 test::MakeTestFont({"gname-cff", (kUrwFonts / "NimbusSans-Regular.otf").string(),
                                     path("gnames-nbsp.cff"), "160"}) &&
                 test::MakeTestFont({"subset", mono, path("mono-A-zero.ttf"), "A", "zero"}) &&
                 test::MakeTestFont({"subset", mono, path("mono-A-B.ttf"), "A", "B"}) &&
                 test::MakeTestFont({"subset", sans, path("sans-A-zero.ttf"), "A", "zero"}) &&
                 test::MakeTestFont({"ttc", path("two.ttc"), sans, serif}) &&
                 test::MakeTestFont({"glyphs", sans, path("misnamed.ttf"), "A=A", "C=B", "l=I"});
    }
    static void TearDownTestSuite() {
        ResetGlyphDatabaseSourceForTesting();
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dir_) {
            GTEST_SKIP() << "python3-fonttools, fonts-liberation2 or fonts-urw-base35 missing";
        }
        ASSERT_TRUE(ready_);
    }
    static std::string path(const char* name) { return (*dir_ / name).string(); }

    // Points the process-wide glyph database at one built from the given fonts.
    static void UseDatabase(const std::vector<std::pair<int, std::filesystem::path>>& fonts) {
        GlyphDatabaseBuilder builder;
        for (const auto& [id, file] : fonts) {
            builder.AddFont(id, file);
        }
        const auto file = builder.Build();
        const auto db = *dir_ / "RecData.bin";
        WriteFileAtomically(db, file.bytes);
        SetGlyphDatabaseSourceForTesting(db, file.layout, file.names);
    }

    static test::TempDir* dir_;
    static bool ready_;
};
test::TempDir* FontFileTest::dir_ = nullptr;
bool FontFileTest::ready_ = false;

// A TrueType subset without glyph names whose (3,0) map keeps the standard Macintosh
// glyph order: digits and letters are named with their WinAnsi names.
TEST_F(FontFileTest, SymbolMapSubsetGetsWinAnsiNamesAtStandardGlyphs) {
    PDFFontFile font;
    ASSERT_TRUE(font.LoadFromBytes(ReadBytes(path("symbol.ttf")), -1, false, kEncodingBuiltIn));
    EXPECT_FALSE(font.has_glyph_names());
    EXPECT_TRUE(font.standard_order_symbol_map());
    EXPECT_TRUE(font.shape_naming());
    EXPECT_EQ(font.encoding_kind(), kEncodingWinAnsi);
    ASSERT_EQ(font.code_list().size(), 256u);

    EXPECT_EQ(font.GlyphOfCode(0x41), 36);
    EXPECT_EQ(font.GlyphOfSymbolCode(0x41), 36);
    EXPECT_EQ(font.GlyphOfSymbolCode(0x100), PDFFontFile::kNoGlyph);
    EXPECT_EQ(font.GlyphOfSymbolCode(0x7F), -1);
    EXPECT_EQ(font.GlyphOfCode(256), PDFFontFile::kNoGlyph);
    EXPECT_STREQ(font.GetGlyphName(19), "zero");
    EXPECT_STREQ(font.GetGlyphName(36), "A");
    EXPECT_STREQ(font.GetGlyphName(68), "a");
    EXPECT_STREQ(font.GetCodeGlyphName(0x7A), "z");
    EXPECT_STREQ(font.GetCodeGlyphName(0x20), "space");

    // Liberation Sans's A is 1366/2048 em.
    GlyphBox box;
    EXPECT_EQ(font.GetCodeMetrics(0x41, &box), 666);
    EXPECT_GT(box.right, box.left);
    EXPECT_GT(box.top, 600);
    EXPECT_EQ(box.bottom, 0);
    EXPECT_EQ(font.GetCodeMetrics(0x7F, &box), -1);
    EXPECT_NEAR(font.GetCharAdvance('A', true), 1366.0 / 2048, 1e-9);
    EXPECT_EQ(font.GetCharAdvance(0x2022, true), -1.0);
    // Not strict: a missing character measures as glyph 0.
    EXPECT_NEAR(font.GetCharAdvance(0x2022, false), font.GetGlyphAdvance(0) / 1000.0, 0.001);
    EXPECT_GT(font.GetCharAdvance(0x2022, false), 0.0);
    // Both from one look-up: the loose advance, and whether the font has the character.
    struct Pair {
        int character;
        double advance;
        bool in_font;
    } pairs[] = {{'A', 1366.0 / 2048, true},
                 {0x2022, font.GetGlyphAdvance(0) / 1000.0, false},
                 {-3, font.GetGlyphAdvance(0) / 1000.0, false}};
    for (const Pair& c : pairs) {
        bool in_font = !c.in_font;
        EXPECT_NEAR(font.GetCharAdvance(c.character, &in_font), c.advance, 0.001) << c.character;
        EXPECT_EQ(in_font, c.in_font) << c.character;
        EXPECT_EQ(font.GetCharAdvance(c.character, true) >= 0, c.in_font) << c.character;
    }
    EXPECT_EQ(font.GlyphOfUnicode(0xF041), 36);  // a (3,0) map is also a Unicode map
    EXPECT_EQ(font.GlyphOfUnicode(-5), PDFFontFile::kNoGlyph);
    EXPECT_EQ(font.GetNamedGlyphMetrics("A", nullptr, nullptr), -1);  // "A" is U+0041
}

// A CFF subset named G<decimal code>: without its font in the glyph database the names are
// read as WinAnsi codes.
TEST_F(FontFileTest, GNamedCffReadsDecimalWinAnsiCodesWhenUnidentified) {
    UseDatabase({{kTimesRomanId, kLiberation2 / "LiberationSerif-Regular.ttf"}});
    PDFFontFile font;
    ASSERT_TRUE(font.LoadFromBytes(ReadBytes(path("gnames.cff")), -1, false, kEncodingBuiltIn));
    ASSERT_TRUE(font.has_glyph_names());
    EXPECT_EQ(font.GetKnownFontIndex(), -1);
    EXPECT_EQ(font.encoding_kind(), kEncodingWinAnsi);
    EXPECT_FALSE(font.hex_database() || font.decimal_database() || font.hex_winansi());
    EXPECT_STREQ(font.GetGlyphName(GlyphNamed(font, "G65")), "A");
    EXPECT_STREQ(font.GetGlyphName(GlyphNamed(font, "G48")), "zero");
    EXPECT_STREQ(font.GetGlyphName(GlyphNamed(font, "G126")), "asciitilde");
    EXPECT_STREQ(font.MapGlyphName("G97"), "a");
    EXPECT_STREQ(font.FindGuessedName("G97"), "a");
    EXPECT_EQ(font.FindGuessedName("G9"), nullptr);
}

// WinAnsi code 160 is the no-break space: a subset that has it names its glyph so, and the
// glyph reads as U+00A0 rather than as an unknown name.
TEST_F(FontFileTest, GNamedCffNamesTheNoBreakSpace) {
    UseDatabase({{kTimesRomanId, kLiberation2 / "LiberationSerif-Regular.ttf"}});
    PDFFontFile font;
    ASSERT_TRUE(
        font.LoadFromBytes(ReadBytes(path("gnames-nbsp.cff")), -1, false, kEncodingBuiltIn));
    EXPECT_EQ(font.encoding_kind(), kEncodingWinAnsi);
    EXPECT_STREQ(font.GetGlyphName(GlyphNamed(font, "G160")), "nbspace");
    EXPECT_STREQ(font.MapGlyphName("G160"), "nbspace");
    EXPECT_STREQ(font.GetGlyphName(GlyphNamed(font, "G32")), "space");
}

// The same subset with its font in the database: the subset is identified as that font,
// its numbers are found to be the font's own codes, and the glyphs get the database's
// names.
TEST_F(FontFileTest, GNamedCffIsIdentifiedAgainstTheGlyphDatabase) {
    UseDatabase({{kTimesRomanId, kLiberation2 / "LiberationSerif-Regular.ttf"},
                 {kHelveticaId, kUrwFonts / "NimbusSans-Regular.otf"}});
    PDFFontFile font;
    ASSERT_TRUE(font.LoadFromBytes(ReadBytes(path("gnames.cff")), -1, false, kEncodingBuiltIn));
    EXPECT_EQ(font.GetKnownFontIndex(), kHelveticaId);
    EXPECT_EQ(font.encoding_kind(), kEncodingBuiltIn);
    EXPECT_TRUE(font.decimal_database());
    EXPECT_TRUE(font.decimal_winansi());
    EXPECT_FALSE(font.hex_database());
    EXPECT_FALSE(font.hex_winansi());
    EXPECT_GT(font.rendered_glyphs(), 80);
    int helvetica_hits = 0;
    for (const auto& vote : font.font_votes()) {
        if (vote.font_id == kHelveticaId) {
            helvetica_hits = vote.hits;
        }
    }
    // Most glyphs voted for the font (rendered glyphs go on counting in the later rounds).
    EXPECT_GT(helvetica_hits, 60);

    for (const auto& [gname, name] : std::vector<std::pair<const char*, const char*>>{
             {"G65", "A"}, {"G66", "B"}, {"G48", "zero"}, {"G103", "g"}, {"G38", "ampersand"}}) {
        EXPECT_STREQ(font.GetGlyphName(GlyphNamed(font, gname)), name) << gname;
    }
    // The program has no "space" glyph name; the database knows the font's space.
    EXPECT_EQ(font.GetSpaceWidth(), GetSpaceGlyphSize(kHelveticaId));
    EXPECT_GT(font.GetSpaceWidth(), 250);
    // The space renders blank: named "space" from its advance alone.
    EXPECT_STREQ(font.GetGlyphName(GlyphNamed(font, "G32")), "space");
}

// Glyphs whose own names contradict their shapes: "B" drawn as C is named C; "I" drawn as
// l keeps no guess (the two are too easily confused to overrule the program).
TEST_F(FontFileTest, ShapesOverruleWrongNamesExceptIAndL) {
    UseDatabase({{kArialId, kLiberation2 / "LiberationSans-Regular.ttf"}});
    PDFFontFile font;
    ASSERT_TRUE(font.LoadFromBytes(ReadBytes(path("misnamed.ttf")), -1, true, kEncodingBuiltIn));
    EXPECT_EQ(font.GetKnownFontIndex(), kArialId);
    EXPECT_EQ(font.encoding_kind(), kEncodingBuiltIn);
    const int a = GlyphNamed(font, "A"), b = GlyphNamed(font, "B"), i = GlyphNamed(font, "I");
    ASSERT_TRUE(a > 0 && b > 0 && i > 0);
    EXPECT_STREQ(font.guessed_glyph_name(a), "A");
    EXPECT_STREQ(font.guessed_glyph_name(b), "C");
    EXPECT_STREQ(font.GetGlyphName(b), "C");
    EXPECT_STREQ(font.MapGlyphName("B"), "C");
    EXPECT_STREQ(font.FindGuessedName("B"), "C");
    EXPECT_EQ(font.FindGuessedName("A"), nullptr);  // the guess is the name itself
    EXPECT_EQ(font.guessed_glyph_name(i), nullptr);
    EXPECT_STREQ(font.GetGlyphName(i), "I");
    EXPECT_STREQ(font.GetCodeGlyphName('C'), "C");
    EXPECT_EQ(font.FindCodeOfGlyphName("B"), 'C');

    // Without shape naming the program's names stand.
    PDFFontFile plain;
    ASSERT_TRUE(plain.LoadFromBytes(ReadBytes(path("misnamed.ttf")), -1, false, kEncodingBuiltIn));
    EXPECT_FALSE(plain.has_guessed_names());
    EXPECT_STREQ(plain.GetGlyphName(b), "B");
}

TEST_F(FontFileTest, FixedPitchFromAdvancesAndGlyphNameKinds) {
    struct Row {
        std::string file;
        bool fixed;
    } rows[] = {
        {(kLiberation2 / "LiberationMono-Regular.ttf").string(), true},
        {(kLiberation2 / "LiberationSans-Regular.ttf").string(), false},
        {path("mono-A-zero.ttf"), true},   // a capital and a digit name
        {path("mono-A-B.ttf"), false},     // capitals only: one kind
        {path("sans-A-zero.ttf"), false},  // proportional
    };
    for (const auto& r : rows) {
        PDFFontFile font;
        ASSERT_TRUE(font.LoadFromFile(r.file, 0)) << r.file;
        EXPECT_EQ(font.IsFixedPitch(), r.fixed) << r.file;
    }
}

TEST_F(FontFileTest, InstalledFileFacts) {
    PDFFontFile sans;
    ASSERT_TRUE(sans.LoadFromFile(kLiberation2 / "LiberationSans-Bold.ttf", 0));
    EXPECT_EQ(sans.family_name(), "Liberation Sans");
    EXPECT_EQ(sans.GetWeight(), 700);
    EXPECT_EQ(sans.GetWidthClass(), 5);
    EXPECT_FALSE(sans.shape_naming());
    EXPECT_FALSE(sans.has_guessed_names());
    std::array<std::uint8_t, 10> panose{};
    EXPECT_TRUE(sans.GetPanose(panose));
    EXPECT_EQ(panose[0], 2);  // Latin text
    EXPECT_GT(sans.GetCapHeight(), 600);
    EXPECT_GT(sans.GetXHeight(), 450);
    EXPECT_GT(sans.GetSubscriptSize(), 0);
    EXPECT_EQ(sans.GetSpaceWidth(), 277);  // 569/2048 em
    const int a = sans.GlyphOfUnicode('A');
    ASSERT_GT(a, 0);
    EXPECT_STREQ(sans.GetGlyphName(a), "A");
    EXPECT_EQ(sans.FindCodeOfGlyphName("A"), 'A');
    EXPECT_EQ(sans.FindCodeOfGlyphName("nosuchglyph"), PDFFontFile::kNoGlyph);
    bool by_name = false;
    EXPECT_EQ(sans.GetNamedGlyphMetrics("A", nullptr, &by_name), sans.GetGlyphAdvance(a));
    EXPECT_FALSE(by_name);

    PDFFontFile serif;
    ASSERT_TRUE(serif.LoadFromFile(kLiberation2 / "LiberationSerif-Regular.ttf", 0));
    EXPECT_EQ(serif.GetWeight(), 400);
}

// A large face's glyphs are read in ranges beside each other: every glyph's advance and box
// must be those of one FreeType pass over the face, at the ranges' borders too.
TEST(FontFileGlyphMetricsTest, LargeFacesGiveEveryGlyphOnePassWouldGive) {
    for (const std::filesystem::path& file :
         {kLiberation2 / "LiberationSerif-Regular.ttf",
          std::filesystem::path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
          kUrwFonts / "NimbusRoman-Regular.otf"}) {
        PDFFontFile font;
        ASSERT_TRUE(font.LoadFromFile(file, 0)) << file;
        FT_Library library = nullptr;
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, file.c_str(), 0, &face), 0) << file;
        ASSERT_EQ(font.glyph_count(), face->num_glyphs) << file;
        const long em = face->units_per_EM;
        int differing = 0;
        for (int g = 0; g < font.glyph_count(); ++g) {
            int advance = 0;
            GlyphBox expected;
            if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE) == 0) {
                const FT_Glyph_Metrics& m = face->glyph->metrics;
                advance = int(double(m.horiAdvance) / double(em) * 1000);
                long long left = m.horiBearingX;
                long long right = m.horiBearingX + m.width;
                if (left == right) {
                    left = 0;
                    right = m.horiAdvance;
                }
                expected = {int(left * 1000 / em), int(m.horiBearingY * 1000 / em),
                            int(right * 1000 / em), int((m.horiBearingY - m.height) * 1000 / em)};
            }
            GlyphBox box;
            if (font.GetGlyphAdvance(g, &box) != advance || !(box == expected))
                ++differing;
        }
        EXPECT_EQ(differing, 0) << file << " of " << font.glyph_count() << " glyphs";
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
}

// Type 1 programs: the PostScript font information gives names, weight, italic and fixed
// pitch; the built-in encoding is the code list.
TEST(FontFileType1Test, PostScriptFontInformation) {
    const std::filesystem::path cm = "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm";
    if (!std::filesystem::exists(cm / "cmr10.pfb")) {
        GTEST_SKIP() << "texlive-base is not installed";
    }
    struct Row {
        const char* file;
        const char* full_name;
        int weight;
        bool italic, fixed;
    } rows[] = {
        {"cmr10.pfb", "CMR10", 500, false, false},
        {"cmti10.pfb", "CMTI10", 500, true, false},
        {"cmtt10.pfb", "CMTT10", 500, false, true},
        {"cmbx10.pfb", "CMBX10", 700, false, false},
    };
    for (const auto& r : rows) {
        PDFFontFile font;
        ASSERT_TRUE(font.LoadFromFile(cm / r.file, 0)) << r.file;
        EXPECT_EQ(font.full_name(), r.full_name);
        EXPECT_EQ(font.family_name(), "Computer Modern");
        EXPECT_EQ(font.GetWeight(), r.weight) << r.file;
        EXPECT_EQ(font.IsItalic(), r.italic) << r.file;
        EXPECT_EQ(font.IsFixedPitch(), r.fixed) << r.file;
        EXPECT_EQ(font.encoding_kind(), kEncodingBuiltIn);
        EXPECT_TRUE(font.has_glyph_names());
        EXPECT_FALSE(font.has_guessed_names());
        std::array<std::uint8_t, 10> panose{};
        EXPECT_FALSE(font.GetPanose(panose));
    }
    PDFFontFile cmr;
    ASSERT_TRUE(cmr.LoadFromFile(cm / "cmr10.pfb", 0));
    EXPECT_STREQ(cmr.GetCodeGlyphName(11), "ff");  // TeX text encoding
    EXPECT_STREQ(cmr.GetCodeGlyphName('A'), "A");
    EXPECT_EQ(cmr.FindCodeOfGlyphName("ff"), 11);
    EXPECT_EQ(cmr.GetCodeAdvance('A'), 750);  // 750/1000 em
    GlyphBox box;
    bool by_name = false;
    EXPECT_EQ(cmr.GetNamedGlyphMetrics("ff.sc", &box, &by_name), -1);
    EXPECT_EQ(cmr.GetNamedGlyphMetrics("ff", &box, &by_name), cmr.GetCodeAdvance(11));
}

// Sans serif: the straight capitals, period and colon have only on-curve outline points.
// (TrueType outlines such as Liberation's keep off-curve points on straight stems.)
TEST_F(FontFileTest, StraightGlyphTest) {
    struct Row {
        const char* file;
        bool sans;
    } rows[] = {{"NimbusSans-Regular.otf", true},
                {"NimbusSans-Bold.otf", true},
                {"NimbusRoman-Regular.otf", false},
                {"C059-Roman.otf", false}};
    for (const auto& r : rows) {
        PDFFontFile font;
        ASSERT_TRUE(font.LoadFromFile(kUrwFonts / r.file, 0)) << r.file;
        EXPECT_EQ(font.IsSansSerif(), r.sans) << r.file;
    }
}

TEST_F(FontFileTest, FacesOfACollectionAreDifferentPrograms) {
    PDFFontFile first, second;
    ASSERT_TRUE(first.LoadFromFile(path("two.ttc"), 0));
    ASSERT_TRUE(second.LoadFromFile(path("two.ttc"), 1));
    EXPECT_EQ(first.family_name(), "Liberation Sans");
    EXPECT_EQ(second.family_name(), "Liberation Serif");
    EXPECT_TRUE(second.IsSameFile(path("two.ttc"), 1));
    EXPECT_FALSE(first.IsSameFile(path("two.ttc"), 1));
    EXPECT_FALSE(first.IsSameFile(path("other.ttc"), 0));
    PDFFontFile missing;
    EXPECT_FALSE(missing.LoadFromFile(path("two.ttc"), 5));
}

TEST_F(FontFileTest, DamagedProgramsFailToLoad) {
    PDFFontFile empty, garbage, truncated, missing;
    EXPECT_FALSE(empty.LoadFromBytes({}, -1, true, kEncodingBuiltIn));
    EXPECT_FALSE(
        garbage.LoadFromBytes(std::vector<std::uint8_t>(4000, 0x5A), -1, true, kEncodingBuiltIn));
    auto bytes = ReadBytes(path("gnames.cff"));
    bytes.resize(20);
    EXPECT_FALSE(truncated.LoadFromBytes(bytes, -1, true, kEncodingBuiltIn));
    EXPECT_FALSE(missing.LoadFromFile(path("nothing-here.ttf"), 0));
    // A failed program answers "none" everywhere.
    EXPECT_EQ(garbage.GetGlyphName(0), nullptr);
    EXPECT_EQ(garbage.GlyphOfCode(65), PDFFontFile::kNoGlyph);
    EXPECT_EQ(garbage.GlyphOfUnicode(65), PDFFontFile::kNoMap);
    EXPECT_EQ(garbage.GetGlyphAdvance(0), 0);
    EXPECT_EQ(garbage.GetCharAdvance('A', false), -1.0);
}

// Embedded streams: object ids and identical bytes under another id.
TEST_F(FontFileTest, StreamsAreFoundAgainByIdAndByBytes) {
    QPDF pdf;
    pdf.emptyPDF();
    const std::string bytes = test::ReadFileBytes(path("gnames.cff"));
    auto make = [&](const std::string& data) {
        return pdf::CosObject(pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, data)));
    };
    const auto first = make(bytes);
    const auto same = make(bytes);
    std::string changed = bytes;
    changed[changed.size() - 1] ^= 1;
    const auto other = make(changed);
    const auto shorter = make(bytes.substr(0, bytes.size() - 1));

    PDFFontFile font;
    ASSERT_TRUE(font.LoadFromStream(first, -1, false, kEncodingBuiltIn));
    EXPECT_TRUE(font.HasCosId(std::uint32_t(first.objectNumber())));
    EXPECT_FALSE(font.HasCosId(std::uint32_t(same.objectNumber())));
    EXPECT_TRUE(font.IsSameStream(same));
    EXPECT_FALSE(font.IsSameStream(other));
    EXPECT_FALSE(font.IsSameStream(shorter));
    font.AddCosId(std::uint32_t(same.objectNumber()));
    EXPECT_TRUE(font.HasCosId(std::uint32_t(same.objectNumber())));
    EXPECT_EQ(font.cos_ids().size(), 2u);

    PDFFontFile empty;
    EXPECT_FALSE(empty.LoadFromStream(make(""), -1, false, kEncodingBuiltIn));
    EXPECT_FALSE(empty.LoadFromStream(pdf::CosObject::NewInteger(3), -1, false, kEncodingBuiltIn));
}

// The OCR plug-in gets the glyphs the database cannot name, and only when one is installed.
class FakeOcr : public GlyphOcrEngine {
public:
    bool Recognize(const OcrGlyphRequest& request, std::vector<OcrGlyphEntry>& entries) override {
        ++calls;
        EXPECT_EQ(request.bytes_per_row, GlyphBitmapPitch(request.width));
        EXPECT_EQ(request.bits.size(), std::size_t(request.bytes_per_row) * request.rows);
        entries.push_back({0.25, u'Q', false});
        return true;
    }
    int calls = 0;
};

TEST_F(FontFileTest, UnnamedGlyphsGoToTheOcrPluginWhenOneIsInstalled) {
    UseDatabase({{kTimesRomanId, kLiberation2 / "LiberationSerif-Regular.ttf"}});
    auto ocr = std::make_shared<FakeOcr>();
    SetGlyphOcrLoader([ocr](const std::string& data, const std::string&) {
        EXPECT_EQ(data, "/ocr/data");
        return ocr;
    });
    PDFFontFile font;
    font.SetOcrPathCallback([](std::string& data, std::string& library) {
        data = "/ocr/data";
        library = "/ocr/libocr.so";
        return true;
    });
    // The symbol subset names its glyphs from the map order; a bare CFF has to be read.
    ASSERT_TRUE(font.LoadFromBytes(ReadBytes(path("gnames.cff")), -1, false, kEncodingBuiltIn));
    SetGlyphOcrLoader(nullptr);
    EXPECT_GT(ocr->calls, 0);

    PDFFontFile without;
    ASSERT_TRUE(without.LoadFromBytes(ReadBytes(path("gnames.cff")), -1, false, kEncodingBuiltIn));
    EXPECT_STREQ(without.GetGlyphName(GlyphNamed(without, "G65")), "A");

    // Shapes the database does not know are named by the plug-in's answer.
    SetGlyphOcrLoader([ocr](const std::string&, const std::string&) { return ocr; });
    PDFFontFile read;
    read.SetOcrPathCallback([](std::string&, std::string&) { return true; });
    ASSERT_TRUE(read.LoadFromBytes(ReadBytes(path("misnamed.ttf")), -1, true, kEncodingBuiltIn));
    SetGlyphOcrLoader(nullptr);
    EXPECT_STREQ(read.guessed_glyph_name(GlyphNamed(read, "A")), "Q");

    // A document that refuses the plug-in: nothing is recognised.
    const int before = ocr->calls;
    SetGlyphOcrLoader([ocr](const std::string&, const std::string&) { return ocr; });
    PDFFontFile refused;
    refused.SetOcrPathCallback([](std::string&, std::string&) { return false; });
    ASSERT_TRUE(refused.LoadFromBytes(ReadBytes(path("misnamed.ttf")), -1, true, kEncodingBuiltIn));
    SetGlyphOcrLoader(nullptr);
    EXPECT_EQ(ocr->calls, before);
    EXPECT_EQ(refused.guessed_glyph_name(GlyphNamed(refused, "A")), nullptr);
}

}  // namespace
}  // namespace orvel::model
