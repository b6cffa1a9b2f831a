/*
 * Splits a content stream into operands, operators and inline images. Next skips whitespace,
 * comments and stray closing delimiters. It returns a word as an operator, except true, false and
 * null, which are operands, and BI, which hands over to ReadInlineImage. Anything else is read by
 * ReadObject, which recurses into arrays and dictionaries up to kMaxNesting. All the readers
 * advance the shared position pos_ over data_. When a read consumes nothing, callers see pos_
 * unchanged and step past one byte, so lexing keeps moving forward. Operand::ToCos turns lexed
 * operands into Cos objects.
 */
#include "platform/pdf/content_lexer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>

#include "platform/system/hex_digit.h"

namespace orvel::pdf {

Operand::Operand() = default;
Operand::Operand(const Operand&) = default;
Operand::Operand(Operand&&) noexcept = default;
Operand& Operand::operator=(const Operand&) = default;
Operand& Operand::operator=(Operand&&) noexcept = default;
Operand::~Operand() = default;
namespace {

// The classes of the bytes, looked up rather than compared one by one: every byte of a
// content stream is classed at least once.
enum CharClass : std::uint8_t {
    kWhite = 1,
    kDelimiter = 2,
    kDigit = 4,
    kSign = 8,    // '+' and '-'
    kPoint = 16,  // '.'
};

// Built at compile time. Each listed byte has exactly one class bit, so the helpers below test
// them with masks. NUL, tab, LF, FF, CR and space count as white. Every byte left at 0, such as
// letters, '#' and bytes of 128 and up, is regular.
constexpr std::array<std::uint8_t, 256> kCharClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (const unsigned char c : {0, 9, 10, 12, 13, 32})
        classes[c] = kWhite;
    for (const unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
        classes[c] = kDelimiter;
    for (unsigned char c = '0'; c <= '9'; ++c)
        classes[c] = kDigit;
    classes['+'] = classes['-'] = kSign;
    classes['.'] = kPoint;
    return classes;
}();

bool IsWhite(std::uint8_t c) {
    return (kCharClasses[c] & kWhite) != 0;
}
bool IsDelimiter(std::uint8_t c) {
    return (kCharClasses[c] & kDelimiter) != 0;
}
// Regular bytes make up names, keywords and numbers; digits, signs and points count as regular
// too.
bool IsRegular(std::uint8_t c) {
    return (kCharClasses[c] & (kWhite | kDelimiter)) == 0;
}
bool IsNumberChar(std::uint8_t c) {
    return (kCharClasses[c] & (kDigit | kSign | kPoint)) != 0;
}

}  // namespace

// A linear search that returns the first entry with the key. With duplicate keys, the earlier one
// is found.
const Operand* Operand::find(std::string_view key) const {
    for (const auto& [k, v] : dict) {
        if (k == key)
            return &v;
    }
    return nullptr;
}

CosObject Operand::ToCos() const {
    switch (type) {
        case Type::kNull:
            return CosObject::Null();
        case Type::kBool:
            return CosObject::NewBoolean(boolean);
        case Type::kNumber:
            // ReadNumber keeps the integer flag only for magnitudes up to 2147483647, so the cast
            // to long long holds the exact value.
            return integer ? CosObject::NewInteger(static_cast<long long>(number))
                           : CosObject::NewReal(number);
        case Type::kName:
            return CosObject::NewName(text);
        case Type::kString:
            return CosObject::NewString(text);
        case Type::kArray: {
            CosObject a = CosObject::NewArray();
            for (const Operand& item : items)
                a.qpdf().appendItem(item.ToCos().qpdf());
            return a;
        }
        case Type::kDict: {
            CosObject d = CosObject::NewDictionary();
            // qpdf dictionary keys carry their leading slash. replaceKey overwrites, so with
            // duplicate keys the last one wins here, while find returns the first.
            for (const auto& [k, v] : dict)
                d.qpdf().replaceKey("/" + k, v.ToCos().qpdf());
            return d;
        }
    }
    return CosObject::Null();
}

// A comment stops before its end-of-line byte, and the next loop pass consumes that byte as white.
void ContentLexer::SkipWhitespaceAndComments() {
    while (!AtEnd()) {
        std::uint8_t c = data_[pos_];
        if (IsWhite(c)) {
            ++pos_;
        } else if (c == '%') {
            while (!AtEnd() && data_[pos_] != '\n' && data_[pos_] != '\r')
                ++pos_;
        } else {
            break;
        }
    }
}

Operand ContentLexer::ReadNumber() {
    // Forgiving: "--5", "1.2.3" and "+.5" read as far as they make sense. The number is the
    // run of digits, points and signs: its leading signs (negative when one is '-'), then
    // the digits and points up to the next sign; the rest of the run is passed over.
    bool negative = false;
    while (!AtEnd() && (kCharClasses[data_[pos_]] & kSign) != 0)
        negative |= data_[pos_++] == '-';
    const std::size_t start = pos_;
    bool point = false;
    while (!AtEnd() && (kCharClasses[data_[pos_]] & (kDigit | kPoint)) != 0)
        point |= data_[pos_++] == '.';
    const std::string_view digits(reinterpret_cast<const char*>(data_.data()) + start,
                                  pos_ - start);
    // Worked examples: "3." reads as the real 3.0, and "1-2" reads as the integer 1 with "-2"
    // passed over. In "2d" the run stops at 'd', giving 2 followed by the operator d.
    while (!AtEnd() && IsNumberChar(data_[pos_]))
        ++pos_;
    Operand op;
    op.type = Operand::Type::kNumber;
    op.integer = !point;
    // The digits and points as strtod reads them (up to a second point), correctly rounded,
    // without a copy of them; nothing readable (".") leaves 0, and so does a value out of
    // range.
    double v = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // After this, an operand flagged integer lies within -2147483647..2147483647; "3000000000"
    // becomes the real 3e9.
    if (op.integer && std::fabs(v) > 2147483647.0)
        op.integer = false;
    op.number = negative ? -v : v;
    return op;
}

// A '#' is decoded only when two hex digits follow it; otherwise it is kept as a literal byte.
// "/A#20B" gives "A B". The decoded byte may be any value, even one that would have ended the name
// in raw form.
std::string ContentLexer::ReadName() {
    ++pos_;  // '/'
    std::string name;
    while (!AtEnd() && IsRegular(data_[pos_])) {
        std::uint8_t c = data_[pos_++];
        const int hi = pos_ + 1 < data_.size() ? system::HexDigitValue(data_[pos_]) : -1;
        const int lo = pos_ + 1 < data_.size() ? system::HexDigitValue(data_[pos_ + 1]) : -1;
        if (c == '#' && hi >= 0 && lo >= 0) {
            c = static_cast<std::uint8_t>(hi * 16 + lo);
            pos_ += 2;
        }
        name.push_back(static_cast<char>(c));
    }
    return name;
}

// Unescaped parentheses nest and stay in the string; only the one that brings nesting to zero is
// dropped. A string with no close runs to the end of the data, and a backslash as the last byte is
// dropped.
std::string ContentLexer::ReadLiteralString() {
    ++pos_;  // '('
    std::string s;
    int nesting = 1;
    while (!AtEnd()) {
        std::uint8_t c = data_[pos_++];
        if (c == '(') {
            ++nesting;
        } else if (c == ')') {
            if (--nesting == 0)
                break;
        } else if (c == '\\') {
            if (AtEnd())
                break;
            c = data_[pos_++];
            switch (c) {
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                // A backslash before an end-of-line (CR, LF or CR LF) continues the line and adds
                // nothing.
                case '\r':
                    if (!AtEnd() && data_[pos_] == '\n')
                        ++pos_;
                    continue;
                case '\n':
                    continue;
                // Up to three octal digits make one byte, masked to 8 bits: "\501" is 321, kept as
                // 65. Any other escaped byte, such as '(', ')' or '\\', is kept as itself without
                // changing the nesting.
                default:
                    if (c >= '0' && c <= '7') {
                        int v = c - '0';
                        for (int k = 0;
                             k < 2 && !AtEnd() && data_[pos_] >= '0' && data_[pos_] <= '7'; ++k) {
                            v = v * 8 + (data_[pos_++] - '0');
                        }
                        c = static_cast<std::uint8_t>(v & 0xFF);
                    }
                    break;
            }
        }
        s.push_back(static_cast<char>(c));
    }
    return s;
}

// Bytes that are not hex digits are skipped. An odd final digit is padded with a zero nibble:
// "<ABC>" gives the bytes 0xAB and 0xC0. A missing '>' reads to the end of the data.
std::string ContentLexer::ReadHexString() {
    ++pos_;  // '<'
    std::string s;
    int high = -1;
    while (!AtEnd()) {
        std::uint8_t c = data_[pos_++];
        if (c == '>')
            break;
        int v = system::HexDigitValue(c);
        if (v < 0)
            continue;  // whitespace and junk
        if (high < 0) {
            high = v;
        } else {
            s.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0)
        s.push_back(static_cast<char>(high * 16));
    return s;
}

// Returns an empty string, without moving, when pos_ is not on a regular byte.
std::string ContentLexer::ReadKeyword() {
    const std::size_t start = pos_;
    while (!AtEnd() && IsRegular(data_[pos_]))
        ++pos_;
    return std::string(reinterpret_cast<const char*>(data_.data()) + start, pos_ - start);
}

// When no object starts at pos_, the result is a null operand and pos_ is unchanged. Next and the
// container loops below rely on that to tell "nothing read" apart from a real null.
Operand ContentLexer::ReadObject(int depth) {
    Operand op;
    SkipWhitespaceAndComments();
    if (AtEnd())
        return op;
    const std::uint8_t c = data_[pos_];
    if (c == '/') {
        op.type = Operand::Type::kName;
        op.text = ReadName();
    } else if (c == '(') {
        op.type = Operand::Type::kString;
        op.text = ReadLiteralString();
    } else if (c == '<' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
        // A single '>' also closes the dictionary, so a damaged "<< ... >" still ends.
        pos_ += 2;
        op.type = Operand::Type::kDict;
        while (true) {
            SkipWhitespaceAndComments();
            if (AtEnd())
                break;
            if (data_[pos_] == '>') {
                pos_ += (pos_ + 1 < data_.size() && data_[pos_ + 1] == '>') ? 2 : 1;
                break;
            }
            if (data_[pos_] != '/') {
                // A key that is not a name: skip one object and go on.
                const std::size_t before = pos_;
                // At kMaxNesting nothing is read, and the byte is skipped here. So a value too
                // deep to read is passed over byte by byte, as stray keys, rather than parsed.
                if (depth < kMaxNesting)
                    (void)ReadObject(depth + 1);
                if (pos_ == before)
                    ++pos_;
                continue;
            }
            std::string key = ReadName();
            SkipWhitespaceAndComments();
            // A key with no value before the end or '>' is dropped.
            if (AtEnd() || data_[pos_] == '>')
                break;
            Operand value = depth < kMaxNesting ? ReadObject(depth + 1) : Operand{};
            // Pairs past kMaxArrayItems are still read, so the position stays right, but they are
            // not kept.
            if (op.dict.size() < kMaxArrayItems)
                op.dict.emplace_back(std::move(key), value);
        }
    } else if (c == '<') {
        op.type = Operand::Type::kString;
        op.text = ReadHexString();
    } else if (c == '[') {
        ++pos_;
        op.type = Operand::Type::kArray;
        // The items gather in a list this depth keeps from array to array, and the array
        // takes them in one allocation of its size: a TJ array of forty items would otherwise
        // move its items through six ever larger copies. The lists are made all at once, so
        // that reading the items below leaves this one where it is.
        if (array_items_.empty())
            array_items_.resize(kMaxNesting + 1);
        // Slot `depth` belongs to this array only: nested arrays use depth + 1. The slots run 0 to
        // kMaxNesting, the deepest depth that can reach this line.
        std::vector<Operand>& items = array_items_[static_cast<std::size_t>(depth)];
        items.clear();  // empty, unless a failed allocation left an array unfinished
        while (true) {
            SkipWhitespaceAndComments();
            if (AtEnd())
                break;
            if (data_[pos_] == ']') {
                ++pos_;
                break;
            }
            const std::size_t before = pos_;
            // An operator keyword inside the array reads as nothing and falls into the branch
            // below, where it is consumed and dropped.
            Operand item = depth < kMaxNesting ? ReadObject(depth + 1) : Operand{};
            if (pos_ == before) {
                // Something no object starts with (a stray ')' or '>'):
                // skip it, and stop at a keyword that cannot be an item.
                if (IsRegular(data_[pos_])) {
                    (void)ReadKeyword();
                } else {
                    ++pos_;
                }
                continue;
            }
            // Items past kMaxArrayItems are consumed but discarded.
            if (items.size() < kMaxArrayItems)
                items.push_back(std::move(item));
        }
        op.items.assign(std::make_move_iterator(items.begin()),
                        std::make_move_iterator(items.end()));
        items.clear();
    } else if (IsNumberChar(c)) {
        op = ReadNumber();
    } else if (IsRegular(c)) {
        const std::size_t before = pos_;
        std::string word = ReadKeyword();
        if (word == "true" || word == "false") {
            op.type = Operand::Type::kBool;
            op.boolean = word == "true";
        } else if (word == "null") {
            op.type = Operand::Type::kNull;
        } else {
            // An operator inside an array or dictionary: not an object.
            pos_ = before;
        }
    } else {
        // ')', '>', ']', '{', '}' out of place: the caller skips them.
    }
    return op;
}

// At the end of the data the token is returned as default-constructed.
ContentToken ContentLexer::Next() {
    ContentToken token;
    while (true) {
        SkipWhitespaceAndComments();
        if (AtEnd())
            return token;
        const std::uint8_t c = data_[pos_];
        if (c == ')' || c == '>' || c == ']' || c == '{' || c == '}') {
            ++pos_;  // stray delimiter
            continue;
        }
        // Words that start with a digit, sign or point are not tested here; they go to ReadObject
        // as numbers. true, false and null are rewound and read again as operands.
        if (IsRegular(c) && !IsNumberChar(c)) {
            const std::size_t before = pos_;
            std::string word = ReadKeyword();
            if (word == "true" || word == "false" || word == "null") {
                pos_ = before;
                token.type = ContentToken::Type::kOperand;
                token.operand = ReadObject(0);
                return token;
            }
            if (word == "BI") {
                ReadInlineImage(&token);
                return token;
            }
            token.type = ContentToken::Type::kOperator;
            token.keyword = std::move(word);
            return token;
        }
        const std::size_t before = pos_;
        token.type = ContentToken::Type::kOperand;
        token.operand = ReadObject(0);
        // Only a byte that no object starts with reaches this, since stray closers were skipped
        // above; stepping past it guarantees progress.
        if (pos_ == before) {
            ++pos_;
            continue;
        }
        return token;
    }
}

// Reads the image dictionary up to ID, then finds where the data ends, and leaves pos_ just after
// EI. Each value is read at depth 0, so it has the full nesting budget. If the data ends before
// ID, the token keeps its dictionary with no data.
void ContentLexer::ReadInlineImage(ContentToken* token) {
    token->type = ContentToken::Type::kInlineImage;
    token->image_dict.type = Operand::Type::kDict;
    // Key/value pairs up to ID.
    while (true) {
        SkipWhitespaceAndComments();
        if (AtEnd())
            return;
        if (data_[pos_] == '/') {
            std::string key = ReadName();
            SkipWhitespaceAndComments();
            const std::size_t before = pos_;
            Operand value = ReadObject(0);
            if (pos_ == before)
                continue;  // "ID" follows directly: drop the key
            // Only the first 64 pairs are kept.
            if (token->image_dict.dict.size() < 64) {
                token->image_dict.dict.emplace_back(std::move(key), std::move(value));
            }
            continue;
        }
        const std::size_t before = pos_;
        // Keywords other than ID and EI inside the dictionary are skipped.
        if (IsRegular(data_[pos_])) {
            std::string word = ReadKeyword();
            if (word == "ID")
                break;
            if (word == "EI")
                return;  // no data at all
            continue;
        }
        (void)ReadObject(0);
        if (pos_ == before)
            ++pos_;
    }
    // One whitespace byte separates ID from the data.
    if (!AtEnd() && IsWhite(data_[pos_]))
        ++pos_;
    const std::size_t start = pos_;

    // With no filter the length follows from the dictionary.
    auto num = [&](std::string_view k1, std::string_view k2) -> double {
        const Operand* v = token->image_dict.find(k1);
        if (!v)
            v = token->image_dict.find(k2);
        return v && v->isNumber() ? v->number : -1;
    };
    const Operand* filter = token->image_dict.find("F");
    if (!filter)
        filter = token->image_dict.find("Filter");
    const Operand* mask = token->image_dict.find("IM");
    if (!mask)
        mask = token->image_dict.find("ImageMask");
    const Operand* cs = token->image_dict.find("CS");
    if (!cs)
        cs = token->image_dict.find("ColorSpace");
    std::size_t known = 0;
    // An absent filter, an empty filter array or a null filter all mean raw data, whose size can
    // be computed.
    const bool no_filter = !filter || (filter->isArray() && filter->items.empty()) ||
                           filter->type == Operand::Type::kNull;
    if (no_filter) {
        double w = num("W", "Width"), h = num("H", "Height"), bpc = num("BPC", "BitsPerComponent");
        int comps = 0;
        // An image mask is always one 1-bit component, whatever BPC says.
        if (mask && mask->type == Operand::Type::kBool && mask->boolean) {
            comps = 1;
            bpc = 1;
        } else if (cs && cs->isName()) {
            const std::string& n = cs->text;
            if (n == "G" || n == "DeviceGray")
                comps = 1;
            if (n == "RGB" || n == "DeviceRGB")
                comps = 3;
            if (n == "CMYK" || n == "DeviceCMYK")
                comps = 4;
        } else if (cs && cs->isArray() && !cs->items.empty() &&
                   (cs->items[0].text == "I" || cs->items[0].text == "Indexed")) {
            comps = 1;
        }
        // num returns -1 for a missing key, so a missing W, H or BPC fails this test, and so does
        // a colour space the code does not know (comps 0). Each row is rounded up to whole bytes.
        // W 10, H 2, RGB at 8 bits gives ceil(240 / 8) x 2 = 60 bytes. A 10 x 3 mask gives ceil(10
        // / 8) x 3 = 6 bytes.
        if (w > 0 && h > 0 && bpc > 0 && comps > 0 && w < 1e6 && h < 1e6 && bpc <= 16) {
            const double bytes = std::ceil(w * comps * bpc / 8) * h;
            if (bytes < 1e12)
                known = static_cast<std::size_t>(bytes);
        }
    }
    std::size_t end = std::string::npos;  // start of "EI"
    std::size_t resume = std::string::npos;
    auto ei_at = [&](std::size_t p) {
        return p + 1 < data_.size() && data_[p] == 'E' && data_[p + 1] == 'I' &&
               (p + 2 >= data_.size() || IsWhite(data_[p + 2]) || IsDelimiter(data_[p + 2]));
    };
    // The computed length is used only if EI, after optional whitespace, follows it. Otherwise the
    // data could hold the bytes "EI" and end early. Whitespace between the data and EI is not part
    // of the data.
    if (known > 0 && known <= data_.size() - start) {
        std::size_t p = start + known;
        while (p < data_.size() && IsWhite(data_[p]))
            ++p;
        if (ei_at(p)) {
            end = start + known;
            resume = p + 2;
        }
    }
    if (end == std::string::npos) {
        // Look for whitespace, "EI", then whitespace or a delimiter.
        for (std::size_t p = start; p + 1 < data_.size(); ++p) {
            if ((p == start || IsWhite(data_[p - 1])) && ei_at(p)) {
                end = p > start ? p - 1 : p;
                resume = p + 2;
                break;
            }
        }
    }
    // With no EI at all, the image takes the rest of the stream and lexing stops.
    if (end == std::string::npos) {
        end = data_.size();
        resume = data_.size();
    }
    // An image that is too large leaves image_data empty but is still skipped, so the tokens after
    // it are still read.
    if (end - start > kMaxInlineImageBytes) {
        token->image_too_large = true;
    } else {
        token->image_data.assign(data_.begin() + static_cast<std::ptrdiff_t>(start),
                                 data_.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // Lexing resumes after the "EI", so EI is not returned as an operator.
    pos_ = resume;
}

}  // namespace orvel::pdf
