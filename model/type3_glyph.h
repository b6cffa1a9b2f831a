// Type3 glyphs: each glyph is a small content stream (a CharProcs entry). Reading one
// gives its advance and box from the "d0"/"d1" header, the bounds of what it draws
// (a glyph that draws nothing is a space), and, for a glyph that is one image mask, the
// bitmap that the OCR plug-in may read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

// Extends `box` (left, bottom, right, top in 16.16) over every path and image of the
// content placed by its matrix concatenated with `matrix` (an image counts with the
// corners of its unit square, a stroked path with half its line width around it).
// False as soon as an element that is neither a path nor an image is met; the box keeps
// what was measured so far.
bool MeasureContentBounds(const pdf::ElementList& content, const pdf::FixedMatrix& matrix,
                          pdf::FixedRect& box);

// 1 empty, 2 images only, 3 at least one path (images allowed), 0 any other element.
enum GlyphContentKind { kGlyphOther = 0, kGlyphEmpty = 1, kGlyphImagesOnly = 2, kGlyphPaths = 3 };
GlyphContentKind ClassifyGlyphContent(const pdf::ElementList& content);

// A glyph that is exactly one image mask (without soft mask): its bitmap as rows of
// (width + 7) / 8 bytes with a set bit meaning ink.
struct GlyphMaskBits {
    std::vector<std::uint8_t> bits;
    int width = 0;
    int height = 0;
    int bytes_per_row() const { return (width + 7) / 8; }
};
std::optional<GlyphMaskBits> GetSingleImageMaskBits(const pdf::ElementList& content);

}  // namespace orvel::model
