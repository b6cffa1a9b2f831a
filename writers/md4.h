// The MD4 message digest (RFC 1320), used as the identifier of the pictures of a drawing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvel::writers {

class MD4 {
public:
    using Digest = std::array<uint8_t, 16>;

    MD4() { Reset(); }
    void Reset();
    void Update(std::span<const uint8_t> data);
    // The digest of everything given since Reset: the four state words, little-endian.
    Digest Finish();

    // Digest of `data` into `out`. False, with `out` untouched, for empty data.
    static bool ComputeDigest(std::span<const uint8_t> data, Digest& out);

private:
    void Transform(const uint8_t block[64]);

    std::array<uint32_t, 4> state_{};
    uint64_t length_ = 0;  // bytes digested
    std::array<uint8_t, 64> buffer_{};
};

}  // namespace orvel::writers
