/*
 * Builds a coarse occupancy grid for one page and turns its text into rectangular regions. Create
 * sizes and zeroes the grid, reusing storage that an earlier map on the same thread gave back.
 * MarkObject and MarkRect then stamp text runs and thin ruling lines into it. Analyze comes last:
 * it derives the dominant size from the runs marked, turns empty outer columns and rows into
 * margin, grows each unvisited text cell into a region in reading order, and merges overlapping
 * regions. GetRegion returns the results in twips.
 */
#include "layout/page_map.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "model/document_state.h"
#include "model/objects/text_run.h"

namespace orvel::layout {

using model::tRect;

namespace {

// Truncating division of a 64-bit coordinate, clamped into int.
int CellOf(int64_t twips) {
    // Division truncates toward zero, so -25 gives cell -1. The clamp keeps the result far from
    // the int limits, so callers can add one or subtract cells without overflow.
    const int64_t c = twips / PDFMap::kCellSize;
    return static_cast<int>(std::clamp<int64_t>(c, INT32_MIN / 2, INT32_MAX / 2));
}

// Skips a null statistics object and zero counts, so Analyze can pass conflicts_ without checking
// it.
void Count(model::PDFStatistics* statistics, std::string_view event, int by = 1) {
    if (statistics != nullptr && by != 0) {
        statistics->Count(event, by);
    }
}

}  // namespace

namespace {

// The grid of the last map this thread let go of. A page's grid is about half a megabyte;
// taking it from the heap for every page (and handing it back, which trims the heap and
// faults its pages in again) cost more than filling it.
thread_local std::vector<uint8_t> t_spare_cells;

}  // namespace

// Clearing keeps the capacity. The storage becomes the thread's spare only when it is larger than
// the current spare; after the swap the smaller buffer dies with this map.
PDFMap::~PDFMap() {
    if (cells_.capacity() > t_spare_cells.capacity()) {
        cells_.clear();
        t_spare_cells.swap(cells_);
    }
}

bool PDFMap::Create(int width, int height) {
    // A map with no storage of its own takes the thread's spare. A map that is created again keeps
    // its own buffer.
    if (cells_.capacity() == 0) {
        cells_.swap(t_spare_cells);
    }
    // Everything is reset before validation, so a failed Create leaves a zero-sized grid that
    // MarkObject ignores because cells_ is empty.
    cells_.clear();
    regions_.clear();
    size_total_ = 0;
    characters_ = 0;
    width_ = height_ = 0;
    // Rounds up to whole cells. For example, 12240 twips gives 612 cells and 12241 gives 613.
    const int64_t w = (static_cast<int64_t>(width) + 19) / kCellSize;
    const int64_t h = (static_cast<int64_t>(height) + 19) / kCellSize;
    if (width <= 0 || height <= 0 || w <= 0 || h <= 0) {
        return false;
    }
    // A huge page can make assign throw bad_alloc or length_error; both turn into a false result
    // with width_ and height_ still 0.
    try {
        cells_.assign(static_cast<std::size_t>(w * h), kEmpty);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    // Until FindMargins runs, the whole grid counts as the text area.
    first_column_ = first_row_ = 0;
    last_column_ = width_ - 1;
    last_row_ = height_ - 1;
    return true;
}

int PDFMap::GetCell(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return -1;
    }
    return At(x, y);
}

// Clips both ranges to the grid. An inverted row range simply runs no iterations, and value is
// truncated to a byte.
void PDFMap::FillCells(int x0, int y0, int x1, int y1, int value) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width_ - 1);
    y1 = std::min(y1, height_ - 1);
    if (x0 > x1) {
        return;
    }
    for (int y = y0; y <= y1; ++y) {
        std::fill_n(&At(x0, y), x1 - x0 + 1, static_cast<uint8_t>(value));
    }
}

void PDFMap::MarkObject(const model::PDFObject* object) {
    if (object == nullptr || object->GetType() != model::kObjectTextRun || cells_.empty()) {
        return;
    }
    const auto* run = static_cast<const model::PDFTextRun*>(object);
    // Blank runs are skipped unless they are unmapped; those are marked even when blank.
    if (run->IsPositionedAsGraphic() || (!run->unmapped && run->IsBlank(false))) {
        return;
    }
    // The second box, when present, takes precedence over the run's quad.
    const tRect box = model::GetQuadRect(run->has_second_box ? run->second_box : run->quad);
    if (box.IsEmpty()) {
        return;
    }
    // The 19 added to right and bottom widens the end cell. For example, left 30 and right 61 mark
    // columns 1 through 4.
    FillCells(CellOf(box.left), CellOf(box.top), CellOf(static_cast<int64_t>(box.right) + 19),
              CellOf(static_cast<int64_t>(box.bottom) + 19), kText);
    // Font size weighted by character count, averaged in Analyze.
    size_total_ += static_cast<int64_t>(run->font_size_twips) * run->Length();
    characters_ += run->Length();
}

// Only thin shapes are kept: one side must be at least twice the other, and at least one side must
// be 40 twips or less. So 100 by 3 is marked, while 30 by 20 and 100 by 50 are ignored. The int64
// products avoid overflow.
void PDFMap::MarkRect(int x, int y, int width, int height) {
    if ((width < 2 * static_cast<int64_t>(height) && height < 2 * static_cast<int64_t>(width)) ||
        (width > 40 && height > 40)) {
        return;
    }
    // The ends use x + width - 1, so a line at x 0 with width 20 covers cell 0 only.
    const int x0 = std::max(CellOf(x), 0);
    const int y0 = std::max(CellOf(y), 0);
    const int x1 = std::min(CellOf(static_cast<int64_t>(x) + width - 1), width_ - 1);
    const int y1 = std::min(CellOf(static_cast<int64_t>(y) + height - 1), height_ - 1);
    for (int cy = y0; cy <= y1; ++cy) {
        for (int cx = x0; cx <= x1; ++cx) {
            const uint8_t v = At(cx, cy);
            // One text, margin or region cell anywhere in the span leaves the whole line unmarked
            // and counts a single conflict.
            if (v != kEmpty && v != kRulingLine) {
                ++conflicts_;
                return;
            }
        }
    }
    FillCells(x0, y0, x1, y1, kRulingLine);
}

void PDFMap::FindMargins() {
    auto row_empty = [this](int y, int left, int right) {
        const uint8_t* row = &At(left, y);
        return std::all_of(row, row + (right - left + 1), [](uint8_t v) { return v == kEmpty; });
    };
    // The empty columns at either side are found from one pass along the rows (a column's
    // cells lie a row apart). Marking a margin column changes no other column, so this is
    // the same as testing the columns one by one from the outside in.
    const std::size_t w = static_cast<std::size_t>(width_);
    // Because kEmpty is 0, ORing every row into used leaves a column's byte non-zero exactly when
    // some cell in that column is occupied.
    std::vector<uint8_t> used(w, kEmpty);
    for (int y = 0; y < height_; ++y) {
        const uint8_t* row = &At(0, y);
        std::size_t x = 0;
        // The memcpy loads avoid unaligned access. A 64-bit OR gives the same bytes as eight
        // separate byte ORs.
        for (; x + sizeof(uint64_t) <= w; x += sizeof(uint64_t)) {  // eight cells at a time
            uint64_t a = 0;
            uint64_t b = 0;
            std::memcpy(&a, &used[x], sizeof a);
            std::memcpy(&b, row + x, sizeof b);
            a |= b;
            std::memcpy(&used[x], &a, sizeof a);
        }
        for (; x < w; ++x) {
            used[x] |= row[x];
        }
    }
    first_column_ = 0;
    while (first_column_ < width_ && used[static_cast<std::size_t>(first_column_)] == kEmpty) {
        ++first_column_;
    }
    last_column_ = width_ - 1;
    while (last_column_ >= first_column_ &&
           used[static_cast<std::size_t>(last_column_)] == kEmpty) {
        --last_column_;
    }
    // With no empty left column, first_column_ - 1 is -1 and FillCells returns at once.
    FillCells(0, 0, first_column_ - 1, height_ - 1, kMargin);
    // On an empty page first_column_ ends at width_ and last_column_ at width_ - 1. The first fill
    // then covers the whole grid, and this one covers nothing.
    FillCells(std::max(last_column_ + 1, first_column_), 0, width_ - 1, height_ - 1, kMargin);
    if (first_column_ > last_column_) {
        first_row_ = 0;
        last_row_ = height_ - 1;
        return;
    }
    first_row_ = 0;
    // A row counts as empty only within the text columns, but it is marked as margin across its
    // full width.
    while (first_row_ < height_ && row_empty(first_row_, first_column_, last_column_)) {
        FillCells(0, first_row_, width_ - 1, first_row_, kMargin);
        ++first_row_;
    }
    last_row_ = height_ - 1;
    while (last_row_ >= first_row_ && row_empty(last_row_, first_column_, last_column_)) {
        FillCells(0, last_row_, width_ - 1, last_row_, kMargin);
        --last_row_;
    }
}

int PDFMap::FirstInColumn(int x, int top, int bottom) const {
    for (int y = top; y <= bottom; ++y) {
        if (At(x, y) != kEmpty) {
            return y;
        }
    }
    return -1;
}

int PDFMap::FirstInRow(int y, int left, int right) const {
    for (int x = left; x <= right; ++x) {
        if (At(x, y) != kEmpty) {
            return x;
        }
    }
    return -1;
}

// One round of growth to the left, right, up and down; true when a side moved.
bool PDFMap::GrowStep(tRect* r) const {
    // Horizontal reach is dominant_size_ cells; vertical reach is fixed at two rows. On each side
    // the first column (or row) holding anything non-empty decides. If its first occupied cell is
    // text, the side jumps to the far end of that text run; anything else stops that side. For
    // example, with region columns 10..12, reach 6, columns 9..7 empty and text in column 6
    // running back to column 3, left becomes 3.
    const int reach = dominant_size_;
    bool moved = false;
    for (int k = 1; k <= reach && r->left - k >= 0; ++k) {
        const int x = r->left - k;
        const int y = FirstInColumn(x, r->top, r->bottom);
        if (y < 0) {
            continue;
        }
        if (At(x, y) == kText) {
            int left = x;
            while (left > 0 && At(left - 1, y) == kText) {
                --left;
            }
            r->left = left;
            moved = true;
        }
        break;
    }
    for (int k = 1; k <= reach && r->right + k < width_; ++k) {
        const int x = r->right + k;
        const int y = FirstInColumn(x, r->top, r->bottom);
        if (y < 0) {
            continue;
        }
        if (At(x, y) == kText) {
            int right = x;
            while (right + 1 < width_ && At(right + 1, y) == kText) {
                ++right;
            }
            r->right = right;
            moved = true;
        }
        break;
    }
    for (int k = 1; k <= 2 && r->top - k >= 0; ++k) {
        const int y = r->top - k;
        const int x = FirstInRow(y, r->left, r->right);
        if (x < 0) {
            continue;
        }
        if (At(x, y) == kText) {
            int top = y;
            while (top > 0 && At(x, top - 1) == kText) {
                --top;
            }
            r->top = top;
            moved = true;
        }
        break;
    }
    for (int k = 1; k <= 2 && r->bottom + k < height_; ++k) {
        const int y = r->bottom + k;
        const int x = FirstInRow(y, r->left, r->right);
        if (x < 0) {
            continue;
        }
        if (At(x, y) == kText) {
            int bottom = y;
            while (bottom + 1 < height_ && At(x, bottom + 1) == kText) {
                ++bottom;
            }
            r->bottom = bottom;
            moved = true;
        }
        break;
    }
    return moved;
}

// Alternates between growth to a standstill and absorbing an adjacent already-grown region one
// cell at a time. It repeats while absorbing succeeds, and each round moves a side toward the grid
// edge, so the loop ends.
void PDFMap::GrowRegion(int x, int y) {
    if (GetCell(x, y) < 0) {
        return;
    }
    tRect r{x, y, x, y};
    bool again = true;
    while (again) {
        while (GrowStep(&r)) {
        }
        again = false;
        if (r.left > 0) {
            const int cy = FirstInColumn(r.left - 1, r.top, r.bottom);
            if (cy >= 0 && At(r.left - 1, cy) == kRegion) {
                --r.left;
                again = true;
            }
        }
        if (r.right + 1 < width_) {
            const int cy = FirstInColumn(r.right + 1, r.top, r.bottom);
            if (cy >= 0 && At(r.right + 1, cy) == kRegion) {
                ++r.right;
                again = true;
            }
        }
        if (r.top > 0) {
            const int cx = FirstInRow(r.top - 1, r.left, r.right);
            if (cx >= 0 && At(cx, r.top - 1) == kRegion) {
                --r.top;
                again = true;
            }
        }
        if (r.bottom + 1 < height_) {
            const int cx = FirstInRow(r.bottom + 1, r.left, r.right);
            if (cx >= 0 && At(cx, r.bottom + 1) == kRegion) {
                ++r.bottom;
                again = true;
            }
        }
    }
    // Writing kRegion over the rectangle is what keeps Analyze's scan from starting a new region
    // on text already taken.
    FillCells(r.left, r.top, r.right, r.bottom, kRegion);
    AddRegion(r.left, r.top, r.right, r.bottom);
}

bool PDFMap::AddRegion(int left, int top, int right, int bottom) {
    try {
        regions_.push_back({left, top, right, bottom});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool PDFMap::GetRegion(int index, tRect* out) const {
    if (index < 0 || index >= GetRegionCount() || out == nullptr) {
        return false;
    }
    // Inclusive cells become twips with right and bottom exclusive. For example, columns 3..5 give
    // 60..120.
    const tRect& r = regions_[static_cast<std::size_t>(index)];
    *out = {kCellSize * r.left, kCellSize * r.top, kCellSize * r.right + kCellSize,
            kCellSize * r.bottom + kCellSize};
    return true;
}

void PDFMap::ResolveOverlaps() {
    const tRect none = tRect::Empty();
    auto is_empty = [](const tRect& r) { return r.left > r.right || r.top > r.bottom; };
    const std::size_t n = regions_.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n && !is_empty(regions_[i]); ++j) {
            tRect& r = regions_[i];
            tRect& s = regions_[j];
            if (i == j || is_empty(s)) {
                continue;
            }
            // The overlap test treats right and bottom as exclusive, so regions sharing only an
            // edge column do not overlap. A side one cell wide is widened by one to stay
            // non-empty; for example, columns 5..5 overlap 5..8, but 0..5 does not.
            const int r_right = r.right == r.left ? r.right + 1 : r.right;
            const int r_bottom = r.bottom == r.top ? r.bottom + 1 : r.bottom;
            const int s_right = s.right == s.left ? s.right + 1 : s.right;
            const int s_bottom = s.bottom == s.top ? s.bottom + 1 : s.bottom;
            if (!(r.left < s_right && s.left < r_right && r.top < s_bottom && s.top < r_bottom)) {
                continue;
            }
            const tRect in{std::max(r.left, s.left), std::max(r.top, s.top),
                           std::min(r.right, s.right), std::min(r.bottom, s.bottom)};
            // A region inside the other is dropped. Otherwise the union replaces r and s is
            // emptied, and the inner loop stops once r itself has become empty.
            if (in == r) {
                r = none;
            } else if (in == s) {
                s = none;
            } else {
                r = {std::min(r.left, s.left), std::min(r.top, s.top), std::max(r.right, s.right),
                     std::max(r.bottom, s.bottom)};
                s = none;
            }
        }
    }
    std::erase_if(regions_, is_empty);
}

void PDFMap::Analyze(model::PDFStatistics* statistics) {
    Count(statistics, "page map: ruling lines across text", conflicts_);
    if (characters_ > 0) {
        // Weighted mean size in twips, times 6/240, rounded half up. For example, a 240-twip mean
        // gives (1440 + 120) / 240 = 6, and 200 gives 5. With no characters the previous value
        // stays.
        const int64_t size = (size_total_ * 6 / characters_ + 120) / 240;
        const int64_t clamped = std::clamp<int64_t>(size, 2, 12);
        if (clamped != size) {
            Count(statistics, "page map: dominant size clamped");
        }
        dominant_size_ = static_cast<int>(clamped);
        if (dominant_size_ != 6) {
            Count(statistics, "page map: dominant size not 6");
        }
    }
    if (cells_.empty()) {
        return;
    }
    FindMargins();
    // Regions are grown only when at least two text columns exist and the first text row is not
    // the last row.
    if (first_column_ < last_column_ && first_row_ < height_ - 1) {
        // Text cells in reading order; a region grown fills its cells, so the search of a
        // row goes on from the cell after the one that started it.
        for (int y = first_row_; y < height_; ++y) {
            // memchr jumps to the next text cell between the margins. Cells already filled by
            // GrowRegion are kRegion, so they are skipped. Rows below last_row_ are margin and
            // yield nothing.
            const uint8_t* const end = &At(last_column_, y) + 1;
            for (const uint8_t* p = &At(first_column_, y); p < end; ++p) {
                p = static_cast<const uint8_t*>(
                    std::memchr(p, kText, static_cast<std::size_t>(end - p)));
                if (p == nullptr) {
                    break;
                }
                GrowRegion(first_column_ + static_cast<int>(p - &At(first_column_, y)), y);
            }
        }
    }
    ResolveOverlaps();
}

}  // namespace orvel::layout
