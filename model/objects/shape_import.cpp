/*
 * Builds one PDFShape from a parsed path element: it keeps the low byte of the paint operation,
 * takes the fill and stroke colours from the graphic state only for the sides the operation
 * paints, and copies the matrix and path data into the shape.
 */
#include "model/objects/shape_import.h"

namespace orvel::model {

std::unique_ptr<PDFShape> ShapeFromPathElement(const pdf::PathElement& path,
                                               const pdf::FixedMatrix& matrix,
                                               const PDFGraphicState& state, Fixed fill_factor,
                                               Fixed stroke_factor) {
    if (path.data.empty()) {
        return nullptr;
    }
    const int op = path.paint_op & 0xFF;
    const bool fills = (op & (pdf::kPaintFill | pdf::kPaintEvenOdd)) != 0;
    const bool strokes = (op & pdf::kPaintStroke) != 0;
    const int fill = fills ? state.fill_colour : -1;
    const int stroke = strokes ? state.stroke_colour : -1;
    // Here -1 marks an unpainted side, so only shapes whose painted sides are all white are
    // dropped.
    if (!state.IsUnset() && state.blend_mode == kBlendDarken && (fill == -1 || fill == 0xFFFFFF) &&
        (stroke == -1 || stroke == 0xFFFFFF) && (fills || strokes)) {
        return nullptr;
    }
    auto shape = std::make_unique<PDFShape>();
    shape->paint_op = op;
    // Capacity guess of one segment per three data values, plus one.
    shape->ReserveSegments(static_cast<int>(path.data.size() / 3 + 1));
    shape->SetGraphicState(state.IsUnset() ? nullptr : &state, fill_factor, stroke_factor);
    shape->matrix = matrix;
    shape->fill_colour = fill;
    shape->stroke_colour = stroke;
    shape->UpdateLineWidth();
    shape->path_key = PathDataKey(path.data);
    AppendPathData(*shape, path.data);
    if (shape->GetSegmentCount() == 0) {
        return nullptr;
    }
    return shape;
}

}  // namespace orvel::model
