// Type3 glyphs: each glyph is a small content stream (a CharProcs entry). Reading one
// gives its advance and box from the "d0"/"d1" header and the bounds of what it draws
// (a glyph that draws nothing is a space). The content helpers it uses (classifying a
// glyph's content, the bits of a single image mask) are in glyph_content.h.
#pragma once

#include <string_view>

#include "platform/pdf/element.h"
#include "platform/pdf/fixed.h"

namespace orvel::model {

// Per-code record of a Type3 font; 16.16 values in glyph space, zero until set.
struct Type3Glyph {
    pdf::Fixed box_left = 0;
    pdf::Fixed box_bottom = 0;
    pdf::Fixed box_right = 0;
    pdf::Fixed box_top = 0;
    pdf::Fixed advance_x = 0;
    pdf::Fixed advance_y = 0;
    bool empty = false;  // the measured bounds are empty: the glyph draws nothing
};

// The header of a glyph procedure.
struct Type3Header {
    enum Kind { kNone, kD0, kD1 } kind = kNone;
    pdf::Fixed advance_x = 0;
    pdf::Fixed advance_y = 0;
    pdf::Fixed left = 0, bottom = 0, right = 0, top = 0;  // d1 only
};

// Reads "wx wy d0" or "wx wy llx lly urx ury d1" from the start of a procedure (the
// first 255 bytes are looked at). kNone for anything else.
Type3Header ParseType3Header(std::string_view text);

// The box a glyph procedure draws: every path and image of the content, as
// MeasureContentBounds (glyph_content.h) measures them, and for a stroked path also half
// its line width around it, so a rule drawn along the baseline has a height and is not
// taken for an empty glyph. `box` starts as the caller set it. False at the first element
// that is neither a path nor an image.
bool MeasureGlyphBounds(const pdf::ElementList& content, pdf::FixedRect& box);

}  // namespace orvel::model
