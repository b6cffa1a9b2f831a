/*
 * Checks the glyph database on a database built from two installed font files. It covers the check
 * value, the byte layout of one record, exact and shifted bitmap matches, lookups by font, code
 * and name, and the process-wide copy loaded on demand. The built tests share one database, made
 * once per suite by GlyphDatabaseBuilder and read back through GlyphDatabase::FromBytes; each test
 * is skipped when either font file is absent. Match hands out one candidate per call and moves a
 * resume cursor, setting it to -1 when the records are used up, so every search here loops until
 * the cursor goes negative or the wanted glyph turns up.
 */
#include "model/glyphs/glyph_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "model/crc32.h"
#include "model/glyphs/glyph_database_builder.h"
#include "tests/support/test_support.h"

namespace orvel::model {
namespace {

constexpr const char* kCmr10 =
    "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb";
constexpr const char* kLiberationSans =
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
// Font ids given to the builder with each file. Every lookup below names a font by one of these,
// and an id that is neither of them finds nothing.
constexpr int kCmr10Id = 62;
constexpr int kArialId = 3;

TEST(Crc32Test, PublishedPolynomialWithoutFinalInversion) {
    EXPECT_EQ(Crc32("123456789", 9), 0x340BC6D9u);
    // No byte is folded in and nothing is inverted at the end, so an empty input returns the
    // starting register unchanged.
    EXPECT_EQ(Crc32("", 0), 0xFFFFFFFFu);
}

TEST(GlyphDatabaseRecordTest, EncodesLittleEndianFieldByField) {
    GlyphDatabaseRecord r;
    r.left = -3;
    r.top = 40;
    r.width = 200;
    r.height = 7;
    r.size_key = 0x1234;
    r.code = 0xABCD;
    r.font_id = 245;
    r.name_index = 0x0102;
    r.offset = 0x01020304;
    std::uint8_t bytes[kGlyphRecordSize];
    r.Encode(bytes);
    // Sixteen bytes in field order. Left and top, then width and height, take one byte each.
    // Size_key, code, font_id and name_index take two bytes each, low byte first, and offset takes
    // four. Left's -3 is stored as its two's-complement byte 0xFD.
    const std::vector<std::uint8_t> expected = {0xFD, 40, 200,  7,    0x34, 0x12, 0xCD, 0xAB,
                                                245,  0,  0x02, 0x01, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + kGlyphRecordSize), expected);
    const auto back = GlyphDatabaseRecord::Decode(bytes);
    EXPECT_EQ(back.left, -3);
    EXPECT_EQ(back.size_key, 0x1234);
    EXPECT_EQ(back.code, 0xABCD);
    EXPECT_EQ(back.offset, 0x01020304);
}

// Shares one built database among its tests, since building it reads both font files.
class BuiltDatabaseTest : public ::testing::Test {
protected:
    // Leaves file_ null when a font file is missing, and SetUp turns that into a skip for every
    // test. db_ takes the pointer released from the unique_ptr that FromBytes returns, so
    // TearDownTestSuite has to delete it.
    static void SetUpTestSuite() {
        if (!std::filesystem::exists(kCmr10) || !std::filesystem::exists(kLiberationSans)) {
            return;
        }
        GlyphDatabaseBuilder builder;
        builder.AddFont(kCmr10Id, kCmr10);
        builder.AddFont(kArialId, kLiberationSans);
        file_ = new GlyphDatabaseFile(builder.Build());
        db_ = GlyphDatabase::FromBytes(file_->bytes, file_->layout, file_->names).release();
    }
    // Deletes both and nulls them, so a later SetUpTestSuite starts from nothing and SetUp never
    // sees a freed pointer.
    static void TearDownTestSuite() {
        delete db_;
        delete file_;
        db_ = nullptr;
        file_ = nullptr;
    }
    void SetUp() override {
        if (!file_) {
            GTEST_SKIP() << "texlive-base or fonts-liberation2 is not installed";
        }
        // Reached when file_ was built but FromBytes refused it: the test fails rather than being
        // skipped.
        ASSERT_TRUE(db_);
    }
    static GlyphDatabaseFile* file_;
    static GlyphDatabase* db_;
};
GlyphDatabaseFile* BuiltDatabaseTest::file_ = nullptr;
GlyphDatabase* BuiltDatabaseTest::db_ = nullptr;

TEST_F(BuiltDatabaseTest, EveryGlyphMatchesItselfAtDistanceZero) {
    ASSERT_GT(db_->record_count(), 300u);
    int checked = 0;
    for (std::size_t i = 0; i < db_->record_count(); ++i) {
        const auto& r = db_->record(i);
        if (db_->ink(i) == 0) {
            continue;  // blank glyphs (space) are never searched for
        }
        bool found = false;
        int resume = 0;
        // Stops as soon as the glyph itself comes back at distance 0, or when the cursor ends at
        // -1 without it.
        while (resume >= 0 && !found) {
            auto m = db_->Match(db_->bitmap(i), r.size_key, r.font_id, resume, 8);
            found = m && m->code == r.code && m->distance == 0 && m->name == db_->name(i);
        }
        EXPECT_TRUE(found) << db_->name(i) << " of font " << r.font_id;
        ++checked;
    }
    EXPECT_GT(checked, 300);
}

TEST_F(BuiltDatabaseTest, ShiftedBitmaps) {
    // The en dash of Computer Modern (a bar with few edges), moved on the glyph grid.
    ASSERT_EQ(db_->FindCodeByName(kCmr10Id, "endash"), 123);
    std::size_t index = 0;
    // Ends because the assertion above proved that this font has a record of that name.
    while (!(db_->record(index).font_id == kCmr10Id && db_->name(index) == "endash")) {
        ++index;
    }
    const auto& r = db_->record(index);
    GlyphBitmapView unknown = db_->bitmap(index);
    int differing = 0;
    // One pixel left of the stored glyph. The limit of ink/8 differing pixels must still accept
    // it, and the count taken here is the distance Match is expected to report.
    unknown.left = r.left - 1;
    EXPECT_TRUE(CompareGlyphBitmaps(unknown, db_->bitmap(index), db_->ink(index) / 8, differing));
    EXPECT_GT(differing, 0);

    int resume = 0;
    auto m = db_->Match(unknown, r.size_key, kCmr10Id, resume, 8);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "endash");
    EXPECT_EQ(m->distance, differing);

    // Two pixels apart never compare, so no candidate of the whole search may be the en dash.
    unknown.left = r.left - 2;
    EXPECT_FALSE(CompareGlyphBitmaps(unknown, db_->bitmap(index), 1000, differing));
    bool found = false;
    resume = 0;
    while (resume >= 0) {
        auto two = db_->Match(unknown, r.size_key, kCmr10Id, resume, 8);
        found = found || (two && two->name == "endash");
    }
    EXPECT_FALSE(found);
}

TEST_F(BuiltDatabaseTest, LookupsByFontCodeAndName) {
    EXPECT_EQ(db_->FindNameByFontCode(kCmr10Id, 11), "ff");  // TeX text encoding
    EXPECT_EQ(db_->FindNameByFontCode(kArialId, 'A'), "A");
    // A font id with no records answers nothing, even for a code the neighbouring font maps.
    EXPECT_FALSE(db_->FindNameByFontCode(kArialId + 1, 'A'));
    EXPECT_EQ(db_->FindCodeByName(kArialId, "Euro"), 0x20AC);
    EXPECT_EQ(db_->FindCodeByName(kArialId, "NoSuchGlyph"), -1);
    EXPECT_EQ(db_->FindCodeByName(-1, "A"), -1);
    EXPECT_EQ(db_->FindCodeByName(kArialId, ""), -1);
    // Liberation Sans's space is 569/2048 em: 853 in 1/64 pixel at 48 pixels per em.
    EXPECT_EQ(db_->SpaceGlyphSize(kArialId), 277);
    EXPECT_EQ(db_->SpaceGlyphSize(kCmr10Id), 333);
    // An unknown font gives -1 rather than a size.
    EXPECT_EQ(db_->SpaceGlyphSize(-1), -1);
}

// The process-wide database reads its file once and answers "none" without it.
TEST_F(BuiltDatabaseTest, ProcessWideDatabase) {
    test::TempDir dir;
    const auto path = dir / "RecData.bin";
    // Points the process-wide database at a file not yet written. The first load fails, and every
    // lookup gives its none value: -1 or empty.
    SetGlyphDatabaseSourceForTesting(path, file_->layout, file_->names);
    EXPECT_FALSE(LoadGlyphDatabase());
    EXPECT_EQ(GetSpaceGlyphSize(kArialId), -1);
    EXPECT_FALSE(FindGlyphNameByFontCode(kArialId, 'A'));
    EXPECT_EQ(FindGlyphCodeByName(kArialId, "A"), -1);

    // A corrupt file is refused ...
    auto corrupt = file_->bytes;
    // One flipped byte in the middle no longer agrees with the layout's check values, so the load
    // is refused.
    corrupt[corrupt.size() / 2] ^= 0xFF;
    WriteFileAtomically(path, corrupt);
    FreeGlyphDatabase();
    EXPECT_FALSE(LoadGlyphDatabase());
    // ... and not read again at every lookup: the good file is seen only after a reset.
    WriteFileAtomically(path, file_->bytes);
    // Still none: the refusal is remembered, and only FreeGlyphDatabase lets the next lookup load
    // the good file.
    EXPECT_FALSE(FindGlyphNameByFontCode(kArialId, 'A'));
    FreeGlyphDatabase();
    EXPECT_EQ(FindGlyphNameByFontCode(kArialId, 'A'), "A");
    EXPECT_EQ(GetSpaceGlyphSize(kArialId), 277);

    std::size_t index = 0;
    while (db_->name(index) != "B" || db_->record(index).font_id != kArialId) {
        ++index;
    }
    const auto view = db_->bitmap(index);
    // Every candidate in turn, as the font code collects them.
    std::map<std::string, int> candidates;
    int resume = 0;
    while (resume >= 0) {
        // Filled by MatchGlyphBitmap for each candidate. The loop ends when it sets resume to -1,
        // and tolerance here is 5 rather than 8.
        int font = -1, code = 0, distance = -1;
        auto name = MatchGlyphBitmap(view.bits, db_->record(index).size_key, view.left, view.top,
                                     view.width, view.rows, font, code, resume, distance, 5);
        if (name) {
            EXPECT_EQ(font, kArialId);
            candidates[*name] = distance;
        }
    }
    ASSERT_TRUE(candidates.count("B"));
    EXPECT_EQ(candidates["B"], 0);

    // Threads that load on demand all see the complete database.
    FreeGlyphDatabase();
    std::vector<std::thread> threads;
    std::atomic<int> answers{0};
    // Four threads of fifty lookups each start with no database loaded and race to load it. An
    // answer count of 200 means no lookup saw a partly loaded database.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                answers += FindGlyphCodeByName(kArialId, "B") == 'B';
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(answers, 200);
    // Restores the default source, so later tests do not read this temporary file.
    ResetGlyphDatabaseSourceForTesting();
}

}  // namespace
}  // namespace orvel::model
