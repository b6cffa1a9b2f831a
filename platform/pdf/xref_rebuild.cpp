// The rebuilt copy of repair.h: a damaged file with a cross-reference table made from a scan
// of its bytes.
#include <cstdio>
#include <map>
#include <string_view>

#include "platform/pdf/repair.h"
#include "platform/pdf/repair_scan.h"

namespace orvel::pdf {

namespace {

// How far around a trailer's /Root its other entries are looked for.
constexpr std::size_t kTrailerReach = 2048;
// How much of an object is read to tell whether it is a catalog.
constexpr std::size_t kCatalogReach = 4096;
// The longest /ID array taken over: two strings of a few dozen bytes each.
constexpr std::size_t kMaxIdText = 512;

// Where the table puts an object, and how late in the file it came (the latest wins).
struct Entry {
    std::size_t offset = 0;
    int generation = 0;
    std::size_t rank = 0;
};

using Table = std::map<int, Entry>;

void Enter(Table& table, int number, const Entry& entry) {
    auto [it, inserted] = table.try_emplace(number, entry);
    if (!inserted && entry.rank >= it->second.rank)
        it->second = entry;
}

// Whether the object the table holds under `ref` reads as a catalog: a dictionary that
// names a page tree.
bool IsCatalog(std::string_view copy, const Table& table, std::pair<int, int> ref) {
    auto it = table.find(ref.first);
    if (it == table.end() || it->second.generation != ref.second)
        return false;
    std::string_view text = copy.substr(it->second.offset, kCatalogReach);
    text = text.substr(0, text.find("endobj"));
    return text.find("/Pages") != std::string_view::npos;
}

// The dictionary text around a trailer's /Root at `at`: from the "trailer" keyword or the
// header of the cross-reference stream before it to the end of that dictionary.
std::string_view TrailerAround(std::string_view bytes, std::size_t at) {
    const std::size_t lo = at > kTrailerReach ? at - kTrailerReach : 0;
    std::size_t from = lo;
    for (std::string_view word : {"trailer", "obj"}) {
        const std::size_t w = bytes.substr(lo, at - lo).rfind(word);
        if (w != std::string_view::npos)
            from = std::max(from, lo + w);
    }
    std::size_t to = std::min(bytes.size(), at + kTrailerReach);
    for (std::string_view word : {"startxref", "stream", "endobj", "trailer", "xref"}) {
        const std::size_t w = bytes.find(word, at);
        if (w != std::string_view::npos)
            to = std::min(to, w);
    }
    return bytes.substr(from, to - from);
}

// The array text of a "/ID [...]" entry, when it is one of a sane length.
std::optional<std::string> IdArray(std::string_view dict) {
    for (std::size_t at = dict.find("/ID"); at != std::string_view::npos;
         at = dict.find("/ID", at + 1)) {
        std::size_t p = at + 3;
        while (p < dict.size() && scan::IsSpace(dict[p]))
            ++p;
        if (p >= dict.size() || dict[p] != '[')
            continue;
        const std::size_t close = dict.find(']', p);
        if (close == std::string_view::npos || close - p > kMaxIdText)
            return std::nullopt;
        return std::string(dict.substr(p, close - p + 1));
    }
    return std::nullopt;
}

std::string Reference(std::pair<int, int> ref) {
    return std::to_string(ref.first) + " " + std::to_string(ref.second) + " R";
}

// The trailer's entries: the catalog, and what the trailer that names it says besides.
std::optional<std::string> TrailerEntries(std::string_view file, std::string_view copy,
                                          const Table& table) {
    for (std::size_t at = file.rfind("/Root"); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : file.rfind("/Root", at - 1)) {
        const std::string_view dict = TrailerAround(file, at);
        const auto root = scan::IndirectReference(file.substr(at, 64), "/Root");
        if (!root || !IsCatalog(copy, table, *root))
            continue;
        std::string entries = " /Root " + Reference(*root);
        for (std::string_view key : {"/Info", "/Encrypt"}) {
            const auto ref = scan::IndirectReference(dict, key);
            if (ref && table.contains(ref->first))
                entries += " " + std::string(key) + " " + Reference(*ref);
        }
        if (auto id = IdArray(dict))
            entries += " /ID " + *id;
        return entries;
    }
    if (std::optional<std::string> root = scan::FindCatalogReference(copy))
        return " /Root " + *root;
    return std::nullopt;
}

// A cross-reference table of the entries, one subsection per run of numbers.
std::string XrefTable(const Table& table) {
    std::string out = "xref\n";
    for (auto it = table.begin(); it != table.end();) {
        auto run_end = std::next(it);
        int next = it->first + 1;
        while (run_end != table.end() && run_end->first == next) {
            ++run_end;
            ++next;
        }
        out += std::to_string(it->first) + " " + std::to_string(next - it->first) + "\n";
        for (; it != run_end; ++it) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu %05d n \n", it->second.offset,
                          it->second.generation);
            out += line;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> MakeRebuiltCopy(const std::string& bytes) {
    Table table;
    for (const scan::ObjectHeader& h : scan::FindObjectHeaders(bytes))
        Enter(table, h.number, {h.offset, h.generation, h.offset});
    std::string copy = bytes + "\n";
    for (const scan::PackedObject& object :
         scan::UnpackObjectStreams(bytes, RepairUnpackBudget(bytes.size()))) {
        if (object.number < 1 || object.number > scan::kMaxObjectNumber)
            continue;
        const std::size_t at = copy.size() + 1;  // after the newline that starts the text
        copy += scan::PlainObjectText(object);
        Enter(table, static_cast<int>(object.number), {at, 0, object.stream_offset});
    }
    if (table.empty())
        return std::nullopt;
    const std::optional<std::string> entries = TrailerEntries(bytes, copy, table);
    if (!entries)
        return std::nullopt;
    copy += "\n";
    const std::size_t xref = copy.size();
    copy += XrefTable(table);
    copy += "trailer\n<< /Size " + std::to_string(table.rbegin()->first + 1) + *entries +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return copy;
}

}  // namespace orvel::pdf
