/*
 * Runs the layout passes on the content of a table's cells. BuildRowDomains first collects each
 * row's objects into a temporary borderless domain to look for one background fill, returns them
 * to the table and paints any fill found into every cell of that row. It then makes each cell's
 * content its own root domain, tidies its text and moves its non-text children to the table. The
 * other passes visit the cells through ForEachCell, which makes each cell current so that
 * GetCurrentCellContentRect measures that cell.
 */
#include "layout/regions_flow_cells.h"

#include <memory>

#include "layout/domain_tidying.h"
#include "layout/page_passes.h"
#include "layout/paragraphs.h"
#include "layout/regions_flow.h"
#include "layout/text_lines.h"
#include "model/passes/page_model_passes.h"

namespace orvel::layout {

using model::CTableCell;
using model::PDFObjectDomain;
using model::PDFTable;
using model::tRect;

namespace {

// Runs f(cell index) with the cell current; puts the current cell back.
template <typename F>
void ForEachCell(PDFTable& table, F&& f) {
    const int saved = table.GetCurrentCell();
    for (int i = 0; i < table.GetCellCount(); ++i) {
        table.SetCurrentCell(i);
        f(i);
    }
    table.SetCurrentCell(saved);
}

model::TextBoxFrame Borderless() {
    return model::TextBoxFrame{};
}

}  // namespace

void BuildRowDomains(PDFTable& table, bool shape_chaining, bool text_only_kind,
                     const RemapFunction& remap) {
    const int saved = table.GetCurrentCell();
    for (int row = 0; row < table.GetRowCount(); ++row) {
        const int columns = table.GetColumnCount(row);
        const int first = table.FindCell(row, 0);
        // With this, `last` is the row's final column, so the band spans from the first cell to
        // the last.
        const int last = table.FindCell(row, columns - 1);
        if (columns < 1 || first < 0 || last < 0) {
            continue;  // no cell, or the row starts or ends with a gap
        }
        tRect inner_a;
        tRect inner_b;
        tRect outer_a;
        tRect outer_b;
        table.GetCell(first)->GetInnerRect(&inner_a);
        table.GetCell(last)->GetInnerRect(&inner_b);
        table.GetCell(first)->GetBounds(&outer_a);
        table.GetCell(last)->GetBounds(&outer_b);
        // Combines the first and last cells, so a row whose first cell is x 0..100 and last cell
        // is x 300..400 gives a band over 0..400 that covers the cells between them.
        tRect inner = inner_a;
        inner.Add(inner_b);
        tRect outer = outer_a;
        outer.Add(outer_b);
        // The band is set up as its own root with parents linked, so DetectDomainFill can examine
        // the row's shapes apart from the rest of the table.
        PDFObjectDomain band;
        band.SetContext(table.GetContext());
        SetTextBoxFrame(band, Borderless());
        model::MoveRequest request;
        request.whole_object = true;
        table.MoveObjectsInRect(&band, outer, &request);
        table.Compact();
        band.SetRootFlags(false, shape_chaining, text_only_kind);
        band.SetRootDomain(&band);
        band.SetParentsRecursive();
        // The fill is searched for in the inner area, while objects were gathered from the outer
        // bounds; a found background drawing is erased before the children go back.
        DetectDomainFill(band, inner);
        // A count of -1 returns every child to the table, whether or not a fill was found.
        MoveChildrenTo(band, &table, -1);
        // The band starts with no fill, so -1 here means no background was detected for the row.
        const int colour = band.GetFillColor();
        if (colour != -1) {
            for (int c = 0; c < columns; ++c) {
                const int k = table.FindCell(row, c);
                if (k >= 0) {
                    table.GetCell(k)->GetContent()->SetFillColor(colour);
                }
            }
            CountEvent(table, "shaded table row");
        }
    }
    // Each cell's content becomes a root with cross-domain links cut, so the passes below stay
    // inside the cell.
    ForEachCell(table, [&](int i) {
        PDFObjectDomain& content = *table.GetCell(i)->GetContent();
        content.SetRootFlags(false, shape_chaining, text_only_kind);
        content.SetRootDomain(&content);
        content.SetParentsRecursive();
        content.CutCrossDomainLinks();
        tRect rect;
        // A cell without a content rect skips fill detection but still goes through every other
        // pass.
        if (table.GetCurrentCellContentRect(&rect)) {
            DetectDomainFill(content, rect);
        }
        model::MergeText(content);
        RemoveBlankLines(content, false);
        content.FitBoundsToContent(false);
        SplitGraphicLines(content);
        content.SetMainFlow(true);
        DropBlankRunsInLines(content);
        TrimTrailingGaps(content);
        content.FitBoundsToContent(true);
        // Blank lines are removed first without accepting unmapped text, then again after
        // remapping with it accepted.
        RemapUnmappedText(content, remap);
        RemoveBlankLines(content, true);
        RemoveInvisibleShapes(content);
        TrimLeadingBlankRuns(content);
        model::MarkAllImages(content);
        // Runs last so the shape and image passes above still see the non-text children before
        // they move to the table.
        MoveNonTextTo(content, table);
    });
    table.SetCurrentCell(saved);
}

void BuildCellParagraphs(PDFTable& table) {
    ForEachCell(table, [&](int i) {
        tRect rect;
        if (table.GetCurrentCellContentRect(&rect)) {
            BuildParagraphs(*table.GetCell(i)->GetContent(), rect, true);
        }
    });
}

void PlaceCellDomains(PDFTable& table, bool own_box, bool reflow) {
    ForEachCell(table, [&](int i) {
        tRect rect;
        if (table.GetCurrentCellContentRect(&rect)) {
            PlaceDomains(*table.GetCell(i)->GetContent(), own_box, reflow, &rect);
        }
    });
}

bool RemoveBlankLinesInCells(PDFTable& table, bool accept_unmapped) {
    bool removed = false;
    ForEachCell(table, [&](int i) {
        // Uses |= so every cell is visited; the result is true when any cell lost a line.
        removed |= RemoveBlankLines(*table.GetCell(i)->GetContent(), accept_unmapped);
    });
    return removed;
}

void TrimBlankRunsInCells(PDFTable& table) {
    ForEachCell(table, [&](int i) { TrimLeadingBlankRuns(*table.GetCell(i)->GetContent()); });
}

}  // namespace orvel::layout
