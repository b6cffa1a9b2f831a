// The layout passes that a table runs on the content of its cells: row
// shading and cell analysis, paragraphs, placement, blank lines and blank
// runs. Every pass puts the table's current cell back when it ends.
#pragma once

#include "layout/domain_tidying.h"
#include "model/objects/pdf_table.h"

namespace orvel::layout {

// Row shading, then the analysis of every cell's content; afterwards a
// cell holds text only and everything else is a direct child of the table.
void BuildRowDomains(model::PDFTable& table, bool shape_chaining, bool text_only_kind,
                     const RemapFunction& remap = {});
void BuildCellParagraphs(model::PDFTable& table);
void PlaceCellDomains(model::PDFTable& table, bool own_box, bool reflow);
bool RemoveBlankLinesInCells(model::PDFTable& table, bool accept_unmapped);
void TrimBlankRunsInCells(model::PDFTable& table);

}  // namespace orvel::layout
