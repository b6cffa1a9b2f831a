// Line sets for the line-grid recognizer tests: rules, ruled tables, and a
// counter sink that remembers what was counted.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "layout/table_grid_recognizer.h"

namespace orvel::layout::testing {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};

inline tGridLine Rect(int id, int left, int top, int right, int bottom, Rgb c = kBlack) {
    tGridLine l;
    l.top = top;
    l.left = left;
    l.right = right;
    l.bottom = bottom;
    l.red = c.r;
    l.green = c.g;
    l.blue = c.b;
    if (id >= 0)
        l.sourceIds.push_back(id);
    return l;
}

// A horizontal rule from x0 to x1 whose top is y.
inline tGridLine HRule(int id, int y, int x0, int x1, int thick = 10, Rgb c = kBlack) {
    return Rect(id, x0, y, x1, y + thick, c);
}

// A vertical rule from y0 to y1 whose left is x.
inline tGridLine VRule(int id, int x, int y0, int y1, int thick = 10, Rgb c = kBlack) {
    return Rect(id, x, y0, x + thick, y1, c);
}

// A fully ruled table: one horizontal rule per entry of ys across xs, one
// vertical rule per entry of xs down ys. Ids count up from `firstId`.
inline tGridLines RuledTable(int& nextId, const std::vector<int>& xs, const std::vector<int>& ys,
                             Rgb c = kBlack) {
    tGridLines out;
    for (int y : ys)
        out.push_back(HRule(nextId++, y, xs.front(), xs.back() + 10, 10, c));
    for (int x : xs)
        out.push_back(VRule(nextId++, x, ys.front(), ys.back() + 10, 10, c));
    return out;
}

inline std::vector<int> Ids(const tGridLines& lines) {
    std::vector<int> ids;
    for (const tGridLine& l : lines)
        ids.insert(ids.end(), l.sourceIds.begin(), l.sourceIds.end());
    return ids;
}

class CountingSink : public GridCounterSink {
public:
    void Increment(GridCounter counter, int by) override { counts[GridCounterName(counter)] += by; }
    int operator[](const std::string& name) const {
        auto it = counts.find(name);
        return it == counts.end() ? 0 : it->second;
    }
    std::map<std::string, int> counts;
};

}  // namespace orvel::layout::testing
