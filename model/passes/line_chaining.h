// Helpers of the text-line passes that the content model's own passes call
// as well: the rectangle overlap test of the passes, chaining runs drawn one
// after another, joining line fragments on one baseline, and removing the
// objects an opaque area covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/geometry.h"

namespace orvel::model {

class PDFObject;
class PDFObjectDomain;
class PDFTextRun;

// Both valid and either equal or intersecting, where a side of zero width or
// height counts one twip wide.
inline bool RectsOverlap(const tRect& a, const tRect& b) {
    if (a.right < a.left || a.bottom < a.top || b.right < b.left || b.bottom < b.top) {
        return false;
    }
    if (a == b) {
        return true;
    }
    const tRect wa = a.ForOverlapTest();
    const tRect wb = b.ForOverlapTest();
    return a.left < wb.right && a.top < wb.bottom && b.left < wa.right && b.top < wa.bottom;
}
// (max of lefts, max of tops, min of rights, min of bottoms) of the widened
// rectangles; empty (IsAreaEmpty) when left >= right or top >= bottom.
tRect RectIntersection(const tRect& a, const tRect& b);
bool IsAreaEmpty(const tRect& r);

// The distance between the first two corners of the run's quad.
int32_t RunAdvanceLength(const PDFTextRun& run);
// The run's position along its direction: x for horizontal runs, y otherwise.
int32_t RunAlong(const PDFTextRun& run);
// The last object of the chain that the object belongs to.
PDFObject* GetChainEnd(PDFObject* object);
// The last run of the run's chain (the run itself when the chain ends in another object).
PDFTextRun* ChainEndRun(PDFTextRun* run);

// The run's position across its direction: y for horizontal runs, x otherwise.
int32_t RunAcross(const PDFTextRun& run, int direction);

// The runs of a sorted list by their place across the lines (RunAcross), for finding the
// runs near the end of a line without passing over all the others. Not usable when a place
// or a font size lies near the integer limits, where the line passes' arithmetic could
// overflow: those pass over every run.
class RunsAcrossIndex {
public:
    RunsAcrossIndex(const std::vector<PDFTextRun*>& runs, int direction);

    bool Usable() const { return usable_; }
    // The list indexes after `after` of the runs within `reach` of `at` across, ascending.
    void Near(int64_t at, int64_t reach, std::size_t after, std::vector<std::size_t>* out) const;

private:
    struct Entry {
        int64_t across;
        std::size_t index;
        bool operator<(const Entry& o) const {
            return across != o.across ? across < o.across : index < o.index;
        }
    };
    std::vector<Entry> entries_;
    bool usable_ = true;
};

// The runs a pass that links line heads offers, in GetSortedTextRuns's order: the heads
// alone where they keep that order among themselves, else every run (the pass passes over
// those that are no heads). A run that is no head stays none while lines are linked, so the
// pass links the same runs either way; the heads are a few of a built domain's runs.
std::vector<PDFTextRun*> SortedRunsForLinking(const PDFObjectDomain& domain, int order);

// What a step of a line-joining pass did with a run offered after a chain's end.
enum class ChainStep { kPassed, kLinked, kStop };

// Offers `step` the runs after place `head` of the sorted list `runs` that may join the end
// of runs[head]'s chain, in list order, with that end. With a usable index only the runs
// within `reach(end)` of the end across are offered, looked up again from the new end after
// each kLinked; without, every later run. kStop ends the offers. `near` is scratch space.
void OfferRunsAfterChainEnd(const std::vector<PDFTextRun*>& runs, const RunsAcrossIndex& index,
                            int direction, std::size_t head,
                            const std::function<int64_t(const PDFTextRun& end)>& reach,
                            const std::function<ChainStep(PDFTextRun* end, std::size_t j)>& step,
                            std::vector<std::size_t>& near);

// Chains runs drawn one after another (sequence indices n, n + 1) on one
// baseline into lines (direct children).
void ChainRunsInDrawOrder(PDFObjectDomain& domain, bool skip_blank);
// Joins horizontal line pieces on one baseline (within 10 twips) with a space
// between; repeats until nothing joins.
void JoinLineFragments(PDFObjectDomain& domain);
// Removes the live children drawn before `sequence_limit` that lie inside the
// area; returns their number. The caller compacts.
int RemoveObjectsCoveredBy(PDFObjectDomain& domain, const tQuad& area, int sequence_limit);

}  // namespace orvel::model
