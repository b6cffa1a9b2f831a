// The table grammar: a page's ruling lines read in drawing order as a
// sentence of tokens (junction pieces, horizontal and vertical rules). A
// table is accepted when the tokens follow the border order that word
// processors write row by row; the table itself is built by the common table
// build of table_detection.h.
#pragma once

#include "layout/domain_tidying.h"
#include "model/objects/object_domain.h"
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

}  // namespace orvel::layout
