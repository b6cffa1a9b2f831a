/*
 * Builds an empty Document with no path, no bytes and no pages, around an empty QPDF that
 * suppresses warnings, after checking for an Instance.
 */
#include <qpdf/QPDF.hh>

#include "platform/pdf/document.h"
#include "platform/pdf/instance.h"

namespace orvel::pdf {

std::unique_ptr<Document> Document::New(std::string name) {
    Instance::Require();
    std::unique_ptr<Document> doc(
        new Document({}, std::string(), std::move(name), ObjectReading::kAsStored));
    auto q = std::make_unique<QPDF>();
    q->setSuppressWarnings(true);
    q->emptyPDF();
    doc->adopt(std::move(q));
    return doc;
}

}  // namespace orvel::pdf
