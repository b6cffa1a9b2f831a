// Hostile PDF functions and font data: random calculator programs, damaged
// Type 1 encodings and font programs must fail cleanly (with the layer's
// error or a default), never crash or read outside their buffers.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/pdf/error.h"
#include "platform/pdf/font.h"
#include "platform/pdf/font_program.h"
#include "platform/pdf/function.h"

namespace orvel::pdf {
namespace {

// Builds 5000 programs from one fixed word list with a seeded generator, so every run sees the
// same programs. Each program must either compile and evaluate, or throw Error. A crash or any
// other exception fails the test.
TEST(HostileFunctions, RandomCalculatorPrograms) {
    // Braces appear twice each so that nesting and stray closers come up often, and 1e308 lets a
    // multiplication overflow a double.
    const char* words[] = {
        "add",  "sub",   "mul",   "div",  "idiv",   "mod", "neg", "abs",  "dup",      "exch", "pop",
        "copy", "index", "roll",  "if",   "ifelse", "{",   "}",   "{",    "}",        "1",    "0",
        "-1",   "2.5",   "1e308", "true", "false",  "and", "or",  "not",  "bitshift", "sqrt", "ln",
        "exp",  "cvi",   "cvr",   "atan", "gt",     "eq",  "100", "-100", "32"};
    std::mt19937 random(99);
    int compiled = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string program = "{";
        // The program holds 1 to 40 words, and the outer braces are always present, so the text is
        // never empty.
        int n = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i) {
            program += ' ';
            program += words[random() % std::size(words)];
        }
        program += " }";
        try {
            // Domain and range each hold two pairs, so the function takes two inputs and must give
            // two outputs.
            auto f = PdfFunction::Calculator({-10, 10, -10, 10}, {-1e9, 1e9, -1e9, 1e9}, program);
            ++compiled;
            try {
                // An Error while running is accepted; only a result of the wrong size fails.
                auto out = f->Evaluate(std::vector<double>{0.5, -3});
                ASSERT_EQ(out.size(), 2u);
            } catch (const Error&) {
            }
        } catch (const Error&) {
        }
    }
    // This floor keeps the test from passing when nearly every program is refused at compile time
    // and Evaluate is never reached.
    EXPECT_GT(compiled, 100);
}

// Tries every listed sample width with 1 to 3 samples per input over one 64-byte buffer. Wherever
// construction succeeds, outputs must stay in the range [0,1], even for inputs outside the domain.
TEST(HostileFunctions, SampledEdgeSizes) {
    std::vector<uint8_t> data(64, 0xA5);
    for (int bps : {1, 2, 4, 8, 12, 16, 24, 32}) {
        for (int size : {1, 2, 3}) {
            try {
                // A 3 x 3 table of two outputs at 32 bits needs 9 * 2 * 4 = 72 bytes, more than
                // the 64 given, so a throw here is accepted.
                auto f = PdfFunction::Sampled({0, 1, 0, 1}, {0, 1, 0, 1}, {size, size}, bps, data);
                // The inputs -1 and 2 lie outside the domain, and the pair (x, 1 - x) moves both
                // inputs at once.
                for (double x : {-1.0, 0.0, 0.3, 1.0, 2.0}) {
                    auto out = f->Evaluate(std::vector<double>{x, 1 - x});
                    for (double v : out)
                        EXPECT_TRUE(v >= 0 && v <= 1);
                }
            } catch (const Error&) {
            }
        }
    }
}

TEST(HostileFontData, DamagedType1EncodingsAndPrograms) {
    const std::string valid =
        "%!PS-AdobeFont-1.0: Test\n/FontName /Test def\n/Encoding 256 array\n"
        "0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\ndup 66 /B put\n"
        "readonly def\ncurrentfile eexec\n";
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text = valid;
        for (int e = 0; e < 4; ++e) {
            // Each round makes up to four edits, each either overwriting one byte with any value
            // or erasing 1 to 10 bytes.
            std::size_t at = random() % text.size();
            if (random() % 2) {
                text[at] = static_cast<char>(random() % 256);
            } else {
                text.erase(at, 1 + random() % 10);
            }
            // Editing stops on empty text, because the next `% text.size()` would divide by zero.
            if (text.empty())
                break;
        }
        // Both results are thrown away; these rounds only check that parsing returns without
        // crashing.
        std::vector<uint8_t> bytes(text.begin(), text.end());
        (void)ParseType1Encoding(bytes);
        (void)ReadBuiltinEncoding(bytes);
    }
    // The unedited text must still parse, with code 65 named A.
    std::vector<uint8_t> bytes(valid.begin(), valid.end());
    auto names = ParseType1Encoding(bytes);
    ASSERT_TRUE(names);
    EXPECT_EQ((*names)[65], "A");
    // Codes above 255 and overlong numbers are ignored.
    std::string odd = "/Encoding 256 array dup 300 /X put dup 99999 /Y put dup 7 /Z put def";
    // Index 300 % 256 = 44 must stay empty, so a code above 255 is dropped, not wrapped into the
    // table. Code 7 still gets Z after the two dropped entries.
    names = ParseType1Encoding(std::vector<uint8_t>(odd.begin(), odd.end()));
    ASSERT_TRUE(names);
    EXPECT_EQ((*names)[7], "Z");
    EXPECT_EQ((*names)[300 % 256], "");
}

TEST(HostileFontData, MutatedFontDictionaries) {
    const std::string dicts[] = {
        "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [<< "
        "/Subtype /CIDFontType2 /DW 1000 /W [1 [500 600] 10 20 300] /DW2 [880 -1000] "
        "/W2 [1 [-900 250 880]] /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> >>] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 34 "
        "/Widths [278 278 355] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences "
        "[32 /space /uni00E9 40 /u1F600] >> >>",
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /Widths [1 2] "
        "/FirstChar 250 /Encoding << /Differences [255 /a /b] >> >>",
    };
    std::mt19937 random(3);
    // These fixed bytes go to Decode for every mutated font, so each font has codes to map and
    // measure.
    const uint8_t bytes[] = {0x00, 0x41, 0xFF, 0xFF, 0x20};
    for (int round = 0; round < 3000; ++round) {
        // `round % 3` takes the three dictionaries in turn.
        std::string text = dicts[round % 3];
        for (int e = 0; e < 3; ++e) {
            std::size_t at = random() % text.size();
            // An edit either puts a PDF syntax character in place of one byte, erases 1 to 6
            // bytes, or inserts 9999999999, which exceeds both the 32-bit signed and unsigned
            // ranges.
            switch (random() % 3) {
                case 0:
                    text[at] = "0123456789-[]<>/ .e"[random() % 19];
                    break;
                case 1:
                    text.erase(at, 1 + random() % 6);
                    break;
                default:
                    text.insert(at, "9999999999");
                    break;
            }
            if (text.empty())
                break;
        }
        CosObject dict;
        try {
            // Text that no longer parses is skipped, so only parseable dictionaries reach
            // Font::FromCos.
            dict = CosObject::Parse(text);
        } catch (const std::exception&) {
            continue;
        }
        try {
            // Each code is asked for its width, Unicode and vertical metrics. An Error anywhere is
            // accepted; any other exception fails the test.
            auto font = Font::FromCos(dict);
            for (const CharCode& code : font->Decode(bytes)) {
                (void)font->Width(code);
                (void)font->Unicode(code);
                (void)font->Vertical(code);
            }
            (void)font->fixedFontMatrix();
        } catch (const Error&) {
        }
    }
}

}  // namespace
}  // namespace orvel::pdf
