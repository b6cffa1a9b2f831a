#include "model/crc32.h"

#include <zlib.h>

namespace orvel::model {

// zlib's CRC-32 (the same polynomial and start), without its final inversion.
std::uint32_t Crc32(const void* data, std::size_t length) {
    const auto crc = ::crc32_z(0L, static_cast<const Bytef*>(data), length);
    return ~static_cast<std::uint32_t>(crc);
}

}  // namespace orvel::model
