/*
 * Builds, for each PDF font, a cairo font face over a FreeType face and maps character codes to
 * glyph indices in it. FaceCache::Get makes each face once through Make. Make first opens the
 * embedded program from memory and picks a Mapping from its format and from whether the font is
 * multi-byte. Without a usable program it opens a substitute: the standard font's Type 1 file, or
 * else fontconfig's match. GlyphFace::Glyph then turns codes into glyphs by that mapping. All
 * FreeType faces share one process-wide library whose mutex guards face creation and release, and
 * each FreeType face lives as long as the cairo face whose user data owns it.
 */
#include "platform/pdf/render/render_fonts.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/pdf/encoding.h"
#include "platform/pdf/error.h"
#include "platform/pdf/standard14.h"
#include "platform/pdf/stream.h"

namespace orvel::pdf::render {

namespace {

// Embedded programs larger than this are damage (the largest CJK fonts
// are some 30 MB).
constexpr std::size_t kMaxProgramBytes = std::size_t{64} << 20;

// One FreeType library for every renderer: cairo may keep a face in its
// caches after its renderer is gone, and the face must not outlive its
// library. Creating and releasing faces changes the library, hence the lock.
struct FreeType {
    // Null when initialisation failed; OpenFace then returns null for every font, so Make yields
    // no face.
    FT_Library library = nullptr;
    std::mutex lock;
    FreeType() {
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
};

// The function-local static is created once, on the first call, even when several threads make
// that call at the same time.
FreeType& Library() {
    static FreeType* freetype = new FreeType();  // never destroyed (see above)
    return *freetype;
}

struct FaceData {
    // Must outlive face, because FT_New_Memory_Face reads the font from this buffer rather than
    // copying it.
    std::vector<std::uint8_t> bytes;  // the program, for memory faces
    FT_Face face = nullptr;
};

// Runs as cairo's user-data destructor when the cairo face goes, and directly on OpenFace's
// failure paths; it frees the FreeType face under the library lock, then the bytes that face read
// from.
void ReleaseFace(void* p) {
    auto* data = static_cast<FaceData*>(p);
    {
        std::lock_guard<std::mutex> guard(Library().lock);
        if (data->face)
            FT_Done_Face(data->face);
    }
    delete data;
}

// Only its address matters: it names the slot in the cairo face's user data that owns the
// FaceData.
const cairo_user_data_key_t kFaceKey{};

// A cairo face over a FreeType face of memory bytes or a file; null when
// FreeType refuses it.
cairo_font_face_t* OpenFace(std::vector<std::uint8_t> bytes, const std::filesystem::path& file,
                            int index, FT_Face* ft) {
    FreeType& freetype = Library();
    if (!freetype.library)
        return nullptr;
    // Until it is handed to cairo, the unique_ptr frees the bytes on each early return.
    auto data = std::make_unique<FaceData>();
    data->bytes = std::move(bytes);
    {
        std::lock_guard<std::mutex> guard(freetype.lock);
        // An empty path opens a memory face over the bytes; a non-empty path has FreeType read the
        // file, and the bytes are then empty.
        const FT_Error error =
            file.empty()
                ? FT_New_Memory_Face(freetype.library, data->bytes.data(),
                                     static_cast<FT_Long>(data->bytes.size()), index, &data->face)
                : FT_New_Face(freetype.library, file.c_str(), index, &data->face);
        if (error != 0 || !data->face)
            return nullptr;
    }
    // No hinting: glyphs are drawn at their outline's shape, as PDF viewers
    // draw them.
    cairo_font_face_t* face =
        cairo_ft_font_face_create_for_ft_face(data->face, FT_LOAD_NO_HINTING);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        ReleaseFace(data.release());
        return nullptr;
    }
    *ft = data->face;
    if (cairo_font_face_set_user_data(face, &kFaceKey, data.get(), ReleaseFace) !=
        CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        ReleaseFace(data.release());
        return nullptr;
    }
    // Ownership now lies with cairo's user data, so the unique_ptr must let go without freeing.
    data.release();
    return face;
}

// The name of a font without subset tag, and the family part before a
// style suffix ("ABCDEF+Arial,BoldItalic" -> "Arial").
std::string FamilyOf(std::string name) {
    // A subset tag is six characters followed by '+'. Example: 'ABCDEF+Times-Bold' loses the tag
    // to give 'Times-Bold', then is cut at '-' to give 'Times'. A name that starts with ',' or '-'
    // stays whole, because the cut must come after position 0.
    if (name.size() > 7 && name[6] == '+')
        name = name.substr(7);
    const std::size_t cut = name.find_first_of(",-");
    if (cut != std::string::npos && cut > 0)
        name = name.substr(0, cut);
    return name;
}

// Case-insensitive substring test, used on base names such as 'Arial,BoldItalic'.
bool Contains(std::string_view haystack, std::string_view needle) {
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    return it != haystack.end();
}

// The installed face fontconfig matches to a font's name and style.
std::optional<std::pair<std::filesystem::path, int>> MatchInstalled(const Font& font) {
    const FontMetrics& m = font.metrics();
    const std::string& base = font.baseName();
    // Any one of the name, the weight or a descriptor flag bit is enough to ask for the bold or
    // italic style.
    const bool bold = Contains(base, "bold") || Contains(base, "black") || m.weight >= 600 ||
                      (m.flags & (1 << 18)) != 0;
    const bool italic = Contains(base, "italic") || Contains(base, "oblique") ||
                        (m.flags & 64) != 0 || m.italic_angle != 0;
    std::string family = FamilyOf(base);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return std::nullopt;
    // The font's own family goes into the pattern before the generic one, so fontconfig weighs it
    // first and the generic family serves as the fallback.
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // The generic family as the descriptor's flags say, after the name.
    const char* generic = (m.flags & 1) ? "monospace" : (m.flags & 2) ? "serif" : "sans-serif";
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Only outline faces are wanted, because glyphs are drawn at any size.
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The config and default substitutions run on the pattern before FcFontMatch, the order
    // fontconfig's matching expects.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return std::nullopt;
    std::optional<std::pair<std::filesystem::path, int>> out;
    FcChar8* file = nullptr;
    int index = 0;
    // A match without a file gives no face; a missing index leaves 0, the first face in the file.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        out.emplace(reinterpret_cast<const char*>(file), index);
    }
    FcPatternDestroy(match);
    return out;
}

// Only reports; unlike UseCharmap, it leaves the face's selected charmap as it is.
bool HasCharmap(FT_Face face, int platform, int encoding) {
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        if (face->charmaps[i]->platform_id == platform &&
            face->charmaps[i]->encoding_id == encoding)
            return true;
    }
    return false;
}

// Selects the first charmap with this platform and encoding pair, which changes what later
// FT_Get_Char_Index calls look up; false when there is none or FreeType rejects it.
bool UseCharmap(FT_Face face, int platform, int encoding) {
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        if (face->charmaps[i]->platform_id == platform &&
            face->charmaps[i]->encoding_id == encoding)
            return FT_Set_Charmap(face, face->charmaps[i]) == 0;
    }
    return false;
}

// Windows-1252 for the codes 0x80 to 0x9F (0: none); the rest of
// WinAnsiEncoding is Latin-1.
constexpr char16_t kWinAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

char32_t UnicodeOfGlyphName(std::string_view name) {
    // Parses 1 to 6 hex digits in either case; any other character or length gives 0. Example:
    // '20AC' gives 0x20AC.
    auto hex = [](std::string_view digits) -> char32_t {
        if (digits.empty() || digits.size() > 6)
            return 0;
        char32_t v = 0;
        for (char ch : digits) {
            if (!std::isxdigit(static_cast<unsigned char>(ch)))
                return 0;
            v = v * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(ch))
                                                   ? ch - '0'
                                                   : std::tolower(ch) - 'a' + 10);
        }
        return v;
    };
    // Example: 'uni00E9' gives 0xE9. A seven-character name that begins with 'uni' returns here,
    // whatever its digits give.
    if (name.size() == 7 && name.substr(0, 3) == "uni")
        return hex(name.substr(3));
    // The 'u' form with four or six digits: 'u20AC' gives 0x20AC.
    if ((name.size() == 5 || name.size() == 7) && name[0] == 'u')
        return hex(name.substr(1));
    static const std::pair<std::string_view, char32_t> kExtra[] = {
        {"fi", 0xFB01},       {"fl", 0xFB02},    {"ff", 0xFB00},      {"ffi", 0xFB03},
        {"ffl", 0xFB04},      {"dotlessi", 0x131}, {"Lslash", 0x141}, {"lslash", 0x142},
        {"minus", 0x2212},    {"fraction", 0x2044}, {"breve", 0x2D8}, {"caron", 0x2C7},
        {"dotaccent", 0x2D9}, {"hungarumlaut", 0x2DD}, {"ogonek", 0x2DB}, {"ring", 0x2DA},
        {"Delta", 0x2206},    {"Omega", 0x2126}, {"nbspace", 0xA0},   {"sfthyphen", 0xAD},
    };
    for (const auto& [n, u] : kExtra) {
        if (n == name)
            return u;
    }
    // Outside the 0x80 to 0x9F band, the WinAnsi code of the name is its Unicode; inside that band
    // the table translates it. A code of zero or below means the name is unknown.
    const int code = EncodingCodeOf(BaseEncoding::kWinAnsi, name);
    if (code >= 0x80 && code < 0xA0)
        return kWinAnsiHigh[code - 0x80];
    if (code > 0)
        return static_cast<char32_t>(code);
    return 0;
}

GlyphFace::~GlyphFace() {
    if (cairo_face_)
        cairo_font_face_destroy(cairo_face_);
}

std::optional<unsigned> GlyphFace::ByUnicode(char32_t unicode) const {
    // The Unicode charmap is selected again on every call, because Simple switches the face to
    // other charmaps between lookups. Unicode 0 stands for no character and finds nothing.
    if (unicode == 0 || FT_Select_Charmap(ft_, FT_ENCODING_UNICODE) != 0)
        return std::nullopt;
    const FT_UInt g = FT_Get_Char_Index(ft_, unicode);
    // FreeType returns 0 when the face has no glyph for the character, so 0 becomes nullopt.
    return g ? std::optional<unsigned>(g) : std::nullopt;
}

std::optional<unsigned> GlyphFace::ByName(std::string_view name) const {
    // Only faces that carry glyph names are asked; the copy into std::string gives FreeType a
    // terminated string.
    if (name.empty() || !FT_HAS_GLYPH_NAMES(ft_))
        return std::nullopt;
    const std::string n(name);
    const FT_UInt g = FT_Get_Name_Index(ft_, n.c_str());
    return g ? std::optional<unsigned>(g) : std::nullopt;
}

std::optional<unsigned> GlyphFace::Simple(CharCode code) {
    // Only the low byte counts: glyphNames() of a single-byte font is indexed by codes 0 to 255.
    const unsigned c = code.value & 0xFF;
    const std::string& name = font_->glyphNames()[c];
    switch (mapping_) {
        case Mapping::kGlyphName: {
            if (auto g = ByName(name))
                return g;
            // Without a name, the program's own encoding decides.
            for (FT_Int i = 0; i < ft_->num_charmaps; ++i) {
                FT_Encoding e = ft_->charmaps[i]->encoding;
                // Each Adobe charmap of the program is tried in turn with the raw code; if
                // selecting one fails, the loop moves on to the next.
                if (e == FT_ENCODING_ADOBE_CUSTOM || e == FT_ENCODING_ADOBE_STANDARD ||
                    e == FT_ENCODING_ADOBE_LATIN_1) {
                    if (FT_Set_Charmap(ft_, ft_->charmaps[i]) == 0) {
                        if (FT_UInt g = FT_Get_Char_Index(ft_, c))
                            return g;
                    }
                }
            }
            if (auto g = ByUnicode(UnicodeOfGlyphName(name)))
                return g;
            return std::nullopt;
        }
        case Mapping::kTrueType: {
            // Non-symbolic fonts, and symbolic ones with Differences, go by the code's glyph name
            // first: through its Unicode when the face has the 3/1 cmap, then by the face's own
            // glyph names.
            const bool symbolic = (font_->metrics().flags & 4) != 0;
            if (!symbolic || font_->hasDifferences()) {
                if (HasCharmap(ft_, 3, 1)) {
                    if (auto g = ByUnicode(UnicodeOfGlyphName(name)))
                        return g;
                }
                if (auto g = ByName(name))
                    return g;
            }
            if (UseCharmap(ft_, 3, 0)) {
                // Example: code 0x41 tries 0x41, 0xF041, 0xF141 and 0xF241 in turn, and the first
                // non-zero glyph wins.
                for (unsigned offset : {0u, 0xF000u, 0xF100u, 0xF200u}) {
                    if (FT_UInt g = FT_Get_Char_Index(ft_, c + offset))
                        return g;
                }
            }
            if (UseCharmap(ft_, 1, 0)) {
                if (FT_UInt g = FT_Get_Char_Index(ft_, c))
                    return g;
            }
            if (HasCharmap(ft_, 3, 1)) {
                // The last cmap attempt takes the raw code itself as Unicode.
                if (auto g = ByUnicode(c))
                    return g;
            }
            // Subsets without cmaps index their glyphs by code.
            if (c < static_cast<unsigned>(ft_->num_glyphs))
                return c;
            return std::nullopt;
        }
        case Mapping::kUnicode: {
            // Substitute faces are searched by Unicode, so the font's own code-to-Unicode map is
            // consulted first.
            std::u16string u = font_->Unicode(code);
            if (!u.empty()) {
                char32_t cp = u[0];
                // A UTF-16 high surrogate joins the next unit: {0xD83D, 0xDE00} gives 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600.
                if (u.size() > 1 && cp >= 0xD800 && cp < 0xDC00)
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (u[1] - 0xDC00);
                if (auto g = ByUnicode(cp))
                    return g;
            }
            if (auto g = ByUnicode(UnicodeOfGlyphName(name)))
                return g;
            if (auto g = ByName(name))
                return g;
            // Symbol fonts without names: the code in the private area.
            if (UseCharmap(ft_, 3, 0)) {
                if (FT_UInt g = FT_Get_Char_Index(ft_, 0xF000 + c))
                    return g;
            }
            // Finally the code itself is taken as Unicode.
            return ByUnicode(c);
        }
        default:
            return std::nullopt;
    }
}

std::optional<unsigned> GlyphFace::Glyph(CharCode code) {
    if (!font_->isMultiByte()) {
        // All 256 codes are resolved together on first use, so the charmap switching in Simple
        // runs once per code; later calls only index simple_.
        if (!simple_done_) {
            simple_.assign(256, std::nullopt);
            for (unsigned c = 0; c < 256; ++c)
                simple_[c] = Simple(CharCode{c, 1});
            simple_done_ = true;
        }
        return simple_[code.value & 0xFF];
    }
    // Multi-byte substitutes go through the font's Unicode for the code, with surrogate pairs
    // joined as in Simple.
    if (mapping_ == Mapping::kUnicode) {
        std::u16string u = font_->Unicode(code);
        if (u.empty())
            return std::nullopt;
        char32_t cp = u[0];
        if (u.size() > 1 && cp >= 0xD800 && cp < 0xDC00)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[1] - 0xDC00);
        return ByUnicode(cp);
    }
    const std::optional<uint32_t> cid = font_->Cid(code);
    if (!cid)
        return std::nullopt;
    // With a CIDToGIDMap stream the map gives the glyph, and CIDs past its end have none;
    // otherwise the CID is used as the glyph index.
    if (mapping_ == Mapping::kCidToGid && !cid_to_gid_.empty()) {
        if (*cid >= cid_to_gid_.size())
            return std::nullopt;
        return cid_to_gid_[*cid];
    }
    return *cid;
}

FaceCache::FaceCache() = default;
FaceCache::~FaceCache() = default;

GlyphFace* FaceCache::Get(const std::shared_ptr<const Font>& font) {
    // Type 3 fonts and null fonts get nothing, and nothing is cached for them.
    if (!font || font->isType3())
        return nullptr;
    auto it = faces_.find(font.get());
    // Faces are keyed by the Font's address and made once. A null result from Make is stored too,
    // so a font that yields no face is not tried again.
    if (it == faces_.end())
        it = faces_.emplace(font.get(), Make(font)).first;
    return it->second.get();
}

std::unique_ptr<GlyphFace> FaceCache::Make(const std::shared_ptr<const Font>& font) {
    std::unique_ptr<GlyphFace> face(new GlyphFace());
    face->font_ = font;
    // The embedded program first.
    if (font->isEmbedded() && font->programKind() != FontProgramKind::kOther) {
        try {
            if (font->programStream().rawLength() <= kMaxProgramBytes) {
                std::vector<std::uint8_t> bytes = DecodeStream(font->programStream());
                if (!bytes.empty())
                    face->cairo_face_ = OpenFace(std::move(bytes), {}, 0, &face->ft_);
            }
        } catch (const Error&) {
        }
    }
    if (face->cairo_face_) {
        const char* format = FT_Get_Font_Format(face->ft_);
        // Anything FreeType does not report as TrueType, including no format at all, takes the CFF
        // and Type 1 route.
        const bool cff = !format || std::string_view(format) != "TrueType";
        if (font->isMultiByte()) {
            face->mapping_ = cff ? GlyphFace::Mapping::kCid : GlyphFace::Mapping::kCidToGid;
            const CosObject map = font->descendant().get("CIDToGIDMap");
            // The map is read as big-endian 16-bit glyph ids, one per CID, and an odd last byte is
            // dropped. Example: bytes 00 05 01 02 send CID 0 to glyph 5 and CID 1 to glyph 258. A
            // decode Error leaves the map empty, which Glyph treats as identity.
            if (!cff && map.isStream()) {
                try {
                    const std::vector<std::uint8_t> bytes = DecodeStream(map);
                    face->cid_to_gid_.resize(bytes.size() / 2);
                    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                        face->cid_to_gid_[i / 2] =
                            static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]);
                } catch (const Error&) {
                }
            }
        } else {
            face->mapping_ = cff ? GlyphFace::Mapping::kGlyphName : GlyphFace::Mapping::kTrueType;
        }
        return face;
    }
    // A stand-in: the URW face of a standard font, else fontconfig's match.
    face->substituted_ = true;
    // Only single-byte standard fonts try the URW Type 1 file, which sits at the metrics file's
    // path with '.t1' in place of its extension.
    if (const StandardFont* standard = font->standardFont(); standard && !font->isMultiByte()) {
        std::filesystem::path t1 = standard->afmPath();
        t1.replace_extension(".t1");
        face->cairo_face_ = OpenFace({}, t1, 0, &face->ft_);
        face->mapping_ = GlyphFace::Mapping::kGlyphName;
    }
    // Also reached when the URW file fails to open. The installed match is searched by Unicode,
    // since its glyphs bear no relation to the PDF's codes or names.
    if (!face->cairo_face_) {
        if (auto match = MatchInstalled(*font)) {
            face->cairo_face_ = OpenFace({}, match->first, match->second, &face->ft_);
            face->mapping_ = GlyphFace::Mapping::kUnicode;
        }
    }
    // Neither route gave a face, so Get stores null for this font.
    if (!face->cairo_face_)
        return nullptr;
    return face;
}

}  // namespace orvel::pdf::render
