/*
 * Maps blend-mode names to indices and classifies a state's dash array as an Office line-dash
 * style. GetDashStyle first normalises the array: odd lengths are doubled, lengths are adjusted
 * for non-butt caps, then everything is divided by the line width. Patterns can then be matched in
 * units of line width with the tolerance helpers Near and Matches. ReadFillColour lets copies of a
 * state share one colour record, and Reset restores the same defaults as the header's member
 * initialisers.
 */
#include "model/objects/graphic_state.h"

#include <algorithm>

#include <cmath>
#include <utility>

namespace orvel::model {
namespace {

constexpr std::pair<std::string_view, int> kBlendModes[] = {
    {"Compatible", 0},  {"Normal", 1},   {"Multiply", 2},   {"Screen", 3},      {"Difference", 4},
    {"Darken", 5},      {"Lighten", 6},  {"ColorDodge", 7}, {"ColorBurn", 8},   {"Exclusion", 9},
    {"HardLight", 10},  {"Overlay", 11}, {"SoftLight", 12}, {"Luminosity", 13}, {"Hue", 14},
    {"Saturation", 15}, {"Color", 16},
};

// The tolerance is 10% of the target for 3, 4 and 8, and 0.1 for any other target: 2.75 is near 3,
// 2.6 is not.
bool Near(double value, double target) {
    double tolerance = 0.1;
    if (target == 3) {
        tolerance = 0.3;
    } else if (target == 4) {
        tolerance = 0.4;
    } else if (target == 8) {
        tolerance = 0.8;
    }
    return std::fabs(value - target) <= tolerance;
}

// Compares only as many leading entries as the pattern has, so d must hold at least that many.
bool Matches(const double* d, std::initializer_list<double> pattern) {
    int i = 0;
    for (double target : pattern) {
        if (!Near(d[i++], target)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int BlendModeFromName(std::string_view name) {
    // A linear scan of the 17 entries; a miss gives 0, the same index as Compatible.
    for (const auto& [entry, index] : kBlendModes) {
        if (entry == name) {
            return index;
        }
    }
    return 0;
}

ReadFillColour::ReadFillColour(pdf::CosObject space, std::vector<Fixed> values) {
    // Leaving the record null for an empty colour makes it equal to a default-constructed one.
    if (!space.isNull() || !values.empty())
        record_ = std::make_shared<const Record>(Record{std::move(space), std::move(values)});
}

const pdf::CosObject& ReadFillColour::space() const {
    // A function-local static, so the returned reference stays valid when there is no record.
    static const pdf::CosObject none;
    return record_ ? record_->space : none;
}

std::span<const Fixed> ReadFillColour::values() const {
    return record_ ? std::span<const Fixed>(record_->values) : std::span<const Fixed>();
}

bool operator==(const ReadFillColour& x, const ReadFillColour& y) {
    // Copies sharing one record, and two empty colours, are equal without comparing contents.
    if (x.record_ == y.record_)
        return true;
    return x.space() == y.space() && std::ranges::equal(x.values(), y.values());
}

void PDFGraphicState::Reset() {
    fill_as_read = ReadFillColour();
    fill_colour = -1;
    fill_colour_kind = 0;
    stroke_colour = -1;
    stroke_colour_kind = 0;
    dash_phase = 0;
    dash_count = 0;
    dashes.fill(0);
    line_width = pdf::kFixedOne;
    miter_limit = 10 * pdf::kFixedOne;
    flatness = 0;
    line_cap = 0;
    line_join = 0;
    blend_mode = 0;
    overprint = 0;
    fill_opacity = pdf::kFixedOne;
    stroke_opacity = pdf::kFixedOne;
    unset = true;
}

int PDFGraphicState::GetDashStyle() {
    int n = GetDashCount();
    // Twice kMaxDashes, so an odd count of up to 11 can be doubled in place.
    double d[2 * kMaxDashes] = {};
    for (int i = 0; i < n && i < kMaxDashes; ++i) {
        d[i] = dashes[i];
    }
    if (n > kMaxDashes) {
        n = kMaxDashes;
    }
    // An odd array repeats with dashes and gaps swapped, so it is written out twice: (3) becomes
    // (3 3).
    if (n % 2 == 1) {
        for (int i = 0; i < n; ++i) {
            d[n + i] = d[i];
        }
        n *= 2;
    }
    if (n < 1) {
        return kDashSolid;
    }
    const double width = line_width;
    // With a nonzero cap each dash grows by the line width and each gap shrinks by it: at width 2,
    // the array (4 4) becomes (6 2).
    if (line_cap != 0) {
        for (int i = 0; i < n; ++i) {
            d[i] += (i % 2 == 0) ? width : -width;
        }
    }
    // Lengths become multiples of the line width, so (6 2) at width 2 is (3 1) and classifies as
    // kDashSys; a zero width leaves them as stored.
    if (width > 0) {
        for (int i = 0; i < n; ++i) {
            d[i] /= width;
        }
    }
    if (n > 2) {
        bool repeated = true;
        for (int k = 1; 2 * k + 1 < n; ++k) {
            // Only the dash length decides: with "same dash or same gap" a
            // dash-dot pattern such as (4 3 1 3) would fold into its first
            // pair, and no dash-dot style could ever be recognised.
            if (d[2 * k] != d[0]) {
                repeated = false;
                break;
            }
        }
        if (repeated) {
            n = 2;
            // Writes the member too, so later readers of the dash count see the folded pattern.
            dash_count = 2;
        }
    }
    if (n == 2) {
        const double a = d[0];
        const double b = d[1];
        if (Near(a, 3) && Near(b, 1))
            return kDashSys;
        if (Near(a, 1) && Near(b, 1))
            return kDashSysDot;
        if (Near(a, 1) && Near(b, 3))
            return kDashDot;
        if (Near(a, 4) && Near(b, 3))
            return kDashDash;
        if (Near(a, 8) && Near(b, 3))
            return kDashLongDash;
        // Once no known pair has matched, a gap longer than the dash reads as dotted.
        if (a < b)
            return kDashDot;
        // Reached only with a >= b, so the gap is zero or negative after the cap adjustment, and
        // the dash length alone picks the style.
        if (a <= 0 || b <= 0) {
            if (a >= 7.2)
                return kDashLongDash;
            if (a < 2.7)
                return kDashSysDot;
            if (b >= 1.8)
                return kDashDash;
            return kDashSys;
        }
        // The ratio of dash to gap decides: (5 4) gives 1.25, below 1.8, so kDashDash.
        if (a / b < 0.9)
            return kDashDot;
        if (a / b < 1.8)
            return kDashDash;
        return kDashSys;
    }
    if (n == 4) {
        if (Matches(d, {3, 1, 1, 1}))
            return kDashSysDashDot;
        if (Matches(d, {4, 3, 1, 3}))
            return kDashDashDot;
        if (Matches(d, {8, 3, 1, 3}))
            return kDashLongDashDot;
        // Four- and six-entry arrays that match no known pattern fall back to kDashDash, as does
        // any other length.
        return kDashDash;
    }
    if (n == 6) {
        if (Matches(d, {3, 1, 1, 1, 1, 1}))
            return kDashSysDashDotDot;
        if (Matches(d, {8, 3, 1, 3, 1, 3}))
            return kDashLongDashDotDot;
        return kDashDash;
    }
    return kDashDash;
}

}  // namespace orvel::model
