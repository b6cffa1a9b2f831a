/*
 * Converts text between UTF-8, UTF-16 and Windows code pages. The UTF conversions are built by
 * hand on DecodeUtf8, AppendUtf16 and AppendUtf8. Code-page output goes through iconv, wrapped by
 * Iconv, one character at a time, so a character the code page lacks turns into '?' without losing
 * the rest of the text. CodePageEncoder keeps one Iconv open across its calls.
 */
#include "platform/storage/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace orvel::storage {
namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when it is not valid.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + len > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and surrogates are rejected. C3 A9 gives 0xE9, but C0
    // 80 decodes to 0, which is below its minimum of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        // For U+1F600, subtracting 0x10000 leaves 0xF600, which splits into the units D83D and
        // DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// An iconv descriptor for the program's lifetime of one conversion.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Converts one whole input; false when it cannot.
    bool Convert(std::string_view in, std::string& out) {
        // Resets the shift state so that nothing from an earlier call carries over.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[16];
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        // Output longer than the 16-byte buffer fails the same way as an unconvertible character
        // does, and any input left unconverted also counts as a failure.
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft) {
            return false;
        }
        out.append(buf, sizeof buf - dstLeft);
        return true;
    }

private:
    iconv_t cd_;
};

}  // namespace

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        const size_t len = DecodeUtf8(text, i, cp);
        if (len == 0) {
            return std::nullopt;
        }
        AppendUtf16(out, cp);
        i += len;
    }
    return out;
}

std::u16string Utf8ToUtf16Lenient(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        size_t len = DecodeUtf8(text, i, cp);
        if (len == 0) {
            // An invalid byte is taken as its own code point, so a lone 0xE9 becomes U+00E9.
            cp = static_cast<unsigned char>(text[i]);
            len = 1;
        }
        AppendUtf16(out, cp);
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 joins back to 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Utf8ToCodePage(std::string_view text, uint16_t codePage) {
    // Re-encode leniently read text as clean UTF-8 first.
    const std::string clean = Utf16ToUtf8(Utf8ToUtf16Lenient(text));
    if (codePage == 65001) {
        return clean;
    }
    std::string name;
    if (codePage == 1200) {
        name = "UTF-16LE";
    } else if (codePage == 20127) {
        name = "ASCII";
    } else {
        // Other code pages use iconv's "CP" names, such as CP1252.
        name = "CP" + std::to_string(codePage);
    }
    Iconv conv(name.c_str(), "UTF-8");
    std::string out;
    for (size_t i = 0; i < clean.size();) {
        char32_t cp;
        size_t len = DecodeUtf8(clean, i, cp);
        if (len == 0) {
            len = 1;
        }
        const std::string_view one = std::string_view(clean).substr(i, len);
        // Without an iconv descriptor only ASCII characters are copied. Anything else, like a
        // failed conversion, becomes '?' below.
        if (!(conv.ok() ? conv.Convert(one, out) : (cp < 0x80 && (out.append(one), true)))) {
            if (codePage == 1200) {
                // In UTF-16LE the '?' takes two bytes.
                out.append("?\0", 2);
            } else {
                out.push_back('?');
            }
        }
        i += len;
    }
    return out;
}

// Defined here so that the header needs no iconv types; it only inherits Iconv.
class CodePageEncoder::Converter : public Iconv {
public:
    using Iconv::Iconv;
};

CodePageEncoder::CodePageEncoder(uint16_t codePage)
    : converter_(std::make_unique<Converter>(("CP" + std::to_string(codePage)).c_str(), "UTF-8")) {}

CodePageEncoder::~CodePageEncoder() = default;

unsigned char CodePageEncoder::Byte(char16_t c) {
    // A lone surrogate cannot be encoded on its own, so it gives 0.
    if (!converter_->ok() || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    std::string in;
    AppendUtf8(in, c);
    std::string out;
    // A character that takes two bytes, as in a double-byte code page, also gives 0.
    if (!converter_->Convert(in, out) || out.size() != 1) {
        return 0;
    }
    return static_cast<unsigned char>(out[0]);
}

}  // namespace orvel::storage
