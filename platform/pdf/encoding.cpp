/*
 * Maps each BaseEncoding to its 256-entry table of glyph names, parses the encoding names a PDF
 * may use, and finds the code a glyph name has in an encoding.
 */
#include "platform/pdf/encoding.h"

namespace orvel::pdf {

const EncodingTable& EncodingGlyphNames(BaseEncoding encoding) {
    switch (encoding) {
        case BaseEncoding::kStandard:
            return detail::kStandardEncoding;
        case BaseEncoding::kMacRoman:
            return detail::kMacRomanEncoding;
        case BaseEncoding::kWinAnsi:
            return detail::kWinAnsiEncoding;
        case BaseEncoding::kPdfDoc:
            return detail::kPdfDocEncoding;
        case BaseEncoding::kMacExpert:
            return detail::kMacExpertEncoding;
        case BaseEncoding::kSymbol:
            return detail::kSymbolEncoding;
        case BaseEncoding::kZapfDingbats:
            return detail::kZapfDingbatsEncoding;
    }
    // Reached only for a value outside the enumerators.
    return detail::kStandardEncoding;
}

// Exact, case-sensitive matches only. Symbol and ZapfDingbats are never returned.
std::optional<BaseEncoding> BaseEncodingFromName(std::string_view name) {
    if (name == "StandardEncoding")
        return BaseEncoding::kStandard;
    if (name == "MacRomanEncoding")
        return BaseEncoding::kMacRoman;
    if (name == "WinAnsiEncoding")
        return BaseEncoding::kWinAnsi;
    if (name == "PDFDocEncoding")
        return BaseEncoding::kPdfDoc;
    if (name == "MacExpertEncoding")
        return BaseEncoding::kMacExpert;
    return std::nullopt;
}

int EncodingCodeOf(BaseEncoding encoding, std::string_view glyph) {
    const EncodingTable& table = EncodingGlyphNames(encoding);
    // A linear scan that skips null entries. A glyph present at two codes gives the lower one.
    for (int code = 0; code < 256; ++code) {
        if (table[code] && glyph == table[code])
            return code;
    }
    return -1;
}

}  // namespace orvel::pdf
