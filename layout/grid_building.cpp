// Grid building: cuts the page into areas along the gaps between tables, at
// most two levels deep, and keeps the areas that hold a grid of lines.
#include <algorithm>
#include <cstdint>

#include "layout/table_grid_recognizer.h"

namespace orvel::layout {
namespace {

// All four sides strictly inside, so a line touching the area's border is not counted.
bool StrictlyInside(const tGridLine& l, const tGridRect& r) {
    return l.left > r.left && l.right < r.right && l.top > r.top && l.bottom < r.bottom;
}

bool SameCut(const tGridLine& a, const tGridLine& b) {
    return a.top == b.top && a.left == b.left && a.right == b.right && a.bottom == b.bottom;
}

// Keeps the first of each set of identical cuts, in their order.
void DropRepeatedCuts(tGridLines& cuts) {
    tGridLines unique;
    for (tGridLine& c : cuts) {
        if (std::none_of(unique.begin(), unique.end(),
                         [&](const tGridLine& u) { return SameCut(u, c); })) {
            unique.push_back(std::move(c));
        }
    }
    cuts = std::move(unique);
}

// Summed in 64 bits so two large coordinates do not overflow; the half truncates toward zero.
int32_t Mid(int32_t a, int32_t b) {
    return static_cast<int32_t>((int64_t{a} + int64_t{b}) / 2);
}

}  // namespace

int32_t TableGridRecognizer::CollectHorizontalsInside(tGridLines& out, const tGridRect& area) {
    out.clear();
    for (const tGridLine& h : horizontals) {
        if (StrictlyInside(h, area))
            out.push_back(h);
    }
    return static_cast<int32_t>(out.size());
}

int32_t TableGridRecognizer::CollectVerticalsInside(tGridLines& out, const tGridRect& area) {
    out.clear();
    for (const tGridLine& v : verticals) {
        if (StrictlyInside(v, area))
            out.push_back(v);
    }
    return static_cast<int32_t>(out.size());
}

// Results go to horizontalCuts, cleared first; the return value is always zero, and no cut is
// sought unless at least one horizontal and one vertical lie strictly inside the area.
int32_t TableGridRecognizer::FindHorizontalCuts(const tGridRect& area) {
    horizontalCuts.clear();
    tGridLines hs;
    CollectHorizontalsInside(hs, area);
    if (hs.empty() || std::none_of(verticals.begin(), verticals.end(),
                                   [&](const tGridLine& v) { return StrictlyInside(v, area); })) {
        return 0;
    }
    // Consecutive horizontals in stored order are compared; the cut lies midway between b's top
    // and a's bottom, so 100 and 200 give 150, and pairs whose tops are at most 8 apart get none.
    for (size_t i = 0; i + 1 < hs.size(); ++i) {
        const tGridLine& a = hs[i];
        const tGridLine& b = hs[i + 1];
        if (int64_t{b.top} - a.top <= 8)
            continue;
        const int32_t y = Mid(b.top, a.bottom);
        // Every vertical line of the page is tested, not only those inside.
        const bool crossed =
            std::any_of(verticals.begin(), verticals.end(), [&](const tGridLine& v) {
                return v.left >= area.left && v.right <= area.right && v.top <= y &&
                       y <= v.bottom && v.left >= 0 && v.right > 0;
            });
        if (crossed)
            continue;
        // A cut is kept only strictly inside the area and not at a's top.
        if (area.top < y && y < area.bottom && y != a.top) {
            tGridLine cut;
            cut.top = y;
            cut.bottom = y;
            cut.left = area.left;
            cut.right = area.right;
            horizontalCuts.push_back(std::move(cut));
        }
    }
    DropRepeatedCuts(horizontalCuts);
    return 0;
}

// Verticals here need only lie strictly inside vertically, and a cut needs some horizontal
// strictly inside the area.
int32_t TableGridRecognizer::FindVerticalCuts(const tGridRect& area) {
    verticalCuts.clear();
    tGridLines vs;
    for (const tGridLine& v : verticals) {
        if (v.top > area.top && v.bottom < area.bottom)
            vs.push_back(v);
    }
    if (vs.empty())
        return 0;
    tGridLines hs;
    CollectHorizontalsInside(hs, area);
    if (hs.empty())
        return 0;
    for (size_t i = 0; i + 1 < vs.size(); ++i) {
        const tGridLine& a = vs[i];
        const tGridLine& b = vs[i + 1];
        // The cut lies midway between b's left and a's right and is dropped where a horizontal
        // within the area's height spans it, where it is not strictly inside, lies at a's left, or
        // where the lefts are at most 15 apart.
        const int32_t x = Mid(b.left, a.right);
        const bool crossed = std::any_of(hs.begin(), hs.end(), [&](const tGridLine& h) {
            return h.top >= area.top && h.bottom <= area.bottom && h.left <= x && x <= h.right;
        });
        if (crossed)
            continue;
        if (area.left < x && x < area.right && x != a.left && int64_t{b.left} - a.left > 15) {
            tGridLine cut;
            cut.left = x;
            cut.right = x;
            cut.top = area.top;
            cut.bottom = area.bottom;
            verticalCuts.push_back(std::move(cut));
        }
    }
    DropRepeatedCuts(verticalCuts);
    return 0;
}

// Each piece runs from the previous cut (the area's top-left for the first) to the current cut's
// right and bottom, plus a last piece to the area's far corner: horizontal cuts at 300 and 600 in
// an area from 0 to 1000 give 0-300, 300-600 and 600-1000; empty pieces are dropped.
int32_t TableGridRecognizer::SplitArea(std::vector<tGridRect>& out, const tGridRect& area,
                                       const tGridLines& cuts) {
    if (cuts.empty())
        return 0;
    auto add = [&](const tGridRect& r) {
        if (r.left < r.right && r.top < r.bottom)
            out.push_back(r);
    };
    for (size_t i = 0; i < cuts.size(); ++i) {
        tGridRect r;
        r.top = i == 0 ? area.top : cuts[i - 1].top;
        r.left = i == 0 ? area.left : cuts[i - 1].left;
        r.right = cuts[i].right;
        r.bottom = cuts[i].bottom;
        add(r);
    }
    add(tGridRect{cuts.back().top, cuts.back().left, area.right, area.bottom});
    return 0;
}

int32_t TableGridRecognizer::BuildGrids(const std::vector<tGridRect>& areas, bool verticalFirst) {
    // One pass over the work list: each area's sub-areas, or (second pass
    // only) the area itself when it has no cut.
    auto pass = [&](const std::vector<tGridRect>& work, bool keepUncut) {
        std::vector<std::vector<tGridRect>> results;
        for (const tGridRect& area : work) {
            std::vector<tGridRect> result;
            bool cut = false;
            for (int attempt = 0; attempt < 2 && !cut; ++attempt) {
                // The preferred direction is tried first and the other only when it finds no cut;
                // each search overwrites the cut list, so it is split at once.
                const bool vertical = (attempt == 0) == verticalFirst;
                if (vertical) {
                    FindVerticalCuts(area);
                    cut = !verticalCuts.empty();
                    if (cut)
                        SplitArea(result, area, verticalCuts);
                } else {
                    FindHorizontalCuts(area);
                    cut = !horizontalCuts.empty();
                    if (cut)
                        SplitArea(result, area, horizontalCuts);
                }
            }
            if (!cut && keepUncut)
                result.push_back(area);
            results.push_back(std::move(result));
        }
        return results;
    };

    std::vector<tGridRect> work = areas;
    // The first pass keeps only the sub-areas of the first area that could be cut, or the input
    // areas when none could; the second pass splits those once more and keeps the uncut ones, so
    // cutting goes at most two levels deep.
    const auto first = pass(work, false);
    for (const auto& result : first) {
        if (!result.empty()) {
            work = result;
            break;
        }
    }
    regions.clear();
    for (const auto& result : pass(work, true)) {
        regions.insert(regions.end(), result.begin(), result.end());
    }

    // Regions at most one unit wide are skipped; a region with at least two horizontals and two
    // verticals inside becomes a group, else its lines' ids are recorded as stray; groups is
    // appended to, not cleared.
    for (const tGridRect& r : regions) {
        if (int64_t{r.right} - r.left <= 1)
            continue;
        tGridGroup g;
        g.area = r;
        CollectHorizontalsInside(g.horizontals, r);
        CollectVerticalsInside(g.verticals, r);
        if (g.horizontals.size() >= 2 && g.verticals.size() >= 2) {
            groups.push_back(std::move(g));
        } else {
            for (const tGridLine& h : g.horizontals)
                AppendIds(strayLineIds, h);
            for (const tGridLine& v : g.verticals)
                AppendIds(strayLineIds, v);
        }
    }
    return 0;
}

int32_t TableGridRecognizer::BuildGridsVerticalFirst(const std::vector<tGridRect>& areas) {
    return BuildGrids(areas, true);
}

int32_t TableGridRecognizer::BuildGridsHorizontalFirst(const std::vector<tGridRect>& areas) {
    return BuildGrids(areas, false);
}

}  // namespace orvel::layout
