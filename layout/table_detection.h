// Ruled tables and framed text boxes found among a page's ruling lines.
//
// Two table detectors share one table build. The table grammar reads the
// ruling lines in drawing order as a sentence of tokens (junction pieces,
// horizontal and vertical rules) and accepts the border order that word
// processors write row by row; the line-grid path hands the lines left over
// to the line-grid table recognizer and makes a table of every grid it
// reports. Every candidate is built and checked on a copy: a rejected
// candidate leaves the page's objects where and as they were, and only an
// accepted one erases the border strokes it used.
//
// Text boxes and picture frames (text_boxes.h) run before and after the
// table detectors; DetectTablesAndTextBoxes is the one call the page loader
// makes per page, right after the page's objects are loaded, transformed and
// cleaned and before the page is cut into regions.
#pragma once

#include <functional>

#include "layout/table_grammar.h"
#include "model/objects/pdf_table.h"
#include "model/passes/ruling_lines.h"

namespace orvel::layout {

// The common table build: moves the objects inside the table's cells (but
// those of the lines marked exclude from `first` on) into the table, runs
// the cell passes on a copy and adds the copy to the domain when it passes
// the content tests. The lines marked erase stop drawing only then.
bool BuildTableFromLines(model::PDFObjectDomain& domain, std::unique_ptr<model::PDFTable> table,
                         model::tRulingLine* first, bool from_grid,
                         const TableCellPasses& passes = {});
// The line-grid path over the ruling lines left; returns the number of
// tables made.
int CollectHVLinesFromPathsForNewTable(model::PDFObjectDomain& domain,
                                       const TableCellPasses& passes = {});

// Picture frames, the table grammar, the line-grid path, then text boxes and
// picture frames; true when any of them made something.
bool DetectTablesAndTextBoxes(model::PDFObjectDomain& domain, const TableCellPasses& passes = {});

}  // namespace orvel::layout
