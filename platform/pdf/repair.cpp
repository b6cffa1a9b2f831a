#include "platform/pdf/repair.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "platform/pdf/repair_scan.h"

namespace orvel::pdf {

namespace {

using scan::DirectInteger;
using scan::IsSpace;

// qpdf looks for "startxref" this far from the end of the file; padding of this length
// after the old one hides it.
constexpr std::size_t kStartXrefWindow = 1100;
// What the objects unpacked from a damaged file's object streams may take: object streams
// pack a few times over, so eight times the file leaves room for every real one.
constexpr std::size_t kRepairUnpackRatio = 8;
constexpr std::size_t kRepairUnpackFloor = std::size_t{256} << 10;
// Attributes a page inherits from the nodes above it.
constexpr const char* kInheritable[] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

// The name /Key followed (after spaces) by /Value in `text`.
bool HasNameEntry(std::string_view text, std::string_view key, std::string_view value) {
    for (std::size_t at = text.find(key); at != std::string_view::npos;
         at = text.find(key, at + 1)) {
        std::size_t p = at + key.size();
        while (p < text.size() && IsSpace(text[p]))
            ++p;
        if (text.substr(p, value.size()) == value &&
            (p + value.size() == text.size() ||
             !std::isalnum(static_cast<unsigned char>(text[p + value.size()]))))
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

std::size_t RepairUnpackBudget(std::size_t file_size) {
    return std::min(kMaxRepairStreamBytes,
                    std::max(kRepairUnpackFloor, file_size * kRepairUnpackRatio));
}

std::optional<std::string> MakeRepairCopy(const std::string& bytes) {
    std::string copy = bytes + "\n";
    for (const scan::PackedObject& object :
         scan::UnpackObjectStreams(bytes, RepairUnpackBudget(bytes.size())))
        copy += scan::PlainObjectText(object);
    std::optional<std::string> root = scan::FindCatalogReference(copy);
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

bool CollectPageObjects(QPDF& qpdf) {
    std::vector<QPDFObjectHandle> pages;
    for (QPDFObjectHandle& o : qpdf.getAllObjects()) {
        if (o.isDictionary() && o.getKey("/Type").isNameAndEquals("/Page"))
            pages.push_back(o);
    }
    if (pages.empty())
        return false;
    QPDFObjectHandle catalog = qpdf.getRoot();
    QPDFObjectHandle root = catalog.getKey("/Pages");
    if (!root.isDictionary() || !root.isIndirect()) {
        root = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
        catalog.replaceKey("/Pages", root);
    }
    QPDFObjectHandle list = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle& page : pages) {
        // What the page inherited from its old parents, which it leaves.
        std::set<QPDFObjGen> seen{page.getObjGen()};
        for (QPDFObjectHandle node = page.getKey("/Parent");
             node.isDictionary() && (!node.isIndirect() || seen.insert(node.getObjGen()).second);
             node = node.getKey("/Parent")) {
            for (const char* key : kInheritable) {
                if (!page.hasKey(key) && node.hasKey(key))
                    page.replaceKey(key, node.getKey(key));
            }
        }
        page.replaceKey("/Parent", root);
        list.appendItem(page);
    }
    root.replaceKey("/Kids", list);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    qpdf.updateAllPagesCache();
    return true;
}

bool AddStandInPages(QPDF& qpdf) {
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    if (!root.isDictionary() || !root.isIndirect())
        return false;
    QPDFObjectHandle count = root.getKey("/Count");
    if (!count.isInteger() || count.getIntValue() < 1)
        return false;
    for (QPDFObjectHandle& o : qpdf.getAllObjects()) {
        if (o.isDictionary() && o.getKey("/Type").isNameAndEquals("/Page"))
            return false;  // pages to find, not to stand in for
    }
    const long long pages = std::min<long long>(
        count.getIntValue(), std::max<long long>(1, static_cast<long long>(qpdf.getObjectCount())));
    QPDFObjectHandle list = QPDFObjectHandle::newArray();
    for (long long i = 0; i < pages; ++i) {
        QPDFObjectHandle page = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/Parent", root);
        list.appendItem(page);
    }
    root.replaceKey("/Kids", list);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(pages));
    qpdf.updateAllPagesCache();
    return true;
}

}  // namespace orvel::pdf
