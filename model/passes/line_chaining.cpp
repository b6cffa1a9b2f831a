#include "model/passes/line_chaining.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "model/objects/object_domain.h"
#include "model/passes/pass_events.h"
#include "model/objects/text_run.h"

namespace orvel::model {

tRect RectIntersection(const tRect& a, const tRect& b) {
    const tRect wa = a.ForOverlapTest();
    const tRect wb = b.ForOverlapTest();
    return {std::max(wa.left, wb.left), std::max(wa.top, wb.top), std::min(wa.right, wb.right),
            std::min(wa.bottom, wb.bottom)};
}

bool IsAreaEmpty(const tRect& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

int32_t RunAdvanceLength(const PDFTextRun& run) {
    return PointDistance(run.quad.p[0].x, run.quad.p[0].y, run.quad.p[1].x, run.quad.p[1].y);
}

int32_t RunAlong(const PDFTextRun& run) {
    return run.direction == 0 ? run.x : run.y;
}

int32_t RunAcross(const PDFTextRun& run, int direction) {
    return direction == 0 ? run.y : run.x;
}

namespace {

// Sorts entries made in list-index order by their places across, keeping that order among
// equal places: the order of (across, index). The index is made for every domain a merge
// makes, of hundreds or thousands of runs, so this is a radix sort of the places' bits
// (they lie within [-`bound`, `bound`], `bound` below 2^30) in passes of ten, each left out
// where every entry has the same digit. A few entries are left to std::sort.
template <class Entry>
void SortByAcross(std::vector<Entry>& entries, int64_t bound) {
    if (entries.size() < 64) {
        std::sort(entries.begin(), entries.end());
        return;
    }
    constexpr int kDigitBits = 10;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    std::vector<Entry> other(entries.size());
    std::vector<std::size_t> start(kBuckets + 1);
    for (int shift = 0; (int64_t{1} << shift) <= 2 * bound; shift += kDigitBits) {
        const auto digit = [bound, shift](const Entry& e) {
            return static_cast<std::size_t>((e.across + bound) >> shift) & (kBuckets - 1);
        };
        std::fill(start.begin(), start.end(), 0);
        for (const Entry& e : entries) {
            ++start[digit(e) + 1];
        }
        if (std::find(start.begin(), start.end(), entries.size()) != start.end()) {
            continue;  // one digit for all: the order stands
        }
        for (std::size_t b = 1; b <= kBuckets; ++b) {
            start[b] += start[b - 1];
        }
        for (const Entry& e : entries) {
            other[start[digit(e)]++] = e;
        }
        entries.swap(other);
    }
}

}  // namespace

RunsAcrossIndex::RunsAcrossIndex(const std::vector<PDFTextRun*>& runs, int direction) {
    // Far inside the integer range: differences of two places, and sizes times six, fit.
    constexpr int32_t kSafePlace = int32_t{1} << 29;
    constexpr int32_t kSafeSize = int32_t{1} << 28;
    entries_.reserve(runs.size());
    for (std::size_t j = 0; j < runs.size(); ++j) {
        const int32_t v = RunAcross(*runs[j], direction);
        const int32_t size = runs[j]->font_size_twips;
        if (v > kSafePlace || v < -kSafePlace || size > kSafeSize || size < -kSafeSize) {
            entries_.clear();
            usable_ = false;
            return;
        }
        entries_.push_back({v, j});
    }
    SortByAcross(entries_, kSafePlace);
}

void RunsAcrossIndex::Near(int64_t at, int64_t reach, std::size_t after,
                           std::vector<std::size_t>* out) const {
    out->clear();
    auto it = std::lower_bound(entries_.begin(), entries_.end(), at - reach,
                               [](const Entry& e, int64_t v) { return e.across < v; });
    for (; it != entries_.end() && it->across <= at + reach; ++it) {
        if (it->index > after) {
            out->push_back(it->index);
        }
    }
    std::sort(out->begin(), out->end());
}

PDFObject* GetChainEnd(PDFObject* object) {
    if (object == nullptr) {
        return nullptr;
    }
    // A damaged chain may run in a circle; then its end is the first object of the circle.
    // One pointer goes two steps for every step of the other: they meet only in a circle.
    PDFObject* slow = object;
    PDFObject* fast = object;
    for (;;) {
        PDFObject* next = fast->GetNext();
        if (next == nullptr) {
            return fast;
        }
        fast = next->GetNext();
        if (fast == nullptr) {
            return next;
        }
        slow = slow->GetNext();
        if (slow == fast) {
            break;
        }
    }
    // From the meeting point and from the start, at one step each, both reach the first
    // object of the circle together.
    for (slow = object; slow != fast;) {
        slow = slow->GetNext();
        fast = fast->GetNext();
    }
    return slow;
}

PDFTextRun* ChainEndRun(PDFTextRun* run) {
    PDFObject* end = GetChainEnd(run);
    return (end != nullptr && end->GetType() == kObjectTextRun) ? static_cast<PDFTextRun*>(end)
                                                                : run;
}

void OfferRunsAfterChainEnd(const std::vector<PDFTextRun*>& runs, const RunsAcrossIndex& index,
                            int direction, std::size_t head,
                            const std::function<int64_t(const PDFTextRun& end)>& reach,
                            const std::function<ChainStep(PDFTextRun* end, std::size_t j)>& step,
                            std::vector<std::size_t>& near) {
    PDFTextRun* h = runs[head];
    if (!index.Usable()) {
        // Every later run in turn, the end looked up again only when something was linked
        // after it.
        PDFTextRun* end = nullptr;
        for (std::size_t j = head + 1; j < runs.size(); ++j) {
            if (end == nullptr || end->GetNext() != nullptr) {
                end = ChainEndRun(h);
            }
            if (step(end, j) == ChainStep::kStop) {
                return;
            }
        }
        return;
    }
    // A run passed over stays passed over: after a link the offers go on from the last run
    // offered, among the runs near the new end.
    std::size_t last = head;
    bool again = true;
    while (again) {
        again = false;
        PDFTextRun* end = ChainEndRun(h);
        index.Near(RunAcross(*end, direction), reach(*end), last, &near);
        for (std::size_t j : near) {
            last = j;
            const ChainStep done = step(end, j);
            if (done == ChainStep::kStop) {
                return;
            }
            if (done == ChainStep::kLinked) {
                again = true;
                break;
            }
        }
    }
}

std::vector<PDFTextRun*> SortedRunsForLinking(const PDFObjectDomain& domain, int order) {
    if (std::optional<std::vector<PDFTextRun*>> heads = domain.GetSortedLineHeads(order)) {
        return std::move(*heads);
    }
    return domain.GetSortedTextRuns(order);
}

void ChainRunsInDrawOrder(PDFObjectDomain& domain, bool skip_blank) {
    const std::vector<PDFTextRun*> runs = SortedRunsForLinking(domain, kOrderBySequence);
    PDFTextRun* current = nullptr;
    for (PDFTextRun* p : runs) {
        if (!p->IsLineHead()) {
            continue;
        }
        if (current == nullptr) {
            current = p;
            continue;
        }
        PDFTextRun* c = ChainEndRun(current);
        const int32_t l = RunAdvanceLength(*c);
        const int32_t g = c->gap_after;
        bool join =
            p->sequence_index == c->sequence_index + 1 && p->direction == c->direction && c != p;
        join = join && (g <= 0 || g < (l - g) / 2);
        join = join && (!skip_blank || (!c->IsBlank(false) && !p->IsBlank(false)));
        if (join) {
            join = c->direction == 0 ? p->y == c->y : p->x == c->x;
        }
        int32_t expected = 0;
        if (join) {
            expected = c->direction == 0 ? c->x + l : c->direction == 1 ? c->y + l : c->y - l;
            const int32_t pos = RunAlong(*p);
            join = pos >= expected - l / 10 && pos < expected + l / 10;
        }
        if (join) {
            c->gap_after += RunAlong(*p) - expected;
            c->LinkNext(p);
        }
        current = p;
    }
}

namespace {

// Joins p after t, the end of h's chain, when p starts at least half t's space past t's end on
// t's baseline (within 10 twips); true when it did.
bool TryJoinFragment(PDFObjectDomain& domain, PDFTextRun* t, PDFTextRun* p) {
    const int32_t g = p->x + t->gap_after - t->x - RunAdvanceLength(*t);
    if (g < t->space_width / 2 || std::abs(t->y - p->y) > 10) {
        return false;
    }
    if (!t->text.empty() && t->text.back() == u' ') {
        t->gap_after = g;
        t->LinkNext(p);
        return true;
    }
    if (auto space = t->InsertSpaceRunBetween(p)) {
        domain.Add(std::move(space));
        return true;
    }
    return false;
}

// The baseline distance within which TryJoinFragment joins.
constexpr int64_t kFragmentBaselineReach = 10;

}  // namespace

void JoinLineFragments(PDFObjectDomain& domain) {
    const std::vector<PDFTextRun*> runs = SortedRunsForLinking(domain, kOrderHorizontalByX);
    // The runs' baselines do not change here: the index serves every round.
    const RunsAcrossIndex index(runs, 0);
    std::vector<std::size_t> near;
    bool joined = true;
    while (joined) {
        joined = false;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            PDFTextRun* h = runs[i];
            if (!h->IsLineHead() || h->direction != 0) {
                continue;
            }
            // Only the later runs near the baseline of the end of h's chain can join.
            OfferRunsAfterChainEnd(
                runs, index, 0, i, [](const PDFTextRun&) { return kFragmentBaselineReach; },
                [&](PDFTextRun* end, std::size_t j) {
                    PDFTextRun* p = runs[j];
                    if (!p->IsLineHead() || p->direction != 0 || p == h ||
                        !TryJoinFragment(domain, end, p)) {
                        return ChainStep::kPassed;
                    }
                    joined = true;
                    return ChainStep::kLinked;
                },
                near);
        }
    }
}

int RemoveObjectsCoveredBy(PDFObjectDomain& domain, const tQuad& area, int sequence_limit) {
    const tRect box = GetQuadRect(area);
    int removed = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed || o->sequence_index >= sequence_limit ||
            !RectsOverlap(o->bounds, box)) {
            continue;
        }
        bool inside = false;
        if (o->GetType() == kObjectTextRun) {
            const auto* run = static_cast<const PDFTextRun*>(o);
            inside = IsQuadInsideQuad(area, run->has_second_box ? run->second_box : run->quad, 10);
        } else {
            inside = IsQuadInsideQuad(area, o->quad, 0);
        }
        if (inside) {
            o->Remove();
            ++removed;
        }
    }
    if (removed > 0) {
        CountEvent(domain, "objects hidden under an opaque area", removed);
    }
    return removed;
}

}  // namespace orvel::model
