// Event counters: every count lands on its own event whatever order events come in, and a
// copy, a move or a clear never counts into another block's counters.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "model/document_state.h"

namespace orvel::model {
namespace {

using Counts = std::map<std::string, int, std::less<>>;

TEST(StatisticsTest, EventsInAnyOrderCountWhereTheyBelong) {
    // More events than are kept at hand, in a repeating and then a changing order, some named
    // through one reused buffer as the page builder does.
    PDFStatistics statistics;
    Counts expected;
    std::string buffer;
    for (int i = 0; i < 50; ++i) {
        const int event = i % 7 == 6 ? (i * 5) % 9 : i % 7;
        buffer = "event " + std::to_string(event);
        statistics.Count(buffer, 1 + i % 3);
        expected[buffer] += 1 + i % 3;
        statistics.Count("literal");
        ++expected["literal"];
    }
    EXPECT_EQ(statistics.All(), expected);
    EXPECT_EQ(statistics.Get("event 3"), expected["event 3"]);
    EXPECT_EQ(statistics.Get("never"), 0);
}

TEST(StatisticsTest, CopiesMovesAndClearsKeepTheirCountsApart) {
    PDFStatistics original;
    for (const char* event : {"a", "b", "c", "a"})
        original.Count(event);
    PDFStatistics copy = original;
    copy.Count("a");
    original.Count("b");
    EXPECT_EQ(original.All(), (Counts{{"a", 2}, {"b", 2}, {"c", 1}}));
    EXPECT_EQ(copy.All(), (Counts{{"a", 3}, {"b", 1}, {"c", 1}}));

    PDFStatistics moved = std::move(copy);
    moved.Count("c");
    EXPECT_EQ(moved.All(), (Counts{{"a", 3}, {"b", 1}, {"c", 2}}));
    copy.Clear();  // moved from: cleared, it counts on its own again
    copy.Count("a");
    EXPECT_EQ(copy.All(), (Counts{{"a", 1}}));
    EXPECT_EQ(moved.Get("a"), 3);

    original.Clear();
    original.Count("a");
    EXPECT_EQ(original.All(), (Counts{{"a", 1}}));
    copy = moved;
    moved.Add(copy);
    EXPECT_EQ(moved.All(), (Counts{{"a", 6}, {"b", 2}, {"c", 4}}));
}

}  // namespace
}  // namespace orvel::model
