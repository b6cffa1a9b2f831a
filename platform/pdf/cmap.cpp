/*
 * Reads CMap programs, a small PostScript subset, into lookup tables. A lexer turns the text into
 * tokens; a parser gathers operands and, on each keyword, fills codespace ranges, code-to-Unicode
 * runs and code-to-CID runs, pulling in a parent map through a resolver for usecmap. Lookups split
 * a byte string into codes by the codespace ranges, then find the run that covers a code and
 * offset from the run's start. CMapLibrary finds named maps in folders and caches them, including
 * failed lookups, under one lock, and resolves usecmap chains recursively with a depth bound.
 */
#include "platform/pdf/cmap.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/system/hex_digit.h"

namespace orvel::pdf {

namespace {

// Tokens of the PostScript subset that CMap programs use.
enum class TokenKind {
    // Read returns kEnd when the text runs out, and keeps returning it, which ends every read
    // loop.
    kEnd,
    kHex,
    kString,
    kName,
    kNumber,
    kKeyword,
    // Braces are reported as array brackets too, so procedure bodies pass through as arrays.
    kArrayOpen,
    kArrayClose,
    kDictOpen,
    kDictClose
};

struct Token {
    TokenKind kind = TokenKind::kEnd;
    // `number` is set only for kNumber tokens.
    std::string text;  // bytes of strings, name without '/', keyword, number text
    double number = 0;
};

// Characters that end a regular token such as a keyword or a name.
bool IsDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// NUL counts as white space, as in PostScript.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// Holds a view of the program text, which must outlive the lexer.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // The next token; stray delimiters such as ')' are skipped, in a loop: a damaged
    // program may hold tens of thousands of them in a row.
    Token Next() {
        for (;;) {
            if (std::optional<Token> token = Read())
                return std::move(*token);
        }
    }

private:
    // A token, or none for a stray delimiter (skipped).
    std::optional<Token> Read() {
        SkipSpaceAndComments();
        Token token;
        if (pos_ >= text_.size())
            return token;
        char c = text_[pos_];
        // "<<" opens a dictionary; a single '<' starts a hex string.
        if (c == '<') {
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '<') {
                pos_ += 2;
                token.kind = TokenKind::kDictOpen;
                return token;
            }
            ++pos_;
            token.kind = TokenKind::kHex;
            // Digits are paired into bytes, and anything that is not a hex digit is skipped. "<0 3
            // 9 2>" gives the bytes 03 92, and an odd final digit is padded with zero, so "<1>"
            // gives 10.
            int high = -1;
            while (pos_ < text_.size() && text_[pos_] != '>') {
                int v = system::HexDigitValue(text_[pos_++]);
                if (v < 0)
                    continue;  // whitespace or junk inside the string
                if (high < 0) {
                    high = v;
                } else {
                    token.text.push_back(static_cast<char>(high << 4 | v));
                    high = -1;
                }
            }
            if (high >= 0)
                token.text.push_back(static_cast<char>(high << 4));
            // The closing '>' is consumed when present; an unclosed hex string runs to the end of
            // the text.
            if (pos_ < text_.size())
                ++pos_;
            return token;
        }
        // A lone '>' is also taken as a dictionary close, and ">>" is consumed as one token.
        if (c == '>') {
            ++pos_;
            if (pos_ < text_.size() && text_[pos_] == '>')
                ++pos_;
            token.kind = TokenKind::kDictClose;
            return token;
        }
        if (c == '(') {
            ++pos_;
            token.kind = TokenKind::kString;
            // Balanced inner parentheses stay part of the text; only the one that closes the outer
            // string ends it.
            int depth = 1;
            while (pos_ < text_.size()) {
                char s = text_[pos_++];
                if (s == '\\' && pos_ < text_.size()) {
                    char e = text_[pos_++];
                    switch (e) {
                        case 'n':
                            token.text.push_back('\n');
                            break;
                        case 'r':
                            token.text.push_back('\r');
                            break;
                        case 't':
                            token.text.push_back('\t');
                            break;
                        case 'b':
                            token.text.push_back('\b');
                            break;
                        case 'f':
                            token.text.push_back('\f');
                            break;
                        default:
                            // Up to three octal digits, kept to 8 bits: "\101" gives byte 65, and
                            // "\777" gives 255.
                            if (e >= '0' && e <= '7') {
                                int v = e - '0';
                                for (int i = 0; i < 2 && pos_ < text_.size() &&
                                                text_[pos_] >= '0' && text_[pos_] <= '7';
                                     ++i) {
                                    v = v * 8 + (text_[pos_++] - '0');
                                }
                                token.text.push_back(static_cast<char>(v & 0xFF));
                            } else if (e != '\n' && e != '\r') {
                                token.text.push_back(e);
                            }
                    }
                    continue;
                }
                if (s == '(')
                    ++depth;
                if (s == ')' && --depth == 0)
                    break;
                token.text.push_back(s);
            }
            return token;
        }
        if (c == '[' || c == ']' || c == '{' || c == '}') {
            ++pos_;
            token.kind = (c == '[' || c == '{') ? TokenKind::kArrayOpen : TokenKind::kArrayClose;
            return token;
        }
        // The name runs to the next delimiter or space; a bare '/' gives an empty name.
        if (c == '/') {
            ++pos_;
            token.kind = TokenKind::kName;
            token.text = ReadRegular();
            return token;
        }
        token.text = ReadRegular();
        // Reached at a delimiter that no branch above handles, such as ')'. One character is
        // consumed so the lexer still makes progress.
        if (token.text.empty()) {  // a stray delimiter such as ')'
            ++pos_;
            return std::nullopt;
        }
        char* end = nullptr;
        // Copied so strtod gets a NUL-terminated string.
        std::string copy = token.text;
        double v = std::strtod(copy.c_str(), &end);
        // The whole text must parse and it must start with a digit, sign or dot: "12" and "-.5"
        // are numbers, while "12abc" and "def" are keywords.
        if (end && *end == '\0' &&
            (std::isdigit(static_cast<unsigned char>(copy[0])) || copy[0] == '-' ||
             copy[0] == '+' || copy[0] == '.')) {
            token.kind = TokenKind::kNumber;
            token.number = v;
        } else {
            token.kind = TokenKind::kKeyword;
        }
        return token;
    }

    // A comment runs to the line end; the line break itself is then skipped as space.
    void SkipSpaceAndComments() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (IsSpace(c)) {
                ++pos_;
            } else if (c == '%') {
                while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r')
                    ++pos_;
            } else {
                break;
            }
        }
    }

    std::string ReadRegular() {
        std::size_t start = pos_;
        while (pos_ < text_.size() && !IsSpace(text_[pos_]) && !IsDelimiter(text_[pos_]))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Value and length of a source code written as a hex string; nullopt for an
// empty string or one longer than four bytes.
std::optional<CharCode> CodeOf(const Token& token) {
    // The length counts as part of the code: <03> and <0003> are different codes, of lengths 1 and
    // 2. For example, <0392> gives the value 0x392 with length 2.
    if (token.kind != TokenKind::kHex || token.text.empty() || token.text.size() > 4) {
        return std::nullopt;
    }
    CharCode code;
    code.length = static_cast<int>(token.text.size());
    for (unsigned char b : token.text)
        code.value = code.value << 8 | b;
    return code;
}

// A destination string as UTF-16 units (big-endian pairs; an odd leading
// byte stands alone).
std::u16string UnitsOf(const std::string& bytes) {
    // For example, the bytes 00 41 give u"A", and the bytes 41 00 42 give the units 0x41 and 0x42.
    std::u16string units;
    std::size_t i = 0;
    if (bytes.size() % 2 == 1) {
        units.push_back(static_cast<unsigned char>(bytes[0]));
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                              static_cast<unsigned char>(bytes[i + 1])));
    }
    return units;
}

// 1 gives 0xFF and 2 gives 0xFFFF; length 4 is special-cased because shifting a 32-bit value by 32
// is undefined.
uint32_t MaxOfLength(int length) {
    return length >= 4 ? 0xFFFFFFFFu : (1u << (8 * length)) - 1;
}

}  // namespace

// Fills a CMap from a program's tokens.
class CMapParser {
public:
    // Keeps references to the map and the resolver, so both must outlive Run.
    CMapParser(CMap& cmap, std::string_view program, const CMapResolver& resolver)
        : cmap_(cmap), lexer_(program), resolver_(resolver) {}

    void Run() {
        // Operands since the last keyword; bounded, since a program that
        // never uses them must not grow it without end.
        constexpr std::size_t kMaxOperands = 64;
        // Dictionary openers are stored among the operands, so ApplyDict can find them when the
        // matching close comes.
        std::vector<Token> operands;
        for (Token token = NextToken(); token.kind != TokenKind::kEnd; token = NextToken()) {
            if (token.kind != TokenKind::kKeyword) {
                if (token.kind == TokenKind::kDictClose) {
                    ApplyDict(operands);
                    continue;
                }
                // When the limit is reached, the oldest operand is dropped to make room.
                if (operands.size() >= kMaxOperands)
                    operands.erase(operands.begin());
                operands.push_back(std::move(token));
                continue;
            }
            const std::string& word = token.text;
            if (word == "begincodespacerange") {
                ReadCodespaces();
            } else if (word == "beginbfchar") {
                ReadBfChars();
            } else if (word == "beginbfrange") {
                ReadBfRanges();
            } else if (word == "begincidchar") {
                ReadCidChars();
            } else if (word == "begincidrange") {
                ReadCidRanges();
            } else if (word == "def") {
                // For example, "/WMode 1 def" passes /WMode and 1; other keys are ignored by
                // Define.
                if (operands.size() >= 2)
                    Define(operands[operands.size() - 2], operands.back());
            } else if (word == "usecmap") {
                // A CMap has one parent: a repeated usecmap would merge the parent's
                // tables again for every repetition (a few bytes each in a damaged file).
                if (!operands.empty() && operands.back().kind == TokenKind::kName && resolver_ &&
                    !used_parent_) {
                    // Set before the resolver is called, so a parent that cannot be found still
                    // uses up the map's one usecmap.
                    used_parent_ = true;
                    if (auto parent = resolver_(operands.back().text))
                        cmap_.InheritFrom(*parent);
                }
            } else if (word == "endcmap") {
                // Anything after endcmap is ignored.
                break;
            }
            // Every keyword, known or not, clears the operands, so none carry over to a later
            // keyword; the counts before begin blocks are never used.
            operands.clear();
        }
    }

private:
    // The keyword that closed a block without its end keyword is handled
    // as if it came next.
    Token NextToken() {
        // Lets Run see a keyword that ReadBlock already took from the lexer while closing a block
        // that lacked its end keyword.
        if (pending_keyword_.empty())
            return lexer_.Next();
        Token token;
        token.kind = TokenKind::kKeyword;
        token.text = std::move(pending_keyword_);
        pending_keyword_.clear();
        return token;
    }

    // Only a known key with a value of the matching kind is used. WMode becomes 1 only for exactly
    // 1, and Supplement is clamped to 0 through 1e6 before it is cast.
    void Define(const Token& key, const Token& value) {
        if (key.kind != TokenKind::kName)
            return;
        if (key.text == "CMapName" && value.kind == TokenKind::kName) {
            cmap_.name_ = value.text;
        } else if (key.text == "WMode" && value.kind == TokenKind::kNumber) {
            cmap_.wmode_ = value.number == 1 ? 1 : 0;
        } else if (key.text == "Registry" && value.kind == TokenKind::kString) {
            cmap_.registry_ = value.text;
        } else if (key.text == "Ordering" && value.kind == TokenKind::kString) {
            cmap_.ordering_ = value.text;
        } else if (key.text == "Supplement" && value.kind == TokenKind::kNumber) {
            cmap_.supplement_ = static_cast<int>(std::clamp(value.number, 0.0, 1e6));
        }
    }

    // `<< /Registry (Adobe) /Ordering (UCS) /Supplement 0 >>`: take the
    // pairs back to the opening bracket.
    void ApplyDict(std::vector<Token>& operands) {
        // The operands /CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 define
        // three values and leave only /CIDSystemInfo behind. A trailing key without a value is
        // ignored. Without an opener, nothing is changed.
        auto open = std::find_if(operands.rbegin(), operands.rend(),
                                 [](const Token& t) { return t.kind == TokenKind::kDictOpen; });
        if (open == operands.rend())
            return;
        auto first = open.base();  // just after the bracket
        for (auto it = first; it != operands.end() && std::next(it) != operands.end(); it += 2) {
            Define(*it, *std::next(it));
        }
        // first points just past the opener, so std::prev(first) erases the opener too.
        operands.erase(std::prev(first), operands.end());
    }

    // Reads the tokens of one begin...end block; stops at its end keyword
    // (or any keyword, which closes a block whose end is missing).
    template <typename Handle>
    void ReadBlock(std::string_view end, std::size_t arity, Handle handle) {
        // Tokens are handed over in groups of `arity`; a partial group left when the block ends is
        // dropped. For example, a missing "endbfchar" followed by "endcmap" still ends the map,
        // through pending_keyword_.
        std::vector<Token> group;
        for (;;) {
            Token token = lexer_.Next();
            if (token.kind == TokenKind::kEnd)
                return;
            if (token.kind == TokenKind::kKeyword) {
                if (token.text != end)
                    pending_keyword_ = token.text;
                return;
            }
            // The group holds only a kArrayOpen placeholder; the elements go into array_elements_,
            // which the handler reads before the next array replaces them.
            if (token.kind == TokenKind::kArrayOpen) {
                // An array destination: gather its elements.
                Token array;
                array.kind = TokenKind::kArrayOpen;
                array_elements_.clear();
                for (Token e = lexer_.Next();
                     e.kind != TokenKind::kArrayClose && e.kind != TokenKind::kEnd;
                     e = lexer_.Next()) {
                    // The keyword that cuts an array short is dropped as well, not passed on.
                    if (e.kind == TokenKind::kKeyword)
                        break;  // damaged: give up the array
                    array_elements_.push_back(std::move(e));
                }
                group.push_back(std::move(array));
            } else {
                group.push_back(std::move(token));
            }
            if (group.size() == arity) {
                handle(group);
                group.clear();
            }
        }
    }

    void ReadCodespaces() {
        // Low and high must have the same byte length, as in <00> <80> for one-byte codes or
        // <8140> <9FFC> for two-byte ones.
        ReadBlock("endcodespacerange", 2, [&](const std::vector<Token>& g) {
            auto low = CodeOf(g[0]);
            auto high = CodeOf(g[1]);
            if (!low || !high || low->length != high->length)
                return;
            cmap_.codespaces_.push_back({low->value, high->value, low->length});
        });
    }

    void ReadBfChars() {
        ReadBlock("endbfchar", 2, [&](const std::vector<Token>& g) {
            auto code = CodeOf(g[0]);
            // Only a hex string destination is used; a name or other kind of destination is
            // skipped.
            if (!code || g[1].kind != TokenKind::kHex)
                return;
            AddUnicode(*code, code->value, UnitsOf(g[1].text));
        });
    }

    void ReadBfRanges() {
        ReadBlock("endbfrange", 3, [&](const std::vector<Token>& g) {
            auto low = CodeOf(g[0]);
            auto high = CodeOf(g[1]);
            if (!low || !high || high->value < low->value)
                return;
            // The range is clamped to the largest code of the low end's length: <F0> <0100> covers
            // only F0 to FF.
            uint32_t last = std::min(high->value, MaxOfLength(low->length));
            if (g[2].kind == TokenKind::kHex) {
                // One run with one destination; UnicodeAt adds each code's offset from the start
                // of the run to it.
                AddUnicode(*low, last, UnitsOf(g[2].text));
            } else if (g[2].kind == TokenKind::kArrayOpen) {
                // An array gives one destination per code, capped by both kMaxArrayRange and the
                // number of elements; elements that are not hex strings leave their codes
                // unmapped.
                uint32_t count =
                    std::min<uint64_t>(uint64_t{last} - low->value + 1, CMap::kMaxArrayRange);
                for (uint32_t i = 0; i < count && i < array_elements_.size(); ++i) {
                    if (array_elements_[i].kind != TokenKind::kHex)
                        continue;
                    CharCode code{low->value + i, low->length};
                    AddUnicode(code, code.value, UnitsOf(array_elements_[i].text));
                }
            }
        });
    }

    void ReadCidChars() {
        ReadBlock("endcidchar", 2, [&](const std::vector<Token>& g) {
            auto code = CodeOf(g[0]);
            if (!code || !ValidCid(g[1]))
                return;
            // A fractional CID is truncated by the cast.
            AddCid(*code, code->value, static_cast<uint32_t>(g[1].number));
        });
    }

    void ReadCidRanges() {
        ReadBlock("endcidrange", 3, [&](const std::vector<Token>& g) {
            auto low = CodeOf(g[0]);
            auto high = CodeOf(g[1]);
            if (!low || !high || high->value < low->value || !ValidCid(g[2]))
                return;
            // One run whose CIDs count up from the start CID; Cid adds each code's offset from the
            // run's start.
            AddCid(*low, std::min(high->value, MaxOfLength(low->length)),
                   static_cast<uint32_t>(g[2].number));
        });
    }

    static bool ValidCid(const Token& t) {
        return t.kind == TokenKind::kNumber && t.number >= 0 && t.number <= 0xFFFFFFFFu;
    }

    // An empty destination (`<0392> <>`) is kept: it says that the code's glyph carries
    // no text (another glyph of a shaped cluster carries it), which is not the same as a
    // code the map leaves out.
    void AddUnicode(CharCode low, uint32_t high, std::u16string units) {
        if (units.size() > CMap::kMaxUnicodeUnits)
            return;
        const bool empty = units.empty();
        cmap_.destinations_.push_back(std::move(units));
        // The tables are indexed by code length minus one.
        CMap::Insert(cmap_.unicode_[low.length - 1], low.value, high, low.value,
                     static_cast<uint32_t>(cmap_.destinations_.size() - 1));
        if (!empty)
            ++cmap_.unicode_count_;
    }

    void AddCid(CharCode low, uint32_t high, uint32_t cid) {
        CMap::Insert(cmap_.cids_[low.length - 1], low.value, high, low.value, cid);
        // Counts entries, not codes: one range adds 1.
        ++cmap_.cid_count_;
    }

    CMap& cmap_;
    Lexer lexer_;
    const CMapResolver& resolver_;
    bool used_parent_ = false;
    std::vector<Token> array_elements_;
    std::string pending_keyword_;
};

// Never fails: a damaged program just gives a map with fewer entries. An empty resolver disables
// usecmap.
std::shared_ptr<const CMap> CMap::Parse(std::string_view program, const CMapResolver& resolver) {
    auto cmap = std::make_shared<CMap>();
    CMapParser(*cmap, program, resolver).Run();
    return cmap;
}

// Every two-byte code maps to the CID equal to its value through one run with origin 0 and payload
// 0: code 0x1234 gives CID 0x1234.
std::shared_ptr<const CMap> CMap::Identity(bool vertical) {
    auto cmap = std::make_shared<CMap>();
    cmap->name_ = vertical ? "Identity-V" : "Identity-H";
    cmap->registry_ = "Adobe";
    cmap->ordering_ = "Identity";
    cmap->wmode_ = vertical ? 1 : 0;
    cmap->codespaces_.push_back({0, 0xFFFF, 2});
    Insert(cmap->cids_[1], 0, 0xFFFF, 0, 0);
    cmap->cid_count_ = 1;
    return cmap;
}

// Runs are keyed by their low code and stay disjoint. For example, with a run 0x10–0x30 at origin
// 0x10, inserting 0x20–0x25 leaves 0x10–0x1F and 0x26–0x30. Both keep origin 0x10, so the old
// codes keep their values.
void CMap::Insert(RunMap& runs, uint32_t low, uint32_t high, uint32_t origin, uint32_t payload) {
    // A later entry wins over what an earlier one (or the usecmap parent)
    // gave the same codes: cut the older runs around the new one.
    auto it = runs.lower_bound(low);
    if (it != runs.begin()) {
        auto prev = std::prev(it);
        if (prev->second.high >= low) {
            Run old = prev->second;
            // A run before `low` exists only when low is above 0, so low - 1 cannot wrap.
            prev->second.high = low - 1;
            // When the new range sits inside the old run, its right part survives at high + 1;
            // old.high > high rules out high being the largest value, so high + 1 cannot wrap.
            if (old.high > high)
                runs[high + 1] = Run{old.high, old.origin, old.payload};
        }
    }
    it = runs.lower_bound(low);
    // Runs that start inside the new range are removed; one that reaches past `high` is moved to
    // start at high + 1 and keeps its origin.
    while (it != runs.end() && it->first <= high) {
        if (it->second.high > high) {
            Run old = it->second;
            runs.erase(it);
            runs[high + 1] = old;
            break;
        }
        it = runs.erase(it);
    }
    runs[low] = Run{high, origin, payload};
}

// The covering run can only be the last one that starts at or below `value`; it still has to reach
// `value`.
const CMap::Run* CMap::Find(const RunMap& runs, uint32_t value, uint32_t* low) {
    auto it = runs.upper_bound(value);
    if (it == runs.begin())
        return nullptr;
    --it;
    if (it->second.high < value)
        return nullptr;
    if (low)
        *low = it->first;
    return &it->second;
}

// Parent runs go in through Insert, where the later entry wins. So they override the child's
// entries made before usecmap, and the child's later entries override them.
void CMap::InheritFrom(const CMap& parent) {
    if (codespaces_.empty())
        codespaces_ = parent.codespaces_;
    if (registry_.empty()) {
        registry_ = parent.registry_;
        ordering_ = parent.ordering_;
        supplement_ = parent.supplement_;
    }
    // The parent's destinations go after the child's own, so each parent Unicode payload is
    // shifted by `base` to keep pointing at the same string.
    std::size_t base = destinations_.size();
    destinations_.insert(destinations_.end(), parent.destinations_.begin(),
                         parent.destinations_.end());
    // There are four tables of each kind, one per code length from 1 to 4.
    for (int i = 0; i < 4; ++i) {
        for (const auto& [low, run] : parent.cids_[i]) {
            Insert(cids_[i], low, run.high, run.origin, run.payload);
        }
        for (const auto& [low, run] : parent.unicode_[i]) {
            Insert(unicode_[i], low, run.high, run.origin,
                   static_cast<uint32_t>(run.payload + base));
        }
    }
    cid_count_ += parent.cid_count_;
    unicode_count_ += parent.unicode_count_;
}

// Lengths are tried from the shortest up. A range matches when each byte lies within that byte's
// bounds in low and high. With ranges <00>–<80> and <8140>–<9FFC>, the bytes 81 40 fail as one
// byte but match as the two-byte code 0x8140.
CharCode CMap::NextCode(std::span<const uint8_t> bytes) const {
    if (bytes.empty())
        return {0, 0};
    int available = static_cast<int>(std::min<std::size_t>(bytes.size(), 4));
    int best_partial = 0;
    int best_partial_length = 0;
    int shortest = 0;
    for (int length = 1; length <= available; ++length) {
        for (const auto& range : codespaces_) {
            if (range.length != length)
                continue;
            int matched = 0;
            for (int i = 0; i < length; ++i) {
                int shift = 8 * (length - 1 - i);
                uint8_t lo = static_cast<uint8_t>(range.low >> shift);
                uint8_t hi = static_cast<uint8_t>(range.high >> shift);
                if (bytes[i] < lo || bytes[i] > hi)
                    break;
                ++matched;
            }
            if (matched == length) {
                CharCode code{0, length};
                for (int i = 0; i < length; ++i)
                    code.value = code.value << 8 | bytes[i];
                return code;
            }
            if (matched > best_partial) {
                best_partial = matched;
                best_partial_length = length;
            }
        }
    }
    for (const auto& range : codespaces_) {
        if (shortest == 0 || range.length < shortest)
            shortest = range.length;
    }
    // Without a match, the length of the best partial match is used, then the shortest codespace,
    // then 1. For example, the bytes A0 30 with the ranges above give the one-byte code 0xA0.
    int length = best_partial_length ? best_partial_length : (shortest ? shortest : 1);
    length = std::min(length, available);
    CharCode code{0, length};
    for (int i = 0; i < length; ++i)
        code.value = code.value << 8 | bytes[i];
    return code;
}

// Each code is at least one byte long for a non-empty input, so the loop always moves forward and
// ends.
std::vector<CharCode> CMap::Decode(std::span<const uint8_t> bytes) const {
    std::vector<CharCode> codes;
    while (!bytes.empty()) {
        CharCode code = NextCode(bytes);
        codes.push_back(code);
        bytes = bytes.subspan(static_cast<std::size_t>(code.length));
    }
    return codes;
}

std::optional<uint32_t> CMap::Cid(CharCode code) const {
    if (code.length < 1 || code.length > 4)
        return std::nullopt;
    uint32_t low = 0;
    const Run* run = Find(cids_[code.length - 1], code.value, &low);
    if (!run)
        return std::nullopt;
    // For example, a run with origin 0x20 and payload 100 maps code 0x25 to CID 105.
    return run->payload + (code.value - run->origin);
}

std::u16string CMap::UnicodeAt(const Run& run, uint32_t value) const {
    // An index outside the destinations gives no text.
    if (run.payload >= destinations_.size())
        return {};
    std::u16string text = destinations_[run.payload];
    uint32_t offset = value - run.origin;
    if (offset == 0)
        return text;
    // One code point (a BMP unit or a surrogate pair): count in code points,
    // so a range that starts at a supplementary character stays correct.
    bool pair = text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 &&
                text[1] <= 0xDFFF;
    if (pair || (text.size() == 1 && (text[0] < 0xD800 || text[0] > 0xDFFF))) {
        // For example, U+0041 with offset 2 gives U+0043, and the pair D835 DC00 (U+1D400) with
        // offset 1 gives D835 DC01.
        uint32_t cp = pair ? 0x10000 + ((text[0] - 0xD800u) << 10) + (text[1] - 0xDC00u) : text[0];
        uint64_t next = uint64_t{cp} + offset;
        // An offset that would pass the last code point gives no text.
        if (next > 0x10FFFF)
            return {};
        cp = static_cast<uint32_t>(next);
        if (cp < 0x10000)
            return std::u16string(1, static_cast<char16_t>(cp));
        cp -= 0x10000;
        return {static_cast<char16_t>(0xD800 + (cp >> 10)),
                static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
    }
    // Several units ("ff" ligature runs and the like): the value of the
    // whole string grows, as a big-endian number.
    uint64_t carry = offset;
    // For example, 0x0066 0x0066 with offset 1 gives 0x0066 0x0067, and 0x0041 0xFFFF with offset
    // 1 carries into 0x0042 0x0000. A lone surrogate unit also takes this path.
    for (auto it = text.rbegin(); it != text.rend() && carry; ++it) {
        uint64_t sum = uint64_t{*it} + carry;
        *it = static_cast<char16_t>(sum & 0xFFFF);
        carry = sum >> 16;
    }
    return text;
}

const CMap::Run* CMap::FindUnicodeRun(CharCode code) const {
    if (code.length >= 1 && code.length <= 4) {
        if (const Run* run = Find(unicode_[code.length - 1], code.value, nullptr)) {
            return run;
        }
    }
    // Otherwise the other lengths whose largest code can hold the value are tried, from the
    // shortest up: code 0x41 of length 2 may still find a one-byte run.
    for (int length = 1; length <= 4; ++length) {
        if (length == code.length || code.value > MaxOfLength(length))
            continue;
        if (const Run* run = Find(unicode_[length - 1], code.value, nullptr)) {
            return run;
        }
    }
    return nullptr;
}

std::u16string CMap::Unicode(CharCode code) const {
    const Run* run = FindUnicodeRun(code);
    return run ? UnicodeAt(*run, code.value) : std::u16string();
}

bool CMap::MapsToNothing(CharCode code) const {
    const Run* run = FindUnicodeRun(code);
    // True only for a kept empty destination, not for a code the map leaves out.
    return run && run->payload < destinations_.size() && destinations_[run->payload].empty();
}

std::string CMap::UnicodeBE(CharCode code) const {
    std::u16string units = Unicode(code);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        // Each unit is written high byte first.
        bytes.push_back(static_cast<char>(u >> 8));
        bytes.push_back(static_cast<char>(u & 0xFF));
    }
    return bytes;
}

// ---------------------------------------------------------------------------

CMapLibrary::CMapLibrary(std::vector<std::filesystem::path> folders)
    : folders_(std::move(folders)) {}

std::filesystem::path CMapLibrary::DefaultFolder() {
    return "/usr/share/poppler/cMap";
}

bool CMapLibrary::IsPlainName(std::string_view name) {
    // With no '/' allowed and no leading '.', a name can only denote a file directly in a searched
    // folder or in one of its immediate subfolders.
    if (name.empty() || name.size() > 127 || name[0] == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
               c == '+';
    });
}

std::shared_ptr<const CMap> CMapLibrary::Find(std::string_view name) {
    // Load and its usecmap recursion both run under this one lock; Load takes no lock itself, so
    // the resolver can call it directly.
    std::lock_guard lock(mutex_);
    return Load(name, 0);
}

std::shared_ptr<const CMap> CMapLibrary::FindCidToUnicode(std::string_view registry,
                                                          std::string_view ordering) {
    // For example, registry "Adobe" and ordering "Japan1" look up "Adobe-Japan1-UCS2".
    std::string name = std::string(registry) + "-" + std::string(ordering) + "-UCS2";
    return Find(name);
}

std::shared_ptr<const CMap> CMapLibrary::Load(std::string_view name, int depth) {
    // The Identity maps are built on each call and are neither read from files nor cached.
    if (name == "Identity-H")
        return CMap::Identity(false);
    if (name == "Identity-V")
        return CMap::Identity(true);
    // The depth bound stops usecmap chains that run too deep.
    if (!IsPlainName(name) || depth > CMap::kMaxUseCMapDepth)
        return nullptr;
    std::string key(name);
    if (auto it = cache_.find(key); it != cache_.end())
        return it->second;
    // A name that is not found stays cached as nullptr, so later lookups of it do not search the
    // folders again.
    cache_[key] = nullptr;  // a usecmap cycle back to this name finds nothing

    // A predefined CMap is a few hundred kilobytes at most.
    constexpr std::uintmax_t kMaxFileSize = 16 << 20;
    std::filesystem::path found;
    std::error_code ec;
    // Each folder is searched first directly, then in its immediate subfolders, in the order the
    // directory iterator gives them; the first file found wins.
    for (const auto& folder : folders_) {
        if (std::filesystem::is_regular_file(folder / key, ec)) {
            found = folder / key;
            break;
        }
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->is_directory(ec) && std::filesystem::is_regular_file(it->path() / key, ec)) {
                found = it->path() / key;
                break;
            }
        }
        if (!found.empty())
            break;
    }
    // file_size sets `ec` when it fails, so a file that cannot be measured is refused too.
    if (found.empty() || std::filesystem::file_size(found, ec) > kMaxFileSize || ec) {
        return nullptr;
    }
    std::ifstream in(found, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Captures `this` and the depth; it is called only during Parse below, while the caller's lock
    // is still held.
    CMapResolver resolver = [this, depth](std::string_view parent) {
        return Load(parent, depth + 1);
    };
    auto cmap = CMap::Parse(text, resolver);
    // Parse always gives an object, so a file that reads badly is cached as a map with few or no
    // entries rather than as nullptr.
    cache_[key] = cmap;
    return cmap;
}

}  // namespace orvel::pdf
