/*
 * Reads the operator that opens a Type3 glyph procedure (d1 with advance and box, or d0 with
 * advance only) into 16.16 fixed values. It also measures a glyph's drawn bounds, then widens the
 * box by half the line width of each stroked path, since the base measure covers only path
 * geometry.
 */
#include "model/fonts/type3_glyph.h"

#include "model/glyphs/glyph_content.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace orvel::model {
namespace {

// Only this many leading bytes are scanned, and the word buffer is this size plus a terminator,
// which matches the %255s width.
constexpr std::size_t kHeaderBytes = 255;

// Truncates toward zero into 16.16: 1.5 gives 98304, and -0.00001 gives 0; values outside int32
// clamp to its limits.
pdf::Fixed ToFixedTruncated(double value) {
    const double scaled = std::trunc(value * 65536.0);
    // Only NaN compares unequal to itself, and it maps to 0.
    if (!(scaled == scaled)) {
        return 0;
    }
    return pdf::Fixed(std::clamp(scaled, double(INT32_MIN), double(INT32_MAX)));
}

constexpr pdf::Fixed kFixedMax = INT32_MAX;
constexpr pdf::Fixed kFixedMin = INT32_MIN;

pdf::Fixed Clamp(std::int64_t v) {
    return pdf::Fixed(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

void Union(pdf::FixedRect& box, const pdf::FixedRect& r) {
    box.left = std::min(box.left, r.left);
    box.right = std::max(box.right, r.right);
    box.bottom = std::min(box.bottom, r.bottom);
    box.top = std::max(box.top, r.top);
}

}  // namespace

Type3Header ParseType3Header(std::string_view text) {
    Type3Header header;
    const std::string head(text.substr(0, kHeaderBytes));
    double v[6] = {};
    char word[kHeaderBytes + 1] = {};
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
    // Clears the word so text from the d1 attempt cannot pass the d0 test if the second scan stops
    // before writing the word.
    std::memset(word, 0, sizeof word);
    if (std::sscanf(head.c_str(), "%lf %lf %255s", &v[0], &v[1], word) == 3 &&
        std::strcmp(word, "d0") == 0) {
        header.kind = Type3Header::kD0;
        header.advance_x = ToFixedTruncated(v[0]);
        header.advance_y = ToFixedTruncated(v[1]);
    }
    // Text matching neither form leaves the header with its default kind.
    return header;
}

bool MeasureGlyphBounds(const pdf::ElementList& content, pdf::FixedRect& box) {
    const bool complete = MeasureContentBounds(content, pdf::kFixedIdentity, &box);
    for (const auto& element : content) {
        if (!element || element->kind() != pdf::ElementKind::kPath) {
            if (element && element->kind() != pdf::ElementKind::kImage) {
                break;  // where the measure above stopped
            }
            continue;
        }
        const auto& path = static_cast<const pdf::PathElement&>(*element);
        // Only paths that are stroked with a positive width grow the box.
        if (!(path.paint_op & pdf::kPaintStroke) || path.gstate.line_width <= 0) {
            continue;
        }
        // Starts inverted so that a path with no extent keeps left > right and is skipped.
        pdf::FixedRect own{kFixedMax, kFixedMin, kFixedMin, kFixedMax};
        if (!MeasureContentBounds({element}, pdf::kFixedIdentity, &own) || own.left > own.right) {
            continue;
        }
        // Half the line width in glyph space: the width scaled by the larger axis of the
        // element's matrix.
        const pdf::FixedMatrix& m = element->matrix;
        const double scale = std::max(std::hypot(pdf::FixedToDouble(m.a), pdf::FixedToDouble(m.b)),
                                      std::hypot(pdf::FixedToDouble(m.c), pdf::FixedToDouble(m.d)));
        // Fixed width times scale times 32768 is half the width in 16.16: width 2.0 at scale 1
        // gives 65536, one unit on each side.
        const std::int64_t half =
            std::int64_t(pdf::FixedToDouble(path.gstate.line_width) * scale * 32768.0);
        Union(box, {Clamp(own.left - half), Clamp(own.top + half), Clamp(own.right + half),
                    Clamp(own.bottom - half)});
    }
    return complete;
}

}  // namespace orvel::model
