// The glyph database the build renders next to the main program.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "model/glyphs/glyph_database.h"
#include "tests/support/test_support.h"

namespace orvel::model {
namespace {

const std::filesystem::path kShipped = std::filesystem::path(ORVEL_RECDATA_FILE);

// Copies the shipped names into the vector that Load takes.
std::vector<std::string> ShippedNames() {
    auto names = ShippedGlyphNames();
    return {names.begin(), names.end()};
}

TEST(RecDataTest, ShippedFileLoadsWithTheProgramsCheckValues) {
    auto db = GlyphDatabase::Load(kShipped, ShippedGlyphDatabaseLayout(), ShippedNames());
    ASSERT_TRUE(db) << kShipped;
    // Record count and file size must both equal the layout's values.
    EXPECT_EQ(db->record_count(), ShippedGlyphDatabaseLayout().record_count);
    EXPECT_EQ(std::filesystem::file_size(kShipped), ShippedGlyphDatabaseLayout().file_size());

    std::set<int> fonts;
    for (std::size_t i = 0; i < db->record_count(); ++i) {
        fonts.insert(db->record(i).font_id);
        if (i > 0) {
            // Records must be ordered by size_key, never decreasing from one record to the next.
            ASSERT_LE(db->record(i - 1).size_key, db->record(i).size_key);
        }
    }
    // 78 font ids, 32 through 109, must each appear in at least one record.
    for (int row = 32; row <= 109; ++row) {  // the Computer Modern rows are all there
        EXPECT_TRUE(fonts.count(row)) << row;
    }
    EXPECT_TRUE(fonts.count(3));    // Arial (Liberation Sans)
    EXPECT_TRUE(fonts.count(174));  // Symbol (Standard Symbols PS)
    EXPECT_EQ(db->FindNameByFontCode(62, 'a'), "a");
    EXPECT_EQ(db->FindNameByFontCode(174, 0x61), "alpha");
    EXPECT_EQ(db->FindCodeByName(3, "Euro"), 0x20AC);
}

// Running the builder again must give the shipped file byte for byte; it is skipped when the
// shipped file is absent.
TEST(RecDataTest, BuilderRendersTheSameFileAgain) {
    if (!std::filesystem::exists(kShipped)) {
        GTEST_SKIP() << "no RecData.bin";
    }
    test::TempDir dir;
    const auto out = dir / "RecData.bin";
    const auto builder = std::filesystem::path(ORVEL_BUILD_RECDATA);
    auto result = test::RunCommand({builder.string(), "--output", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(test::ReadFileBytes(out), test::ReadFileBytes(kShipped));

    result = test::RunCommand({builder.string(), "--bogus"});
    // An unknown option must end the builder with exit code 2.
    EXPECT_EQ(result.exitCode, 2);
}

}  // namespace
}  // namespace orvel::model
