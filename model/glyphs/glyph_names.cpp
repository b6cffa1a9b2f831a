/*
 * Answers lookups into the constant glyph-name tables: binary search by name for the Adobe Glyph
 * List and the Latin character set, and linear scans for lookups by value or code and for the
 * small additional-name and Macintosh Cyrillic tables. The large tables are defined in
 * glyph_name_data; the two small ones and the family list are defined here. All tables are
 * constant, so each function may be called from any thread.
 */
#include "model/glyphs/glyph_names.h"

#include <algorithm>
#include <cstring>

#include "model/glyphs/glyph_name_data.h"

namespace orvel::model {

namespace {

// FindAdditionalGlyphName scans this table linearly, so the first row with a name wins; names such
// as f_i map to the Unicode ligature, while T_h, f_j and f_t carry negative markers.
constexpr AdditionalGlyphName kAdditional[] = {
    {".notdef", -1},
    {"T_h", -10},
    {"f_j", -11},
    {"f_t", -12},
    {"f_i", 0xFB01},
    {"f_l", 0xFB02},
    {"f_f", 0xFB00},
    {"f_f_i", 0xFB03},
    {"f_f_l", 0xFB04},
    {"circlecopyrt", 0x00A9},
    {"A_acute", 0x00C1},
    {"A_circumflex", 0x00C2},
    {"A_dieresis", 0x00C4},
    {"A_E", 0x00C6},
    {"A_grave", 0x00C0},
    {"A_ring", 0x00C5},
    {"A_tilde", 0x00C3},
    {"E_acute", 0x00C9},
    {"E_circumflex", 0x00CA},
    {"E_dieresis", 0x00CB},
    {"E_grave", 0x00C8},
    {"O_acute", 0x00D3},
    {"O_circumflex", 0x00D4},
    {"O_dieresis", 0x00D6},
    {"O_grave", 0x00D2},
    {"O_slash", 0x00D8},
    {"O_tilde", 0x00D5},
    {"Y_acute", 0x00DD},
    {"y_dieresis", 0x00FF},
    {"I_acute", 0x00CD},
    {"I_circumflex", 0x00CE},
    {"I_dieresis", 0x00CF},
    {"I_grave", 0x00CC},
    {"C_cedilla", 0x00C7},
    {"U_acute", 0x00DA},
    {"U_circumflex", 0x00DB},
    {"U_dieresis", 0x00DC},
    {"U_grave", 0x00D9},
    {"Acyr", 0x0410},
    {"Bcyr", 0x0411},
    {"Vcyr", 0x0412},
    {"Gcyr", 0x0413},
    {"Dcyr", 0x0414},
    {"Ecyr", 0x0415},
    {"Zhcyr", 0x0416},
    {"Zcyr", 0x0417},
    {"Icyr", 0x0418},
    {"Jcyr", 0x0419},
    {"Kcyr", 0x041A},
    {"Lcyr", 0x041B},
    {"Mcyr", 0x041C},
    {"Ncyr", 0x041D},
    {"Ocyr", 0x041E},
    {"Pcyr", 0x041F},
    {"Rcyr", 0x0420},
    {"Scyr", 0x0421},
    {"Tcyr", 0x0422},
    {"Ucyr", 0x0423},
    {"Fcyr", 0x0424},
    {"Hcyr", 0x0425},
    {"Ccyr", 0x0426},
    {"Chcyr", 0x0427},
    {"Shcyr", 0x0428},
    {"Shtcyr", 0x0429},
    {"Ergcyr", 0x042A},
    {"Ermcyr", 0x042C},
    {"Yucyr", 0x042E},
    {"Yacyr", 0x042F},
    {"acyr", 0x0430},
    {"bcyr", 0x0431},
    {"vcyr", 0x0432},
    {"gcyr", 0x0433},
    {"dcyr", 0x0434},
    {"ecyr", 0x0435},
    {"zhcyr", 0x0436},
    {"zcyr", 0x0437},
    {"icyr", 0x0438},
    {"jcyr", 0x0439},
    {"kcyr", 0x043A},
    {"lcyr", 0x043B},
    {"mcyr", 0x043C},
    {"ncyr", 0x043D},
    {"ocyr", 0x043E},
    {"pcyr", 0x043F},
    {"rcyr", 0x0440},
    {"scyr", 0x0441},
    {"tcyr", 0x0442},
    {"ucyr", 0x0443},
    {"fcyr", 0x0444},
    {"hcyr", 0x0445},
    {"ccyr", 0x0446},
    {"chcyr", 0x0447},
    {"shcyr", 0x0448},
    {"shtcyr", 0x0449},
    {"ergcyr", 0x044A},
    {"ermcyr", 0x044C},
    {"yucyr", 0x044E},
    {"yacyr", 0x044F},
    {"equal1", 0x003D},
};

// Each pair maps the value a Macintosh Roman byte decodes to onto the Cyrillic letter the listed
// families draw at that byte: a glyph decoded as U+2021 is read as U+0430.
constexpr CyrillicPair kMacCyrillic[] = {
    {0x2021, 0x0430}, {0x00B7, 0x0431}, {0x201A, 0x0432}, {0x201E, 0x0433}, {0x2030, 0x0434},
    {0x00C2, 0x0435}, {0x00CA, 0x0436}, {0x00C1, 0x0437}, {0x00CB, 0x0438}, {0x00C8, 0x0439},
    {0x00CD, 0x043A}, {0x00CE, 0x043B}, {0x00CF, 0x043C}, {0x00CC, 0x043D}, {0x00D3, 0x043E},
    {0x00D4, 0x043F}, {0xF8FF, 0x0440}, {0x00D2, 0x0441}, {0x00DA, 0x0442}, {0x00DB, 0x0443},
    {0x00D9, 0x0444}, {0x0131, 0x0445}, {0x02C6, 0x0446}, {0x02DC, 0x0447}, {0x00AF, 0x0448},
    {0x02D8, 0x0449}, {0x02D9, 0x044A}, {0x02DA, 0x044B}, {0x00B8, 0x044C}, {0x02DD, 0x044D},
    {0x02DB, 0x044E}, {0xFB02, 0x044F}, {0x00C4, 0x0410}, {0x00C5, 0x0411}, {0x00C7, 0x0412},
    {0x00C9, 0x0413}, {0x00D1, 0x0414}, {0x00D6, 0x0415}, {0x00DC, 0x0416}, {0x00E1, 0x0417},
    {0x00E0, 0x0418}, {0x00E2, 0x0419}, {0x00E4, 0x041A}, {0x00E3, 0x041B}, {0x00E5, 0x041C},
    {0x00E7, 0x041D}, {0x00E9, 0x041E}, {0x00E8, 0x041F}, {0x00EA, 0x0420}, {0x00EB, 0x0421},
    {0x00ED, 0x0422}, {0x00EC, 0x0423}, {0x00EE, 0x0424}, {0x00EF, 0x0425}, {0x00F1, 0x0426},
    {0x00F3, 0x0427}, {0x00F2, 0x0428}, {0x00F4, 0x0429}, {0x00F5, 0x042B}, {0x00FA, 0x042C},
    {0x00F9, 0x042D}, {0x00FB, 0x042E}, {0x00FC, 0x042F},
};

// Returned by MacCyrillicFamilies; these are the families MacCyrillicPairs applies to.
constexpr const char* kMacCyrillicFamilies[] = {"CyrillicII", "CyrillicIISans", "BalticaBold",
                                                "BalticaPlain", "BalticaItalic"};

// Needs rows sorted by name in byte order; string_view comparison of char compares bytes as
// unsigned values, which is that order. lower_bound returns the first row not less than the name,
// so the equality test rejects a near miss, such as a search for Aacut landing on Aacute.
template <typename Row>
const Row* FindByName(std::span<const Row> rows, std::string_view name) {
    auto it = std::lower_bound(
        rows.begin(), rows.end(), name,
        [](const Row& row, std::string_view n) { return std::string_view(row.name) < n; });
    return it != rows.end() && it->name == name ? &*it : nullptr;
}

}  // namespace

std::span<const AdobeGlyph> AdobeGlyphList() {
    return kAdobeGlyphList;
}

const AdobeGlyph* FindAdobeGlyph(std::string_view name) {
    return FindByName(AdobeGlyphList(), name);
}

// Linear over all rows; rows with several values never match, and since values are 16-bit, a value
// above 0xFFFF always returns null. Rows are in name order, so of two names for one value the
// earlier in byte order is returned.
const char* AdobeGlyphNameOf(char32_t value) {
    for (const auto& row : kAdobeGlyphList) {
        if (row.count == 1 && row.values[0] == value) {
            return row.name;
        }
    }
    return nullptr;
}

std::span<const LatinGlyph> LatinCharacterSet() {
    return kLatinCharacterSet;
}

const LatinGlyph* FindLatinGlyph(std::string_view name) {
    return FindByName(LatinCharacterSet(), name);
}

// Rows store -1 where an encoding lacks a glyph; the range check keeps a negative code from
// matching those rows. Linear scan: the first row in name order holding the code wins.
const char* LatinGlyphName(LatinEncoding encoding, int code) {
    if (code < 0 || code > 255) {
        return nullptr;
    }
    for (const auto& row : kLatinCharacterSet) {
        if (row.code(encoding) == code) {
            return row.name;
        }
    }
    return nullptr;
}

// Fixed-extent span, so the size 256 is part of the type.
std::span<const char* const, 256> SymbolEncoding() {
    return std::span<const char* const, 256>(kSymbolEncoding, 256);
}

// Null for codes outside 0 to 255 as well as for unassigned codes.
const char* SymbolGlyphName(int code) {
    return code >= 0 && code < 256 ? kSymbolEncoding[code] : nullptr;
}

std::span<const AdditionalGlyphName> AdditionalGlyphNames() {
    return kAdditional;
}

std::optional<int> FindAdditionalGlyphName(std::string_view name) {
    for (const auto& row : kAdditional) {
        if (row.name == name) {
            return row.value;
        }
    }
    return std::nullopt;
}

std::span<const CyrillicPair> MacCyrillicPairs() {
    return kMacCyrillic;
}

std::span<const char* const> MacCyrillicFamilies() {
    return kMacCyrillicFamilies;
}

// Linear scan; the first pair with that decoded value gives the result.
std::optional<char16_t> MacCyrillicValue(char16_t decoded) {
    for (const auto& pair : kMacCyrillic) {
        if (pair.decoded == decoded) {
            return pair.cyrillic;
        }
    }
    return std::nullopt;
}

}  // namespace orvel::model
