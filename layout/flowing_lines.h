// Flowing lines: the text of a simple text block laid out as a word
// processor shows it. Every line gets a vertical slot in its
// FLOWING_LINE_DESC, slots are fitted into the area without overlaps, gaps
// between lines are filled with empty placeholder lines, and every line is
// cut into segments at its tab-like gaps and fitted into its width through
// its gaps, a horizontal scale and a vertical offset per run.
#pragma once

#include <memory>
#include <vector>

#include "model/objects/object_domain.h"
#include "model/objects/text_run.h"

namespace orvel::layout {

using model::PDFObjectDomain;
using model::PDFTextRun;
using model::tRect;

void BuildFlowingLines(PDFObjectDomain& domain, const tRect& area);
// Lays out every sub-domain (recursively) in a box of its own: the bounds of its text, with
// the top raised so that the last line's ascent is four times its descent (never lowered
// into the text: the lines above the last keep their room).
void FlowSubDomainsInOwnBox(PDFObjectDomain& domain);
// Nothing without an area. Recursive, tables included.
void BreakLinesAtArea(PDFObjectDomain& domain, const tRect* area);
// Every non-removed line head among the direct children has its record
// (also when there is no line).
bool HasLineDescs(const PDFObjectDomain& domain);
void DropEmptyLineHeads(PDFObjectDomain& domain);
// An empty run cloned from the model with its own line record; null when
// it cannot be made.
std::unique_ptr<PDFTextRun> NewPlaceholderLine(const PDFTextRun& model_run, int left, int top,
                                               int right, int bottom, int baseline, int font_size);

// The slot steps of BuildFlowingLines on records in line order: clamped
// records are moved into the area, overlaps resolved, spacing and slot
// baselines set.
void FitLineSlots(const std::vector<model::FLOWING_LINE_DESC*>& records, const tRect& area,
                  const PDFObjectDomain* counting = nullptr);
// Placeholder lines in the gap above the first record and in every space
// after; each space after keeps what is less than one pitch.
void AddFillerLines(PDFObjectDomain& domain, const std::vector<model::FLOWING_LINE_DESC*>& records,
                    const tRect& area);
// The first run of the segment after the one that starts at `s`, or null
// when the segment reaches the end of the line.
PDFTextRun* FindSegmentEnd(PDFTextRun* s, bool rtl);
// Fitting of one segment of a line (exposed for its tests): the runs from
// `first` up to the run before `stop` (null: the end of the line), which
// must already be cut off from `stop`.
void FitSegment(PDFObjectDomain& domain, PDFTextRun* first, PDFTextRun* stop,
                const model::FLOWING_LINE_DESC& record, int alignment, bool rtl);

}  // namespace orvel::layout
