// What inserted pages bring along besides themselves: annotations pointing
// at pages, bookmarks and article threads. Not part of the layer's interface.
#pragma once

#include <map>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

class QPDF;

namespace orvel::pdf {
class Document;
}

namespace orvel::pdf::internal {

// Source page object -> its inserted copy in the destination.
using PageMap = std::map<QPDFObjGen, QPDFObjectHandle>;

// `object` (of another document, or direct) made usable in `dest`.
QPDFObjectHandle ImportHandle(QPDF& dest, QPDFObjectHandle object);

// Annotations of the copies: /P set to the copy, link destinations (direct,
// GoTo actions and named destinations of the source) pointed at the copies
// of their target pages. Annotations are matched by their index in /Annots.
void RelinkAnnotations(QPDF& dest, const Document& source, const PageMap& map,
                       const std::vector<QPDFObjectHandle>& source_pages, int first, int last);
// Bookmarks of the source leading to inserted pages, appended to the
// destination's outline (with the items above them).
void CopyOutlines(QPDF& dest, const Document& source, const PageMap& map);
// Article threads of the source, reduced to the beads on inserted pages.
void CopyThreads(QPDF& dest, const Document& source, const PageMap& map);

}  // namespace orvel::pdf::internal
