// Paragraphs: the flowing lines of every simple text block grouped into
// paragraphs with their alignment (left, centred, right, justified, or none
// when the lines do not wrap), indents, spacing and an even line pitch;
// each paragraph's lines are joined into one chain whose head carries the
// paragraph's line record.
#pragma once

#include <unordered_map>
#include <vector>

#include "model/objects/object_domain.h"
#include "model/objects/text_run.h"

namespace orvel::layout {

using model::FLOWING_LINE_DESC;
using model::PDFObjectDomain;
using model::tRect;

// Alignment of a paragraph candidate (not the writer's codes).
enum ParagraphAlignment : int {
    kParaNone = 0,
    kParaLeft = 1,
    kParaCentre = 2,
    kParaRight = 3,
    kParaJustified = 4,
};

struct tParagraph {
    std::vector<FLOWING_LINE_DESC*> lines;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int alignment = kParaNone;
};

struct ParagraphLRPair {
    int left = 0;
    int right = 0;
    int score = 0;
};

struct LineEdges {
    bool at_left = false;
    bool centred = false;
    bool at_right = false;
};

// The two measurements the wrap check makes of a line (its width from its head, the width
// of its first word), made once per line record: grouping a paragraph checks the lines of
// the growing group again for every line it adds. The fonts count the characters missing
// from them on every measurement, so a kept measurement hands its tally to the fonts again
// on each use: the counts are those of measuring afresh. Valid while the lines' runs are
// not changed (joining the lines of a paragraph changes them).
class LineMeasureCache {
public:
    // ComputeTextWidth of the line's head: the width (negative when it cannot be measured)
    // and the sum of its gaps.
    int Width(const FLOWING_LINE_DESC& line, int* gaps);
    // MeasureFirstWord of the line's head.
    bool FirstWord(const FLOWING_LINE_DESC& line, int* word);

private:
    struct Entry {
        bool width_known = false;
        bool word_known = false;
        bool word_measured = false;
        int width = 0;
        int gaps = 0;
        int word = 0;
        model::MissingCharacters width_missing;
        model::MissingCharacters word_missing;
    };
    std::unordered_map<const FLOWING_LINE_DESC*, Entry> entries_;
};

// Recursive, tables included; `cell` is set for the content of table cells.
void BuildParagraphs(PDFObjectDomain& domain, const tRect& area, bool cell);
// Sets the paragraph's alignment (and, unless box_given, its box). With `measures`, the
// lines are measured once for every check of the same lines.
void DetermineAlignment(tParagraph& paragraph, const tRect& area, bool box_given,
                        const PDFObjectDomain* counting = nullptr,
                        LineMeasureCache* measures = nullptr);
// The grouping step on its own: the lines (records in line order) as
// paragraphs with their alignment and box.
std::vector<tParagraph> GroupParagraphLines(PDFObjectDomain& domain,
                                            const std::vector<FLOWING_LINE_DESC*>& lines,
                                            const tRect& box);
// Writes a placed paragraph into its first line record (alignment, indents,
// pitch), joins its lines into one chain and sets the runs' offsets.
void FinishParagraph(PDFObjectDomain& domain, tParagraph& paragraph, const tRect& box, bool cell);
LineEdges ClassifyLineEdges(const FLOWING_LINE_DESC& line, const tRect& box);

}  // namespace orvel::layout
