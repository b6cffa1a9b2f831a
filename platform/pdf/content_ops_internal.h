// Formatting of content operators and their operands, for the content
// writer; not part of the layer's interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/fixed.h"

namespace orvel::pdf::internal {

// Each Append* writes the operand followed by one space.
void AppendFixed(std::string& out, Fixed value);
void AppendReal(std::string& out, double value);
void AppendMatrix(std::string& out, const FixedMatrix& m);
void AppendName(std::string& out, std::string_view name);  // without the slash
void AppendHexString(std::string& out, std::string_view bytes);

// Path data (element.h op codes) as construction operators; with a
// transform the points are mapped into the enclosing space first.
void AppendPath(std::string& out, const std::vector<std::int32_t>& data,
                const FixedMatrix* transform = nullptr);
// "S", "f", "f*", "B", "B*" or "n" for the paint bits.
const char* PaintOperator(int paint_op);

// zlib (Flate) compression of stream data.
std::string FlateEncode(std::string_view data);

}  // namespace orvel::pdf::internal
