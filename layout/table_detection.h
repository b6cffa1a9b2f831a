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

#include "layout/domain_tidying.h"
#include "layout/page_passes.h"
#include "model/objects/pdf_table.h"
#include "model/passes/ruling_lines.h"

namespace orvel::layout {

// What the per-cell layout passes of a built table need from the engine:
// the decoder of text the fonts left unmapped (may be empty).
struct TableCellPasses {
    RemapFunction remap_unmapped_text;
};

// Tokens of the table grammar.
enum TableToken : int {
    kTokenPiece = 0,       // a small piece: both extents at most 150 twips
    kTokenPiecePair = 1,   // two stacked pieces read as one token
    kTokenHorizontal = 2,  // wider than 150, at most 150 tall
    kTokenVertical = 3,    // at most 150 wide, taller than 150
    kTokenEnd = 4,         // no further line, or a box larger in both directions
};

// Two live small pieces with the same x and width, the second ending where
// the first starts (or starting on the same y).
bool IsStackedPiecePair(const model::tRulingLine* a, const model::tRulingLine* b);
// The token under the cursor; moves the cursor past it (past both pieces of
// a pair) and past consumed nodes. `carrier` (may be null) receives the line
// that carries the token (the first piece of a pair). A null cursor gives
// kTokenEnd.
TableToken NextTableToken(model::tRulingLine** cursor, model::tRulingLine** carrier = nullptr);

// The table grammar over and over until a scan makes no table; returns the
// number of tables made.
int DetectMWordTables(model::PDFObjectDomain& domain, const TableCellPasses& passes = {});
// Runs the grammar from a start node (the first piece of a stacked pair) of
// the domain's current ruling-line list; true when a table was made and added.
bool ParseMWordTable(model::PDFObjectDomain& domain, model::tRulingLine* start,
                     const TableCellPasses& passes = {});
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

// Puts DetectTablesAndTextBoxes into the page loader's pass order.
void UseTableAndTextBoxDetection(PagePassSteps* steps, TableCellPasses passes = {});

}  // namespace orvel::layout
