// Fonts made from font files: embedded as Type0 / Identity-H subsets with a
// ToUnicode CMap, checked with pdffonts, pdftotext and a rendering.
#include "platform/pdf/embedded_font.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/pdf/content_writer.h"
#include "platform/pdf/document_writer.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/page_edit.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

using test::RunCommand;

// Absolute system path: the OpenTypeCff row needs URW Nimbus Sans installed at exactly this
// location.
const std::filesystem::path kNimbusSans = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// Shows `text` glyph by glyph, as Helper does: one run per glyph at its own
// position, advancing by the font's widths.
void ShowText(ContentWriter& writer, EmbeddedFont& font, std::u32string_view text, double x,
              double y, double size) {
    GlyphText t;
    for (char32_t ch : text) {
        GlyphRun run;
        // Every run uses the same font dictionary, so all glyphs go through one font resource.
        run.font = font.dict();
        const std::uint16_t glyph = font.glyphForChar(ch);
        // use records the glyph with the character it stands for and returns the codes to show.
        // The character is what pdftotext later reads back.
        run.codes = font.use(glyph, std::u32string(1, ch));
        // Scales the glyph by size and places it at (x, y), so each glyph sits at an absolute
        // position rather than following the previous one.
        run.text_matrix = FixedMatrix{FixedFromDouble(size), 0, 0, FixedFromDouble(size),
                                      FixedFromDouble(x), FixedFromDouble(y)};
        run.gstate.fill.space = ColourSpace::DeviceRGB();
        run.gstate.fill.values = {0, 0, 0};
        t.runs.push_back(run);
        // advance is multiplied by size, so it is per unit of font size: an advance of 0.5 at size
        // 24 moves x by 12.
        x += font.advance(glyph) * size;
    }
    // All runs are handed to the writer together as one GlyphText.
    writer.addGlyphText(t);
}

class EmbeddedFontTest : public ::testing::Test {
protected:
    Instance instance_;
    test::TempDir dir_;
};

// A font row: the file to embed, the text to show, and pdffonts' type name as a regex fragment
// (the CFF one escapes its parentheses).
struct FontCase {
    const char* name;
    std::filesystem::path file;
    std::u32string text;
    const char* pdffonts_type;
};

class EmbeddedFontTable : public EmbeddedFontTest, public ::testing::WithParamInterface<FontCase> {};

TEST_P(EmbeddedFontTable, PdffontsShowsType0WithToUnicodeAndTextReadsBack) {
    const FontCase& c = GetParam();
    auto doc = Document::New();
    Page page = CreatePage(*doc, -1, FixedRect{0, 200 * kFixedOne, 500 * kFixedOne, 0});
    auto font = EmbeddedFont::FromFile(*doc, c.file);
    ContentWriter writer(*doc);
    ShowText(writer, *font, c.text, 20, 100, 24);
    writer.writeToPage(page);
    // finish runs after the glyphs are used on the page; the width test shows that a later finish
    // also picks up glyphs added after an earlier one.
    font->finish();
    SaveDocument(*doc, dir_ / "font.pdf");

    const auto path = (dir_ / "font.pdf").string();
    EXPECT_EQ(RunCommand({"qpdf", "--check", path}).exitCode, 0);
    auto fonts = RunCommand({"pdffonts", path});
    // name, type (may contain spaces), encoding, emb, sub, uni
    std::regex line("([A-Z]{6})\\+\\S+ +" + std::string(c.pdffonts_type) +
                    " +Identity-H +yes +yes +yes ");
    // Six capitals and "+" mark a subset font name. The three "yes" columns mean embedded, subset
    // and a ToUnicode map.
    EXPECT_TRUE(std::regex_search(fonts.output, line)) << fonts.output;

    auto text = RunCommand({"pdftotext", "-q", "-enc", "UTF-8", path, "-"});
    // Hand-made UTF-8 for code points below 0x10000, which covers every test character. For
    // example, ü (U+00FC) becomes C3 BC and € (U+20AC) becomes E2 82 AC.
    std::string expected;
    for (char32_t ch : c.text) {  // UTF-8 of the test text
        if (ch < 0x80) {
            expected += static_cast<char>(ch);
        } else if (ch < 0x800) {
            expected += static_cast<char>(0xC0 | (ch >> 6));
            expected += static_cast<char>(0x80 | (ch & 0x3F));
        } else {
            expected += static_cast<char>(0xE0 | (ch >> 12));
            expected += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            expected += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }
    // pdftotext ends the only page with two newlines and a form feed.
    EXPECT_EQ(text.output, expected + "\n\n\f");

    // The subset holds the outlines: the glyphs are drawn.
    auto render = RunCommand({"pdftoppm", "-r", "36", "-gray", "-singlefile", path,
                              (dir_ / "r").string()});
    ASSERT_EQ(render.exitCode, 0) << render.output;
    const std::string pgm = test::ReadFileBytes(dir_ / "r.pgm");
    // Counts dark pixels (below 128), skipping the first 20 bytes so the PGM header text is not
    // counted. More than 30 means outlines were drawn.
    EXPECT_GT(std::count_if(pgm.begin() + 20, pgm.end(),
                            [](char p) { return static_cast<unsigned char>(p) < 128; }),
              30);

    // Much smaller than the font file.
    auto out = Document::Open(dir_ / "font.pdf");
    // Follows the page's F1 font to its descendant CID font and that font's descriptor.
    CosObject fd = out->page(0).resources().get("Font").get("F1").get("DescendantFonts").at(0).get(
        "FontDescriptor");
    // CFF outlines are looked up under FontFile3, TrueType ones under FontFile2.
    CosObject program = fd.get(font->isCff() ? "FontFile3" : "FontFile2");
    ASSERT_TRUE(program.isStream());
    // The decoded subset must be under half the size of the source font file.
    EXPECT_LT(program.decodedData().size(), std::filesystem::file_size(c.file) / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, EmbeddedFontTable,
    ::testing::Values(
        FontCase{"TrueType", test::LiberationFont("Sans-Regular"), U"Grüße, Ωmega € 42!", "CID TrueType"},
        FontCase{"OpenTypeCff", kNimbusSans, U"Grüße, Welt (99%)", "CID Type 0C \\(OT\\)"}),
    [](const ::testing::TestParamInfo<FontCase>& info) { return info.param.name; });

TEST_F(EmbeddedFontTest, WidthsFollowTheFontAndFinishCanBeRepeated) {
    auto doc = Document::New();
    Page page = CreatePage(*doc, -1, FixedRect{0, 200 * kFixedOne, 500 * kFixedOne, 0});
    auto font = EmbeddedFont::FromFile(*doc, test::LiberationFont("Sans-Regular"));
    // The dictionary is captured before any finish, so the check below shows that repeated
    // finishes keep the same object.
    const CosObject dict = font->dict();
    ContentWriter writer(*doc);
    ShowText(writer, *font, U"AB", 20, 100, 20);
    font->finish();
    ShowText(writer, *font, U"CA", 20, 50, 20);  // more glyphs after a first finish
    writer.writeToPage(page);
    font->finish();
    EXPECT_EQ(font->dict(), dict);
    // A, B and C make three glyphs; the second A is counted once.
    EXPECT_EQ(font->usedGlyphCount(), 3u);
    SaveDocument(*doc, dir_ / "w.pdf");

    auto out = Document::Open(dir_ / "w.pdf");
    CosObject cid = out->page(0).resources().get("Font").get("F1").get("DescendantFonts").at(0);
    // A, B and C are consecutive glyphs in Liberation Sans: one run of widths.
    CosObject w = cid.get("W");
    // W holds a start glyph and one array of widths for the consecutive run: two elements, the
    // inner one with three widths.
    ASSERT_EQ(w.size(), 2);
    EXPECT_EQ(w.at(0).intValue(), font->glyphForChar(U'A'));
    ASSERT_EQ(w.at(1).size(), 3);
    EXPECT_EQ(w.at(1).at(0).intValue(), 667);  // Arial-compatible advance of A
    // The two ShowText calls sit at different y positions, so pdftotext reads them as two lines.
    EXPECT_EQ(RunCommand({"pdftotext", "-q", (dir_ / "w.pdf").string(), "-"}).output, "AB\nCA\n\n\f");
}

TEST_F(EmbeddedFontTest, NotEmbeddedFontNamesTheFaceOnly) {
    auto doc = Document::New();
    Page page = CreatePage(*doc, -1, FixedRect{0, 200 * kFixedOne, 500 * kFixedOne, 0});
    // The last argument is the face name to write in place of the file's own name.
    auto font = EmbeddedFont::FromFile(*doc, test::LiberationFont("Serif-Regular"), 0, "Times New Roman");
    ContentWriter writer(*doc);
    ShowText(writer, *font, U"Plain", 20, 100, 20);
    writer.writeToPage(page);
    // finish(false) writes no font program: pdffonts shows "no" for embedded and subset, but the
    // ToUnicode map is still written.
    font->finish(false);
    SaveDocument(*doc, dir_ / "n.pdf");
    auto fonts = RunCommand({"pdffonts", (dir_ / "n.pdf").string()});
    EXPECT_TRUE(std::regex_search(fonts.output, std::regex("\nTimesNewRoman +CID TrueType +Identity-H +no +no +yes ")))
        << fonts.output;
    EXPECT_EQ(RunCommand({"pdftotext", "-q", (dir_ / "n.pdf").string(), "-"}).output, "Plain\n\n\f");
}

TEST_F(EmbeddedFontTest, UnusableFilesAreRefused) {
    auto doc = Document::New();
    // A file that exists but holds 5000 'x' bytes, so opening it succeeds and parsing fails.
    test::WriteFileBytes(dir_ / "junk.ttf", std::string(5000, 'x'));
    struct Case {
        std::filesystem::path file;
        ErrorCode code;
    } cases[] = {
        {dir_ / "missing.ttf", ErrorCode::kFileOpen},
        {dir_ / "junk.ttf", ErrorCode::kBadObject},
        {test::UrwType1Font(), ErrorCode::kBadObject},  // Type 1: not an SFNT face
    };
    for (const auto& c : cases) {
        try {
            EmbeddedFont::FromFile(*doc, c.file);
            // Reaching this line means FromFile returned without throwing, which counts as a
            // failure.
            ADD_FAILURE() << c.file << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.file << ": " << e.text();
        }
    }
}

TEST(ToUnicodeCMap, WritesSurrogatePairsAndBlocksOfAHundred) {
    std::map<std::uint16_t, std::u32string> map;
    // 150 one-character glyphs split into a block of 100 and a block of 50. The entries for 200
    // and 201 join the second block, which makes 52.
    for (std::uint16_t g = 1; g <= 150; ++g)
        map[g] = std::u32string(1, U'A' + g % 26);
    map[200] = U"\U0001D400";  // mathematical bold A: a surrogate pair
    map[201] = U"ffi";           // a ligature glyph stands for three letters
    map[202] = U"";              // no text: no entry
    const std::string cmap = ToUnicodeCMapFor(map);
    EXPECT_NE(cmap.find("100 beginbfchar"), std::string::npos);
    EXPECT_NE(cmap.find("52 beginbfchar"), std::string::npos);
    // Glyph 200 (00C8) maps to U+1D400, written as the UTF-16 surrogate pair D835 DC00.
    EXPECT_NE(cmap.find("<00C8> <D835DC00>"), std::string::npos) << cmap;
    // The ligature glyph 201 maps to three UTF-16 units, one per letter.
    EXPECT_NE(cmap.find("<00C9> <006600660069>"), std::string::npos);
    // Glyph 202 (00CA) has empty text, so it gets no entry.
    EXPECT_EQ(cmap.find("<00CA>"), std::string::npos);
}

}  // namespace
}  // namespace orvel::pdf
