// Page selections as users type them ("1-3, 5, 8-10"): parsed into a sorted list of
// inclusive, non-overlapping, non-touching page intervals and printed back.
//
//   PageRangeList list;
//   if (list.Parse("5, 1-3, 4"))      // one range 1..5
//       Show(list.ToString());         // "1-5"
//
// The list knows nothing of documents: page numbers are not checked against a page count
// (0 is accepted); callers clip them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// One inclusive interval of 1-based page numbers.
struct PageRange {
    int32_t from = 0;
    int32_t to = 0;
    bool operator==(const PageRange&) const = default;
};

class PageRangeList {
public:
    // Grammar: item ("," item)*, item = number | number "-" number, number = decimal digits.
    // Blanks are skipped anywhere, also inside a number ("1 0" is 10). An item whose first
    // number is greater than its second, an empty item, a stray "-" or any other character
    // makes the text invalid; so does a number above 2147483647. On success the ranges are
    // sorted and overlapping or adjacent ones merged; on failure the list is empty.
    bool Parse(std::string_view text);
    // "1-3, 5": ranges in order joined by ", ", a one-page range as its single number.
    std::string ToString() const;
    // Replaces the list by the single range from..to, unchecked.
    void SetRange(int32_t from, int32_t to);

    bool empty() const { return ranges_.empty(); }
    std::size_t size() const { return ranges_.size(); }
    std::span<const PageRange> ranges() const { return ranges_; }

private:
    std::vector<PageRange> ranges_;
};

}  // namespace orvel
