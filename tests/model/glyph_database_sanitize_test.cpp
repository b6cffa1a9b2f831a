// The glyph database fed hand-made and damaged inputs (also run under the sanitizers).
#include "model/glyphs/glyph_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/crc32.h"
#include "model/glyphs/glyph_database_builder.h"

namespace orvel::model {
namespace {

// A bitmap drawn from text rows ('#' = ink), rows padded to 16 bits.
struct TestBitmap {
    std::vector<std::uint8_t> bits;
    int width = 0;
    int rows = 0;
};

TestBitmap Draw(const std::vector<std::string>& rows) {
    TestBitmap b;
    b.rows = int(rows.size());
    b.width = rows.empty() ? 0 : int(rows[0].size());
    const int pitch = GlyphBitmapPitch(b.width);
    b.bits.assign(std::size_t(pitch) * b.rows, 0);
    for (int y = 0; y < b.rows; ++y) {
        for (int x = 0; x < b.width; ++x) {
            if (rows[y][x] == '#') {
                b.bits[y * pitch + x / 8] |= std::uint8_t(0x80 >> (x % 8));
            }
        }
    }
    return b;
}

TEST(CompareGlyphBitmapsTest, OverlayOnTheGlyphGrid) {
    const auto a = Draw({"##..", "##..", "####"});
    const auto b = Draw({"##..", "##..", "###."});
    int differing = -1;
    EXPECT_TRUE(CompareGlyphBitmaps({a.bits, 0, 3, 4, 3}, {a.bits, 0, 3, 4, 3}, 0, differing));
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(CompareGlyphBitmaps({a.bits, 0, 3, 4, 3}, {b.bits, 0, 3, 4, 3}, 1, differing));
    EXPECT_EQ(differing, 1);
    EXPECT_FALSE(CompareGlyphBitmaps({a.bits, 0, 3, 4, 3}, {b.bits, 0, 3, 4, 3}, 0, differing));

    // The same shape one pixel further right: only its left column and the new right
    // column differ.
    const auto bar = Draw({"#", "#", "#"});
    EXPECT_TRUE(CompareGlyphBitmaps({bar.bits, 0, 3, 1, 3}, {bar.bits, 1, 3, 1, 3}, 6, differing));
    EXPECT_EQ(differing, 6);
    // One row higher: the top row of one and the bottom row of the other differ.
    EXPECT_TRUE(CompareGlyphBitmaps({bar.bits, 0, 3, 1, 3}, {bar.bits, 0, 4, 1, 3}, 2, differing));
    EXPECT_EQ(differing, 2);
    // Two pixels apart never compare, whatever the limit.
    EXPECT_FALSE(
        CompareGlyphBitmaps({bar.bits, 0, 3, 1, 3}, {bar.bits, 2, 3, 1, 3}, 1000, differing));
    EXPECT_FALSE(
        CompareGlyphBitmaps({a.bits, 0, 3, 4, 3}, {bar.bits, 0, 3, 1, 3}, 1000, differing));
    // Bits that do not cover the rows are refused, not read past.
    EXPECT_FALSE(CompareGlyphBitmaps({std::span(a.bits).first(3), 0, 3, 4, 3}, {a.bits, 0, 3, 4, 3},
                                     1000, differing));
    EXPECT_FALSE(
        CompareGlyphBitmaps({bar.bits, 0, 3, 1, 4}, {bar.bits, 0, 3, 1, 3}, 1000, differing));
    EXPECT_FALSE(
        CompareGlyphBitmaps({bar.bits, 0, 3, -1, 3}, {bar.bits, 0, 3, 1, 3}, 1000, differing));
}

// Glyph-sized bitmaps (wider than a 64-bit word per row, odd lengths): the counts taken a
// word at a time match a pixel-by-pixel count, whatever the tail.
TEST(CompareGlyphBitmapsTest, CountsEveryPixelOfLargeBitmaps) {
    for (const int rows : {1, 7, 33}) {
        std::vector<std::string> a_rows;
        std::vector<std::string> b_rows;
        int ink = 0;
        int differ = 0;
        for (int y = 0; y < rows; ++y) {
            std::string a(37, '.');
            std::string b(37, '.');
            for (int x = 0; x < 37; ++x) {
                a[x] = (x * 7 + y * 3) % 5 == 0 ? '#' : '.';
                b[x] = (x * 7 + y * 3) % 5 == 0 || x % 11 == y % 11 ? '#' : '.';
                ink += a[x] == '#';
                differ += a[x] != b[x];
            }
            a_rows.push_back(a);
            b_rows.push_back(b);
        }
        const auto a = Draw(a_rows);
        const auto b = Draw(b_rows);
        int differing = -1;
        EXPECT_TRUE(
            CompareGlyphBitmaps({a.bits, 0, rows, 37, rows}, {b.bits, 0, rows, 37, rows}, differ,
                                differing));
        EXPECT_EQ(differing, differ) << rows;
        EXPECT_FALSE(CompareGlyphBitmaps({a.bits, 0, rows, 37, rows},
                                         {b.bits, 0, rows, 37, rows}, differ - 1, differing));
        EXPECT_EQ(CountGlyphInk(a.bits, 37, rows), ink) << rows;
    }
}

// The check is zlib's, which folds several bytes at a time: every length and alignment
// gives what one byte at a time gives, without the final inversion.
TEST(Crc32Test, EveryLengthAndAlignmentMatchesByteAtATime) {
    const auto byte_at_a_time = [](const std::uint8_t* p, std::size_t n) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < n; ++i) {
            crc ^= p[i];
            for (int k = 0; k < 8; ++k) {
                crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
            }
        }
        return crc;
    };
    std::vector<std::uint8_t> bytes(4096 + 16);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
    }
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 4096u}) {
            EXPECT_EQ(Crc32(bytes.data() + offset, n), byte_at_a_time(bytes.data() + offset, n))
                << offset << " " << n;
        }
    }
}

// A database of hand-made records, all with the same bitmap.
GlyphDatabaseFile MakeFile(const std::vector<int>& size_keys, const TestBitmap& bitmap) {
    GlyphDatabaseFile f;
    f.names = {".notdef", ".null", "A"};
    std::vector<std::uint8_t> records;
    for (std::size_t i = 0; i < size_keys.size(); ++i) {
        GlyphDatabaseRecord r;
        r.top = static_cast<std::int8_t>(bitmap.rows);
        r.width = static_cast<std::uint8_t>(bitmap.width);
        r.height = static_cast<std::uint8_t>(bitmap.rows);
        r.size_key = static_cast<std::int16_t>(size_keys[i]);
        r.code = static_cast<std::uint16_t>(i);
        r.font_id = 7;
        r.name_index = 2;
        r.offset = 0;
        std::uint8_t bytes[kGlyphRecordSize];
        r.Encode(bytes);
        records.insert(records.end(), bytes, bytes + kGlyphRecordSize);
    }
    f.layout.record_count = std::uint32_t(size_keys.size());
    f.layout.bitmap_bytes = std::uint32_t(bitmap.bits.size());
    f.layout.records_crc = Crc32(records);
    f.layout.bitmaps_crc = Crc32(bitmap.bits);
    f.bytes = records;
    f.bytes.insert(f.bytes.end(), bitmap.bits.begin(), bitmap.bits.end());
    return f;
}

std::vector<int> AllCodes(const GlyphDatabase& db, const GlyphBitmapView& unknown, int advance,
                          int font_id = -1, int tolerance = 8) {
    std::vector<int> codes;
    int resume = 0;
    while (resume >= 0) {
        auto m = db.Match(unknown, advance, font_id, resume, tolerance);
        if (m) {
            codes.push_back(m->code);
        }
    }
    return codes;
}

TEST(GlyphDatabaseTest, SizeWindowIsFivePercentEitherSide) {
    const auto box = Draw({"####", "#..#", "####"});
    auto f = MakeFile({1000, 1139, 1140, 1200, 1260, 1261, 2000}, box);
    auto db = GlyphDatabase::FromBytes(f.bytes, f.layout, f.names);
    ASSERT_TRUE(db);
    const GlyphBitmapView unknown{box.bits, 0, 3, 4, 3};
    // Advance 1200 searches the size keys 1140 to 1260.
    EXPECT_EQ(AllCodes(*db, unknown, 1200), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(AllCodes(*db, unknown, 1200, 7), (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(AllCodes(*db, unknown, 1200, 8).empty());

    int resume = int(db->record_count());
    EXPECT_FALSE(db->Match(unknown, 1200, -1, resume, 8));
    EXPECT_EQ(resume, -1);
    resume = 0;
    EXPECT_FALSE(db->Match(unknown, 1200, -1, resume, 0));  // no tolerance: no division
    EXPECT_EQ(resume, -1);
    const auto blank = Draw({"....", "....", "...."});
    resume = 0;
    EXPECT_FALSE(db->Match({blank.bits, 0, 3, 4, 3}, 1200, -1, resume, 8));
    EXPECT_EQ(resume, -1);
    // Fewer bytes than the rows need are refused rather than read past.
    resume = 0;
    EXPECT_FALSE(db->Match({std::span(box.bits).first(2), 0, 3, 4, 3}, 1200, -1, resume, 8));
    resume = 0;
    EXPECT_FALSE(db->Match({box.bits, 0, 3, 4, 300}, 1200, -1, resume, 8));
}

TEST(GlyphDatabaseTest, RefusesDamagedFiles) {
    const auto box = Draw({"####", "#..#", "####"});
    const auto f = MakeFile({1000, 1200}, box);
    EXPECT_TRUE(GlyphDatabase::FromBytes(f.bytes, f.layout, f.names));

    auto flipped = f.bytes;
    flipped[3] ^= 1;
    EXPECT_FALSE(GlyphDatabase::FromBytes(flipped, f.layout, f.names));
    flipped = f.bytes;
    flipped.back() ^= 0x80;
    EXPECT_FALSE(GlyphDatabase::FromBytes(flipped, f.layout, f.names));
    auto shorter = f.bytes;
    shorter.pop_back();
    EXPECT_FALSE(GlyphDatabase::FromBytes(shorter, f.layout, f.names));
    EXPECT_FALSE(GlyphDatabase::FromBytes({}, f.layout, f.names));
    // Check values right, but a name index past the name list.
    EXPECT_FALSE(GlyphDatabase::FromBytes(f.bytes, f.layout, {".notdef"}));
    EXPECT_FALSE(GlyphDatabase::Load("/nonexistent/RecData.bin", f.layout, f.names));
}

}  // namespace
}  // namespace orvel::model
