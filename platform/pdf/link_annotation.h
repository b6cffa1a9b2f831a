// Link annotations on pages: a link area, then either a URI action or a
// destination in the same document. Areas and positions are in default user
// space of the page (PDF points).
//
//   CosObject link = AddLinkAnnotation(*doc, doc->page(0), rect);
//   SetUriAction(link, "https://example.org/");
//   // or, when the target is known (possibly later):
//   SetLinkDestination(link, doc->page(3), left, top);
#pragma once

#include <string_view>

#include "platform/pdf/cos.h"
#include "platform/pdf/document.h"
#include "platform/pdf/fixed.h"

namespace orvel::pdf {

// A /Link annotation over `rect`, without border (/BS << /W 0 >>), appended
// after the page's last annotation. Returns its dictionary (indirect).
CosObject AddLinkAnnotation(Document& doc, const Page& page, const FixedRect& rect);

// /A << /Type /Action /S /URI /URI (uri) >>.
void SetUriAction(const CosObject& annotation, std::string_view uri);

// /Dest [page /XYZ left top 0] (0: zoom unchanged). `page` must be a page of
// the annotation's document; throws Error(kBadObject) otherwise.
void SetLinkDestination(const CosObject& annotation, const Page& page, Fixed left, Fixed top);

}  // namespace orvel::pdf
