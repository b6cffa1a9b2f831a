// Ruled tables: a table is a domain that owns its cells; each cell has up to
// six border records, a content domain for the page objects inside it,
// spans and a position in the recognizer's grid. The table detectors build
// tables through AddCell and the current-cell setters; the engine reads a
// finished table row by row through SelectCell and the current-cell getters.
//
// The per-cell passes that run layout analysis inside the cells
// (row shading, cell paragraphs, placement, blank lines) live with the
// layout passes (layout/regions_flow_cells.h); this class gives them the
// cells and their rectangles.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/objects/object_domain.h"

namespace orvel::model {

// One ruling line held by value: the colour and the rectangle are read,
// the other fields travel along as the table grammar copied them.
struct tCellBorder {
    int index = -1;
    int sequence = 0;
    int colour = 0;  // 0x00BBGGRR
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The summary of one cell, field for field the writer interface's cell
// record (the engine copies it across after making the edges relative to
// the table).
struct TableCellInfo {
    int32_t left = 0;
    int32_t right = 0;
    int32_t shading = -1;
    bool hasLeft = false;
    bool hasTop = false;
    bool hasRight = false;
    bool hasBottom = false;
    int32_t leftWidth = 0;
    int32_t topWidth = 0;
    int32_t rightWidth = 0;
    int32_t bottomWidth = 0;
    int32_t leftColor = 0;
    int32_t topColor = 0;
    int32_t rightColor = 0;
    int32_t bottomColor = 0;
    int32_t rowSpan = 1;
    int32_t columnSpan = 1;
    bool mergedAbove = false;
};

class CTableCell {
public:
    CTableCell(int row, int column);
    virtual ~CTableCell() = default;
    CTableCell(const CTableCell&) = delete;
    CTableCell& operator=(const CTableCell&) = delete;

    int GetRow() const { return row_; }
    int GetColumn() const { return column_; }

    void SetCornerLines(const tCellBorder& a, const tCellBorder& b);
    void SetTopBorder(const tCellBorder& border);
    void SetLeftBorder(const tCellBorder& border);
    void SetRightBorder(const tCellBorder& border);
    // Also cuts a top border that reaches down to the new bottom border to
    // end 30 twips above it.
    void SetBottomBorder(const tCellBorder& border);
    void FillMissingBottomBorder(int thickness, int colour);
    // The grammar's check that the corner lines continue the left and top
    // borders.
    bool IsConsistent() const;

    // Union of every present border and corner line; Empty() when none.
    void GetBounds(tRect* out) const;
    void GetBorderBounds(tRect* in_out) const;
    void GetInnerRect(tRect* out) const;
    void GetCenterLines(tRect* out) const;
    int GetHeight() const;
    bool GetTopLeft(int* x, int* y) const;
    PDFObjectDomain* GetContent() { return &content_; }
    const PDFObjectDomain* GetContent() const { return &content_; }
    // The document and statistics of the cell's content (see PDFPassContext).
    void SetDocument(PDFDocumentState* document) { content_.SetDocument(document); }
    void SetContext(const PDFPassContext& context) { content_.SetContext(context); }
    PDFDocumentState* GetDocument() const { return content_.GetDocument(); }
    void GetInfo(TableCellInfo* out) const;
    std::unique_ptr<CTableCell> Clone() const;

    void SetRowSpan(int n) { row_span_ = n; }
    void SetColumnSpan(int n) { column_span_ = n; }
    int GetRowSpan() const { return row_span_; }
    int GetColumnSpan() const { return column_span_; }
    void SetGridRow(int n) { grid_row_ = n; }
    void SetGridColumn(int n) { grid_column_ = n; }
    int GetGridRow() const { return grid_row_; }
    int GetGridColumn() const { return grid_column_; }
    void SetMerged(bool flag) { merged_ = flag; }
    bool IsMerged() const { return merged_; }

    bool HasCornerLines() const { return has_corner_lines_; }
    bool HasTopBorder() const { return has_top_; }
    bool HasLeftBorder() const { return has_left_; }
    bool HasRightBorder() const { return has_right_; }
    bool HasBottomBorder() const { return has_bottom_; }
    const tCellBorder& TopBorder() const { return top_; }
    const tCellBorder& LeftBorder() const { return left_; }
    const tCellBorder& RightBorder() const { return right_; }
    const tCellBorder& BottomBorder() const { return bottom_; }

private:
    static void ExtendByBorder(tRect* r, const tCellBorder& b);

    int row_;
    int column_;
    tCellBorder corner_a_{};
    tCellBorder corner_b_{};
    tCellBorder left_{};
    tCellBorder top_{};
    tCellBorder right_{};
    tCellBorder bottom_{};
    bool has_corner_lines_ = false;
    bool has_top_ = false;
    bool has_left_ = false;
    bool has_right_ = false;
    bool has_bottom_ = false;
    PDFObjectDomain content_;
    int column_span_ = 1;
    int row_span_ = 1;
    int grid_column_ = 0;
    int grid_row_ = 0;
    bool merged_ = false;
};

class PDFTable : public PDFObjectDomain {
public:
    PDFTable();
    ~PDFTable() override;

    std::unique_ptr<PDFObject> Clone() const override;

    // ---- structure ----
    bool AddCell(int row, int column);
    int SelectCell(int row, int column);
    int FindCell(int row, int column) const;
    int GetRowCount() const { return row_count_; }
    int GetColumnCount(int row) const;
    bool GetCellsBounds(int* left, int* top, int* right, int* bottom) const;
    // Tallest existing cell of the row; positions without a cell are
    // skipped. 0 for an empty row.
    int GetRowHeight(int row);
    int GetMaxBorderWidth();
    // False when cell (0, 0) does not exist or lacks its left or top border.
    bool GetFirstCellTopLeft(int* x, int* y);

    // ---- the current cell ----
    int GetCurrentCell() const { return current_; }
    void SetCurrentCell(int index) { current_ = index; }
    CTableCell* GetCurrentCellPtr() const;
    void SetCurrentCellCornerLines(const tCellBorder* a, const tCellBorder* b);
    void SetCurrentCellTopBorder(const tCellBorder* border);
    void SetCurrentCellLeftBorder(const tCellBorder* border);
    void SetCurrentCellRightBorder(const tCellBorder* border);
    void SetCurrentCellBottomBorder(const tCellBorder* border);
    void SetCurrentCellRowSpan(int n);
    void SetCurrentCellColumnSpan(int n);
    void SetCurrentCellGridRow(int n);
    void SetCurrentCellGridColumn(int n);
    int GetCurrentCellRowSpan() const;
    int GetCurrentCellColumnSpan() const;
    int GetCurrentCellGridRow() const;
    int GetCurrentCellGridColumn() const;
    // False (and a cleared record) without a current cell.
    bool GetCurrentCellInfo(TableCellInfo* out) const;
    // Null without a current cell.
    PDFObjectDomain* GetCurrentCellContent() const;
    bool GetCurrentCellBounds(tRect* out) const;
    bool GetCurrentCellInnerRect(tRect* out) const;
    CTableCell* FindSpanEndCell() const;
    bool GetCurrentCellOuterRect(tRect* out) const;
    bool GetCurrentCellContentRect(tRect* out) const;

    // ---- checks ----
    int GetUniformColumnCount() const;
    bool Validate();
    bool IsUniformGrid() const;

    // ---- per-cell work that needs only the model ----
    void DistributeObjectsToCells();
    void PropagateSpans();

    int GetCellCount() const { return static_cast<int>(cells_.size()); }
    CTableCell* GetCell(int index) const;

private:
    std::vector<std::unique_ptr<CTableCell>> cells_;
    int current_ = -1;
    int row_count_ = 0;
};

}  // namespace orvel::model
