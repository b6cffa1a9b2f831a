// The base encodings of simple fonts: for each of the 256 codes, the name of
// the glyph it selects.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvel::pdf {

// Numbered as the font code counts them (7, "built-in", is not a table here).
enum class BaseEncoding {
    kStandard = 0,
    kMacRoman = 1,
    kWinAnsi = 2,
    kPdfDoc = 3,
    kMacExpert = 4,
    kSymbol = 5,
    kZapfDingbats = 6,
};

// nullptr where the encoding has no glyph for a code.
using EncodingTable = std::array<const char*, 256>;

// The glyph names of a base encoding.
const EncodingTable& EncodingGlyphNames(BaseEncoding encoding);

// The encoding an /Encoding or /BaseEncoding name selects ("StandardEncoding",
// "MacRomanEncoding", "WinAnsiEncoding", "PDFDocEncoding", "MacExpertEncoding");
// nullopt for any other name. Symbol and ZapfDingbats are the built-in
// encodings of those fonts and are never named in a PDF.
std::optional<BaseEncoding> BaseEncodingFromName(std::string_view name);

// The first code that has `glyph` in `encoding`, or -1.
int EncodingCodeOf(BaseEncoding encoding, std::string_view glyph);

namespace detail {
extern const EncodingTable kStandardEncoding;
extern const EncodingTable kMacRomanEncoding;
extern const EncodingTable kWinAnsiEncoding;
extern const EncodingTable kPdfDocEncoding;
extern const EncodingTable kMacExpertEncoding;
extern const EncodingTable kSymbolEncoding;
extern const EncodingTable kZapfDingbatsEncoding;
}  // namespace detail

}  // namespace orvel::pdf
