#include "platform/pdf/fixed.h"

#include <algorithm>
#include <cmath>

namespace orvel::pdf {

Fixed FixedDiv(Fixed a, Fixed b) {
    if (b == 0)
        return a < 0 ? kFixedNegativeInfinity : kFixedPositiveInfinity;
    // The dividend is scaled by 65536 in 64 bits so the quotient is in 16.16. Both signs are
    // flipped for a negative divisor because DivRound needs a positive one. For example, 1/3 gives
    // 65536·65536/196608 ≈ 21845.33, which rounds to 21845.
    std::int64_t dividend = static_cast<std::int64_t>(a) * kFixedOne;
    std::int64_t divisor = b;
    if (divisor < 0) {
        divisor = -divisor;
        dividend = -dividend;
    }
    return fixed_detail::Saturate(fixed_detail::DivRound(dividend, divisor));
}

Fixed FixedFromInt(std::int64_t value) {
    // The comparison is against the whole-number limits (32767 and -32768), so the multiplication
    // below cannot overflow.
    if (value > kFixedPositiveInfinity / kFixedOne)
        return kFixedPositiveInfinity;
    if (value < kFixedNegativeInfinity / kFixedOne)
        return kFixedNegativeInfinity;
    return static_cast<Fixed>(value * kFixedOne);
}

std::int32_t FixedTruncToInt(Fixed value) {
    // C++ division truncates toward zero, so -1.5 gives -1.
    return value / kFixedOne;
}

std::int32_t FixedRoundToInt(Fixed value) {
    // Halves round away from zero, so -1.5 gives -2.
    return static_cast<std::int32_t>(fixed_detail::DivRound(value, kFixedOne));
}

FixedRect FixedMatrixTransformRect(const FixedMatrix& m, const FixedRect& r) {
    const FixedPoint corners[4] = {
        FixedMatrixTransform(m, {r.left, r.top}),
        FixedMatrixTransform(m, {r.right, r.top}),
        FixedMatrixTransform(m, {r.left, r.bottom}),
        FixedMatrixTransform(m, {r.right, r.bottom}),
    };
    // Seeding with the first corner avoids any sentinel values. The loop then widens the rectangle
    // to cover all four corners.
    FixedRect out{corners[0].h, corners[0].v, corners[0].h, corners[0].v};
    for (const FixedPoint& p : corners) {
        out.left = std::min(out.left, p.h);
        out.right = std::max(out.right, p.h);
        out.top = std::max(out.top, p.v);
        out.bottom = std::min(out.bottom, p.v);
    }
    return out;
}

bool FixedMatrixInvert(const FixedMatrix& m, FixedMatrix* out) {
    // In doubles: the determinant of a fixed matrix easily leaves 16.16.
    double a = FixedToDouble(m.a), b = FixedToDouble(m.b), c = FixedToDouble(m.c),
           d = FixedToDouble(m.d), h = FixedToDouble(m.h), v = FixedToDouble(m.v);
    double det = a * d - b * c;
    if (det == 0.0 || !std::isfinite(det))
        return false;
    FixedMatrix r;
    // These are the closed-form inverse of the 2×2 part and the back-translated offset. Each value
    // saturates on conversion rather than overflowing.
    r.a = FixedFromDouble(d / det);
    r.b = FixedFromDouble(-b / det);
    r.c = FixedFromDouble(-c / det);
    r.d = FixedFromDouble(a / det);
    r.h = FixedFromDouble((c * v - d * h) / det);
    r.v = FixedFromDouble((b * h - a * v) / det);
    *out = r;
    return true;
}

}  // namespace orvel::pdf
