/*
 * Converts a GUID between its text form, its four fields and the 16 bytes files store. Parse reads
 * the hex digits in text order into the fields, so data1 to data3 come out as written; ToBytes
 * then puts those three fields little-endian, and WriteTo appends ToBytes' result to a ByteBuffer.
 */
#include "platform/storage/guid.h"

#include <cstdio>

#include "platform/system/hex_digit.h"

namespace orvel::storage {

std::optional<Guid> Guid::Parse(std::string_view text) {
    // A braced form is cut to its 36 inner characters; any other text must already be 36
    // characters long.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return std::nullopt;
    }
    uint8_t bytes[16];
    size_t n = 0;
    // The groups hold 8, 4, 4, 4 and 12 digits, so each pair of digits falls inside one group and
    // never straddles a dash.
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '-') {
            ++i;
            continue;
        }
        const int hi = system::HexDigitValue(text[i]);
        const int lo = i + 1 < text.size() ? system::HexDigitValue(text[i + 1]) : -1;
        if (hi < 0 || lo < 0 || n >= 16) {
            return std::nullopt;
        }
        bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    if (n != 16) {
        return std::nullopt;
    }
    Guid g;
    // For "F29F85E0-..." the first four bytes are F2 9F 85 E0, which gives data1 0xF29F85E0.
    g.data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
              bytes[3];
    g.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) {
        g.data4[i] = bytes[8 + i];
    }
    return g;
}

std::string Guid::ToString() const {
    char buf[40];
    // The 38 characters plus the terminator fit the 40-byte buffer.
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                  data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
                  data4[6], data4[7]);
    return buf;
}

std::array<uint8_t, 16> Guid::ToBytes() const {
    std::array<uint8_t, 16> b{};
    // data1 0x00000303 becomes the bytes 03 03 00 00.
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(data1 >> (8 * i));
    for (int i = 0; i < 2; ++i)
        b[4 + i] = static_cast<uint8_t>(data2 >> (8 * i));
    for (int i = 0; i < 2; ++i)
        b[6 + i] = static_cast<uint8_t>(data3 >> (8 * i));
    for (int i = 0; i < 8; ++i)
        b[8 + i] = data4[i];
    return b;
}

void Guid::WriteTo(ByteBuffer& out) const {
    const auto b = ToBytes();
    out.WriteBytes(b.data(), b.size());
}

}  // namespace orvel::storage
