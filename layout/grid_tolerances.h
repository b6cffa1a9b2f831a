// Tolerances of the line-grid recognizer. Each recognition gets its own copy,
// scaled once from the base values, so a page's tables never depend on the
// pages recognised before it and recognizers on different threads share
// nothing.
#pragma once

#include <cstdint>

namespace orvel::layout {

struct GridTolerances {
    double gridScale = 1.0;  // twips per coordinate unit
    int32_t lineJoinTolerance = 107;
    int32_t crossingReachTolerance = 80;
    int32_t crossingOverhangTolerance = 13;
    int32_t horizontalCrossingMinLength = 26;
    int32_t verticalCrossingMinLength = 26;
    int32_t smallCellLimit = 210;
    int32_t rowMatchTolerance = 105;  // rows of the cell grid: 104.56 twips

    // The base values divided by `scale` (rounded half up); a scale that is not
    // a positive finite number counts as 1.0.
    static GridTolerances Scaled(double scale);
};

// Value of a tolerance given in twips at the given scale, rounded half up.
int32_t ScaleTolerance(double twips, double scale);

// The join tolerance once the horizontal grouping has run, and the small-cell
// limit of the cell clean-up; both fixed twips, not scaled.
inline constexpr int32_t kGroupedLineJoinTolerance = 86;
inline constexpr int32_t kCleanedSmallCellLimit = 70;
inline constexpr double kRowMatchTwips = 104.56;

}  // namespace orvel::layout
