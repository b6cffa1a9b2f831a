// Text import: every character of a text element becomes a text run with its Unicode
// text, size, horizontal scale, rotation and direction, colours and render flags, quad and
// glyph box and extra spacing; the runs of one show operation are chained in order.
#include <exception>
#include <memory>

#include "engine/page_builder.h"
#include "model/fonts/pdf_font.h"
#include "model/objects/text_run.h"
#include "platform/pdf/font.h"

namespace orvel::engine {

using model::PDFGraphicState;
using model::PDFTextRun;

namespace {

// Where the runs made during the walk go: into a domain, in the order they are made.
auto AddingTo(model::PDFObjectDomain& domain) {
    return [&domain](std::unique_ptr<PDFTextRun> made) -> PDFTextRun* {
        PDFTextRun* kept = made.get();
        return domain.Add(std::move(made)) ? kept : nullptr;
    };
}

}  // namespace

bool PageBuilder::ResolveTextRun(const pdf::TextRun& run, bool ignore_state, model::PDFFont*& font,
                                 PDFGraphicState& state) {
    font = nullptr;
    try {
        if (run.font)
            font = fonts_.FindOrCreateFont(run.font->dict(), &state_);
    } catch (const std::exception&) {
        font = nullptr;
    }
    if (font == nullptr) {
        Count("text run without font");
        return false;
    }
    if (!ignore_state) {
        try {
            state.SetFromElementState(run.gstate, &state_.colour_transforms);
        } catch (const std::exception&) {
            Count("text state unreadable");
            return false;
        }
    }
    return true;
}

bool PageBuilder::ImportText(model::PDFObjectDomain* domain, const pdf::TextElement& text,
                             const FixedMatrix& matrix, const WalkState& walk, bool ignore_state) {
    if (!options_.import_text || domain == nullptr) {
        return false;
    }
    for (const pdf::TextRun& run : text.runs) {
        // Every character is numbered, made into a run or not.
        const int first_sequence = page_.text_runs;
        page_.text_runs += static_cast<int>(run.chars.size());
        model::PDFFont* font = nullptr;
        PDFGraphicState state;
        if (!ResolveTextRun(run, ignore_state, font, state))
            continue;
        maker_.MakeRuns(run, font, state, matrix, walk, ignore_state, first_sequence,
                        AddingTo(*domain));
    }
    return true;
}

void PageBuilder::ImportOrDeferText(const std::shared_ptr<pdf::Element>& element,
                                    const FixedMatrix& matrix, const WalkState& walk) {
    if (!options_.import_text)
        return;
    const auto& text = *element->as<pdf::TextElement>();
    DeferredText::Element deferred;
    deferred.runs.reserve(text.runs.size());
    bool type3 = false;
    for (const pdf::TextRun& run : text.runs) {
        DeferredText::Run entry;
        entry.run = &run;
        entry.first_sequence = page_.text_runs;
        page_.text_runs += static_cast<int>(run.chars.size());
        if (!ResolveTextRun(run, false, entry.font, entry.state))
            continue;
        type3 = type3 || entry.font->IsType3();
        deferred.runs.push_back(std::move(entry));
    }
    // A Type3 font's runs are made in page order, on this thread.
    if (type3) {
        for (const DeferredText::Run& entry : deferred.runs) {
            maker_.MakeRuns(*entry.run, entry.font, entry.state, matrix, walk, false,
                            entry.first_sequence, AddingTo(page_.domain));
        }
        return;
    }
    if (deferred.runs.empty())
        return;
    // Whether a character turns a quarter, as its run would say (skewed text never does).
    for (const DeferredText::Run& entry : deferred.runs) {
        for (const pdf::TextChar& ch : entry.run->chars) {
            const TextRunMaker::TextOrientation& o =
                maker_.Orient(pdf::FixedMatrixConcat(matrix, ch.text_matrix));
            if (!o.skewed && (o.direction == 1 || o.direction == 2)) {
                page_.deferred_text.SetMayTurn();
                break;
            }
        }
    }
    deferred.text = element;
    deferred.matrix = matrix;
    deferred.walk = walk;
    deferred.position = page_.domain.GetCount();
    page_.deferred_text.Add(std::move(deferred));
}

void PageBuilder::MakeDeferredText() {
    page_.deferred_text.MakeInto(page_.domain, maker_);
}

}  // namespace orvel::engine
