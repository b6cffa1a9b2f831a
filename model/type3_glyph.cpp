/*
 * Reads Type3 glyph procedures. ParseType3Header takes the advance, and for d1 the box, from the
 * text that opens a procedure. MeasureContentBounds walks the parsed content's paths and images
 * into a 16.16 box. ClassifyGlyphContent sorts content by the kinds of element it holds, and
 * GetSingleImageMaskBits turns a lone image mask into a packed bitmap in which a set bit is ink.
 * The functions share no state: each works only on the text or element list it is given, and
 * MeasureContentBounds only ever widens the box the caller passes in.
 */
#include "model/type3_glyph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace orvel::model {
namespace {

// The word buffer below is one byte longer than this, so with %255s the scan always has room for
// the terminator.
constexpr std::size_t kHeaderBytes = 255;

// Scales to 16.16 and drops the fraction toward zero: 0.5 gives 32768 and -1.25 gives -81920. NaN,
// the only value unequal to itself, gives 0. Anything beyond the int32 range is clamped, so a wild
// header number cannot overflow the conversion.
pdf::Fixed ToFixedTruncated(double value) {
    const double scaled = std::trunc(value * 65536.0);
    if (!(scaled == scaled)) {
        return 0;
    }
    return pdf::Fixed(std::clamp(scaled, double(INT32_MIN), double(INT32_MAX)));
}

// Number of operands of each path op code; -1 for an unknown code.
int OperandCount(std::int32_t op) {
    // Path data is a flat int32 list of op codes, each followed by its operands; a rectangle
    // carries x, y, width and height, and a close carries none.
    switch (op) {
        case pdf::kPathMoveTo:
        case pdf::kPathLineTo:
            return 2;
        case pdf::kPathCurveTo:
            return 6;
        case pdf::kPathCurveToV:
        case pdf::kPathCurveToY:
        case pdf::kPathRect:
            return 4;
        case pdf::kPathClosePath:
            return 0;
        default:
            return -1;
    }
}

// Coordinates are 64-bit so that a rectangle's corner sum and the half stroke width cannot
// overflow before Clamp. The flag stays false until the first point, which is how a path without
// points is told apart.
struct Extent {
    bool any = false;
    std::int64_t left = 0, bottom = 0, right = 0, top = 0;
    void Add(std::int64_t x, std::int64_t y) {
        if (!any) {
            left = right = x;
            bottom = top = y;
            any = true;
            return;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    }
};

pdf::Fixed Clamp(std::int64_t v) {
    return pdf::Fixed(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Only widens the box, never shrinks it.
void Union(pdf::FixedRect& box, const pdf::FixedRect& r) {
    box.left = std::min(box.left, r.left);
    box.right = std::max(box.right, r.right);
    box.bottom = std::min(box.bottom, r.bottom);
    box.top = std::max(box.top, r.top);
}

}  // namespace

Type3Header ParseType3Header(std::string_view text) {
    Type3Header header;
    // The copy gives sscanf a terminated buffer, which a string_view does not guarantee.
    const std::string head(text.substr(0, kHeaderBytes));
    double v[6] = {};
    char word[kHeaderBytes + 1] = {};
    // d1 is tried first. A d0 header fails this scan at its third number, because "d0" is not a
    // number: "500 0 d0" converts only 2 fields.
    if (std::sscanf(head.c_str(), "%lf %lf %lf %lf %lf %lf %255s", &v[0], &v[1], &v[2], &v[3],
                    &v[4], &v[5], word) == 7 &&
        std::strcmp(word, "d1") == 0) {
        header.kind = Type3Header::kD1;
        header.advance_x = ToFixedTruncated(v[0]);
        header.advance_y = ToFixedTruncated(v[1]);
        header.left = ToFixedTruncated(v[2]);
        header.bottom = ToFixedTruncated(v[3]);
        header.right = ToFixedTruncated(v[4]);
        header.top = ToFixedTruncated(v[5]);
        return header;
    }
    // Clears whatever the first scan left in word, so the d0 test sees only this scan's result.
    std::memset(word, 0, sizeof word);
    // "500 0 d0" gives 3 conversions and word "d0". The box fields stay zero for d0, and any text
    // after the keyword is ignored.
    if (std::sscanf(head.c_str(), "%lf %lf %255s", &v[0], &v[1], word) == 3 &&
        std::strcmp(word, "d0") == 0) {
        header.kind = Type3Header::kD0;
        header.advance_x = ToFixedTruncated(v[0]);
        header.advance_y = ToFixedTruncated(v[1]);
    }
    return header;
}

bool MeasureContentBounds(const pdf::ElementList& content, const pdf::FixedMatrix& matrix,
                          pdf::FixedRect& box) {
    for (const auto& element : content) {
        if (!element) {
            continue;
        }
        // The element's own matrix is applied inside the caller's matrix.
        const pdf::FixedMatrix m = pdf::FixedMatrixConcat(matrix, element->matrix);
        if (element->kind() == pdf::ElementKind::kImage) {
            Union(box, pdf::FixedMatrixTransformRect(m, {0, pdf::kFixedOne, pdf::kFixedOne, 0}));
            continue;
        }
        if (element->kind() != pdf::ElementKind::kPath) {
            // Any other kind of element ends the measurement at once; the box keeps the elements
            // measured before it.
            return false;
        }
        const auto& path = static_cast<const pdf::PathElement&>(*element);
        Extent extent;
        const auto& d = path.data;
        for (std::size_t i = 0; i < d.size();) {
            const std::int32_t op = d[i++];
            const int n = OperandCount(op);
            // An unknown op code, or operands cut short, ends the walk of this path; points
            // gathered before it still count.
            if (n < 0 || i + std::size_t(n) > d.size()) {
                break;
            }
            if (op == pdf::kPathRect) {
                extent.Add(d[i], d[i + 1]);
                // Example: x 10, y 20, width 5, height -3 adds the corners (10, 20) and (15, 17).
                // Extent orders them, so a negative width or height still gives left <= right.
                extent.Add(std::int64_t(d[i]) + d[i + 2], std::int64_t(d[i + 1]) + d[i + 3]);
            } else {
                // Operands are read as x, y pairs. Curve control points are included, so the box
                // can be larger than the drawn curve.
                for (int k = 0; k + 1 < n; k += 2) {
                    extent.Add(d[i + k], d[i + k + 1]);
                }
            }
            i += std::size_t(n);
        }
        // A path that yields no points adds nothing to the box.
        if (!extent.any) {
            continue;
        }
        // A stroke covers half its width on each side of the path, so a rule drawn along
        // the baseline has a height and is not taken for an empty glyph.
        if (path.paint_op & pdf::kPaintStroke) {
            // A negative line width counts as 0. A width of 65536 (1.0) widens each side by 32768.
            const std::int64_t half = std::max<std::int64_t>(path.gstate.line_width, 0) / 2;
            extent.left -= half;
            extent.bottom -= half;
            extent.right += half;
            extent.top += half;
        }
        const pdf::FixedRect local{Clamp(extent.left), Clamp(extent.top), Clamp(extent.right),
                                   Clamp(extent.bottom)};
        Union(box, pdf::FixedMatrixTransformRect(m, local));
    }
    return true;
}

// The first element of another kind returns kGlyphOther, even after paths were seen. Null entries
// are ignored, so an empty list, or one holding only nulls, is kGlyphEmpty.
GlyphContentKind ClassifyGlyphContent(const pdf::ElementList& content) {
    bool paths = false;
    bool images = false;
    for (const auto& element : content) {
        if (!element) {
            continue;
        }
        switch (element->kind()) {
            case pdf::ElementKind::kPath:
                paths = true;
                break;
            case pdf::ElementKind::kImage:
                images = true;
                break;
            default:
                return kGlyphOther;
        }
    }
    if (paths) {
        return kGlyphPaths;
    }
    return images ? kGlyphImagesOnly : kGlyphEmpty;
}

std::optional<GlyphMaskBits> GetSingleImageMaskBits(const pdf::ElementList& content) {
    // Exactly one entry is required, so a list with an extra null entry gives no bitmap.
    if (content.size() != 1 || !content[0] || content[0]->kind() != pdf::ElementKind::kImage) {
        return std::nullopt;
    }
    const auto& image = static_cast<const pdf::ImageElement&>(*content[0]);
    if (!image.image_mask || image.smask || image.width <= 0 || image.height <= 0) {
        return std::nullopt;
    }
    GlyphMaskBits mask;
    mask.width = image.width;
    mask.height = image.height;
    // samples() may throw; the glyph is then treated as having no bitmap.
    try {
        mask.bits = image.samples();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::size_t size = std::size_t(mask.bytes_per_row()) * std::size_t(mask.height);
    // Rows must be packed at one bit per sample with no padding beyond bytes_per_row: width 10
    // needs 2 bytes a row. Any other row stride is rejected.
    if (image.rowBytes() != std::size_t(mask.bytes_per_row())) {
        return std::nullopt;
    }
    // Forces exactly height rows of bytes_per_row bytes, so the row loop below stays inside the
    // vector.
    mask.bits.resize(size, 0);
    // A sample of 0 paints under the default Decode [0 1]; [1 0] paints the 1s.
    const bool ones_paint =
        image.decode.size() >= 2 && image.decode[0] == 1 && image.decode[1] == 0;
    // Under the default Decode a 0 bit paints, so every byte is inverted to make set bits mean
    // ink.
    if (!ones_paint) {
        for (auto& byte : mask.bits) {
            byte = std::uint8_t(~byte);
        }
    }
    // Bits past the width of each row are not ink.
    if (const int tail = mask.width % 8; tail != 0) {
        // Width 10 gives tail 2 and keep 0xC0, which leaves only the two leftmost bits of each
        // row's last byte.
        const std::uint8_t keep = std::uint8_t(0xFF << (8 - tail));
        for (int row = 0; row < mask.height; ++row) {
            mask.bits[std::size_t(row) * mask.bytes_per_row() + mask.bytes_per_row() - 1] &= keep;
        }
    }
    return mask;
}

}  // namespace orvel::model
