// The sort of mostly ordered lists must give std::sort's order to the element, also where
// equal elements make that order std::sort's own choice.
#include "model/objects/mostly_ordered_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace orvel::model {
namespace {

// Sorted by key only: the tag tells equal keys apart, so that their order is compared too.
struct Item {
    int key = 0;
    int tag = 0;
    bool operator==(const Item&) const = default;
};

bool ByKey(const Item& a, const Item& b) {
    return a.key < b.key;
}

std::vector<Item> Tagged(const std::vector<int>& keys) {
    std::vector<Item> items;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        items.push_back({keys[i], static_cast<int>(i)});
    }
    return items;
}

void ExpectStdSortOrder(std::vector<Item> items, const std::string& what) {
    std::vector<Item> expected = items;
    std::sort(expected.begin(), expected.end(), ByKey);
    SortMostlyOrdered(items, ByKey);
    EXPECT_EQ(items, expected) << what;
}

// Stretches of ascending keys, one after the other: `stretches` of `length` keys each, the
// keys of all stretches interleaved (stretch s takes s, s + stretches, ...), so that every
// key is unique unless `repeat` makes every stretch take the same keys.
std::vector<int> Interleaved(int stretches, int length, bool repeat) {
    std::vector<int> keys;
    for (int s = 0; s < stretches; ++s) {
        for (int i = 0; i < length; ++i) {
            keys.push_back(repeat ? i : i * stretches + s);
        }
    }
    return keys;
}

TEST(MostlyOrderedSortTest, GivesStdSortOrderOnTheShapesTheLayoutSorts) {
    struct Case {
        std::string name;
        std::vector<int> keys;
    };
    std::vector<int> descending(200);
    for (int i = 0; i < 200; ++i) {
        descending[static_cast<std::size_t>(i)] = 200 - i;
    }
    std::vector<int> one_late = Interleaved(1, 300, false);
    one_late.insert(one_late.begin() + 40, 151);  // a key drawn late, between two others
    std::vector<int> tie_inside = Interleaved(2, 150, false);
    tie_inside[20] = tie_inside[19];
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one", {7}},
        {"in order", Interleaved(1, 500, false)},
        {"two regions merged", Interleaved(2, 250, false)},
        {"five stretches", Interleaved(5, 100, false)},
        {"as many stretches as the merge takes", Interleaved(62, 8, false)},
        {"too many stretches to merge", Interleaved(100, 5, false)},
        {"one key drawn late", one_late},
        {"descending", descending},
        {"equal keys within a stretch", tie_inside},
        {"equal keys across stretches", Interleaved(3, 100, true)},
        {"all equal", std::vector<int>(100, 4)},
    };
    for (const Case& c : cases) {
        ExpectStdSortOrder(Tagged(c.keys), c.name);
    }
}

TEST(MostlyOrderedSortTest, GivesStdSortOrderOnRandomStretches) {
    std::mt19937 random(20261214);
    for (int round = 0; round < 400; ++round) {
        const int n = std::uniform_int_distribution<int>(2, 2000)(random);
        const int stretches = std::uniform_int_distribution<int>(1, 40)(random);
        // Narrow key ranges give equal keys; wide ones mostly none.
        const int range = round % 2 == 0 ? n / 2 + 1 : 1 << 28;
        std::vector<int> keys(static_cast<std::size_t>(n));
        std::uniform_int_distribution<int> key(0, range);
        for (int& k : keys) {
            k = key(random);
        }
        // Sorted in stretches of about equal length.
        const int length = std::max(1, n / stretches);
        for (int s = 0; s < n; s += length) {
            std::sort(keys.begin() + s, keys.begin() + std::min(n, s + length));
        }
        ExpectStdSortOrder(Tagged(keys), "round " + std::to_string(round));
    }
}

}  // namespace
}  // namespace orvel::model
