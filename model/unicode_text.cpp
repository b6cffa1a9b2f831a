/*
 * Turns a font's encoding data into Unicode values and text. GlyphNameToUnicode reads glyph names
 * through the font program's guesses, the glyph-name tables and the uniXXXX, uXXXX, Lnn/Cnn/MTnn
 * and decimal forms. AnalyseToUnicode takes each code's ToUnicode text, collected once in
 * ToUnicodeTexts, and judges whether the whole table is stuttered, code-shaped or unusable before
 * mapping each entry through MapResult. CodeValueText turns such a value back into UTF-16,
 * NormalizeText rewrites spaces, private-use values and ligatures, and the UTF converters move
 * text between UTF-8 and UTF-16. Statistics are counted only when a sink is given.
 */
#include "model/statistics_keys.h"
#include "model/unicode_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "model/document_state.h"
#include "model/fonts/font_file.h"
#include "model/glyphs/glyph_names.h"

namespace orvel::model {
namespace {

// Names are cut to this length before any lookup, and so is a guessed replacement name.
constexpr std::size_t kMaxGlyphName = 127;

void Count(PDFStatistics* statistics, std::string_view event) {
    if (statistics) {
        statistics->Count(event);
    }
}

// An empty text counts as all digits.
bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Four hexadecimal digits, capitals only; -1 otherwise.
int FourHexDigits(std::string_view text) {
    // Lower case is rejected, so "uni00e9" is unknown while "uni00E9" gives 0xE9.
    if (text.size() != 4) {
        return -1;
    }
    int value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

// A decimal number of at most `max_digits` digits; an empty text is 0.
std::optional<long> SmallDecimal(std::string_view digits, std::size_t max_digits) {
    // With max_digits 5, "300" gives 300 while "123456" is refused.
    if (digits.size() > max_digits || !AllDigits(digits)) {
        return std::nullopt;
    }
    long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Kinds of ToUnicode results the analysis pass tells apart.
bool IsDoubled(std::u16string_view u) {
    // Matches "AA" and "ABA" (outer units equal, middle different). "AAA" is not doubled; it
    // counts as repeated instead.
    return (u.size() == 2 && u[0] == u[1]) || (u.size() == 3 && u[0] == u[2] && u[0] != u[1]);
}

// Matches "AAA", "ABABA" and "ABABAB": one unit, or one pair of units, written three times.
bool IsRepeated(std::u16string_view u) {
    if (u.size() == 3) {
        return u[0] == u[1] && u[1] == u[2];
    }
    if (u.size() == 5) {
        return u[0] == u[2] && u[2] == u[4] && u[1] == u[3];
    }
    if (u.size() == 6) {
        return u[0] == u[2] && u[2] == u[4] && u[1] == u[3] && u[3] == u[5];
    }
    return false;
}

// Only the first two units are checked; later units are ignored.
bool IsSurrogatePair(std::u16string_view u) {
    return u.size() >= 2 && u[0] >= 0xD800 && u[0] <= 0xDBFF && u[1] >= 0xDC00 && u[1] <= 0xDFFF;
}

// Example: code 65 whose result is U+0000 U+0041, i.e. the code itself written as two units.
bool IsCodeShaped(std::u16string_view u, int code) {
    return u.size() == 2 && u[0] == 0 && u[1] == code;
}

// The value of a ToUnicode result (after the stutter repair).
int MapResult(std::u16string_view u, PDFStatistics* statistics) {
    auto is = [&u](std::u16string_view expected) { return u == expected; };
    // Order matters within the two-unit case: fixed pairs are tried before the surrogate and C1
    // rules. U+D83D U+DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    switch (u.size()) {
        case 0:
            return kCodeUnknown;
        case 1:
            return u[0];
        case 2: {
            if (is(u"ff"))
                return 0xFB00;
            if (is(u"fi"))
                return 0xFB01;
            if (is(u"fl"))
                return 0xFB02;
            if (is(u"Th"))
                return kCodeLigatureTh;
            if (is(u"fj"))
                return kCodeLigatureFj;
            if (is(u"ft"))
                return kCodeLigatureFt;
            if (is(u"\u00B7\u2219"))
                return 0x2219;
            if (is(u" \u00A0"))
                return ' ';
            if (is(u"-\u00AD"))
                return '-';
            if (u[1] == 0xFFFF && (u[0] == '(' || u[0] == ')'))
                return u[0];
            if (IsSurrogatePair(u)) {
                Count(statistics, "ToUnicode surrogate pair");
                return 0x10000 + ((u[0] - 0xD800) << 10) + (u[1] - 0xDC00);
            }
            if (is(u" ."))
                return '.';
            // A first unit in the C1 control range 0x80 to 0x9F is dropped and the second unit is
            // kept.
            if (u[0] >= 0x80 && u[0] <= 0x9F)
                return u[1];
            Count(statistics, "ToUnicode two units unmapped");
            return kCodeUnknown;
        }
        case 3:
            if (is(u"-\u00AD\u2010"))
                return '-';
            if (is(u"\t\r "))
                return ' ';
            if (is(u"ffi"))
                return 0xFB03;
            if (is(u"ffl"))
                return 0xFB04;
            Count(statistics, "ToUnicode three units unmapped");
            return kCodeUnknown;
        default:
            if (is(u"\t\r \u00A0"))
                return ' ';
            Count(statistics, "ToUnicode long result unmapped");
            return kCodeUnknown;
    }
}

// Encodes without range checks, so callers pass only scalar values; surrogates are resolved
// beforehand. 0xE9 gives C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

int GlyphNameToUnicode(std::string_view name, const PDFFontFile* program) {
    std::string work(name.substr(0, kMaxGlyphName));
    if (program) {
        // A name the font program has guessed replaces the given name before any table is
        // consulted.
        if (const char* guessed = program->FindGuessedName(work)) {
            work.assign(guessed, std::min(std::strlen(guessed), kMaxGlyphName));
        }
    }
    const std::string_view n(work);
    if (n.empty()) {
        return kCodeUnknown;
    }
    if (const AdobeGlyph* glyph = FindAdobeGlyph(n)) {
        return glyph->values[0];
    }
    // If the additional table holds kCodeUnknown for a name, that is treated as absent and the
    // checks below still run.
    if (const auto value = FindAdditionalGlyphName(n); value && *value != kCodeUnknown) {
        return *value;
    }
    // "Lnn", "Cnn" and "MTnn": codes below 256 written in decimal, up to the sixth
    // character of the name.
    const bool mt = n.starts_with("MT");
    // Any name that starts with L, C or MT and is unknown to the tables ends here, and never
    // reaches the uni, u or one-character cases. "L" alone reads as 0, "MT65" as 65, and "L300" is
    // unknown because it is 256 or more.
    if (mt || n[0] == 'L' || n[0] == 'C') {
        const std::size_t skip = mt ? 2 : 1;
        const auto value = SmallDecimal(n.substr(skip), 6 - skip);
        return value && *value < 256 ? int(*value) : kCodeUnknown;
    }
    // A seven- or five-character name that is not uniXXXX or uXXXX returns unknown here, so
    // "12345" is never read as a decimal number.
    switch (n.size()) {
        case 7: {
            const int value = n.starts_with("uni") ? FourHexDigits(n.substr(3)) : -1;
            return value >= 0 ? value : kCodeUnknown;
        }
        case 5: {
            const int value = n[0] == 'u' ? FourHexDigits(n.substr(1)) : -1;
            return value >= 0 ? value : kCodeUnknown;
        }
        case 1:
            // The byte is taken as unsigned, so a high byte gives a value from 128 to 255 rather
            // than a negative one.
            return static_cast<unsigned char>(n[0]);
        default:
            break;
    }
    // A decimal number; one that does not fit a UTF-16 unit is no character.
    if (!AllDigits(n)) {
        return kCodeUnknown;
    }
    long value = 0;
    // Stops as soon as the value passes 0xFFFF, so a long digit string cannot overflow: "70000"
    // fails at its fifth digit.
    for (char c : n) {
        value = value * 10 + (c - '0');
        if (value > 0xFFFF) {
            return kCodeUnknown;
        }
    }
    return int(value);
}

bool IsDingbatFamily(std::string_view family) {
    // Case-insensitive prefix match, so "WINGDINGS 3" matches.
    return StartsWithNoCase(family, "Wingdings") || StartsWithNoCase(family, "Webdings");
}

ToUnicodeTexts::ToUnicodeTexts(std::size_t count,
                               const std::function<std::u16string(int code)>& translate,
                               const std::function<bool(int code)>& maps_to_nothing) {
    // All texts are concatenated into one buffer, and ends_ gets the running end offset after
    // every code, empty texts included.
    ends_.reserve(count);
    for (std::size_t code = 0; code < count; ++code) {
        const std::u16string text = translate(int(code));
        units_ += text;
        ends_.push_back(std::uint32_t(units_.size()));
        // no_text_ is allocated only when the first code is found to map to nothing, and stays
        // empty when none does.
        if (text.empty() && maps_to_nothing && maps_to_nothing(int(code))) {
            no_text_.resize(count, false);
            no_text_[code] = true;
        }
    }
}

ToUnicodeResult AnalyseToUnicode(const ToUnicodeInput& input) {
    ToUnicodeResult result;
    const std::size_t count = input.code_count;
    result.values.assign(count, kCodeUnknown);
    ToUnicodeTexts translated;
    // With neither collected texts nor a translator, every value stays kCodeUnknown and the result
    // is returned without usable being set.
    if (!input.texts) {
        if (!input.translate) {
            return result;
        }
        translated = ToUnicodeTexts(count, input.translate, input.maps_to_nothing);
    }
    const ToUnicodeTexts& texts = input.texts ? *input.texts : translated;

    // Analysis pass: are all results of one kind?
    int seen = 0, doubled = 0, repeated = 0, code_shaped = 0;
    for (std::size_t code = 0; code < count; ++code) {
        const std::u16string_view u = texts[code];
        if (u.empty()) {
            continue;
        }
        ++seen;
        doubled += IsDoubled(u);
        repeated += IsRepeated(u);
        code_shaped += IsCodeShaped(u, int(code));
        // The scan continues only while every result so far shares one kind. A break leaves seen
        // different from both doubled and repeated, so a mixed table is never taken as stuttered.
        if (seen != doubled && seen != repeated && seen != code_shaped) {
            break;
        }
        if (code_shaped > 127) {
            break;
        }
    }
    // More than 127 code-shaped results make the table an identity map: each code is its own
    // value, and codes above 0xFFFF are unknown.
    if (code_shaped > 127) {
        Count(input.statistics, "ToUnicode maps codes to themselves");
        for (std::size_t code = 0; code < count; ++code) {
            result.values[code] = code <= 0xFFFF ? int(code) : kCodeUnknown;
        }
        result.usable = true;
        return result;
    }
    const bool stuttered = seen > 1 && (seen == repeated || seen == doubled);
    if (stuttered) {
        Count(input.statistics, events::kToUnicodeStuttered);
    }

    // Mapping pass.
    for (std::size_t code = 0; code < count; ++code) {
        std::u16string_view u = texts[code];
        if (u.empty() && texts.MapsToNothing(code)) {
            result.values[code] = kCodeNoText;
            continue;
        }
        if (stuttered && u.size() > 1) {
            // Stutter repair keeps the first unit, or the first two when they form a surrogate
            // pair: "AA" and "ABABA" both become "A".
            u = u.substr(0, IsSurrogatePair(u) ? 2 : 1);
        }
        int value = MapResult(u, input.statistics);
        // A multi-unit text that MapResult cannot reduce to one value is marked for use as the
        // entry's whole text.
        if (value == kCodeUnknown && u.size() > 1) {
            value = kCodeMapText;  // a cluster's text, a word: the entry's text as it is
        }
        if (value == '.' && input.is_flat_glyph && input.is_flat_glyph(int(code))) {
            Count(input.statistics, "ToUnicode period on a flat glyph");
            value = ' ';
        }
        result.values[code] = value;
    }

    // Statistics of the mapped codes.
    int mapped = 0, same_as_first = 0, private_f0 = 0, control = 0;
    int mapped_ascii = 0, identical_ascii = 0;
    int first = kCodeUnknown;
    for (std::size_t code = 0; code < count; ++code) {
        const int value = result.values[code];
        // Special markers are excluded, so these counts cover only real character values.
        if (value == kCodeUnknown || value == kCodeNoText || value == kCodeMapText) {
            continue;
        }
        if (mapped == 0) {
            first = value;
        }
        ++mapped;
        same_as_first += value == first;
        private_f0 += value >= 0xF000 && value <= 0xF0FF;
        control += value >= 0 && value <= 8;
        if (code < 128) {
            ++mapped_ascii;
            identical_ascii += value == int(code);
        }
    }
    // Repairs the space when every mapped code below 128 except one maps to itself. Example: codes
    // 65 to 90 map to themselves and code 32 maps to "x", giving 27 mapped and 26 identical, so
    // code 32 becomes a space.
    if (identical_ascii > 2 && identical_ascii == mapped_ascii - 1 && count > 32 &&
        result.values[32] != ' ') {
        Count(input.statistics, "ToUnicode space repaired");
        result.values[32] = ' ';
    }

    // Rejected when every mapped value is the same, when all values lie in F000 to F0FF outside a
    // dingbat family, or when more than one value lies from 0 to 8. With nothing mapped,
    // private_f0 equals mapped at 0, so a non-dingbat table is rejected too. The values are still
    // returned, with usable unset.
    if ((mapped > 1 && same_as_first == mapped) ||
        (!IsDingbatFamily(input.family) && private_f0 == mapped) || control > 1) {
        Count(input.statistics, "ToUnicode rejected");
        return result;
    }
    result.usable = true;
    for (std::size_t code = 0; code < count && code < input.code_table.size(); ++code) {
        const int value = result.values[code];
        // Example: value 'a' (97) where the code table has 'A' (65) at that code gives 65.
        if (value >= 'a' && value <= 'z' && input.code_table[code] == value - 32) {
            Count(input.statistics, "ToUnicode capital kept");
            result.values[code] = value - 32;
        }
    }
    return result;
}

std::optional<std::u16string> CodeValueText(int value, bool blank_glyph, bool& unmapped) {
    // unmapped is true when the value has no character of its own, even where a space is returned.
    unmapped = true;
    if (value == kCodeUnknown) {
        return std::nullopt;
    }
    unmapped = false;
    // The special markers are matched first, whatever their numeric values, before the range
    // checks below.
    switch (value) {
        case kCodeNoText:
            return std::u16string();
        case kCodeLigatureFt:
            return u"ft";
        case kCodeLigatureFj:
            return u"fj";
        case kCodeLigatureTh:
            return u"Th";
        case kCodeSpace:
            return u" ";
        default:
            break;
    }
    if (value > 0x10FFFF) {
        unmapped = true;
        return u" ";
    }
    // Example: 0x1F600 gives U+D83D U+DE00.
    if (value > 0xFFFF) {
        const int offset = value - 0x10000;
        return std::u16string{char16_t(0xD800 + (offset >> 10)),
                              char16_t(0xDC00 + (offset & 0x3FF))};
    }
    if (value >= 0) {
        return std::u16string(1, char16_t(value));
    }
    // Any other negative value becomes a space, and is flagged unmapped unless the glyph is blank.
    unmapped = !blank_glyph;
    return u" ";
}

std::u16string NormalizeText(std::u16string_view text, bool& small_caps,
                             const std::function<bool(char16_t)>& has_glyph,
                             PDFStatistics* statistics) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // Control characters, the space and the listed Unicode spaces all become a plain space.
        if (c <= 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
            (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
            c == 0x205F || c == 0x3000) {
            out += u' ';
        } else if (c == 0x02BC) {
            out += u'\'';
        } else if (c >= 0x200B && c <= 0x200F) {
            Count(statistics, "zero-width character dropped");
        } else if (c == 0x2212) {
            out += u'-';
        } else if (c == 0xF642) {
            // An empty has_glyph counts as no glyph. 0xF642 then becomes '%', and 0xF643 to 0xF64C
            // become '0' to '9'.
            out += has_glyph && has_glyph(c) ? c : u'%';
        } else if (c >= 0xF643 && c <= 0xF64C) {
            out += has_glyph && has_glyph(c) ? c : char16_t(u'0' + (c - 0xF643));
        } else if (c == 0xF6D9 || c == 0xF8E9) {
            out += u'\u00A9';
        } else if (c == 0xF721) {
            out += u'!';
        } else if (c == 0xF724) {
            out += u'$';
        } else if (c == 0xF726) {
            out += u'&';
        } else if (c >= 0xF730 && c <= 0xF739) {
            out += char16_t(u'0' + (c - 0xF730));
        } else if (c >= 0xF761 && c <= 0xF77A) {
            out += char16_t(u'a' + (c - 0xF761));
            small_caps = true;
        } else if (c == 0xFB00) {
            out += u"ff";
        } else if (c == 0xFB01) {
            out += u"fi";
        } else if (c == 0xFB02) {
            out += u"fl";
        } else if (c == 0xFB03) {
            out += u"ffi";
        } else if (c == 0xFB04) {
            out += u"ffl";
        } else {
            out += c;
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A surrogate that does not form a valid pair becomes U+FFFD.
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // extra is -1 for a continuation byte or a lead byte of F8 or more. The value computed on
        // the next line is then unused, because ok is false.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = extra == 0   ? b
                     : extra == 1 ? (b & 0x1F)
                     : extra == 2 ? (b & 0x0F)
                                  : (b & 0x07);
        // Requires every continuation byte to be present. Example: C3 A9 gives (0x03 << 6) | 0x29
        // = 0xE9.
        bool ok = extra >= 0 && i + std::size_t(std::max(extra, 0)) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char cb = static_cast<unsigned char>(text[i + std::size_t(k)]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
            } else {
                c = (c << 6) | (cb & 0x3F);
            }
        }
        // An invalid sequence becomes U+FFFD and advances one byte only, so decoding resumes at
        // the very next byte.
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += char16_t(0xFFFD);
            ++i;
            continue;
        }
        // Example: F0 9F 98 80 decodes to 0x1F600 and is written as U+D83D U+DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += std::size_t(extra) + 1;
    }
    return out;
}

}  // namespace orvel::model
