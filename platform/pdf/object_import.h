// Objects of one document used in another. qpdf copies an indirect object of
// a foreign document once per destination document and hands out the same
// copy every later time, so resources shared by several pages or elements
// (fonts, images, forms) are shared in the destination as well.
//
// The source document must stay open until the destination has been saved:
// stream data is read from the source when the destination is written.
#pragma once

#include "platform/pdf/cos.h"
#include "platform/pdf/document.h"

namespace orvel::pdf {

// `object` as an object of `dest`:
// - an object of `dest` itself and scalars are returned as they are;
// - an indirect object of another document is copied with everything it
//   refers to (each foreign object at most once per destination); page
//   objects met on the way are not followed (they become null);
// - a direct array or dictionary is copied shallowly, its elements
//   imported by the same rules.
// Throws Error(kBadObject) when qpdf refuses the copy.
CosObject ImportObject(Document& dest, const CosObject& object);

// True when `object` is an indirect object owned by `doc`, or a direct one.
bool BelongsTo(const Document& doc, const CosObject& object);

}  // namespace orvel::pdf
