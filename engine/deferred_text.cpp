#include "engine/deferred_text.h"

#include <new>
#include <utility>

#include "model/objects/text_run.h"

namespace orvel::engine {

void DeferredText::MakeInto(model::PDFObjectDomain& domain, TextRunMaker& maker) {
    if (!Pending())
        return;
    std::vector<model::PDFObjectDomain::Insertion> insertions;
    insertions.reserve(elements_.size());
    for (const Element& element : elements_) {
        model::PDFObjectDomain::Insertion insertion;
        insertion.position = element.position;
        for (const Run& run : element.runs) {
            maker.MakeRuns(*run.run, run.font, run.state, element.matrix, element.walk, false,
                           run.first_sequence,
                           [&insertion](std::unique_ptr<model::PDFTextRun> made)
                               -> model::PDFTextRun* {
                               model::PDFTextRun* kept = made.get();
                               try {
                                   insertion.objects.push_back(std::move(made));
                               } catch (const std::bad_alloc&) {
                                   return nullptr;
                               }
                               return kept;
                           });
        }
        insertions.push_back(std::move(insertion));
    }
    if (!domain.Insert(std::move(insertions)))
        maker.Count("text runs dropped: no memory");
    // The text elements go at once: a page's characters take about as much memory as its
    // runs. What they hold of the PDF layer (fonts, colour spaces, patterns) is shared with
    // the document's caches and the object handles inside, so releasing them here only
    // counts references down.
    elements_.clear();
    elements_.shrink_to_fit();
}

void DeferredText::Clear() {
    elements_.clear();
    may_turn_ = false;
}

}  // namespace orvel::engine
