// Character codes to Unicode text: the values of a font's code table, glyph names to
// Unicode, the analysis of ToUnicode maps (stuttered, code-shaped and broken maps), the
// text of one code and the normalisation of the text a page shows.
//
// A font (pdf_font.h) fills its code table once while it loads; the functions here are
// the pieces it uses, kept free of the font so each rule can be checked on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::model {

class PDFFontFile;
class PDFStatistics;

// Values of a code table. A value of 0 or more is one character: up to U+FFFF one UTF-16
// unit, above it a character outside the Basic Multilingual Plane, whose text is a
// surrogate pair.
inline constexpr int kCodeSpace = -1;        // shows a space
inline constexpr int kCodeUnknown = -2;      // nothing is known (the initial value)
inline constexpr int kCodeNotSet = -3;       // no name (intermediate tables only)
inline constexpr int kCodeNoText = -4;       // the glyph carries no text (an empty ToUnicode entry)
inline constexpr int kCodeMapText = -5;      // the ToUnicode entry's own text (several characters)
inline constexpr int kCodeLigatureTh = -10;  // "Th"
inline constexpr int kCodeLigatureFj = -11;  // "fj"
inline constexpr int kCodeLigatureFt = -12;  // "ft"

// The value of one glyph name: the program's guessed name for it first (when a program
// is given), then the Adobe Glyph List, the additional names (ligatures, accented
// capitals, Cyrillic), "Lnn"/"Cnn"/"MTnn" codes below 256, "uniXXXX", "uXXXX", a single
// character, or a decimal number. kCodeUnknown when nothing applies.
int GlyphNameToUnicode(std::string_view name, const PDFFontFile* program = nullptr);

// True when the family begins with "Wingdings" or "Webdings" (without case).
bool IsDingbatFamily(std::string_view family);

// The texts a ToUnicode map gives the codes 0 .. count - 1, kept in one buffer (a
// multi-byte font has 65536 codes, most of them unmapped).
class ToUnicodeTexts {
public:
    ToUnicodeTexts() = default;
    // `maps_to_nothing`, when given, tells the codes whose entry has an empty destination.
    ToUnicodeTexts(std::size_t count, const std::function<std::u16string(int code)>& translate,
                   const std::function<bool(int code)>& maps_to_nothing = {});

    std::size_t size() const { return ends_.size(); }
    // The text of a code; empty when the map gives none or the code is out of range.
    std::u16string_view operator[](std::size_t code) const {
        if (code >= ends_.size()) {
            return {};
        }
        const std::size_t begin = code == 0 ? 0 : ends_[code - 1];
        return std::u16string_view(units_).substr(begin, ends_[code] - begin);
    }
    // The map gives the code an empty destination: its glyph carries no text.
    bool MapsToNothing(std::size_t code) const { return code < no_text_.size() && no_text_[code]; }

private:
    std::vector<std::uint32_t> ends_;  // end of each code's text in units_
    std::u16string units_;
    std::vector<bool> no_text_;  // empty unless some entry has an empty destination
};

// What the ToUnicode analysis needs of the font.
struct ToUnicodeInput {
    // Number of codes (256, or 65536 for a multi-byte font).
    std::size_t code_count = 256;
    // The UTF-16 text the map gives one code (empty when none).
    std::function<std::u16string(int code)> translate;
    // The codes whose entry has an empty destination (with `translate`). May be empty.
    std::function<bool(int code)> maps_to_nothing;
    // The texts of the codes, translated already (then `translate` is not used). A font
    // analyses its map more than once while it loads and translates it only once.
    const ToUnicodeTexts* texts = nullptr;
    // The font's family (maps into U+F0xx are accepted only for dingbat families).
    std::string_view family;
    // The code's glyph is a flat bar (positive advance, box of zero height and positive
    // width), so a mapped "." is really a space. May be empty.
    std::function<bool(int code)> is_flat_glyph;
    // The code table as filled so far (capitals mapped to small letters keep the
    // capital). May be shorter than code_count.
    std::span<const int> code_table;
    PDFStatistics* statistics = nullptr;
};

struct ToUnicodeResult {
    bool usable = false;
    std::vector<int> values;  // code_count values; kCodeUnknown where the map says nothing
};

// Reads a ToUnicode map through `input.translate`: classifies the results (doubled,
// repeated or code-shaped maps), maps one to four units to one value (ligatures, soft
// hyphens, stuttered entries, a surrogate pair to its character, an empty destination to
// kCodeNoText, any other text of several units to kCodeMapText: the font gives the
// entry's text itself), repairs the space, and decides whether the map is usable.
ToUnicodeResult AnalyseToUnicode(const ToUnicodeInput& input);

// The text of one code table value: null for kCodeUnknown; an empty text for kCodeNoText;
// "ft", "fj", "Th" for the ligature markers; a space for kCodeSpace and other negative
// values (`unmapped` stays true for those unless `blank_glyph`); otherwise the character
// (a surrogate pair above U+FFFF).
std::optional<std::u16string> CodeValueText(int value, bool blank_glyph, bool& unmapped);

// Normalises text shown on a page: white space to spaces, zero-width characters dropped,
// minus to "-", old-style and small-capital private-use characters to their plain
// letters (raising `small_caps`), the Latin ligatures spelt out. `has_glyph` says whether
// the regular installed match draws a private-use character itself (then it is kept).
std::u16string NormalizeText(std::u16string_view text, bool& small_caps,
                             const std::function<bool(char16_t)>& has_glyph = {},
                             PDFStatistics* statistics = nullptr);

// A Hebrew or Arabic character, written right to left: the Hebrew and Arabic blocks
// (U+0590-U+06FF, U+0750-U+077F) and their presentation forms (U+FB1D-U+FDFF,
// U+FE70-U+FEFC), which some producers map their shaped glyphs to.
constexpr bool IsRightToLeftChar(char16_t c) {
    return (c >= 0x0590 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) ||
           (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC);
}

// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16 (malformed bytes become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace orvel::model
