/*
 * Inspects the elements of a parsed glyph procedure without drawing it. ClassifyGlyphContent says
 * which kinds of element it holds, GetSingleImageMaskBits pulls out the ink bits when the glyph is
 * one image mask, and MeasureContentBounds grows a caller's box over what it draws. Null element
 * pointers are skipped by both the classifier and the measurer.
 */
#include "model/glyphs/glyph_content.h"

#include <algorithm>
#include <exception>

#include "model/objects/shape.h"

namespace orvel::model {
namespace {

// Grows the box to include p; top is the larger y here, so it takes the maximum.
void Extend(pdf::FixedRect* box, pdf::FixedPoint p) {
    box->left = std::min(box->left, p.h);
    box->right = std::max(box->right, p.h);
    box->bottom = std::min(box->bottom, p.v);
    box->top = std::max(box->top, p.v);
}

}  // namespace

int ClassifyGlyphContent(const pdf::ElementList& content) {
    if (content.empty()) {
        return kGlyphContentEmpty;
    }
    bool paths = false;
    for (const auto& element : content) {
        if (!element) {
            continue;
        }
        switch (element->kind()) {
            case pdf::ElementKind::kPath:
                paths = true;
                break;
            case pdf::ElementKind::kImage:
                break;
            default:
                return kGlyphContentOther;
        }
    }
    return paths ? kGlyphContentPaths : kGlyphContentImages;
}

std::vector<uint8_t> GetSingleImageMaskBits(const pdf::ElementList& content, int* width,
                                            int* height) {
    if (content.size() != 1 || !content[0] || content[0]->kind() != pdf::ElementKind::kImage) {
        return {};
    }
    const auto& image = static_cast<const pdf::ImageElement&>(*content[0]);
    if (!image.image_mask || image.smask || image.width <= 0 || image.height <= 0) {
        return {};
    }
    // Bytes per row, rounded up: width 10 gives 2 bytes and 6 spare bits.
    const std::size_t row = (static_cast<std::size_t>(image.width) + 7) / 8;
    std::vector<uint8_t> bits;
    try {
        // samples() may throw when decoding fails; that case returns empty, just as a short buffer
        // does.
        const std::vector<uint8_t>& samples = image.samples();
        if (samples.size() < row * static_cast<std::size_t>(image.height)) {
            return {};
        }
        bits.assign(samples.begin(), samples.begin() + row * image.height);
    } catch (const std::exception&) {
        return {};
    }
    const bool ink_is_one =
        image.decode.size() == 2 && image.decode[0] == 1 && image.decode[1] == 0;
    // For width 10, spare is 6 and last_mask is 0xC0, keeping the two real pixels of the last
    // byte. The mask is applied after the inversion, which would otherwise set the pad bits.
    const int spare = static_cast<int>(row * 8 - static_cast<std::size_t>(image.width));
    const uint8_t last_mask = static_cast<uint8_t>(0xFF << spare);
    for (int y = 0; y < image.height; ++y) {
        uint8_t* r = bits.data() + static_cast<std::size_t>(y) * row;
        if (!ink_is_one) {
            for (std::size_t i = 0; i < row; ++i) {
                r[i] = static_cast<uint8_t>(~r[i]);
            }
        }
        r[row - 1] &= last_mask;
    }
    *width = image.width;
    *height = image.height;
    return bits;
}

bool MeasureContentBounds(const pdf::ElementList& content, const pdf::FixedMatrix& matrix,
                          pdf::FixedRect* box) {
    for (const auto& element : content) {
        if (!element) {
            continue;
        }
        // An all-zero matrix is an unreadable one: the element stands where it was drawn.
        const pdf::FixedMatrix& own = element->matrix;
        const bool zero = own.a == 0 && own.b == 0 && own.c == 0 && own.d == 0 && own.h == 0 &&
                          own.v == 0;
        const pdf::FixedMatrix m = zero ? matrix : pdf::FixedMatrixConcat(matrix, own);
        if (element->kind() == pdf::ElementKind::kImage) {
            // An image fills the unit square of its matrix, so its four transformed corners bound
            // it even when it is rotated or skewed.
            for (pdf::FixedPoint corner :
                 {pdf::FixedPoint{0, 0}, pdf::FixedPoint{pdf::kFixedOne, 0},
                  pdf::FixedPoint{pdf::kFixedOne, pdf::kFixedOne},
                  pdf::FixedPoint{0, pdf::kFixedOne}}) {
                Extend(box, pdf::FixedMatrixTransform(m, corner));
            }
            continue;
        }
        if (element->kind() != pdf::ElementKind::kPath) {
            return false;
        }
        const auto& path = static_cast<const pdf::PathElement&>(*element);
        if (path.paint_op == 0) {
            continue;  // neither filled nor stroked: it draws nothing
        }
        PDFShape shape;
        shape.matrix = m;
        AppendPathData(shape, path.data);
        tRect r;
        if (shape.GetBounds(&r, false)) {
            // The shape's bounds are added as two opposite corners. Extend takes minima and
            // maxima, so it does not matter which of r.top and r.bottom is the larger.
            Extend(box, {r.left, r.top});
            Extend(box, {r.right, r.bottom});
        }
    }
    return true;
}

}  // namespace orvel::model
