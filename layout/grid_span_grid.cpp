// The span grid: a regular lattice over every distinct border position of an
// accepted grid, in which the positions a spanning cell covers are marked.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "layout/table_grid_recognizer.h"

namespace orvel::layout {

// Returns true as soon as one cell spans more than one row or column; a null grid counts as having
// no spans.
bool TableGridRecognizer::HasSpannedCells(const tCellGrid* grid) {
    if (grid == nullptr)
        return false;
    for (const tGridRow& row : grid->rows) {
        for (const tGridCell& c : row.cells) {
            if (c.rowSpan > 1 || c.columnSpan > 1)
                return true;
        }
    }
    return false;
}

// Searches by each cell's own row and column fields, not by its place in the vectors, and returns
// the first match's span in the asked direction, or 0 when no cell has that position. The grid is
// dereferenced without a null check.
int32_t TableGridRecognizer::GetCellSpan(const tCellGrid* grid, int32_t row, int32_t column,
                                         bool wantRows) {
    for (const tGridRow& r : grid->rows) {
        for (const tGridCell& c : r.cells) {
            if (c.row == row && c.column == column)
                return wantRows ? c.rowSpan : c.columnSpan;
        }
    }
    return 0;
}

// A linear search for the exact (row, column) pair, used for both the covered list and the anchor
// list.
bool TableGridRecognizer::IsCoveredPosition(
    const std::vector<std::pair<int32_t, int32_t>>& positions, int32_t row, int32_t column) {
    return std::find(positions.begin(), positions.end(), std::make_pair(row, column)) !=
           positions.end();
}

// Each cell contributes its top and left border, the last cell of a row also its right border, and
// every cell of the last row also its bottom border, so every border position of the grid appears
// at least once.
int32_t TableGridRecognizer::BuildSpanGrid(tCellGrid* span, const tCellGrid* grid) {
    // Border lists of the source grid.
    tGridLines hs;
    tGridLines vs;
    for (size_t r = 0; r < grid->rows.size(); ++r) {
        const tGridRow& row = grid->rows[r];
        const bool lastRow = r + 1 == grid->rows.size();
        for (size_t k = 0; k < row.cells.size(); ++k) {
            const tGridCell& c = row.cells[k];
            hs.push_back(c.topBorder);
            vs.push_back(c.leftBorder);
            if (k + 1 == row.cells.size())
                vs.push_back(c.rightBorder);
            if (lastRow)
                hs.push_back(c.bottomBorder);
        }
    }
    // Keeps the first line met for each key value and drops later ones with an equal key; the list
    // is moved from and then replaced, so the caller's lines are only valid through the result.
    auto firstOfEach = [](tGridLines& list, auto key) {
        tGridLines out;
        for (tGridLine& l : list) {
            if (std::none_of(out.begin(), out.end(),
                             [&](const tGridLine& o) { return key(o) == key(l); })) {
                out.push_back(std::move(l));
            }
        }
        list = std::move(out);
    };
    firstOfEach(hs, [](const tGridLine& l) { return l.top; });
    firstOfEach(vs, [](const tGridLine& l) { return l.left; });
    // Sorting comes after the de-duplication, so which line stands for a position depends on the
    // cells' order, not on the sort.
    std::stable_sort(hs.begin(), hs.end(), ByTopLeft);
    std::stable_sort(vs.begin(), vs.end(), ByLeftTop);
    // Snapping may move a vertical onto the mean position of its near neighbours and re-sort the
    // list.
    SnapColumnLines(vs);
    // Every horizontal is stretched to the grid's full width and every vertical to its full
    // height, so the lattice has no gaps.
    for (tGridLine& h : hs) {
        h.left = std::min(h.left, grid->left);
        h.right = std::max(h.right, grid->right);
    }
    for (tGridLine& v : vs) {
        v.top = std::min(v.top, grid->top);
        v.bottom = std::max(v.bottom, grid->bottom);
    }

    // The lattice.
    std::vector<tCellFrame> frames;
    // One frame per pair of adjacent horizontals and adjacent verticals: 3 distinct tops and 4
    // distinct lefts give 2 × 3 = 6 frames.
    for (size_t i = 0; i + 1 < hs.size(); ++i) {
        for (size_t k = 0; k + 1 < vs.size(); ++k) {
            tCellFrame f;
            f.top = hs[i].top;
            f.left = vs[k].left;
            f.right = vs[k + 1].left;
            f.bottom = hs[i + 1].top;
            f.leftBorder = vs[k];
            f.rightBorder = vs[k + 1];
            f.topBorder = hs[i];
            f.bottomBorder = hs[i + 1];
            // The copied borders are clipped to the frame, so each border covers only its own
            // lattice cell.
            for (tGridLine* b : {&f.leftBorder, &f.rightBorder}) {
                b->top = f.top;
                b->bottom = f.bottom;
            }
            for (tGridLine* b : {&f.topBorder, &f.bottomBorder}) {
                b->left = f.left;
                b->right = f.right;
            }
            frames.push_back(std::move(f));
        }
    }
    // Placing runs before the span marking, which relies on the placed rows and cells to exist.
    for (const tCellFrame& f : frames)
        PlaceCellInGrid(*span, tGridCell::FromFrame(f), 105);

    // Positions that the source grid's spanning cells anchor and cover.
    auto hasCell = [&](int64_t row, int64_t column) {
        // Range checks in 64 bits, so a row or column plus its span cannot overflow before the
        // comparison.
        return row >= 0 && column >= 0 && static_cast<size_t>(row) < span->rows.size() &&
               static_cast<size_t>(column) < span->rows[static_cast<size_t>(row)].cells.size();
    };
    std::vector<std::pair<int32_t, int32_t>> anchors;
    std::vector<std::pair<int32_t, int32_t>> covered;
    for (const tGridRow& row : grid->rows) {
        for (const tGridCell& w : row.cells) {
            if (w.rowSpan <= 1 && w.columnSpan <= 1)
                continue;
            // The anchor keeps the source cell's row and column numbers, which are then looked up
            // as indices into the lattice.
            anchors.emplace_back(w.row, w.column);
            for (int32_t a = 0; a < w.rowSpan; ++a) {
                for (int32_t b = 0; b < w.columnSpan; ++b) {
                    if (a == 0 && b == 0)
                        continue;
                    // Positions past the lattice's rows or a row's cells are dropped rather than
                    // recorded.
                    if (hasCell(int64_t{w.row} + a, int64_t{w.column} + b)) {
                        covered.emplace_back(w.row + a, w.column + b);
                    }
                }
            }
        }
    }

    span->cellFrames = std::move(frames);
    // Placing grows the grid's bounds only when a row opens; the lattice's
    // extent is that of all its rows.
    for (const tGridRow& row : span->rows) {
        span->left = std::min(span->left, row.left);
        span->top = std::min(span->top, row.top);
        span->right = std::max(span->right, row.right);
        span->bottom = std::max(span->bottom, row.bottom);
    }
    // The width is derived only after the bounds have been widened over every row.
    span->width = span->right - span->left;
    // Each lattice cell is renumbered to its index and its spans are marked fixed. A covered
    // position is flagged. An uncovered anchor takes the spans of the source cell with that row
    // and column, which are 0 if no such cell exists. Every other cell keeps the spans that
    // placing gave it.
    for (size_t j = 0; j < span->rows.size(); ++j) {
        tGridRow& row = span->rows[j];
        row.complete = 1;
        for (size_t k = 0; k < row.cells.size(); ++k) {
            tGridCell& c = row.cells[k];
            const auto rj = static_cast<int32_t>(j);
            const auto ck = static_cast<int32_t>(k);
            c.column = ck;
            c.row = rj;
            c.columnSpanFixed = 1;
            c.rowSpanFixed = 1;
            c.covered = IsCoveredPosition(covered, rj, ck) ? 1 : 0;
            if (c.covered == 0 && IsCoveredPosition(anchors, rj, ck)) {
                c.rowSpan = GetCellSpan(grid, rj, ck, true);
                c.columnSpan = GetCellSpan(grid, rj, ck, false);
            }
        }
    }
    return 0;
}

}  // namespace orvel::layout
