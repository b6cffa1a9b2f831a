// The text of a page walked beside other pages, whose runs are made after the walk, on the
// page's layout worker: the walk is the conversion's one serial step, and making a run for
// every character is the larger part of it.
//
// The walk resolves each show operation's font and graphic state (which reach the PDF
// layer and the document's caches) and records where its runs go among the page objects;
// MakeInto then makes the runs, with the numbers, chains and places in the page domain the
// walk would have given them. Type3 fonts, whose size samples follow the page order, are
// never deferred. The walk makes the deferred runs itself (MakeInto on its own thread)
// before anything that reads or adds to the page's objects: an annotation with an
// appearance or a form field, and the turn of a page whose text may run vertically.
//
// The recorded elements keep the interpreter's text elements alive until the runs are
// made (or Clear).
#pragma once

#include <memory>
#include <vector>

#include "engine/text_run_maker.h"
#include "engine/walk_state.h"
#include "model/objects/graphic_state.h"
#include "model/objects/object_domain.h"
#include "platform/pdf/element.h"
#include "platform/pdf/fixed.h"

namespace orvel::model {
class PDFFont;
}  // namespace orvel::model

namespace orvel::engine {

class DeferredText {
public:
    // One show operation with its font (never a Type3 font) and graphic state.
    struct Run {
        const pdf::TextRun* run = nullptr;
        model::PDFFont* font = nullptr;
        model::PDFGraphicState state;
        int first_sequence = 0;  // the number of its first character
    };
    // One text element: its runs go where the page domain then ended.
    struct Element {
        std::shared_ptr<const pdf::Element> text;  // keeps `Run::run` alive
        pdf::FixedMatrix matrix;
        WalkState walk;
        int position = 0;
        std::vector<Run> runs;
    };

    // Whether runs wait to be made.
    bool Pending() const { return !elements_.empty(); }
    void Add(Element element) { elements_.push_back(std::move(element)); }
    // Some character of the recorded text runs turned a quarter (the page may be loaded
    // turned, which counts the runs by direction).
    void SetMayTurn() { may_turn_ = true; }
    bool MayTurn() const { return may_turn_; }

    // Makes the recorded runs into `domain`, counting into the maker's statistics, and
    // lets the text elements go.
    void MakeInto(model::PDFObjectDomain& domain, TextRunMaker& maker);
    // Forgets the recorded text.
    void Clear();

private:
    std::vector<Element> elements_;
    bool may_turn_ = false;
};

}  // namespace orvel::engine
