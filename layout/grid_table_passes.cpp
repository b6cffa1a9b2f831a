// The table passes: each candidate area's lines are cleaned once more, their
// crossings give cell rectangles, side-by-side tables are split apart, and
// each table's cells become a cell grid and a table record.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "layout/table_grid_recognizer.h"

namespace orvel::layout {
namespace {

// Length along the line for horizontals and for verticals respectively, with no check for negative
// values.
int32_t HLen(const tGridLine& l) {
    return l.right - l.left;
}
int32_t VLen(const tGridLine& l) {
    return l.bottom - l.top;
}

// Grows the kept line to the box of both and appends every id of the absorbed piece, so an id held
// by both appears twice.
void Unite(tGridLine& p, const tGridLine& c) {
    UniteBounds(p, c);
    AppendIds(p, c);
}

// Inclusive on all four sides, so a rectangle contains an equal one.
bool Contains(const tCellFrame& outer, const tCellFrame& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

bool SameRect(const tCellFrame& a, const tCellFrame& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Descending by line count; the stable sort keeps collection order among equal counts, so the
// front group is the first-collected of the commonest colours.
std::vector<tLineColourGroup> SortedByCount(std::vector<tLineColourGroup> groups) {
    std::stable_sort(
        groups.begin(), groups.end(),
        [](const tLineColourGroup& a, const tLineColourGroup& b) { return a.count > b.count; });
    return groups;
}

// Calls the visitor once for every cell, row by row; the visitor reads the borders itself.
template <typename Cell>
void ForEachBorder(const tCellGrid* grid, Cell visit) {
    for (const tGridRow& row : grid->rows) {
        for (const tGridCell& cell : row.cells)
            visit(cell);
    }
}

// Moves near-equal positions onto the mean of their run. `pos` reads and
// `move` shifts a line's position keeping its extent.
template <typename Pos, typename Move>
bool SnapRuns(tGridLines& lines, Pos pos, Move move) {
    // Set when any line is moved, so callers re-sort only when needed.
    bool moved = false;
    std::vector<int32_t> run;  // positions of the run's lines, as they were met
    // A run needs two or more lines. Its mean is truncated toward zero, and every line before
    // `end`, not only the run's own lines, that lies within 49 of the mean is moved onto it.
    // Example: positions 1000, 1030 and 1060 form one run with mean 1030, so the first and last
    // lines move to 1030.
    auto close = [&](size_t end) {
        if (run.size() < 2)
            return;
        int64_t sum = 0;
        for (int32_t v : run)
            sum += v;
        const auto m = static_cast<int32_t>(sum / static_cast<int64_t>(run.size()));
        for (size_t k = 0; k < end; ++k) {
            if (std::abs(int64_t{pos(lines[k])} - m) <= 49 && pos(lines[k]) != m) {
                move(lines[k], m);
                moved = true;
            }
        }
    };
    // A run ends when a position lies more than 49 from the previous position met. Because of
    // this, a slowly drifting sequence can form one long run.
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t p = pos(lines[i]);
        if (!run.empty() && std::abs(int64_t{p} - run.back()) > 49) {
            close(i);
            run.clear();
        }
        run.push_back(p);
    }
    close(lines.size());
    return moved;
}

}  // namespace

// Every group yields either one or more table records or a status 4 record holding a copy of its
// lines.
int32_t TableGridRecognizer::BuildTables(std::vector<tGridGroup>& list) {
    for (tGridGroup& g : list) {
        tGridLines& h = g.horizontals;
        tGridLines& v = g.verticals;
        auto notAnalysed = [&]() {
            tTableRecord r;
            r.status = 4;
            r.group = g;
            tableRecords.push_back(std::move(r));
        };
        // The cleaning steps run in this order on the group's own lists, so the record built later
        // sees the cleaned lines.
        KeepLinesReaching(h, v);
        KeepLinesReached(h, v);
        DropShortHorizontals(h, v);
        if (h.empty() || v.empty()) {
            notAnalysed();
            continue;
        }
        // Run twice, with the second pass working on the output of the first.
        JoinAcrossCrossings(h, v);
        JoinAcrossCrossings(h, v);
        double hs = AverageSpacing(h, true);
        double vs = AverageSpacing(v, false);
        // Both average spacings must reach 172 for a table to be built directly. Otherwise
        // DropWhiteLines is applied to the direction with the smaller or equal spacing and the
        // test is repeated at 170. Example: hs = 150 and vs = 300 fail the first test, so the
        // horizontals are filtered before the retry.
        if (hs >= 172 && vs >= 172) {
            BuildTableFromGroup(g);
            continue;
        }
        DropWhiteLines(hs <= vs ? h : v);
        hs = AverageSpacing(h, true);
        vs = AverageSpacing(v, false);
        if (hs >= 170 && vs >= 170) {
            BuildTableFromGroup(g);
        } else {
            notAnalysed();
        }
    }
    return 0;
}

// The steps run in a fixed order. The colour groups are taken from the verticals after colour
// filtering but before DropThickLines, and KeepDominantVerticalColour uses those groups on the
// lines that remain.
int32_t TableGridRecognizer::BuildTableFromGroup(tGridGroup& g) {
    tGridLines& h = g.horizontals;
    tGridLines& v = g.verticals;
    MergeLinePieces(h, v);
    FilterLineColours(h, true);
    FilterLineColours(v, false);
    std::vector<tLineColourGroup> colours;
    CollectColourGroups(colours, v);
    colours = SortedByCount(std::move(colours));
    DropThickLines(h, v);
    KeepDominantVerticalColour(colours, v);
    JoinHorizontalRules(h);
    FindCellFrames(cellFrames, h, v);
    DropNestedCells(cellFrames);
    // Cell frames are ordered by top, then left, before splitting, so each part keeps that order.
    std::stable_sort(cellFrames.begin(), cellFrames.end(),
                     [](const tCellFrame& a, const tCellFrame& b) {
                         return a.top != b.top ? a.top < b.top : a.left < b.left;
                     });

    std::vector<std::vector<tCellFrame>> parts;
    SplitCellsAtColumnGaps(parts, cellFrames);
    // An empty result means no split, and the whole cell list is handled as one part.
    if (!parts.empty()) {
        Count(GridCounter::GridTablesSplit);
    } else {
        parts.push_back(cellFrames);
    }

    for (std::vector<tCellFrame>& part : parts) {
        // `cellFrames` holds the current part, because BuildCellGrid reads the member; after the
        // loop it holds the last part.
        cellFrames = std::move(part);
        // A part with fewer than two cells makes no record.
        if (cellFrames.size() < 2)
            continue;
        BuildCellGrid();
        CollectGridLineIds();
        tTableRecord r;
        r.cellGrid = cellGrid;
        r.status = status;
        r.gridLineIds = gridLineIds;
        r.frameLineIds = strayLineIds;
        // The record holds copies of the cleaned lines, not the group's original ones.
        r.group = tGridGroup{g.area, h, v};
        r.hasSpans = HasSpannedCells(cellGrid) ? 1 : 0;
        if (r.hasSpans != 0) {
            // A span grid is made only when the cell grid has a cell spanning more than one row or
            // column.
            tCellGrid* span = NewGrid();
            BuildSpanGrid(span, cellGrid);
            r.spanGrid = span;
        }
        r.outsideLineIds = outsideLineIds;
        // Runs on the record's own copies, so frame ids too small to count as frame lines move
        // into the record's grid ids.
        SplitFrameLineIds(r);
        tableRecords.push_back(std::move(r));
        // The id lists are members shared across parts, so they are emptied after each record.
        gridLineIds.clear();
        strayLineIds.clear();
        // Each record lists only its own table's outside lines.
        outsideLineIds.clear();
    }
    return 0;
}

int32_t TableGridRecognizer::FilterLineColours(tGridLines& list, bool horizontal) {
    std::vector<tLineColourGroup> colours;
    CollectColourGroups(colours, list);
    // A single colour leaves the list unchanged.
    if (colours.size() < 2)
        return 0;
    colours = SortedByCount(std::move(colours));
    const tLineColourGroup& top = colours.front();
    // `lo` and `hi` read a line's extent across its length: top and bottom for horizontals, left
    // and right for verticals.
    auto lo = [&](const tGridLine& l) { return horizontal ? l.top : l.left; };
    auto hi = [&](const tGridLine& l) { return horizontal ? l.bottom : l.right; };
    // When black is the commonest colour, a non-black line is removed if its band spans a black
    // line's band (its end may be up to 10 short), or if either of its ends lies within 30 of the
    // opposite end of a black band. Example: a grey horizontal from 500 to 520 beside a black one
    // from 530 to 540 gives |520 − 530| = 10, so it is removed.
    if (top.red == 0 && top.green == 0 && top.blue == 0) {
        const tGridLines& black = top.lines;
        std::erase_if(list, [&](const tGridLine& l) {
            if (l.IsBlack())
                return false;
            return std::any_of(black.begin(), black.end(), [&](const tGridLine& k) {
                return (lo(l) <= lo(k) && int64_t{hi(l)} >= int64_t{hi(k)} - 10) ||
                       std::abs(int64_t{hi(l)} - lo(k)) < 30 ||
                       std::abs(int64_t{lo(l)} - hi(k)) < 30;
            });
        });
    } else {
        // When black is not the commonest colour, only non-black lines thicker than 98 are
        // removed.
        std::erase_if(
            list, [&](const tGridLine& l) { return !l.IsBlack() && int64_t{hi(l)} - lo(l) > 98; });
    }
    return 0;
}

int32_t TableGridRecognizer::SnapColumnLines(tGridLines& vs) {
    // The right end moves by the same amount as the left, so each line keeps its width.
    const bool moved = SnapRuns(
        vs, [](const tGridLine& l) { return l.left; },
        [](tGridLine& l, int32_t m) {
            l.right += m - l.left;
            l.left = m;
        });
    // The lines are re-sorted only if one moved, since snapping can change their order.
    if (moved)
        std::stable_sort(vs.begin(), vs.end(), ByLeftTop);
    return 0;
}

int32_t TableGridRecognizer::SnapRowLines(tGridLines& hs) {
    // The bottom moves with the top, so each line keeps its thickness.
    const bool moved = SnapRuns(
        hs, [](const tGridLine& l) { return l.top; },
        [](tGridLine& l, int32_t m) {
            l.bottom += m - l.top;
            l.top = m;
        });
    if (moved)
        std::stable_sort(hs.begin(), hs.end(), ByTopLeft);
    return 0;
}

int32_t TableGridRecognizer::MergeLinePieces(tGridLines& hs, tGridLines& vs) {
    std::stable_sort(vs.begin(), vs.end(), ByTopLeft);
    // The second stable sort decides the final (left, top) order.
    std::stable_sort(vs.begin(), vs.end(), ByLeftTop);
    tGridLines outV;
    for (tGridLine& c : vs) {
        // A vertical more than 15 right of the last kept vertical starts a new line.
        if (outV.empty() || int64_t{c.left} - outV.back().left > 15) {
            outV.push_back(std::move(c));
            continue;
        }
        tGridLine& p = outV.back();
        // The piece joins the last kept line in any of four cases: equal top and right; it lies
        // strictly inside the kept line's vertical extent; left and right match within 4 and its
        // bottom is within 4 of the kept top; or it lies within the kept line's width and starts
        // at most 16 below its bottom. Example: kept 100–500 at x 1000–1010 and piece 510–800 at x
        // 1005–1010 give 510 − 500 = 10, so the kept line becomes 100–800.
        const bool unite =
            (p.top == c.top && p.right == c.right) || (p.top < c.top && c.bottom < p.bottom) ||
            (std::abs(int64_t{p.left} - c.left) <= 4 && std::abs(int64_t{p.right} - c.right) <= 4 &&
             std::abs(int64_t{c.bottom} - p.top) <= 4) ||
            (p.left <= c.left && c.right <= p.right && int64_t{c.top} - p.bottom <= 16);
        if (unite) {
            Unite(p, c);
        } else {
            outV.push_back(std::move(c));
        }
    }
    vs = std::move(outV);

    tGridLines outH;
    // Horizontals are merged in the order given; they are not sorted here.
    for (tGridLine& c : hs) {
        if (outH.empty()) {
            outH.push_back(std::move(c));
            continue;
        }
        tGridLine& p = outH.back();
        // A horizontal starting at most 40 below the last kept one, or anywhere above it, is
        // absorbed when it has the same left end or encloses the kept line.
        if (int64_t{c.top} - p.top <= 40) {
            const bool contains =
                c.top <= p.top && c.left <= p.left && c.right >= p.right && c.bottom >= p.bottom;
            if (p.left == c.left || contains) {
                Unite(p, c);
                continue;
            }
        }
        // Horizontals that are not absorbed are kept only when longer than 29; the first
        // horizontal is always kept.
        if (HLen(c) > 29)
            outH.push_back(std::move(c));
    }
    hs = std::move(outH);
    return 0;
}

int32_t TableGridRecognizer::KeepDominantVerticalColour(
    const std::vector<tLineColourGroup>& colours, tGridLines& vs) {
    // Acts only when there are exactly two vertical colours.
    if (colours.size() != 2)
        return 0;
    // Keep the current lines of the commoner colour: lines that earlier steps
    // removed since the groups were taken stay removed.
    const tLineColourGroup& top = colours.front();
    std::erase_if(vs, [&](const tGridLine& l) {
        return l.red != top.red || l.green != top.green || l.blue != top.blue;
    });
    // Then drops any vertical whose height is under 2.7 times its width, and any vertical with
    // negative width; zero-width lines stay. Example: width 20 and height 50 give 50 < 54, so the
    // line is dropped.
    std::erase_if(vs, [](const tGridLine& l) {
        const double w = l.Width();
        const double hgt = l.Height();
        return w > 0 ? hgt < 2.7 * w : w < 0;
    });
    return 0;
}

int32_t TableGridRecognizer::JoinHorizontalRules(tGridLines& hs) {
    tGridLines out;
    for (tGridLine& c : hs) {
        if (out.empty()) {
            out.push_back(std::move(c));
            continue;
        }
        tGridLine& p = out.back();
        // A piece at nearly the same top (within 40) and nearly the same thickness (within 2),
        // whose right end equals the kept line's left end, is joined to it.
        if (std::abs(int64_t{c.top} - p.top) <= 40 &&
            std::abs(int64_t{c.Height()} - p.Height()) <= 2 && c.right == p.left) {
            Unite(p, c);
        } else if (std::abs(int64_t{c.top} - p.bottom) >= 30 ||
                   std::abs(int64_t{c.left} - p.left) >= 30 ||
                   std::abs(int64_t{c.right} - p.right) >= 30) {
            out.push_back(std::move(c));
        } else {
            Unite(p, c);
        }
    }
    hs = std::move(out);
    return 0;
}

// Fills the bounds in left, top, right, bottom order; an empty list gives all -1.
int32_t TableGridRecognizer::LinesBounds(int32_t bounds[4], const tGridLines& list) {
    if (list.empty()) {
        std::fill(bounds, bounds + 4, -1);
        return 0;
    }
    bounds[0] = list.front().left;
    bounds[1] = list.front().top;
    bounds[2] = list.front().right;
    bounds[3] = list.front().bottom;
    for (const tGridLine& l : list) {
        bounds[0] = std::min(bounds[0], l.left);
        bounds[1] = std::min(bounds[1], l.top);
        bounds[2] = std::max(bounds[2], l.right);
        bounds[3] = std::max(bounds[3], l.bottom);
    }
    return 0;
}

int32_t TableGridRecognizer::AddMissingFrameLines(tGridLines& hs, tGridLines& vs, int32_t tH,
                                                  int32_t tV) {
    // These indices follow the slot order of LinesBounds.
    enum { L, T, R, B };
    int32_t hb[4];
    int32_t vb[4];
    LinesBounds(hb, hs);
    LinesBounds(vb, vs);
    // Added frame lines are white and carry no source ids.
    auto frame = [](int32_t top, int32_t left, int32_t right, int32_t bottom) {
        tGridLine l;
        l.top = top;
        l.left = left;
        l.right = right;
        l.bottom = bottom;
        l.red = l.green = l.blue = 255;
        return l;
    };
    bool added = false;
    // Verticals reaching more than 150 above the first horizontal get a horizontal at their top,
    // tH thick. Example: horizontal top 400 and vertical top 200 give a new line from 200 to 200 +
    // tH. The bounds are recomputed after each insertion, so later checks see the new line.
    if (int64_t{hb[T]} - vb[T] > 150) {
        hs.insert(hs.begin(), frame(vb[T], hb[L], hb[R], vb[T] + tH));
        LinesBounds(hb, hs);
        added = true;
    }
    // The left and right checks add verticals of width tV when the horizontals reach more than 150
    // beyond the verticals' extent; a new left line goes first and a new right line goes last.
    if (int64_t{vb[L]} - hb[L] > 150) {
        vs.insert(vs.begin(), frame(hb[T], hb[L], hb[L] + tV, vb[B]));
        LinesBounds(vb, vs);
        added = true;
    }
    if (int64_t{hb[R]} - vb[R] > 150) {
        vs.push_back(frame(hb[T], hb[R] - tV, hb[R], vb[B]));
        LinesBounds(vb, vs);
        added = true;
    }
    // The bottom line is the last check, so no bounds recomputation is needed after it.
    if (int64_t{vb[B]} - hb[B] > 150) {
        hs.push_back(frame(vb[B] - tH, hb[L], hb[R], vb[B]));
        added = true;
    }
    // The counter rises once however many lines were added.
    if (added)
        Count(GridCounter::GridFrameLinesAdded);
    return 0;
}

int32_t TableGridRecognizer::AlignFrameEnds(tGridLines& hs, tGridLines& vs) {
    int32_t hb[4];
    int32_t vb[4];
    LinesBounds(hb, hs);
    LinesBounds(vb, vs);
    // When the horizontals start less than 150 below the verticals' top, the first and last
    // horizontals' ends are made equal if they differ by more than 100: lefts take the smaller
    // value and rights the larger.
    if (int64_t{hb[1]} - vb[1] < 150 && !hs.empty()) {
        tGridLine& f = hs.front();
        tGridLine& l = hs.back();
        if (std::abs(int64_t{f.left} - l.left) > 100)
            f.left = l.left = std::min(f.left, l.left);
        if (std::abs(int64_t{f.right} - l.right) > 100) {
            f.right = l.right = std::max(f.right, l.right);
        }
    }
    // The same alignment is applied to the first and last verticals' tops and bottoms when the
    // horizontals reach less than 150 past the verticals' right.
    if (int64_t{hb[2]} - vb[2] < 150 && !vs.empty()) {
        tGridLine& f = vs.front();
        tGridLine& l = vs.back();
        if (std::abs(int64_t{f.top} - l.top) > 100)
            f.top = l.top = std::min(f.top, l.top);
        if (std::abs(int64_t{f.bottom} - l.bottom) > 100) {
            f.bottom = l.bottom = std::max(f.bottom, l.bottom);
        }
    }
    return 0;
}

int32_t TableGridRecognizer::FindCellFrames(std::vector<tCellFrame>& out, tGridLines& hs,
                                            tGridLines& vs) {
    std::vector<int32_t> th;
    std::vector<int32_t> tv;
    CollectThicknesses(hs, th, 4);
    CollectThicknesses(vs, tv, 5);
    int32_t tH = Average(th);
    int32_t tV = Average(tv);
    // Frame lines are added only when each direction has more than two lines, and the thicknesses
    // are then collected again so they include the added lines.
    if (hs.size() > 2 && vs.size() > 2) {
        AddMissingFrameLines(hs, vs, tH, tV);
        CollectThicknesses(hs, th, 4);
        CollectThicknesses(vs, tv, 5);
        tH = Average(th);
        tV = Average(tv);
        AlignFrameEnds(hs, vs);
    }
    out.clear();

    // Crossing table: one slot per (horizontal, vertical) pair holding the
    // index of its crossing, or -1.
    const size_t nh = hs.size();
    const size_t nv = vs.size();
    std::vector<int32_t> slot(nh * nv, -1);
    std::vector<tCrossing> crossings;
    // How far the vertical's right edge may pass the horizontal's right end: twice the vertical
    // thickness, but at least 140.
    const int64_t reach = std::max<int64_t>(2 * int64_t{tV}, 140);
    const GridTolerances& t = tolerances_;
    for (size_t i = 0; i < nh; ++i) {
        const tGridLine& h = hs[i];
        for (size_t j = 0; j < nv; ++j) {
            const tGridLine& v = vs[j];
            // The test uses line ends with tolerances, so a vertical that stops slightly short of
            // or past a horizontal still crosses it. The crossing point is the vertical's centre x
            // and the horizontal's centre y.
            const bool cross =
                int64_t{v.right} >= int64_t{h.left} - t.crossingReachTolerance &&
                int64_t{v.top} <= int64_t{h.bottom} + 2 * t.crossingOverhangTolerance + 4 &&
                int64_t{v.right} <= h.right + reach && int64_t{v.bottom} >= int64_t{h.top} - 21 &&
                HLen(h) > t.horizontalCrossingMinLength && VLen(v) > t.verticalCrossingMinLength;
            if (!cross)
                continue;
            // The slot table is row-major, with horizontal i and vertical j at i * nv + j.
            slot[i * nv + j] = static_cast<int32_t>(crossings.size());
            crossings.push_back(tCrossing{static_cast<int32_t>((int64_t{v.left} + v.right) / 2),
                                          static_cast<int32_t>((int64_t{h.top} + h.bottom) / 2),
                                          static_cast<int32_t>(i), static_cast<int32_t>(j)});
        }
    }

    auto clipped = [](tGridLine line, bool vertical, const tCellFrame& c) {
        if (vertical) {
            line.top = c.top;
            line.bottom = c.bottom;
        } else {
            line.left = c.left;
            line.right = c.right;
        }
        return line;
    };
    std::vector<tCellFrame> found;
    int small = 0;
    for (const tCrossing& p : crossings) {
        const auto pr = static_cast<size_t>(p.horizontalIndex);
        const auto pc = static_cast<size_t>(p.verticalIndex);
        bool made = false;
        // From crossing p, later horizontals that vertical pc also crosses are scanned, then later
        // verticals that cross both horizontals. The diagonal crossing q closes the rectangle, and
        // "later" means later list index.
        for (size_t r = pr + 1; r < nh && !made; ++r) {
            if (slot[r * nv + pc] < 0)
                continue;
            for (size_t c = pc + 1; c < nv && !made; ++c) {
                if (slot[r * nv + c] < 0 || slot[pr * nv + c] < 0)
                    continue;
                const tCrossing& q = crossings[static_cast<size_t>(slot[r * nv + c])];
                // Both sides must exceed 150, or the corner is counted as small and the search
                // goes on. Example: p at (1000, 2000) and q at (1100, 2600) give a width of 100,
                // so the next vertical is tried. Each crossing yields at most one cell.
                if (int64_t{q.x} - p.x > 150 && int64_t{q.y} - p.y > 150) {
                    tCellFrame cell;
                    cell.top = p.y;
                    cell.left = p.x;
                    cell.right = q.x;
                    cell.bottom = q.y;
                    cell.leftBorder = clipped(vs[pc], true, cell);
                    cell.topBorder = clipped(hs[pr], false, cell);
                    cell.rightBorder = clipped(vs[c], true, cell);
                    cell.bottomBorder = clipped(hs[r], false, cell);
                    found.push_back(std::move(cell));
                    made = true;
                } else {
                    ++small;
                }
            }
        }
    }
    if (small > 0)
        Count(GridCounter::GridSmallCrossingRectangles, small);
    DropFrameAndSmallCells(found);
    out = std::move(found);
    return 0;
}

int32_t TableGridRecognizer::DropFrameAndSmallCells(std::vector<tCellFrame>& cells) {
    // Only the first two cells are compared. If the first encloses the second, it is taken as the
    // outer frame, its border ids go to the stray list, and it is removed.
    if (cells.size() >= 2 && Contains(cells[0], cells[1])) {
        const tCellFrame& frame = cells[0];
        AppendIds(strayLineIds, frame.leftBorder);
        AppendIds(strayLineIds, frame.topBorder);
        AppendIds(strayLineIds, frame.rightBorder);
        AppendIds(strayLineIds, frame.bottomBorder);
        cells.erase(cells.begin());
    }
    // This overwrites the shared tolerance, so later steps read the cleaned limit.
    tolerances_.smallCellLimit = kCleanedSmallCellLimit;
    const int64_t limit = tolerances_.smallCellLimit;
    // Cells whose height or width is at most the limit are removed.
    std::erase_if(cells, [&](const tCellFrame& c) {
        return int64_t{c.bottom} - c.top <= limit || int64_t{c.right} - c.left <= limit;
    });
    return 0;
}

int32_t TableGridRecognizer::DropNestedCells(std::vector<tCellFrame>& cells) {
    auto area = [](const tCellFrame& c) {
        return (int64_t{c.bottom} - c.top) * (int64_t{c.right} - c.left);
    };
    // Each cell is tested against every other one. A cell is dropped when a different rectangle
    // contains it, while identical rectangles are all kept. The result is in ascending area order,
    // which the caller re-sorts.
    std::vector<tCellFrame> sorted = cells;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const tCellFrame& a, const tCellFrame& b) { return area(a) < area(b); });
    std::vector<tCellFrame> kept;
    for (const tCellFrame& c : sorted) {
        const bool nested = std::any_of(sorted.begin(), sorted.end(), [&](const tCellFrame& o) {
            return !SameRect(o, c) && Contains(o, c);
        });
        if (!nested)
            kept.push_back(c);
    }
    cells = std::move(kept);
    return 0;
}

// Tables side by side: the cells are gathered into column bands (cells of one
// `left`, with the band's largest `right`), the bands ordered by `left`. Walking
// the bands from left to right, a band starts a new table when its `left` lies
// past the largest `right` of every band before it in the current table, so a
// cell that reaches across a gap keeps both sides together. Each cell goes to
// the table of its band; with a single table there is nothing to split.
int32_t TableGridRecognizer::SplitCellsAtColumnGaps(std::vector<std::vector<tCellFrame>>& parts,
                                                    const std::vector<tCellFrame>& cells) {
    parts.clear();
    if (cells.size() < 2)
        return 0;
    struct Band {
        int32_t left;
        int32_t right;
        int part = 0;
    };
    std::vector<Band> bands;
    for (const tCellFrame& c : cells) {
        auto b = std::find_if(bands.begin(), bands.end(),
                              [&](const Band& x) { return x.left == c.left; });
        if (b == bands.end()) {
            bands.push_back(Band{c.left, c.right});
        } else {
            b->right = std::max(b->right, c.right);
        }
    }
    std::stable_sort(bands.begin(), bands.end(),
                     [](const Band& a, const Band& b) { return a.left < b.left; });
    int part = 0;
    // At least one band exists, because there are two or more cells.
    int32_t reach = bands.front().right;
    for (size_t i = 1; i < bands.size(); ++i) {
        // Example: bands (0, 500), (500, 1000) and (1200, 1800). The second band is not past 500,
        // so it stays in the first table and the reach becomes 1000; the third band's left of 1200
        // passes that, so it starts table 1.
        if (bands[i].left > reach)
            ++part;
        bands[i].part = part;
        // A new table restarts the reach at its own band's right end.
        reach = bands[i].left > reach ? bands[i].right : std::max(reach, bands[i].right);
    }
    if (part == 0)
        return 0;
    parts.resize(static_cast<size_t>(part) + 1);
    for (const tCellFrame& c : cells) {
        auto b = std::find_if(bands.begin(), bands.end(),
                              [&](const Band& x) { return x.left == c.left; });
        // Every cell's left has a band, so the search always finds one.
        parts[static_cast<size_t>(b->part)].push_back(c);
    }
    return 0;
}

int32_t TableGridRecognizer::BuildCellGrid() {
    // Fewer than two cells is status 3, and no grid is made.
    if (cellFrames.size() < 2) {
        status = 3;
        return 0;
    }
    CellGridBuilder builder;
    builder.Build(cellFrames, tolerances_.gridScale, counters_);
    status = builder.status();
    // A grid is allocated and becomes `cellGrid` whatever the builder's status. Only status 1
    // collects its lines and outside ids and adds it to `tables`.
    tCellGrid* grid = NewGrid();
    *grid = builder.TakeGrid();
    cellGrid = grid;
    if (status == 1) {
        tGridLines gridLines;
        CollectGridLines(grid, gridLines);
        CollectOutsideLineIds(grid, gridLines);
        tables.push_back(grid);
    }
    return 0;
}

int32_t TableGridRecognizer::CollectGridLines(tCellGrid* grid, tGridLines& out) {
    // Each border id is taken once, in the order the cells' borders are visited.
    std::vector<int32_t> ids;
    auto add = [&](const tGridLine& border) {
        for (int32_t id : border.sourceIds) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
    };
    ForEachBorder(grid, [&](const tGridCell& c) {
        add(c.topBorder);
        add(c.leftBorder);
        add(c.rightBorder);
        add(c.bottomBorder);
    });
    // Maps each id to the first line in `lines` that holds it. Ids not found are skipped, and a
    // line is output once per id it owns.
    std::unordered_map<int32_t, size_t> firstLine;
    for (size_t i = 0; i < lines.size(); ++i) {
        for (int32_t id : lines[i].sourceIds)
            firstLine.try_emplace(id, i);
    }
    std::vector<tGridLine> colours;
    for (int32_t id : ids) {
        auto it = firstLine.find(id);
        if (it == firstLine.end())
            continue;
        const tGridLine& l = lines[it->second];
        out.push_back(l);
        if (std::none_of(colours.begin(), colours.end(),
                         [&](const tGridLine& c) { return c.SameColour(l); })) {
            colours.push_back(l);
        }
    }
    // Counts distinct colours among the lines found, comparing exact RGB.
    grid->lineColourCount = static_cast<int32_t>(colours.size());
    return 0;
}

int32_t TableGridRecognizer::CollectOutsideLineIds(const tCellGrid* grid,
                                                   const tGridLines& gridLines) {
    bool any = false;
    // Bounds come from the outer edges of the cells' borders: the top of top borders, the left of
    // left borders, and so on.
    int32_t top = 0, left = 0, right = 0, bottom = 0;
    ForEachBorder(grid, [&](const tGridCell& c) {
        if (!any) {
            top = c.topBorder.top;
            left = c.leftBorder.left;
            right = c.rightBorder.right;
            bottom = c.bottomBorder.bottom;
            any = true;
        }
        top = std::min(top, c.topBorder.top);
        left = std::min(left, c.leftBorder.left);
        right = std::max(right, c.rightBorder.right);
        bottom = std::max(bottom, c.bottomBorder.bottom);
    });
    // A grid without cells adds no ids.
    if (!any)
        return 0;
    for (const tGridLine& l : gridLines) {
        // Any grid line reaching past those bounds on any side has all its ids appended to
        // `outsideLineIds`.
        if (l.top < top || l.left < left || l.right > right || l.bottom > bottom) {
            AppendIds(outsideLineIds, l);
        }
    }
    return 0;
}

int32_t TableGridRecognizer::CollectGridLineIds() {
    // Ids are added only for a successfully built grid. The sort and de-duplication also apply to
    // ids already in the list.
    if (status == 1 && cellGrid != nullptr) {
        ForEachBorder(cellGrid, [&](const tGridCell& c) {
            AppendIds(gridLineIds, c.rightBorder);
            AppendIds(gridLineIds, c.leftBorder);
            AppendIds(gridLineIds, c.bottomBorder);
            AppendIds(gridLineIds, c.topBorder);
        });
    }
    std::sort(gridLineIds.begin(), gridLineIds.end());
    gridLineIds.erase(std::unique(gridLineIds.begin(), gridLineIds.end()), gridLineIds.end());
    return 0;
}

int32_t TableGridRecognizer::SplitFrameLineIds(tTableRecord& record) {
    // Ids are matched only against the first id of each line, and the earliest line wins. Frame
    // ids matching no line are dropped.
    std::unordered_map<int32_t, size_t> byFirstId;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].sourceIds.empty())
            byFirstId.try_emplace(lines[i].sourceIds.front(), i);
    }
    std::vector<int32_t> kept;
    for (int32_t id : record.frameLineIds) {
        auto it = byFirstId.find(id);
        if (it == byFirstId.end())
            continue;
        const tGridLine& l = lines[it->second];
        // A line with width × height of at least 1000 stays a frame line; a smaller one moves to
        // the grid ids. Example: a 500 × 1 line gives 500, so it is moved.
        if (int64_t{l.Width()} * l.Height() >= 1000) {
            kept.push_back(id);
        } else {
            record.gridLineIds.push_back(id);
        }
    }
    record.frameLineIds = std::move(kept);
    return 0;
}

}  // namespace orvel::layout
