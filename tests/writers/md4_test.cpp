// MD4 against the test suite of RFC 1320.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "writers/md4.h"

namespace orvel::writers {
namespace {

// Writes each byte as two lowercase hex digits, high nibble first, to match the text form of the
// vectors.
std::string Hex(const MD4::Digest& d) {
    std::string out;
    for (uint8_t b : d) {
        static const char* digits = "0123456789abcdef";
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Views the string's bytes without copying, so the span is valid only as long as the storage
// behind `s`.
std::span<const uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Vector {
    std::string_view message;
    std::string_view digest;
};

constexpr Vector kRfc1320[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"message digest", "d9130a8164549fe818874806e1c7014b"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "043f8582f241db351ce627e153e7f0e4"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "e33b4ddc9c38f2199c3e7b164fcc0536"},
};

TEST(MD4Test, Rfc1320Vectors) {
    for (const Vector& v : kRfc1320) {
        MD4 md4;
        md4.Update(Bytes(v.message));
        EXPECT_EQ(Hex(md4.Finish()), v.digest) << "message \"" << v.message << "\"";
        // ComputeDigest returns false for no data, as the last test shows. The one-shot path is
        // therefore checked only for non-empty messages, while Update and Finish also cover the
        // empty one.
        if (!v.message.empty()) {
            MD4::Digest out{};
            EXPECT_TRUE(MD4::ComputeDigest(Bytes(v.message), out));
            EXPECT_EQ(Hex(out), v.digest);
        }
    }
}

TEST(MD4Test, PiecewiseUpdatesAcrossBlockBoundariesGiveTheSameDigest) {
    const std::string message(1000, 'x');
    MD4::Digest whole{};
    ASSERT_TRUE(MD4::ComputeDigest(Bytes(message), whole));
    // Piece sizes near 56 and 64 put piece ends on both sides of MD4's 64-byte block and its
    // 56-byte padding limit. substr shortens the last piece when 1000 is not a multiple of the
    // size.
    for (size_t piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u, 500u}) {
        MD4 md4;
        for (size_t i = 0; i < message.size(); i += piece) {
            md4.Update(Bytes(std::string_view(message).substr(i, piece)));
        }
        EXPECT_EQ(Hex(md4.Finish()), Hex(whole)) << "pieces of " << piece;
    }
    // Reset starts over.
    MD4 md4;
    md4.Update(Bytes("junk"));
    md4.Reset();
    md4.Update(Bytes("abc"));
    EXPECT_EQ(Hex(md4.Finish()), "a448017aaf21d8525fc10ae87aa6729d");
}

// The output must keep its fill, not be zeroed, when there is nothing to hash.
TEST(MD4Test, NoDataGivesFalseAndLeavesTheOutput) {
    MD4::Digest out{};
    out.fill(0xAB);
    EXPECT_FALSE(MD4::ComputeDigest({}, out));
    for (uint8_t b : out)
        EXPECT_EQ(b, 0xAB);
}

}  // namespace
}  // namespace orvel::writers
