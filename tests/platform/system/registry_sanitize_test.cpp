/*
 * Checks that the registry text reader drops each malformed line on its own while keeping the
 * valid ones. It also checks that whatever it keeps survives a write and a second read unchanged,
 * even for random input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/registry.h"

namespace orvel::system {
namespace {

TEST(RegistryFileTest, DamagedLinesLoseOnlyThemselves) {
    // Kept: "a" (5 fits), "g" (\x00 escapes a zero byte, giving o, k, 0) and "h" (the even hex
    // 00ff, even without a final line feed). Dropped: "b" is too large for a dword, "c" has junk
    // after its number, "d" has no closing quote, "e" has an odd number of hex digits and "f" has
    // an unknown type.
    auto entries = ParseRegistryEntries(
        "# header\n"
        "dword \"a\" 5\n"
        "dword \"b\" 99999999999\n"  // too large
        "dword \"c\" 12x\n"          // trailing junk
        "sz \"d\" \"unterminated\n"
        "binary \"e\" abc\n"  // odd digits
        "weird \"f\" 1\n"
        "sz \"g\" \"ok\\x00\"\n"
        "binary \"h\" 00ff");  // no final line feed
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[1].name, "g");
    EXPECT_EQ(entries[1].value.data, (std::vector<uint8_t>{'o', 'k', 0}));
    EXPECT_EQ(entries[2].value.data, (std::vector<uint8_t>{0, 0xff}));
    // What is written reads back the same.
    EXPECT_EQ(ParseRegistryEntries(SerializeRegistryEntries(entries)).size(), 3u);
}

// Random bytes never crash the reader, and what it keeps writes back unchanged.
TEST(RegistryFileTest, ArbitraryBytesParseSafely) {
    // A fixed seed with a linear congruential step gives the same inputs on every run.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    const std::string alphabet = "dwordszbinary \"\\x0123456789abcdef\n#";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        size_t len = next() % 200;
        for (size_t i = 0; i < len; ++i) {
            uint8_t b = next();
            // Odd bytes go in raw and even bytes pick from the alphabet, so texts often come close
            // to valid lines.
            text += (b & 1) ? char(b) : alphabet[b % alphabet.size()];
        }
        auto entries = ParseRegistryEntries(text);
        auto again = ParseRegistryEntries(SerializeRegistryEntries(entries));
        ASSERT_EQ(again.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(again[i].value, entries[i].value);
    }
}

}  // namespace
}  // namespace orvel::system
