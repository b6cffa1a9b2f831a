// The text runs of a show operation: every character becomes a text run with its Unicode
// text, size, horizontal scale, rotation and direction, colours and render flags, quad and
// glyph box and extra spacing; the runs of one show operation are chained in order.
//
//   TextRunMaker maker(model::kOutputDoc, page_statistics);
//   maker.MakeRuns(run, font, state, matrix, walk, false, first_sequence,
//                  [&](std::unique_ptr<PDFTextRun> r) { return AddToSomething(std::move(r)); });
//
// A maker reads its fonts without changing them (but for a Type3 font's size samples, so
// the characters of Type3 fonts are made in page order on one thread) and counts what it
// does into the statistics it is given: the runs of a page can be made on a thread other
// than the one that walked the page (see DeferredText).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/walk_state.h"
#include "model/conversion_options.h"
#include "model/document_state.h"
#include "model/objects/graphic_state.h"
#include "model/objects/text_run.h"
#include "platform/pdf/element.h"
#include "platform/pdf/fixed.h"

namespace orvel::model {
class PDFFont;
}  // namespace orvel::model

namespace orvel::engine {

class TextRunMaker {
public:
    TextRunMaker(model::PDFOutputMode mode, model::PDFStatistics& counts)
        : mode_(mode), counts_(counts) {}

    // From the linear part of a character's text-to-page matrix: whether it is skewed, and if
    // not, the character's size along and across its line, its rotation in degrees and its
    // direction (0 horizontal, 1 turned 90, 2 turned 270 degrees, 3 other).
    struct TextOrientation {
        bool known = false;
        pdf::Fixed a = 0, b = 0, c = 0, d = 0;
        bool skewed = false;
        double horizontal_size = 0;
        double size = 0;
        double rotation_degrees = 0;
        int direction = 0;
    };
    const TextOrientation& Orient(const pdf::FixedMatrix& full);

    // The run of character `index` of `run`; null when the character is not shown as text
    // (invisible, without colour, without Unicode text, skewed beyond use, ...). The runs
    // of one show operation hold one copy of `state`: `shared` is that copy, made by the
    // first run that needs it.
    std::unique_ptr<model::PDFTextRun> Build(const pdf::TextRun& run, std::size_t index,
                                             const pdf::FixedMatrix& matrix, model::PDFFont* font,
                                             const model::PDFGraphicState& state,
                                             model::SharedGraphicState& shared,
                                             const WalkState& walk, bool ignore_state);

    // The runs of every character of `run`, numbered from `first_sequence` in the order of
    // the content and chained, each handed to `add`, which returns where it keeps the run
    // (null when it could not take it: the chain breaks there).
    template <class Add>
    void MakeRuns(const pdf::TextRun& run, model::PDFFont* font,
                  const model::PDFGraphicState& state, const pdf::FixedMatrix& matrix,
                  const WalkState& walk, bool ignore_state, int first_sequence, Add&& add) {
        model::PDFTextRun* previous = nullptr;
        model::SharedGraphicState shared;
        for (std::size_t i = 0; i < run.chars.size(); ++i) {
            std::unique_ptr<model::PDFTextRun> made;
            try {
                made = Build(run, i, matrix, font, state, shared, walk, ignore_state);
            } catch (const std::exception&) {
                Count("text character failed");
                break;
            }
            if (!made) {
                previous = nullptr;  // the chain breaks at a dropped character
                continue;
            }
            made->sequence_index = first_sequence + static_cast<int>(i);
            model::PDFTextRun* kept = add(std::move(made));
            if (kept == nullptr) {
                Count("text run dropped: no memory");
                previous = nullptr;
                continue;
            }
            if (previous != nullptr && StepsBack(*previous, *kept)) {
                // Right-to-left text drawn in reading order steps back along the line at
                // every character. A chain runs along its line, so the line building
                // links such characters again by their places.
                Count("text chain broken at a step back");
                previous = nullptr;
            }
            if (previous != nullptr)
                previous->LinkNext(kept);
            previous = kept;
        }
    }

    void Count(std::string_view event, int by = 1) { counts_.Count(event, by); }

    // Whether `next` starts before `previous` along the direction `previous` is written in.
    static bool StepsBack(const model::PDFTextRun& previous, const model::PDFTextRun& next) {
        const int64_t dx = int64_t{next.x} - previous.x;
        const int64_t dy = int64_t{next.y} - previous.y;
        return dx * previous.text_matrix.a + dy * previous.text_matrix.b < 0;
    }

private:
    const model::PDFOutputMode mode_;
    model::PDFStatistics& counts_;
    // The characters of a line share their matrix but for its offset.
    TextOrientation last_orientation_;
};

}  // namespace orvel::engine
