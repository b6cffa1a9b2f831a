/*
 * Turns a recognized line into a content-model border, with its colour packed from the three
 * components, and picks the grid a table record is built from.
 */
#include "layout/grid_export.h"

namespace orvel::layout {

int32_t BorderColour(const tGridLine& line) {
    return line.blue * 65536 + line.green * 256 + line.red;
}

GridBorder ToBorder(const tGridLine& line) {
    return GridBorder{line.left, line.top, line.right - line.left, line.bottom - line.top,
                      BorderColour(line)};
}

const tCellGrid* GridToBuild(const tTableRecord& record) {
    if (record.status != 1)
        return nullptr;
    return record.hasSpans != 0 ? record.spanGrid : record.cellGrid;
}

}  // namespace orvel::layout
