// Helpers over parsed content that the Type3 glyph code uses: what kinds
// of elements a glyph procedure draws, the bits of a glyph drawn as one
// image mask, and the box its paths and images cover.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pdf/element.h"
#include "platform/pdf/fixed.h"

namespace orvel::model {

enum GlyphContentKind : int {
    kGlyphContentOther = 0,  // some element is neither a path nor an image
    kGlyphContentEmpty = 1,
    kGlyphContentImages = 2,
    kGlyphContentPaths = 3,  // at least one path (images allowed)
};

int ClassifyGlyphContent(const pdf::ElementList& content);

// When the content is exactly one image mask without a soft mask: its
// samples as 1-bit rows of (width + 7) / 8 bytes where a set bit is ink
// (inverted unless the Decode array is [1 0]; pad bits clear), with its
// size. Empty otherwise, or when the samples cannot be decoded.
std::vector<uint8_t> GetSingleImageMaskBits(const pdf::ElementList& content, int* width,
                                            int* height);

// Extends `box` (left, top, right, bottom with top the larger y, as the
// caller initialised it) over every path and image of the content, each
// placed by its own matrix and then `matrix`; an image contributes the four
// corners of its unit square, a filled or stroked path the box of its points and curves
// (a path that paints nothing adds nothing); an all-zero element matrix counts as none.
// Returns false at the first element that is neither (the box keeps what
// was measured so far).
bool MeasureContentBounds(const pdf::ElementList& content, const pdf::FixedMatrix& matrix,
                          pdf::FixedRect* box);

}  // namespace orvel::model
