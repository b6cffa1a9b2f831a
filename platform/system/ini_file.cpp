/*
 * Parses and rewrites INI text as a list of lines. SplitLines cuts the text, SectionOf and KeyOf
 * classify each line, and Find and Update walk the lines looking for the first matching section
 * and key. The file-backed methods read the whole file on every call and run those static
 * functions on the text. WriteString then writes the rebuilt text through AtomicFile.
 */
#include "platform/system/ini_file.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/system/ascii.h"
#include "platform/system/atomic_file.h"

namespace orvel::system {
namespace {

// A string of blanks only trims to empty.
std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// Splits on LF and drops one trailing CR per line, so LF and CR LF files read alike. A final line
// end yields no empty last line: "a\r\n\r\nb\r\n" gives {"a", "", "b"}.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The section name of a "[name]" line, or nullopt for other lines.
std::optional<std::string_view> SectionOf(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    // Text after the closing bracket is ignored: "[ Print ] x" names Print, and "[]" names the
    // empty section.
    return Trim(t.substr(1, close - 1));
}

// Key and raw value of a "key=value" line.
std::optional<std::pair<std::string_view, std::string_view>> KeyOf(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';')
        return std::nullopt;
    // The first '=' splits the line, so "a = b = c" gives key a and value "b = c", and "=v" gives
    // an empty key.
    size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return std::make_pair(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
}

std::string Unquote(std::string_view v) {
    // Only a matching pair is stripped: 'x' reads as x, while "x' and a lone quote stay as they
    // are.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields empty text. Find treats that as having no keys, and
    // Update builds a new file from it.
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A control character (a line end above all) would break the line structure of the file:
// a value "x\r\nKey=y" would write a key of its own.
bool HasControlCharacter(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // DEL counts too. Bytes from 0x80 up pass, so UTF-8 text is accepted.
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> IniFile::Find(std::string_view text, std::string_view section,
                                         std::string_view key) {
    bool inSection = false;
    bool sectionSeen = false;
    // Keys before the first section header belong to no section and are never matched.
    for (std::string_view line : SplitLines(text)) {
        if (auto name = SectionOf(line)) {
            // Any header after the matching section ends the search, so a repeated section of the
            // same name is never read.
            if (sectionSeen && inSection)
                return std::nullopt;  // only the first matching section counts
            inSection = EqualNoCase(*name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        if (auto kv = KeyOf(line); kv && EqualNoCase(kv->first, key))
            return Unquote(kv->second);
    }
    return std::nullopt;
}

std::string IniFile::Update(std::string_view text, std::string_view section, std::string_view key,
                            std::optional<std::string_view> value) {
    std::vector<std::string_view> lines = SplitLines(text);
    // The key is written as given, so its case and blanks may differ from those of the line it
    // replaces.
    std::string newLine = value ? std::string(key) + "=" + std::string(*value) : std::string();
    // Where the first matching section starts and ends (one past its last non-blank line).
    std::optional<size_t> sectionStart, sectionEnd, keyLine;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionOf(lines[i])) {
            // The next header after the matching section ends the scan.
            if (sectionStart)
                break;
            if (EqualNoCase(*name, section)) {
                sectionStart = i;
                sectionEnd = i + 1;
            }
            continue;
        }
        if (!sectionStart)
            continue;
        // sectionEnd follows the last non-blank line, so a new key goes before the blank lines
        // after the section. Example: lines [A], x=1, (blank), [B] give sectionEnd 2, and the new
        // line lands between x=1 and the blank.
        if (!Trim(lines[i]).empty())
            sectionEnd = i + 1;
        // Only the first match is kept. Comment lines never match, since KeyOf rejects them.
        if (auto kv = KeyOf(lines[i]); kv && !keyLine && EqualNoCase(kv->first, key))
            keyLine = i;
    }
    std::vector<std::string> out(lines.begin(), lines.end());
    // With no matching key and no value, out stays as read, and only the line ends change below.
    if (keyLine) {
        if (value)
            out[*keyLine] = newLine;
        else
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(*keyLine));
    } else if (value) {
        if (sectionStart) {
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), newLine);
        } else {
            out.push_back("[" + std::string(section) + "]");
            out.push_back(newLine);
        }
    }
    std::string result;
    // Every line, the last included, gets CR LF, so an LF file comes back with CR LF throughout.
    for (const std::string& line : out)
        result += line + "\r\n";
    return result;
}

std::optional<std::string> IniFile::GetString(std::string_view section,
                                              std::string_view key) const {
    return Find(ReadAll(path_), section, key);
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
    return GetString(section, key).value_or(std::string(fallback));
}

int IniFile::GetInt(std::string_view section, std::string_view key, int fallback) const {
    std::optional<std::string> v = GetString(section, key);
    if (!v)
        return fallback;
    std::string_view t = Trim(*v);
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    long long n = 0;
    for (char c : t) {
        // Parsing stops at the first non-digit: "12abc" gives 12, while "abc" and "- 5" give 0.
        if (c < '0' || c > '9')
            break;
        n = n * 10 + (c - '0');
        // Accumulation stops once n passes the int maximum, so n cannot overflow. The result is
        // clamped to 2147483647, or -2147483647 for negative text.
        if (n > 0x7fffffffLL)
            break;
    }
    if (n > 0x7fffffffLL)
        n = 0x7fffffffLL;
    return static_cast<int>(negative ? -n : n);
}

bool IniFile::WriteString(std::string_view section, std::string_view key,
                          std::optional<std::string_view> value) {
    // Checked before the file is read, so rejected input leaves the file untouched.
    if (HasControlCharacter(section) || HasControlCharacter(key) ||
        (value && HasControlCharacter(*value)))
        return false;
    std::string text = Update(ReadAll(path_), section, key, value);
    AtomicFile file;
    // Each step runs only if the one before it succeeded. When Write or Commit fails, the target
    // keeps its old contents.
    return file.Create(path_) && file.Write(text) && file.Commit();
}

}  // namespace orvel::system
