// The known fonts: the fonts whose glyphs the glyph database holds. A row's index is
// the database's font id and the known-font index of fonts and font programs.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orvel::model {

inline constexpr int kKnownFontCount = 246;

struct KnownFontDesc {
    std::int16_t weight;
    std::int16_t italic_angle;  // degrees; 0 = upright
    const char* full_name;      // "" where the font has none
    const char* family_name;
    const char* postscript_name;
    std::array<std::uint8_t, 10> panose;  // all zero where unknown

    bool has_panose() const { return panose[0] != 0; }
};

// The row, or null outside 0..245.
const KnownFontDesc* GetKnownFont(int index);
std::span<const KnownFontDesc> KnownFonts();

}  // namespace orvel::model
