#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel {
namespace {

TEST(FormatMessageTextTest, InsertsAndEscapes) {
    struct Case {
        const char* format;
        std::string expected;
    };
    const Case cases[] = {
        {"%1 already exists.", "a.doc already exists."},
        {"%2 and %1", "42 and a.doc"},
        {"page %2!d!/%3!d!", "page 42/-7"},
        {"%2!04d!|%2!x!|%2!X!|%2!-5d!|", "0042|2a|2A|42   |"},
        {"%3!u!", "4294967289"},  // a negative 32-bit number shown unsigned
        {"%1!s!", "a.doc"},
        {"%1!10s!", "     a.doc"},
        {"100%% done", "100% done"},
        {"%2!d!%% of %1...", "42% of a.doc..."},
        {"a%nb%tc%rd", "a\nb\tc\rd"},
        {"cut%0 here", "cut"},
        {"%. %! %\\", ". ! \\"},
        {"%4 %5", "1.5 10"},
        {"%4!.2f!", "1.50"},
        {"%6", "50%"},  // an insert's own percent sign is not formatted again
        {"no inserts", "no inserts"},
        {"%10%1", "a.doca.doc"},  // "%10" is insert ten
    };
    for (const Case& c : cases) {
        // Inserts are numbered from 1: %1 "a.doc", %2 42, %3 -7, %4 1.5, %5 10, %6 "50%", and %10
        // "a.doc" again. This shows that "%10" is read as one two-digit insert, not as %1 followed
        // by "0". For "%3!u!", -7 as an unsigned 32-bit value is 4294967296 - 7 = 4294967289.
        EXPECT_EQ(FormatMessageText(c.format, {"a.doc", 42, -7, 1.5, 10, "50%", 7, 8, 9, "a.doc"}),
                  c.expected)
            << c.format;
    }
}

TEST(FormatMessageTextTest, BadFormatsThrow) {
    // Each format is refused for its own reason: an insert past the two values, a number spec on
    // text, a string spec on a number, an unknown type letter, an unclosed spec, and a star width.
    const char* bad[] = {"%3", "%1!d!", "%2!s!", "%1!q!", "%1!d", "%2!*d!"};
    for (const char* f : bad) {
        EXPECT_THROW(FormatMessageText(f, {"text", 5}), MessageFormatError) << f;
    }
}

TEST(ResourceStringTest, TableEntriesAndMissingOnes) {
    EXPECT_EQ(LoadResourceString(12), "Could not initialize APDFL. Exiting.");
    EXPECT_EQ(LoadResourceString(99999), "???");
    EXPECT_EQ(FormatResourceString(99999, {"x"}), "???");
    EXPECT_EQ(FormatResourceString(24, {".TIFF"}),
              "Error while converting to .TIFF. Please contact us.");
    EXPECT_EQ(FormatResourceString(22, {kProductName}), "About Orvel PDF Creator Pro");
    EXPECT_EQ(FormatResourceString(32, {"/out/a.doc"}),
              "/out/a.doc already exists.\nDo you want to replace it?");
    EXPECT_EQ(FormatResourceString(53, {37, "scan.pdf"}),
              "Performing OCR. Recognized 37% of scan.pdf...");
    EXPECT_EQ(FormatResourceString(52, {2, 10, "a.pdf"}), "Converting page 2/10 of file a.pdf...");
    EXPECT_EQ(FormatResourceString(38, {"a.pdf"}), "Converting file \"a.pdf\"...");
    EXPECT_EQ(FormatResourceString(314, {3}), "3 files were converted");
    // An insert without a value is an error, not a read past the values.
    EXPECT_THROW(FormatResourceString(31, {"a"}), MessageFormatError);
}

// Malformed UTF-8 becomes U+FFFD: one per byte for the overlong form, but one for a whole encoded
// surrogate or a cut sequence. A lone UTF-16 surrogate becomes the three-byte encoding of U+FFFD.
TEST(Utf8Test, RoundTripsAndRepairsMalformedInput) {
    const std::u16string wide = u"a\u00e9\u20ac\U0001F600z";
    const std::string utf8 = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";
    EXPECT_EQ(WideToUtf8(wide), utf8);
    EXPECT_EQ(Utf8ToWide(utf8), wide);
    EXPECT_EQ(Utf8ToWide("a\xff"
                         "b"),
              u"a\ufffdb");
    EXPECT_EQ(Utf8ToWide("\xc3"), u"\ufffd");            // cut sequence
    EXPECT_EQ(Utf8ToWide("\xc0\xaf"), u"\ufffd\ufffd");  // overlong
    EXPECT_EQ(Utf8ToWide("\xed\xa0\x80"), u"\ufffd");    // an encoded surrogate
    EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");  // lone surrogate
    // CutUtf8 keeps at most the given number of bytes without splitting a sequence. With a limit
    // of 2, the two-byte sequence starting at byte 1 would be split, so it is dropped whole and
    // "a" is left. A limit past the end returns the text unchanged.
    EXPECT_EQ(CutUtf8("a\xc3\xa9", 2), "a");
    EXPECT_EQ(CutUtf8("abc", 5), "abc");
}

TEST(ExchangeTest, BothDirections) {
    // With the flag true, ExchangeValue copies the first argument into the second; with it false,
    // it copies the second into the first. ExchangeIntAsText does the same between text and an
    // int, parsing "123" one way and writing "-4" the other.
    int32_t page = 1, block = 2;
    ExchangeValue(page, block, true);
    EXPECT_EQ(block, 1);
    block = 5;
    ExchangeValue(page, block, false);
    EXPECT_EQ(page, 5);
    std::string text = "123";
    int v = 0;
    ExchangeIntAsText(text, v, true);
    EXPECT_EQ(v, 123);
    v = -4;
    ExchangeIntAsText(text, v, false);
    EXPECT_EQ(text, "-4");
}

}  // namespace
}  // namespace orvel
