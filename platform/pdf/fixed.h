// 16.16 fixed-point values and matrices, with the arithmetic the engine's
// page geometry relies on.
//
// Rounding rules (kept exactly, callers compare results bit for bit):
// - FixedMul and FixedDiv compute the exact result in 64 bits and round to
//   the nearest 1/65536, halves away from zero, so that negating an operand
//   negates the result exactly (mirrored pages stay symmetric).
// - A result outside the 32-bit range saturates to kFixedPositiveInfinity or
//   kFixedNegativeInfinity; division by zero gives the infinity of the
//   dividend's sign (positive for 0 / 0).
// - FixedAdd saturates the same way.
// - Converting a double rounds to nearest (halves away from zero) and
//   saturates; converting to double is exact.
#pragma once

#include <cstdint>

namespace orvel::pdf {

using Fixed = std::int32_t;

inline constexpr Fixed kFixedOne = 0x10000;
inline constexpr Fixed kFixedHalf = 0x8000;
inline constexpr Fixed kFixedZero = 0;
inline constexpr Fixed kFixedPositiveInfinity = INT32_MAX;
inline constexpr Fixed kFixedNegativeInfinity = INT32_MIN;

struct FixedPoint {
    Fixed h = 0;
    Fixed v = 0;
    friend bool operator==(const FixedPoint&, const FixedPoint&) = default;
};

// A rectangle as the layer hands it out: top is the larger y.
struct FixedRect {
    Fixed left = 0;
    Fixed top = 0;
    Fixed right = 0;
    Fixed bottom = 0;
    friend bool operator==(const FixedRect&, const FixedRect&) = default;
};

// Row-vector convention of PDF: x' = a x + c y + h, y' = b x + d y + v.
struct FixedMatrix {
    Fixed a = kFixedOne;
    Fixed b = 0;
    Fixed c = 0;
    Fixed d = kFixedOne;
    Fixed h = 0;
    Fixed v = 0;
    friend bool operator==(const FixedMatrix&, const FixedMatrix&) = default;
};

inline constexpr FixedMatrix kFixedIdentity{};

namespace fixed_detail {

inline Fixed Saturate(std::int64_t value) {
    if (value > kFixedPositiveInfinity)
        return kFixedPositiveInfinity;
    if (value < kFixedNegativeInfinity)
        return kFixedNegativeInfinity;
    return static_cast<Fixed>(value);
}

// Divides with rounding to nearest, halves away from zero. divisor > 0.
inline std::int64_t DivRound(std::int64_t dividend, std::int64_t divisor) {
    std::int64_t q = dividend / divisor;
    std::int64_t r = dividend % divisor;
    std::int64_t twice = (r < 0 ? -r : r) * 2;
    if (twice >= divisor)
        q += dividend < 0 ? -1 : 1;
    return q;
}

}  // namespace fixed_detail

// Inline: page geometry adds and multiplies for every character and path point.
inline Fixed FixedAdd(Fixed a, Fixed b) {
    return fixed_detail::Saturate(static_cast<std::int64_t>(a) + static_cast<std::int64_t>(b));
}

inline Fixed FixedMul(Fixed a, Fixed b) {
    // |a * b| < 2^62: no overflow in 64 bits.
    const std::int64_t product = static_cast<std::int64_t>(a) * static_cast<std::int64_t>(b);
    return fixed_detail::Saturate(fixed_detail::DivRound(product, kFixedOne));
}

Fixed FixedDiv(Fixed a, Fixed b);

// Inline, and rounded without the C library's round(): the walk converts every character's
// corners and sizes, and the library call was a tenth of it. The rounding step adds the
// comparisons' results rather than branching on them: a fraction's side of one half follows
// no pattern, and a branch on it is mispredicted about every other character.
inline Fixed FixedFromDouble(double value) {
    const double scaled = value * kFixedOne;
    if (scaled != scaled)  // NaN
        return 0;
    // The limits where round(scaled) reaches the infinities (infinite inputs included).
    if (scaled >= static_cast<double>(kFixedPositiveInfinity) - 0.5)
        return kFixedPositiveInfinity;
    if (scaled <= static_cast<double>(kFixedNegativeInfinity) + 0.5)
        return kFixedNegativeInfinity;
    // |scaled| < 2^31: the truncation and the fraction left are exact, so this is round().
    std::int64_t whole = static_cast<std::int64_t>(scaled);
    const double fraction = scaled - static_cast<double>(whole);
    whole +=
        static_cast<std::int64_t>(fraction >= 0.5) - static_cast<std::int64_t>(fraction <= -0.5);
    return static_cast<Fixed>(whole);
}
Fixed FixedFromInt(std::int64_t value);  // saturating
inline double FixedToDouble(Fixed value) {
    return static_cast<double>(value) / kFixedOne;
}
// Whole part of a fixed value, truncated toward zero.
std::int32_t FixedTruncToInt(Fixed value);
// Nearest whole number, halves away from zero.
std::int32_t FixedRoundToInt(Fixed value);

// The matrix that applies `second` first and then `first`:
// FixedMatrixConcat(A, B) maps p to A(B(p)).
inline FixedMatrix FixedMatrixConcat(const FixedMatrix& first, const FixedMatrix& second) {
    // Row vectors: p * second * first.
    const FixedMatrix& m1 = first;
    const FixedMatrix& m2 = second;
    FixedMatrix r;
    r.a = FixedAdd(FixedMul(m2.a, m1.a), FixedMul(m2.b, m1.c));
    r.b = FixedAdd(FixedMul(m2.a, m1.b), FixedMul(m2.b, m1.d));
    r.c = FixedAdd(FixedMul(m2.c, m1.a), FixedMul(m2.d, m1.c));
    r.d = FixedAdd(FixedMul(m2.c, m1.b), FixedMul(m2.d, m1.d));
    r.h = FixedAdd(FixedAdd(FixedMul(m2.h, m1.a), FixedMul(m2.v, m1.c)), m1.h);
    r.v = FixedAdd(FixedAdd(FixedMul(m2.h, m1.b), FixedMul(m2.v, m1.d)), m1.v);
    return r;
}
inline FixedPoint FixedMatrixTransform(const FixedMatrix& m, const FixedPoint& p) {
    FixedPoint r;
    r.h = FixedAdd(FixedAdd(FixedMul(p.h, m.a), FixedMul(p.v, m.c)), m.h);
    r.v = FixedAdd(FixedAdd(FixedMul(p.h, m.b), FixedMul(p.v, m.d)), m.v);
    return r;
}
// Transforms the four corners and returns their bounding rectangle,
// normalised: left < right, top is the larger y.
FixedRect FixedMatrixTransformRect(const FixedMatrix& m, const FixedRect& r);
// Inverse of a matrix; false when it is singular (out is left unchanged).
bool FixedMatrixInvert(const FixedMatrix& m, FixedMatrix* out);

}  // namespace orvel::pdf
