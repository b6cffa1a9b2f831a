/*
 * Fills the flow-related steps of PagePassSteps with the layout functions, keeping any step the
 * caller already set. Each lambda adapts one function to its step's signature by fixing arguments,
 * dropping results or turning a count into a bool. The remap function is copied into the remap
 * step, so it stays usable after this call returns.
 */
#include "layout/regions_flow_passes.h"

#include "layout/anchoring.h"
#include "layout/flowing_lines.h"
#include "layout/paragraphs.h"
#include "layout/regions_flow.h"
#include "model/passes/simple_text_block.h"

namespace orvel::layout {

using model::PDFObjectDomain;
using model::tRect;

namespace {

// Assigns only while the step is empty, so a caller's own step wins; a second call to
// AddFlowPassSteps changes nothing.
template <typename Step, typename F>
void Fill(Step& step, F&& f) {
    if (!step) {
        step = std::forward<F>(f);
    }
}

}  // namespace

void AddFlowPassSteps(PagePassSteps& s, RemapFunction remap) {
    Fill(s.underscores_to_lines, [](PDFObjectDomain& d) { UnderscoresToLines(d); });
    Fill(s.remove_blank_lines, [](PDFObjectDomain& d, bool accept_unmapped) {
        return RemoveBlankLines(d, accept_unmapped);
    });
    Fill(s.split_off_drop_caps, [](PDFObjectDomain& d) { SplitOffDropCaps(d); });
    Fill(s.split_complex_domains, [](PDFObjectDomain& d) { SplitComplexDomains(d); });
    Fill(s.merge_sub_domains, [](PDFObjectDomain& d) { MergeSubDomains(d); });
    Fill(s.split_graphic_lines, [](PDFObjectDomain& d) { SplitGraphicLines(d); });
    Fill(s.pick_main_flow_domain, [](PDFObjectDomain& d) { PickMainFlowDomain(d); });
    Fill(s.trim_trailing_gaps, [](PDFObjectDomain& d) { TrimTrailingGaps(d); });
    Fill(s.remap_unmapped_text, [remap](PDFObjectDomain& d) { RemapUnmappedText(d, remap); });
    // Adds the number of unmapped runs found in the domain to the "unmapped runs" event.
    Fill(s.count_unmapped_runs,
         [](PDFObjectDomain& d) { CountEvent(d, "unmapped runs", CountUnmappedRuns(d)); });
    Fill(s.trim_leading_blank_runs, [](PDFObjectDomain& d) { TrimLeadingBlankRuns(d); });
    Fill(s.trim_trailing_blank_runs, [](PDFObjectDomain& d) { TrimTrailingBlankRuns(d); });
    Fill(s.compute_text_box_margins, [](PDFObjectDomain& d) { ComputeTextBoxMargins(d); });
    Fill(s.is_simple_text_block, [](PDFObjectDomain& d) { return model::IsSimpleTextBlock(d); });
    Fill(s.move_non_text_to,
         [](PDFObjectDomain& from, PDFObjectDomain& to) { MoveNonTextTo(from, to); });
    // Places with no own box and no reflow, passing the step's area by address.
    Fill(s.place_domains,
         [](PDFObjectDomain& d, const tRect& area) { PlaceDomains(d, false, false, &area); });
    // The step gets true when at least one domain was merged into the main flow.
    Fill(s.merge_into_main_flow, [](PDFObjectDomain& d) { return MergeIntoMainFlow(d) > 0; });
    Fill(s.break_lines_at_area,
         [](PDFObjectDomain& d, const tRect& area) { BreakLinesAtArea(d, &area); });
    // Passes false as the last argument, where BuildCellParagraphs passes true for table cells.
    Fill(s.build_paragraphs,
         [](PDFObjectDomain& d, const tRect& area) { BuildParagraphs(d, area, false); });
    Fill(s.anchor_objects_in_main_flow,
         [](PDFObjectDomain& d) { AnchorObjectsInMainFlow(d, false); });
}

}  // namespace orvel::layout
