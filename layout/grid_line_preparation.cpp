// Clean-up of the ruling lines before grid building: orientation split, white,
// thick and tiny lines, nearly square pieces, and merges of lines that share an
// extent or lie stacked close together.
#include <algorithm>
#include <cstdint>

#include "layout/table_grid_recognizer.h"

namespace orvel::layout {
namespace {

int32_t HorizontalLength(const tGridLine& l) {
    return l.right - l.left;
}
int32_t VerticalLength(const tGridLine& l) {
    return l.bottom - l.top;
}

// Compares edges only; colour and ids play no part, so same-placed pieces of different colours
// count as identical.
bool SameRect(const tGridLine& a, const tGridLine& b) {
    return a.top == b.top && a.left == b.left && a.right == b.right && a.bottom == b.bottom;
}

// Walks neighbours of a sorted list; `joins(a, b)` decides whether b folds into
// a. A folded piece is not compared with the piece after the pair.
template <typename Joins, typename Fold>
tGridLines WalkPairs(const tGridLines& in, Joins joins, Fold fold) {
    tGridLines out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        tGridLine cur = in[i];
        if (i + 1 < in.size() && joins(cur, in[i + 1])) {
            fold(cur, in[i + 1]);
            // The partner is consumed with the pair, so when A joins B and B joins C the result is
            // A+B then C.
            i += 2;
        } else {
            i += 1;
        }
        out.push_back(std::move(cur));
    }
    return out;
}

// Per-channel minimum: (200, 0, 0) and (0, 0, 200) give (0, 0, 0).
void MinColour(tGridLine& a, const tGridLine& b) {
    a.red = std::min(a.red, b.red);
    a.green = std::min(a.green, b.green);
    a.blue = std::min(a.blue, b.blue);
}

}  // namespace

int32_t TableGridRecognizer::DropWhiteLines(tGridLines& list) {
    const auto before = list.size();
    std::erase_if(list, [](const tGridLine& l) { return l.IsWhite(); });
    // Counts once per call that removes anything, not once per line.
    if (list.size() != before)
        Count(GridCounter::GridWhiteLinesDropped);
    return 0;
}

// Groups by exact colour in order of first sighting; indices are positions in `list`, and `out` is
// appended to, not cleared.
int32_t TableGridRecognizer::CollectColourGroups(std::vector<tLineColourGroup>& out,
                                                 const tGridLines& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        const tGridLine& l = list[i];
        auto it = std::find_if(out.begin(), out.end(), [&](const tLineColourGroup& g) {
            return g.red == l.red && g.green == l.green && g.blue == l.blue;
        });
        if (it == out.end()) {
            out.push_back(tLineColourGroup{l.red, l.green, l.blue, 0, {}, {}});
            it = out.end() - 1;
        }
        it->count += 1;
        it->lines.push_back(l);
        it->indices.push_back(static_cast<int32_t>(i));
    }
    return 0;
}

int32_t TableGridRecognizer::SplitByOrientation(const tGridLines& list) {
    const double scale = tolerances_.gridScale;
    for (const tGridLine& l : list) {
        const int64_t w = static_cast<int64_t>(static_cast<double>(l.Width()) * scale);
        const int64_t h = static_cast<int64_t>(static_cast<double>(l.Height()) * scale);
        // Extents are scaled and truncated first. A line whose extents differ by less than 23 is a
        // piece: 100 by 80 gives 20, a piece; 200 by 20 gives 180, a horizontal.
        if (w >= h) {
            (w - h < 23 ? pieces : horizontals).push_back(l);
        } else {
            (h - w >= 23 ? verticals : pieces).push_back(l);
        }
    }
    return 0;
}

int32_t TableGridRecognizer::DropThickLines(tGridLines& hs, tGridLines& vs) {
    // The limits are fixed and do not follow the scale; nothing is counted.
    std::erase_if(hs, [](const tGridLine& l) { return l.Height() >= 115; });
    std::erase_if(vs, [](const tGridLine& l) { return l.Width() >= 115; });
    return 0;
}

int32_t TableGridRecognizer::MergePieces() {
    // Identical pieces: the duplicate's first id joins the kept one.
    std::stable_sort(pieces.begin(), pieces.end(), ByTopLeft);
    // Only the duplicate's first id survives; of three identical pieces, the third stays separate.
    pieces = WalkPairs(pieces, SameRect, [](tGridLine& a, const tGridLine& b) {
        if (!b.sourceIds.empty())
            a.sourceIds.push_back(b.sourceIds.front());
    });
    auto fold = [](tGridLine& a, const tGridLine& b) {
        UniteBounds(a, b);
        AppendIds(a, b);
    };
    // Pieces side by side in a row, then stacked in a column.
    std::stable_sort(pieces.begin(), pieces.end(), ByTopLeft);
    // Equal tops with one piece ending exactly where the next begins; bottoms need not match, and
    // the union takes the larger box.
    pieces = WalkPairs(
        pieces,
        [](const tGridLine& a, const tGridLine& b) { return a.top == b.top && a.right == b.left; },
        fold);
    // Re-sorted left then top so that the stacked pieces of a column become neighbours for the
    // walk.
    std::stable_sort(pieces.begin(), pieces.end(), ByLeftTop);
    pieces = WalkPairs(
        pieces,
        [](const tGridLine& a, const tGridLine& b) {
            return a.left == b.left && a.bottom == b.top;
        },
        fold);

    // Pieces that continue a vertical, then a horizontal line.
    std::stable_sort(horizontals.begin(), horizontals.end(), ByTopLeft);
    std::stable_sort(verticals.begin(), verticals.end(), ByLeftTop);
    std::stable_sort(pieces.begin(), pieces.end(), ByLeftTop);
    tGridLines left;
    for (const tGridLine& p : pieces) {
        // A piece joins the first vertical with its left edge that it touches end to end; fold
        // widens that vertical in place, so a later piece can attach to the new end.
        auto it = std::find_if(verticals.begin(), verticals.end(), [&](const tGridLine& v) {
            return v.left == p.left && (v.top == p.bottom || v.bottom == p.top);
        });
        if (it == verticals.end()) {
            left.push_back(p);
        } else {
            fold(*it, p);
        }
    }
    // Leftovers are re-sorted top then left and matched with horizontals that touch them at either
    // end.
    std::stable_sort(left.begin(), left.end(), ByTopLeft);
    pieces.clear();
    for (const tGridLine& p : left) {
        auto it = std::find_if(horizontals.begin(), horizontals.end(), [&](const tGridLine& h) {
            return h.top == p.top && (h.left == p.right || h.right == p.left);
        });
        if (it == horizontals.end()) {
            pieces.push_back(p);
        } else {
            fold(*it, p);
        }
    }
    // What is left stands for both a horizontal and a vertical line.
    for (const tGridLine& p : pieces) {
        // These entries are unsorted and carry their ids in both lists; Recognize re-sorts both
        // lists afterwards.
        verticals.push_back(p);
        horizontals.push_back(p);
    }
    return 0;
}

int32_t TableGridRecognizer::CollectThicknesses(const tGridLines& list, std::vector<int32_t>& out,
                                                int kind) {
    // Kind 4 collects heights and kind 5 widths; any other kind collects nothing. Values follow
    // the order of `list`.
    for (const tGridLine& l : list) {
        if (kind == 4) {
            out.push_back(l.Height());
        } else if (kind == 5) {
            out.push_back(l.Width());
        }
    }
    return 0;
}

int32_t TableGridRecognizer::Average(const std::vector<int32_t>& values) {
    if (values.empty()) {
        Count(GridCounter::GridEmptyAverages);
        return 0;
    }
    int64_t sum = 0;
    for (int32_t v : values)
        sum += v;
    // Truncating division: {3, 4} averages to 3.
    return static_cast<int32_t>(sum / static_cast<int64_t>(values.size()));
}

int32_t TableGridRecognizer::DropThickHorizontals(tGridLines& hs, const std::vector<int32_t>& a,
                                                  const std::vector<int32_t>& b) {
    // `a` holds the heights of `hs` in order and `b` holds vertical widths. Widths averaging 20
    // give a limit of 100, and an empty `b` gives 0, so any positive height exceeds it.
    const int64_t limit = 5 * static_cast<int64_t>(Average(b));
    const size_t n = hs.size();
    std::vector<bool> drop(n, false);
    for (size_t c = 0; c < n && c < a.size(); ++c) {
        if (a[c] <= limit)
            continue;
        // Neighbours are judged in list order before anything is removed, and an overlap gives a
        // negative gap that counts as close. A thick line with both gaps of 30 or more stays.
        const bool nearPrev = c > 0 && int64_t{hs[c].top} - hs[c - 1].bottom < 30;
        const bool nearNext = c + 1 < n && int64_t{hs[c + 1].top} - hs[c].bottom < 30;
        drop[c] = nearPrev || nearNext;
    }
    tGridLines kept;
    for (size_t c = 0; c < n; ++c) {
        if (!drop[c])
            kept.push_back(std::move(hs[c]));
    }
    const bool removed = kept.size() != n;
    hs = std::move(kept);
    if (removed)
        Count(GridCounter::GridThickHorizontalsDropped);
    return 0;
}

int32_t TableGridRecognizer::DropThickVerticals(tGridLines& vs, const std::vector<int32_t>& a,
                                                const std::vector<int32_t>& b) {
    // The limit is five times the mean height in `a`, which Recognize collects again after the
    // thick horizontals are gone.
    const int64_t limit = 5 * static_cast<int64_t>(Average(a));
    const size_t n = vs.size();
    std::vector<bool> drop(n, false);
    for (size_t c = 0; c < n && c < b.size(); ++c) {
        if (b[c] <= limit)
            continue;
        const bool nearPrev = c > 0 && int64_t{vs[c].left} - vs[c - 1].right < 30;
        const bool nearNext = c + 1 < n && int64_t{vs[c + 1].left} - vs[c].right < 30;
        drop[c] = nearPrev || nearNext;
    }
    tGridLines kept;
    for (size_t c = 0; c < n; ++c) {
        if (!drop[c])
            kept.push_back(std::move(vs[c]));
    }
    const bool removed = kept.size() != n;
    vs = std::move(kept);
    if (removed)
        Count(GridCounter::GridThickVerticalsDropped);
    return 0;
}

int32_t TableGridRecognizer::MergeTwinLines() {
    // Verticals with the same top and bottom that share an edge or touch.
    for (bool merged = true; merged && verticals.size() >= 2;) {
        merged = false;
        // After each merge the scan restarts from the first pair, until a pass finds nothing; only
        // list neighbours are compared.
        for (size_t i = 0; i + 1 < verticals.size(); ++i) {
            tGridLine& a = verticals[i];
            const tGridLine& b = verticals[i + 1];
            if (a.top != b.top || a.bottom != b.bottom)
                continue;
            // A shared left keeps the wider right, a shared right keeps the smaller left, and
            // touching edges give the union: [10, 20] and [20, 30] become [10, 30]. An overlap
            // sharing no edge is not merged.
            if (a.left == b.left) {
                a.right = std::max(a.right, b.right);
            } else if (a.right == b.right) {
                a.left = std::min(a.left, b.left);
            } else if (a.left == b.right || b.left == a.right) {
                a.left = std::min(a.left, b.left);
                a.right = std::max(a.right, b.right);
            } else {
                continue;
            }
            // Only the ids carry over; the second line's colour is lost.
            AppendIds(a, b);
            verticals.erase(verticals.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            merged = true;
            break;
        }
    }
    // Horizontals likewise, with the axes exchanged.
    for (bool merged = true; merged && horizontals.size() >= 2;) {
        merged = false;
        for (size_t i = 0; i + 1 < horizontals.size(); ++i) {
            tGridLine& a = horizontals[i];
            const tGridLine& b = horizontals[i + 1];
            if (a.left != b.left || a.right != b.right)
                continue;
            if (a.top == b.top) {
                a.bottom = std::max(a.bottom, b.bottom);
            } else if (a.bottom == b.bottom) {
                a.top = std::min(a.top, b.top);
            } else if (a.top == b.bottom || b.top == a.bottom) {
                a.top = std::min(a.top, b.top);
                a.bottom = std::max(a.bottom, b.bottom);
            } else {
                continue;
            }
            AppendIds(a, b);
            horizontals.erase(horizontals.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            merged = true;
            break;
        }
    }
    return 0;
}

int32_t TableGridRecognizer::MergeStackedLines() {
    tGridLines hs;
    for (tGridLine& q : horizontals) {
        if (HorizontalLength(q) <= 40)
            continue;
        if (hs.empty()) {
            hs.push_back(std::move(q));
            continue;
        }
        tGridLine& p = hs.back();
        // The lines stay apart when they do not overlap across, lie more than 40 below, or the
        // kept line is at most 30 percent of the new one: 100 and 400 give 25. `q` exceeds 40, so
        // the divisor is never zero.
        const bool apart = std::max(p.left, q.left) >= std::min(p.right, q.right) ||
                           int64_t{q.top} - p.bottom > 40 ||
                           int64_t{HorizontalLength(p)} * 100 / HorizontalLength(q) <= 30;
        if (apart) {
            hs.push_back(std::move(q));
        } else if (p.SameColour(q)) {
            p.right = std::max(p.right, q.right);
            p.bottom = std::max(p.bottom, q.bottom);
            p.left = std::min(p.left, q.left);
            MinColour(p, q);
            AppendIds(p, q);
        }
        // A close overlapping line of another colour is dropped.
    }
    horizontals = std::move(hs);

    tGridLines vs;
    for (tGridLine& p : verticals) {
        if (VerticalLength(p) <= 40)
            continue;
        if (vs.empty()) {
            vs.push_back(std::move(p));
            continue;
        }
        tGridLine& g = vs.back();
        // Overlapping spans and a left edge less than 45 past the kept one's cause a merge, with
        // no colour test; the kept left edge stays.
        if (std::max(p.top, g.top) < std::min(p.bottom, g.bottom) &&
            int64_t{p.left} - g.left < 45) {
            g.bottom = std::max(g.bottom, p.bottom);
            g.right = std::max(g.right, p.right);
            g.top = std::min(g.top, p.top);
            AppendIds(g, p);
        } else {
            vs.push_back(std::move(p));
        }
    }
    verticals = std::move(vs);
    return 0;
}

int32_t TableGridRecognizer::DropTinyLines(tGridLines& list) {
    bool removed = false;
    tGridLines kept;
    for (tGridLine& l : list) {
        // A line is kept when its area exceeds 675 or its width is under 2: 20 by 30 gives 600, so
        // that line goes to the stray ids.
        if (int64_t{l.Height()} * l.Width() > 675 || l.Width() < 2) {
            kept.push_back(std::move(l));
        } else {
            AppendIds(strayLineIds, l);
            removed = true;
        }
    }
    list = std::move(kept);
    if (removed)
        Count(GridCounter::GridTinyLinesDropped);
    return 0;
}

// Mean of the gaps over 40 between consecutive tops or lefts: lefts 0, 30, 200 give 170. Smaller
// and negative gaps are ignored, and if none qualifies the result is 0.0.
double TableGridRecognizer::AverageSpacing(const tGridLines& list, bool byTop) {
    double sum = 0;
    int count = 0;
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        const int64_t d = byTop ? int64_t{list[i + 1].top} - list[i].top
                                : int64_t{list[i + 1].left} - list[i].left;
        if (d > 40) {
            sum += static_cast<double>(d);
            ++count;
        }
    }
    return count == 0 ? 0.0 : sum / count;
}

int32_t TableGridRecognizer::DropShortHorizontals(tGridLines& hs, const tGridLines& vs) {
    const double s = AverageSpacing(vs, false);
    std::stable_sort(hs.begin(), hs.end(), [](const tGridLine& a, const tGridLine& b) {
        return HorizontalLength(a) < HorizontalLength(b);
    });
    // With a spacing of 170 a line must be longer than 85; with a spacing of 0 only lengths of 0
    // or less go.
    std::erase_if(hs, [&](const tGridLine& l) { return HorizontalLength(l) <= s * 0.5; });
    std::stable_sort(hs.begin(), hs.end(), ByTopLeft);
    return 0;
}

int32_t TableGridRecognizer::JoinAcrossCrossings(tGridLines& hs, tGridLines& vs) {
    std::vector<int32_t> th;
    std::vector<int32_t> tv;
    CollectThicknesses(hs, th, 4);
    CollectThicknesses(vs, tv, 5);
    // The join gaps follow thickness: under twice the mean vertical width along a row, and under
    // twice the mean horizontal height along a column.
    const int64_t tH = Average(th);
    const int64_t tV = Average(tv);
    auto unite = [](tGridLine& p, const tGridLine& q) {
        UniteBounds(p, q);
        MinColour(p, q);
        AppendIds(p, q);
    };
    tGridLines outH;
    for (tGridLine& q : hs) {
        if (!outH.empty()) {
            tGridLine& p = outH.back();
            // With tV 15 a gap of 29 joins and a gap of 30 does not; an overlap gives a negative
            // gap and joins too. Only the last kept line is compared.
            if (p.top == q.top && int64_t{q.left} - p.right < 2 * tV && p.left < q.left) {
                unite(p, q);
                continue;
            }
        }
        outH.push_back(std::move(q));
    }
    tGridLines outV;
    for (tGridLine& q : vs) {
        if (!outV.empty()) {
            tGridLine& p = outV.back();
            // Verticals need an equal left and a gap under 2 * tH; nothing tests that the new one
            // starts lower.
            if (p.left == q.left && int64_t{q.top} - p.bottom < 2 * tH) {
                unite(p, q);
                continue;
            }
        }
        outV.push_back(std::move(q));
    }
    hs = std::move(outH);
    vs = std::move(outV);
    return 0;
}

int32_t TableGridRecognizer::KeepLinesReaching(tGridLines& list, const tGridLines& others) {
    const auto before = list.size();
    // Keeps a line only if some `others` top is at most 10 below its bottom: a bottom of 500 with
    // tops 520 and 600 is removed. An empty `others` removes every line.
    std::erase_if(list, [&](const tGridLine& l) {
        return std::none_of(others.begin(), others.end(), [&](const tGridLine& o) {
            return int64_t{o.top} <= int64_t{l.bottom} + 10;
        });
    });
    if (list.size() != before)
        Count(GridCounter::GridLinesAboveDropped);
    return 0;
}

int32_t TableGridRecognizer::KeepLinesReached(const tGridLines& others, tGridLines& list) {
    const auto before = list.size();
    std::erase_if(list, [&](const tGridLine& l) {
        return std::none_of(others.begin(), others.end(), [&](const tGridLine& o) {
            // Strict form: a top exactly 10 below the bottom no longer keeps the line.
            return int64_t{o.top} < int64_t{l.bottom} + 10;
        });
    });
    if (list.size() != before)
        Count(GridCounter::GridLinesAboveDroppedStrict);
    return 0;
}

}  // namespace orvel::layout
