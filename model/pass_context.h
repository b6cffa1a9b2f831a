// Where the passes over a domain read the document's settings and count their events.
#pragma once

#include "model/conversion_options.h"

namespace orvel::model {

class PDFDocumentState;
class PDFStatistics;

// Without statistics of its own a domain counts into its document's. A page whose layout
// runs beside other pages' is given statistics of its own (merged into the document's
// afterwards, in page order); then its passes write nothing the pages share: the document
// is only read, never changed. The output mode travels here too, so the passes and the
// text-box records read it from the domain they work on, not from the document.
struct PDFPassContext {
    PDFDocumentState* document = nullptr;  // not owned
    PDFStatistics* statistics = nullptr;   // not owned; null: the document's
    PDFOutputMode output = kOutputNone;    // what the page is laid out for

    // Where the events go: null without statistics and document.
    PDFStatistics* Statistics() const;
};

}  // namespace orvel::model
