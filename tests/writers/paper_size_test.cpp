// The paper-size table and its lookup.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "writers/writer_interface.h"

namespace orvel::writers {
namespace {

// Checks the paper-size table from PaperSizeTable and the FindPaperSize lookup, which maps a width
// and height to a row's code. The table tests pin the row count. They check that each row has
// positive sides, a unique name and a code above the row before it. They also check the exact code
// and sides of sample rows. FindPaperSize returns a code or -1 and sets its landscape
// out-parameter on hits and misses alike, including for sides at the int32 limits.
TEST(PaperSizeTest, TableHasItsRowsInOrder) {
    const auto table = PaperSizeTable();
    ASSERT_EQ(table.size(), 85u);
    std::set<std::string_view> names;
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_GT(table[i].width, 0);
        EXPECT_GT(table[i].height, 0);
        EXPECT_TRUE(names.insert(table[i].name).second) << table[i].name;
        if (i > 0) {
            // Strictly rising codes keep codes unique and put the table in code order, so the
            // first matching row is also the lowest code.
            EXPECT_GT(table[i].code, table[i - 1].code) << table[i].name;
        }
    }
    struct Row {
        std::string_view name;
        int32_t code, width, height;
    };
    // Sizes are in twips: Letter's 12240 x 15840 is 8.5 x 11 inches at 1440 twips per inch.
    for (const Row& r : {Row{"Letter", 1, 12240, 15840}, Row{"A4", 9, 11907, 16839},
                         Row{"Envelope DL", 27, 6237, 12474}, Row{"B6 (JIS)", 88, 7258, 10319},
                         Row{"PRC Envelope #10", 105, 18371, 25969}}) {
        bool found = false;
        for (const auto& t : table) {
            if (t.name == r.name) {
                found = true;
                EXPECT_EQ(t.code, r.code);
                EXPECT_EQ(t.width, r.width);
                EXPECT_EQ(t.height, r.height);
            }
        }
        EXPECT_TRUE(found) << r.name;
    }
}

TEST(PaperSizeTest, LookupFindsTheFirstRowInEitherOrientation) {
    struct Case {
        const char* what;
        int32_t width, height, code;
        bool landscape;
    };
    // Matching allows 30 twips per side. Letter's width 12240 accepts 12270 but not 12271, which
    // falls through to code 54. A square size reports portrait, and a miss clears the flag too.
    const Case cases[] = {
        {"letter portrait", 12240, 15840, 1, false},
        {"letter landscape", 15840, 12240, 1, true},
        {"letter within 30 twips", 12250, 15830, 1, false},
        {"exactly 30 twips off", 12270, 15810, 1, false},
        {"31 twips wider is letter transverse", 12271, 15840, 54, false},
        {"a4 never a4 small", 11907, 16839, 9, false},
        {"a4 landscape", 16839, 11907, 9, true},
        {"square envelope is portrait", 12474, 12474, 47, false},
        {"nothing near", 1000, 1000, -1, false},
        {"nothing near after a landscape hit", 99999, 5, -1, false},
    };
    for (const Case& c : cases) {
        // Seeding the flag with the opposite of the expected value makes a lookup that leaves it
        // untouched fail.
        bool landscape = !c.landscape;
        EXPECT_EQ(FindPaperSize(c.width, c.height, landscape), c.code) << c.what;
        EXPECT_EQ(landscape, c.landscape) << c.what;
    }
}

TEST(PaperSizeTest, ExtremeSizesDoNotOverflow) {
    bool landscape = true;
    // A miss with portrait is expected even here, where a plain int32 difference against a row's
    // side could wrap.
    EXPECT_EQ(FindPaperSize(INT32_MIN, INT32_MAX, landscape), -1);
    EXPECT_FALSE(landscape);
}

}  // namespace
}  // namespace orvel::writers
