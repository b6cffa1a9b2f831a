// The faces the renderer draws text with: the embedded font program read by
// FreeType (TrueType, Type 1, CFF, OpenType, CID-keyed), or an installed
// face standing in for a font that is not embedded (the URW faces of the
// standard 14, else what fontconfig matches to the font's name and style),
// and the glyph each character code selects in that face.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/pdf/font.h"

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct FT_FaceRec_* FT_Face;

namespace orvel::pdf::render {

// One face, with the mapping from character codes to its glyph indices.
class GlyphFace {
public:
    ~GlyphFace();
    GlyphFace(const GlyphFace&) = delete;
    GlyphFace& operator=(const GlyphFace&) = delete;

    cairo_font_face_t* cairoFace() const { return cairo_face_; }
    bool substituted() const { return substituted_; }
    // The glyph of a code; nullopt when the face has none for it.
    std::optional<unsigned> Glyph(CharCode code);

private:
    friend class FaceCache;
    enum class Mapping {
        kCid,          // CID-keyed program: the CID (FreeType maps it)
        kCidToGid,     // CIDFontType2: /CIDToGIDMap (identity when absent)
        kTrueType,     // simple TrueType: cmaps, then the post table
        kGlyphName,    // simple Type 1 / CFF: the glyph names of the encoding
        kUnicode,      // an installed stand-in: the character's Unicode
    };
    GlyphFace() = default;
    std::optional<unsigned> Simple(CharCode code);
    std::optional<unsigned> ByUnicode(char32_t unicode) const;
    std::optional<unsigned> ByName(std::string_view name) const;

    std::shared_ptr<const Font> font_;
    FT_Face ft_ = nullptr;  // owned by cairo_face_ (released with it)
    cairo_font_face_t* cairo_face_ = nullptr;
    Mapping mapping_ = Mapping::kGlyphName;
    bool substituted_ = false;
    std::vector<std::uint16_t> cid_to_gid_;  // empty: identity
    std::vector<std::optional<unsigned>> simple_;  // 256 codes, filled on first use
    bool simple_done_ = false;
};

// The faces of one renderer's fonts, each made once.
class FaceCache {
public:
    FaceCache();
    ~FaceCache();
    FaceCache(const FaceCache&) = delete;
    FaceCache& operator=(const FaceCache&) = delete;

    // The face of a (non-Type3) font; null when neither the program nor an
    // installed face can be used.
    GlyphFace* Get(const std::shared_ptr<const Font>& font);

private:
    std::unique_ptr<GlyphFace> Make(const std::shared_ptr<const Font>& font);
    std::unordered_map<const Font*, std::unique_ptr<GlyphFace>> faces_;
};

// The Unicode of a glyph name: uniXXXX and uXXXX[XX] forms and the names
// of the Latin text encodings; 0 when unknown.
char32_t UnicodeOfGlyphName(std::string_view name);

}  // namespace orvel::pdf::render
