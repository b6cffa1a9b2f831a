// Glyphs of font subsets that another program embedded are named by the shipped glyph
// database: Ghostscript embeds CFF subsets of Nimbus Sans (the database's Helvetica)
// and of Computer Modern; each glyph rendered the way the font code renders unknown
// glyphs finds its own name at the smallest distance.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "model/glyphs/glyph_bitmap.h"
#include "model/glyphs/glyph_database.h"
#include "tests/support/test_support.h"

namespace orvel::model {
namespace {

// A path the build supplies as a macro.
const std::filesystem::path kShipped = std::filesystem::path(ORVEL_RECDATA_FILE);
constexpr const char* kCmFolder = "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm";
constexpr int kHelveticaId = 165;
// The test expects CMR10 glyphs under kCmr10Id and every other embedded font's glyphs under
// kHelveticaId.
constexpr int kCmr10Id = 62;

struct Candidate {
    std::string name;
    int font_id;
    int distance;
};

// Calls Match with resume until resume turns negative, keeping each match it returns.
std::vector<Candidate> AllCandidates(const GlyphDatabase& db, const RenderedGlyph& g) {
    std::vector<Candidate> out;
    int resume = 0;
    while (resume >= 0) {
        auto m = db.Match({g.bits, g.left, g.top, g.width, g.rows}, g.advance, -1, resume, 8);
        if (m) {
            out.push_back({std::string(m->name), m->font_id, m->distance});
        }
    }
    return out;
}

TEST(EmbeddedFontTest, GhostscriptSubsetsAreNamedByTheDatabase) {
    if (!test::HaveProgram("gs") || !test::HaveProgram("qpdf") ||
        !std::filesystem::exists(kCmFolder)) {
        GTEST_SKIP() << "needs ghostscript, qpdf and texlive-base";
    }
    auto names = ShippedGlyphNames();
    auto db = GlyphDatabase::Load(kShipped, ShippedGlyphDatabaseLayout(),
                                  std::vector<std::string>(names.begin(), names.end()));
    ASSERT_TRUE(db);

    test::TempDir dir;
    // One line in each font, so gs embeds a subset of each.
    test::WriteFileBytes(dir / "page.ps",
                         "/NimbusSans-Regular findfont 24 scalefont setfont 72 700 moveto\n"
                         "(Quick brown fox jumps 0123) show\n"
                         "/CMR10 findfont 24 scalefont setfont 72 600 moveto\n"
                         "(Halfway lazy dogs) show showpage\n");
    auto gs = test::RunCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                                std::string("-sFONTPATH=") + kCmFolder, "-sDEVICE=pdfwrite",
                                "-sOutputFile=" + (dir / "page.pdf").string(),
                                (dir / "page.ps").string()});
    ASSERT_EQ(gs.exitCode, 0) << gs.output;
    // QDF output with object streams off keeps each object as plain text, which the /FontFile3
    // regex below depends on.
    auto qdf = test::RunCommand({"qpdf", "--qdf", "--object-streams=disable",
                                 (dir / "page.pdf").string(), (dir / "qdf.pdf").string()});
    ASSERT_EQ(qdf.exitCode, 0) << qdf.output;
    const std::string pdf = test::ReadFileBytes(dir / "qdf.pdf");

    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    std::set<int> fonts_seen;
    int glyphs = 0;
    const std::regex ref("/FontFile3 (\\d+) 0 R");
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), ref), end; it != end; ++it) {
        // Prints the decoded bytes of the referenced font stream, which FreeType reads as a CFF
        // font.
        auto stream = test::RunCommand({"qpdf", "--show-object=" + (*it)[1].str(),
                                        "--filtered-stream-data", (dir / "qdf.pdf").string()});
        ASSERT_EQ(stream.exitCode, 0);
        FT_Face face = nullptr;
        // FreeType reads from this buffer without copying it, so stream.output has to live until
        // FT_Done_Face at the end of the iteration.
        ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(stream.output.data()),
                                     FT_Long(stream.output.size()), 0, &face),
                  0);
        ASSERT_TRUE(SetGlyphMatchingSize(face));
        const std::string font_name = FT_Get_Postscript_Name(face);
        const int expected_font = font_name == "CMR10" ? kCmr10Id : kHelveticaId;
        // Glyph 0 is skipped; every other glyph of the subset is checked.
        for (FT_UInt glyph = 1; glyph < FT_UInt(face->num_glyphs); ++glyph) {
            char name[64] = {};
            FT_Get_Glyph_Name(face, glyph, name, sizeof name);
            auto rendered = RenderGlyphForMatching(face, glyph);
            ASSERT_TRUE(rendered) << name;
            if (CountGlyphInk(rendered->bits, rendered->width, rendered->rows) == 0) {
                continue;  // the space: blank glyphs are never searched for
            }
            const auto candidates = AllCandidates(*db, *rendered);
            ASSERT_FALSE(candidates.empty()) << font_name << " " << name;
            // Several candidates may tie at the smallest distance; the test only needs one of them
            // to be the glyph's own name in the expected font.
            int best = candidates[0].distance;
            for (const auto& c : candidates) {
                best = std::min(best, c.distance);
            }
            bool own_name_at_best = false;
            for (const auto& c : candidates) {
                if (c.distance == best && c.name == name && c.font_id == expected_font) {
                    own_name_at_best = true;
                    // A font counts as seen only through a glyph that matched its own name, so the
                    // final check needs both fonts to have matched.
                    fonts_seen.insert(c.font_id);
                }
            }
            EXPECT_TRUE(own_name_at_best) << font_name << " " << name << " best " << best;
            EXPECT_EQ(best, 0) << font_name << " " << name;
            ++glyphs;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    // Guards against a run in which almost no glyphs were found or checked.
    EXPECT_GT(glyphs, 20);
    EXPECT_EQ(fonts_seen, (std::set<int>{kCmr10Id, kHelveticaId}));
}

}  // namespace
}  // namespace orvel::model
