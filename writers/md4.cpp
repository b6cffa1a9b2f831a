/*
 * Computes an MD4 digest incrementally. Reset sets the four chaining words, and Update feeds bytes
 * through the 64-byte buffer_ into Transform one block at a time. Finish appends padding and the
 * 64-bit bit length, then reads the state out little-endian. length_ counts every byte fed in, and
 * its value modulo 64 is how much of buffer_ is in use, so Finish routes its padding through
 * Update too. ComputeDigest runs the whole sequence over a single buffer.
 */
#include "writers/md4.h"

#include <algorithm>
#include <cstring>

namespace orvel::writers {
namespace {

// The shifts used here run from 3 to 19, so 32 - n never reaches 32, which would be an undefined
// shift.
constexpr uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}
// For each bit, chooses y where x is 1 and z where x is 0.
constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (~x & z);
}
// Each bit is set where at least two of the three inputs have it set.
constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (x & z) | (y & z);
}
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}

}  // namespace

void MD4::Reset() {
    state_ = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    length_ = 0;
    buffer_.fill(0);
}

void MD4::Transform(const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Words are read little-endian, so the result does not depend on host byte order.
        x[i] = uint32_t{block[4 * i]} | (uint32_t{block[4 * i + 1]} << 8) |
               (uint32_t{block[4 * i + 2]} << 16) | (uint32_t{block[4 * i + 3]} << 24);
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

    // Round 1.
    static constexpr int kS1[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; ++i) {
        const uint32_t t = Rotl(a + F(b, c, d) + x[i], kS1[i % 4]);
        // The registers rotate roles each step: the new value becomes b and the old b, c and d
        // move one place along.
        a = d, d = c, c = b, b = t;
    }
    // Round 2.
    static constexpr int kS2[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; ++i) {
        // Takes the message words column by column, 0, 4, 8, 12, 1, 5 and so on.
        const int k = (i % 4) * 4 + i / 4;
        const uint32_t t = Rotl(a + G(b, c, d) + x[k] + 0x5A827999, kS2[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    // Round 3.
    static constexpr int kS3[4] = {3, 9, 11, 15};
    static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
        const uint32_t t = Rotl(a + H(b, c, d) + x[kOrder3[i]] + 0x6ED9EBA1, kS3[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    // The block's result is added to the state it started from, not stored in its place.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void MD4::Update(std::span<const uint8_t> data) {
    // For example, with 10 bytes buffered and 100 arriving, 54 fill the buffer and one block is
    // transformed. No full block remains, so the last 46 bytes are buffered, matching 110 % 64.
    size_t used = static_cast<size_t>(length_ % 64);
    length_ += data.size();
    size_t i = 0;
    if (used > 0) {
        const size_t take = std::min(data.size(), 64 - used);
        std::memcpy(buffer_.data() + used, data.data(), take);
        i = take;
        used += take;
        if (used < 64) {
            return;
        }
        Transform(buffer_.data());
    }
    for (; i + 64 <= data.size(); i += 64) {
        Transform(data.data() + i);
    }
    if (i < data.size()) {
        std::memcpy(buffer_.data(), data.data() + i, data.size() - i);
    }
}

MD4::Digest MD4::Finish() {
    // The bit count is taken before padding, since the Update calls below add to length_.
    const uint64_t bits = length_ * 8;
    uint8_t pad[72] = {0x80};
    const size_t used = static_cast<size_t>(length_ % 64);
    // Pads to 56 modulo 64 so the 8 length bytes finish a block. Used 55 needs just the 0x80 byte,
    // while used 56 needs 64 bytes and spills into a second block.
    const size_t padLength = used < 56 ? 56 - used : 120 - used;
    Update({pad, padLength});
    uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i) {
        lengthBytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    Update({lengthBytes, 8});
    Digest out;
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 4; ++i) {
            out[4 * w + i] = static_cast<uint8_t>(state_[w] >> (8 * i));
        }
    }
    return out;
}

bool MD4::ComputeDigest(std::span<const uint8_t> data, Digest& out) {
    // Empty input returns false and leaves out unchanged.
    if (data.empty()) {
        return false;
    }
    MD4 md4;
    md4.Update(data);
    out = md4.Finish();
    return true;
}

}  // namespace orvel::writers
