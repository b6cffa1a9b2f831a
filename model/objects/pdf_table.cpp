/*
 * Builds tables cell by cell. AddCell, SelectCell and several queries set a current-cell index,
 * and the current-cell setters and getters act on the cell it names; with no cell selected they do
 * nothing or return -1, false or null. Each cell records up to four side borders and two corner
 * lines as rectangles with presence flags, and its bounds, inner rectangle and height come from
 * those. Validate fills in missing bottom borders and checks the grid; DistributeObjectsToCells
 * moves page objects into each cell's content domain; PropagateSpans marks the cells that a
 * multi-row span covers.
 */
#include "model/objects/pdf_table.h"

#include <algorithm>
#include <cstdlib>

#include "model/document_state.h"
#include "model/passes/simple_text_block.h"

namespace orvel::model {

// ---- CTableCell ----

CTableCell::CTableCell(int row, int column) : row_(row), column_(column) {}

void CTableCell::SetCornerLines(const tCellBorder& a, const tCellBorder& b) {
    corner_a_ = a;
    corner_b_ = b;
    has_corner_lines_ = true;
}

void CTableCell::SetTopBorder(const tCellBorder& border) {
    top_ = border;
    has_top_ = true;
}

void CTableCell::SetLeftBorder(const tCellBorder& border) {
    left_ = border;
    has_left_ = true;
}

void CTableCell::SetRightBorder(const tCellBorder& border) {
    right_ = border;
    has_right_ = true;
}

void CTableCell::SetBottomBorder(const tCellBorder& border) {
    bottom_ = border;
    has_bottom_ = true;
    // When the bottom border starts inside the top border's band, the top is cut to end 30 units
    // above it: a top at y 100 with height 500 and a bottom at y 400 give a top height of 270. A
    // result of zero or less leaves the top unchanged.
    if (has_top_ && bottom_.y <= top_.y + top_.height) {
        const int h = bottom_.y - top_.y - 30;
        if (h > 0) {
            top_.height = h;
        }
    }
}

void CTableCell::FillMissingBottomBorder(int thickness, int colour) {
    // A border is invented only for a cell with left and top borders and no bottom one.
    if (has_bottom_ || !has_left_ || !has_top_) {
        return;
    }
    has_bottom_ = true;
    bottom_ = tCellBorder{};
    bottom_.index = 0;
    // The new border starts at the inner lower corner of the left border and is as wide as the top
    // border: a left border at x 100, width 20, y 200, height 300 puts it at (120, 500).
    bottom_.x = left_.x + left_.width;
    bottom_.y = left_.y + left_.height;
    bottom_.width = top_.width;
    bottom_.height = thickness;
    bottom_.colour = colour;
}

bool CTableCell::IsConsistent() const {
    if (!has_left_ || !has_top_ || !has_corner_lines_) {
        return false;
    }
    const tCellBorder& a = corner_a_;
    const tCellBorder& b = corner_b_;
    // Corner line b must share the top border's y and colour and end within one unit of where that
    // border starts. Corner line a must match the left border's x, width and colour and end within
    // one unit of its start.
    if (b.y != top_.y || b.colour != top_.colour || std::abs(b.x + b.width - top_.x) > 1) {
        return false;
    }
    return a.x == left_.x && a.width == left_.width && a.colour == left_.colour &&
           std::abs(a.y + a.height - left_.y) <= 1;
}

// Grows r with min and max so it covers b's rectangle, given as x, y, width and height.
void CTableCell::ExtendByBorder(tRect* r, const tCellBorder& b) {
    r->left = std::min(r->left, b.x);
    r->top = std::min(r->top, b.y);
    r->right = std::max(r->right, b.x + b.width);
    r->bottom = std::max(r->bottom, b.y + b.height);
}

void CTableCell::GetBorderBounds(tRect* r) const {
    if (has_corner_lines_) {
        ExtendByBorder(r, corner_a_);
        ExtendByBorder(r, corner_b_);
    }
    if (has_left_) {
        ExtendByBorder(r, left_);
    }
    if (has_top_) {
        ExtendByBorder(r, top_);
    }
    if (has_right_) {
        ExtendByBorder(r, right_);
    }
    if (has_bottom_) {
        ExtendByBorder(r, bottom_);
    }
}

void CTableCell::GetBounds(tRect* out) const {
    *out = tRect::Empty();
    // A cell without borders leaves the rectangle as Empty().
    GetBorderBounds(out);
}

// Each side that has a border moves to that border's inner edge; a side without one keeps the
// outer bound.
void CTableCell::GetInnerRect(tRect* out) const {
    GetBounds(out);
    if (has_left_) {
        out->left = left_.x + left_.width;
    }
    if (has_top_) {
        out->top = top_.y + top_.height;
    }
    if (has_right_) {
        out->right = right_.x;
    }
    if (has_bottom_) {
        out->bottom = bottom_.y;
    }
}

// Each side sits on the middle of its border: a left border at x 100 with width 20 gives 110.
void CTableCell::GetCenterLines(tRect* out) const {
    GetBounds(out);
    if (has_left_) {
        out->left = left_.x + left_.width / 2;
    }
    if (has_right_) {
        out->right = right_.x + right_.width / 2;
    }
    if (has_top_) {
        out->top = top_.y + top_.height / 2;
    }
    if (has_bottom_) {
        out->bottom = bottom_.y + bottom_.height / 2;
    }
}

int CTableCell::GetHeight() const {
    tRect b;
    GetBounds(&b);
    // The height runs from the top of the top border to the top of the bottom border, with the
    // bounds standing in for a missing side.
    const int64_t bottom = has_bottom_ ? bottom_.y : b.bottom;
    const int64_t top = has_top_ ? top_.y : b.top;
    if (b.IsEmpty() && !(has_top_ && has_bottom_)) {
        return 0;  // no border at all: no height rather than an overflow
    }
    return static_cast<int>(bottom - top);
}

bool CTableCell::GetTopLeft(int* x, int* y) const {
    if (!has_left_ || !has_top_) {
        return false;
    }
    *x = left_.x;
    *y = top_.y;
    return true;
}

void CTableCell::GetInfo(TableCellInfo* out) const {
    *out = TableCellInfo{};
    tRect b;
    GetBounds(&b);
    // Left and right are border centres, as in GetCenterLines; a missing side falls back to the
    // outer bound.
    out->left = has_left_ ? left_.x + left_.width / 2 : b.left;
    out->right = has_right_ ? right_.x + right_.width / 2 : b.right;
    out->shading = content_.GetFillColor();
    out->hasLeft = has_left_;
    out->hasTop = has_top_;
    out->hasRight = has_right_;
    out->hasBottom = has_bottom_;
    out->leftWidth = has_left_ ? left_.width : 0;
    out->topWidth = has_top_ ? top_.height : 0;
    out->rightWidth = has_right_ ? right_.width : 0;
    out->bottomWidth = has_bottom_ ? bottom_.height : 0;
    // A side without a border reports width and colour 0.
    out->leftColor = has_left_ ? left_.colour : 0;
    out->topColor = has_top_ ? top_.colour : 0;
    out->rightColor = has_right_ ? right_.colour : 0;
    out->bottomColor = has_bottom_ ? bottom_.colour : 0;
    out->rowSpan = row_span_;
    out->columnSpan = column_span_;
    out->mergedAbove = merged_;
}

// A deep copy: the content domain is copied and keeps the same context, and the grid position and
// spans are copied too.
std::unique_ptr<CTableCell> CTableCell::Clone() const {
    auto c = std::make_unique<CTableCell>(row_, column_);
    c->corner_a_ = corner_a_;
    c->corner_b_ = corner_b_;
    c->left_ = left_;
    c->top_ = top_;
    c->right_ = right_;
    c->bottom_ = bottom_;
    c->has_corner_lines_ = has_corner_lines_;
    c->has_top_ = has_top_;
    c->has_left_ = has_left_;
    c->has_right_ = has_right_;
    c->has_bottom_ = has_bottom_;
    c->content_.CopyFrom(content_);
    c->content_.SetContext(content_.GetContext());
    c->row_span_ = row_span_;
    c->column_span_ = column_span_;
    c->grid_row_ = grid_row_;
    c->grid_column_ = grid_column_;
    c->merged_ = merged_;
    return c;
}

// ---- PDFTable ----

PDFTable::PDFTable() : PDFObjectDomain(kObjectTable) {
    made_by_layout = true;
}

PDFTable::~PDFTable() {
    // The table leaves its chain before its cells and their content domains are destroyed.
    Remove();
    cells_.clear();
}

std::unique_ptr<PDFObject> PDFTable::Clone() const {
    auto t = std::make_unique<PDFTable>();
    t->CopyFrom(*this);
    // The clone keeps the same cell selected.
    t->current_ = current_;
    t->row_count_ = row_count_;
    t->cells_.reserve(cells_.size());
    for (const auto& c : cells_) {
        std::unique_ptr<CTableCell> copy = c->Clone();
        if (copy == nullptr) {
            // If any cell copy is null, the whole clone is null.
            return nullptr;
        }
        t->cells_.push_back(std::move(copy));
    }
    return t;
}

CTableCell* PDFTable::GetCell(int index) const {
    // An index of -1, which means no cell is selected, gives null here, and every current-cell
    // method relies on that.
    if (index < 0 || index >= GetCellCount()) {
        return nullptr;
    }
    return cells_[static_cast<std::size_t>(index)].get();
}

CTableCell* PDFTable::GetCurrentCellPtr() const {
    return GetCell(current_);
}

bool PDFTable::AddCell(int row, int column) {
    const int found = FindCell(row, column);
    // An existing cell at this position becomes current, and no duplicate is added.
    if (found >= 0) {
        current_ = found;
        return false;
    }
    try {
        auto cell = std::make_unique<CTableCell>(row, column);
        cell->SetContext(GetContext());
        cells_.push_back(std::move(cell));
    } catch (const std::bad_alloc&) {
        // After an allocation failure no cell is selected, so later current-cell calls do nothing.
        current_ = -1;
        return false;
    }
    current_ = GetCellCount() - 1;
    // The row count is one past the highest row seen, so adding rows 0 and 4 gives 5, gaps
    // included.
    row_count_ = std::max(row_count_, row + 1);
    return true;
}

// A linear search that returns the first match, or -1.
int PDFTable::FindCell(int row, int column) const {
    for (int i = 0; i < GetCellCount(); ++i) {
        const CTableCell* c = cells_[static_cast<std::size_t>(i)].get();
        if (c->GetRow() == row && c->GetColumn() == column) {
            return i;
        }
    }
    return -1;
}

int PDFTable::SelectCell(int row, int column) {
    current_ = FindCell(row, column);
    return current_;
}

int PDFTable::GetColumnCount(int row) const {
    int highest = -1;
    for (const auto& c : cells_) {
        if (c->GetRow() == row) {
            highest = std::max(highest, c->GetColumn());
        }
    }
    // Gaps count: columns 0 and 3 give 4, and a row without cells gives 0.
    return highest + 1;
}

bool PDFTable::GetCellsBounds(int* left, int* top, int* right, int* bottom) const {
    tRect r = tRect::Empty();
    for (const auto& c : cells_) {
        c->GetBorderBounds(&r);
    }
    // False when no cell has any border.
    if (r.IsEmpty()) {
        return false;
    }
    *left = r.left;
    *top = r.top;
    *right = r.right;
    *bottom = r.bottom;
    return true;
}

// Selects cells as it goes, so afterwards the current cell is the last position tried, or none if
// that was a gap.
int PDFTable::GetRowHeight(int row) {
    int height = 0;
    const int columns = GetColumnCount(row);
    for (int c = 0; c < columns; ++c) {
        // A row may have gaps (columns 0 and 3 only): a position without a
        // cell adds nothing.
        if (SelectCell(row, c) < 0) {
            continue;
        }
        height = std::max(height, GetCurrentCellPtr()->GetHeight());
    }
    return height;
}

// Vertical borders are measured by width and horizontal ones by height.
int PDFTable::GetMaxBorderWidth() {
    int widest = 0;
    for (const auto& c : cells_) {
        if (c->HasLeftBorder()) {
            widest = std::max(widest, c->LeftBorder().width);
        }
        if (c->HasRightBorder()) {
            widest = std::max(widest, c->RightBorder().width);
        }
        if (c->HasTopBorder()) {
            widest = std::max(widest, c->TopBorder().height);
        }
        if (c->HasBottomBorder()) {
            widest = std::max(widest, c->BottomBorder().height);
        }
    }
    return widest;
}

bool PDFTable::GetFirstCellTopLeft(int* x, int* y) {
    if (row_count_ < 1 || GetColumnCount(0) < 1) {
        return false;
    }
    // This also makes (0, 0) the current cell.
    if (SelectCell(0, 0) < 0) {
        return false;  // row 0 starts with a gap
    }
    return GetCurrentCellPtr()->GetTopLeft(x, y);
}

// Runs expr with c bound to the current cell, and skips it when no cell is selected.
#define ORVEL_WITH_CURRENT(expr)                   \
    do {                                           \
        if (CTableCell* c = GetCurrentCellPtr()) { \
            expr;                                  \
        }                                          \
    } while (false)

void PDFTable::SetCurrentCellCornerLines(const tCellBorder* a, const tCellBorder* b) {
    // Both corner lines are needed; one given alone is ignored.
    if (a != nullptr && b != nullptr) {
        ORVEL_WITH_CURRENT(c->SetCornerLines(*a, *b));
    }
}
void PDFTable::SetCurrentCellTopBorder(const tCellBorder* b) {
    if (b != nullptr) {
        ORVEL_WITH_CURRENT(c->SetTopBorder(*b));
    }
}
void PDFTable::SetCurrentCellLeftBorder(const tCellBorder* b) {
    if (b != nullptr) {
        ORVEL_WITH_CURRENT(c->SetLeftBorder(*b));
    }
}
void PDFTable::SetCurrentCellRightBorder(const tCellBorder* b) {
    if (b != nullptr) {
        ORVEL_WITH_CURRENT(c->SetRightBorder(*b));
    }
}
void PDFTable::SetCurrentCellBottomBorder(const tCellBorder* b) {
    if (b != nullptr) {
        ORVEL_WITH_CURRENT(c->SetBottomBorder(*b));
    }
}
void PDFTable::SetCurrentCellRowSpan(int n) {
    ORVEL_WITH_CURRENT(c->SetRowSpan(n));
}
void PDFTable::SetCurrentCellColumnSpan(int n) {
    ORVEL_WITH_CURRENT(c->SetColumnSpan(n));
}
void PDFTable::SetCurrentCellGridRow(int n) {
    ORVEL_WITH_CURRENT(c->SetGridRow(n));
}
void PDFTable::SetCurrentCellGridColumn(int n) {
    ORVEL_WITH_CURRENT(c->SetGridColumn(n));
}

#undef ORVEL_WITH_CURRENT

int PDFTable::GetCurrentCellRowSpan() const {
    const CTableCell* c = GetCurrentCellPtr();
    return c != nullptr ? c->GetRowSpan() : -1;
}
int PDFTable::GetCurrentCellColumnSpan() const {
    const CTableCell* c = GetCurrentCellPtr();
    return c != nullptr ? c->GetColumnSpan() : -1;
}
int PDFTable::GetCurrentCellGridRow() const {
    const CTableCell* c = GetCurrentCellPtr();
    return c != nullptr ? c->GetGridRow() : -1;
}
int PDFTable::GetCurrentCellGridColumn() const {
    const CTableCell* c = GetCurrentCellPtr();
    return c != nullptr ? c->GetGridColumn() : -1;
}

bool PDFTable::GetCurrentCellInfo(TableCellInfo* out) const {
    const CTableCell* c = GetCurrentCellPtr();
    // The output is reset to defaults so a caller reading it anyway gets no stale values.
    if (c == nullptr) {
        *out = TableCellInfo{};
        return false;
    }
    c->GetInfo(out);
    return true;
}

PDFObjectDomain* PDFTable::GetCurrentCellContent() const {
    CTableCell* c = GetCurrentCellPtr();
    return c != nullptr ? c->GetContent() : nullptr;
}

bool PDFTable::GetCurrentCellBounds(tRect* out) const {
    const CTableCell* c = GetCurrentCellPtr();
    if (c == nullptr) {
        return false;
    }
    c->GetBounds(out);
    return true;
}

bool PDFTable::GetCurrentCellInnerRect(tRect* out) const {
    const CTableCell* c = GetCurrentCellPtr();
    if (c == nullptr) {
        return false;
    }
    c->GetInnerRect(out);
    return true;
}

// For a current cell that spans cells, finds the cell at the bottom-right grid position of the
// span: grid row 2, column 1 with a row span of 3 and a column span of 2 looks for row 4, column
// 2. Null when nothing is spanned or no cell sits there.
CTableCell* PDFTable::FindSpanEndCell() const {
    const CTableCell* c = GetCurrentCellPtr();
    if (c == nullptr || (c->GetRowSpan() <= 1 && c->GetColumnSpan() <= 1)) {
        return nullptr;
    }
    const int row = c->GetGridRow() + c->GetRowSpan() - 1;
    const int column = c->GetGridColumn() + c->GetColumnSpan() - 1;
    for (const auto& other : cells_) {
        if (other->GetGridRow() == row && other->GetGridColumn() == column) {
            return other.get();
        }
    }
    return nullptr;
}

bool PDFTable::GetCurrentCellOuterRect(tRect* out) const {
    const CTableCell* c = GetCurrentCellPtr();
    if (c == nullptr) {
        return false;
    }
    c->GetBounds(out);
    if (const CTableCell* end = FindSpanEndCell()) {
        tRect e;
        end->GetBounds(&e);
        // The span's rectangle runs from this cell's top-left to the end cell's bottom-right.
        out->right = e.right;
        out->bottom = e.bottom;
    }
    return true;
}

bool PDFTable::GetCurrentCellContentRect(tRect* out) const {
    const CTableCell* c = GetCurrentCellPtr();
    if (c == nullptr) {
        return false;
    }
    c->GetInnerRect(out);
    if (const CTableCell* end = FindSpanEndCell()) {
        tRect e;
        end->GetInnerRect(&e);
        out->right = e.right;
        out->bottom = e.bottom;
    }
    return true;
}

// The column count of row 0 when every row has that same count. Otherwise 0: when there are no
// rows or more than 65536, when row 0 has 64 columns or more, or when the rows differ.
int PDFTable::GetUniformColumnCount() const {
    if (row_count_ < 1 || row_count_ > 65536) {
        return 0;
    }
    const int columns = GetColumnCount(0);
    if (columns >= 64) {
        return 0;
    }
    for (int r = 1; r < row_count_; ++r) {
        if (GetColumnCount(r) != columns) {
            return 0;
        }
    }
    return columns;
}

bool PDFTable::Validate() {
    // A ragged or oversized grid is rejected before any cell is touched.
    if (GetUniformColumnCount() <= 0) {
        return false;
    }
    for (int r = 1; r < row_count_; ++r) {
        const int columns = GetColumnCount(r);
        for (int c = 0; c < columns; ++c) {
            TableCellInfo upper;
            TableCellInfo lower;
            // Each grid position up to a row's highest column must hold a cell; a gap fails
            // validation.
            if (SelectCell(r - 1, c) < 0 || !GetCurrentCellInfo(&upper)) {
                return false;
            }
            CTableCell* upper_cell = GetCurrentCellPtr();
            if (SelectCell(r, c) < 0 || !GetCurrentCellInfo(&lower)) {
                return false;
            }
            // When an upper cell lines up on the right with the cell below it, lacks a bottom
            // border, and the lower cell has a top border, the upper cell gets a bottom border
            // with that top border's thickness and colour.
            if (upper.right == lower.right && !upper.hasBottom && lower.hasTop) {
                upper_cell->FillMissingBottomBorder(lower.topWidth, lower.topColor);
            }
        }
    }
    for (int r = 0; r < row_count_; ++r) {
        const int columns = GetColumnCount(r);
        for (int c = 0; c < columns; ++c) {
            const int i = FindCell(r, c);
            // Consistency is checked after the fill. A missing cell is skipped, because with a
            // single row the first loop checked no positions.
            if (i >= 0 && !GetCell(i)->IsConsistent()) {
                return false;
            }
        }
    }
    return true;
}

bool PDFTable::IsUniformGrid() const {
    if (row_count_ < 1 || row_count_ > 65536) {
        return false;
    }
    const int columns = GetColumnCount(0);
    // A limit of 63 here is the same as 64 or more in GetUniformColumnCount.
    if (columns > 63) {
        return false;
    }
    for (int r = 1; r < row_count_; ++r) {
        if (GetColumnCount(r) != columns) {
            return false;
        }
    }
    for (const auto& c : cells_) {
        if (!IsSimpleTextBlock(*c->GetContent())) {
            return false;
        }
    }
    return true;
}

void PDFTable::DistributeObjectsToCells() {
    // GetCurrentCellOuterRect reads the current cell, so it is saved and restored around the
    // passes.
    const int saved = current_;
    // Pass 0 asks for whole objects and pass 1 for text only; every cell finishes pass 0 before
    // any cell starts pass 1.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < GetCellCount(); ++i) {
            current_ = i;
            PDFObjectDomain* content = cells_[static_cast<std::size_t>(i)]->GetContent();
            // Both passes reset the content to a text box with no frame and zero inner margins.
            content->SetTextBox(true);
            content->frame = TextBoxFrame{};
            std::fill(std::begin(content->inner_margins), std::end(content->inner_margins), 0);
            tRect rect;
            // A spanning cell collects objects over its whole span.
            if (!GetCurrentCellOuterRect(&rect)) {
                continue;
            }
            MoveRequest request;
            request.whole_object = pass == 0;
            request.text_only = pass == 1;
            MoveObjectsInRect(content, rect, &request);
        }
    }
    current_ = saved;
    Compact();
}

// For each cell spanning more than one row, the other cells inside its grid rectangle that start
// in its first column take its column span, and those below its first row are marked merged. A
// span at grid row 1, column 0 of 3 rows by 2 columns gives the cells at rows 2 and 3 of column 0
// a column span of 2 and marks them merged, while row 2, column 1 is only marked merged.
void PDFTable::PropagateSpans() {
    for (const auto& spanning : cells_) {
        if (spanning->GetRowSpan() <= 1) {
            continue;
        }
        const int c0 = spanning->GetGridColumn();
        const int r0 = spanning->GetGridRow();
        const int w = spanning->GetColumnSpan();
        const int h = spanning->GetRowSpan();
        for (const auto& other : cells_) {
            if (other.get() == spanning.get()) {
                continue;
            }
            const int gc = other->GetGridColumn();
            const int gr = other->GetGridRow();
            if (gc < c0 || gc > c0 + w - 1 || gr < r0 || gr > r0 + h - 1) {
                continue;
            }
            if (gc == c0) {
                other->SetColumnSpan(w);
            }
            if (gr > r0) {
                other->SetMerged(true);
            }
        }
    }
}

}  // namespace orvel::model
