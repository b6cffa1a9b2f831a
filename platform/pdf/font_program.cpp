/*
 * Recovers the code-to-glyph-name encoding built into an embedded Type 1 or CFF font program.
 * ReadBuiltinEncoding first asks FreeType, through a scope-bound library and face holder, to load
 * the program and list names through an Adobe charmap. When that yields nothing, it falls back to
 * ParseType1Encoding, which scans the clear-text /Encoding of a Type 1 program as text. Both
 * readers fill a 256-slot GlyphNames array, leave unmapped codes empty, skip .notdef and return
 * nullopt when no code gets a name.
 */
#include "platform/pdf/font_program.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/pdf/encoding.h"

namespace orvel::pdf {

namespace {

// FreeType's library and face for one read, released on every path.
class FreeTypeFace {
public:
    // Either pointer stays null when its FreeType call fails, so a null face() is the single
    // failure signal and the destructor frees only what was created.
    explicit FreeTypeFace(std::span<const uint8_t> data) {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return;
        }
        // FreeType reads the face from the caller's buffer in place, so the span's bytes must
        // outlive this holder; face index 0 is always the one opened.
        if (FT_New_Memory_Face(library_, data.data(), static_cast<FT_Long>(data.size()), 0,
                               &face_) != 0) {
            face_ = nullptr;
        }
    }
    // The face is released before the library that owns it.
    ~FreeTypeFace() {
        if (face_)
            FT_Done_Face(face_);
        if (library_)
            FT_Done_FreeType(library_);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
    FT_Face face() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

std::optional<GlyphNames> ReadWithFreeType(std::span<const uint8_t> program) {
    FreeTypeFace holder(program);
    FT_Face face = holder.face();
    // Faces without glyph names cannot give a name per code, and SFNT (TrueType or OpenType) faces
    // are refused here as well; either way the caller moves on to the text parser.
    if (!face || !FT_HAS_GLYPH_NAMES(face) || FT_IS_SFNT(face))
        return std::nullopt;
    // Type 1 and CFF faces carry their encoding as an Adobe charmap.
    FT_CharMap chosen = nullptr;
    // The first Adobe charmap in the face's list wins; a face with none has no encoding by codes
    // and yields nullopt.
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        FT_Encoding e = face->charmaps[i]->encoding;
        if (e == FT_ENCODING_ADOBE_CUSTOM || e == FT_ENCODING_ADOBE_STANDARD ||
            e == FT_ENCODING_ADOBE_EXPERT || e == FT_ENCODING_ADOBE_LATIN_1) {
            chosen = face->charmaps[i];
            break;
        }
    }
    if (!chosen || FT_Set_Charmap(face, chosen) != 0)
        return std::nullopt;
    GlyphNames names;
    bool any = false;
    // Only single-byte codes 0..255 are probed, and glyph index 0 means the code is unmapped.
    for (FT_ULong code = 0; code < 256; ++code) {
        FT_UInt glyph = FT_Get_Char_Index(face, code);
        if (glyph == 0)
            continue;
        // The zeroed buffer lets the !buffer[0] test catch a name FreeType leaves empty; FreeType
        // cuts longer names to 127 characters to fit.
        char buffer[128] = {};
        if (FT_Get_Glyph_Name(face, glyph, buffer, sizeof buffer) != 0 || !buffer[0])
            continue;
        if (std::string_view(buffer) == ".notdef")
            continue;
        names[code] = buffer;
        any = true;
    }
    // An encoding that names no code counts as unreadable, so the text parser still gets a chance.
    if (!any)
        return std::nullopt;
    return names;
}

}  // namespace

std::optional<GlyphNames> ParseType1Encoding(std::span<const uint8_t> program) {
    // The clear-text part ends where "eexec" starts the encrypted part.
    std::string_view text(reinterpret_cast<const char*>(program.data()), program.size());
    std::size_t eexec = text.find("eexec");
    if (eexec != std::string_view::npos)
        text = text.substr(0, eexec);
    std::size_t at = text.find("/Encoding");
    if (at == std::string_view::npos)
        return std::nullopt;
    // Skips the 9 characters of "/Encoding" itself.
    text = text.substr(at + 9);
    GlyphNames names;
    std::size_t start = text.find_first_not_of(" \t\r\n");
    // A font that names StandardEncoding gets the shared standard table copied, and codes that
    // table leaves null stay empty.
    if (start != std::string_view::npos && text.substr(start, 16) == "StandardEncoding") {
        const EncodingTable& standard = EncodingGlyphNames(BaseEncoding::kStandard);
        for (int code = 0; code < 256; ++code) {
            if (standard[code])
                names[code] = standard[code];
        }
        return names;
    }
    // "dup <code> /<name> put" up to the closing "readonly def" or "def".
    std::size_t end = text.find(" def");
    if (end != std::string_view::npos)
        text = text.substr(0, end);
    bool any = false;
    // Each entry is checked piece by piece, and a malformed one is skipped rather than ending the
    // scan. Example: "dup 65 /A put" reads the digits 65, then the slash, then the name A, giving
    // names[65] = "A"; a later entry for the same code overwrites it.
    for (std::size_t pos = text.find("dup"); pos != std::string_view::npos;
         pos = text.find("dup", pos + 3)) {
        std::size_t p = pos + 3;
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p])))
            ++p;
        std::size_t digits = p;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])))
            ++p;
        // At most three digits keeps atoi small; values up to 999 pass here, and the code > 255
        // test below drops those above 255.
        if (p == digits || p - digits > 3)
            continue;
        int code = std::atoi(std::string(text.substr(digits, p - digits)).c_str());
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p])))
            ++p;
        if (p >= text.size() || text[p] != '/' || code > 255)
            continue;
        std::size_t name_start = ++p;
        // A name ends at whitespace or at a character that begins another PostScript token.
        while (p < text.size() && !std::isspace(static_cast<unsigned char>(text[p])) &&
               text[p] != '/' && text[p] != '[' && text[p] != '(') {
            ++p;
        }
        // Empty names and names over 127 characters are skipped.
        if (p == name_start || p - name_start > 127)
            continue;
        std::string name(text.substr(name_start, p - name_start));
        if (name == ".notdef")
            continue;
        names[static_cast<std::size_t>(code)] = std::move(name);
        any = true;
    }
    if (!any)
        return std::nullopt;
    return names;
}

// FreeType is tried first; whenever it yields nullopt for any reason, the clear-text scan runs on
// the same bytes.
std::optional<GlyphNames> ReadBuiltinEncoding(std::span<const uint8_t> program) {
    if (program.empty())
        return std::nullopt;
    if (auto names = ReadWithFreeType(program))
        return names;
    return ParseType1Encoding(program);
}

}  // namespace orvel::pdf
