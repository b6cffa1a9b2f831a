// The test that a set of text lines reads as one column: every pair of lines
// is stacked one above the other. Region analysis, the table checks and the
// placement passes rest on it.
#pragma once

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
// The pair rule on its own (second boxes, then the 70 % band rule); lines on
// the same baseline are not judged here.
bool LinesOverlapVertically(const PDFTextRun& s, const PDFTextRun& p);
// The direct children of the domain as a plain array.
std::vector<PDFObject*> ChildrenOf(const PDFObjectDomain& domain);

}  // namespace orvel::model
