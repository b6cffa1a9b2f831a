/*
 * Tests InstalledFaceCache, which stores the faces found in font files, keyed by file path and
 * FontFileStamp, and one listing of installed faces, keyed by a string and checked against the
 * state of its source paths. GoodBytes is the reference encoding, built from SampleEntries and
 * SampleListing. The tests decode it, save it to a file and load it back, check that the listing
 * is dropped once a source changes, and feed in damaged bytes. The caches here use an empty path
 * and are driven only through Encode and Decode, except in the save and load test. Decode is
 * expected to be all-or-nothing: when it fails, size() stays 0.
 */
#include "model/fonts/installed_face_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "tests/support/test_support.h"

namespace orvel::model {
namespace {

// Written into every encoding. A cache built with a different identity refuses the bytes, as the
// end of the first test shows.
constexpr char kIdentity[] = "test program";

// A face whose every field differs from its default, so a field the cache forgets shows.
WINDOWS_FONT FullFace(const std::filesystem::path& file, int index) {
    WINDOWS_FONT f;
    f.postscript_name = "Face-Bold" + std::to_string(index);
    f.full_name = "Face Bold";
    f.full_name_no_spaces = "FaceBold";
    f.family = "Face";
    f.gdi_family_no_spaces = "FaceGdi";
    f.file = file;
    f.face_index = index;
    f.ascender = 1854;
    f.descender = -434;
    f.win_ascent = 1900;
    f.win_descent = -500;
    f.units_per_em = 2048;
    f.glyph_count = 2600;
    f.panose = {2, 11, 7, 4, 2, 2, 2, 2, 2, 4};
    f.italic_by_angle = true;
    f.italic_by_style = true;
    f.bold_by_style = true;
    f.weight = 700;
    f.width_class = 3;
    f.charset = 238;
    f.unicode_ranges = {0xE0000AFF, 0x5000217F, 0x8, 0x1};
    f.codepage_ranges = {0x600001BF, 0xDFF70000};
    f.revision = 0x20000;
    return f;
}

// One cached file: its path, the stamp (size, modified_ns, inode) it was read under, and the faces
// found in it.
struct Stored {
    std::filesystem::path file;
    FontFileStamp stamp;
    std::vector<WINDOWS_FONT> faces;
};

// Three files: one face, two faces of one collection, and none. The second stamp has a negative
// modified_ns, so empty face lists and signed times must both survive the encoding.
std::vector<Stored> SampleEntries() {
    return {
        {"/fonts/a.ttf", {1234, 1700000000123456789, 42}, {FullFace("/fonts/a.ttf", 0)}},
        {"/fonts/b.ttc", {99, -5, 7}, {FullFace("/fonts/b.ttc", 0), FullFace("/fonts/b.ttc", 1)}},
        {"/fonts/empty.pfb", {10, 20, 30}, {}},
    };
}

// A listing whose sources do not exist (their absence is what is kept).
fonts::InstalledFaceListing SampleListing() {
    fonts::InstalledFaceListing listing;
    listing.key = "fontconfig 21400\nconfig \n";
    // Neither path exists, so the listing is valid only while both stay absent.
    listing.sources = {"/nonexistent/fonts", "/nonexistent/fonts.conf"};
    listing.faces = {
        {"/fonts/a.ttf", 0, {"Face", "Face Localised"}, "Bold", "Face-Bold0", true},
        {"/fonts/b.ttc", 1, {"Other"}, "Regular", "Other-Regular", false},
    };
    return listing;
}

std::string GoodBytes() {
    // An empty path, because these bytes come from Encode and are never saved.
    InstalledFaceCache cache("", kIdentity);
    for (auto& e : SampleEntries())
        cache.Put(e.file, e.stamp, e.faces);
    cache.PutListing(SampleListing());
    return cache.Encode();
}

TEST(InstalledFaceCacheTest, KeepsEveryFieldOfEveryFaceUnderItsFileAndStamp) {
    InstalledFaceCache cache("", kIdentity);
    ASSERT_TRUE(cache.Decode(GoodBytes()));
    EXPECT_EQ(cache.size(), 3u);
    // Decoding alone leaves the cache unchanged. Only the KeepOnly below marks it changed.
    EXPECT_FALSE(cache.changed());
    for (const Stored& e : SampleEntries()) {
        const auto* faces = cache.Find(e.file, e.stamp);
        ASSERT_TRUE(faces) << e.file;
        EXPECT_EQ(*faces, e.faces) << e.file;
        // Any other state of the file is a miss.
        for (FontFileStamp other :
             {FontFileStamp{e.stamp.size + 1, e.stamp.modified_ns, e.stamp.inode},
              FontFileStamp{e.stamp.size, e.stamp.modified_ns + 1, e.stamp.inode},
              FontFileStamp{e.stamp.size, e.stamp.modified_ns, e.stamp.inode + 1}}) {
            EXPECT_FALSE(cache.Find(e.file, other)) << e.file;
        }
    }
    EXPECT_FALSE(cache.Find("/fonts/c.ttf", {1234, 1700000000123456789, 42}));

    // Only b.ttc is both listed and stored. new.ttf was never put, so 3 entries become 1.
    cache.KeepOnly({"/fonts/b.ttc", "/fonts/new.ttf"});
    EXPECT_TRUE(cache.changed());
    EXPECT_EQ(cache.size(), 1u);
    InstalledFaceCache other_program("", "another program");
    EXPECT_FALSE(other_program.Decode(GoodBytes()));
}

TEST(InstalledFaceCacheTest, SavesWholeAndLoadsWhatItSaved) {
    test::TempDir dir;
    const auto path = dir / "cache" / "installed-faces";
    InstalledFaceCache saved(path, kIdentity);
    for (auto& e : SampleEntries())
        saved.Put(e.file, e.stamp, e.faces);
    saved.PutListing(SampleListing());
    ASSERT_TRUE(saved.Save());
    // Save writes exactly the bytes that Encode produces.
    EXPECT_EQ(test::ReadFileBytes(path), GoodBytes());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "cache"),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
    InstalledFaceCache loaded(path, kIdentity);
    EXPECT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.size(), 3u);
    // A path that does not exist makes Load fail.
    InstalledFaceCache missing(dir / "none", kIdentity);
    EXPECT_FALSE(missing.Load());
}

// The listing of the installed faces is answered while every place it came from is as it
// was, under the key it was made with, and not after any of them changed.
TEST(InstalledFaceCacheTest, KeepsTheListingWhileItsSourcesStayAsTheyWere) {
    {
        InstalledFaceCache cache("", kIdentity);
        ASSERT_TRUE(cache.Decode(GoodBytes()));
        const auto* faces = cache.FindListing(SampleListing().key);
        ASSERT_TRUE(faces);
        EXPECT_EQ(*faces, SampleListing().faces);
        // The key is compared whole, so a different version number in it is a miss.
        EXPECT_FALSE(cache.FindListing("fontconfig 21401\nconfig \n"));
    }
    test::TempDir dir;
    const auto fonts = dir / "fonts", conf = dir / "fonts.conf", later = dir / "later";
    struct Case {
        const char* change;
        std::function<void()> apply;
    };
    const Case cases[] = {
        {"a file added to a font folder", [&] { test::WriteFileBytes(fonts / "new.ttf", "x"); }},
        {"the configuration rewritten", [&] { test::WriteFileBytes(conf, "<fontconfig/>\n"); }},
        {"a missing folder made", [&] { std::filesystem::create_directories(later); }},
        {"a font folder removed", [&] { std::filesystem::remove_all(fonts); }},
    };
    for (const Case& c : cases) {
        // Each case resets the starting state, because the previous case changed one of the
        // sources.
        std::filesystem::remove_all(later);
        std::filesystem::create_directories(fonts);
        test::WriteFileBytes(conf, "<fontconfig></fontconfig>\n");
        // Stamped an hour ago, so a change made now shows whatever the clock's grain.
        const auto hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        // Set after the write on the line above, which would otherwise leave the time at now.
        std::filesystem::last_write_time(fonts, hour_ago);
        std::filesystem::last_write_time(conf, hour_ago);
        fonts::InstalledFaceListing listing = SampleListing();
        // later does not exist yet. Its absence is recorded, so creating it must invalidate the
        // listing.
        listing.sources = {fonts, conf, later};
        InstalledFaceCache cache("", kIdentity);
        cache.PutListing(listing);
        EXPECT_TRUE(cache.changed());
        InstalledFaceCache loaded("", kIdentity);
        // Passing through Encode and Decode checks that the recorded source state survives the
        // encoding.
        ASSERT_TRUE(loaded.Decode(cache.Encode()));
        EXPECT_TRUE(loaded.FindListing(listing.key)) << c.change;
        c.apply();
        EXPECT_FALSE(loaded.FindListing(listing.key)) << c.change;
    }
}

// Damaged caches are refused whole, whatever part is damaged, and never crash the reader.
TEST(InstalledFaceCacheTest, RefusesDamagedCaches) {
    const std::string good = GoodBytes();
    auto patched = [&](std::size_t at, std::string_view bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    // The entry count follows the magic and the identity (its length, then its bytes).
    const std::size_t count_at =
        std::strlen("orvel installed faces 2\n") + 4 + std::strlen(kIdentity);
    // Four 0xff bytes, the largest value a 4-byte field can hold.
    const std::string huge(4, '\xff');
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"another format", patched(0, "ORVEL")},
        {"a byte too many", good + '\0'},
        {"more entries than stored", patched(count_at, "\x04")},
        {"an entry count beyond any size", patched(count_at, huge)},
        {"a file name longer than the cache", patched(count_at + 4, huge)},
        {"garbage", std::string(5000, '\x7f')},
    };
    for (const auto& c : cases) {
        InstalledFaceCache cache("", kIdentity);
        EXPECT_FALSE(cache.Decode(c.bytes)) << c.what;
        EXPECT_EQ(cache.size(), 0u) << c.what;
    }
    // Every proper prefix of the good bytes, including the empty one, must be refused and leave
    // nothing stored.
    for (std::size_t n = 0; n < good.size(); ++n) {
        InstalledFaceCache cache("", kIdentity);
        EXPECT_FALSE(cache.Decode(good.substr(0, n))) << "cut at " << n;
        EXPECT_EQ(cache.size(), 0u) << "cut at " << n;
    }
}

}  // namespace
}  // namespace orvel::model
