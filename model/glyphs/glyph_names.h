// Constant tables that turn glyph names into character codes and Unicode values: the
// Adobe Glyph List, the Latin character set of PDF's four Latin encodings, the Symbol
// encoding, additional ligature/accent/Cyrillic names, and the Macintosh Cyrillic
// positions of a few old Cyrillic font families. Shared by all threads, never written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvel::model {

struct AdobeGlyph {
    const char* name;
    std::array<char16_t, 4> values;
    int count;  // 1 to 4 values
};

enum class LatinEncoding { kStandard = 0, kMacRoman = 1, kWinAnsi = 2, kPdfDoc = 3 };

struct LatinGlyph {
    const char* name;
    std::int16_t codes[4];  // by LatinEncoding; -1 where the encoding lacks the glyph

    int code(LatinEncoding e) const { return codes[int(e)]; }
};

struct AdditionalGlyphName {
    const char* name;
    int value;  // a Unicode value, or a negative marker (-1 .notdef, -10 T_h, -11 f_j, -12 f_t)
};

struct CyrillicPair {
    char16_t decoded;   // the value the Macintosh Roman position decodes to
    char16_t cyrillic;  // the Cyrillic letter the font draws there
};

// --- Adobe Glyph List 2.0: 4281 rows sorted by name in byte order. ---
std::span<const AdobeGlyph> AdobeGlyphList();
const AdobeGlyph* FindAdobeGlyph(std::string_view name);  // binary search
// Name of the first row whose only value is `value`; null when none.
const char* AdobeGlyphNameOf(char32_t value);

// --- Latin character set: rows sorted by name. ---
std::span<const LatinGlyph> LatinCharacterSet();
const LatinGlyph* FindLatinGlyph(std::string_view name);
// Name of the glyph at `code` in the encoding; null when the encoding has none there.
const char* LatinGlyphName(LatinEncoding encoding, int code);
inline const char* WinAnsiGlyphName(int code) {
    return LatinGlyphName(LatinEncoding::kWinAnsi, code);
}

// --- Symbol encoding: the glyph name of each code (null where none; 189 names). ---
std::span<const char* const, 256> SymbolEncoding();
const char* SymbolGlyphName(int code);

// --- Additional glyph names: 99 rows, scanned in order. ---
std::span<const AdditionalGlyphName> AdditionalGlyphNames();
std::optional<int> FindAdditionalGlyphName(std::string_view name);

// --- Cyrillic letters at Macintosh Roman positions: 63 pairs, first match applies. ---
// Used for the families "CyrillicII", "CyrillicIISans", "BalticaBold", "BalticaPlain"
// and "BalticaItalic".
std::span<const CyrillicPair> MacCyrillicPairs();
std::span<const char* const> MacCyrillicFamilies();
std::optional<char16_t> MacCyrillicValue(char16_t decoded);

}  // namespace orvel::model
