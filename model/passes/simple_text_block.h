// The test that a set of text lines reads as one column: every pair of lines
// is stacked one above the other. Region analysis, the table checks and the
// placement passes rest on it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/objects/pdf_object.h"

namespace orvel::model {

class PDFObjectDomain;
class PDFTextRun;

// True when the lines headed in `objects` (text runs without predecessor)
// are horizontal, have a font, are not positioned as graphic and are stacked
// pairwise. `line_index` (may be null) receives the index of the last head
// tested as the upper line. With ignore_empty_lines, heads that have neither
// text nor a next run are skipped.
bool IsSimpleLineSet(std::span<PDFObject* const> objects, int* line_index, bool ignore_empty_lines);
// The domain's direct children as one line set (empty lines not ignored).
bool IsSimpleTextBlock(const PDFObjectDomain& domain, int* line_index = nullptr);
// No line of A overlaps a line of B vertically; lines on one baseline are
// allowed. False when either set has no objects.
bool CanMergeLineSets(std::span<PDFObject* const> a, std::span<PDFObject* const> b);

// The lines of a set of objects as CanMergeLineSets compares them, measured once for
// sets that are compared many times. The runs must not change while it is used.
class MergeableLines {
public:
    explicit MergeableLines(std::span<PDFObject* const> objects);
    ~MergeableLines();
    MergeableLines(MergeableLines&&) noexcept;
    MergeableLines& operator=(MergeableLines&&) noexcept;

    // CanMergeLineSets of the two sets.
    bool CanMergeWith(const MergeableLines& other) const;

private:
    struct Line;
    bool has_objects_ = false;
    bool usable_ = true;  // every line horizontal, measurable, not positioned as graphic
    std::vector<Line> lines_;
};

// The pair rule on its own (second boxes, then the 70 % band rule); lines on
// the same baseline are not judged here.
bool LinesOverlapVertically(const PDFTextRun& s, const PDFTextRun& p);
// The direct children of the domain as a plain array.
std::vector<PDFObject*> ChildrenOf(const PDFObjectDomain& domain);

}  // namespace orvel::model
