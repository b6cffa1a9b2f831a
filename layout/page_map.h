// The page occupancy map: a coarse grid of 20 x 20 twip cells in which text
// runs and ruling lines are marked, empty margins found and text cells grown
// into rectangular regions whose reach follows the page's dominant font
// size.
//
// Every cell range the map writes is clipped to the grid, so objects at or
// past the page edge (negative coordinates included) mark only the cells
// that exist.
#pragma once

#include <cstdint>
#include <vector>

#include "model/geometry.h"

namespace orvel::model {
class PDFObject;
class PDFStatistics;
}  // namespace orvel::model

namespace orvel::layout {

class PDFMap {
public:
    static constexpr int kCellSize = 20;
    enum Cell : uint8_t { kEmpty = 0, kText = 1, kRulingLine = 2, kMargin = 3, kRegion = 4 };

    PDFMap() = default;
    virtual ~PDFMap();
    PDFMap(const PDFMap&) = default;
    PDFMap& operator=(const PDFMap&) = default;

    // A zeroed grid of (width + 19) / 20 by (height + 19) / 20 cells for a
    // page of the given size in twips. False when a count is not positive
    // or memory fails.
    bool Create(int width, int height);
    // Marks a text run that is not positioned as a graphic and not blank;
    // other objects are ignored.
    void MarkObject(const model::PDFObject* object);
    // Marks a ruling line; nearly square or large rectangles are ignored,
    // and a line that would cross text is only counted as a conflict.
    void MarkRect(int x, int y, int width, int height);
    // Sets the cells of the inclusive cell rectangle that lie in the grid.
    void FillCells(int x0, int y0, int x1, int y1, int value);
    // Dominant size, margins and regions.
    void Analyze(model::PDFStatistics* statistics);
    void FindMargins();
    void GrowRegion(int x, int y);
    bool AddRegion(int left, int top, int right, int bottom);

    int GetRegionCount() const { return static_cast<int>(regions_.size()); }
    // The region in twips; false outside 0 .. count - 1.
    bool GetRegion(int index, model::tRect* out) const;

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    // The cell value, or -1 outside the grid.
    int GetCell(int x, int y) const;
    int GetFirstColumn() const { return first_column_; }
    int GetLastColumn() const { return last_column_; }
    int GetFirstRow() const { return first_row_; }
    int GetLastRow() const { return last_row_; }
    int GetConflicts() const { return conflicts_; }
    int GetDominantSize() const { return dominant_size_; }
    int64_t GetSizeTotal() const { return size_total_; }
    int64_t GetCharacters() const { return characters_; }

private:
    uint8_t& At(int x, int y) { return cells_[static_cast<std::size_t>(y) * width_ + x]; }
    uint8_t At(int x, int y) const { return cells_[static_cast<std::size_t>(y) * width_ + x]; }
    // The first non-empty cell of column x within rows top..bottom (or of row
    // y within columns left..right); -1 when there is none.
    int FirstInColumn(int x, int top, int bottom) const;
    int FirstInRow(int y, int left, int right) const;
    bool GrowStep(model::tRect* r) const;
    void ResolveOverlaps();

    std::vector<uint8_t> cells_;
    int width_ = 0;
    int height_ = 0;
    int first_column_ = 0;
    int first_row_ = 0;
    int last_column_ = -1;
    int last_row_ = -1;
    std::vector<model::tRect> regions_;  // cells, inclusive
    int conflicts_ = 0;
    int64_t size_total_ = 0;
    int dominant_size_ = 6;
    int64_t characters_ = 0;
};

}  // namespace orvel::layout
