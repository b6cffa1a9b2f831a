#include "platform/pdf/document.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/FileInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QUtil.hh>

#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/loose_objects.h"
#include "platform/pdf/repair.h"

namespace orvel::pdf {

namespace {

// Nesting deeper than this in a name tree or in form XObjects is taken for
// a loop or a hostile file.
constexpr int kMaxTreeDepth = 64;

// The warning of a file whose page tree lost every page: empty pages stand in for them.
constexpr const char* kStandInWarning = "the page tree lost its pages: empty pages stand in";

// Files up to this size are read whole and parsed from memory. qpdf's file reader seeks and
// reads a line at a time, which makes rebuilding a damaged file's cross-reference table
// several times slower than from memory; every object read then needs no system call either.
// Larger files are read as qpdf asks for them, so memory does not grow with the file.
constexpr std::uintmax_t kReadWholeFileBytes = std::uintmax_t{16} << 20;

// The bytes of `path` when it is small enough to be read whole; empty otherwise.
std::string SmallFileBytes(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > kReadWholeFileBytes)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
        return {};
    return bytes;
}

bool IsPasswordError(const QPDFExc& e) {
    return e.getErrorCode() == qpdf_e_password;
}

Error Translate(const QPDFExc& e, const std::string& name) {
    std::string text = name + ": " + e.getMessageDetail();
    switch (e.getErrorCode()) {
        case qpdf_e_password:
            return Error(ErrorCode::kPassword, text);
        case qpdf_e_system:
            return Error(ErrorCode::kFileOpen, text);
        case qpdf_e_unsupported:
            if (e.getMessageDetail().find("encrypt") != std::string::npos) {
                return Error(ErrorCode::kUnsupportedSecurity, text);
            }
            return Error(ErrorCode::kDamaged, text);
        default:
            return Error(ErrorCode::kDamaged, text);
    }
}

// The Latin-1 reading of bytes, as UTF-8.
std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    for (unsigned char ch : bytes) {
        if (ch < 0x80) {
            out.push_back(static_cast<char>(ch));
        } else {
            out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
            out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
        }
    }
    return out;
}

// The password as given, then the readings another encoding would give:
// R2-R4 compare Latin-1/PDFDoc bytes, R5/R6 UTF-8.
std::vector<std::string> PasswordCandidates(std::string_view password) {
    std::vector<std::string> out{std::string(password)};
    auto add = [&out](const std::string& s) {
        if (std::find(out.begin(), out.end(), s) == out.end())
            out.push_back(s);
    };
    std::string pdfdoc;
    if (QUtil::utf8_to_pdf_doc(std::string(password), pdfdoc, '?'))
        add(pdfdoc);
    add(Latin1ToUtf8(password));
    for (const std::string& s : QUtil::possible_repaired_encodings(std::string(password)))
        add(s);
    return out;
}

// Whether some page of the tree is a dictionary: qpdf keeps a page it cannot read as null.
bool HasUsablePage(QPDF& q) {
    const std::vector<QPDFObjectHandle>& pages = q.getAllPages();
    return std::any_of(pages.begin(), pages.end(),
                       [](QPDFObjectHandle page) { return page.isDictionary(); });
}

CosObject ReduceDest(const CosObject& value) {
    if (value.isDictionary())
        return value.get("D");
    if (value.isArray())
        return value;
    return CosObject();
}

}  // namespace

Document::Document(std::filesystem::path path, std::string bytes, std::string name,
                   ObjectReading reading)
    : path_(std::move(path)), bytes_(std::move(bytes)), name_(std::move(name)), reading_(reading) {}

Document::~Document() = default;

std::unique_ptr<Document> Document::Open(const std::filesystem::path& path,
                                         const AuthorizeCallback& authorize,
                                         ObjectReading reading) {
    Instance::Require();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw Error(ErrorCode::kFileOpen, path.string() + ": no such file");
    }
    std::unique_ptr<Document> doc(new Document(path, SmallFileBytes(path), path.string(), reading));
    return OpenImpl(std::move(doc), authorize);
}

std::unique_ptr<Document> Document::OpenMemory(std::string bytes, std::string name,
                                               const AuthorizeCallback& authorize,
                                               ObjectReading reading) {
    Instance::Require();
    std::unique_ptr<Document> doc(new Document({}, std::move(bytes), std::move(name), reading));
    return OpenImpl(std::move(doc), authorize);
}

std::unique_ptr<Document> Document::OpenImpl(std::unique_ptr<Document> doc,
                                             const AuthorizeCallback& authorize) {
    if (auto q = doc->tryOpen(std::string())) {
        doc->adopt(std::move(q));
        return doc;
    }
    if (!authorize)
        throw Error(ErrorCode::kPassword, doc->name_ + ": a password is needed");
    bool answer = authorize(*doc);
    if (!answer || doc->isLocked()) {
        throw Error(ErrorCode::kPassword, doc->name_ + ": no password opened the document");
    }
    return doc;
}

std::string Document::fileBytes() const {
    if (!bytes_.empty() || path_.empty())
        return bytes_;
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<QPDF> Document::tryOpen(const std::string& password) const {
    // The file as it opened when no page of it could be read: what is left when no repair
    // reads one either.
    std::unique_ptr<QPDF> without_pages;
    std::optional<Error> failure;
    try {
        std::unique_ptr<QPDF> q = tryOpenOnce(password, nullptr);
        // A file whose content no crypt filter protects opens without a password.
        if (!q && password.empty() && !patched_) {
            const std::string bytes = fileBytes();
            if (std::optional<std::string> copy = MakeCopyWithoutIdentityEncryption(bytes)) {
                patched_ = std::move(copy);
                q = tryOpenOnce(password, &*patched_);
            }
        }
        if (!q || HasUsablePage(*q))
            return q;
        without_pages = std::move(q);
    } catch (const Error& e) {
        if (e.code() != ErrorCode::kDamaged)
            throw;
        failure = e;
        // A file cut short loses its trailer, which qpdf cannot rebuild.
        // When the catalog survives, a trailer naming it lets qpdf rebuild
        // the rest by scanning the objects.
        if (!patched_) {
            const std::string bytes = fileBytes();
            // qpdf reads the bytes lazily: they live as long as the document.
            patched_ = MakeRepairCopy(bytes);
        }
        try {
            if (patched_)
                return tryOpenOnce(password, &*patched_);
        } catch (const Error& again) {
            if (again.code() != ErrorCode::kDamaged)
                throw;
        }
    }
    // What qpdf's own repairs miss: objects whose headers do not start a line, numbers it
    // cannot hold, pages only a scan finds.
    if (!rebuild_tried_) {
        rebuild_tried_ = true;
        rebuilt_ = MakeRebuiltCopy(fileBytes());
    }
    if (rebuilt_) {
        try {
            // Without pages it would have thrown.
            return tryOpenOnce(password, &*rebuilt_, true);
        } catch (const Error& e) {
            if (e.code() != ErrorCode::kDamaged)
                throw;
            rebuilt_.reset();  // of no use: not kept for the life of the document
        }
    }
    if (without_pages) {
        if (without_pages->getAllPages().empty() && AddStandInPages(*without_pages))
            without_pages->warn(QPDFExc(qpdf_e_damaged_pdf, name_, "", 0, kStandInWarning));
        return without_pages;
    }
    throw *failure;
}

std::unique_ptr<QPDF> Document::tryOpenOnce(const std::string& password, const std::string* patched,
                                            bool rebuilt) const {
    auto q = std::make_unique<QPDF>();
    q->setSuppressWarnings(true);
    q->setAttemptRecovery(true);
    try {
        if (patched != nullptr) {
            q->processMemoryFile(name_.c_str(), patched->data(), patched->size(), password.c_str());
            q->warn(QPDFExc(qpdf_e_damaged_pdf, name_, "", 0,
                            rebuilt ? "opened with a cross-reference table rebuilt from a scan"
                                    : "opened from a repaired copy"));
        } else if (bytes_.empty() && !path_.empty()) {
            q->processFile(path_.c_str(), password.c_str());
        } else {
            q->processMemoryFile(name_.c_str(), bytes_.data(), bytes_.size(), password.c_str());
        }
        if (patched == nullptr && reading_ == ObjectReading::kOneByOne)
            q = withLooseObjects(std::move(q), password);
        // Reading the page tree here turns a broken tree into an error of
        // Open rather than of some later call. A tree with loops is flattened.
        bool tree_read = true;
        try {
            (void)q->getAllPages();
        } catch (const QPDFExc& e) {
            if (IsPasswordError(e))
                throw;
            if (FlattenPageTree(*q)) {
                q->warn(QPDFExc(qpdf_e_damaged_pdf, name_, "", 0, "page tree rebuilt"));
                (void)q->getAllPages();
            } else if (!rebuilt) {
                throw;
            } else {
                tree_read = false;
            }
        }
        // A rebuilt file whose tree gives no page: its page objects, else empty pages for
        // those the tree counts.
        if (rebuilt && (!tree_read || !HasUsablePage(*q))) {
            if (CollectPageObjects(*q))
                q->warn(QPDFExc(qpdf_e_damaged_pdf, name_, "", 0,
                                "page tree made of the page objects found"));
            else if (AddStandInPages(*q))
                q->warn(QPDFExc(qpdf_e_damaged_pdf, name_, "", 0, kStandInWarning));
        }
        if (patched != nullptr && (rebuilt ? !HasUsablePage(*q) : q->getAllPages().empty()))
            throw Error(ErrorCode::kDamaged, name_ + ": no pages left in the damaged file");
    } catch (const Error&) {
        throw;
    } catch (const QPDFExc& e) {
        if (IsPasswordError(e))
            return nullptr;
        throw Translate(e, name_);
    } catch (const std::exception& e) {
        throw Error(ErrorCode::kDamaged, name_ + ": " + e.what());
    }
    return q;
}

std::shared_ptr<InputSource> Document::fileSource() const {
    if (!bytes_.empty() || path_.empty()) {
        // The Buffer only points at the bytes; the source deletes the Buffer.
        auto* buffer = new Buffer(
            reinterpret_cast<unsigned char*>(const_cast<char*>(bytes_.data())), bytes_.size());
        return std::make_shared<BufferInputSource>(name_, buffer, true);
    }
    return std::make_shared<FileInputSource>(path_.c_str());
}

std::unique_ptr<QPDF> Document::withLooseObjects(std::unique_ptr<QPDF> q,
                                                 const std::string& password) const {
    if (loose_tried_)
        return q;  // made once: a qpdf may be reading it
    loose_tried_ = true;
    try {
        const auto size = static_cast<qpdf_offset_t>(
            !bytes_.empty() || path_.empty() ? bytes_.size() : std::filesystem::file_size(path_));
        loose_ = LooseObjectsTail(*q, size);
        if (!loose_)
            return q;
        auto joined = std::make_unique<QPDF>();
        joined->setSuppressWarnings(true);
        // A tail that does not read cleanly is not used: the file is read as it is.
        joined->setAttemptRecovery(false);
        joined->processInputSource(JoinInputs(fileSource(), size, loose_->tail, name_),
                                   password.c_str());
        (void)joined->getAllPages();
        if (!joined->anyWarnings()) {
            loose_reader_ = JoinInputs(fileSource(), size, loose_->tail, name_);
            loose_qpdf_ = joined.get();
            return joined;
        }
    } catch (const std::exception&) {
        // As below: the file as it is.
    }
    // No qpdf reads the tail any more.
    loose_.reset();
    return q;
}

CosObject Document::readUnkept(const CosObject& object) const {
    requireOpen();
    // Only while the qpdf reading the tail is the document's: a repaired copy may number
    // its objects otherwise.
    if (!loose_ || qpdf_.get() != loose_qpdf_ || !object.isIndirect())
        return object;
    const int number = object.objectNumber();
    const auto& places = loose_->places;
    const auto place = std::lower_bound(places.begin(), places.end(), number,
                                        [](const ObjectPlace& p, int n) { return p.number < n; });
    if (place == places.end() || place->number != number ||
        place->generation != object.generation())
        return object;
    try {
        if (std::optional<QPDFObjectHandle> copy = ParseObjectAt(*qpdf_, loose_reader_, *place))
            return CosObject(std::move(*copy));
    } catch (const std::exception&) {
        // The document's own reading says what is wrong with it.
    }
    return object;
}

void Document::adopt(std::unique_ptr<QPDF> qpdf) {
    qpdf_ = std::move(qpdf);
    open_warnings_.clear();
    for (const QPDFExc& w : qpdf_->getWarnings()) {
        open_warnings_.push_back(w.what());
        if (Instance* inst = Instance::Current())
            inst->addWarning(w.what());
    }
}

bool Document::requestOpenPermission(std::string_view password) {
    if (!isLocked())
        return true;
    for (const std::string& candidate : PasswordCandidates(password)) {
        if (auto q = tryOpen(candidate)) {
            adopt(std::move(q));
            return true;
        }
    }
    return false;
}

void Document::requireOpen() const {
    if (isLocked())
        throw Error(ErrorCode::kNoDocument, name_ + ": the document is locked");
}

QPDF& Document::qpdf() const {
    requireOpen();
    return *qpdf_;
}

bool Document::isEncrypted() const {
    return qpdf_ != nullptr && qpdf_->isEncrypted();
}

int Document::securityRevision() const {
    int r = 0, p = 0;
    if (qpdf_ == nullptr || !qpdf_->isEncrypted(r, p))
        return 0;
    return r;
}

bool Document::ownerPasswordMatched() const {
    return qpdf_ != nullptr && qpdf_->ownerPasswordMatched();
}

int Document::pageCount() const {
    requireOpen();
    return static_cast<int>(qpdf_->getAllPages().size());
}

Page Document::page(int index) const {
    requireOpen();
    const auto& pages = qpdf_->getAllPages();
    if (index < 0 || static_cast<std::size_t>(index) >= pages.size()) {
        throw Error(ErrorCode::kRange, name_ + ": no page " + std::to_string(index));
    }
    return Page(this, CosObject(pages[index]), index);
}

int Document::pageIndexOf(const CosObject& page_dict) const {
    requireOpen();
    if (!page_dict.isIndirect())
        return -1;
    try {
        return qpdf_->findPage(page_dict.qpdf().getObjGen());
    } catch (const std::exception&) {
        return -1;
    }
}

CosObject Document::catalog() const {
    requireOpen();
    return CosObject(qpdf_->getRoot());
}

CosObject Document::trailer() const {
    requireOpen();
    return CosObject(qpdf_->getTrailer());
}

CosObject Document::infoDict() const {
    CosObject info = trailer().get("Info");
    return info.isDictionary() ? info : CosObject();
}

std::optional<std::string> Document::infoBytes(std::string_view key) const {
    return infoDict().get(key).asString();
}

std::size_t Document::infoLength(std::string_view key) const {
    auto v = infoBytes(key);
    return v ? v->size() : 0;
}

CosObject Document::lookupDestsDictionary(std::string_view key) const {
    CosObject dests = catalog().get("Dests");
    if (!dests.isDictionary())
        return CosObject();
    return ReduceDest(dests.get(key));
}

CosObject Document::lookupDestsNameTree(std::string_view key) const {
    if (!name_tree_dests_) {
        // Read the whole tree once. Entries are compared as bytes; the first
        // of duplicate keys wins. A damaged tree gives what can be read.
        std::unordered_map<std::string, CosObject> map;
        std::set<QPDFObjGen> seen;
        std::function<void(const CosObject&, int)> walk = [&](const CosObject& node, int depth) {
            if (!node.isDictionary() || depth > kMaxTreeDepth)
                return;
            if (node.isIndirect() && !seen.insert(node.qpdf().getObjGen()).second)
                return;
            CosObject names = node.get("Names");
            for (int i = 0; i + 1 < names.size(); i += 2) {
                CosObject k = names.at(i);
                std::optional<std::string> text = k.isString() ? k.asString() : k.asName();
                if (text)
                    map.emplace(*text, names.at(i + 1));
            }
            for (const CosObject& kid : node.get("Kids").elements())
                walk(kid, depth + 1);
        };
        walk(catalog().get("Names").get("Dests"), 0);
        name_tree_dests_ = std::move(map);
    }
    auto it = name_tree_dests_->find(std::string(key));
    if (it == name_tree_dests_->end())
        return CosObject();
    return ReduceDest(it->second);
}

CosObject Document::resolveNamedDest(const CosObject& name_or_string) const {
    std::optional<std::string> key =
        name_or_string.isName() ? name_or_string.asName() : name_or_string.asString();
    if (!key)
        return CosObject();
    CosObject d = lookupDestsDictionary(*key);
    if (!d.isNull())
        return d;
    return lookupDestsNameTree(*key);
}

std::vector<CosObject> Document::fonts() const {
    std::vector<CosObject> out;
    std::set<QPDFObjGen> seen_fonts;
    std::set<QPDFObjGen> seen_forms;
    std::function<void(const CosObject&, int)> walk = [&](const CosObject& resources, int depth) {
        if (!resources.isDictionary() || depth > kMaxTreeDepth)
            return;
        resources.get("Font").enumerate([&](const std::string&, const CosObject& font) {
            if (!font.isDictionary())
                return true;
            if (font.isIndirect() && !seen_fonts.insert(font.qpdf().getObjGen()).second) {
                return true;
            }
            if (!font.isIndirect() && std::find(out.begin(), out.end(), font) != out.end()) {
                return true;
            }
            out.push_back(font);
            return true;
        });
        resources.get("XObject").enumerate([&](const std::string&, const CosObject& xobj) {
            if (!xobj.isStream() || !xobj.get("Subtype").isName("Form"))
                return true;
            if (xobj.isIndirect() && !seen_forms.insert(xobj.qpdf().getObjGen()).second) {
                return true;
            }
            walk(xobj.get("Resources"), depth + 1);
            return true;
        });
    };
    for (int i = 0; i < pageCount(); ++i)
        walk(page(i).resources(), 0);
    return out;
}

CosObject Document::objectByNumber(int number, int generation) const {
    requireOpen();
    if (number <= 0)
        return CosObject();
    return CosObject(qpdf_->getObjectByID(number, generation));
}

}  // namespace orvel::pdf
