// The content lexer's tokens: the forgiving reading of numbers, arrays inside arrays and
// one after another, and the limits on what an array keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/content_lexer.h"

namespace orvel::pdf {
namespace {

std::vector<ContentToken> Tokens(std::string_view content) {
    ContentLexer lexer(
        std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    std::vector<ContentToken> tokens;
    for (ContentToken t = lexer.Next(); t.type != ContentToken::Type::kEnd; t = lexer.Next())
        tokens.push_back(std::move(t));
    return tokens;
}

// A token as text: numbers as value and kind ("5i", "1.5r"), names, strings, arrays in
// brackets, operators as they are.
std::string Describe(const Operand& op) {
    switch (op.type) {
        case Operand::Type::kNumber: {
            std::string s = std::to_string(op.number);
            s.erase(s.find_last_not_of('0') + 1);
            if (s.back() == '.')
                s.pop_back();
            return s + (op.integer ? "i" : "r");
        }
        case Operand::Type::kName:
            return "/" + op.text;
        case Operand::Type::kString:
            return "(" + op.text + ")";
        case Operand::Type::kArray: {
            std::string s = "[";
            for (const Operand& item : op.items)
                s += (s.size() > 1 ? " " : "") + Describe(item);
            return s + "]";
        }
        case Operand::Type::kBool:
            return op.boolean ? "true" : "false";
        case Operand::Type::kNull:
            return "null";
        case Operand::Type::kDict:
            return "<<>>";
    }
    return "?";
}

std::string Describe(std::string_view content) {
    std::string s;
    for (const ContentToken& t : Tokens(content)) {
        if (!s.empty())
            s += " ";
        s += t.type == ContentToken::Type::kOperator ? t.keyword : Describe(t.operand);
    }
    return s;
}

// A content stream and its tokens as Describe gives them.
struct LexCase {
    const char* content;
    const char* tokens;
};

void ExpectTokens(std::span<const LexCase> cases) {
    for (const LexCase& c : cases)
        EXPECT_EQ(Describe(c.content), c.tokens) << c.content;
}

TEST(ContentLexerTest, NumbersReadAsFarAsTheyMakeSense) {
    const LexCase cases[] = {
        {"5 -3 +7", "5i -3i 7i"},
        {"1.5 -.25 +.5 3. .", "1.5r -0.25r 0.5r 3r 0r"},
        {"--5 -+5 +-5", "-5i -5i -5i"},  // repeated signs: negative when one is '-'
        {"1.2.3", "1.2r"},               // a second point ends the number
        {"5-3 4+2", "5i 4i"},            // a sign inside ends it; the rest is passed over
        {"- + --", "-0i 0i -0i"},        // signs alone
        {"-.5.5-1 Tc", "-0.5r Tc"},
        {"2147483648 -2147483649 2147483647", "2147483648r -2147483649r 2147483647i"},
        {"12Tz", "12i Tz"},  // a number runs into the operator after it
    };
    ExpectTokens(cases);
}

TEST(ContentLexerTest, ArraysKeepTheirItemsWhateverCameBefore) {
    const LexCase cases[] = {
        {"[(a) -120 (bc) 5.5] TJ", "[(a) -120i (bc) 5.5r] TJ"},
        // Arrays one after another and inside each other: each gets its own items only.
        {"[1 2 3 4 5] [6] [] [[7 [8 9]] 10] [11 12]",
         "[1i 2i 3i 4i 5i] [6i] [] [[7i [8i 9i]] 10i] [11i 12i]"},
        // An operator inside an array is passed over; a stray delimiter too.
        {"[1 Tj 2 ) 3] d", "[1i 2i 3i] d"},
        // An array not closed ends with the stream.
        {"[1 [2", "[1i [2i]]"},
    };
    ExpectTokens(cases);
}

TEST(ContentLexerTest, ArraysStopAtTheirLimits) {
    // Items past the limit are read and dropped.
    std::string long_array = "[";
    for (std::size_t i = 0; i < ContentLexer::kMaxArrayItems + 10; ++i)
        long_array += "1 ";
    long_array += "] [2 3]";
    const std::vector<ContentToken> tokens = Tokens(long_array);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].operand.items.size(), ContentLexer::kMaxArrayItems);
    EXPECT_EQ(Describe(tokens[1].operand), "[2i 3i]");

    // Nesting past the limit: the array at the limit is read over and left empty, and the
    // arrays around it and after it keep their items.
    const int deep = ContentLexer::kMaxNesting + 5;
    std::string nested;
    for (int i = 0; i < deep; ++i)
        nested += "[" + std::to_string(i) + " ";
    for (int i = 0; i < deep; ++i)
        nested += "]";
    nested += " [4 5]";
    const std::vector<ContentToken> deep_tokens = Tokens(nested);
    ASSERT_EQ(deep_tokens.size(), 2u);
    const Operand* a = &deep_tokens[0].operand;
    for (int depth = 0; depth < ContentLexer::kMaxNesting; ++depth) {
        ASSERT_EQ(a->items.size(), 2u) << depth;
        EXPECT_EQ(a->items[0].number, depth);
        a = &a->items[1];
    }
    EXPECT_TRUE(a->isArray());
    EXPECT_TRUE(a->items.empty());
    EXPECT_EQ(Describe(deep_tokens[1].operand), "[4i 5i]");
}

}  // namespace
}  // namespace orvel::pdf
