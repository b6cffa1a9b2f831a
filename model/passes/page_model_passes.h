// The page-level passes of the content model that run right after a page
// has been loaded and transformed: duplicate and hidden text, chains of
// similar shapes, the page margins, and the text merge that turns loose
// runs into text lines with their spaces, scripts, underlines and
// strike-throughs. They are free functions over a domain.
#pragma once

#include "model/geometry.h"

namespace orvel::model {

class PDFObjectDomain;

// Removes runs that repeat another run (the copy drawn first goes), merging
// stroked-and-filled pairs and marking shadows and fake bold.
void RemoveDuplicateText(PDFObjectDomain& domain);
// Removes objects covered by a later opaque image or opaque rectangle of at
// least 150 x 150 twips; nothing for a domain of the text-only kind.
void RemoveHiddenObjects(PDFObjectDomain& domain);
// Text filled with a constant opacity below 1 (direct children): a run whose middle a later
// opaque fill of at least 150 x 150 twips covers (a rectangle, or any outline by its fill
// rule) is removed, since a writer would set it over the text drawn on that fill; the others
// take their colour blended with the topmost such fill drawn before them under their middle,
// or with white.
void BlendFadedText(PDFObjectDomain& domain);
// Links consecutive stroke-only shapes of equal appearance into chains of at
// most 8000 points; only with the shape-chaining flag; recursive.
void ChainSimilarShapes(PDFObjectDomain& domain);
// Margins (left, top, right, bottom distances) of the domain's text within
// the page rectangle, none larger than `largest` when given. Compacts.
void ComputePageMargins(PDFObjectDomain& domain, const tRect& page, tRect* margins,
                        const tRect* largest);
// The text merge, recursive over sub-domains.
void MergeText(PDFObjectDomain& domain);
// The line-building steps of the text merge for this domain only.
void MergeTextLines(PDFObjectDomain& domain);
// Chains runs into lines in three sweeps per direction.
void BuildTextLines(PDFObjectDomain& domain);
// Ruling lines under or through text become underline or strikethrough
// marks; the lines' drawing is erased.
void DetectUnderlines(PDFObjectDomain& domain, bool join_lines_first);
// The point test of the underline detection (see the .cpp).
bool SpansRect(int32_t left, int32_t top, int32_t right, int32_t bottom, const tPoint* points,
               int count, int32_t tolerance);

// Gives every image the sort-last mark and moves it after everything else in
// the layout order (direct children); nothing for the text-only kind.
void MarkAllImages(PDFObjectDomain& domain);

}  // namespace orvel::model
