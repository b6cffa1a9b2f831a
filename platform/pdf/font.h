// A PDF font as the layer reads it from its font dictionary: names, the
// embedded program, widths, descriptor metrics, the glyph names of the 256
// codes of a simple font, the CMap of a Type0 font and the ToUnicode map.
//
// Reading is forgiving: a missing or damaged entry gives its default (no
// widths, no ToUnicode, identity matrix) instead of failing the font; only
// an object that is not a font dictionary at all is refused.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/pdf/cmap.h"
#include "platform/pdf/cos.h"
#include "platform/pdf/fixed.h"
#include "platform/pdf/font_program.h"

namespace orvel::pdf {

class StandardFont;

enum class FontSubtype { kType1, kMMType1, kTrueType, kType3, kType0, kUnknown };

// The kind of the embedded program.
enum class FontProgramKind {
    kNone,
    kType1,     // FontFile
    kTrueType,  // FontFile2
    kCFF,       // FontFile3 /Type1C
    kCIDCFF,    // FontFile3 /CIDFontType0C
    kOpenType,  // FontFile3 /OpenType
    kOther,     // FontFile3 with another subtype
};

// Font descriptor values (of the descendant font for Type0). A standard-14
// font without a descriptor gets its standard values.
struct FontMetrics {
    int flags = 0;  // FixedPitch 1, Serif 2, Symbolic 4, Script 8, Nonsymbolic 32, Italic 64,
                    // AllCap 1<<16, SmallCap 1<<17, ForceBold 1<<18
    int ascent = 0;
    int descent = 0;
    std::array<double, 4> bbox{};  // FontBBox: left, bottom, right, top
    int cap_height = 0;
    int x_height = 0;
    double italic_angle = 0;
    int weight = 0;         // FontWeight; 0 when absent
    std::string stretch;    // FontStretch name; empty when absent
    int missing_width = 0;  // MissingWidth
    // PANOSE from /Style /Panose (its 12 bytes are the family class and the
    // 10 PANOSE bytes); all zero when absent.
    std::array<uint8_t, 10> panose{};
    bool from_descriptor = false;
};

// Where the font reader finds its resources. Defaults: poppler-data's CMaps
// and fonts-urw-base35's AFM files, or the folders of this thread's Instance.
struct FontResources {
    CMapLibrary* cmaps = nullptr;          // null: a shared library per folder
    std::filesystem::path standard_fonts;  // AFM folder; empty: the default
};

class Font {
public:
    // Limits against hostile dictionaries.
    static constexpr std::size_t kMaxWidthEntries = 1 << 20;  // CID widths of one /W array
    static constexpr std::size_t kMaxCMapStream = 16 << 20;   // bytes of an embedded CMap

    // Reads a font dictionary. Throws Error(kBadObject) when `dict` is not a
    // dictionary; everything else degrades to defaults.
    static std::unique_ptr<Font> FromCos(const CosObject& dict, const FontResources& res = {});

    const CosObject& dict() const { return dict_; }
    // Object number of the font dictionary, 0 for a direct one.
    int objectNumber() const { return dict_.objectNumber(); }
    const std::string& baseName() const { return base_name_; }
    const std::string& subtypeName() const { return subtype_name_; }
    FontSubtype subtype() const { return subtype_; }
    bool isType3() const { return subtype_ == FontSubtype::kType3; }
    // Type0 fonts: character codes may be longer than one byte.
    bool isMultiByte() const { return subtype_ == FontSubtype::kType0; }

    // The descendant CIDFont of a Type0 font (null otherwise) and the font
    // descriptor (the descendant's for Type0; null when none).
    const CosObject& descendant() const { return descendant_; }
    const CosObject& descriptor() const { return descriptor_; }

    // The embedded program: a FontFile, FontFile2 or FontFile3 stream of the
    // descriptor (the last present of the three), or null.
    bool isEmbedded() const { return !program_.isNull(); }
    const CosObject& programStream() const { return program_; }
    FontProgramKind programKind() const { return program_kind_; }

    // Advance widths of the 256 one-byte codes in 1/1000 text space (glyph
    // space for Type3, as /Widths gives them); codes outside FirstChar..
    // LastChar get MissingWidth. A standard-14 font without /Widths gets its
    // standard widths through its encoding. All 0 for Type0 fonts.
    const std::array<int, 256>& widths() const { return widths_; }
    bool hasWidths() const { return has_widths_; }

    const FontMetrics& metrics() const { return metrics_; }

    // /FontMatrix of a Type3 font; other fonts have no matrix of their own
    // and give the identity.
    const std::array<double, 6>& fontMatrix() const { return font_matrix_; }
    FixedMatrix fixedFontMatrix() const;

    // The glyph name of each one-byte code after the base encoding and the
    // Differences (empty where none). The base is /Encoding's (or
    // /BaseEncoding's) named encoding, else the font's built-in one: the
    // embedded Type1/CFF program's own, the standard font's, or Standard for
    // a non-symbolic font. All empty for Type0 fonts.
    const GlyphNames& glyphNames() const { return glyph_names_; }
    // The name of /Encoding, or of its /BaseEncoding when it is a
    // dictionary; empty when there is none.
    const std::string& encodingName() const { return encoding_name_; }
    bool hasDifferences() const { return has_differences_; }
    // The built-in encoding read from the embedded program, when there is one.
    const std::optional<GlyphNames>& programEncoding() const { return program_encoding_; }

    // The standard-14 metrics the font stands for (by its base name), or null.
    const StandardFont* standardFont() const { return standard_; }

    // Type0: the encoding CMap (predefined or embedded); null for simple
    // fonts or when it cannot be read.
    const std::shared_ptr<const CMap>& encodingCMap() const { return encoding_cmap_; }
    // The ToUnicode map; null when the font has none or it is unusable.
    const std::shared_ptr<const CMap>& toUnicode() const { return to_unicode_; }

    // Cuts a string shown with this font into character codes: one byte per
    // code for simple fonts, by the CMap's codespaces for Type0 (two bytes
    // when the CMap is missing).
    std::vector<CharCode> Decode(std::span<const uint8_t> bytes) const;
    // The code of one code's bytes (1 to 4 bytes, big-endian).
    static CharCode CodeOfBytes(std::span<const uint8_t> bytes);

    // CID of a Type0 code; nullopt for simple fonts or an unmapped code.
    std::optional<uint32_t> Cid(CharCode code) const;
    // Advance width of a code in 1/1000 text space: /Widths for simple
    // fonts, /W and /DW through the CID for Type0.
    int Width(CharCode code) const;

    // Vertical writing (Type0 fonts whose CMap has WMode 1): the vertical
    // advance w1y and the position vector (vx, vy) of a code, from /W2 and
    // /DW2 (default [880 -1000]; vx defaults to half the width).
    bool isVertical() const { return encoding_cmap_ && encoding_cmap_->wmode() == 1; }
    struct VerticalMetrics {
        int w1y = -1000;
        int vx = 0;
        int vy = 880;
    };
    VerticalMetrics Vertical(CharCode code) const;

    // The Unicode of one code as big-endian UTF-16 (empty when nothing is
    // known): the ToUnicode map; for Type0 fonts without one, the Unicode
    // CMap of a predefined character collection, or the code itself for the
    // UCS-2/UTF-16 CMaps; for simple fonts without one, a glyph name of the
    // form uniXXXX or uXXXX[XX].
    std::string UnicodeBE(CharCode code) const;
    std::u16string Unicode(CharCode code) const;
    // The same for the bytes of one code as a text element holds them (one
    // byte, or two bytes high byte first for a multi-byte font).
    std::string XlateToUCS(std::span<const uint8_t> code_bytes) const {
        return UnicodeBE(CodeOfBytes(code_bytes));
    }
    // What the font says of a code without its ToUnicode map: the predefined
    // collection's or Unicode CMap's text, or the text of a simple font's
    // uniXXXX glyph name (empty when nothing is known).
    std::u16string UnicodeBesidesToUnicode(CharCode code) const;
    // Only what the ToUnicode map says (empty without a map or entry).
    std::u16string ToUnicodeOnly(CharCode code) const {
        return to_unicode_ ? to_unicode_->Unicode(code) : std::u16string();
    }
    // The ToUnicode map gives the code an empty destination: its glyph carries no text.
    bool ToUnicodeMapsToNothing(CharCode code) const {
        return to_unicode_ && to_unicode_->MapsToNothing(code);
    }

private:
    Font() = default;
    void ReadDescriptor();
    void ReadProgram();
    void ReadEncoding();
    void ReadWidths();
    void ReadCidWidths();
    void ReadCidVertical();
    void ReadToUnicode(CMapLibrary& library);
    void ReadCMap(CMapLibrary& library);

    CosObject dict_;
    CosObject descendant_;
    CosObject descriptor_;
    CosObject program_;
    FontProgramKind program_kind_ = FontProgramKind::kNone;
    std::string base_name_;
    std::string subtype_name_;
    FontSubtype subtype_ = FontSubtype::kUnknown;
    std::filesystem::path standard_folder_;
    const StandardFont* standard_ = nullptr;
    std::array<int, 256> widths_{};
    bool has_widths_ = false;
    FontMetrics metrics_;
    std::array<double, 6> font_matrix_{1, 0, 0, 1, 0, 0};
    GlyphNames glyph_names_;
    std::optional<GlyphNames> program_encoding_;
    std::string encoding_name_;
    bool has_differences_ = false;
    std::shared_ptr<const CMap> encoding_cmap_;
    std::shared_ptr<const CMap> to_unicode_;
    std::shared_ptr<const CMap> cid_to_unicode_;  // predefined collections
    bool code_is_unicode_ = false;                // Uni...-UCS2 / UTF16 CMaps
    // CID widths: single CIDs and runs [first, last] with one width.
    std::unordered_map<uint32_t, int> cid_widths_;
    struct CidRun {
        uint32_t first, last;
        int width;
    };
    std::vector<CidRun> cid_runs_;
    int default_width_ = 1000;
    // Vertical metrics: /W2 entries (single CIDs and runs) and /DW2.
    struct CidVertical {
        uint32_t first, last;
        int w1y, vx, vy;
    };
    std::vector<CidVertical> cid_vertical_;
    int default_vy_ = 880;
    int default_w1y_ = -1000;
};

// The fonts of one document, read once each: indirect font dictionaries by
// object number, direct ones by identity. For the thread that reads the
// document (no locking).
class FontCache {
public:
    explicit FontCache(FontResources resources = {}) : resources_(std::move(resources)) {}
    // The font of a dictionary; throws what Font::FromCos throws.
    std::shared_ptr<const Font> Get(const CosObject& dict);
    std::size_t size() const { return indirect_.size() + direct_.size(); }

private:
    FontResources resources_;
    std::unordered_map<long long, std::shared_ptr<const Font>> indirect_;
    std::vector<std::pair<CosObject, std::shared_ptr<const Font>>> direct_;
};

// The shared CMap library of a folder (poppler-data's when empty), for
// callers without their own.
CMapLibrary& SharedCMapLibrary(const std::filesystem::path& folder = {});

}  // namespace orvel::pdf
