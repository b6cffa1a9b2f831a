// The table build shared by both detectors, the line-grid path and the
// driver the page loader calls.
#include "layout/table_detection.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <unordered_set>
#include <vector>

#include "layout/grid_counters.h"
#include "layout/grid_export.h"
#include "layout/regions_flow.h"
#include "layout/regions_flow_cells.h"
#include "layout/table_detection_support.h"
#include "layout/table_grid_recognizer.h"
#include "layout/text_boxes.h"
#include "model/document_state.h"
#include "model/statistics_keys.h"

namespace orvel::layout {

using detection::Count;
using model::PDFObject;
using model::PDFObjectDomain;
using model::PDFTable;
using model::tCellBorder;
using model::tRulingLine;

namespace {

// The recognizer's counters go to the domain's statistics.
class StatisticsSink : public GridCounterSink {
public:
    explicit StatisticsSink(model::PDFStatistics* statistics) : statistics_(statistics) {}
    // A null statistics pointer makes every increment do nothing, so a domain with no statistics
    // still runs the recognizer. Otherwise the counter is turned into its name and added `by`
    // times.
    void Increment(GridCounter counter, int by) override {
        if (statistics_ != nullptr) {
            statistics_->Count(GridCounterName(counter), by);
        }
    }

private:
    model::PDFStatistics* statistics_;
};

// Runs only on the working copy in BuildTableFromLines, in this fixed order. Objects are first
// placed in cells, then rows are built with the domain's shape-chaining and text-only settings and
// the caller's remap option, and cell paragraphs come last.
void RunCellPasses(PDFTable& table, const PDFObjectDomain& domain, const TableCellPasses& passes) {
    table.DistributeObjectsToCells();
    BuildRowDomains(table, domain.IsShapeChaining(), domain.IsTextOnlyKind(),
                    passes.remap_unmapped_text);
    BuildCellParagraphs(table);
}

// The same seven counts are kept for both detectors. `from_grid` only picks the name prefix, so
// grid and grammar candidates are counted apart. Each count adds the helper's result rather than
// one.
void CountCensus(const PDFObjectDomain& domain, const PDFTable& table, bool from_grid) {
    const char* images = from_grid ? "table grid: images" : "table grammar: images";
    const char* shapes = from_grid ? "table grid: shapes" : "table grammar: shapes";
    const char* graphic =
        from_grid ? "table grid: runs as graphics" : "table grammar: runs as graphics";
    const char* boxes = from_grid ? "table grid: text boxes" : "table grammar: text boxes";
    const char* tables = from_grid ? "table grid: tables inside" : "table grammar: tables inside";
    const char* free_images = from_grid ? "table grid: free images" : "table grammar: free images";
    const char* free_shapes = from_grid ? "table grid: free shapes" : "table grammar: free shapes";
    Count(domain, images, CountImages(table));
    Count(domain, shapes, CountShapes(table));
    Count(domain, graphic, CountGraphicTextRuns(table));
    Count(domain, boxes, CountTextBoxes(table));
    Count(domain, tables, CountTables(table));
    Count(domain, free_images, CountFreeImages(table));
    Count(domain, free_shapes, CountFreeShapes(table));
}

// Only position, size and colour cross over from the recognizer's border. Any other tCellBorder
// field keeps the value a default-built tCellBorder has.
tCellBorder CellBorder(const tGridLine& line) {
    const GridBorder g = ToBorder(line);
    tCellBorder b;
    b.x = g.x;
    b.y = g.y;
    b.width = g.width;
    b.height = g.height;
    b.colour = g.colour;
    return b;
}

// Picks the highest threshold the time strictly exceeds. For example, 750 ms goes to "above 500",
// exactly 2000 ms goes to "above 1500", and exactly 100 ms stays in "up to 100 ms".
void CountElapsed(const PDFObjectDomain& domain, double ms) {
    const char* bucket = "table grid: run up to 100 ms";
    if (ms > 2000) {
        bucket = "table grid: run above 2000 ms";
    } else if (ms > 1500) {
        bucket = "table grid: run above 1500 ms";
    } else if (ms > 1200) {
        bucket = "table grid: run above 1200 ms";
    } else if (ms > 1000) {
        bucket = "table grid: run above 1000 ms";
    } else if (ms > 500) {
        bucket = "table grid: run above 500 ms";
    } else if (ms > 200) {
        bucket = "table grid: run above 200 ms";
    } else if (ms > 100) {
        bucket = "table grid: run above 100 ms";
    }
    Count(domain, bucket);
}

// Each return of the line-grid path ends with these steps. The list is freed before the line
// shapes are removed and the children are compacted and put back into sequence order.
void EndDetector(PDFObjectDomain& domain, model::RulingLineList* list) {
    list->Free();
    model::RemoveLineShapes(domain);
    domain.Compact();
    domain.SortChildrenBySequence();
}

}  // namespace

// A null table is refused before any counter or move.
bool BuildTableFromLines(PDFObjectDomain& domain, std::unique_ptr<PDFTable> table,
                         tRulingLine* first, bool from_grid, const TableCellPasses& passes) {
    if (table == nullptr) {
        return false;
    }
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // No bounds means nothing has moved yet, so this refusal needs no restore and is not counted
    // as a rejected candidate.
    if (!table->GetCellsBounds(&left, &top, &right, &bottom)) {
        Count(domain, "table build: no cell bounds");
        return false;
    }
    table->SetContext(domain.GetContext());
    table->SetRootDomain(domain.GetRootDomain());

    // Gathers the shapes behind every line marked exclude, so their objects stay on the page.
    // AppendSourceObjects drops only back-to-back repeats, so a shape can appear more than once.
    std::vector<PDFObject*> excluded;
    excluded.reserve(128);
    // The walk runs from `first` to the end of the list. The marks alone decide which lines take
    // part.
    for (tRulingLine* n = first; n != nullptr; n = n->next) {
        if (n->exclude) {
            detection::AppendSourceObjects(n, &excluded);
        }
    }

    // Everything below works on the table's copy; the page keeps its order
    // and chains for a rejected candidate.
    const detection::ChildSnapshot snapshot(domain);
    // Domain children inside the cell bounds, apart from the exclusions, move into the original
    // table. Compact then closes the gaps they leave.
    model::MoveRequest request;
    request.exclusions = excluded;
    domain.MoveObjectsInRect(table.get(), model::tRect{left, top, right, bottom}, &request);
    domain.Compact();

    // Every refusal after the move goes through here. The taken children return, the snapshot
    // restores their order and chain links, and both the reason and the per-detector rejected
    // total are counted. The emptied original is freed when `table` goes out of scope.
    auto reject = [&](std::string_view reason) {
        MoveChildrenTo(*table, &domain);
        snapshot.Restore(domain);
        Count(domain, reason);
        Count(domain, from_grid ? "table grid: rejected" : "table grammar: rejected");
        return false;
    };

    std::unique_ptr<PDFTable> work;
    {
        // Clone returns a PDFObject. Ownership passes to `work` only when the clone really is a
        // PDFTable; otherwise `copy` frees it at the end of the block and `work` stays null.
        std::unique_ptr<PDFObject> copy = table->Clone();
        if (auto* t = dynamic_cast<PDFTable*>(copy.get())) {
            copy.release();
            work.reset(t);
        }
    }
    if (work == nullptr) {
        return reject("table build: copy failed");
    }
    // The copy is given the same context and root domain as the original was above.
    work->SetContext(domain.GetContext());
    work->SetRootDomain(domain.GetRootDomain());

    // Only the grid path needs at least six text characters. A grid holding five is refused before
    // any cell pass runs.
    if (from_grid && CountTextChars(*work) < 6) {
        return reject(model::events::kTableGridFewerThanSixCharacters);
    }
    // The passes change only the copy. The original still holds the moved children in their moved
    // state, and that is what reject hands back.
    RunCellPasses(*work, domain, passes);

    // The census is taken before the content tests, so refused candidates appear in the counts
    // too.
    CountCensus(domain, *work, from_grid);
    if (CountTextBoxes(*work) > 0) {
        return reject(model::events::kTableBuildHoldsTextBox);
    }
    if (CountTables(*work) > 0) {
        return reject("table build: holds a table");
    }
    if (!work->IsUniformGrid()) {
        return reject("table build: not a uniform grid");
    }

    // Accepted.
    table.reset();
    // From here only the copy is used. Its direct children are handed to the page domain in the
    // same way reject does.
    MoveChildrenTo(*work, &domain);
    int lowest = INT_MAX;
    for (tRulingLine* n = first; n != nullptr; n = n->next) {
        if (!n->erase) {
            continue;
        }
        // Each erased line loses its segments and is marked consumed. Later readers of this list
        // skip consumed lines, including RetireOrphanedLines and the mark loop of the grid path.
        model::EraseRulingLine(n);
        n->segments.clear();
        n->consumed = true;
        lowest = std::min(lowest, n->sequence);
    }
    if (lowest != INT_MAX) {
        work->sequence_index = lowest;
    }
    work->SetParentsRecursive();
    // Add's result becomes the build's result. The border lines were already erased above.
    if (!domain.Add(std::move(work))) {
        return false;
    }
    Count(domain,
          from_grid ? model::events::kTableGridTablesMade : model::events::kTableGrammarTablesMade);
    return true;
}

// Renumber sets the node indexes that go into sourceIds. The record's id lists below are matched
// against those same indexes.
int CollectHVLinesFromPathsForNewTable(PDFObjectDomain& domain, const TableCellPasses& passes) {
    model::RulingLineList list;
    model::CollectRulingLines(domain, &list, true, false, true);
    list.Renumber();

    tGridLines lines;
    for (const tRulingLine* n = list.head; n != nullptr; n = n->next) {
        // The break fires once the vector holds more than 10000 lines. At most 10001 are
        // collected, which is just enough to tell the over-10000 case apart.
        if (lines.size() > 10000) {
            break;
        }
        tGridLine g;
        // Adding 0.5 before truncating rounds non-negative coordinates to the nearest integer. For
        // example, x 10.4 with width 5.3 gives left 10 and right 16, since 15.7 + 0.5 = 16.2.
        g.top = static_cast<int32_t>(n->y + 0.5);
        g.left = static_cast<int32_t>(n->x + 0.5);
        g.right = static_cast<int32_t>(n->x + n->width + 0.5);
        g.bottom = static_cast<int32_t>(n->y + n->height + 0.5);
        // The packed colour holds red in its low byte, green in the next and blue in the third.
        g.red = n->colour & 255;
        g.green = (n->colour >> 8) & 255;
        g.blue = (n->colour >> 16) & 255;
        g.flag = 0;
        // The node's index is the line's only source id. This is how a record's line ids find
        // their way back to list nodes.
        g.sourceIds = {n->index};
        lines.push_back(std::move(g));
    }
    const std::size_t n_lines = lines.size();
    // Seven lines or fewer end the path quietly, with no counter.
    if (n_lines <= 7) {
        EndDetector(domain, &list);
        return 0;
    }
    // The larger limit is tested first. So 10001 lines count only under "more than 10000", and
    // 5001 to 10000 lines count under the 5000 event.
    if (n_lines >= 10001) {
        Count(domain, "table grid: more than 10000 lines");
        EndDetector(domain, &list);
        return 0;
    }
    if (n_lines >= 5001) {
        Count(domain, model::events::kTableGridMoreThan5000Lines);
        EndDetector(domain, &list);
        return 0;
    }

    StatisticsSink sink(domain.GetStatistics());
    TableGridRecognizer recognizer;
    // The timed span covers both Recognize and ExportTables. The elapsed time is counted in one
    // bucket per page run.
    const auto started = std::chrono::steady_clock::now();
    recognizer.Recognize(lines, domain.GetPageWidth(), domain.GetPageHeight(), 1.0, &sink);
    const std::vector<tTableRecord> records = recognizer.ExportTables();
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    CountElapsed(domain, elapsed);

    int made = 0;
    for (const tTableRecord& record : records) {
        // Only status 1 builds a table. Status 2, status 4 and every other value are each counted
        // under the name shown and then skipped.
        if (record.status != 1) {
            Count(domain, record.status == 2   ? "table grid: grid rejected"
                          : record.status == 4 ? "table grid: area not analysed"
                                               : "table grid: no table");
            continue;
        }
        // A record with no grid to build is skipped without a counter.
        const tCellGrid* grid = GridToBuild(record);
        if (grid == nullptr) {
            continue;
        }
        // Span data is used only when the record flags spans and carries a span grid. Only then
        // does each cell get its row span, column span and grid position.
        const bool spans = record.hasSpans == 1 && record.spanGrid != nullptr;
        if (spans) {
            Count(domain, "table grid: spanning cells");
        }
        auto table = std::make_unique<PDFTable>();
        table->SetContext(domain.GetContext());
        // Cells are added row by row and column by column. The span and border setters that follow
        // each AddCell are given that cell's values, with the borders passed by the address of
        // local copies.
        for (std::size_t i = 0; i < grid->rows.size(); ++i) {
            const tGridRow& row = grid->rows[i];
            for (std::size_t j = 0; j < row.cells.size(); ++j) {
                const tGridCell& cell = row.cells[j];
                table->AddCell(static_cast<int>(i), static_cast<int>(j));
                if (spans) {
                    table->SetCurrentCellRowSpan(cell.rowSpan);
                    table->SetCurrentCellColumnSpan(cell.columnSpan);
                    table->SetCurrentCellGridRow(cell.row);
                    table->SetCurrentCellGridColumn(cell.column);
                }
                const tCellBorder l = CellBorder(cell.leftBorder);
                const tCellBorder r = CellBorder(cell.rightBorder);
                const tCellBorder t = CellBorder(cell.topBorder);
                const tCellBorder b = CellBorder(cell.bottomBorder);
                table->SetCurrentCellLeftBorder(&l);
                table->SetCurrentCellRightBorder(&r);
                table->SetCurrentCellTopBorder(&t);
                table->SetCurrentCellBottomBorder(&b);
            }
        }
        // Only the higher band is counted for a border. For example, a widest border of 60 counts
        // as "above 39", and 120 counts only as "above 119".
        const int widest = table->GetMaxBorderWidth();
        if (widest > 119) {
            Count(domain, "table grid: border above 119 twips");
        } else if (widest > 39) {
            Count(domain, "table grid: border above 39 twips");
        }

        // Lines already used by an earlier table take no part.
        detection::RetireOrphanedLines(domain, &list);
        const std::unordered_set<int32_t> outside(record.outsideLineIds.begin(),
                                                  record.outsideLineIds.end());
        const std::unordered_set<int32_t> in_grid(record.gridLineIds.begin(),
                                                  record.gridLineIds.end());
        const std::unordered_set<int32_t> frame(record.frameLineIds.begin(),
                                                record.frameLineIds.end());
        // Marks are reset for every record. Consumed lines and the record's outside lines stay
        // unmarked. Grid lines are erased and excluded, and any other line that is not a frame
        // line is only excluded. Frame lines stay unmarked, so their shapes inside the bounds move
        // into the table.
        for (tRulingLine* n = list.head; n != nullptr; n = n->next) {
            n->erase = false;
            n->exclude = false;
            if (n->consumed || outside.contains(n->index)) {
                continue;
            }
            if (in_grid.contains(n->index)) {
                n->erase = true;
                n->exclude = true;
            } else if (!frame.contains(n->index)) {
                n->exclude = true;
            }
        }
        // These facts come from the record's grid and are kept for the counters after a successful
        // build.
        const std::size_t frames = grid->cellFrames.size();
        const bool colours = grid->lineColourCount > 1;
        if (BuildTableFromLines(domain, std::move(table), list.head, true, passes)) {
            ++made;
            if (frames >= 2 && frames <= 5) {
                Count(domain, "table grid: tables of few cells");
            }
            if (colours) {
                Count(domain, "table grid: tables of several line colours");
            }
        } else {
            // A refused build clears every mark in the list, not just those of this record.
            for (tRulingLine* n = list.head; n != nullptr; n = n->next) {
                n->erase = false;
                n->exclude = false;
            }
        }
    }
    // The list stays alive across all records, because each record's marks and consumed flags are
    // set on the same nodes.
    EndDetector(domain, &list);
    return made;
}

// Children are sorted by sequence before any detector reads them. Each later step sees what the
// earlier ones left, so the line-grid path only gets lines the grammar did not consume. The result
// is true when the four counts sum above zero.
bool DetectTablesAndTextBoxes(PDFObjectDomain& domain, const TableCellPasses& passes) {
    domain.SortChildrenBySequence();
    int made = DetectMWordTextBoxes(domain, true);
    made += DetectMWordTables(domain, passes);
    made += CollectHVLinesFromPathsForNewTable(domain, passes);
    made += DetectMWordTextBoxes(domain, false);
    return made > 0;
}

}  // namespace orvel::layout
