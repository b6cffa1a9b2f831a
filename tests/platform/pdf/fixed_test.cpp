/*
 * Tests the 16.16 fixed-point helpers, checking rounding and saturation for each. Multiply, divide
 * and the conversions round halves away from zero and saturate to kFixedPositiveInfinity or
 * kFixedNegativeInfinity instead of wrapping. FixedFromDouble is compared against a reference
 * built on std::round over tens of thousands of values, including signed zeros, near-halves, NaN,
 * infinities and the range limit. The matrix tests check concatenation order, rounding of each
 * product, rectangle transforms that return ordered boxes, and inversion that reports a singular
 * matrix.
 */
#include "platform/pdf/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvel::pdf {
namespace {

// Converts by truncation, not rounding, so it is used only with values that are exact multiples of
// 1/65536. For example, F(1.5) is 98304.
constexpr Fixed F(double v) {
    return static_cast<Fixed>(v * 65536);
}

// One FixedMul or FixedDiv call: the raw inputs a and b, the raw expected result, and what as the
// failure message.
struct BinaryCase {
    const char* what;
    Fixed a;
    Fixed b;
    Fixed expected;
};

// In the tiny products, 0x8000 * 1 is exactly half a raw unit and rounds to 1, while 3 * 0x5555 =
// 0xFFFF is 0.99998 of a unit and also rounds to 1. In the overflow rows, 0x7FFF0000 is 32767.0,
// and doubling it leaves the range, so the result clamps by the sign of the product.
TEST(FixedArithmeticTest, MultiplyRoundsToNearestAndSaturates) {
    const BinaryCase cases[] = {
        {"one times one", kFixedOne, kFixedOne, kFixedOne},
        {"1.5 squared", F(1.5), F(1.5), F(2.25)},
        {"tiny product rounds to zero", 1, 1, 0},
        {"exact half rounds away from zero", 0x8000, 1, 1},
        {"negative half rounds away from zero", -0x8000, 1, -1},
        {"just below half rounds down", 0x7FFF, 1, 0},
        {"0xFFFF / 65536 rounds up to 1", 3, 0x5555, 1},
        {"negation is symmetric", -3, 0x5555, -1},
        {"0.1 * 0.1 (6554 * 6554 / 65536 = 655.41)", 6554, 6554, 655},
        {"minus one flips exactly", -kFixedOne, F(123.25), F(-123.25)},
        {"overflow saturates high", 0x7FFF0000, F(2), kFixedPositiveInfinity},
        {"overflow saturates low", 0x7FFF0000, F(-2), kFixedNegativeInfinity},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixedMul(c.a, c.b), c.expected) << c.what;
}

// F(2) / F(3) is 2/3 * 65536 = 43690.67, which rounds to 43691. Division by zero saturates by the
// dividend's sign, and 0 / 0 takes the positive limit. 0x7FFF0000 / 0x8000 is 32767 / 0.5 = 65534,
// out of range.
TEST(FixedArithmeticTest, DivideRoundsToNearestAndSaturates) {
    const BinaryCase cases[] = {
        {"one third (21845.33)", kFixedOne, F(3), 21845},
        {"two thirds (43690.67)", F(2), F(3), 43691},
        {"minus two thirds", F(-2), F(3), -43691},
        {"negative divisor", F(2), F(-3), -43691},
        {"exact", F(7.5), F(2.5), F(3)},
        {"by zero, positive", 1, 0, kFixedPositiveInfinity},
        {"by zero, negative", -1, 0, kFixedNegativeInfinity},
        {"zero by zero", 0, 0, kFixedPositiveInfinity},
        {"overflow", 0x7FFF0000, 0x8000, kFixedPositiveInfinity},
        {"negative overflow", -0x7FFF0000, 0x8000, kFixedNegativeInfinity},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixedDiv(c.a, c.b), c.expected) << c.what;
}

TEST(FixedArithmeticTest, Conversions) {
    EXPECT_EQ(FixedFromDouble(72.1), 4725146);  // 4725145.6
    EXPECT_EQ(FixedFromDouble(-72.1), -4725146);
    // Half a raw unit rounds away from zero to one unit, in either sign.
    EXPECT_EQ(FixedFromDouble(0.5 / 65536), 1);
    EXPECT_EQ(FixedFromDouble(-0.5 / 65536), -1);
    EXPECT_EQ(FixedFromDouble(1e9), kFixedPositiveInfinity);
    EXPECT_EQ(FixedFromDouble(-1e9), kFixedNegativeInfinity);
    // Integers outside the signed 16-bit range saturate too, since 40000 * 65536 does not fit in
    // 32 bits.
    EXPECT_EQ(FixedFromInt(40000), kFixedPositiveInfinity);
    EXPECT_EQ(FixedFromInt(-5), F(-5));
    // Truncation goes toward zero (-2.75 gives -2), while rounding takes halves away from zero
    // (-2.5 gives -3).
    EXPECT_EQ(FixedTruncToInt(F(-2.75)), -2);
    EXPECT_EQ(FixedRoundToInt(F(-2.5)), -3);
    EXPECT_EQ(FixedRoundToInt(F(2.25)), 2);
    EXPECT_DOUBLE_EQ(FixedToDouble(F(-0.25)), -0.25);
    // Adding to the saturated value keeps it saturated instead of wrapping round to a negative
    // value.
    EXPECT_EQ(FixedAdd(kFixedPositiveInfinity, 1), kFixedPositiveInfinity);
}

// The conversion rounds without the C library; it must agree with round() (halves away from
// zero) and saturate where round() reaches the 32-bit limits.
TEST(FixedArithmeticTest, ConversionAgreesWithRoundEverywhere) {
    // The reference maps NaN to 0, scales by kFixedOne, rounds with std::round and clamps.
    // Anything at or beyond a limit gives that limit.
    const auto reference = [](double value) -> Fixed {
        if (std::isnan(value))
            return 0;
        const double scaled = std::round(value * kFixedOne);
        if (scaled >= static_cast<double>(kFixedPositiveInfinity))
            return kFixedPositiveInfinity;
        if (scaled <= static_cast<double>(kFixedNegativeInfinity))
            return kFixedNegativeInfinity;
        return static_cast<Fixed>(scaled);
    };
    // limit is the largest representable value in real units. The list probes it and its negation,
    // points half a raw unit past them, and the largest double below the halfway point, where
    // rounding must pick the value one below the limit.
    const double limit = static_cast<double>(kFixedPositiveInfinity) / kFixedOne;
    std::vector<double> values = {0.0, -0.0, 1.5 / kFixedOne, -1.5 / kFixedOne,
                                  2.5 / kFixedOne, -2.5 / kFixedOne,
                                  std::nextafter(0.5, 0.0) / kFixedOne,
                                  std::nextafter(-0.5, 0.0) / kFixedOne,
                                  limit, -limit, limit - 0.5 / kFixedOne,
                                  -limit - 0.5 / kFixedOne, -limit - 1.0 / kFixedOne,
                                  std::nextafter(limit - 0.5 / kFixedOne, 0.0),
                                  32767.99999, -32768.0, 1e300, -1e300,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::denorm_min()};
    // And a spread of ordinary values with every kind of fraction.
    for (int i = -20000; i <= 20000; ++i)
        values.push_back(i * 0.37 + i / 7.0 / kFixedOne);
    // Streaming v names the input that differs among all the values tried.
    for (const double v : values)
        EXPECT_EQ(FixedFromDouble(v), reference(v)) << v;
}

TEST(FixedMatrixTest, ConcatAppliesSecondFirst) {
    const FixedMatrix translate{kFixedOne, 0, 0, kFixedOne, F(10), F(20)};
    const FixedMatrix scale{F(2), 0, 0, F(3), 0, 0};
    // (1, 1) -> scale -> (2, 3) -> translate -> (12, 23)
    EXPECT_EQ(FixedMatrixConcat(translate, scale), (FixedMatrix{F(2), 0, 0, F(3), F(10), F(20)}));
    // (1, 1) -> translate -> (11, 21) -> scale -> (22, 63)
    EXPECT_EQ(FixedMatrixConcat(scale, translate), (FixedMatrix{F(2), 0, 0, F(3), F(20), F(60)}));
    // (1, 1) through the combined matrix lands on (12, 23), matching the first trace: the second
    // argument's mapping is applied first.
    EXPECT_EQ(FixedMatrixTransform(FixedMatrixConcat(translate, scale), {F(1), F(1)}),
              (FixedPoint{F(12), F(23)}));
    // Concatenating with the identity as the first argument must leave the other matrix unchanged.
    EXPECT_EQ(FixedMatrixConcat(kFixedIdentity, scale), scale);
}

TEST(FixedMatrixTest, ConcatRoundsEachProduct) {
    // Each product is rounded before the sum: 0.5 * (1/65536) rounds to
    // 1/65536 twice, so the sum is 2/65536 where exact arithmetic gives 1.
    const FixedMatrix half{0x8000, 0x8000, 0x8000, 0x8000, 0, 0};
    const FixedMatrix tiny{1, 1, 0, 0, 0, 0};
    FixedMatrix r = FixedMatrixConcat(half, tiny);
    EXPECT_EQ(r.a, 2);  // tiny.a * half.a + tiny.b * half.c = 1 + 1
    EXPECT_EQ(r.b, 2);  // tiny.a * half.b + tiny.b * half.d = 1 + 1
    EXPECT_EQ(r.c, 0);
}

TEST(FixedMatrixTest, PageMatrixOfOffsetCropBox) {
    // Crop box (10, 20)-(310, 420), no rotation: flipped matrix
    // [1 0 0 -1 -10 420]; with the y flip put back the page box maps to
    // (0, 0)-(300, -400).
    const FixedMatrix flipped{kFixedOne, 0, 0, -kFixedOne, F(-10), F(420)};
    // flip undoes the y flip. Applied after flipped, it turns the translation (-10, 420) into
    // (-10, -420), and wrapping that in the identity must not change it.
    const FixedMatrix flip{kFixedOne, 0, 0, -kFixedOne, 0, 0};
    FixedMatrix page = FixedMatrixConcat(kFixedIdentity, FixedMatrixConcat(flip, flipped));
    EXPECT_EQ(page, (FixedMatrix{kFixedOne, 0, 0, kFixedOne, F(-10), F(-420)}));
    // The rect lists y 420 before y 20. (10, 420) maps to (0, 0) and (310, 20) maps to (300,
    // -400).
    FixedRect box = FixedMatrixTransformRect(page, {F(10), F(420), F(310), F(20)});
    EXPECT_EQ(box, (FixedRect{0, 0, F(300), F(-400)}));
}

// In each case the output has the smaller x first and the larger y first, whatever the matrix does
// to the corners. The +90 rotation maps (x, y) to (-y, x), so the letter box becomes (-792,
// 612)-(0, 0). In the half-scale case, 3 * 0.5 = 1.5 rounds to 2.
TEST(FixedMatrixTest, TransformRectNormalises) {
    struct Case {
        const char* what;
        FixedMatrix m;
        FixedRect in;
        FixedRect expected;
    };
    const FixedRect letter{0, F(792), F(612), 0};
    const Case cases[] = {
        {"identity", kFixedIdentity, letter, letter},
        {"rotate +90", {0, kFixedOne, -kFixedOne, 0, 0, 0}, letter, {F(-792), F(612), 0, 0}},
        {"rotate -90", {0, -kFixedOne, kFixedOne, 0, 0, 0}, letter, {0, 0, F(792), F(-612)}},
        {"y flip", {kFixedOne, 0, 0, -kFixedOne, 0, 0}, letter, {0, 0, F(612), F(-792)}},
        {"rect given upside down",
         kFixedIdentity,
         {F(5), F(1), F(2), F(9)},
         {F(2), F(9), F(5), F(1)}},
        {"half scale rounds", {0x8000, 0, 0, 0x8000, 0, 0}, {0, 3, 3, 0}, {0, 2, 2, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixedMatrixTransformRect(c.m, c.in), c.expected) << c.what;
}

// The scales 2 and 4 invert to 0.5 and 0.25, and the translation becomes -(10 / 2, 20 / 4) = (-5,
// -5). The all-zero matrix has determinant zero, so inversion returns false.
TEST(FixedMatrixTest, Invert) {
    FixedMatrix inv;
    ASSERT_TRUE(FixedMatrixInvert({F(2), 0, 0, F(4), F(10), F(20)}, &inv));
    EXPECT_EQ(inv, (FixedMatrix{F(0.5), 0, 0, F(0.25), F(-5), F(-5)}));
    EXPECT_FALSE(FixedMatrixInvert({0, 0, 0, 0, 0, 0}, &inv));
}

}  // namespace
}  // namespace orvel::pdf
