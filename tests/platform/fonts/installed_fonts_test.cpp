/*
 * Lists installed font faces through fontconfig, using configuration files written for each test.
 * Each file names only chosen folders and keeps its cache inside the test's temporary folder. The
 * tests count the faces and families found, check how rejection rules, broken files and the
 * FONTCONFIG_FILE variable change that list, and map local families to Windows face names and
 * back. The fixture skips every test when the expected font folder is missing, since the counts
 * depend on it.
 */
#include "platform/fonts/installed_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace orvel::fonts {
namespace {

// System font folders; the counts below rely on the first one holding exactly twelve faces.
const std::filesystem::path kLiberation2 = "/usr/share/fonts/truetype/liberation2";
const std::filesystem::path kUrw = "/usr/share/fonts/opentype/urw-base35";

// A configuration that knows only the given folders, with its cache in `dir`.
std::filesystem::path WriteConfig(const test::TempDir& dir,
                                  const std::vector<std::filesystem::path>& font_dirs,
                                  const std::string& extra = {}) {
    // Builds a fontconfig document with one dir element per folder, a cachedir inside the
    // temporary folder, and any extra elements appended before the closing tag.
    std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
        "<fontconfig>\n";
    for (const auto& d : font_dirs) {
        xml += "<dir>" + d.string() + "</dir>\n";
    }
    xml += "<cachedir>" + (dir / "cache").string() + "</cachedir>\n" + extra + "</fontconfig>\n";
    test::WriteFileBytes(dir / "fonts.conf", xml);
    return dir / "fonts.conf";
}

bool Contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

class InstalledFontsTest : public ::testing::Test {
protected:
    // Every test in the fixture reads this folder and counts its faces, so without its regular
    // sans file the test is skipped rather than failed.
    void SetUp() override {
        if (!std::filesystem::exists(kLiberation2 / "LiberationSans-Regular.ttf")) {
            GTEST_SKIP() << "fonts-liberation2 is not installed";
        }
    }
    // A fresh temporary folder per test, holding the configuration file and its cache.
    test::TempDir dir_;
};

TEST_F(InstalledFontsTest, PrivateConfigurationListsOnlyItsFolders) {
    const auto faces = ListInstalledFaces(WriteConfig(dir_, {kLiberation2}));
    ASSERT_EQ(faces.size(), 12u);  // Sans, Serif and Mono in four styles
    for (const auto& face : faces) {
        EXPECT_EQ(face.file.parent_path(), kLiberation2);
        EXPECT_EQ(face.face_index, 0);
        EXPECT_TRUE(face.scalable);
        EXPECT_FALSE(face.families.empty());
        EXPECT_FALSE(face.postscript_name.empty());
    }
    // Faces come back ordered by file path.
    EXPECT_TRUE(std::is_sorted(faces.begin(), faces.end(),
                               [](const auto& a, const auto& b) { return a.file < b.file; }));
    // The twelve faces collapse to three family names.
    const auto families = FamiliesOf(faces);
    EXPECT_EQ(families.size(), 3u);
    EXPECT_TRUE(Contains(families, "Liberation Sans"));
    EXPECT_TRUE(Contains(families, "Liberation Mono"));
    EXPECT_EQ(FontFilesOf(faces).size(), 12u);

    const auto bold = std::find_if(faces.begin(), faces.end(), [](const InstalledFace& f) {
        return f.postscript_name == "LiberationSerif-Bold";
    });
    ASSERT_NE(bold, faces.end());
    EXPECT_EQ(bold->style, "Bold");
    EXPECT_EQ(bold->file, kLiberation2 / "LiberationSerif-Bold.ttf");
}

// Without a configuration file of its own the process's configuration is read, and
// FONTCONFIG_FILE points it elsewhere.
TEST_F(InstalledFontsTest, ProcessConfigurationHonoursFontconfigFile) {
    const auto conf = WriteConfig(dir_, {kLiberation2});
    std::vector<InstalledFace> faces;
    {
        test::ScopedEnv env;
        env.Set("FONTCONFIG_FILE", conf.string());
        // Called without a path, ListInstalledFaces reads the process configuration, which the
        // variable set just above redirects to the file written for this test.
        faces = ListInstalledFaces();
    }
    EXPECT_EQ(faces.size(), 12u);
}

TEST_F(InstalledFontsTest, RejectedFamiliesAreNotListed) {
    const auto faces = ListInstalledFaces(WriteConfig(
        dir_, {kLiberation2},
        "<selectfont><rejectfont><pattern><patelt name=\"family\"><string>Liberation Mono"
        "</string></patelt></pattern></rejectfont></selectfont>\n"));
    // The rejectfont pattern removes the four Mono faces: 12 - 4 = 8.
    EXPECT_EQ(faces.size(), 8u);
    EXPECT_FALSE(Contains(FamiliesOf(faces), "Liberation Mono"));
}

// A missing file, an unparseable file and a folder with no fonts all give an empty list rather
// than an error.
TEST_F(InstalledFontsTest, BrokenOrMissingConfigurationGivesNothing) {
    EXPECT_TRUE(ListInstalledFaces(dir_ / "no-such.conf").empty());
    test::WriteFileBytes(dir_ / "broken.conf", "<fontconfig><dir>");
    EXPECT_TRUE(ListInstalledFaces(dir_ / "broken.conf").empty());
    // A folder without fonts.
    EXPECT_TRUE(ListInstalledFaces(WriteConfig(dir_, {dir_.path() / "empty"})).empty());
}

// The second row is in lower case to show that family matching ignores case; the bold and italic
// flags select the PostScript and full names.
TEST(WindowsFaceTest, MetricCompatibleStandIns) {
    struct Row {
        const char* family;
        bool bold, italic;
        const char* windows;
        const char* postscript;
        const char* full;
    } rows[] = {
        {"Liberation Sans", false, false, "Arial", "ArialMT", "Arial"},
        {"liberation sans", true, false, "Arial", "Arial-BoldMT", "Arial Bold"},
        {"Liberation Sans", true, true, "Arial", "Arial-BoldItalicMT", "Arial Bold Italic"},
        {"Liberation Serif", false, true, "Times New Roman", "TimesNewRomanPS-ItalicMT",
         "Times New Roman Italic"},
        {"Liberation Mono", false, false, "Courier New", "CourierNewPSMT", "Courier New"},
        {"Liberation Sans Narrow", false, false, "Arial Narrow", "ArialNarrow", "Arial Narrow"},
        {"Carlito", true, false, "Calibri", "Calibri-Bold", "Calibri Bold"},
        {"Caladea", false, false, "Cambria", "Cambria", "Cambria"},
        {"Standard Symbols PS", false, false, "Symbol", "SymbolMT", "Symbol"},
    };
    for (const auto& r : rows) {
        const auto names = WindowsFaceFor(r.family, r.bold, r.italic);
        ASSERT_TRUE(names) << r.family;
        EXPECT_EQ(names->family, r.windows);
        EXPECT_EQ(names->postscript_name, r.postscript);
        EXPECT_EQ(names->full_name, r.full);
    }
    // No bold Symbol, and no stand-ins for faces Debian has no compatible font for.
    EXPECT_FALSE(WindowsFaceFor("Standard Symbols PS", true, false));
    // There is no bold entry for the symbol family, and a family with no mapping gives an empty
    // result.
    EXPECT_FALSE(WindowsFaceFor("DejaVu Sans", false, false));
    EXPECT_STREQ(StandInFamilyFor("times new roman"), "Liberation Serif");
    EXPECT_STREQ(StandInFamilyFor("Symbol"), "Standard Symbols PS");
    EXPECT_EQ(StandInFamilyFor("Wingdings"), nullptr);
    EXPECT_EQ(StandInFamilyFor("Webdings"), nullptr);
}

}  // namespace
}  // namespace orvel::fonts
