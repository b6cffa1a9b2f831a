// The page range grammar: what is accepted, how ranges are sorted and merged, and how a
// list prints back.
#include "core/page_range_list.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

struct ParseCase {
    const char* text;
    bool valid;
    const char* printed;  // ToString after the parse ("" when invalid)
};

class PageRangeGrammar : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PageRangeGrammar, ParsesSortsMergesAndPrintsBack) {
    const ParseCase& c = GetParam();
    PageRangeList list;
    list.SetRange(40, 50);  // a parse starts from an empty list, whatever it held
    EXPECT_EQ(list.Parse(c.text), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(list.ToString(), c.printed) << '"' << c.text << '"';
    EXPECT_EQ(list.empty(), !c.valid);
    // The invariant of a parsed list: sorted, each first <= last, neighbours neither
    // overlap nor touch.
    auto r = list.ranges();
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_LE(r[i].from, r[i].to);
        if (i > 0) {
            EXPECT_GT(int64_t(r[i].from), int64_t(r[i - 1].to) + 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageRangeGrammar,
    ::testing::Values(
        // valid, round trips and single pages
        ParseCase{"1-3, 5", true, "1-3, 5"}, ParseCase{"4", true, "4"},
        ParseCase{"1-N", false, ""},  // letters are not page numbers
        // sorting and merging of overlapping, adjacent, duplicate and reversed-order items
        ParseCase{"5, 1-3", true, "1-3, 5"}, ParseCase{"1-3,4", true, "1-4"},
        ParseCase{"1-5, 2-3", true, "1-5"}, ParseCase{"2,2", true, "2"},
        ParseCase{"7-9,1", true, "1, 7-9"}, ParseCase{"4-6, 1-2, 3", true, "1-6"},
        ParseCase{"10-20, 1-3, 15-30, 5", true, "1-3, 5, 10-30"},
        // blanks anywhere, also inside numbers; leading zeros; page 0 is the caller's business
        ParseCase{"1 -3", true, "1-3"}, ParseCase{"1 0", true, "10"},
        ParseCase{" 01 - 03 ", true, "1-3"}, ParseCase{"0", true, "0"},
        ParseCase{"0-2", true, "0-2"}, ParseCase{"2147483647", true, "2147483647"},
        // invalid
        ParseCase{"", false, ""}, ParseCase{"   ", false, ""}, ParseCase{"3-1", false, ""},
        ParseCase{"1-2-3", false, ""}, ParseCase{"-2", false, ""}, ParseCase{"1,", false, ""},
        ParseCase{",1", false, ""}, ParseCase{"1,,2", false, ""}, ParseCase{"1-", false, ""},
        ParseCase{"1-,2", false, ""}, ParseCase{"1,-2", false, ""}, ParseCase{"a", false, ""},
        ParseCase{"1;2", false, ""}, ParseCase{"1\t2", false, ""},
        ParseCase{"2147483648", false, ""},  // beyond a signed 32-bit page number
        ParseCase{"1-99999999999", false, ""}));

TEST(PageRangeList, SetRangeReplacesEverythingUnchecked) {
    PageRangeList list;
    ASSERT_TRUE(list.Parse("1, 3, 5-6"));
    EXPECT_EQ(list.size(), 3u);
    list.SetRange(2, 7);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.ranges()[0], (PageRange{2, 7}));
    EXPECT_EQ(list.ToString(), "2-7");
    EXPECT_EQ(PageRangeList().ToString(), "");
}

}  // namespace
}  // namespace orvel
