// The tokens of a content stream: operands (numbers, names, strings,
// arrays, dictionaries, booleans, null) and operators, with inline images
// (BI ... ID data EI) read as one token. The lexer never throws and always
// moves forward, so damaged input ends in a finite number of steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/pdf/cos.h"

namespace orvel::pdf {

struct Operand {
    enum class Type { kNull, kBool, kNumber, kName, kString, kArray, kDict };
    // Defined where Operand is complete: clang instantiates the members' destructors at
    // the class's closing brace, where std::pair<std::string, Operand> is not complete yet.
    Operand();
    Operand(const Operand&);
    Operand(Operand&&) noexcept;
    Operand& operator=(const Operand&);
    Operand& operator=(Operand&&) noexcept;
    ~Operand();
    Type type = Type::kNull;
    double number = 0;
    bool integer = false;
    bool boolean = false;
    std::string text;            // name (no slash, #xx decoded) or string bytes
    std::vector<Operand> items;  // array
    std::vector<std::pair<std::string, Operand>> dict;  // dictionary, in order

    bool isNumber() const { return type == Type::kNumber; }
    bool isName() const { return type == Type::kName; }
    bool isString() const { return type == Type::kString; }
    bool isArray() const { return type == Type::kArray; }
    bool isDict() const { return type == Type::kDict; }
    const Operand* find(std::string_view key) const;  // dictionaries
    // A direct Cos object with the same value.
    CosObject ToCos() const;
};

struct ContentToken {
    enum class Type { kEnd, kOperand, kOperator, kInlineImage };
    Type type = Type::kEnd;
    Operand operand;      // kOperand
    std::string keyword;  // kOperator
    // kInlineImage: the dictionary between BI and ID (keys as written) and
    // the data between ID and EI.
    Operand image_dict;
    std::vector<std::uint8_t> image_data;
    bool image_too_large = false;  // the data was skipped, not kept
};

class ContentLexer {
public:
    // Limits against hostile streams.
    static constexpr int kMaxNesting = 32;                  // arrays and dicts in arrays
    static constexpr std::size_t kMaxArrayItems = 1 << 16;  // items kept of one array
    static constexpr std::size_t kMaxInlineImageBytes = std::size_t{16} << 20;

    explicit ContentLexer(std::span<const std::uint8_t> data) : data_(data) {}

    ContentToken Next();
    std::size_t position() const { return pos_; }

private:
    bool AtEnd() const { return pos_ >= data_.size(); }
    void SkipWhitespaceAndComments();
    Operand ReadObject(int depth);
    Operand ReadNumber();
    std::string ReadName();
    std::string ReadLiteralString();
    std::string ReadHexString();
    std::string ReadKeyword();
    void ReadInlineImage(ContentToken* token);

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    // The items of the arrays being read, one list for each depth (see ReadObject).
    std::vector<std::vector<Operand>> array_items_;
};

}  // namespace orvel::pdf
