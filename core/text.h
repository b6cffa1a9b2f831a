// Message texts: the program's string table, "%1"-style formatting, UTF-8/UTF-16
// conversion and the system's error texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace orvel {

// The product's name as messages and captions show it.
inline constexpr char kProductName[] = "Orvel PDF Creator Pro";

// Raised when a message format cannot be filled (an insert without a value, a bad insert
// specification, a value of the wrong kind) or gives an empty text.
class MessageFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One insert value of a message: a text or a number.
class MessageArg {
public:
    MessageArg(const char* s) : value_(std::string(s ? s : "")) {}
    MessageArg(std::string s) : value_(std::move(s)) {}
    MessageArg(std::string_view s) : value_(std::string(s)) {}
    MessageArg(int v) : value_(int64_t(v)) {}
    MessageArg(long v) : value_(int64_t(v)) {}
    MessageArg(long long v) : value_(int64_t(v)) {}
    MessageArg(unsigned v) : value_(int64_t(v)) {}
    MessageArg(unsigned long v) : value_(int64_t(v)) {}
    MessageArg(double v) : value_(v) {}

    const std::variant<std::string, int64_t, double>& value() const { return value_; }

private:
    std::variant<std::string, int64_t, double> value_;
};

// The string table entry, "???" when there is none.
std::string LoadResourceString(int id);

// Fills a message format: "%1" to "%99" take the inserts (as text, or with a printf
// conversion between exclamation marks: "%1!d!", "%2!04X!"); "%%" is a percent sign, "%n" a
// line feed, "%r" a carriage return, "%t" a tab, "%0" ends the text, "%." "%!" and "% " give
// the character itself. Throws MessageFormatError as said above.
std::string FormatMessageText(std::string_view format, std::initializer_list<MessageArg> args);

// LoadResourceString and FormatMessageText together; "???" for a missing entry.
std::string FormatResourceString(int id, std::initializer_list<MessageArg> args = {});

// The system's text for an error number (strerror in the "C" locale).
std::string SystemErrorText(int error);

// UTF-8 <-> UTF-16. Malformed input becomes U+FFFD.
std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view text);

// Cuts text to at most maxBytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string text, size_t maxBytes);

// Two-way exchange helpers of the option pages: toSecond copies first into second,
// otherwise second into first.
inline void ExchangeValue(int32_t& first, int32_t& second, bool toSecond) {
    if (toSecond) {
        second = first;
    } else {
        first = second;
    }
}

// toInt: value = the text read as a decimal number (0 when it holds none); else text = "%d".
void ExchangeIntAsText(std::string& text, int& value, bool toInt);

}  // namespace orvel
