// The clean-up passes over a page's text runs before they are cut into
// regions: composing overlaid accents, dropping spaces that duplicate other
// text, bringing the gaps of chained runs up to date, and dropping blank
// runs. They are free functions over a domain of the content model.
#pragma once

#include <span>

namespace orvel::model {
class PDFObjectDomain;
}

namespace orvel::layout {

// One row of the accent table: a one-character run holding `mark` drawn
// over a one-character run holding `base` makes the base run show
// `composed`.
struct AccentRow {
    char16_t mark;
    char16_t base;
    char16_t composed;
};

// The 384 rows, sorted by mark, then base.
std::span<const AccentRow> GetAccentTable();

// Replaces overlaid accent and base runs by one composed run (direct
// children).
void ComposeAccents(model::PDFObjectDomain& domain);
// Drops blank runs that lie inside or mostly over other text on their
// baseline; recursive, sub-domains first. False only when memory fails.
bool RemoveSpacesInsideRuns(model::PDFObjectDomain& domain);
// Brings each chained run's gap after up to date; cuts the chain after a
// run whose next run starts too far away (direct children).
void UpdateRunGaps(model::PDFObjectDomain& domain);
// Drops the blank runs of every line; recursive.
void DropBlankRunsInLines(model::PDFObjectDomain& domain);
// Removes single spaces followed by a gap of more than three space widths
// (direct children).
void RemoveWideSpaceRuns(model::PDFObjectDomain& domain);

}  // namespace orvel::layout
