// Rendering of one glyph for shape matching against the glyph database. The database
// builder and the font programs both render through these two calls, so an unknown
// glyph and a database record of the same outline are bit for bit alike.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace orvel::model {

struct RenderedGlyph {
    int left = 0;   // pixels right of the origin
    int top = 0;    // rows above the baseline
    int width = 0;  // pixels
    int rows = 0;
    int advance = 0;                 // 1/64 pixel at 48 pixels per em
    std::vector<std::uint8_t> bits;  // rows padded to 16 bits, MSB first, set = ink
};

// Sets 48-pixel ems: a character size of 3072 (48 points in 26.6) at the default 72 dpi.
bool SetGlyphMatchingSize(FT_Face face);

// Loads one glyph unhinted and renders it as a cropped monochrome bitmap, with the
// identity transform. Null when FreeType cannot load or render it.
std::optional<RenderedGlyph> RenderGlyphForMatching(FT_Face face, unsigned glyph_index);

}  // namespace orvel::model
