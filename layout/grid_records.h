// Records shared by the steps of the line-grid table recognizer: ruling lines,
// areas, candidate table areas, colour groups and cell frames. All geometry is
// integer, in the caller's unit (twips at scale 1.0), with y growing downwards.
#pragma once

#include <cstdint>
#include <vector>

namespace orvel::layout {

// One ruling line. A blank line is (0, 0, -1, -1) with colour (-1, -1, -1).
struct tGridLine {
    int32_t top = 0;
    int32_t left = 0;
    int32_t right = -1;
    int32_t bottom = -1;
    int32_t red = -1;
    int32_t green = -1;
    int32_t blue = -1;
    uint8_t flag = 0;                // 0 when the caller makes the record; never changed here
    std::vector<int32_t> sourceIds;  // caller's line ids this line stands for

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool SameColour(const tGridLine& o) const {
        return red == o.red && green == o.green && blue == o.blue;
    }
    bool IsWhite() const { return red == 255 && green == 255 && blue == 255; }
    bool IsBlack() const { return red == 0 && green == 0 && blue == 0; }
};

using tGridLines = std::vector<tGridLine>;

// An area; unset is (0, 0, -1, -1).
struct tGridRect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t right = -1;
    int32_t bottom = -1;
};

// One candidate table area with the lines strictly inside it.
struct tGridGroup {
    tGridRect area;
    tGridLines horizontals;
    tGridLines verticals;
};

// The lines of one colour, with their positions in the list they came from.
struct tLineColourGroup {
    int32_t red = -1;
    int32_t green = -1;
    int32_t blue = -1;
    int32_t count = 0;
    tGridLines lines;
    std::vector<int32_t> indices;
};

// A cell rectangle between four line crossings, with its borders clipped to it.
struct tCellFrame {
    int32_t top = 0;
    int32_t left = 0;
    int32_t right = -1;
    int32_t bottom = -1;
    tGridLine leftBorder;
    tGridLine topBorder;
    tGridLine rightBorder;
    tGridLine bottomBorder;
};

// One crossing of a horizontal and a vertical line; an empty slot is all -1.
struct tCrossing {
    int32_t x = -1;
    int32_t y = -1;
    int32_t horizontalIndex = -1;
    int32_t verticalIndex = -1;
};

// Sort orders used throughout: (top, left) and (left, top), ascending.
inline bool ByTopLeft(const tGridLine& a, const tGridLine& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
}
inline bool ByLeftTop(const tGridLine& a, const tGridLine& b) {
    return a.left != b.left ? a.left < b.left : a.top < b.top;
}

// Merge helpers: bounding box of both, and B's ids appended to A's (all of
// them, or only those A does not hold yet).
void UniteBounds(tGridLine& a, const tGridLine& b);
void AppendIds(tGridLine& a, const tGridLine& b);
void AppendNewIds(tGridLine& a, const tGridLine& b);
void AppendIds(std::vector<int32_t>& out, const tGridLine& line);

}  // namespace orvel::layout
