/*
 * Renders a glyph through FreeType into the compact 1-bit form the glyph database compares. The
 * size is set once with SetGlyphMatchingSize; each RenderGlyphForMatching call then loads, renders
 * and repacks one glyph into rows padded to GlyphBitmapPitch, with advance kept in FreeType's
 * 1/64-pixel units.
 */
#include "model/glyphs/glyph_bitmap.h"

#include <algorithm>
#include <cstdlib>

#include "model/glyphs/glyph_database.h"

namespace orvel::model {

bool SetGlyphMatchingSize(FT_Face face) {
    return FT_Set_Char_Size(face, 0, 3072, 0, 0) == 0;
}

std::optional<RenderedGlyph> RenderGlyphForMatching(FT_Face face, unsigned glyph_index) {
    FT_Set_Transform(face, nullptr, nullptr);
    // No hinting, render, crop the bitmap, monochrome (FreeType flags 0x1046).
    constexpr FT_Int32 kFlags =
        FT_LOAD_NO_HINTING | FT_LOAD_RENDER | FT_LOAD_CROP_BITMAP | FT_LOAD_MONOCHROME;
    if (FT_Load_Glyph(face, glyph_index, kFlags) != 0) {
        return std::nullopt;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // The mono pixel-mode check applies only when the bitmap has pixels, so an empty glyph is
    // still returned.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP ||
        (bm.rows > 0 && bm.width > 0 && bm.pixel_mode != FT_PIXEL_MODE_MONO)) {
        return std::nullopt;
    }
    RenderedGlyph g;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = int(bm.width);
    g.rows = int(bm.rows);
    g.advance = int(slot->advance.x);
    const int pitch = GlyphBitmapPitch(g.width);
    g.bits.assign(std::size_t(pitch) * g.rows, 0);
    const int src_bytes = (g.width + 7) / 8;
    // A negative FreeType pitch stores rows bottom-up, so those rows are read from the end of the
    // buffer. Only min(src_bytes, |pitch|) bytes are copied per row, and each row's padding bytes
    // stay zero from the assign above.
    for (int row = 0; row < g.rows && bm.buffer; ++row) {
        const unsigned char* src = bm.pitch >= 0
                                       ? bm.buffer + std::size_t(row) * bm.pitch
                                       : bm.buffer + std::size_t(g.rows - 1 - row) * -bm.pitch;
        std::copy_n(src, std::min(src_bytes, std::abs(bm.pitch)),
                    g.bits.begin() + std::size_t(row) * pitch);
    }
    return g;
}

}  // namespace orvel::model
