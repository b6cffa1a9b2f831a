// Conversions between the program's UTF-8 strings, UTF-16 and Windows code pages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::storage {

// UTF-8 to UTF-16; std::nullopt for invalid UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// UTF-8 to UTF-16 that never fails: a byte that does not start a valid sequence becomes the
// UTF-16 unit of the same value (so Latin-1 text passes through).
std::u16string Utf8ToUtf16Lenient(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-8 to the bytes of a Windows code page (1252, 1251, ..., 65001); characters the code
// page lacks become '?'. Invalid UTF-8 is read leniently (as above).
std::string Utf8ToCodePage(std::string_view text, uint16_t codePage);

// One UTF-16 unit at a time into a single-byte Windows code page (for writers that put a
// code-page byte beside each Unicode character). Keeps its converter open.
class CodePageEncoder {
public:
    explicit CodePageEncoder(uint16_t codePage);
    ~CodePageEncoder();
    CodePageEncoder(const CodePageEncoder&) = delete;
    CodePageEncoder& operator=(const CodePageEncoder&) = delete;

    // The code page's one byte for the character; 0 when the code page lacks it or needs
    // more than one byte, and for a lone surrogate.
    unsigned char Byte(char16_t c);

private:
    class Converter;
    std::unique_ptr<Converter> converter_;
};

}  // namespace orvel::storage
