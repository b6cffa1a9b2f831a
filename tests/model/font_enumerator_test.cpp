/*
 * Tests the font catalogue CFontEnumerator against private fontconfig configurations. Once per
 * suite, SetUpTestSuite uses fonttools to build renamed copies of Liberation fonts in a temporary
 * folder: three Arial faces, a two-face collection and an extra face. That folder is shared
 * through the static dir_ and ready_, and the tests skip when the tools or fonts are absent. Each
 * test builds a catalogue over chosen folders with Catalogue and scans it. It then checks the
 * faces read, lookups by PostScript name, FindBestFont and MapFontFamily matching, rescans,
 * concurrent lookups and the on-disk face cache.
 */
#include "model/fonts/font_enumerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "model/fonts/font_names.h"
#include "model/fonts/installed_face_cache.h"
#include "tests/model/font_test_fonts.h"
#include "tests/support/test_support.h"

namespace orvel::model {
namespace {

using test::kLiberation2;

// Returns a pointer to the first face with exactly this PostScript name, or null if there is none.
// The pointer refers into the caller's vector, so it stays valid only while that copy lives.
const WINDOWS_FONT* FindByPostScriptName(const std::vector<WINDOWS_FONT>& fonts,
                                         std::string_view name) {
    for (const auto& f : fonts) {
        if (f.postscript_name == name) {
            return &f;
        }
    }
    return nullptr;
}

class FontEnumeratorTest : public ::testing::Test {
protected:
    // Returns early and leaves dir_ null when fonttools or the Liberation 2 fonts are missing,
    // which makes SetUp skip every test.
    static void SetUpTestSuite() {
        if (!test::HaveFontTools() || !std::filesystem::exists(kLiberation2)) {
            return;
        }
        // Allocated on the heap so the folder lasts across all tests of the suite;
        // TearDownTestSuite deletes it.
        dir_ = new test::TempDir;
        const auto sans = (kLiberation2 / "LiberationSans-Regular.ttf").string();
        const auto bold = (kLiberation2 / "LiberationSans-Bold.ttf").string();
        const auto serif = (kLiberation2 / "LiberationSerif-Regular.ttf").string();
        std::filesystem::create_directories(*dir_ / "arial");
        std::filesystem::create_directories(*dir_ / "ttc");
        std::filesystem::create_directories(*dir_ / "later");
        // Builds the path of a file in a subfolder of the suite's temporary folder.
        auto in = [](const char* sub, const char* name) { return (*dir_ / sub / name).string(); };
        // The && chain stops at the first font that fails to build, leaving ready_ false. The
        // "later" face sits in a folder no catalogue lists directly, so tests can add it
        // afterwards.
        ready_ =
            test::MakeTestFont({"rename", sans, in("arial", "arial.ttf"), "Arial", "ArialMT",
                                "Arial", "Regular"}) &&
            test::MakeTestFont({"rename", bold, in("arial", "arialbd.ttf"), "Arial", "Arial-BoldMT",
                                "Arial Bold", "Bold"}) &&
            test::MakeTestFont({"rename", sans, in("arial", "arialuni.ttf"), "Arial Unicode MS",
                                "ArialUnicodeMS", "Arial Unicode MS", "Regular"}) &&
            test::MakeTestFont({"ttc", in("ttc", "two.ttc"), sans, serif}) &&
            test::MakeTestFont({"rename", serif, in("later", "extra.ttf"), "Extra Face",
                                "ExtraFace-Regular", "Extra Face", "Regular"});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // The skip covers a missing tool or font package, while a failed font build fails each test
    // through ready_.
    void SetUp() override {
        if (!dir_) {
            GTEST_SKIP() << "python3-fonttools or fonts-liberation2 is not installed";
        }
        ASSERT_TRUE(ready_);
    }
    // A catalogue over a private fontconfig configuration of the given folders.
    static std::unique_ptr<CFontEnumerator> Catalogue(
        const char* name, const std::vector<std::filesystem::path>& folders,
        const std::string& extra = {}) {
        // Each name gets its own configuration folder. Tests that pass the same name, such as
        // "lib" or "arial", reuse that folder.
        const auto conf_dir = *dir_ / (std::string("conf-") + name);
        std::filesystem::create_directories(conf_dir);
        return std::make_unique<CFontEnumerator>(
            test::WriteFontconfigFile(conf_dir, folders, extra));
    }

    static test::TempDir* dir_;
    static bool ready_;
};
// Static members shared by every test of the suite; the null dir_ is what SetUp checks.
test::TempDir* FontEnumeratorTest::dir_ = nullptr;
bool FontEnumeratorTest::ready_ = false;

TEST_F(FontEnumeratorTest, ReadsNamesMetricsAndStyleOfEachFace) {
    // A fresh catalogue is empty until ScanInstalledFonts runs.
    auto cat = Catalogue("lib", {kLiberation2});
    EXPECT_EQ(cat->font_count(), 0u);  // nothing before the first scan
    ASSERT_GT(cat->ScanInstalledFonts(), 12u);
    const auto fonts = cat->fonts();
    // fonts() is copied into a local vector, so the pointers below stay valid for the test.
    const WINDOWS_FONT* f = FindByPostScriptName(fonts, "LiberationSerif-BoldItalic");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->family, "Liberation Serif");
    EXPECT_EQ(f->gdi_family_no_spaces, "LiberationSerif");
    EXPECT_EQ(f->file, kLiberation2 / "LiberationSerif-BoldItalic.ttf");
    // A single-face file reports face index 0.
    EXPECT_EQ(f->face_index, 0);
    EXPECT_EQ(f->weight, 700);
    EXPECT_EQ(f->width_class, 5);
    EXPECT_TRUE(f->italic_by_angle);
    EXPECT_TRUE(f->italic_by_style);
    EXPECT_TRUE(f->bold_by_style);
    EXPECT_EQ(f->units_per_em, 2048);
    EXPECT_GT(f->win_ascent, 0);
    EXPECT_LT(f->win_descent, 0);
    EXPECT_EQ(f->panose[0], 2);
    EXPECT_NE(f->codepage_ranges[0] & 1u, 0u);  // Latin 1
    EXPECT_NE(f->charset, 1);

    const WINDOWS_FONT* mono = FindByPostScriptName(fonts, "LiberationMono");
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->weight, 400);
    EXPECT_FALSE(mono->italic_by_angle || mono->italic_by_style || mono->bold_by_style);
}

// The Windows faces documents name resolve to their metric-compatible stand-ins, under
// the Windows names; faces without a compatible font stay absent.
TEST_F(FontEnumeratorTest, WindowsFacesResolveToMetricCompatibleFonts) {
    // Liberation Sans, Serif and Mono stand in for Arial, Times New Roman and Courier New
    // respectively.
    auto cat = Catalogue("lib", {kLiberation2});
    cat->ScanInstalledFonts();
    struct Row {
        const char* postscript;
        const char* file;
    } rows[] = {
        {"ArialMT", "LiberationSans-Regular.ttf"},
        {"Arial-BoldItalicMT", "LiberationSans-BoldItalic.ttf"},
        {"TimesNewRomanPSMT", "LiberationSerif-Regular.ttf"},
        {"CourierNewPS-BoldMT", "LiberationMono-Bold.ttf"},
        {"LiberationSans", "LiberationSans-Regular.ttf"},
    };
    for (const auto& r : rows) {
        const auto ref = cat->FindFontFileByName(r.postscript);
        ASSERT_TRUE(ref) << r.postscript;
        EXPECT_EQ(ref->file, kLiberation2 / r.file);
        EXPECT_EQ(ref->face_index, 0);
    }
    // Name lookup is case-sensitive, so a lowercase PostScript name finds nothing.
    EXPECT_FALSE(cat->FindFontFileByName("arialmt"));  // exact comparison
    EXPECT_FALSE(cat->FindFontFileByName("Wingdings-Regular"));
    bool matched = false;
    WINDOWS_FONT font;
    // FindBestFont takes a name, weight, width class, an italic flag and a non-regular flag. It
    // reports through matched and font, and its return is empty when no face fits.
    EXPECT_FALSE(cat->FindBestFont("Wingdings", 400, 5, false, false, matched, font));
    EXPECT_FALSE(matched);
    EXPECT_FALSE(cat->FindBestFont("Webdings", 0, 0, false, false, matched, font));

    const auto fonts = cat->fonts();
    const WINDOWS_FONT* times = FindByPostScriptName(fonts, "TimesNewRomanPS-BoldMT");
    ASSERT_TRUE(times);
    EXPECT_EQ(times->family, "Times New Roman");
    EXPECT_EQ(times->gdi_family_no_spaces, "TimesNewRoman");
    EXPECT_EQ(times->full_name, "Times New Roman Bold");
    EXPECT_EQ(times->weight, 700);
    const auto families = cat->families();
    EXPECT_TRUE(std::any_of(families.begin(), families.end(),
                            [](const FONTNAME& f) { return f.face_name == "Courier New"; }));

    // Family mapping through the catalogue, as PDF fonts ask.
    std::string family = "Times New Roman";
    // MapFontFamily rewrites family in place and fills matches for the variant asked. Each matched
    // entry's face is an index into fonts(), checked against its size before use.
    FontVariantMatches matches;
    MapFontFamily(kRegularVariant, 400, false, 5, family, matches, *cat);
    ASSERT_TRUE(matches.matched[kRegularVariant]);
    EXPECT_EQ(family, "Times New Roman");
    MapFontFamily(kBoldVariant, 700, false, 5, family, matches, *cat);
    ASSERT_TRUE(matches.matched[kBoldVariant]);
    EXPECT_EQ(matches.fonts[kBoldVariant].face_family, "Times New Roman");
    ASSERT_LT(matches.fonts[kBoldVariant].face, fonts.size());
    EXPECT_EQ(fonts[matches.fonts[kBoldVariant].face].postscript_name, "TimesNewRomanPS-BoldMT");
}

TEST_F(FontEnumeratorTest, OfficeAndSymbolFacesResolveToCrosextraAndUrw) {
    // Office fonts are looked up in this system folder; the test skips if either package is
    // absent.
    const std::filesystem::path crosextra = "/usr/share/fonts/truetype/crosextra";
    if (!std::filesystem::exists(crosextra / "Carlito-Bold.ttf") ||
        !std::filesystem::exists(test::kUrwFonts / "StandardSymbolsPS.otf")) {
        GTEST_SKIP() << "fonts-crosextra-carlito/caladea or fonts-urw-base35 is not installed";
    }
    auto cat = Catalogue("office", {crosextra, test::kUrwFonts});
    cat->ScanInstalledFonts();
    struct Row {
        const char* postscript;
        std::filesystem::path file;
    } rows[] = {
        {"Calibri", crosextra / "Carlito-Regular.ttf"},
        {"Calibri-BoldItalic", crosextra / "Carlito-BoldItalic.ttf"},
        {"Cambria-Bold", crosextra / "Caladea-Bold.ttf"},
        {"SymbolMT", test::kUrwFonts / "StandardSymbolsPS.otf"},
        {"NimbusSans-Regular", test::kUrwFonts / "NimbusSans-Regular.otf"},
    };
    for (const auto& r : rows) {
        const auto ref = cat->FindFontFileByName(r.postscript);
        ASSERT_TRUE(ref) << r.postscript;
        EXPECT_EQ(ref->file, r.file) << r.postscript;
    }
    bool matched = false;
    WINDOWS_FONT font;
    ASSERT_TRUE(cat->FindBestFont("Symbol", 0, 0, false, false, matched, font));
    EXPECT_EQ(font.postscript_name, "SymbolMT");
    EXPECT_EQ(font.family, "Symbol");
    ASSERT_TRUE(cat->FindBestFont("Calibri", 700, 5, true, false, matched, font));
    EXPECT_EQ(font.postscript_name, "Calibri-BoldItalic");
    // Nothing is metric-compatible with these: they stay absent.
    for (const char* name : {"Wingdings", "Webdings", "Wingdings2"}) {
        EXPECT_FALSE(cat->FindBestFont(name, 0, 0, false, false, matched, font)) << name;
    }
}

// Debian installs Liberation twice (fonts-liberation and fonts-liberation2): the newer
// revision of each face is kept, so names stay unambiguous.
TEST_F(FontEnumeratorTest, FacesInstalledTwiceAreKeptOnce) {
    // Holds the older Liberation package. Both it and Liberation 2 name the same faces, so only
    // one copy of each may survive.
    const std::filesystem::path old_liberation = "/usr/share/fonts/truetype/liberation";
    if (!std::filesystem::exists(old_liberation / "LiberationSans-Regular.ttf")) {
        GTEST_SKIP() << "fonts-liberation is not installed";
    }
    auto cat = Catalogue("both", {old_liberation, kLiberation2});
    cat->ScanInstalledFonts();
    const auto fonts = cat->fonts();
    // Exactly one ArialMT must exist, and the file checks below show it comes from Liberation 2.
    EXPECT_EQ(std::count_if(fonts.begin(), fonts.end(),
                            [](const WINDOWS_FONT& f) { return f.postscript_name == "ArialMT"; }),
              1);
    const auto ref = cat->FindFontFileByName("ArialMT");
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->file, kLiberation2 / "LiberationSans-Regular.ttf");
    bool matched = false;
    WINDOWS_FONT font;
    ASSERT_TRUE(cat->FindBestFont("ArialMT", 400, 5, false, false, matched, font));
    EXPECT_EQ(font.postscript_name, "ArialMT");
    ASSERT_TRUE(cat->FindBestFont("LiberationSans", 400, 5, false, false, matched, font));
    EXPECT_EQ(font.file, kLiberation2 / "LiberationSans-Regular.ttf");
    // The narrow faces come only with the older package.
    ASSERT_TRUE(cat->FindFontFileByName("ArialNarrow-Bold"));
    // A face found only in the older folder is still offered from there.
    EXPECT_EQ(cat->FindFontFileByName("ArialNarrow-Bold")->file,
              old_liberation / "LiberationSansNarrow-Bold.ttf");
}

// "Arial" asked for as the regular face with weight 400 and stretch 5: two faces' PostScript
// names begin with the name (ArialMT, ArialUnicodeMS), so the full names are not tried, and
// the face whose PostScript name goes on with "MT" or "-" answers.
TEST_F(FontEnumeratorTest, RegularFaceByPostScriptNameSteps) {
    // A catalogue of only the three renamed Arial fonts in the temporary folder.
    auto cat = Catalogue("arial", {*dir_ / "arial"});
    ASSERT_EQ(cat->ScanInstalledFonts(), 3u);  // real Arial faces: no stand-ins added
    bool matched = false;
    WINDOWS_FONT font;
    const auto family = cat->FindBestFont("Arial", 400, 5, false, false, matched, font);
    ASSERT_TRUE(family);
    EXPECT_TRUE(matched);
    EXPECT_EQ(*family, "Arial");
    EXPECT_EQ(font.postscript_name, "ArialMT");

    // Each row gives the name asked for, the weight, the non-regular flag and the PostScript name
    // expected. All rows pass width 0 and upright.
    struct Row {
        const char* name;
        int weight;
        bool non_regular;
        const char* postscript;
    } rows[] = {
        {"ArialMT", 400, false, "ArialMT"},  // exact PostScript name
        {"ArialUnicodeMS", 400, false, "ArialUnicodeMS"},
        {"Arial Unicode MS", 0, false, "ArialUnicodeMS"},  // by full name
        {"ArialUnicodeMS", 0, true, "ArialUnicodeMS"},     // other variants: by family
        {"Arial", 700, false, "Arial-BoldMT"},
        {"Arial", 700, true, "Arial-BoldMT"},
    };
    for (const auto& r : rows) {
        matched = false;
        ASSERT_TRUE(cat->FindBestFont(r.name, r.weight, 0, false, r.non_regular, matched, font))
            << r.name;
        EXPECT_EQ(font.postscript_name, r.postscript) << r.name << " " << r.weight;
    }
    EXPECT_FALSE(cat->FindBestFont("Helvetica", 400, 5, false, false, matched, font));
}

// "Arial", weight 600, upright, with the four Arial faces: nothing passes the filter, and
// the second pass keeps the faces nearest in weight (the bold ones) and then the upright.
TEST_F(FontEnumeratorTest, SecondPassNarrowsByWeightThenItalic) {
    auto cat = Catalogue("lib", {kLiberation2});
    cat->ScanInstalledFonts();
    bool matched = false;
    WINDOWS_FONT font;
    ASSERT_TRUE(cat->FindBestFont("Arial", 600, 0, false, false, matched, font));
    EXPECT_EQ(font.postscript_name, "Arial-BoldMT");
    ASSERT_TRUE(cat->FindBestFont("Arial", 600, 0, true, false, matched, font));
    EXPECT_EQ(font.postscript_name, "Arial-BoldItalicMT");
    // The request runs through the second pass too, with weight 300 and italic: among the Courier
    // New faces the italic one is chosen.
    ASSERT_TRUE(cat->FindBestFont("CourierNew", 300, 0, true, true, matched, font));
    EXPECT_EQ(font.postscript_name, "CourierNewPS-ItalicMT");
}

TEST_F(FontEnumeratorTest, CollectionFacesAndFamiliesTheSystemDoesNotOffer) {
    // The collection two.ttc holds Liberation Sans as face 0 and Liberation Serif as face 1.
    auto both = Catalogue("ttc", {*dir_ / "ttc"});
    both->ScanInstalledFonts();
    auto fonts = both->fonts();
    const WINDOWS_FONT* sans = FindByPostScriptName(fonts, "LiberationSans");
    const WINDOWS_FONT* serif = FindByPostScriptName(fonts, "LiberationSerif");
    ASSERT_TRUE(sans && serif);
    EXPECT_EQ(sans->face_index, 0);
    EXPECT_EQ(serif->face_index, 1);
    EXPECT_EQ(serif->file, *dir_ / "ttc" / "two.ttc");
    const auto ref = both->FindFontFileByName("TimesNewRomanPSMT");
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->face_index, 1);

    // The same file, with the serif family refused by the configuration: the file is still
    // read (its first face is offered), but the serif face is dropped.
    auto refused = Catalogue(
        "ttc-refused", {*dir_ / "ttc"},
        "<selectfont><rejectfont><pattern><patelt name=\"family\"><string>Liberation Serif"
        "</string></patelt></pattern></rejectfont></selectfont>\n");
    refused->ScanInstalledFonts();
    fonts = refused->fonts();
    EXPECT_TRUE(FindByPostScriptName(fonts, "LiberationSans"));
    EXPECT_FALSE(FindByPostScriptName(fonts, "LiberationSerif"));
    EXPECT_FALSE(FindByPostScriptName(fonts, "TimesNewRomanPSMT"));
}

TEST_F(FontEnumeratorTest, ScanRunsOnceUntilCleared) {
    auto cat = Catalogue("later", {*dir_ / "arial", *dir_ / "later-copy"});
    // The second folder is created after the configuration is written but before the first scan,
    // so it is listed but empty.
    std::filesystem::create_directories(*dir_ / "later-copy");
    EXPECT_EQ(cat->ScanInstalledFonts(), 3u);
    // extra.ttf appears only after the first scan, so it is missed until a Rescan.
    std::filesystem::copy_file(*dir_ / "later" / "extra.ttf", *dir_ / "later-copy" / "extra.ttf");
    EXPECT_EQ(cat->ScanInstalledFonts(), 3u);  // the catalogue holds fonts: nothing happens
    EXPECT_FALSE(cat->FindFontFileByName("ExtraFace-Regular"));
    // Rescan rebuilds even though the catalogue already holds fonts, and picks up the fourth face.
    EXPECT_EQ(cat->Rescan(), 4u);
    EXPECT_TRUE(cat->FindFontFileByName("ExtraFace-Regular"));
    // ClearFonts empties the catalogue, so lookups fail until the next ScanInstalledFonts, which
    // then builds it again.
    cat->ClearFonts();
    EXPECT_EQ(cat->font_count(), 0u);
    EXPECT_FALSE(cat->FindFontFileByName("ArialMT"));
    EXPECT_EQ(cat->ScanInstalledFonts(), 4u);

    // A configuration without fonts leaves the catalogue empty; the next scan tries again.
    auto none = Catalogue("none", {*dir_ / "no-fonts-here"});
    // This folder never exists, so the scan yields 0 and the catalogue remains empty.
    EXPECT_EQ(none->ScanInstalledFonts(), 0u);
    bool matched = false;
    WINDOWS_FONT font;
    EXPECT_FALSE(none->FindBestFont("Arial", 400, 5, false, false, matched, font));
}

// Lookups from several threads while another thread rebuilds the catalogue always see a
// whole catalogue.
TEST_F(FontEnumeratorTest, LookupsAreSafeWhileAScanRuns) {
    // Three reader threads loop over a name lookup, a best-face match and a count check. Any
    // failure adds to misses, so a half-built catalogue seen mid-Rescan would show up as a miss.
    auto cat = Catalogue("arial", {*dir_ / "arial"});
    ASSERT_EQ(cat->ScanInstalledFonts(), 3u);
    std::atomic<bool> stop{false};
    std::atomic<int> lookups{0}, misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                bool matched = false;
                WINDOWS_FONT font;
                const bool found =
                    cat->FindFontFileByName("Arial-BoldMT").has_value() &&
                    cat->FindBestFont("Arial", 400, 5, false, false, matched, font) &&
                    font.postscript_name == "ArialMT" && cat->font_count() == 3;
                // A bool adds 1 only when the lookup failed.
                misses += !found;
                ++lookups;
            }
        });
    }
    // Each Rescan finds the same three faces while readers are running.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(cat->Rescan(), 3u);
    }
    // Scanning threads racing each other build the catalogue once.
    std::vector<std::thread> scanners;
    // The catalogue already holds fonts from the rescans, and two threads call ScanInstalledFonts
    // concurrently.
    for (int t = 0; t < 2; ++t) {
        scanners.emplace_back([&] { cat->ScanInstalledFonts(); });
    }
    for (auto& t : scanners) {
        t.join();
    }
    // Readers stop only after the scanners have joined, so their lookups span every rebuild.
    stop = true;
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_GT(lookups.load(), 0);
    // No reader ever saw a missing face or a count other than 3.
    EXPECT_EQ(misses.load(), 0);
}

// A scan with a face cache answers as a scan without one, reads only the files that are
// new or changed since the cache was made, and drops the files that went away.
TEST_F(FontEnumeratorTest, FaceCacheKeepsTheCatalogueOfAFreshScan) {
    // A private folder holds copies of the three Arial fonts and the collection, so each step can
    // change it without touching the suite's other folders.
    const auto folder = *dir_ / "cached";
    std::filesystem::create_directories(folder);
    for (const char* name : {"arial.ttf", "arialbd.ttf", "arialuni.ttf"})
        std::filesystem::copy_file(*dir_ / "arial" / name, folder / name);
    std::filesystem::copy_file(*dir_ / "ttc" / "two.ttc", folder / "two.ttc");
    const auto conf_dir = *dir_ / "conf-cached";
    std::filesystem::create_directories(conf_dir);
    // The second folder does not exist yet.
    const auto conf = test::WriteFontconfigFile(conf_dir, {folder, *dir_ / "cached-later"});
    // The cache file's folder is not created here.
    const auto cache_file = *dir_ / "face-cache" / "installed-faces";

    // Compares the cached catalogue with a scan that uses no cache over the same configuration:
    // same faces, and same family names in the same order.
    auto expect_same_as_fresh_scan = [&](const CFontEnumerator& cached, const char* when) {
        CFontEnumerator fresh(conf);
        fresh.ScanInstalledFonts();
        EXPECT_EQ(cached.fonts(), fresh.fonts()) << when;
        const auto a = cached.families(), b = fresh.families();
        ASSERT_EQ(a.size(), b.size()) << when;
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i].face_name, b[i].face_name) << when;
    };

    const auto later_folder = *dir_ / "cached-later";
    // Each step changes the folders and then scans with a new enumerator over the same cache file.
    // Only the file on disk and the folders carry state between steps, so the order of steps
    // matters.
    struct Step {
        const char* when;
        std::function<void()> change;  // what happens to the fonts before the scan
        bool listed;  // fontconfig was asked for the faces (not the cache's listing taken)
        std::size_t files_read;
        std::size_t fonts;  // faces, with the Windows faces they stand in for
    };
    const Step steps[] = {
        {"first scan", [] {}, true, 4, 6},
        {"nothing changed", [] {}, false, 0, 6},
        {"a file replaced by another font",
         [&] {
             std::filesystem::remove(folder / "arialuni.ttf");
             std::filesystem::copy_file(*dir_ / "later" / "extra.ttf", folder / "arialuni.ttf");
         },
         true, 1, 6},
        {"a file added",
         [&] {
             std::filesystem::copy_file(kLiberation2 / "LiberationMono-Regular.ttf",
                                        folder / "mono.ttf");
         },
         true, 1, 8},  // with Courier New, which Liberation Mono stands in for
        {"a file removed", [&] { std::filesystem::remove(folder / "arialbd.ttf"); }, true, 0, 7},
        {"nothing changed since", [] {}, false, 0, 7},
        {"a file added in a new subfolder",
         [&] {
             std::filesystem::create_directories(folder / "sub");
             std::filesystem::copy_file(kLiberation2 / "LiberationSans-Italic.ttf",
                                        folder / "sub" / "sans-italic.ttf");
         },
         true, 1, 8},
        {"a file added to that subfolder",
         [&] {
             std::filesystem::copy_file(kLiberation2 / "LiberationSerif-Bold.ttf",
                                        folder / "sub" / "serif-bold.ttf");
         },
         true, 1, 10},  // with Times New Roman Bold
        {"a folder the configuration names comes into being",
         [&] {
             std::filesystem::create_directories(later_folder);
             std::filesystem::copy_file(kLiberation2 / "LiberationMono-Bold.ttf",
                                        later_folder / "mono-bold.ttf");
         },
         true, 1, 12},  // with Courier New Bold
        {"the configuration changed", [&] { test::WriteFontconfigFile(conf_dir, {folder}); }, true,
         0, 10},
    };
    for (const Step& step : steps) {
        step.change();
        // A new enumerator each step, so nothing but the cache file is remembered.
        CFontEnumerator cached(conf, cache_file);
        EXPECT_EQ(cached.ScanInstalledFonts(), step.fonts) << step.when;
        // False means the cache's own listing was used instead of asking fontconfig, which happens
        // only on the steps where nothing changed.
        EXPECT_EQ(cached.listed_by_fontconfig_in_last_scan(), step.listed) << step.when;
        EXPECT_EQ(cached.files_read_by_last_scan(), step.files_read) << step.when;
        expect_same_as_fresh_scan(cached, step.when);
    }
    // What the replaced file holds now, not what the cache knew of it.
    CFontEnumerator cached(conf, cache_file);
    // The cache written by the last step is reused; nothing changed since, so no file is read.
    cached.ScanInstalledFonts();
    EXPECT_EQ(cached.files_read_by_last_scan(), 0u);
    EXPECT_TRUE(cached.FindFontFileByName("ExtraFace-Regular"));
    // arialuni.ttf now holds Extra Face, and arialbd.ttf was removed, so neither of their old
    // faces remains.
    EXPECT_FALSE(cached.FindFontFileByName("ArialUnicodeMS"));
    EXPECT_FALSE(cached.FindFontFileByName("Arial-BoldMT"));
    // A font that a document names without embedding it still finds its installed file
    // and its best installed face when the catalogue came from the cache.
    const auto arial = cached.FindFontFileByName("ArialMT");
    // Comes from the cache, yet gives the installed file path.
    ASSERT_TRUE(arial);
    EXPECT_EQ(arial->file, folder / "arial.ttf");
    bool matched = false;
    WINDOWS_FONT font;
    // The return holds the family answered, here the face from mono.ttf added in the earlier step.
    EXPECT_EQ(cached.FindBestFont("Liberation Mono", 400, 5, false, false, matched, font),
              "Liberation Mono");
    EXPECT_TRUE(matched);
    EXPECT_EQ(font.file, folder / "mono.ttf");
}

// A cache made by another program or FreeType is not used, and a cache place that cannot
// be written only costs the reading.
TEST_F(FontEnumeratorTest, FaceCacheOfAnotherIdentityOrUnwritableIsNotUsed) {
    const auto conf_dir = *dir_ / "conf-identity";
    std::filesystem::create_directories(conf_dir);
    const auto conf = test::WriteFontconfigFile(conf_dir, {*dir_ / "arial"});
    // A cache file at the top of the temporary folder, first written by a cache with a different
    // identity.
    const auto cache_file = *dir_ / "identity-cache";
    const auto arial = *dir_ / "arial" / "arial.ttf";
    {
        InstalledFaceCache foreign(cache_file, "another program");
        WINDOWS_FONT bogus;
        bogus.postscript_name = "Bogus-Face";
        bogus.family = "Arial";
        // The bogus face is stored under arial.ttf's current stamp, so only the identity tells
        // this cache apart from a valid one.
        foreign.Put(arial, *StampOf(arial), {bogus});
        ASSERT_TRUE(foreign.Save());
    }
    CFontEnumerator scan(conf, cache_file);
    EXPECT_EQ(scan.ScanInstalledFonts(), 3u);
    // All three files are read again, because the foreign cache's content is ignored.
    EXPECT_EQ(scan.files_read_by_last_scan(), 3u);
    EXPECT_FALSE(scan.FindFontFileByName("Bogus-Face"));
    EXPECT_TRUE(scan.FindFontFileByName("ArialMT"));
    CFontEnumerator again(conf, cache_file);  // the foreign cache was replaced by ours
    EXPECT_EQ(again.ScanInstalledFonts(), 3u);
    EXPECT_EQ(again.files_read_by_last_scan(), 0u);

    // A plain file named not-a-folder, so a cache path beneath it cannot be created.
    test::WriteFileBytes(*dir_ / "not-a-folder", "x");
    for (int run = 0; run < 2; ++run) {
        // Both runs read all three files: the first could not save a cache, so the second has none
        // to use.
        CFontEnumerator unwritable(conf, *dir_ / "not-a-folder" / "installed-faces");
        EXPECT_EQ(unwritable.ScanInstalledFonts(), 3u);
        EXPECT_EQ(unwritable.files_read_by_last_scan(), 3u);
    }
}

TEST_F(FontEnumeratorTest, ReadsEveryFaceOfAFile) {
    // ReadFontFileFaces is static and reads a file directly, without any configuration. It gives
    // one entry per face of the collection, with its face index.
    const auto faces = CFontEnumerator::ReadFontFileFaces(*dir_ / "ttc" / "two.ttc");
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[1].family, "Liberation Serif");
    EXPECT_EQ(faces[1].face_index, 1);
    EXPECT_TRUE(CFontEnumerator::ReadFontFileFaces(*dir_ / "missing.ttf").empty());
    // A missing file and 3000 bytes that are not a font both give an empty list.
    test::WriteFileBytes(*dir_ / "junk.ttf", std::string(3000, 'x'));
    EXPECT_TRUE(CFontEnumerator::ReadFontFileFaces(*dir_ / "junk.ttf").empty());
}

}  // namespace
}  // namespace orvel::model
