// The content writer: elements (element.h) back to content operators, with
// the resources they use. It serves two kinds of callers:
// - copies of existing content (a page's elements, filtered or not, written
//   into a page of another document): every element is written with its
//   matrix, graphic state and clip; fonts, images, forms, colour spaces,
//   patterns, shadings and ExtGStates are imported into the destination
//   (object_import.h: shared objects are copied once);
// - content made from scratch (Helper's pages): paths, images made with
//   image_writer.h, glyph runs in fonts made with embedded_font.h.
//
//   ContentWriter writer(*out);
//   for (const auto& e : InterpretPage(source->page(0)))
//       if (keep(*e)) writer.add(*e);
//   writer.writeToPage(out->page(0));
//
// Each element is written between q and Q, so no state leaks from one to the
// next; its clip is written first (in the enclosing content's space), then
// its matrix (cm), its graphic state and its painting. Marked-content
// containers become BMC/BDC ... EMC around their children; transparency
// groups and (with Options::rewrite_forms) form XObjects become new form
// XObjects written from their element lists. PostScript elements are
// dropped. Text is written character by character with each character's own
// text matrix, so positions survive exactly whatever the font's widths.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/cos.h"
#include "platform/pdf/document.h"
#include "platform/pdf/element.h"

namespace orvel::pdf {

// One run of glyphs in one font, as Helper draws text: the font dictionary
// (EmbeddedFont::dict()), the bytes shown (Identity-H: two bytes per glyph,
// big-endian) and the text matrix, which includes the font size (the run is
// shown with a font size of 1). Of the text state, character spacing, word
// spacing, horizontal scaling and render mode are written; font size,
// leading and rise are not (put them into the matrix).
struct GlyphRun {
    CosObject font;
    std::string codes;
    FixedMatrix text_matrix;
    TextState state;
    GraphicState gstate;
};

// A text element made of glyph runs, with its matrix and clip as elements
// have them.
struct GlyphText {
    FixedMatrix matrix;
    std::shared_ptr<const Clip> clip;
    std::vector<GlyphRun> runs;
};

class ContentWriter {
public:
    struct Options {
        // Form XObjects written again from their element lists (a filtered
        // copy); otherwise the form's stream is imported as it is.
        bool rewrite_forms = false;
    };

    explicit ContentWriter(Document& dest);
    ContentWriter(Document& dest, Options options);
    ~ContentWriter();
    ContentWriter(const ContentWriter&) = delete;
    ContentWriter& operator=(const ContentWriter&) = delete;

    // Appends one element (and, for containers, groups and forms, what they
    // hold). Throws Error when a resource cannot be imported.
    void add(const Element& element);
    void addAll(const ElementList& elements);
    void addGlyphText(const GlyphText& text);

    // The operators written so far and the resource dictionary they use
    // (a direct dictionary of objects of the destination).
    const std::string& content() const;
    CosObject resources() const;
    bool empty() const;

    // Replaces the page's /Contents with one Flate-compressed stream of what
    // was written and its /Resources with resources(). The writer can go on
    // and write the page again later.
    void writeToPage(const Page& page);
    // A form XObject of what was written (indirect, Flate-compressed).
    // `group` (a /Group dictionary) is imported when given.
    CosObject makeForm(const FixedRect& bbox, const FixedMatrix& matrix = {},
                       const CosObject& group = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvel::pdf
