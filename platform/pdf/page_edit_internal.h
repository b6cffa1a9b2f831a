// Shared by the page editing files; not part of the layer's interface.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include "platform/pdf/document.h"
#include "platform/pdf/fixed.h"

class QPDF;

namespace orvel::pdf::internal {

// [left bottom right top] with whole numbers where the values are whole.
QPDFObjectHandle BoxArray(const FixedRect& box);
void CheckAfter(const Document& doc, int after);
void CheckRange(const Document& doc, int first, int last);
// Adds an indirect page object to the page tree after page `after` (-1: first).
void AddPageAfter(QPDF& q, int after, QPDFObjectHandle page);

}  // namespace orvel::pdf::internal
