// How much heap the pages in flight of a conversion beside each other may take.
//
// The pages of a conversion on several threads are walked ahead of the one being written,
// up to a number of pages (see LoadPagesBesideEachOther). What a page takes while it is
// laid out varies a hundredfold: a letter's page a few hundred kilobytes, a page of a
// typeset manual with its copy for the single-region analysis a few MB, a page of 50,000
// characters tens of MB. A count alone lets a document of heavy pages hold 16 of them at
// once.
// The budget holds the walk back while the heap has grown more than `growth` bytes above
// what it held when the pages began, or while the heap holds `ceiling` bytes or more in
// all. The ceiling counts the document's own objects too, those held before the pages
// began among them (the PDF's parsed objects and its fonts): a document that itself holds
// much of the heap has fewer pages in flight. A page is always walked when none is in
// flight, so a page heavier than the budget is converted all the same, one at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

namespace orvel::engine {

class PageHeapBudget {
public:
    // Bytes of the heap in use; nothing when the allocator does not count them, and then
    // the count of pages alone holds the walk back.
    using Meter = std::function<std::optional<std::size_t>()>;

    // Measures the heap now: what the document holds before its pages are walked.
    PageHeapBudget(std::size_t growth, std::size_t ceiling, Meter meter)
        : growth_(growth), ceiling_(ceiling), meter_(std::move(meter)), base_(Measure()) {}

    // Whether another page may be walked while `pages_in_flight` are walked and not done.
    bool MayWalk(int pages_in_flight) const {
        if (pages_in_flight <= 0 || !base_)
            return true;
        const std::optional<std::size_t> used = Measure();
        if (!used)
            return true;
        if (*used >= ceiling_)
            return false;
        return *used < *base_ || *used - *base_ < growth_;
    }

private:
    std::optional<std::size_t> Measure() const { return meter_ ? meter_() : std::nullopt; }

    std::size_t growth_;
    std::size_t ceiling_;
    Meter meter_;
    std::optional<std::size_t> base_;
};

}  // namespace orvel::engine
