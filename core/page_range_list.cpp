/*
 * Parses typed page selections one character at a time into at most two numbers per item, then
 * sorts the items and merges them into disjoint intervals. ToString prints the intervals back, and
 * SetRange replaces them outright.
 */
#include "core/page_range_list.h"

#include <algorithm>
#include <limits>

namespace orvel {

bool PageRangeList::Parse(std::string_view text) {
    // Cleared first so that every failing return leaves the list empty; ranges_ is filled only
    // after the whole text has parsed.
    ranges_.clear();
    std::vector<PageRange> scratch;
    int64_t number[2] = {0, 0};
    int current = 0;
    bool digit = false;  // a digit since the start, the last comma or the last "-"

    auto closeItem = [&]() {
        if (!digit)
            return false;
        // A lone number N gives N..N and "3-7" gives 3..7; "7-3" fails.
        PageRange r{int32_t(number[0]), int32_t(current == 0 ? number[0] : number[1])};
        if (r.from > r.to)
            return false;
        scratch.push_back(r);
        number[0] = number[1] = 0;
        current = 0;
        digit = false;
        return true;
    };

    for (char c : text) {
        if (c >= '0' && c <= '9') {
            number[current] = number[current] * 10 + (c - '0');
            // Checking after each digit keeps the value within int64 and makes the int32 casts in
            // closeItem exact; "2147483648" fails at its last digit.
            if (number[current] > std::numeric_limits<int32_t>::max())
                return false;
            digit = true;
        } else if (c == '-') {
            // A "-" with no digit before it, or a second "-" in one item such as "1-2-3", fails.
            if (!digit || current == 1)
                return false;
            current = 1;
            digit = false;
        } else if (c == ',') {
            if (!closeItem())
                return false;
        } else if (c != ' ') {
            return false;
        }
    }
    // Closes the last item. An empty text or a trailing comma fails here, so scratch holds at
    // least one range below.
    if (!closeItem())
        return false;

    std::sort(scratch.begin(), scratch.end(),
              [](const PageRange& a, const PageRange& b) { return a.from < b.from; });
    PageRange merged = scratch.front();
    for (size_t i = 1; i < scratch.size(); ++i) {
        const PageRange& next = scratch[i];
        // The int64 keeps to + 1 from overflowing at 2147483647; "1-3, 4-6" merges into 1-6
        // because 4 <= 3 + 1.
        if (int64_t(next.from) <= int64_t(merged.to) + 1) {
            merged.to = std::max(merged.to, next.to);
        } else {
            ranges_.push_back(merged);
            merged = next;
        }
    }
    ranges_.push_back(merged);
    return true;
}

std::string PageRangeList::ToString() const {
    std::string text;
    for (const PageRange& r : ranges_) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(r.from);
        if (r.to != r.from)
            text += "-" + std::to_string(r.to);
    }
    return text;
}

void PageRangeList::SetRange(int32_t from, int32_t to) {
    ranges_.assign(1, PageRange{from, to});
}

}  // namespace orvel
