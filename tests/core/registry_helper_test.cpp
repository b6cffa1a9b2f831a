/*
 * Checks CRegistryHelper against one registry key under each test's own isolated home. The helper
 * opens a key path in reading or writing mode. Each Exchange call then either stores its argument
 * or overwrites it from the stored value, and returns whether that worked. Tests plant raw typed
 * values through system::RegistryKey and read them back through the helper, or write through the
 * helper and inspect the raw values, so stored types and byte layouts are checked from both sides.
 */
#include "core/registry_helper.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/core/core_test_env.h"

namespace orvel {
namespace {

using system::RegistryKey;
using system::RegistryRoot;
using system::RegistryType;

// Every test uses this one key. Because home_ isolates each test, the key is absent until a test
// creates it, which the first test relies on.
constexpr char kKey[] = "Software\\Orvel Soft\\OrvelSoft PDF Printer\\PDF Profiles";

class RegistryHelperTest : public ::testing::Test {
protected:
    // Creates the key through the system layer, so a test can plant or inspect raw typed values
    // without going through CRegistryHelper.
    RegistryKey Key() { return *RegistryKey::Create(RegistryRoot::CurrentUser, kKey); }
    test::IsolatedHome home_;
};

TEST_F(RegistryHelperTest, NoKeyMeansEveryExchangeFails) {
    // With false the helper only reads, so a key that does not exist leaves it unopened.
    CRegistryHelper reader(kKey, false);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.IsWriting());
    uint32_t d = 5;
    std::string s = "keep";
    std::array<uint8_t, 4> b{1, 2, 3, 4};
    // Each failing read leaves its argument as it was, which d keeping 5 and s keeping its text
    // show.
    EXPECT_FALSE(reader.ExchangeDword("x", d));
    EXPECT_FALSE(reader.ExchangeString("x", s));
    EXPECT_FALSE(reader.ExchangeBinary("x", b));
    EXPECT_EQ(d, 5u);
    EXPECT_EQ(s, "keep");
    // Reading never creates the key.
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, kKey));
}

TEST_F(RegistryHelperTest, DwordReadsByStoredType) {
    struct Case {
        const char* what;
        RegistryType type;
        std::vector<uint8_t> data;
        bool ok;
        uint32_t expected;  // the member after the read (7 = unchanged)
    };
    // A Dword value is four little-endian bytes. A String value is parsed as decimal after leading
    // blanks and stops at the first non-digit, so " 90x" gives 90. Negative text, 4294967296 (one
    // past 32 bits), empty text and a Binary value all fail.
    const Case cases[] = {
        {"dword", RegistryType::Dword, {0x2a, 0, 0, 0}, true, 42},
        {"large dword", RegistryType::Dword, {0xff, 0xff, 0xff, 0xff}, true, 0xffffffffu},
        {"text number", RegistryType::String, {'9', 0}, true, 9},
        {"text with blanks and tail", RegistryType::String, {' ', '9', '0', 'x', 0}, true, 90},
        {"text without NUL", RegistryType::String, {'8', '0'}, true, 80},
        {"text not a number", RegistryType::String, {'a', 'b', 0}, false, 7},
        {"negative text", RegistryType::String, {'-', '1', 0}, false, 7},
        {"text past 32 bits",
         RegistryType::String,
         {'4', '2', '9', '4', '9', '6', '7', '2', '9', '6', 0},
         false,
         7},
        {"empty text", RegistryType::String, {}, false, 7},
        {"binary", RegistryType::Binary, {1, 0, 0, 0}, false, 7},
    };
    auto key = Key();
    for (const Case& c : cases)
        ASSERT_TRUE(key.Set(c.what, c.type, c.data));
    CRegistryHelper reader(kKey, false);
    ASSERT_TRUE(reader.IsOpen());
    for (const Case& c : cases) {
        uint32_t v = 7;
        EXPECT_EQ(reader.ExchangeDword(c.what, v), c.ok) << c.what;
        EXPECT_EQ(v, c.expected) << c.what;
    }
    uint32_t v = 7;
    // An absent value fails like a bad one and leaves v alone.
    EXPECT_FALSE(reader.ExchangeDword("missing", v));
    EXPECT_EQ(v, 7u);
}

TEST_F(RegistryHelperTest, WritesKeepTypes) {
    {
        // The writer lives only in this block, so it is gone before the raw values are read back
        // below.
        CRegistryHelper writer(kKey, true);
        ASSERT_TRUE(writer.IsOpen());
        EXPECT_TRUE(writer.IsWriting());
        int32_t i = -2;
        bool flag = true;
        std::string text = "Title";
        std::string empty;
        std::array<uint8_t, 64> block{};
        block[0] = 0xAA;
        block[63] = 0x55;
        EXPECT_TRUE(writer.ExchangeInt("[0] JPEG Quality", i));
        EXPECT_TRUE(writer.ExchangeBool("Printing", flag));
        EXPECT_TRUE(writer.ExchangeString("[0] Title", text));
        EXPECT_TRUE(writer.ExchangeString("[0] Author", empty));
        EXPECT_TRUE(writer.ExchangeBinary("Passwd1", block));
    }
    auto key = Key();
    // -2 is stored as a Dword in two's complement, little-endian, giving fe ff ff ff. The bool
    // becomes the Dword 1. Strings keep their terminating NUL, so an empty string is a single zero
    // byte.
    EXPECT_EQ(*key.Query("[0] JPEG Quality"),
              (system::RegistryValue{RegistryType::Dword, {0xfe, 0xff, 0xff, 0xff}}));
    EXPECT_EQ(*key.Query("Printing"), (system::RegistryValue{RegistryType::Dword, {1, 0, 0, 0}}));
    EXPECT_EQ(*key.Query("[0] Title"),
              (system::RegistryValue{RegistryType::String, {'T', 'i', 't', 'l', 'e', 0}}));
    EXPECT_EQ(*key.Query("[0] Author"), (system::RegistryValue{RegistryType::String, {0}}));
    EXPECT_EQ(key.Query("Passwd1")->data.size(), 64u);

    CRegistryHelper reader(kKey, false);
    int32_t i = 0;
    bool flag = false;
    // author starts as x to show that an empty stored string really overwrites it.
    std::string text, author = "x";
    std::array<uint8_t, 64> block{};
    EXPECT_TRUE(reader.ExchangeInt("[0] JPEG Quality", i));
    EXPECT_TRUE(reader.ExchangeBool("Printing", flag));
    EXPECT_TRUE(reader.ExchangeString("[0] Title", text));
    EXPECT_TRUE(reader.ExchangeString("[0] Author", author));
    EXPECT_TRUE(reader.ExchangeBinary("Passwd1", block));
    EXPECT_EQ(i, -2);
    EXPECT_TRUE(flag);
    EXPECT_EQ(text, "Title");
    EXPECT_EQ(author, "");
    EXPECT_EQ(block[0], 0xAA);
    EXPECT_EQ(block[63], 0x55);
}

TEST_F(RegistryHelperTest, StringAndBinaryReadsNeedTheirType) {
    auto key = Key();
    key.SetDword("number", 5);
    // A String with an inner NUL reads only up to that NUL, giving "a". A String with no bytes
    // reads as an empty string and succeeds, unlike empty text read as a Dword.
    key.Set("inner nul", RegistryType::String, std::vector<uint8_t>{'a', 0, 'b', 0});
    key.Set("empty", RegistryType::String, std::vector<uint8_t>{});
    key.Set("Passwd1", RegistryType::Binary, std::vector<uint8_t>(60, 1));
    key.SetString("text", "abc");
    CRegistryHelper reader(kKey, false);
    std::string s = "keep";
    EXPECT_FALSE(reader.ExchangeString("number", s));
    EXPECT_EQ(s, "keep");
    EXPECT_TRUE(reader.ExchangeString("inner nul", s));
    EXPECT_EQ(s, "a");
    s = "keep";
    EXPECT_TRUE(reader.ExchangeString("empty", s));
    EXPECT_EQ(s, "");
    // A binary read needs exactly the size asked for.
    std::array<uint8_t, 64> block{};
    block.fill(9);
    // The stored 60 bytes do not match the 64 asked for, so the read fails and block keeps its
    // fill of 9.
    EXPECT_FALSE(reader.ExchangeBinary("Passwd1", block));
    EXPECT_EQ(block[0], 9);
    std::array<uint8_t, 4> four{};
    EXPECT_FALSE(reader.ExchangeBinary("text", four));
    // number is a Dword of exactly four bytes and is still refused, so the type is checked and not
    // only the size.
    EXPECT_FALSE(reader.ExchangeBinary("number", four));
}

}  // namespace
}  // namespace orvel
