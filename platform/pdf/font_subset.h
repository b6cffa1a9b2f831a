// Subsetting a TrueType or OpenType (CFF) font program with HarfBuzz's
// subsetter. Glyph ids are kept (the glyphs left out become empty), so
// content written with the full font's glyph ids stays valid.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace orvel::pdf {

// The program of face `face_index` of `font_file` (a .ttf, .otf or a
// collection) reduced to `glyphs` (glyph 0 is always kept), as a single
// font file of the same flavour. Hinting is kept. Throws Error(kBadObject)
// when the subsetter refuses the font.
std::string SubsetFontProgram(std::string_view font_file, int face_index,
                              const std::set<std::uint16_t>& glyphs);

}  // namespace orvel::pdf
