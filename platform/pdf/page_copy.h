// One page of a document copied into another, whole or with its content filtered. The PDF
// tools build their documents of page copies with it, and the engine its one-page documents
// for drawing a page without some of its objects.
//
//   auto out = Document::New();
//   CopyPageInto(*out, -1, *source, 3);                       // the page as it is
//   CopyPageInto(*out, 0, *source, 4, [](const ElementList& content) {
//       ElementList kept;                                      // only the paths
//       for (const auto& e : content)
//           if (e->kind() == ElementKind::kPath) kept.push_back(e);
//       return kept;
//   });
//
// The source is never changed; it must stay open until `dest` has been saved.
#pragma once

#include <functional>

#include "platform/pdf/document.h"
#include "platform/pdf/element.h"

namespace orvel::pdf {

// Makes the content of the copy from the source page's element tree. It must not change the
// elements it is given (they may be shared): it returns new elements where it changes any.
using PageContentFilter = std::function<ElementList(const ElementList& content)>;

// Copies page `source_page` (0-based) of `source` after page `after` of `dest` (-1: before
// the first page) and returns the new page's index.
// - Without a filter the page is copied with its content, resources, annotations and the
//   attributes it inherits (bookmarks and threads stay behind).
// - With a filter the copy is a new page whose media box is the source's crop box, with the
//   source's rotation, whose content is what the filter returns, written again with the
//   resources it uses (forms are written again from their filtered element lists).
//   Annotations are not copied.
// Throws Error: kRange for a page or position outside the documents, kBadObject when `dest`
// is `source`, or what reading the source content raises.
int CopyPageInto(Document& dest, int after, const Document& source, int source_page,
                 const PageContentFilter& filter = {});

}  // namespace orvel::pdf
