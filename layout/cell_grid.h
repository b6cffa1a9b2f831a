// The cell grid of one recognised table: cells arranged into rows, column and
// row bands, spans, and the builder that makes it from a list of cell frames.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "layout/grid_counters.h"
#include "layout/grid_records.h"

namespace orvel::layout {

struct tGridCell {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;
    int32_t column = -1;
    int32_t row = -1;
    tCellFrame frame;
    tGridLine leftBorder;
    tGridLine topBorder;
    tGridLine rightBorder;
    tGridLine bottomBorder;
    uint8_t covered = 0;  // span grid only: a spanning cell covers this position
    int32_t columnSpan = 1;
    int32_t rowSpan = 1;
    uint8_t columnSpanFixed = 0;
    uint8_t rowSpanFixed = 0;

    static tGridCell FromFrame(const tCellFrame& f);
};

struct tGridRow {
    std::vector<tGridCell> cells;  // sorted by left
    int32_t left = -1;
    int32_t top = -1;
    int32_t right = -1;
    int32_t bottom = -1;
    int32_t complete = 0;
};

// (position, extent) pairs: (x, width) for columns, (y, height) for rows.
using tBand = std::pair<int32_t, int32_t>;

struct tCellGrid {
    int32_t left = -1;
    int32_t top = -1;
    int32_t right = -1;
    int32_t bottom = -1;
    std::vector<tCellFrame> cellFrames;
    std::vector<tGridRow> rows;  // sorted by top
    std::vector<tBand> rowBands;
    std::vector<tBand> columnBands;
    int32_t lineColourCount = 0;
    int32_t width = -1;
};

// Places a cell into the grid: into the first row whose top is within
// `tolerance` of the cell's, after the cells of equal left, or into a new row
// after the rows of equal top. Grows the row's and the grid's bounds.
void PlaceCellInGrid(tCellGrid& grid, tGridCell cell, int32_t tolerance);

// Builds one grid from a table's cell frames and accepts or rejects it.
class CellGridBuilder {
public:
    CellGridBuilder() = default;

    // Builds a new grid; afterwards status() is 1 (accepted) or 2 (rejected)
    // and TakeGrid() hands the grid over in either case.
    bool Build(const std::vector<tCellFrame>& cells, double scale, GridCounterSink* counters);

    int32_t status() const { return status_; }
    tCellGrid TakeGrid() { return std::move(grid_); }
    const tCellGrid& grid() const { return grid_; }

private:
    void ArrangeCells();
    void PlaceCell(const tCellFrame& f);
    void NumberRows();
    void BuildColumnBands();
    void ReplaceColumnCoordinate(int32_t oldValue, int32_t newValue);
    void FitColumnWidths();
    void MarkExactColumnCells();
    void BuildRowBands();
    bool AllCellsPlaced() const;
    void ComputeColumnSpans();
    void ComputeRowSpans();
    void SetGridWidth();
    void TrimRowBottoms();
    bool RowsAbut();
    void ApplyRowBands();
    bool Validate();

    std::vector<tCellFrame> cells_;
    tCellGrid grid_;
    std::vector<tBand> columnBands_;
    std::vector<tBand> rowBands_;
    std::vector<int32_t> incompleteRows_;
    double scale_ = 1.0;
    int32_t rowMatchTolerance_ = 105;
    int32_t status_ = 0;
    GridCounterSink* counters_ = nullptr;
};

}  // namespace orvel::layout
