// Builds glyph database files: renders every encoded glyph of the given font programs
// the way the font code renders unknown glyphs, and lays the records out in the
// database's file format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "model/glyphs/glyph_database.h"

namespace orvel::model {

struct GlyphDatabaseFile {
    std::vector<std::uint8_t> bytes;  // the record block, then the bitmap block
    GlyphDatabaseLayout layout;       // sizes and check values of `bytes`
    std::vector<std::string> names;   // the name list the records index
};

class GlyphDatabaseBuilder {
public:
    // Adds the glyphs of one face as the glyphs of known font `font_id`. A glyph is taken
    // when the face's own encoding (for Type 1 and CFF programs) or its Unicode map gives
    // it a 16-bit code and its bitmap fits a record. Throws std::runtime_error when the
    // face cannot be opened. With `encoding` (a name per code, null where none) the codes
    // come from the glyph names instead, for programs whose maps do not carry the font's
    // own encoding (an OpenType Symbol clone maps Unicode only).
    void AddFont(int font_id, const std::filesystem::path& file, int face_index = 0,
                 std::span<const char* const> encoding = {});

    // Sorts by size key (stable: fonts and glyphs keep their order within one key) and
    // lays out the file. The name list starts ".notdef", ".null"; the other names follow
    // in byte order.
    GlyphDatabaseFile Build() const;

    std::size_t glyph_count() const { return glyphs_.size(); }

private:
    struct Glyph {
        GlyphDatabaseRecord record;  // without name index and offset
        std::string name;
        std::vector<std::uint8_t> bits;
    };
    std::vector<Glyph> glyphs_;
};

// Writes `bytes` to `path` through a temporary file in the same folder, so a reader never
// sees half a file. Throws std::runtime_error on failure.
void WriteFileAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace orvel::model
