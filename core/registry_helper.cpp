/*
 * Wraps one registry key, created when writing and opened when reading, behind exchange calls that
 * either store a member or load it back. The same routine can therefore save and restore a set of
 * settings by flipping the write flag. Reading checks the stored type and size before touching the
 * member and leaves it unchanged on any mismatch.
 */
#include "core/registry_helper.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace orvel {

using system::RegistryKey;
using system::RegistryType;

namespace {
// "%u" reading: leading blanks, then decimal digits; what follows the digits is ignored.
// Negative numbers and numbers past 32 bits do not parse.
std::optional<uint32_t> ParseUnsigned(std::string_view text) {
    // Skips blanks as isspace does in the C locale: space, and tab through carriage return.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    // One '+' is accepted, as %u accepts it; a '-' leaves no digits to read, so parsing fails.
    if (i < text.size() && text[i] == '+')
        ++i;
    size_t start = i;
    uint64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + uint64_t(text[i] - '0');
        // Checked after each digit, so "4294967296" fails at its last digit instead of wrapping;
        // uint64_t cannot overflow first, since v stays at most 0xFFFFFFFF times 10 plus 9.
        if (v > 0xFFFFFFFFull)
            return std::nullopt;
        ++i;
    }
    // No digit after the blanks and sign, as for "" or "abc", gives no number.
    if (i == start)
        return std::nullopt;
    return uint32_t(v);
}
}  // namespace

CRegistryHelper::CRegistryHelper(std::string_view subkey, system::RegistryRoot root, bool write)
    : write_(write),
      key_(write ? RegistryKey::Create(root, subkey) : RegistryKey::Open(root, subkey)) {}

bool CRegistryHelper::ExchangeDword(std::string_view name, uint32_t& value) {
    if (!key_)
        return false;
    if (write_)
        return key_->SetDword(name, value);
    auto v = key_->Query(name);
    if (!v)
        return false;
    if (v->type == RegistryType::Dword && v->data.size() == 4) {
        const auto& d = v->data;
        // Assembled low byte first, so the bytes 78 56 34 12 give 0x12345678.
        value = d[0] | (d[1] << 8) | (d[2] << 16) | (uint32_t(d[3]) << 24);
        return true;
    }
    if (v->type == RegistryType::String) {
        std::string_view text(reinterpret_cast<const char*>(v->data.data()), v->data.size());
        // A stored string may or may not end with a NUL; either way the text is cut at its first
        // NUL.
        text = text.substr(0, text.find('\0'));
        if (auto n = ParseUnsigned(text)) {
            value = *n;
            return true;
        }
    }
    return false;
}

bool CRegistryHelper::ExchangeInt(std::string_view name, int32_t& value) {
    // The bits pass through unchanged, so -1 is written as 0xFFFFFFFF and reads back as -1.
    uint32_t v = uint32_t(value);
    if (!ExchangeDword(name, v))
        return false;
    value = int32_t(v);
    return true;
}

bool CRegistryHelper::ExchangeBool(std::string_view name, bool& value) {
    // Writes 1 or 0; on reading, any non-zero DWORD or numeric string gives true.
    uint32_t v = value ? 1 : 0;
    if (!ExchangeDword(name, v))
        return false;
    value = v != 0;
    return true;
}

bool CRegistryHelper::ExchangeString(std::string_view name, std::string& value) {
    if (!key_)
        return false;
    if (write_)
        return key_->SetString(name, value);
    auto v = key_->Query(name);
    if (!v || v->type != RegistryType::String)
        return false;
    std::string_view text(reinterpret_cast<const char*>(v->data.data()), v->data.size());
    value = std::string(text.substr(0, text.find('\0')));
    return true;
}

bool CRegistryHelper::ExchangeBinary(std::string_view name, std::span<uint8_t> bytes) {
    if (!key_)
        return false;
    if (write_)
        return key_->Set(name, RegistryType::Binary, bytes);
    auto v = key_->Query(name);
    // A size mismatch fails before copying, so the caller's buffer is never partly filled.
    if (!v || v->type != RegistryType::Binary || v->data.size() != bytes.size())
        return false;
    std::copy(v->data.begin(), v->data.end(), bytes.begin());
    return true;
}

}  // namespace orvel
