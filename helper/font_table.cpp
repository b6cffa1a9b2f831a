/*
 * Matches the LOGFONTW requests of EMF font records to installed scalable faces and keeps one
 * embedded PDF font per chosen face. SystemFontList::Scan reads each listed face through FreeType
 * into an InstalledFontFace holding metrics, weight, code pages, GDI family and VDMX bytes, and
 * Installed keeps that scan in a function-local static. FontTable::MatchFont reuses an earlier
 * answer when the request differs only in height, escapement or orientation; otherwise ChooseFace
 * scores every face and the lowest score wins. Load then embeds the face, or an existing
 * FontCacheRecord for the same face is reused, and the record maps codes to glyphs and glyphs back
 * to characters. Finish then embeds every loaded font that has used glyphs.
 */
#include "helper/font_table.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/text.h"
#include "helper/emf_record.h"
#include "helper/helper_log.h"
#include "model/unicode_text.h"
#include "platform/pdf/encoding.h"
#include "platform/fonts/installed_fonts.h"
#include "platform/pdf/error.h"
#include "platform/system/ascii.h"

namespace orvel::helper {
namespace {

using system::EqualNoCase;

// Computes a*b/c in 64 bits, gives -1 when c is 0 and clamps the result to the int range. Example:
// MulDiv(500, 12, 1000) gives (6000 + 500) / 1000 = 6; MulDiv(-3, 1, 2) takes the negative branch,
// -((3 + 1) / 2) = -2.
int MulDiv(int64_t a, int64_t b, int64_t c) {
    if (c == 0)
        return -1;
    const int64_t p = a * b;
    // Rounded to the nearest, halves away from zero, as the Windows routine rounds.
    const int64_t q = (p >= 0) == (c > 0) ? (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c)
                                          : -((std::llabs(p) + std::llabs(c) / 2) / std::llabs(c));
    return static_cast<int>(std::clamp<int64_t>(q, INT_MIN, INT_MAX));
}

// One FreeType library for the scan and the loads of this thread.
struct FreeType {
    // Null when initialisation failed; Face then opens nothing, so every lookup through it finds
    // nothing.
    FT_Library library = nullptr;
    FreeType() {
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    ~FreeType() {
        if (library)
            FT_Done_FreeType(library);
    }
    // The destructor frees the library, so a copy would free it a second time.
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;
};

// Owns one FreeType face of a font file for the object's lifetime; face stays null when the
// library is missing or the file or index cannot be opened, and every caller tests it before use.
struct Face {
    FT_Face face = nullptr;
    Face(FT_Library lib, const std::filesystem::path& file, int index) {
        if (!lib || FT_New_Face(lib, file.c_str(), index, &face) != 0)
            face = nullptr;
    }
    ~Face() {
        if (face)
            FT_Done_Face(face);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
};

// The GDI family of a face from its PANOSE classification and pitch.
uint8_t FamilyOf(const TT_OS2* os2, bool fixedPitch) {
    if (fixedPitch)
        return 0x30;  // FF_MODERN
    if (!os2)
        return 0;
    // panose[0] is the family kind and panose[1] the serif style. Example: kind 2 with serif 12
    // gives 0x20 (FF_SWISS), kind 2 with serif 5 gives 0x10 (FF_ROMAN), and serif 0 or 1 gives 0.
    const uint8_t type = os2->panose[0], serif = os2->panose[1];
    if (type == 3)
        return 0x40;  // FF_SCRIPT
    if (type == 4 || type == 5)
        return 0x50;  // FF_DECORATIVE
    if (type == 2)
        return serif >= 11 && serif <= 13 ? 0x20 : (serif >= 2 ? 0x10 : 0);
    return 0;
}

// Describes one installed face, or gives none when FreeType cannot open it, it is not a scalable
// SFNT, its format is neither TrueType nor CFF, or it has no family name. FreeType's own metrics
// are the defaults, and an OS/2 table whose version is not 0xFFFF overrides them.
std::optional<InstalledFontFace> ReadFace(FT_Library lib, const fonts::InstalledFace& f) {
    Face face(lib, f.file, f.face_index);
    if (!face.face || !FT_IS_SCALABLE(face.face) || !FT_IS_SFNT(face.face))
        return std::nullopt;
    const char* format = FT_Get_Font_Format(face.face);
    if (!format || (std::strcmp(format, "TrueType") != 0 && std::strcmp(format, "CFF") != 0))
        return std::nullopt;
    InstalledFontFace r;
    r.file = f.file;
    r.faceIndex = f.face_index;
    r.postScriptName = f.postscript_name;
    // The family from the installed-font listing wins; FreeType's family name is used only when
    // the listing gives none.
    r.familyName = f.families.empty() ? (face.face->family_name ? face.face->family_name : "")
                                      : f.families.front();
    if (r.familyName.empty())
        return std::nullopt;
    // A zero units-per-em becomes 1000, so AverageWidth's MulDiv always gets a nonzero divisor.
    r.unitsPerEm = face.face->units_per_EM ? face.face->units_per_EM : 1000;
    r.italic = (face.face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    r.fixedPitch = FT_IS_FIXED_WIDTH(face.face);
    r.winAscent = face.face->ascender;
    r.winDescent = face.face->descender;
    r.weight = (face.face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    r.underlinePosition = face.face->underline_position;  // FreeType gives the centre
    r.underlineThickness = face.face->underline_thickness;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face.face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF) {
        r.winAscent = os2->usWinAscent;
        // OS/2 counts usWinDescent as positive below the baseline; it is negated to keep the same
        // sign as FreeType's descender.
        r.winDescent = -static_cast<int>(os2->usWinDescent);
        if (os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
            r.weight = os2->usWeightClass;
        // An average width of 0 or less is stored as -1, which AverageWidth returns unchanged.
        r.avgCharWidth = os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : -1;
        r.strikeoutPosition = os2->yStrikeoutPosition;
        r.strikeoutSize = os2->yStrikeoutSize;
        // Versions 1 and later carry both code-page range words. For version 0, the face is put in
        // the symbol range (bit 31) when its first mapped character is above 255, and in the ANSI
        // range (bit 0) otherwise.
        if (os2->version >= 1) {
            r.codePages = {static_cast<uint32_t>(os2->ulCodePageRange1),
                           static_cast<uint32_t>(os2->ulCodePageRange2)};
        } else {
            FT_UInt glyph = 0;
            r.codePages[0] = FT_Get_First_Char(face.face, &glyph) > 255 ? 0x80000000u : 1u;
        }
    }
    // A rejected OS/2 table reaches FamilyOf as null, so a face without fixed pitch then gets
    // family 0.
    r.family = FamilyOf(os2 && os2->version != 0xFFFF ? os2 : nullptr, r.fixedPitch);
    const bool bold = r.weight >= 600;
    // The GDI name is the Windows family this face stands in for, looked up with bold meaning
    // weight 600 or more, and the family name itself when there is none. Score compares requests
    // against both names.
    if (auto windows = fonts::WindowsFaceFor(r.familyName, bold, r.italic))
        r.gdiName = windows->family;
    else
        r.gdiName = r.familyName;
    // The stand-in for the symbol face serves its charset, whatever its own table says.
    if (r.gdiName == "Symbol")
        r.codePages[0] |= 0x80000000u;
    // The first call, with a null buffer, only asks for the table length. The table is copied only
    // when present and under 1 MiB, and a failed second load leaves it empty.
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face.face, TTAG_VDMX, 0, nullptr, &length) == 0 && length > 0 &&
        length < (1u << 20)) {
        r.vdmx.resize(length);
        if (FT_Load_Sfnt_Table(face.face, TTAG_VDMX, 0,
                               reinterpret_cast<FT_Byte*>(r.vdmx.data()), &length) != 0)
            r.vdmx.clear();
    }
    return r;
}

// The code-page bit of a GDI charset (TranslateCharsetInfo); 0 when it names none.
uint32_t CodePageMask(uint8_t charSet) {
    // An unlisted charset gives 0, and Score then skips the code-page penalty entirely.
    switch (charSet) {
    case 0: return 1u << 0;     // ANSI (1252)
    case 238: return 1u << 1;   // EASTEUROPE
    case 204: return 1u << 2;   // RUSSIAN
    case 161: return 1u << 3;   // GREEK
    case 162: return 1u << 4;   // TURKISH
    case 177: return 1u << 5;   // HEBREW
    case 178: return 1u << 6;   // ARABIC
    case 186: return 1u << 7;   // BALTIC
    case 163: return 1u << 8;   // VIETNAMESE
    case 222: return 1u << 16;  // THAI
    case 128: return 1u << 17;  // SHIFTJIS
    case 134: return 1u << 18;  // GB2312
    case 129: return 1u << 19;  // HANGEUL
    case 136: return 1u << 20;  // CHINESEBIG5
    case 130: return 1u << 21;  // JOHAB
    case 2: return 1u << 31;    // SYMBOL
    default: return 0;
    }
}

// The request's name without " Bold", " Italic" or " BoldItalic", by the first rule that
// applies to its weight and slant; empty when none does.
std::string AlternateName(const std::string& name, const LogFontW& r) {
    auto cut = [&](std::string_view suffix) -> std::string {
        // The suffix must be shorter than the name. Example: "Arial Bold" with weight 700 gives
        // "Arial", but "Arial Bold Italic" with weight 700 gives empty, since only " Bold" is
        // tried then.
        if (name.size() > suffix.size() && name.ends_with(suffix))
            return name.substr(0, name.size() - suffix.size());
        return {};
    };
    if (r.weight == 700)
        return cut(" Bold");
    if (r.italic)
        return cut(" Italic");
    return {};
}

// Lower is better, and ChooseFace keeps the lowest. Example: weight 700 asked, face 400, italic
// asked but face upright, name and code page matching: 300 / 10 * 3 = 90, plus 4, gives 94.
int Score(const InstalledFontFace& f, const LogFontW& r, const std::string& name,
          const std::string& alternate, uint32_t mask) {
    int score = 0;
    if (mask && (f.codePages[0] & mask) == 0)
        score += 65000;
    // The low two bits are the GDI pitch: 1 fixed, 2 variable, and 0 default, which costs nothing
    // either way.
    const int pitch = r.pitchAndFamily & 3;
    if (pitch == 1 && !f.fixedPitch)
        score += 15000;
    auto named = [&](const std::string& n) {
        return EqualNoCase(n, f.familyName) || EqualNoCase(n, f.gdiName);
    };
    // No name penalty when the request has no name, or when the name or its AlternateName matches
    // the face's family or GDI name, compared without case.
    if (!name.empty() && !named(name) && !(!alternate.empty() && named(alternate)))
        score += 10000;
    // A requested family (high nibble) that differs costs 9000, and a face of unknown family costs
    // 8000 more, so such a face scores 17000 whenever a family is asked.
    if (r.pitchAndFamily & 0xF0) {
        if ((r.pitchAndFamily & 0xF0) != f.family)
            score += 9000;
        if (f.family == 0)
            score += 8000;
    }
    if (pitch == 2 && f.fixedPitch)
        score += 350;
    if ((r.italic != 0) != f.italic)
        score += 4;
    // Weight 0 asks for no weight. The division comes first: a difference of 300 costs 90, and a
    // difference of 9 costs 0.
    if (r.weight != 0)
        score += std::abs(f.weight - r.weight) / 10 * 3;
    return score;
}

}  // namespace

// Decodes a LOGFONTW: five 32-bit fields, eight single bytes, then up to 32 UTF-16 units of face
// name that end at the first zero. A span shorter than kBytes gives a default LogFontW, not a
// partial one.
LogFontW LogFontW::Parse(std::span<const uint8_t> b) {
    LogFontW f;
    if (b.size() < kBytes)
        return f;
    f.height = LoadI32(&b[0]);
    f.width = LoadI32(&b[4]);
    f.escapement = LoadI32(&b[8]);
    f.orientation = LoadI32(&b[12]);
    f.weight = LoadI32(&b[16]);
    f.italic = b[20];
    f.underline = b[21];
    f.strikeOut = b[22];
    f.charSet = b[23];
    f.outPrecision = b[24];
    f.clipPrecision = b[25];
    f.quality = b[26];
    f.pitchAndFamily = b[27];
    for (size_t i = 0; i < 32; ++i) {
        const char16_t c = LoadU16(&b[28 + 2 * i]);
        if (c == 0)
            break;
        f.faceName += c;
    }
    return f;
}

std::string LogFontW::FaceNameUtf8() const { return WideToUtf8(faceName); }

// Keeps the scalable faces that ReadFace accepts, in listing order; that order settles the ties
// ChooseFace leaves, since it takes the first. The FreeType library lives only for the scan.
SystemFontList SystemFontList::Scan(const std::filesystem::path& config_file) {
    SystemFontList list;
    FreeType ft;
    for (const fonts::InstalledFace& f : fonts::ListInstalledFaces(config_file)) {
        if (!f.scalable)
            continue;
        if (auto face = ReadFace(ft.library, f))
            list.faces_.push_back(std::move(*face));
    }
    return list;
}

// Scans once, on the first call, with Scan's default argument. C++ makes this static
// initialisation thread-safe, and later calls return the same list.
const SystemFontList& SystemFontList::Installed() {
    static const SystemFontList list = Scan();
    return list;
}

// Reads the big-endian VDMX table in t and finds the entry for h, or gives a default entry when
// none fits or the table is too short. It takes the first ratio record that covers 1:1 (x 1 with a
// y range holding 1) or is the 0:0:0 record, then reads that group's offset.
VdmxEntry LookupVdmx(std::string_view t, int h) {
    auto u16 = [&](size_t at) -> std::optional<int> {
        if (at + 2 > t.size())
            return std::nullopt;
        return (static_cast<uint8_t>(t[at]) << 8) | static_cast<uint8_t>(t[at + 1]);
    };
    auto i16 = [&](size_t at) -> std::optional<int> {
        auto v = u16(at);
        return v ? std::optional<int>(static_cast<int16_t>(*v)) : std::nullopt;
    };
    const auto ratios = u16(4);
    if (!ratios)
        return {};
    std::optional<size_t> group;
    for (int i = 0; i < *ratios; ++i) {
        const size_t at = 6 + 4 * static_cast<size_t>(i);
        if (at + 4 > t.size())
            return {};
        const auto x = static_cast<uint8_t>(t[at + 1]), y0 = static_cast<uint8_t>(t[at + 2]),
                   y1 = static_cast<uint8_t>(t[at + 3]);
        if ((x == 1 && y0 <= 1 && y1 >= 1) || (x == 0 && y0 == 0 && y1 == 0)) {
            // The group offsets follow the ratio records. Example: with 2 ratios, ratio 1 sits at
            // byte 10 and its offset at 6 + 8 + 2 = 16.
            const auto offset = u16(6 + 4 * static_cast<size_t>(*ratios) + 2 * static_cast<size_t>(i));
            if (!offset)
                return {};
            group = *offset;
            break;
        }
    }
    if (!group)
        return {};
    const auto recs = u16(*group);
    if (!recs || *group + 4 > t.size())
        return {};
    // A group holds a record count, the start and end sizes, then 6-byte entries of pel height,
    // yMax and yMin.
    const int start = static_cast<uint8_t>(t[*group + 2]), end = static_cast<uint8_t>(t[*group + 3]);
    auto entry = [&](int i) -> std::optional<VdmxEntry> {
        const size_t at = *group + 4 + 6 * static_cast<size_t>(i);
        auto pel = u16(at);
        auto yMax = i16(at + 2);
        auto yMin = i16(at + 4);
        if (!pel || !yMax || !yMin)
            return std::nullopt;
        return VdmxEntry{*pel, *yMax, *yMin};
    };
    // A zero or negative h asks for pel height -h, matched exactly; the search stops at the first
    // larger entry. INT_MIN maps to INT_MAX, since it cannot be negated.
    if (h <= 0) {
        const int em = h == INT_MIN ? INT_MAX : -h;  // the largest character height
        if (em < start || em > end)
            return {};
        for (int i = 0; i < *recs; ++i) {
            auto e = entry(i);
            if (!e || e->em > em)
                break;
            if (e->em == em)
                return *e;
        }
        return {};
    }
    // A positive h is a cell height: an exact yMax - yMin match is returned, otherwise the entry
    // before the first larger cell. Example: cells 10, 12, 15 with h 13 give the 12 entry; h 9
    // gives a default entry.
    std::optional<VdmxEntry> previous;
    for (int i = 0; i < *recs; ++i) {
        auto e = entry(i);
        if (!e)
            break;
        const int cell = e->yMax - e->yMin;
        if (cell == h)
            return *e;
        if (cell > h)
            return previous.value_or(VdmxEntry{});
        previous = e;
    }
    return {};
}

// Only a face whose GDI name is Symbol and which has no MS symbol charmap translates, through the
// glyph name of the Symbol-encoding table; every other code comes back as given. Both 0x41 and
// 0xF041 index the table at 0x41.
char32_t FontCacheRecord::TextForCode(char32_t code) const {
    // The symbol face's codes (0x20..0xFF, or 0xF020..0xF0FF) name the glyphs of the
    // Symbol encoding; its stand-in maps Unicode.
    if (!symbolMap.empty() || face.gdiName != "Symbol" || (code > 0xFF && (code & 0xFF00) != 0xF000))
        return code;
    const char* name = pdf::detail::kSymbolEncoding[code & 0xFF];
    // A missing glyph name or an unknown one leaves the code as it was.
    const int unicode = name ? model::GlyphNameToUnicode(name) : -1;
    return unicode > 0 ? static_cast<char32_t>(unicode) : code;
}

// With an MS symbol charmap, the code is looked up in the 0xF000 range first and then as given, so
// 0x41 and 0xF041 both find the glyph of 0xF041. Glyph 0 means not found.
uint16_t FontCacheRecord::GlyphForCode(char32_t code) const {
    if (!symbolMap.empty()) {
        auto it = symbolMap.find(static_cast<uint32_t>(code) | 0xF000u);
        if (it == symbolMap.end())
            it = symbolMap.find(static_cast<uint32_t>(code));
        return it == symbolMap.end() ? 0 : it->second;
    }
    if (!pdfFont)
        return 0;
    // A stand-in for the symbol face may map the symbol codes themselves, or Unicode.
    const uint16_t glyph = pdfFont->glyphForChar(code);
    return glyph != 0 ? glyph : pdfFont->glyphForChar(TextForCode(code));
}

// Builds the glyph-to-character map on the first call by opening the face file again; glyphChars
// is filled from a const method. Because codes are walked in rising order, try_emplace keeps the
// lowest character for a glyph that several reach.
char32_t FontCacheRecord::CharForGlyph(uint16_t glyph) const {
    if (glyphChars.empty()) {
        FreeType ft;
        Face face(ft.library, this->face.file, this->face.faceIndex);
        if (face.face && FT_Select_Charmap(face.face, FT_ENCODING_UNICODE) == 0) {
            FT_UInt gid = 0;
            for (FT_ULong ch = FT_Get_First_Char(face.face, &gid); gid != 0;
                 ch = FT_Get_Next_Char(face.face, ch, &gid))
                glyphChars.try_emplace(static_cast<uint16_t>(gid), static_cast<char32_t>(ch));
        }
        if (glyphChars.empty())
            glyphChars.emplace(0, 0);  // looked once: the face has no Unicode map
    }
    auto it = glyphChars.find(glyph);
    // The placeholder entry and any unmapped glyph both give 0.
    return it == glyphChars.end() || glyph == 0 ? 0 : it->second;
}

// Scales the OS/2 average width from font units to the em size. Example: width 500, units per em
// 1000 and em 12 give 6.
int FontCacheRecord::AverageWidth(int em) const {
    return face.avgCharWidth < 0 ? -1 : MulDiv(face.avgCharWidth, em, face.unitsPerEm);
}

FontTable::FontTable(pdf::Document& doc, const SystemFontList& installed)
    : doc_(doc), installed_(installed) {}

FontTable::~FontTable() = default;

// Keeps every face tied at the lowest score. The ties then go to the face whose GDI name is
// Courier New when fixed pitch or the modern family is asked, Times New Roman for the roman
// family, and Arial otherwise, when one is among them. The first remaining face wins, and changes
// of name, weight or slant are logged. An empty face list gives null.
const InstalledFontFace* FontTable::ChooseFace(const LogFontW& r, const std::string& name) const {
    const uint32_t mask = CodePageMask(r.charSet);
    const std::string alternate = AlternateName(name, r);
    std::vector<const InstalledFontFace*> best;
    int bestScore = INT_MAX;
    for (const InstalledFontFace& f : installed_.faces()) {
        const int s = Score(f, r, name, alternate, mask);
        if (s < bestScore) {
            bestScore = s;
            best.clear();
        }
        if (s == bestScore)
            best.push_back(&f);
    }
    if (best.empty()) {
        WriteHelperLog("Font not matched #3: %s\n", name.c_str());
        return nullptr;
    }
    if (best.size() > 1) {
        const uint8_t family = r.pitchAndFamily & 0xF0;
        const char* preferred = (r.pitchAndFamily & 1) || family == 0x30 ? "Courier New"
                                : family == 0x10                          ? "Times New Roman"
                                                                          : "Arial";
        std::vector<const InstalledFontFace*> kept;
        for (const InstalledFontFace* f : best)
            if (EqualNoCase(f->gdiName, preferred))
                kept.push_back(f);
        if (!kept.empty())
            best = std::move(kept);
    }
    if (best.size() > 1) {
        WriteHelperLog("Fonts matched more than one (%s) -> %d\n", name.c_str(),
                       static_cast<int>(best.size()));
        for (const InstalledFontFace* f : best)
            WriteHelperLog("\t%s\n", f->familyName.c_str());
    }
    const InstalledFontFace* chosen = best.front();
    // The chosen face is returned even when it differs; these checks only write to the log.
    if (!EqualNoCase(chosen->gdiName, name) && !EqualNoCase(chosen->familyName, name))
        WriteHelperLog("Font name changed: %s -> %s\n", name.c_str(), chosen->familyName.c_str());
    if (r.weight != 0 && r.weight != chosen->weight)
        WriteHelperLog("Font weight changed: %s (%d -> %d)\n", name.c_str(), r.weight,
                       chosen->weight);
    if ((r.italic != 0) != chosen->italic)
        WriteHelperLog("Italic changed: %s (%d -> %d)\n", name.c_str(), r.italic ? 1 : 0,
                       chosen->italic ? 1 : 0);
    return chosen;
}

// The key zeroes height, escapement and orientation, so requests differing only in those share one
// answer. A Symbol request is forced to the symbol charset first, so it needs faces with code-page
// bit 31.
FontCacheRecord* FontTable::MatchFont(LogFontW r) {
    if (r.faceName == u"Symbol")
        r.charSet = 2;
    LogFontW key = r;
    key.height = key.escapement = key.orientation = 0;
    for (const auto& [request, record] : requests_)
        if (request == key)
            return record;

    std::string name = r.FaceNameUtf8();
    // Common PostScript base names become their GDI faces before scoring; the key keeps the face
    // name the request gave.
    if (name == "Courier")
        name = "Courier New";
    else if (name == "Times")
        name = "Times New Roman";
    else if (name == "Helvetica")
        name = "Arial";
    // Fonts are taken from the installed faces only: a file in the temporary folder that
    // happens to carry the face's name is never read as a font program.
    const InstalledFontFace* face = ChooseFace(r, name);
    if (!face)
        return nullptr;
    // Requests that lead to the same file and face index share one record, whose request holds the
    // first request's key.
    FontCacheRecord* record = nullptr;
    for (const auto& c : cache_)
        if (c->face.file == face->file && c->face.faceIndex == face->faceIndex)
            record = c.get();  // one PDF font per face, whatever requests lead to it
    if (!record)
        record = Load(*face, key, name);
    // A failed load stores no request, so the next identical request tries again.
    if (record)
        requests_.emplace_back(key, record);
    return record;
}

// Embeds the face as a PDF font and, when the face has an MS symbol charmap, fills symbolMap from
// it. An embedding exception is logged and gives null, with nothing cached.
FontCacheRecord* FontTable::Load(const InstalledFontFace& face, const LogFontW& key,
                                 const std::string& name) {
    auto record = std::make_unique<FontCacheRecord>();
    record->face = face;
    record->request = key;
    try {
        record->pdfFont = pdf::EmbeddedFont::FromFile(doc_, face.file, face.faceIndex);
    } catch (const std::exception& e) {
        WriteHelperLog("Font can't be created from file #2: %s (%s)\n", name.c_str(), e.what());
        return nullptr;
    }
    FreeType ft;
    Face f(ft.library, face.file, face.faceIndex);
    // Faces without a symbol charmap leave symbolMap empty, and GlyphForCode and TextForCode then
    // treat them as Unicode faces.
    if (f.face && FT_Select_Charmap(f.face, FT_ENCODING_MS_SYMBOL) == 0) {
        FT_UInt gid = 0;
        for (FT_ULong ch = FT_Get_First_Char(f.face, &gid); gid != 0;
             ch = FT_Get_Next_Char(f.face, ch, &gid))
            record->symbolMap.emplace(static_cast<uint32_t>(ch), static_cast<uint16_t>(gid));
    }
    cache_.push_back(std::move(record));
    return cache_.back().get();
}

// Fonts with no used glyph are skipped. A failed finish is retried as finish(false) for that font
// alone, and the loop goes on to the rest.
void FontTable::Finish() {
    for (const auto& c : cache_) {
        if (!c->pdfFont || c->pdfFont->usedGlyphCount() == 0)
            continue;
        try {
            c->pdfFont->finish();
        } catch (const std::exception& e) {
            // The page text stays: the font goes without its program, readers substitute it.
            WriteHelperLog("Font program not embedded: %s (%s)\n", c->face.familyName.c_str(),
                           e.what());
            c->pdfFont->finish(false);
        }
    }
}

}  // namespace orvel::helper
