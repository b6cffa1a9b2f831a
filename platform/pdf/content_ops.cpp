/*
 * Turns fixed-point and double values, names, byte strings and path op-code arrays into
 * content-stream operand text, and compresses stream data with qpdf's Flate pipeline. Every
 * Append* function ends its operand with one space, so callers can write operands back to back and
 * then add the operator. AppendFixed passes non-integers on to AppendReal, so all number trimming
 * happens in one place. AppendPath walks the op-code array using the two tables below, which are
 * indexed by op code. When a transform is given, it maps points through AppendPoint and Map.
 */
#include <cmath>
#include <cstdio>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include "platform/pdf/content_ops_internal.h"
#include "platform/pdf/element.h"

namespace orvel::pdf::internal {

namespace {

// Operand counts of the path op codes 0..6.
constexpr int kOperands[] = {2, 2, 6, 4, 4, 4, 0};
// Indexed by the same op code as kOperands, so op 5 pairs "re" with four operands and op 6 pairs
// "h" with none.
constexpr const char* kOperators[] = {"m", "l", "c", "v", "y", "re", "h"};

// Returns one coordinate of the affine map, x' = a*x + c*y + h or y' = b*x + d*y + v; for example
// a=2, c=0, h=10 maps x=3 to 16.
double Map(const FixedMatrix& m, double x, double y, bool want_x) {
    const double a = FixedToDouble(m.a), b = FixedToDouble(m.b), c = FixedToDouble(m.c),
                 d = FixedToDouble(m.d), h = FixedToDouble(m.h), v = FixedToDouble(m.v);
    return want_x ? a * x + c * y + h : b * x + d * y + v;
}

// Without a transform the fixed values are written exactly; with one, the point goes through
// doubles and AppendReal, so mapped points are rounded to five decimals.
void AppendPoint(std::string& out, Fixed x, Fixed y, const FixedMatrix* t) {
    if (t == nullptr) {
        AppendFixed(out, x);
        AppendFixed(out, y);
        return;
    }
    const double dx = FixedToDouble(x), dy = FixedToDouble(y);
    AppendReal(out, Map(*t, dx, dy, true));
    AppendReal(out, Map(*t, dx, dy, false));
}

}  // namespace

void AppendReal(std::string& out, double value) {
    // A NaN or infinity would not be a valid PDF number, so it is written as 0.
    if (!std::isfinite(value))
        value = 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.5f", value);
    std::string s = buf;
    // Trailing zeros and then a bare point are stripped, so 2.50000 becomes "2.5" and 3.00000
    // becomes "3".
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative value such as -0.000001 prints as "-0.00000" and strips to "-0", which is
    // written as plain "0".
    if (s == "-0" || s.empty())
        s = "0";
    out += s;
    out += ' ';
}

void AppendFixed(std::string& out, Fixed value) {
    // An exact multiple of kFixedOne is written as an integer with no fraction, for example
    // 3*kFixedOne becomes "3 ".
    if (value % kFixedOne == 0) {
        out += std::to_string(value / kFixedOne);
        out += ' ';
        return;
    }
    AppendReal(out, FixedToDouble(value));
}

void AppendMatrix(std::string& out, const FixedMatrix& m) {
    // The order a b c d h v is the operand order that both cm and Tm expect.
    for (Fixed v : {m.a, m.b, m.c, m.d, m.h, m.v})
        AppendFixed(out, v);
}

void AppendName(std::string& out, std::string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '/';
    for (unsigned char c : name) {
        const bool delimiter = c == '(' || c == ')' || c == '<' || c == '>' || c == '[' ||
                               c == ']' || c == '{' || c == '}' || c == '/' || c == '%' || c == '#';
        // Control bytes, space, bytes above 0x7E, delimiters and '#' itself are escaped as '#'
        // plus two uppercase hex digits, so a space becomes "#20".
        if (c < 0x21 || c > 0x7E || delimiter) {
            out += '#';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += ' ';
}

void AppendHexString(std::string& out, std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '<';
    // Each byte becomes two uppercase hex digits, so any byte value survives; for example 0x0A
    // becomes "0A".
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    out += "> ";
}

void AppendPath(std::string& out, const std::vector<std::int32_t>& data,
                const FixedMatrix* transform) {
    // A rectangle stays `re` where the transform keeps it a rectangle.
    const bool upright = transform == nullptr || (transform->b == 0 && transform->c == 0);
    std::size_t i = 0;
    while (i < data.size()) {
        const std::int32_t op = data[i++];
        // Reading stops at the first unknown op code, because the operands that follow could not
        // be counted.
        if (op < 0 || op > 6)
            break;  // not path data: stop rather than misread the rest
        // An op whose operands run past the end of the array ends the output, rather than reading
        // beyond the vector.
        if (i + static_cast<std::size_t>(kOperands[op]) > data.size())
            break;
        const std::int32_t* p = &data[i];
        i += static_cast<std::size_t>(kOperands[op]);
        // The "re" operator can only draw an axis-aligned box, so under a rotating or skewing
        // transform the rectangle is written as its four mapped corners and closed with h.
        if (op == kPathRect && !upright) {
            const Fixed x = p[0], y = p[1], w = p[2], h = p[3];
            AppendPoint(out, x, y, transform);
            out += "m ";
            AppendPoint(out, FixedAdd(x, w), y, transform);
            out += "l ";
            AppendPoint(out, FixedAdd(x, w), FixedAdd(y, h), transform);
            out += "l ";
            AppendPoint(out, x, FixedAdd(y, h), transform);
            out += "l h\n";
            continue;
        }
        // Under an upright transform only the corner is mapped, while width and height are scaled
        // by a and d alone; for example a=2, d=3, w=10, h=5 gives "20 15".
        if (op == kPathRect && transform != nullptr) {
            const FixedMatrix& t = *transform;
            AppendPoint(out, p[0], p[1], transform);
            AppendReal(out, FixedToDouble(t.a) * FixedToDouble(p[2]));
            AppendReal(out, FixedToDouble(t.d) * FixedToDouble(p[3]));
        } else if (op == kPathRect) {
            for (int k = 0; k < 4; ++k)
                AppendFixed(out, p[k]);
        } else {
            for (int k = 0; k < kOperands[op]; k += 2)
                AppendPoint(out, p[k], p[k + 1], transform);
        }
        out += kOperators[op];
        out += '\n';
    }
}

const char* PaintOperator(int paint_op) {
    // The even-odd bit implies fill, so stroke plus even-odd gives "B*", and no bits at all gives
    // "n", which ends the path without painting.
    const bool stroke = (paint_op & kPaintStroke) != 0;
    const bool even_odd = (paint_op & kPaintEvenOdd) != 0;
    const bool fill = even_odd || (paint_op & kPaintFill) != 0;
    if (stroke && fill)
        return even_odd ? "B*" : "B";
    if (fill)
        return even_odd ? "f*" : "f";
    return stroke ? "S" : "n";
}

std::string FlateEncode(std::string_view data) {
    std::string out;
    Pl_String sink("flate output", nullptr, out);
    // The deflate stage writes its compressed bytes into the Pl_String sink, which appends them to
    // out.
    Pl_Flate flate("flate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // finish() flushes the deflate stream; without it the returned data would be cut short.
    flate.finish();
    return out;
}

}  // namespace orvel::pdf::internal
