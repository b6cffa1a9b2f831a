// Filtered copies of page content, for drawing a page without some kinds of objects: the
// complex-page picture leaves the text out (and, in HTML, keeps only the text that runs
// rotated away from the horizontal, which the HTML text cannot show).
//
//   ContentFilterFlags flags{.keep_paths = true, .keep_images = true};
//   pdf::ElementList copy;
//   CopyContentFiltered(pdf::InterpretPage(page), copy, page_matrix, flags);
//
// Nothing here changes the elements it is given: an element that loses part of its content
// (a text element losing runs, a form or container losing children) is replaced by a new
// element in the copy.
#pragma once

#include "platform/pdf/element.h"
#include "platform/pdf/fixed.h"

namespace orvel::engine {

struct ContentFilterFlags {
    bool keep_paths = true;
    bool keep_images = true;
    bool keep_text = true;
    // With keep_text off: text runs turned away from the horizontal survive.
    bool rotated_text_only = false;

    bool KeepsEverything() const { return keep_paths && keep_images && keep_text; }
};

// Appends to `dest`, in source order, the elements of `source` that the flags keep; forms
// are cloned with their dropped elements removed, marked-content containers rebuilt (same
// tag, no property dictionary) around a filtered copy of their content, and every other
// kind (groups, shadings, ...) kept as it is. `matrix` maps the content's space to the space
// in which text orientation is judged (y up).
void CopyContentFiltered(const pdf::ElementList& source, pdf::ElementList& dest,
                         const pdf::FixedMatrix& matrix, const ContentFilterFlags& flags);

// Removes from `content` in place what the flags drop, descending into forms, containers and
// groups (which are replaced by clones when they change). True when anything was removed.
bool RemoveFilteredElements(pdf::ElementList& content, const pdf::FixedMatrix& matrix,
                            const ContentFilterFlags& flags);

// True when no run of the text is turned away from the horizontal (also for a text without
// runs). A run is judged by its first character's text matrix after the element's matrix
// and `matrix`: skewed runs (the two axis angles differing by 0.015 radians or more) count
// as neither upright nor rotated; the others are upright within 0.02 radians of 0.
bool IsTextUpright(const pdf::TextElement& text, const pdf::FixedMatrix& matrix);
// Removes the upright runs of the text; true when it removed any. Runs without characters
// are kept.
bool RemoveUprightRuns(pdf::TextElement& text, const pdf::FixedMatrix& matrix);

}  // namespace orvel::engine
