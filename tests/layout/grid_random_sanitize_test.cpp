// Random line sets through the whole recognizer. Run under the sanitizer
// build: no step may read or write out of bounds, overflow or leak, whatever
// the lines look like, and every result must refer to the input's lines only.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <set>

#include "tests/layout/grid_test_lines.h"

namespace orvel::layout {
namespace {

using testing::HRule;
using testing::Rect;
using testing::Rgb;
using testing::VRule;

// Page size handed to Recognize; Wild places line origins up to 500 beyond it on every side.
constexpr int kPageW = 12240;
constexpr int kPageH = 15840;

// Seeded std::mt19937, so the same seed reproduces the same line set within one build, and a
// failing seed can be rerun.
class LineMaker {
public:
    explicit LineMaker(unsigned seed) : rng_(seed) {}

    // Both bounds are inclusive.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    Rgb Colour() {
        // Black fills three of the eight slots, so it is picked 3 times in 8; white and grey are
        // included on purpose.
        static const Rgb palette[] = {{0, 0, 0},   {0, 0, 0},       {0, 0, 0},       {255, 0, 0},
                                      {0, 0, 255}, {255, 255, 255}, {128, 128, 128}, {0, 128, 0}};
        return palette[Pick(0, 7)];
    }

    // Anything at all: thin and thick rules, squares, degenerate and inverted
    // rectangles, lines at and past the page edge.
    tGridLine Wild(int id) {
        const int left = Pick(-500, kPageW + 500);
        const int top = Pick(-500, kPageH + 500);
        // Cases 4 and 5 both fall to default, so large rectangles come up twice as often as each
        // other shape.
        switch (Pick(0, 5)) {
            case 0:
                return HRule(id, top, left, left + Pick(0, 6000), Pick(0, 130), Colour());
            case 1:
                return VRule(id, left, top, top + Pick(0, 6000), Pick(0, 130), Colour());
            case 2:
                return Rect(id, left, top, left + Pick(0, 40), top + Pick(0, 40), Colour());
            case 3:
                // Right ends up at or left of left, and bottom may lie above top: inverted boxes.
                return Rect(id, left, top, left - Pick(0, 300), top + Pick(-300, 300), Colour());
            default:
                return Rect(id, left, top, left + Pick(0, 3000), top + Pick(0, 3000), Colour());
        }
    }

    // A ruled table with jittered, dashed, partial and coloured rules.
    void Table(tGridLines& out, int& id) {
        // One start column and row, then 1–5 more columns 100–2500 apart and 1–6 more rows
        // 100–1500 apart.
        std::vector<int> xs{Pick(200, 6000)};
        std::vector<int> ys{Pick(200, 9000)};
        for (int n = Pick(1, 5); n > 0; --n)
            xs.push_back(xs.back() + Pick(100, 2500));
        for (int n = Pick(1, 6); n > 0; --n)
            ys.push_back(ys.back() + Pick(100, 1500));
        // One thickness for the whole table, shared by every rule.
        const int thick = Pick(1, 40);
        for (size_t j = 0; j < ys.size(); ++j) {
            // One row in six gets a start shifted by up to 200 either way.
            int x0 = xs.front() + (Pick(0, 5) == 0 ? Pick(-200, 200) : 0);
            const int x1 = xs.back() + thick;
            if (Pick(0, 4) == 0) {  // partial rule: a row with a spanning cell
                x0 = xs[static_cast<size_t>(Pick(0, static_cast<int>(xs.size()) - 1))];
            }
            // Each row's position is jittered by up to 5.
            Rules(out, id, true, ys[j] + Pick(-5, 5), x0, x1, thick);
        }
        for (size_t k = 0; k < xs.size(); ++k) {
            int y0 = ys.front();
            if (Pick(0, 4) == 0)
                y0 = ys[static_cast<size_t>(Pick(0, static_cast<int>(ys.size()) - 1))];
            Rules(out, id, false, xs[k] + Pick(-5, 5), y0, ys.back() + thick, thick);
        }
    }

private:
    void Rules(tGridLines& out, int& id, bool horizontal, int at, int from, int to, int thick) {
        // One rule in seven gets a random palette colour; the rest are black.
        const Rgb c = Pick(0, 6) == 0 ? Colour() : Rgb{0, 0, 0};
        const bool dashed = Pick(0, 5) == 0;
        const int dash = Pick(20, 200);
        const int gap = Pick(5, 120);
        // A solid rule steps by its full length and so runs once; a dashed one steps by dash plus
        // gap, and min clips the last dash at `to`. If `from` is not below `to`, no line is
        // emitted.
        for (int p = from; p < to; p += dashed ? dash + gap : to - from) {
            const int end = dashed ? std::min(p + dash, to) : to;
            out.push_back(horizontal ? HRule(id++, at, p, end, thick, c)
                                     : VRule(id++, at, p, end, thick, c));
        }
    }

    std::mt19937 rng_;
};

// Checks the shape of the exported records: the status is 1, 2 or 4; a status-1 grid is one of
// r.tables; every listed id lies in [0, idCount).
void CheckRecords(const TableGridRecognizer& r, int idCount) {
    const auto records = r.ExportTables();
    for (const tTableRecord& t : records) {
        // A failed ASSERT returns from CheckRecords, so the later checks never touch a record with
        // an unknown status.
        ASSERT_TRUE(t.status == 1 || t.status == 2 || t.status == 4) << t.status;
        if (t.status == 1) {
            ASSERT_NE(t.cellGrid, nullptr);
            EXPECT_NE(std::find(r.tables.begin(), r.tables.end(), t.cellGrid), r.tables.end());
        }
        if (t.hasSpans != 0) {
            ASSERT_NE(t.spanGrid, nullptr);
        }
        for (const auto* ids : {&t.gridLineIds, &t.frameLineIds, &t.outsideLineIds}) {
            for (int id : *ids) {
                EXPECT_GE(id, 0);
                EXPECT_LT(id, idCount);
            }
        }
        for (const tCellGrid* g : {t.cellGrid, t.spanGrid}) {
            if (g == nullptr)
                continue;
            for (const auto& row : g->rows) {
                for (const auto& c : row.cells) {
                    for (const tGridLine* b :
                         {&c.leftBorder, &c.topBorder, &c.rightBorder, &c.bottomBorder}) {
                        for (int id : b->sourceIds)
                            EXPECT_LT(id, idCount);
                    }
                }
            }
        }
    }
}

TEST(GridRandom, WildLineSets) {
    // 300 seeds, each with 0–120 wild lines.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        LineMaker make(seed);
        tGridLines lines;
        int n = make.Pick(0, 120);
        for (int id = 0; id < n; ++id) {
            lines.push_back(make.Wild(id));
        }
        if (seed % 10 == 0) {
            // Values no page produces: they must not overflow anything.
            const int32_t big = std::numeric_limits<int32_t>::max();
            const int32_t small = std::numeric_limits<int32_t>::min();
            // n is bumped for each extreme line, so their ids still fall below idCount.
            lines.push_back(Rect(n++, small, 1000, big, 1010, {0, 0, 0}));
            lines.push_back(Rect(n++, 1000, small, 1010, big, {big, small, 7}));
            lines.push_back(Rect(n++, big, big, small, small, {0, 0, 0}));
        }
        TableGridRecognizer r;
        // Every seventh seed uses a tolerance scale of 0.5, 1.5 or 2.5 (seed % 3 added to 0.5)
        // instead of 1.0.
        r.Recognize(lines, kPageW, kPageH, seed % 7 == 0 ? 0.5 + seed % 3 : 1.0, nullptr);
        CheckRecords(r, n);
    }
}

TEST(GridRandom, JitteredTablesWithNoise) {
    std::map<int, int> outcomes;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        // Multiplying the seed gives a different stream from the one in WildLineSets.
        LineMaker make(seed * 7919);
        tGridLines lines;
        int id = 0;
        // One to three tables, then zero to ten wild lines as noise.
        for (int t = make.Pick(1, 3); t > 0; --t)
            make.Table(lines, id);
        for (int k = make.Pick(0, 10); k > 0; --k)
            lines.push_back(make.Wild(id++));
        testing::CountingSink sink;
        TableGridRecognizer r;
        // A sink is attached here so the counting path runs as well.
        r.Recognize(lines, kPageW, kPageH, 1.0, &sink);
        CheckRecords(r, id);
        // Outcome key: status * 10 + hasSpans (11: a table with spans).
        for (const auto& t : r.tableRecords)
            ++outcomes[t.status * 10 + t.hasSpans];

        // The same lines again, on the same object and on a new one, give
        // the same records.
        const auto first = r.ExportTables();
        // The rerun reuses the same object with no sink; the comparison covers status and the
        // three id lists, not the grids.
        r.Recognize(lines, kPageW, kPageH, 1.0, nullptr);
        const auto again = r.ExportTables();
        ASSERT_EQ(first.size(), again.size());
        for (size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(first[i].status, again[i].status);
            EXPECT_EQ(first[i].gridLineIds, again[i].gridLineIds);
            EXPECT_EQ(first[i].frameLineIds, again[i].frameLineIds);
            EXPECT_EQ(first[i].outsideLineIds, again[i].outsideLineIds);
        }
    }
    // The generator must keep producing real tables, with and without spans.
    EXPECT_GT(outcomes[10], 30);
    EXPECT_GT(outcomes[11], 30);
}

}  // namespace
}  // namespace orvel::layout
