// The cell-grid builder: groups a table's cell frames into rows, finds the
// column positions and row bands, numbers the cells, works out their spans
// and accepts the grid when the cells cover every band exactly.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "layout/cell_grid.h"
#include "layout/grid_tolerances.h"

namespace orvel::layout {
namespace {

// Widens r to enclose the given rectangle; when empty is true the rectangle replaces r's bounds
// instead, since the -1 defaults would otherwise win every min.
template <typename Rect>
void Grow(Rect& r, int32_t left, int32_t top, int32_t right, int32_t bottom, bool empty) {
    if (empty) {
        r.left = left;
        r.top = top;
        r.right = right;
        r.bottom = bottom;
        return;
    }
    r.left = std::min(r.left, left);
    r.top = std::min(r.top, top);
    r.right = std::max(r.right, right);
    r.bottom = std::max(r.bottom, bottom);
}

// Sorted distinct values, each dropped when within `gap` of the last kept one.
std::vector<int32_t> Positions(std::vector<int32_t> values, int64_t gap) {
    // Each value is compared with the last kept value, not the last seen one: with gap 60, {100,
    // 140, 170, 300} keeps 100, drops 140 (40 away), keeps 170 (70 away) and keeps 300.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<int32_t> kept;
    for (int32_t v : values) {
        if (kept.empty() || int64_t{v} - kept.back() > gap)
            kept.push_back(v);
    }
    return kept;
}

}  // namespace

// Copies the frame's bounds and four borders; column and row stay -1 and both spans stay 1 until
// the builder numbers the cell.
tGridCell tGridCell::FromFrame(const tCellFrame& f) {
    tGridCell c;
    c.left = f.left;
    c.top = f.top;
    c.right = f.right;
    c.bottom = f.bottom;
    c.frame = f;
    c.leftBorder = f.leftBorder;
    c.topBorder = f.topBorder;
    c.rightBorder = f.rightBorder;
    c.bottomBorder = f.bottomBorder;
    return c;
}

// Rows are searched in order and the first whose top lies strictly within tolerance wins; a row's
// top is the smallest top placed in it so far. Only a new row grows the grid's bounds, from its
// first cell; cells joining an existing row grow just that row, which is why SetGridWidth later
// compares rows against the grid.
void PlaceCellInGrid(tCellGrid& grid, tGridCell cell, int32_t tolerance) {
    for (tGridRow& row : grid.rows) {
        if (std::abs(int64_t{row.top} - cell.top) < tolerance) {
            Grow(row, cell.left, cell.top, cell.right, cell.bottom, false);
            // Inserting before the first cell with a greater left keeps cells of equal left in
            // arrival order.
            auto at = std::find_if(row.cells.begin(), row.cells.end(),
                                   [&](const tGridCell& c) { return c.left > cell.left; });
            row.cells.insert(at, std::move(cell));
            return;
        }
    }
    tGridRow row;
    Grow(row, cell.left, cell.top, cell.right, cell.bottom, true);
    row.cells.push_back(std::move(cell));
    const bool first = grid.rows.empty();
    Grow(grid, row.left, row.top, row.right, row.bottom, first);
    // Same rule for rows: a new row goes after every row of equal top.
    auto at = std::find_if(grid.rows.begin(), grid.rows.end(),
                           [&](const tGridRow& r) { return r.top > row.top; });
    grid.rows.insert(at, std::move(row));
}

bool CellGridBuilder::Build(const std::vector<tCellFrame>& cells, double scale,
                            GridCounterSink* counters) {
    cells_ = cells;
    grid_ = tCellGrid{};
    scale_ = scale;
    counters_ = counters;
    ArrangeCells();
    // Order matters: TrimRowBottoms must run before RowsAbut so each row ends at its smallest cell
    // bottom, and ApplyRowBands runs only after the check because it overwrites row tops and
    // bottoms with band positions.
    TrimRowBottoms();
    if (!RowsAbut()) {
        if (counters_ != nullptr)
            counters_->Increment(GridCounter::GridCellGridsRejected, 1);
        status_ = 2;
        return false;
    }
    ApplyRowBands();
    const bool ok = Validate();
    // The return value is Validate's result alone, while status 1 also needs more than one cell
    // frame, so a single-cell table returns true with status 2.
    status_ = ok && cells_.size() > 1 ? 1 : 2;
    return ok;
}

// Placement, row numbering, column bands and row bands always run; spans, width and the copies of
// frames and bands into the grid happen only when every cell got both a row and a column.
// Otherwise grid_.cellFrames and its band lists stay empty and every span stays 1.
void CellGridBuilder::ArrangeCells() {
    for (const tCellFrame& f : cells_)
        PlaceCell(f);
    NumberRows();
    BuildColumnBands();
    BuildRowBands();
    if (AllCellsPlaced()) {
        ComputeColumnSpans();
        ComputeRowSpans();
        SetGridWidth();
        grid_.cellFrames = cells_;
        grid_.columnBands = columnBands_;
        grid_.rowBands = rowBands_;
    }
}

void CellGridBuilder::PlaceCell(const tCellFrame& f) {
    // The tolerance is recomputed from kRowMatchTwips and the build's scale on every placement,
    // overwriting the member's default of 105.
    rowMatchTolerance_ = ScaleTolerance(kRowMatchTwips, scale_);
    PlaceCellInGrid(grid_, tGridCell::FromFrame(f), rowMatchTolerance_);
}

// A cell's row is first its grid row's index; BuildRowBands later replaces it with a band index
// for cells whose top starts a band.
void CellGridBuilder::NumberRows() {
    for (size_t i = 0; i < grid_.rows.size(); ++i) {
        for (tGridCell& c : grid_.rows[i].cells)
            c.row = static_cast<int32_t>(i);
    }
}

// Rewrites a coordinate in every row, cell and cell border: a rectangle's left is replaced if it
// matches, otherwise its right, never both. The frames in cells_ are not touched.
void CellGridBuilder::ReplaceColumnCoordinate(int32_t oldValue, int32_t newValue) {
    auto replace = [&](auto& r) {
        if (r.left == oldValue) {
            r.left = newValue;
        } else if (r.right == oldValue) {
            r.right = newValue;
        }
    };
    for (tGridRow& row : grid_.rows) {
        replace(row);
        for (tGridCell& c : row.cells) {
            replace(c);
            replace(c.leftBorder);
            replace(c.topBorder);
            replace(c.rightBorder);
            replace(c.bottomBorder);
        }
    }
}

void CellGridBuilder::BuildColumnBands() {
    std::vector<int32_t> lefts;
    for (const tCellFrame& f : cells_)
        lefts.push_back(f.left);
    std::sort(lefts.begin(), lefts.end());
    lefts.erase(std::unique(lefts.begin(), lefts.end()), lefts.end());
    std::vector<int32_t> xs;
    for (int32_t v : lefts) {
        // Lefts within 60 of the last kept column are merged into it: lefts 1000, 1040, 2000 give
        // columns 1000 and 2000, with 1040 rewritten to 1000 throughout the rows.
        if (!xs.empty() && int64_t{v} - xs.back() <= 60) {
            ReplaceColumnCoordinate(v, xs.back());
        } else {
            xs.push_back(v);
        }
    }

    const tGridRow* templateRow = nullptr;
    for (size_t i = 0; i < grid_.rows.size(); ++i) {
        tGridRow& row = grid_.rows[i];
        // A row with one cell per column is complete and numbers its cells by position; the last
        // such row in top order becomes the template for column widths. Every other row is listed
        // for band matching and span work.
        if (row.cells.size() == xs.size()) {
            row.complete = 1;
            for (size_t k = 0; k < row.cells.size(); ++k) {
                row.cells[k].column = static_cast<int32_t>(k);
            }
            templateRow = &row;
        } else {
            incompleteRows_.push_back(static_cast<int32_t>(i));
        }
    }

    for (size_t k = 0; k < xs.size(); ++k) {
        int32_t width = -1;
        if (templateRow != nullptr) {
            width = templateRow->cells[k].right - templateRow->cells[k].left;
        } else {
            for (const tCellFrame& f : cells_) {
                if (f.left == xs[k] && (width == -1 || f.right - f.left < width)) {
                    width = f.right - f.left;
                }
            }
        }
        columnBands_.emplace_back(xs[k], width);
    }
    FitColumnWidths();
    MarkExactColumnCells();

    // Cells of incomplete rows get the column whose band starts exactly at their left; a cell
    // matching none keeps -1, which makes AllCellsPlaced fail.
    for (int32_t i : incompleteRows_) {
        for (tGridCell& c : grid_.rows[static_cast<size_t>(i)].cells) {
            for (size_t k = 0; k < columnBands_.size(); ++k) {
                if (columnBands_[k].first == c.left) {
                    c.column = static_cast<int32_t>(k);
                    break;
                }
            }
        }
    }
}

// The gap g starts as the one between the first two bands and is lowered only by smaller positive
// gaps; each band that runs into its successor is shortened to end g before it. Bands (0,900),
// (1000,700), (1600,400): g is 100, and the second band becomes 1600 - 1000 - 100 = 500 wide.
void CellGridBuilder::FitColumnWidths() {
    auto& b = columnBands_;
    if (b.size() < 2)
        return;
    int64_t g = int64_t{b[1].first} - (int64_t{b[0].first} + b[0].second);
    for (size_t i = 2; i < b.size(); ++i) {
        const int64_t gap = int64_t{b[i].first} - (int64_t{b[i - 1].first} + b[i - 1].second);
        if (gap > 0 && gap < g)
            g = gap;
    }
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        if (int64_t{b[i].first} + b[i].second > b[i + 1].first) {
            b[i].second = static_cast<int32_t>(int64_t{b[i + 1].first} - b[i].first - g);
        }
    }
}

// A cell whose left and width equal one band exactly is marked as spanning one column, so
// ComputeColumnSpans leaves it alone when it is the lone or last cell of its row.
void CellGridBuilder::MarkExactColumnCells() {
    for (tGridRow& row : grid_.rows) {
        for (tGridCell& c : row.cells) {
            for (const tBand& band : columnBands_) {
                if (band.first == c.left && band.second == c.right - c.left) {
                    c.columnSpanFixed = 1;
                    break;
                }
            }
        }
    }
}

// Row tops within 60 of the previous kept top are dropped as positions; the
// cells keep their coordinates and the row number NumberRows gave them.
void CellGridBuilder::BuildRowBands() {
    std::vector<int32_t> tops;
    for (const tCellFrame& f : cells_)
        tops.push_back(f.top);
    for (int32_t y : Positions(std::move(tops), 60))
        rowBands_.emplace_back(y, 0);

    // Each band reaches the next band's top and the last reaches the grid's bottom: tops 0, 500,
    // 900 with bottom 1300 give heights 500, 400, 400.
    for (size_t i = 0; i < rowBands_.size(); ++i) {
        const int64_t end = i + 1 < rowBands_.size() ? rowBands_[i + 1].first : grid_.bottom;
        rowBands_[i].second = static_cast<int32_t>(end - rowBands_[i].first);
    }
    // A cell whose top and height match a band exactly is fixed at one row, unless a cell in a
    // later grid row ends at the same bottom; then ComputeRowSpans still considers it.
    for (size_t r = 0; r < grid_.rows.size(); ++r) {
        for (tGridCell& c : grid_.rows[r].cells) {
            const bool fits = std::any_of(rowBands_.begin(), rowBands_.end(), [&](const tBand& b) {
                return b.first == c.top && b.second == c.bottom - c.top;
            });
            if (!fits)
                continue;
            bool laterEndsHere = false;
            for (size_t later = r + 1; later < grid_.rows.size() && !laterEndsHere; ++later) {
                for (const tGridCell& o : grid_.rows[later].cells) {
                    if (o.bottom == c.bottom) {
                        laterEndsHere = true;
                        break;
                    }
                }
            }
            if (!laterEndsHere)
                c.rowSpanFixed = 1;
        }
    }
    for (tGridRow& row : grid_.rows) {
        for (tGridCell& c : row.cells) {
            for (size_t k = 0; k < rowBands_.size(); ++k) {
                if (rowBands_[k].first == c.top) {
                    c.row = static_cast<int32_t>(k);
                    break;
                }
            }
        }
    }
}

bool CellGridBuilder::AllCellsPlaced() const {
    for (const tGridRow& row : grid_.rows) {
        for (const tGridCell& c : row.cells) {
            if (c.row == -1 || c.column == -1)
                return false;
        }
    }
    return true;
}

// Only incomplete rows get spans here; cells of complete rows keep span 1.
void CellGridBuilder::ComputeColumnSpans() {
    const auto nb = static_cast<int32_t>(columnBands_.size());
    auto bandEnd = [&](int32_t k) {
        const tBand& b = columnBands_[static_cast<size_t>(k)];
        return int64_t{b.first} + b.second;
    };
    for (int32_t ri : incompleteRows_) {
        tGridRow& row = grid_.rows[static_cast<size_t>(ri)];
        // A lone cell spans from its column to the band whose end equals its right: with band ends
        // 1000, 2000, 3000, 4000, a column-0 cell with right 3000 spans 3. If no band end matches,
        // counting runs to the last band and the span is one more than that count.
        if (row.cells.size() == 1) {
            tGridCell& c = row.cells.front();
            if (c.columnSpanFixed != 0)
                continue;
            int32_t count = 0;
            for (int32_t k = std::max(c.column, 0); k < nb && bandEnd(k) != c.right; ++k)
                ++count;
            c.columnSpan = 1 + count;
            continue;
        }
        // Between neighbours a cell first spans the column distance to the next cell, then is cut
        // back to the nearest in-between column where a cell of any row sits horizontally between
        // the two; the descending loop leaves the smallest such column. Columns 0 and 3 with a
        // column-1 cell between them give span 1.
        for (size_t i = 0; i + 1 < row.cells.size(); ++i) {
            tGridCell& p = row.cells[i];
            const tGridCell& n = row.cells[i + 1];
            const int32_t d = n.column - p.column;
            if (d <= 1)
                continue;
            p.columnSpan = d;
            for (int32_t col = n.column - 1; col > p.column; --col) {
                for (const tGridRow& other : grid_.rows) {
                    for (const tGridCell& q : other.cells) {
                        if (q.column == col && q.left >= p.right && n.left >= q.right) {
                            p.columnSpan = col - p.column;
                        }
                    }
                }
            }
        }
        // The last cell spans to the first band starting at or after e, where e begins at its
        // right and is pushed past each vertically overlapping cell to its right, over nb passes;
        // a, lowered once per such cell, is used only when no band starts there. Column 1 with
        // right 2000, bands at 0, 1000, 2000, 3000 and no neighbours gives span 1.
        tGridCell& last = row.cells.back();
        if (last.column >= nb || last.columnSpanFixed != 0)
            continue;
        int32_t a = nb - last.column;
        int64_t e = last.right;
        for (int32_t scan = 0; scan < nb; ++scan) {
            for (size_t r = 0; r < grid_.rows.size() && r < rowBands_.size(); ++r) {
                for (const tGridCell& q : grid_.rows[r].cells) {
                    const int64_t overlap =
                        int64_t{std::min(q.bottom, last.bottom)} - std::max(q.top, last.top);
                    if (q.left >= e && overlap > 0) {
                        e = q.right;
                        --a;
                    }
                }
            }
        }
        int32_t first = -1;
        for (int32_t k = 0; k < nb; ++k) {
            if (columnBands_[static_cast<size_t>(k)].first >= e) {
                first = k;
                break;
            }
        }
        last.columnSpan = first >= 0 ? first - last.column : a;
    }
}

// Cells are grouped by column in grid-row order, so each list runs top to bottom; cells with an
// out-of-range column are skipped.
void CellGridBuilder::ComputeRowSpans() {
    const auto nrb = static_cast<int32_t>(rowBands_.size());
    const auto nrows = static_cast<int32_t>(grid_.rows.size());
    std::vector<std::vector<tGridCell*>> columns(columnBands_.size());
    for (tGridRow& row : grid_.rows) {
        for (tGridCell& c : row.cells) {
            if (c.column >= 0 && static_cast<size_t>(c.column) < columns.size()) {
                columns[static_cast<size_t>(c.column)].push_back(&c);
            }
        }
    }
    for (auto& list : columns) {
        if (list.empty())
            continue;
        // A lone cell counts bands from its row until one ends no more than one unit short of its
        // bottom: bands (0,500), (500,400), (900,400) and a row-0 cell with bottom 900 count one
        // band, giving span 2.
        if (list.size() == 1) {
            tGridCell& c = *list.front();
            if (c.rowSpanFixed != 0)
                continue;
            int32_t count = 0;
            for (int32_t k = std::max(c.row, 0); k < nrb; ++k) {
                const tBand& b = rowBands_[static_cast<size_t>(k)];
                if (int64_t{b.first} + b.second + 1 >= c.bottom)
                    break;
                ++count;
            }
            c.rowSpan = 1 + count;
            continue;
        }
        // c outlives the loop: afterwards it holds the last pair's row distance, possibly
        // narrowed, and limits which covering cell may set the last cell's span.
        int32_t c = 0;
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            tGridCell& p = *list[i];
            const tGridCell& n = *list[i + 1];
            c = n.row - p.row;
            if (c <= 1 || p.rowSpanFixed != 0)
                continue;
            // Descending, so the nearest in-between row holding a cell vertically between p and n
            // is the one that sets c last.
            for (int32_t r = n.row - 1; r > p.row; --r) {
                if (r < 0 || r >= nrows)
                    continue;
                for (const tGridCell& q : grid_.rows[static_cast<size_t>(r)].cells) {
                    if (q.row == r && q.top >= p.bottom && n.top >= q.bottom)
                        c = r - p.row;
                }
            }
            if (c > 1)
                p.rowSpan = c;
        }
        tGridCell& last = *list.back();
        if (last.rowSpanFixed != 0)
            continue;
        // Later cells whose horizontal extent contains the last cell's count as covering; each no
        // farther than c sets the span to its row distance when that exceeds 1, and lowers c.
        bool covering = false;
        for (int32_t r = last.row + 1; r < nrows; ++r) {
            if (r < 0)
                continue;
            for (const tGridCell& q : grid_.rows[static_cast<size_t>(r)].cells) {
                if (q.left > last.left || q.right < last.right)
                    continue;
                covering = true;
                const int32_t d = q.row - last.row;
                if (d <= c) {
                    if (d > 1)
                        last.rowSpan = d;
                    c = d;
                }
            }
        }
        // With nothing covering and more than one row left, the span starts at the rows remaining
        // and drops by one for each horizontally overlapping cell found at or below the advancing
        // edge, over nrows passes.
        if (covering || nrows - last.row <= 1)
            continue;
        int32_t span = nrows - last.row;
        int64_t edge = last.bottom;
        for (int32_t scan = 0; scan < nrows; ++scan) {
            for (const tGridRow& row : grid_.rows) {
                for (const tGridCell& q : row.cells) {
                    const int64_t overlap =
                        int64_t{std::min(q.right, last.right)} - std::max(q.left, last.left);
                    if (q.top >= edge && overlap > 0) {
                        edge = q.bottom;
                        --span;
                    }
                }
            }
        }
        last.rowSpan = span;
    }
}

// Moves the grid's right out to its widest row, since rows can outgrow the grid; width stays -1
// when no row is wider than the grid's own bounds.
void CellGridBuilder::SetGridWidth() {
    int64_t w = int64_t{grid_.right} - grid_.left;
    for (const tGridRow& row : grid_.rows) {
        const int64_t rw = int64_t{row.right} - row.left;
        if (rw > w) {
            grid_.width = static_cast<int32_t>(rw);
            grid_.right = row.right;
            w = rw;
        }
    }
}

// A row's bottom starts as the largest bottom of its cells; this lowers it to the smallest, so a
// row holding spanning cells still ends where its one-row cells do.
void CellGridBuilder::TrimRowBottoms() {
    for (tGridRow& row : grid_.rows) {
        for (const tGridCell& c : row.cells)
            row.bottom = std::min(row.bottom, c.bottom);
    }
}

// A row containing any cell of span 1 must end exactly where the next row begins; rows made only
// of spanning cells, and the last row, are not checked. When ArrangeCells skipped span work all
// spans are 1, so every row is checked.
bool CellGridBuilder::RowsAbut() {
    for (size_t i = 0; i + 1 < grid_.rows.size(); ++i) {
        const tGridRow& row = grid_.rows[i];
        const bool single = std::any_of(row.cells.begin(), row.cells.end(),
                                        [](const tGridCell& c) { return c.rowSpan == 1; });
        if (single && row.bottom != grid_.rows[i + 1].top)
            return false;
    }
    return true;
}

// Rows and bands pair by index; rows beyond the band count keep their measured bounds.
void CellGridBuilder::ApplyRowBands() {
    for (size_t i = 0; i < grid_.rows.size() && i < rowBands_.size(); ++i) {
        grid_.rows[i].top = rowBands_[i].first;
        grid_.rows[i].bottom = rowBands_[i].first + rowBands_[i].second;
    }
}

// Bands of 150 or less are dropped from the builder's lists only; the grid's copies made in
// ArrangeCells keep them. A grid needs at least two column bands or two row bands.
bool CellGridBuilder::Validate() {
    std::erase_if(columnBands_, [](const tBand& b) { return b.second <= 150; });
    std::erase_if(rowBands_, [](const tBand& b) { return b.second <= 150; });
    if (columnBands_.size() < 2 && rowBands_.size() < 2)
        return false;

    const auto nrb = static_cast<int64_t>(rowBands_.size());
    // Every row band must be covered by column spans totalling exactly the column-band count: with
    // three column bands, cells of spans 1 and 2 in a band pass, and a cell of row span 2 adds its
    // column span to both bands it covers.
    std::vector<int64_t> coverage(rowBands_.size(), 0);
    for (const tGridRow& row : grid_.rows) {
        for (const tGridCell& c : row.cells) {
            if (c.row < 0 || c.row >= nrb)
                break;
            for (int64_t r = c.row; r < nrb && r < int64_t{c.row} + std::max(c.rowSpan, 1); ++r) {
                coverage[static_cast<size_t>(r)] += c.columnSpan;
            }
        }
    }
    const auto ncb = static_cast<int64_t>(columnBands_.size());
    if (std::any_of(coverage.begin(), coverage.end(), [&](int64_t v) { return v != ncb; })) {
        return false;
    }
    // A grid whose second row starts left of its first is rejected as well.
    return !(grid_.rows.size() >= 2 && grid_.rows[1].left < grid_.rows[0].left);
}

}  // namespace orvel::layout
