// Where the passes over a domain read the document's settings and count their events.
#pragma once

namespace orvel::model {

class PDFDocumentState;
class PDFStatistics;

// Without statistics of its own a domain counts into its document's. A page whose layout
// runs beside other pages' is given statistics of its own (merged into the document's
// afterwards, in page order); then its passes write nothing the pages share: the document
// is only read (the output mode), never changed.
struct PDFPassContext {
    PDFDocumentState* document = nullptr;  // not owned
    PDFStatistics* statistics = nullptr;   // not owned; null: the document's

    // Where the events go: null without statistics and document.
    PDFStatistics* Statistics() const;
};

}  // namespace orvel::model
