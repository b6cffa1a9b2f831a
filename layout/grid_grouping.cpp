// Grouping of the cleaned lines: collinear pieces of a row (column) are joined
// into segments, short segments dropped, and segments lying close together
// merged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "layout/table_grid_recognizer.h"

namespace orvel::layout {
namespace {

int32_t HLen(const tGridLine& l) {
    return l.right - l.left;
}
int32_t VLen(const tGridLine& l) {
    return l.bottom - l.top;
}

// Gathers lines into bands of equal `key`, bands ordered by key, lines inside a
// band ordered by `along` (a line goes before the first line whose `along` is
// at least its own).
template <typename Key, typename Along>
std::vector<tGridLines> GatherBands(const tGridLines& lines, Key key, Along along) {
    std::vector<tGridLines> bands;
    for (const tGridLine& l : lines) {
        auto band = std::find_if(bands.begin(), bands.end(),
                                 [&](const tGridLines& b) { return key(b.front()) == key(l); });
        if (band != bands.end()) {
            auto at = std::find_if(band->begin(), band->end(),
                                   [&](const tGridLine& o) { return along(o) >= along(l); });
            band->insert(at, l);
            continue;
        }
        auto at = std::find_if(bands.begin(), bands.end(), [&](const tGridLines& b) {
            return std::any_of(b.begin(), b.end(),
                               [&](const tGridLine& o) { return key(o) > key(l); });
        });
        bands.insert(at, tGridLines{l});
    }
    return bands;
}

}  // namespace

int32_t TableGridRecognizer::GroupHorizontalLines() {
    const auto rows = GatherBands(
        horizontals, [](const tGridLine& l) { return l.top; },
        [](const tGridLine& l) { return l.left; });

    // Join the pieces of each row into segments.
    tGridLines joined;
    auto finish = [&](tGridLine& seg) {
        if (HLen(seg) > 20) {
            joined.push_back(std::move(seg));
        } else {
            AppendIds(strayLineIds, seg);
            Count(GridCounter::GridShortHorizontalSegments);
        }
    };
    for (const tGridLines& row : rows) {
        tGridLine seg = row.front();
        for (size_t i = 1; i < row.size(); ++i) {
            const tGridLine& q = row[i];
            if (int64_t{q.left} - seg.right >= 40) {
                finish(seg);
                seg = q;
            } else {
                UniteBounds(seg, q);
                AppendIds(seg, q);
            }
        }
        finish(seg);
    }
    if (joined.empty()) {
        horizontals.clear();
        return 0;
    }

    // Merge with the previous line. From here on the join tolerance is the
    // fixed value of grouped lines, for the rest of this recognition.
    tolerances_.lineJoinTolerance = kGroupedLineJoinTolerance;
    tGridLines first{joined.front()};
    for (size_t i = 1; i < joined.size(); ++i) {
        tGridLine& q = joined[i];
        tGridLine& p = first.back();
        const int64_t dy = int64_t{q.top} - p.top;
        if (dy > 0 && dy < kGroupedLineJoinTolerance) {
            if (q.left >= p.right || p.left >= q.right || int64_t{q.top} - p.bottom >= 40) {
                first.push_back(std::move(q));
                continue;
            }
            const int64_t r = int64_t{HLen(p)} * 100 / HLen(q);
            if (r <= 30 || !p.SameColour(q)) {
                first.push_back(std::move(q));
            } else if (HLen(p) / HLen(q) < 17) {
                UniteBounds(p, q);
                AppendIds(p, q);
            }
            // else: a short line right next to a much longer one is dropped.
        } else if (dy == 0 && q.left <= p.left && q.right >= p.right) {
            p.left = q.left;
            p.top = std::min(p.top, q.top);
            p.right = std::max(p.right, q.right);
            p.bottom = std::max(p.bottom, q.bottom);
            AppendNewIds(p, q);
        } else {
            first.push_back(std::move(q));
        }
    }

    // Merge with any earlier line close enough.
    const int64_t tol = tolerances_.lineJoinTolerance;
    tGridLines second;
    for (tGridLine& t : first) {
        bool placed = false;
        for (auto c = second.rbegin(); c != second.rend(); ++c) {
            if (int64_t{t.top} - c->top >= tol)
                break;
            if (t.left >= c->left - tol && t.left <= c->right + tol &&
                int64_t{t.top} - c->bottom < 40) {
                const int64_t r = int64_t{HLen(*c)} * 100 / HLen(t);
                if (r > 30 && c->SameColour(t)) {
                    UniteBounds(*c, t);
                    AppendNewIds(*c, t);
                    placed = true;
                }
                break;
            }
        }
        if (!placed)
            second.push_back(std::move(t));
    }
    horizontals = std::move(second);
    return 0;
}

int32_t TableGridRecognizer::GroupVerticalLines() {
    const auto columns = GatherBands(
        verticals, [](const tGridLine& l) { return l.left; },
        [](const tGridLine& l) { return l.top; });

    // Join the pieces of each column. A piece of another colour or width is
    // kept as a segment of its own rather than lost; the merge below then
    // decides whether it continues the column.
    tGridLines joined;
    for (const tGridLines& column : columns) {
        tGridLines segments;
        tGridLines others;
        tGridLine seg = column.front();
        for (size_t i = 1; i < column.size(); ++i) {
            const tGridLine& q = column[i];
            if (int64_t{q.top} - seg.bottom >= 40) {
                segments.push_back(std::move(seg));
                seg = q;
            } else if (q.SameColour(seg) && std::abs(int64_t{q.Width()} - seg.Width()) <= 20) {
                UniteBounds(seg, q);
                AppendNewIds(seg, q);
            } else {
                others.push_back(q);
            }
        }
        segments.push_back(std::move(seg));
        if (!others.empty()) {
            segments.insert(segments.end(), others.begin(), others.end());
            std::stable_sort(segments.begin(), segments.end(),
                             [](const tGridLine& a, const tGridLine& b) { return a.top < b.top; });
        }
        for (tGridLine& s : segments) {
            if (VLen(s) > 20)
                joined.push_back(std::move(s));
        }
    }
    if (joined.empty()) {
        verticals.clear();
        return 0;
    }

    const int64_t tol = tolerances_.lineJoinTolerance;
    tGridLines first{joined.front()};
    for (size_t i = 1; i < joined.size(); ++i) {
        tGridLine& s = joined[i];
        tGridLine& p = first.back();
        const int64_t d = int64_t{s.left} - p.left;
        bool merge = false;
        if (d > 0 && d < tol) {
            merge = std::abs(int64_t{p.top} - s.top) < tol &&
                    std::abs(int64_t{p.right} - s.right) < tol &&
                    std::abs(int64_t{p.bottom} - s.bottom) < tol && int64_t{s.left} - p.right < 40;
        } else if (d == 0) {
            merge = (s.top <= p.top && s.bottom >= p.bottom) ||
                    (int64_t{s.right} - p.right <= 10 && s.top >= p.top &&
                     int64_t{s.top} - p.bottom <= 45);
        }
        if (merge) {
            UniteBounds(p, s);
            AppendNewIds(p, s);
        } else {
            first.push_back(std::move(s));
        }
    }

    tGridLines second;
    int checks = 0;
    for (tGridLine& t : first) {
        bool append = true;
        for (auto c = second.rbegin(); c != second.rend(); ++c) {
            if (int64_t{t.left} - c->left >= tol) {
                ++checks;
                break;
            }
            if (t.top >= c->top - tol && t.top <= c->bottom + tol &&
                int64_t{t.left} - c->right < 40) {
                ++checks;
                if (c->SameColour(t) && t.right == c->right) {
                    UniteBounds(*c, t);
                    AppendNewIds(*c, t);
                }
                append = false;  // merged, or dropped beside a line of another kind
                break;
            }
            ++checks;
        }
        if (append)
            second.push_back(std::move(t));
    }
    if (checks > 0)
        Count(GridCounter::GridVerticalMergeChecks, checks);
    verticals = std::move(second);
    return 0;
}

}  // namespace orvel::layout
