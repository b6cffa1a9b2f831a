// What the table detection reads from an exported table record: the grid to
// build a table from, and cell borders in the content model's terms.
#pragma once

#include <cstdint>

#include "layout/table_grid_recognizer.h"

namespace orvel::layout {

// A cell border as the content model holds it: position and size in twips and
// a colour 0x00BBGGRR.
struct GridBorder {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t colour = 0;
};

// colour := blue * 65536 + green * 256 + red.
int32_t BorderColour(const tGridLine& line);
GridBorder ToBorder(const tGridLine& line);

// The grid a table is made from: the span grid when the table has spanning
// cells, else its cell grid; null for a record that makes no table (status
// other than 1). Valid while the recognizer lives.
const tCellGrid* GridToBuild(const tTableRecord& record);

}  // namespace orvel::layout
