#include "platform/pdf/repair.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include <zlib.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace orvel::pdf {

namespace {

// qpdf looks for "startxref" this far from the end of the file; padding of this length
// after the old one hides it.
constexpr std::size_t kStartXrefWindow = 1100;
// What the objects unpacked from a damaged file's object streams may take: object streams
// pack a few times over, so eight times the file leaves room for every real one.
constexpr std::size_t kRepairUnpackRatio = 8;
constexpr std::size_t kRepairUnpackFloor = std::size_t{256} << 10;
// Attributes a page inherits from the nodes above it.
constexpr const char* kInheritable[] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

bool IsSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal number that ends right before `q` (spaces skipped), moving q to its start.
std::optional<std::string> NumberBefore(const std::string& bytes, std::size_t& q) {
    while (q > 0 && IsSpace(bytes[q - 1]))
        --q;
    const std::size_t e = q;
    while (q > 0 && IsDigit(bytes[q - 1]))
        --q;
    if (q == e || e - q > 10)
        return std::nullopt;
    return bytes.substr(q, e - q);
}

// The start of "N G obj" that opens the object holding `at`, within the last few
// kilobytes; npos when there is none.
std::size_t ObjectHeaderBefore(const std::string& bytes, std::size_t at, std::string* ref) {
    const std::size_t lo = at > 4096 ? at - 4096 : 0;
    const std::size_t obj = bytes.rfind("obj", at);
    if (obj == std::string::npos || obj < lo)
        return std::string::npos;
    std::size_t q = obj;
    auto gen = NumberBefore(bytes, q);
    auto num = gen ? NumberBefore(bytes, q) : std::nullopt;
    if (!num)
        return std::string::npos;
    if (ref)
        *ref = *num + " " + *gen + " R";
    return q;
}

// "N G R" of the last object whose dictionary says /Type /Catalog. A plain scan, linear
// in the file size.
std::optional<std::string> FindCatalogReference(const std::string& bytes) {
    std::optional<std::string> found;
    for (std::size_t at = bytes.find("/Catalog"); at != std::string::npos;
         at = bytes.find("/Catalog", at + 1)) {
        std::size_t p = at;
        while (p > 0 && IsSpace(bytes[p - 1]))
            --p;
        if (p < 5 || bytes.compare(p - 5, 5, "/Type") != 0)
            continue;
        std::string ref;
        if (ObjectHeaderBefore(bytes, at, &ref) != std::string::npos)
            found = ref;
    }
    return found;
}

// The integer value of a direct "/Key N" entry in a dictionary's text.
std::optional<long long> DirectInteger(std::string_view dict, std::string_view key) {
    std::size_t at = dict.find(key);
    while (at != std::string_view::npos) {
        std::size_t p = at + key.size();
        if (p < dict.size() && IsSpace(dict[p])) {
            while (p < dict.size() && IsSpace(dict[p]))
                ++p;
            long long v = 0;
            auto [end, ec] = std::from_chars(dict.data() + p, dict.data() + dict.size(), v);
            // "N G R" is indirect: not a direct value.
            std::size_t e = static_cast<std::size_t>(end - dict.data());
            while (e < dict.size() && IsSpace(dict[e]))
                ++e;
            const bool indirect = e < dict.size() && IsDigit(dict[e]);
            if (ec == std::errc() && v >= 0 && !indirect)
                return v;
            return std::nullopt;
        }
        at = dict.find(key, at + 1);
    }
    return std::nullopt;
}

// Inflates zlib data, at most `limit` bytes; null when the data is not zlib or too large. A
// stream cut short gives what could be decoded.
std::optional<std::string> Inflate(std::string_view in, std::size_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (out.size() >= limit) {
            inflateEnd(&z);
            return std::nullopt;
        }
        const std::size_t old = out.size();
        out.resize(old + 65536);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + old);
        z.avail_out = 65536;
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END && out.empty())
        return std::nullopt;
    return out;
}

// The objects of every object stream whose data can be read, as "N 0 obj ... endobj" text.
// qpdf then scans all of it for objects, which can take seconds a megabyte: the text
// is held to kRepairUnpackRatio times the file (at least kRepairUnpackFloor), and a stream
// repeated byte for byte is unpacked once. Damaged files repeat their object streams, and
// zlib packs a megabyte of blanks into a kilobyte.
std::string UnpackObjectStreams(const std::string& bytes) {
    const std::size_t budget = std::min(
        kMaxRepairStreamBytes, std::max(kRepairUnpackFloor, bytes.size() * kRepairUnpackRatio));
    std::string out;
    std::set<std::string_view> unpacked;
    for (std::size_t at = bytes.find("/ObjStm"); at != std::string::npos && out.size() < budget;
         at = bytes.find("/ObjStm", at + 1)) {
        const std::size_t head = ObjectHeaderBefore(bytes, at, nullptr);
        const std::size_t keyword = bytes.find("stream", at);
        if (head == std::string::npos || keyword == std::string::npos)
            continue;
        const std::string_view dict(bytes.data() + head, keyword - head);
        std::size_t data = keyword + 6;
        if (data < bytes.size() && bytes[data] == '\r')
            ++data;
        if (data < bytes.size() && bytes[data] == '\n')
            ++data;
        const auto n = DirectInteger(dict, "/N");
        const auto first = DirectInteger(dict, "/First");
        if (!n || !first)
            continue;
        std::size_t end = bytes.find("endstream", data);
        if (end == std::string::npos)
            end = bytes.size();
        if (auto length = DirectInteger(dict, "/Length");
            length && static_cast<unsigned long long>(*length) <= bytes.size() - data)
            end = data + static_cast<std::size_t>(*length);
        if (!unpacked.insert(std::string_view(bytes).substr(data, end - data)).second)
            continue;
        std::string body = bytes.substr(data, end - data);
        if (dict.find("/FlateDecode") != std::string_view::npos) {
            auto inflated = Inflate(body, budget - out.size());
            if (!inflated)
                continue;
            body = std::move(*inflated);
        } else if (dict.find("/Filter") != std::string_view::npos) {
            continue;  // other filters are not worth a repair
        }
        // The header: N pairs of object number and offset from /First.
        std::vector<std::pair<long long, long long>> index;
        const char* p = body.data();
        const char* stop = body.data() + std::min<std::size_t>(body.size(), *first);
        for (long long i = 0; i < *n; ++i) {
            long long pair[2] = {0, 0};
            bool ok = true;
            for (long long& v : pair) {
                while (p < stop && IsSpace(*p))
                    ++p;
                auto [next, ec] = std::from_chars(p, stop, v);
                ok = ok && ec == std::errc() && v >= 0;
                p = next;
            }
            if (!ok)
                break;
            index.push_back({pair[0], pair[1]});
        }
        for (std::size_t i = 0; i < index.size(); ++i) {
            const auto from = static_cast<unsigned long long>(*first + index[i].second);
            auto to = i + 1 < index.size()
                          ? static_cast<unsigned long long>(*first + index[i + 1].second)
                          : body.size();
            to = std::min<unsigned long long>(to, body.size());
            if (from >= to || index[i].first == 0)
                continue;
            if (out.size() + (to - from) > budget)
                break;
            out += "\n" + std::to_string(index[i].first) + " 0 obj\n";
            out.append(body, static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
            out += "\nendobj\n";
        }
    }
    return out;
}

// The name /Key followed (after spaces) by /Value in `text`.
bool HasNameEntry(std::string_view text, std::string_view key, std::string_view value) {
    for (std::size_t at = text.find(key); at != std::string_view::npos;
         at = text.find(key, at + 1)) {
        std::size_t p = at + key.size();
        while (p < text.size() && IsSpace(text[p]))
            ++p;
        if (text.substr(p, value.size()) == value &&
            (p + value.size() == text.size() || !std::isalnum(static_cast<unsigned char>(
                                                     text[p + value.size()]))))
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> MakeCopyWithoutIdentityEncryption(const std::string& bytes) {
    // The encryption dictionary: the one that names the standard security handler.
    std::size_t at = bytes.find("/Filter");
    while (at != std::string::npos &&
           !HasNameEntry(std::string_view(bytes).substr(at, 40), "/Filter", "/Standard"))
        at = bytes.find("/Filter", at + 1);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t open = bytes.rfind("<<", at);
    const std::size_t obj = bytes.rfind("obj", at);
    const std::size_t close = bytes.find("endobj", at);
    if (open == std::string::npos || close == std::string::npos)
        return std::nullopt;
    const std::size_t from = obj != std::string::npos && obj < open ? obj : open;
    const std::string_view dict(bytes.data() + from, close - from);
    const auto v = DirectInteger(dict, "/V");
    const auto p = [&]() -> std::optional<long long> {
        // /P is negative as a rule.
        const std::size_t k = dict.find("/P");
        if (k == std::string_view::npos)
            return std::nullopt;
        long long value = 0;
        std::size_t q = k + 2;
        while (q < dict.size() && IsSpace(dict[q]))
            ++q;
        auto [end, ec] = std::from_chars(dict.data() + q, dict.data() + dict.size(), value);
        return ec == std::errc() ? std::optional<long long>(value) : std::nullopt;
    }();
    if (!v || (*v != 4 && *v != 5) || !p || (*p & 0x10) == 0 ||
        !HasNameEntry(dict, "/StmF", "/Identity") || !HasNameEntry(dict, "/StrF", "/Identity"))
        return std::nullopt;
    // "/Encrypt" as a key (not /EncryptMetadata) becomes a key of the same length that
    // nothing reads, so every offset stays right.
    std::string copy = bytes;
    bool renamed = false;
    for (std::size_t k = copy.find("/Encrypt"); k != std::string::npos;
         k = copy.find("/Encrypt", k + 1)) {
        const std::size_t after = k + 8;
        if (after < copy.size() && std::isalnum(static_cast<unsigned char>(copy[after])))
            continue;
        copy[k + 7] = 'x';
        renamed = true;
    }
    if (!renamed)
        return std::nullopt;
    return copy;
}

std::optional<std::string> MakeRepairCopy(const std::string& bytes) {
    std::string copy = bytes + "\n" + UnpackObjectStreams(bytes);
    std::optional<std::string> root = FindCatalogReference(copy);
    if (!root)
        return std::nullopt;
    copy += "\n%" + std::string(kStartXrefWindow, ' ') + "\ntrailer\n<< /Root " + *root +
            " >>\n%%EOF\n";
    return copy;
}

bool FlattenPageTree(QPDF& qpdf) {
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    if (!root.isDictionary() || !root.isIndirect())
        return false;
    struct Item {
        QPDFObjectHandle node;
        std::vector<QPDFObjectHandle> inherited;  // parallel to kInheritable
    };
    std::vector<QPDFObjectHandle> pages;
    std::set<QPDFObjGen> seen;
    std::vector<Item> stack;
    stack.push_back({root, std::vector<QPDFObjectHandle>(std::size(kInheritable))});
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        QPDFObjectHandle node = item.node;
        if (!node.isDictionary())
            continue;
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
            continue;
        for (std::size_t k = 0; k < std::size(kInheritable); ++k) {
            if (node.hasKey(kInheritable[k]))
                item.inherited[k] = node.getKey(kInheritable[k]);
        }
        QPDFObjectHandle kids = node.getKey("/Kids");
        const bool is_page = node.getKey("/Type").isNameAndEquals("/Page") || !kids.isArray();
        if (is_page && node.getObjGen() == root.getObjGen())
            return false;  // the root itself is no page
        if (is_page) {
            if (!node.isIndirect())
                continue;
            for (std::size_t k = 0; k < std::size(kInheritable); ++k) {
                if (!node.hasKey(kInheritable[k]) && item.inherited[k].isInitialized())
                    node.replaceKey(kInheritable[k], item.inherited[k]);
            }
            pages.push_back(node);
            continue;
        }
        // Kids in reverse, so that the first is walked first.
        for (int i = kids.getArrayNItems(); i-- > 0;)
            stack.push_back({kids.getArrayItem(i), item.inherited});
    }
    // No page reached from the root: the pages are whatever says /Type /Page, in the
    // order of their object numbers, as other readers take them.
    if (pages.empty()) {
        for (QPDFObjectHandle& o : qpdf.getAllObjects()) {
            if (o.isDictionary() && o.getKey("/Type").isNameAndEquals("/Page"))
                pages.push_back(o);
        }
    }
    if (pages.empty())
        return false;
    QPDFObjectHandle list = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle& page : pages) {
        page.replaceKey("/Parent", root);
        list.appendItem(page);
    }
    root.replaceKey("/Kids", list);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    qpdf.updateAllPagesCache();
    return true;
}

}  // namespace orvel::pdf
