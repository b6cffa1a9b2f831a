// The line-grid table recognizer: finds ruled tables on a page from nothing
// but its horizontal and vertical ruling lines.
//
// Use: construct one recognizer per page, call Recognize() once, read the
// result with ExportTables() and build the tables from the exported grids
// before the recognizer goes away (it owns every grid it made).
//
// The working lists are public so that the single steps can be driven and
// inspected one by one; Recognize() runs them all in their fixed order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "layout/cell_grid.h"
#include "layout/grid_counters.h"
#include "layout/grid_records.h"
#include "layout/grid_tolerances.h"

namespace orvel::layout {

// The result for one candidate area.
struct tTableRecord {
    const tCellGrid* cellGrid = nullptr;  // owned by the recognizer; status 1 or 2
    int32_t status = 0;                // 1 table built, 2 cell grid rejected, 4 area not analysed
    std::vector<int32_t> gridLineIds;  // cell borders (ascending, distinct), then thin frame pieces
    std::vector<int32_t> frameLineIds;  // outer frame and lines taking part in no table
    tGridGroup group;
    uint8_t hasSpans = 0;
    const tCellGrid* spanGrid = nullptr;  // owned by the recognizer; when hasSpans
    std::vector<int32_t> outsideLineIds;  // this table's lines that reach past its borders
};

class TableGridRecognizer {
public:
    TableGridRecognizer() = default;
    TableGridRecognizer(const TableGridRecognizer&) = delete;
    TableGridRecognizer& operator=(const TableGridRecognizer&) = delete;

    // Runs the whole recognition for one page; true when a table was found.
    bool Recognize(const tGridLines& lines, int32_t pageWidth, int32_t pageHeight, double scale,
                   GridCounterSink* counters);
    // A copy of the table records, in order.
    std::vector<tTableRecord> ExportTables() const { return tableRecords; }

    const GridTolerances& tolerances() const { return tolerances_; }
    void SetCountersForTesting(GridCounterSink* counters) { counters_ = counters; }

    // Records and tolerances.
    int32_t ScaleTolerances(double scale);
    int32_t Reset();

    // Line preparation.
    int32_t DropWhiteLines(tGridLines& lines);
    int32_t CollectColourGroups(std::vector<tLineColourGroup>& out, const tGridLines& lines);
    int32_t SplitByOrientation(const tGridLines& lines);
    int32_t DropThickLines(tGridLines& hs, tGridLines& vs);
    int32_t MergePieces();
    int32_t CollectThicknesses(const tGridLines& lines, std::vector<int32_t>& out, int kind);
    int32_t Average(const std::vector<int32_t>& values);
    int32_t DropThickHorizontals(tGridLines& hs, const std::vector<int32_t>& a,
                                 const std::vector<int32_t>& b);
    int32_t DropThickVerticals(tGridLines& vs, const std::vector<int32_t>& a,
                               const std::vector<int32_t>& b);
    int32_t MergeTwinLines();
    int32_t MergeStackedLines();
    int32_t DropTinyLines(tGridLines& lines);
    double AverageSpacing(const tGridLines& lines, bool byTop);
    int32_t DropShortHorizontals(tGridLines& hs, const tGridLines& vs);
    int32_t JoinAcrossCrossings(tGridLines& hs, tGridLines& vs);
    int32_t KeepLinesReaching(tGridLines& lines, const tGridLines& others);
    int32_t KeepLinesReached(const tGridLines& others, tGridLines& lines);

    // Grid building.
    int32_t BuildGridsVerticalFirst(const std::vector<tGridRect>& areas);
    int32_t BuildGridsHorizontalFirst(const std::vector<tGridRect>& areas);
    int32_t FindHorizontalCuts(const tGridRect& area);
    int32_t FindVerticalCuts(const tGridRect& area);
    int32_t SplitArea(std::vector<tGridRect>& out, const tGridRect& area, const tGridLines& cuts);
    int32_t CollectHorizontalsInside(tGridLines& out, const tGridRect& area);
    int32_t CollectVerticalsInside(tGridLines& out, const tGridRect& area);

    // Line grouping.
    int32_t GroupHorizontalLines();
    int32_t GroupVerticalLines();

    // Table passes.
    int32_t BuildTables(std::vector<tGridGroup>& groups);
    int32_t BuildTableFromGroup(tGridGroup& group);
    int32_t FilterLineColours(tGridLines& lines, bool horizontal);
    int32_t SnapColumnLines(tGridLines& verticals);
    int32_t SnapRowLines(tGridLines& horizontals);
    int32_t MergeLinePieces(tGridLines& hs, tGridLines& vs);
    int32_t KeepDominantVerticalColour(const std::vector<tLineColourGroup>& groups, tGridLines& vs);
    int32_t JoinHorizontalRules(tGridLines& hs);
    int32_t FindCellFrames(std::vector<tCellFrame>& out, tGridLines& hs, tGridLines& vs);
    int32_t LinesBounds(int32_t bounds[4], const tGridLines& lines);
    int32_t AddMissingFrameLines(tGridLines& hs, tGridLines& vs, int32_t horizontalThickness,
                                 int32_t verticalThickness);
    int32_t AlignFrameEnds(tGridLines& hs, tGridLines& vs);
    int32_t DropFrameAndSmallCells(std::vector<tCellFrame>& cells);
    int32_t DropNestedCells(std::vector<tCellFrame>& cells);
    int32_t SplitCellsAtColumnGaps(std::vector<std::vector<tCellFrame>>& parts,
                                   const std::vector<tCellFrame>& cells);
    int32_t BuildCellGrid();
    int32_t CollectGridLines(tCellGrid* grid, tGridLines& out);
    int32_t CollectOutsideLineIds(const tCellGrid* grid, const tGridLines& gridLines);
    int32_t CollectGridLineIds();
    int32_t SplitFrameLineIds(tTableRecord& record);

    // Cell grid helpers.
    static bool HasSpannedCells(const tCellGrid* grid);
    int32_t BuildSpanGrid(tCellGrid* spanGrid, const tCellGrid* grid);
    static int32_t GetCellSpan(const tCellGrid* grid, int32_t row, int32_t column, bool wantRows);
    static bool IsCoveredPosition(const std::vector<std::pair<int32_t, int32_t>>& positions,
                                  int32_t row, int32_t column);

    // Working state of one recognition (see the steps for their use).
    std::vector<const tCellGrid*> tables;  // accepted grids
    std::vector<tTableRecord> tableRecords;
    int32_t status = 0;
    int32_t pageWidth = 0;
    int32_t pageHeight = 0;
    const tCellGrid* cellGrid = nullptr;  // grid built last
    std::vector<int32_t> gridLineIds;
    std::vector<int32_t> strayLineIds;
    tGridLines lines;
    tGridLines pieces;
    tGridLines horizontals;
    tGridLines verticals;
    tGridLines horizontalCuts;
    tGridLines verticalCuts;
    std::vector<tGridRect> regions;
    std::vector<tGridGroup> groups;
    std::vector<tCellFrame> cellFrames;
    std::vector<int32_t> outsideLineIds;

private:
    void Count(GridCounter counter, int by = 1);
    int32_t BuildGrids(const std::vector<tGridRect>& areas, bool verticalFirst);
    tCellGrid* NewGrid();

    GridTolerances tolerances_;
    GridCounterSink* counters_ = nullptr;
    // Every grid made during the recognition, accepted or rejected; the
    // pointers above and in the records point into these.
    std::vector<std::unique_ptr<tCellGrid>> ownedGrids_;
};

}  // namespace orvel::layout
