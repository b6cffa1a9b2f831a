/*
 * Holds the program's string table and fills its messages in the manner of the Windows message
 * formatter. FormatResourceString looks an id up in StringTable and hands the text to
 * FormatMessageText. That function copies the text while replacing escapes and numbered inserts:
 * an insert with a conversion between exclamation marks goes to FormatInsert, and a bare one goes
 * to InsertAsText. The other helpers stand apart: UTF-8/UTF-16 conversion that turns malformed
 * input into U+FFFD, a UTF-8-aware cut, the C-locale error text and a text/int exchange for option
 * pages. The table is built once and never changes, so lookups share no mutable state.
 */
#include "core/text.h"

#include <locale.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace orvel {

namespace {

// Built on first call and kept for the process. The views point at string literals, so they stay
// valid as long as the table is used. Ids not listed here make LoadResourceString and
// FormatResourceString give kMissing.
const std::map<int, std::string_view>& StringTable() {
    static const std::map<int, std::string_view> table = {
        {4, "&About %1..."},
        {12, "Could not initialize APDFL. Exiting."},
        {18, "Could not open file %1"},
        {19, "Could not convert file %1"},
        {22, "About %1"},
        {24, "Error while converting to %1. Please contact us."},
        {29, "Do you really want to quit?"},
        {31,
         "%1 cannot be overwriten because it is open in another application (is it %2?). "
         "Close this application and click Retry."},
        {32, "%1 already exists.\nDo you want to replace it?"},
        {33, "File \"%1\" is password protected."},
        {38, "Converting file \"%1\"..."},
        {40, "Not started."},
        {42, "Ready."},
        {45, "Step 1: Select files to convert"},
        {46,
         "Click here to select the files you wish to convert.\nYou can select more than one "
         "file."},
        {47, "Step 2: Start converting"},
        {48, "You can now start converting the files."},
        {49, "Select an output folder."},
        {51, "MFC Error:\n%1"},
        {52, "Converting page %1!d!/%2!d! of file %3..."},
        {53, "Performing OCR. Recognized %1!d!%% of %2..."},
        {61, "Cannot open file because of password."},
        {63, "Please select a PDF file."},
        {65, "Range is invalid."},
        {67, "Please enter a password for opening the document."},
        {69, "Please enter a password for accessing specific functions."},
        {71,
         "%1 already has a password set. To change the password please enter the old "
         "Document Open Passwod."},
        {73, "Can't overwrite %1 because it is the original file. Please select another name."},
        {100, "AddIn"},
        {303, "Output file format settings"},
        {304, "Word Document (DOC)"},
        {305, "Web Page (HTML)"},
        {306, "Rich Text Format (RTF)"},
        {307, "Plain Text (TXT)"},
        {308, "Excel Document (XLS)"},
        {309, "Image (JPEG)"},
        {310, "Image (TIFF)"},
        {311, "File"},
        {312, "Select Range"},
        {313, "1 file was converted"},
        {314, "%1!d! files were converted"},
        {324, "PowerPoint (PPT)"},
        {330,
         "%1 was not able to create a PDF.\nPlease restart your computer. You may need to "
         "reinstall the software."},
        {335,
         "This is a scanned document. To convert it to an editable file you need the "
         "Optical Character Recognition (OCR) plugin.\n\nDownload the OCR plugin now?"},
        {336, "Downloading Optical Character Recognition (OCR) plugin..."},
        {337, "Unpacking Optical Character Recognition (OCR) plugin ..."},
    };
    return table;
}

constexpr std::string_view kMissing = "???";

// Only the ASCII digits count. It takes a plain char, so negative values need no cast, and the
// locale plays no part.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Formats one value with a printf conversion taken from between the exclamation marks,
// after checking that the conversion is a single one that suits the value.
std::string FormatInsert(std::string_view conversionText, const MessageArg& arg) {
    // The text is read in printf order: flags, width, an optional precision, size prefixes, then
    // exactly one conversion character. For example, "04X" gives flags "0", width "4" and
    // conversion X.
    size_t i = 0;
    std::string flags, width, precision;
    while (i < conversionText.size() && std::strchr("-+ #0", conversionText[i]))
        flags += conversionText[i++];
    while (i < conversionText.size() && IsDigit(conversionText[i]))
        width += conversionText[i++];
    if (i < conversionText.size() && conversionText[i] == '.') {
        precision += conversionText[i++];
        while (i < conversionText.size() && IsDigit(conversionText[i]))
            precision += conversionText[i++];
    }
    // Size prefixes of the Windows formatter; the value's own width decides here.
    while (i < conversionText.size()) {
        if (conversionText.substr(i, 3) == "I64") {
            i += 3;
        } else if (std::strchr("hlLwIqjzt", conversionText[i])) {
            ++i;
        } else {
            break;
        }
    }
    // Anything other than one character left after the prefixes is rejected, an empty
    // specification included. So "d", "04X" and "I64u" pass, but "dd" and "4" throw.
    if (i + 1 != conversionText.size())
        throw MessageFormatError("bad insert specification");
    char conv = conversionText[i];
    // Only the flags, width and precision are kept. The length modifier is chosen below from the
    // C++ type passed to snprintf, which keeps the format and the argument in step.
    std::string fmt = "%" + flags + width + precision;
    const auto& v = arg.value();
    char buf[512];
    int n = -1;
    switch (conv) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'c': {
            // Integer conversions need an integer insert; a double is rejected rather than
            // truncated.
            if (!std::holds_alternative<int64_t>(v))
                throw MessageFormatError("insert is not a number");
            long long x = std::get<int64_t>(v);
            // %c takes an int, so the value is narrowed to int before printing.
            if (conv == 'c') {
                fmt += 'c';
                n = std::snprintf(buf, sizeof buf, fmt.c_str(), int(x));
            } else if (conv == 'd' || conv == 'i') {
                fmt += "ll";
                fmt += conv;
                n = std::snprintf(buf, sizeof buf, fmt.c_str(), x);
            } else {
                fmt += "ll";
                fmt += conv;
                // Numbers given as 32-bit values print as the 32-bit unsigned value.
                unsigned long long u =
                    (x < 0 && x >= INT32_MIN) ? uint32_t(x) : (unsigned long long)x;
                n = std::snprintf(buf, sizeof buf, fmt.c_str(), u);
            }
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': {
            double d = 0;
            // Floating conversions also take an integer insert, converted to double, so "%1!.1f!"
            // with 3 gives "3.0".
            if (std::holds_alternative<double>(v)) {
                d = std::get<double>(v);
            } else if (std::holds_alternative<int64_t>(v)) {
                d = double(std::get<int64_t>(v));
            } else {
                throw MessageFormatError("insert is not a number");
            }
            fmt += conv;
            n = std::snprintf(buf, sizeof buf, fmt.c_str(), d);
            break;
        }
        case 's':
        case 'S': {
            if (!std::holds_alternative<std::string>(v))
                throw MessageFormatError("insert is not a text");
            const std::string& s = std::get<std::string>(v);
            // With no flags, width or precision the text is returned whole, so a long text is
            // never cut to the fixed buffer's size.
            if (flags.empty() && width.empty() && precision.empty())
                return s;
            fmt += 's';
            // The first snprintf only measures. The string is then sized for the result plus the
            // terminator snprintf writes, and trimmed back to the measured length.
            int needed = std::snprintf(nullptr, 0, fmt.c_str(), s.c_str());
            if (needed < 0)
                throw MessageFormatError("bad insert");
            std::string out(size_t(needed) + 1, '\0');
            std::snprintf(out.data(), out.size(), fmt.c_str(), s.c_str());
            out.resize(size_t(needed));
            return out;
        }
        default:
            throw MessageFormatError("bad insert conversion");
    }
    if (n < 0)
        throw MessageFormatError("bad insert");
    // snprintf returns the length the full result would have, so a result of 512 characters or
    // more is cut to the 511 that fit in buf.
    return std::string(buf, std::min<size_t>(size_t(n), sizeof buf - 1));
}

// A bare insert prints a text as it is, an integer in decimal and a double with "%g". So 2.5 gives
// "2.5" and 1e20 gives "1e+20".
std::string InsertAsText(const MessageArg& arg) {
    const auto& v = arg.value();
    if (std::holds_alternative<std::string>(v))
        return std::get<std::string>(v);
    // The Windows formatter takes a bare insert as a text; a number there is a caller's
    // mistake that we show as the number instead of reading memory behind it.
    if (std::holds_alternative<int64_t>(v))
        return std::to_string(std::get<int64_t>(v));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", std::get<double>(v));
    return buf;
}

}  // namespace

// Returns a copy, so the caller may change it freely.
std::string LoadResourceString(int id) {
    auto it = StringTable().find(id);
    return std::string(it == StringTable().end() ? kMissing : it->second);
}

// Walks the format once, copying plain characters and handling each percent sign together with the
// character after it. For example, "Converting page %1!d!/%2!d! of file %3..." with {3, 10,
// "a.pdf"} gives "Converting page 3/10 of file a.pdf...".
std::string FormatMessageText(std::string_view format, std::initializer_list<MessageArg> args) {
    std::string out;
    const MessageArg* values = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (++i >= format.size())
            break;  // a lone percent sign at the end is dropped
        c = format[i];
        if (c >= '1' && c <= '9') {
            int index = c - '0';
            // At most two digits form the index, so "%123" is insert 12 followed by the character
            // 3.
            if (i + 1 < format.size() && IsDigit(format[i + 1]))
                index = index * 10 + (format[++i] - '0');
            // An index past the last value throws: "%2" with one value fails. Values beyond the
            // highest index used are simply ignored.
            if (index > int(args.size()))
                throw MessageFormatError("insert without a value");
            const MessageArg& arg = values[index - 1];
            // A '!' right after the index starts a conversion that runs to the next '!', and the
            // loop resumes after that closing mark. "%1!" with no second mark throws.
            if (i + 1 < format.size() && format[i + 1] == '!') {
                size_t end = format.find('!', i + 2);
                if (end == std::string_view::npos)
                    throw MessageFormatError("unterminated insert");
                out += FormatInsert(format.substr(i + 2, end - i - 2), arg);
                i = end;
            } else {
                out += InsertAsText(arg);
            }
        } else if (c == '0') {
            // "%0" ends the output there and drops everything after it.
            break;
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 't') {
            out += '\t';
        } else {
            out += c;  // "%%", "%.", "%!", "% " and the like give the character itself
        }
    }
    return out;
}

// A missing id gives kMissing without looking at args. A format that fills to nothing, such as one
// that begins with "%0", throws instead of returning an empty text.
std::string FormatResourceString(int id, std::initializer_list<MessageArg> args) {
    auto it = StringTable().find(id);
    if (it == StringTable().end())
        return std::string(kMissing);
    std::string text = FormatMessageText(it->second, args);
    if (text.empty())
        throw MessageFormatError("empty message");
    return text;
}

std::string SystemErrorText(int error) {
    // Created once, on the first call. If newlocale fails it yields a null locale, and strerror,
    // which depends on the current locale, is used instead.
    static locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (c_locale)
        return ::strerror_l(error, c_locale);
    return std::strerror(error);
}

// A high surrogate followed by a low one is joined into one code point; any other surrogate
// becomes U+FFFD. For example, 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
// written as the four bytes F0 9F 98 80.
std::string WideToUtf8(std::u16string_view text) {
    std::string out;
    // The reserve is only a lower bound, since each unit gives at least one byte.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Only the lead bytes 0xC2 to 0xF4 start a sequence. A stray continuation byte and the leads 0xC0,
// 0xC1 and 0xF5 to 0xFF each give one U+FFFD and advance one byte.
std::u16string Utf8ToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint8_t b = uint8_t(text[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xF4) {
            // The lead fixes the length, and the mask keeps its payload bits. For example, 0xC3
            // gives need 2 and payload 0x03, so C3 A9 decodes to 0xE9.
            size_t need = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            uint32_t v = b & (0xFF >> (need + 1));
            size_t k = 1;
            for (; k < need && i + k < text.size(); ++k) {
                uint8_t t = uint8_t(text[i + k]);
                if ((t & 0xC0) != 0x80)
                    break;
                v = (v << 6) | (t & 0x3F);
            }
            // A complete sequence is consumed whole even when its value is rejected. An overlong
            // form (E0 80 80 gives 0, below 0x800), a surrogate value or a value above 0x10FFFF
            // yields one U+FFFD.
            if (k == need) {
                static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
                if (v >= kMin[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                    cp = v;
                len = need;
            } else {
                // A sequence cut short by a non-continuation byte or by the end of input gives one
                // U+FFFD for the lead and the continuation bytes read. The byte that stopped it is
                // decoded next.
                len = k;
            }
        }
        i += len;
        // Code points above U+FFFF become a surrogate pair, the reverse of the joining in
        // WideToUtf8.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string CutUtf8(std::string text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    // When the text is too long, text[maxBytes] exists and is the first byte dropped. Stepping
    // back over continuation bytes puts the cut before a lead byte, so a sequence is kept or
    // dropped whole. For example, "é" (C3 A9) with maxBytes 1 gives an empty text.
    size_t n = maxBytes;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
        --n;
    text.resize(n);
    return text;
}

void ExchangeIntAsText(std::string& text, int& value, bool toInt) {
    if (toInt) {
        // atoi accepts leading blanks and a sign and stops at the first other character, so "12px"
        // gives 12.
        value = std::atoi(text.c_str());
    } else {
        text = std::to_string(value);
    }
}

}  // namespace orvel
