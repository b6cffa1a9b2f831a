// Making a shape from a path element of parsed page content.
#pragma once

#include <memory>

#include "model/objects/graphic_state.h"
#include "model/objects/shape.h"
#include "platform/pdf/element.h"

namespace orvel::model {

// A shape for one path element: its paint operation, the fill colour when
// it fills and the stroke colour when it strokes (-1 otherwise), the
// graphic state with the opacity factors, `matrix` (the element's matrix
// combined with the walk's), its line width, the path key, and the
// segments of its path data through the matrix. Null for a path without
// data or segments, and, under the Darken blend mode, for a path whose
// painted colours are all white (it changes nothing on the page).
//
// The caller (the page walk) adds what depends on the document: options,
// clip container, visibility and the compaction of rectangles drawn as
// lines.
std::unique_ptr<PDFShape> ShapeFromPathElement(const pdf::PathElement& path,
                                               const pdf::FixedMatrix& matrix,
                                               const PDFGraphicState& state,
                                               Fixed fill_factor = pdf::kFixedOne,
                                               Fixed stroke_factor = pdf::kFixedOne);

}  // namespace orvel::model
