// Tidying of the tree of domains after region analysis: lines of runs
// positioned as graphic are split at format changes and wide gaps, underscore
// lines become line shapes, blank lines go, drop capitals move into domains
// of their own, trailing gaps and leading or trailing blank runs are
// removed, and text without Unicode mapping is decoded again.
#pragma once

#include <functional>
#include <string>

#include "model/objects/object_domain.h"
#include "model/objects/text_run.h"

namespace orvel::layout {

using model::PDFObjectDomain;
using model::PDFTextRun;

void SplitGraphicLines(PDFObjectDomain& domain);
bool UnderscoresToLines(PDFObjectDomain& domain);
bool RemoveBlankLines(PDFObjectDomain& domain, bool accept_unmapped);
void SplitOffDropCaps(PDFObjectDomain& domain);
void TrimTrailingGaps(PDFObjectDomain& domain);
int CountUnmappedRuns(const PDFObjectDomain& domain);
// Decodes a run's stored character codes again through its font: the new
// text, whether characters are still unmapped, and whether normalisation
// changed case. False when decoding yields nothing. The engine supplies it
// (the run keeps only a reference to its codes).
using RemapFunction =
    std::function<bool(const PDFTextRun& run, std::u16string* text, bool* unmapped, bool* caps)>;
void RemapUnmappedText(PDFObjectDomain& domain, const RemapFunction& remap);
void TrimLeadingBlankRuns(PDFObjectDomain& domain);
void TrimTrailingBlankRuns(PDFObjectDomain& domain);

}  // namespace orvel::layout
