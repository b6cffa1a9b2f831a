// CMaps: the programs that cut a string of bytes into character codes and map
// codes to CIDs (a Type0 font's encoding) or to Unicode (a ToUnicode map).
//
// The parser reads what PDF writers put into these programs: codespace
// ranges, bfchar and bfrange (with string or array destinations), cidchar and
// cidrange, usecmap, the CMap's name, WMode and CIDSystemInfo. A damaged
// program never makes parsing fail: an entry that cannot be read is skipped
// and the rest is kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvel::pdf {

// One character code as cut from a byte string: its value and its length in
// bytes (1 to 4). <41> and <0041> are different codes.
struct CharCode {
    uint32_t value = 0;
    int length = 1;
    bool operator==(const CharCode&) const = default;
};

struct CodespaceRange {
    uint32_t low = 0;
    uint32_t high = 0;
    int length = 1;  // bytes
};

class CMap;

// Finds a CMap named by usecmap (or by a font's Encoding). Returns null when
// the name is unknown.
using CMapResolver = std::function<std::shared_ptr<const CMap>(std::string_view name)>;

class CMap {
public:
    // Limits against hostile programs. A range with array destinations names
    // each code; no real CMap has more codes in one range than a two-byte
    // codespace holds.
    static constexpr int kMaxUseCMapDepth = 8;            // usecmap chains
    static constexpr uint32_t kMaxArrayRange = 0x10000;   // codes in one bfrange with an array
    static constexpr std::size_t kMaxUnicodeUnits = 256;  // UTF-16 units of one destination

    CMap() = default;

    // Parses a CMap program. `resolver` answers usecmap; without one usecmap
    // is ignored. Never throws on bad data.
    static std::shared_ptr<const CMap> Parse(std::string_view program,
                                             const CMapResolver& resolver = {});

    // The identity CMaps Identity-H and Identity-V: two-byte codes, CID = code.
    static std::shared_ptr<const CMap> Identity(bool vertical);

    const std::string& name() const { return name_; }
    const std::string& registry() const { return registry_; }
    const std::string& ordering() const { return ordering_; }
    int supplement() const { return supplement_; }
    int wmode() const { return wmode_; }
    const std::vector<CodespaceRange>& codespaces() const { return codespaces_; }
    bool hasUnicode() const { return unicode_count_ > 0; }
    bool hasCids() const { return cid_count_ > 0; }

    // Cuts the next code from `bytes` (which must not be empty) by the
    // codespace ranges. When no range matches, the code takes the length of
    // the range that matched the most leading bytes, else the shortest range's
    // length (one byte without ranges); never more bytes than are left.
    CharCode NextCode(std::span<const uint8_t> bytes) const;
    // All codes of a string, cut one after the other.
    std::vector<CharCode> Decode(std::span<const uint8_t> bytes) const;

    // CID of a code, from cidchar/cidrange; nullopt when unmapped.
    std::optional<uint32_t> Cid(CharCode code) const;

    // Unicode of a code from bfchar/bfrange, as UTF-16 units; empty when
    // unmapped. When no entry has the code's length, an entry with the same
    // value and another length is used, since writers often give simple
    // fonts' ToUnicode maps two-byte source codes.
    std::u16string Unicode(CharCode code) const;
    // True when the code's entry has an empty destination (`<0392> <>`): its glyph
    // carries no text. False for a code without an entry.
    bool MapsToNothing(CharCode code) const;
    // The same as big-endian UTF-16 bytes.
    std::string UnicodeBE(CharCode code) const;

private:
    // A run of codes [low, high] (one code length) mapped to values that
    // grow with the code. `origin` is the code the payload's value belongs
    // to (a run cut by a later entry keeps its origin).
    struct Run {
        uint32_t high;
        uint32_t origin;
        uint32_t payload;  // CID at origin, or index of a Unicode destination
    };
    using RunMap = std::map<uint32_t, Run>;  // keyed by low

    friend class CMapParser;
    static void Insert(RunMap& runs, uint32_t low, uint32_t high, uint32_t origin,
                       uint32_t payload);
    static const Run* Find(const RunMap& runs, uint32_t value, uint32_t* low);
    // The unicode run of a code, by its own length first, then by any other length.
    const Run* FindUnicodeRun(CharCode code) const;
    std::u16string UnicodeAt(const Run& run, uint32_t value) const;
    void InheritFrom(const CMap& parent);

    std::string name_;
    std::string registry_;
    std::string ordering_;
    int supplement_ = 0;
    int wmode_ = 0;
    std::vector<CodespaceRange> codespaces_;
    RunMap cids_[4];     // by code length - 1
    RunMap unicode_[4];  // by code length - 1
    std::vector<std::u16string> destinations_;
    std::size_t cid_count_ = 0;
    std::size_t unicode_count_ = 0;
};

// The predefined CMaps of a resource folder laid out as poppler-data's
// (folder/<collection>/<name>) or flat (folder/<name>). Loaded on first use
// and cached; safe to share between threads.
class CMapLibrary {
public:
    explicit CMapLibrary(std::vector<std::filesystem::path> folders);
    // poppler-data's folder, where Debian installs it.
    static std::filesystem::path DefaultFolder();

    // Identity-H and Identity-V are built in; other names are looked up in
    // the folders. Null when unknown, unreadable, or the name is not a plain
    // resource name (no path separators or dots at the start).
    std::shared_ptr<const CMap> Find(std::string_view name);

    // The CMap from CIDs of a character collection to Unicode
    // ("Adobe-Japan1-UCS2" and the like), or null.
    std::shared_ptr<const CMap> FindCidToUnicode(std::string_view registry,
                                                 std::string_view ordering);

    static bool IsPlainName(std::string_view name);

private:
    std::shared_ptr<const CMap> Load(std::string_view name, int depth);

    std::vector<std::filesystem::path> folders_;
    std::recursive_mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const CMap>> cache_;
};

}  // namespace orvel::pdf
