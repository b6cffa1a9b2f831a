/*
 * Keeps registry-style settings as files. Each key is a folder below the store root, its path
 * built from the backslash-separated subkey with every component lowercased and escaped, and its
 * values are the lines of one text file. Each public method except Open first takes an flock on
 * the store's .lock file, shared for reads and exclusive for changes, then reads the whole values
 * file. Changing methods edit the list in memory and write it back through AtomicFile.
 * SerializeRegistryEntries and ParseRegistryEntries define the line format: type, quoted name,
 * payload. Parsing skips bad lines and lets a later line for a name replace the earlier one.
 */
#include "platform/system/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/system/ascii.h"
#include "platform/system/atomic_file.h"
#include "platform/system/hex_digit.h"
#include "platform/system/known_folders.h"

namespace orvel::system {
namespace fs = std::filesystem;

namespace {

constexpr char kValuesFile[] = "values";
constexpr char kHeader[] = "# orvel settings key 1\n";

// One key name component as a folder name: lower case, and every byte outside a small safe
// set written as %HH, so no name can climb out of the store or clash with the values file.
std::string EncodeComponent(std::string_view name) {
    // Lowercasing first puts names that differ only in case into the same folder. Unsafe bytes
    // become % and two upper-case hex digits, so "App.Name/X" gives "app%2Ename%2Fx". Since '.'
    // and '/' never pass through, "." and ".." cannot appear as folder names.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : name) {
        char c = LowerAscii(ch);
        bool safe = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
                    c == '_' || c == '(' || c == ')' || c == '[' || c == ']';
        if (safe) {
            out += c;
        } else {
            out += '%';
            out += hex[(uint8_t(c) >> 4) & 15];
            out += hex[uint8_t(c) & 15];
        }
    }
    return out;
}

std::optional<fs::path> KeyFolder(RegistryRoot root, std::string_view subkey) {
    fs::path folder = RegistryFolder() / (root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER"
                                                                            : "HKEY_LOCAL_MACHINE");
    bool any = false;
    size_t pos = 0;
    // pos <= size lets the loop see the last part even after a trailing backslash. Empty parts
    // from doubled, leading or trailing backslashes are skipped, so "A", two backslashes, "B" and
    // a final backslash give the folders a and b.
    while (pos <= subkey.size()) {
        size_t end = subkey.find('\\', pos);
        if (end == std::string_view::npos)
            end = subkey.size();
        std::string_view part = subkey.substr(pos, end - pos);
        if (!part.empty()) {
            folder /= EncodeComponent(part);
            any = true;
        }
        pos = end + 1;
    }
    if (!any)
        return std::nullopt;  // the roots themselves are not keys of ours
    return folder;
}

// An flock on the store's lock file; shared for reading, exclusive for changing.
class StoreLock {
public:
    explicit StoreLock(bool exclusive) {
        fs::path folder = RegistryFolder();
        std::error_code ec;
        fs::create_directories(folder, ec);
        // The store folder is made first so the lock file can be created on a first run.
        fd_ = ::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        // flock is retried when a signal interrupts it; any other failure closes the file and
        // leaves ok() false.
        while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~StoreLock() {
        if (fd_ >= 0)
            ::close(fd_);  // closing releases the lock
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

bool IsFolder(const fs::path& p) {
    struct stat st {};
    // lstat, so a symbolic link in place of a key folder does not count as the key.
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<RegistryEntry> ReadEntries(const fs::path& folder) {
    std::ifstream in(folder / kValuesFile, std::ios::binary);
    // A missing or unreadable values file reads as a key with no values.
    if (!in)
        return {};
    std::stringstream ss;
    ss << in.rdbuf();
    return ParseRegistryEntries(ss.str());
}

// Writes the entries to a fresh file beside the old one and renames it into place.
bool WriteEntries(const fs::path& folder, const std::vector<RegistryEntry>& entries) {
    AtomicFile file;
    return file.Create(folder / kValuesFile, AtomicFile::Mode::kPrivate) &&
           file.Write(SerializeRegistryEntries(entries)) && file.Commit();
}

std::vector<RegistryEntry>::iterator FindEntry(std::vector<RegistryEntry>& entries,
                                               std::string_view name) {
    // The first case-insensitive match wins. The list never holds two names equal in that sense,
    // since both parsing and Set merge them.
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (EqualNoCase(it->name, name))
            return it;
    return entries.end();
}

void AppendQuoted(std::string& out, std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : bytes) {
        uint8_t c = uint8_t(ch);
        // Quote and backslash get a backslash before them. Control bytes and DEL become \x and two
        // lower-case hex digits (a tab gives \x09). Every other byte, including those above 0x7f,
        // is copied as is, so a line never holds a raw newline.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

// Reads a quoted text at pos; advances pos past it. nullopt when malformed.
std::optional<std::string> ReadQuoted(std::string_view line, size_t& pos) {
    if (pos >= line.size() || line[pos] != '"')
        return std::nullopt;
    std::string out;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos >= line.size())
            return std::nullopt;
        if (line[pos] == 'x') {
            if (pos + 2 >= line.size())
                return std::nullopt;
            int hi = HexDigitValue(line[pos + 1]), lo = HexDigitValue(line[pos + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += char(hi * 16 + lo);
            pos += 2;
        } else {
            out += line[pos];
        }
    }
    // Running out of line before the closing quote is malformed.
    return std::nullopt;
}

// Expects type, space, quoted name, space, payload, for example: dword "Count" 42, or sz "Path"
// "ab\x00", or binary "Key" 0aff.
std::optional<RegistryEntry> ParseLine(std::string_view line) {
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos)
        return std::nullopt;
    std::string_view type = line.substr(0, sp);
    size_t pos = sp + 1;
    auto name = ReadQuoted(line, pos);
    if (!name || pos >= line.size() || line[pos] != ' ')
        return std::nullopt;
    ++pos;
    std::string_view payload = line.substr(pos);
    RegistryEntry e;
    e.name = std::move(*name);
    if (type == "dword") {
        uint32_t v = 0;
        // from_chars into an unsigned type takes decimal digits only, rejects a sign and fails
        // above 4294967295. The whole payload must be used, so "42x" drops the line. The value is
        // kept as 4 little-endian bytes: 258 gives 02 01 00 00.
        auto [end, ec] = std::from_chars(payload.data(), payload.data() + payload.size(), v);
        if (ec != std::errc() || end != payload.data() + payload.size())
            return std::nullopt;
        e.value.type = RegistryType::Dword;
        e.value.data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    } else if (type == "sz") {
        size_t p = 0;
        auto text = ReadQuoted(payload, p);
        if (!text || p != payload.size())
            return std::nullopt;
        e.value.type = RegistryType::String;
        e.value.data.assign(text->begin(), text->end());
    } else if (type == "binary") {
        // Two hex digits per byte, in either case; an empty payload gives empty data.
        if (payload.size() % 2 != 0)
            return std::nullopt;
        e.value.type = RegistryType::Binary;
        for (size_t i = 0; i < payload.size(); i += 2) {
            int hi = HexDigitValue(payload[i]), lo = HexDigitValue(payload[i + 1]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            e.value.data.push_back(uint8_t(hi * 16 + lo));
        }
    } else {
        return std::nullopt;
    }
    return e;
}

}  // namespace

fs::path RegistryFolder() {
    return ConfigFolder() / "orvel" / "registry";
}

std::string SerializeRegistryEntries(const std::vector<RegistryEntry>& entries) {
    static const char hex[] = "0123456789abcdef";
    // The header starts with '#', so parsing skips it like any comment line.
    std::string out = kHeader;
    for (const RegistryEntry& e : entries) {
        const auto& d = e.value.data;
        switch (e.value.type) {
            case RegistryType::Dword: {
                // A Dword whose data is not exactly 4 bytes is left out of the file, newline
                // included.
                if (d.size() != 4)
                    continue;
                // d[3] is widened before the shift by 24, because shifting it as a promoted int
                // would overflow for bytes of 0x80 and up.
                uint32_t v = d[0] | (d[1] << 8) | (d[2] << 16) | (uint32_t(d[3]) << 24);
                out += "dword ";
                AppendQuoted(out, e.name);
                out += ' ' + std::to_string(v);
                break;
            }
            case RegistryType::String:
                out += "sz ";
                AppendQuoted(out, e.name);
                out += ' ';
                AppendQuoted(out,
                             std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
                break;
            case RegistryType::Binary:
                out += "binary ";
                AppendQuoted(out, e.name);
                out += ' ';
                for (uint8_t b : d) {
                    out += hex[b >> 4];
                    out += hex[b & 15];
                }
                break;
        }
        out += '\n';
    }
    return out;
}

std::vector<RegistryEntry> ParseRegistryEntries(std::string_view text) {
    std::vector<RegistryEntry> entries;
    size_t pos = 0;
    // Lines are split on '\n', and the last one may lack it; empty lines and '#' lines are
    // skipped.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        auto e = ParseLine(line);
        if (!e)
            continue;  // a damaged line loses only itself
        // A later line whose name matches in any case replaces the value but keeps the first
        // spelling.
        auto it = FindEntry(entries, e->name);
        if (it != entries.end()) {
            it->value = std::move(e->value);
        } else {
            entries.push_back(std::move(*e));
        }
    }
    return entries;
}

std::optional<RegistryKey> RegistryKey::Open(RegistryRoot root, std::string_view subkey) {
    auto folder = KeyFolder(root, subkey);
    // Open never creates anything; a key whose folder is missing or is a link gives nullopt.
    if (!folder || !IsFolder(*folder))
        return std::nullopt;
    return RegistryKey(*folder);
}

std::optional<RegistryKey> RegistryKey::Create(RegistryRoot root, std::string_view subkey) {
    auto folder = KeyFolder(root, subkey);
    if (!folder)
        return std::nullopt;
    StoreLock lock(true);
    if (!lock.ok())
        return std::nullopt;
    std::error_code ec;
    // Errors are ignored here; the IsFolder check afterwards decides the result.
    fs::create_directories(*folder, ec);
    if (!IsFolder(*folder))
        return std::nullopt;
    // The store holds passwords among other things: keep it to the user.
    fs::permissions(RegistryFolder(), fs::perms::owner_all, ec);
    return RegistryKey(*folder);
}

bool RegistryKey::DeleteKey(RegistryRoot root, std::string_view subkey) {
    auto folder = KeyFolder(root, subkey);
    if (!folder)
        return false;
    StoreLock lock(true);
    if (!lock.ok() || !IsFolder(*folder))
        return false;
    std::error_code ec;
    // Any subfolder is a subkey and makes the delete refuse. The values file is removed first
    // because fs::remove takes only an empty folder; any other file left inside makes it return
    // false.
    for (const auto& entry : fs::directory_iterator(*folder, ec))
        if (entry.is_directory())
            return false;
    fs::remove(*folder / kValuesFile, ec);
    return fs::remove(*folder, ec);
}

std::optional<RegistryValue> RegistryKey::Query(std::string_view name) const {
    // The shared lock lets readers run together while a writer holding the exclusive lock makes
    // them wait.
    StoreLock lock(false);
    auto entries = ReadEntries(folder_);
    auto it = FindEntry(entries, name);
    if (it == entries.end())
        return std::nullopt;
    return std::move(it->value);
}

bool RegistryKey::Set(std::string_view name, RegistryType type, std::span<const uint8_t> data) {
    // Checked before locking, so a DWORD is always 4 bytes, the size the serializer requires.
    if (type == RegistryType::Dword && data.size() != 4)
        return false;
    StoreLock lock(true);
    if (!lock.ok() || !IsFolder(folder_))
        return false;  // deleted meanwhile
    auto entries = ReadEntries(folder_);
    RegistryValue value{type, std::vector<uint8_t>(data.begin(), data.end())};
    auto it = FindEntry(entries, name);
    if (it != entries.end()) {
        it->value = std::move(value);  // the first spelling of the name stays
    } else {
        entries.push_back({std::string(name), std::move(value)});
    }
    return WriteEntries(folder_, entries);
}

bool RegistryKey::SetDword(std::string_view name, uint32_t v) {
    // Little-endian: 0x01020304 becomes the bytes 04 03 02 01.
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return Set(name, RegistryType::Dword, bytes);
}

bool RegistryKey::SetString(std::string_view name, std::string_view text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // The NUL is stored with the text, so "ab" is the bytes 61 62 00 and is written as sz "name"
    // "ab\x00".
    bytes.push_back(0);
    return Set(name, RegistryType::String, bytes);
}

bool RegistryKey::DeleteValue(std::string_view name) {
    StoreLock lock(true);
    if (!lock.ok() || !IsFolder(folder_))
        return false;
    auto entries = ReadEntries(folder_);
    auto it = FindEntry(entries, name);
    // A name that is absent gives false, and the file is not rewritten.
    if (it == entries.end())
        return false;
    entries.erase(it);
    return WriteEntries(folder_, entries);
}

std::vector<std::string> RegistryKey::ValueNames() const {
    StoreLock lock(false);
    std::vector<std::string> names;
    // Names come back in file order, each in the spelling first stored.
    for (auto& e : ReadEntries(folder_))
        names.push_back(std::move(e.name));
    return names;
}

}  // namespace orvel::system
