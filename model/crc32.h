// CRC-32 used to check the glyph database and to key path data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvel::model {

// The reflected CRC-32 polynomial 0xEDB88320, started at 0xFFFFFFFF and returned
// WITHOUT the final inversion (so "123456789" gives 0x340BC6D9, not 0xCBF43926).
// Stored check values and path keys depend on this exact form.
std::uint32_t Crc32(const void* data, std::size_t length);

inline std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    return Crc32(bytes.data(), bytes.size());
}

}  // namespace orvel::model
