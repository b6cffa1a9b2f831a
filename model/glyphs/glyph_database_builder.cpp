/*
 * Renders each glyph a font face encodes into a 1-bit bitmap through FreeType and packs the
 * results into the glyph database's record and bitmap blocks. AddFont opens one face, takes each
 * glyph's code from the face's charmaps (GlyphCodes) or from a caller's name-per-code table
 * (GlyphCodesByName), names it (GlyphName) and keeps each glyph whose bitmap fits a record in
 * glyphs_. Build runs after the AddFont calls: it assigns name indices and bitmap offsets, orders
 * records by size key and computes the two check values. WriteFileAtomically then stores the
 * bytes.
 */
#include "model/glyphs/glyph_database_builder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "model/crc32.h"
#include "model/glyphs/glyph_bitmap.h"
#include "platform/system/atomic_file.h"

namespace orvel::model {
namespace {

// Lets unique_ptr hand FreeType objects back to FreeType; AddFont wraps its library and face in
// these.
struct LibraryDeleter {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<FT_LibraryRec_, LibraryDeleter>;
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceDeleter>;

// The code of every glyph in the face's own encoding: the built-in encoding of a Type 1
// or CFF program, else the symbol map (codes as their low byte), else the Unicode map.
std::map<unsigned, unsigned> GlyphCodes(FT_Face face) {
    // Three passes, one per kind of map in order of preference, so an Adobe map (platform 7,
    // FreeType's built-in encoding of Type 1 and CFF programs) wins over the Microsoft symbol map,
    // which wins over Unicode, whatever order the face lists them in.
    FT_CharMap chosen = nullptr;
    for (int pass = 0; pass < 3 && !chosen; ++pass) {
        for (int i = 0; i < face->num_charmaps && !chosen; ++i) {
            FT_CharMap map = face->charmaps[i];
            const bool adobe = map->platform_id == 7;
            const bool symbol = map->platform_id == 3 && map->encoding_id == 0;
            const bool unicode = map->encoding == FT_ENCODING_UNICODE;
            if (((pass == 0 && adobe) || (pass == 1 && symbol) || (pass == 2 && unicode)) &&
                FT_Set_Charmap(face, map) == 0) {
                FT_UInt glyph = 0;
                FT_Get_First_Char(face, &glyph);
                if (glyph != 0) {  // an empty map (a CFF program's unused encoding) is no use
                    chosen = map;
                }
            }
        }
    }
    std::map<unsigned, unsigned> codes;  // glyph -> first code
    if (!chosen || FT_Set_Charmap(face, chosen) != 0) {
        return codes;
    }
    const bool symbol = chosen->platform_id == 3 && chosen->encoding_id == 0;
    FT_UInt glyph = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0;
         code = FT_Get_Next_Char(face, code, &glyph)) {
        FT_ULong value = code;
        // Symbol maps place byte codes at U+F000 to U+F0FF; folding to the low byte stores 0xF041
        // as 0x41.
        if (symbol && code >= 0xF000 && code <= 0xF0FF) {
            value = code & 0xFF;
        }
        // Codes above 0xFFFF do not fit a record's 16-bit code and are dropped.
        if (value <= 0xFFFF) {
            codes.emplace(glyph, unsigned(value));  // keeps the first (lowest) code
        }
    }
    return codes;
}

// Prefers the name stored in the font; when none is available or it is empty, a Unicode map gives
// uniXXXX of the code (0x41 gives uni0041), any other case glyph plus the glyph index (glyph 37
// gives glyph37).
std::string GlyphName(FT_Face face, unsigned glyph, unsigned code, bool unicode) {
    if (FT_HAS_GLYPH_NAMES(face)) {
        char buffer[256] = {};
        if (FT_Get_Glyph_Name(face, glyph, buffer, sizeof buffer) == 0 && buffer[0]) {
            return buffer;
        }
    }
    char fallback[32];
    if (unicode) {
        std::snprintf(fallback, sizeof fallback, "uni%04X", code);
    } else {
        std::snprintf(fallback, sizeof fallback, "glyph%u", glyph);
    }
    return fallback;
}

// The code of every glyph whose name the encoding lists (its first code).
std::map<unsigned, unsigned> GlyphCodesByName(FT_Face face, std::span<const char* const> encoding) {
    std::map<unsigned, unsigned> codes;
    // Walks codes upward, so a glyph named at several codes keeps the lowest; FT_Get_Name_Index
    // returns 0 for a name the face lacks, and that name is skipped.
    for (unsigned code = 0; code < encoding.size(); ++code) {
        if (encoding[code]) {
            // FT_Get_Name_Index takes a non-const FT_String pointer.
            const FT_UInt glyph = FT_Get_Name_Index(face, const_cast<FT_String*>(encoding[code]));
            if (glyph != 0) {
                codes.emplace(glyph, code);
            }
        }
    }
    return codes;
}

}  // namespace

void GlyphDatabaseBuilder::AddFont(int font_id, const std::filesystem::path& file, int face_index,
                                   std::span<const char* const> encoding) {
    // Each call makes its own FreeType library; face is declared after lib, so it is destroyed
    // first, while its library still exists.
    FT_Library raw_lib = nullptr;
    if (FT_Init_FreeType(&raw_lib) != 0) {
        throw std::runtime_error("FreeType cannot be initialised");
    }
    LibraryPtr lib(raw_lib);
    FT_Face raw_face = nullptr;
    if (FT_New_Face(lib.get(), file.c_str(), face_index, &raw_face) != 0) {
        throw std::runtime_error("cannot open the font " + file.string());
    }
    FacePtr face(raw_face);
    if (!SetGlyphMatchingSize(face.get())) {
        throw std::runtime_error("cannot size the font " + file.string());
    }
    const auto codes =
        encoding.empty() ? GlyphCodes(face.get()) : GlyphCodesByName(face.get(), encoding);
    // Reads the charmap left selected: the one GlyphCodes chose, or FreeType's default when the
    // codes came from names; it only decides the fallback names.
    const bool unicode = face->charmap && face->charmap->encoding == FT_ENCODING_UNICODE;
    for (const auto& [glyph, code] : codes) {
        auto rendered = RenderGlyphForMatching(face.get(), glyph);
        // The bounds are those of the record fields: left and top must fit int8, width and rows
        // uint8, the advance a non-negative int16. A glyph that fails to render or falls outside,
        // say 300 pixels wide, is skipped without error.
        if (!rendered || rendered->left < -128 || rendered->left > 127 || rendered->top < -128 ||
            rendered->top > 127 || rendered->width > 255 || rendered->rows > 255 ||
            rendered->advance < 0 || rendered->advance > 32767) {
            continue;
        }
        // name_index and offset stay unset here; Build fills them once all names and bitmaps are
        // known.
        Glyph g;
        g.record.left = static_cast<std::int8_t>(rendered->left);
        g.record.top = static_cast<std::int8_t>(rendered->top);
        g.record.width = static_cast<std::uint8_t>(rendered->width);
        g.record.height = static_cast<std::uint8_t>(rendered->rows);
        g.record.size_key = static_cast<std::int16_t>(rendered->advance);
        g.record.code = static_cast<std::uint16_t>(code);
        g.record.font_id = static_cast<std::int16_t>(font_id);
        g.name = GlyphName(face.get(), glyph, code, unicode);
        g.bits = std::move(rendered->bits);
        glyphs_.push_back(std::move(g));
    }
}

GlyphDatabaseFile GlyphDatabaseBuilder::Build() const {
    GlyphDatabaseFile out;
    // The set merges duplicate names and orders them by byte value; the two reserved names are put
    // first so their indices are 0 and 1.
    std::set<std::string> others;
    for (const auto& g : glyphs_) {
        if (g.name != ".notdef" && g.name != ".null") {
            others.insert(g.name);
        }
    }
    out.names = {".notdef", ".null"};
    out.names.insert(out.names.end(), others.begin(), others.end());
    // name_index is an int16 in the record, so 32767 names is the limit.
    if (out.names.size() > 32767) {
        throw std::runtime_error("too many glyph names for the database");
    }
    // The views point into out.names, which is not changed after this point.
    std::map<std::string_view, int> index;
    for (std::size_t i = 0; i < out.names.size(); ++i) {
        index.emplace(out.names[i], int(i));
    }

    std::vector<const Glyph*> order;
    for (const auto& g : glyphs_) {
        order.push_back(&g);
    }
    // Stable, so glyphs with equal size keys keep the order of the AddFont calls and, within a
    // face, ascending glyph index.
    std::stable_sort(order.begin(), order.end(), [](const Glyph* a, const Glyph* b) {
        return a->record.size_key < b->record.size_key;
    });

    std::vector<std::uint8_t> records(order.size() * kGlyphRecordSize);
    std::vector<std::uint8_t> bitmaps;
    for (std::size_t i = 0; i < order.size(); ++i) {
        GlyphDatabaseRecord r = order[i]->record;
        r.name_index = static_cast<std::int16_t>(index.at(order[i]->name));
        // Offsets are the running size of the bitmap block: a first bitmap of 80 bytes puts the
        // second at offset 80.
        r.offset = static_cast<std::int32_t>(bitmaps.size());
        r.Encode(records.data() + i * kGlyphRecordSize);
        bitmaps.insert(bitmaps.end(), order[i]->bits.begin(), order[i]->bits.end());
    }
    out.layout.record_count = static_cast<std::uint32_t>(order.size());
    out.layout.bitmap_bytes = static_cast<std::uint32_t>(bitmaps.size());
    // Each block is checksummed on its own before the two are joined, giving the two check values
    // the layout keeps.
    out.layout.records_crc = Crc32(records);
    out.layout.bitmaps_crc = Crc32(bitmaps);
    out.bytes = std::move(records);
    out.bytes.insert(out.bytes.end(), bitmaps.begin(), bitmaps.end());
    return out;
}

void WriteFileAtomically(const std::filesystem::path& path,
                         const std::vector<std::uint8_t>& bytes) {
    // Creates the target folder first, or the current folder when the path names none; a failed
    // write and a failed commit raise the same error.
    std::filesystem::create_directories(path.has_parent_path() ? path.parent_path() : ".");
    system::AtomicFile file;
    if (!file.Create(path)) {
        throw std::runtime_error("cannot create a temporary file beside " + path.string());
    }
    if (!file.Write(bytes) || !file.Commit()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace orvel::model
