// Documents and pages of the PDF layer, on qpdf.
//
// A Document is opened on the thread that owns the current Instance and is
// used on that thread only. Damaged files are repaired where possible (qpdf
// rebuilds a broken cross-reference table); otherwise Open throws Error.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/pdf/cos.h"
#include "platform/pdf/fixed.h"
#include "platform/pdf/loose_objects.h"

class QPDF;

namespace orvel::pdf {

class Document;

class Page {
public:
    Page(const Document* doc, CosObject dict, int index)
        : doc_(doc), dict_(std::move(dict)), index_(index) {}

    const CosObject& dict() const { return dict_; }
    int index() const { return index_; }

    // Boxes in default user space, normalised (top is the larger y).
    // MediaBox: inherited; US Letter when missing or unusable. CropBox:
    // inherited, intersected with the media box; the media box when missing,
    // unusable or outside it.
    FixedRect mediaBox() const;
    FixedRect cropBox() const;
    // /Rotate (inherited) as 0, 90, 180 or 270; other values count as 0.
    int rotation() const;
    // Maps default user space to device space with y growing downwards,
    // the page rotation applied and the origin at the top-left corner of
    // the rotated crop box.
    FixedMatrix flippedMatrix() const;

    CosObject resources() const;                 // inherited; null when none
    std::vector<CosObject> annotations() const;  // dictionaries of /Annots
    std::vector<CosObject> contentStreams() const;
    // The content streams decoded and joined with a newline between them.
    // Throws Error when a stream cannot be decoded.
    std::vector<std::uint8_t> contentData() const;

private:
    CosObject inherited(std::string_view key) const;

    const Document* doc_;
    CosObject dict_;
    int index_;
};

// The subtype name of an annotation dictionary ("" when missing).
std::string AnnotationSubtype(const CosObject& annot);

class Document {
public:
    // Called when the document needs a password. It calls
    // requestOpenPermission with candidate passwords and returns true when
    // one was granted; false gives up.
    using AuthorizeCallback = std::function<bool(Document& doc)>;

    // How the objects that the file's object streams hold are read.
    // kAsStored: at the first use of any object of a stream, all of them, kept until the
    // document closes. kOneByOne: a sound, unencrypted file has them copied out of their
    // streams when it opens, and each is parsed at its first use; a reader that goes
    // through the pages then keeps only what it used, not every object stored beside
    // it. The objects and their numbers are the same either way, but a document read
    // kOneByOne would be saved without its object streams: it is for reading only.
    enum class ObjectReading { kAsStored, kOneByOne };

    // Opens a file; one of up to 16 MB is read whole, a larger one as pages
    // need it. A document whose user password is empty opens without
    // calling `authorize`. Throws Error: kFileOpen, kDamaged, kPassword,
    // kUnsupportedSecurity. Needs an Instance on this thread.
    static std::unique_ptr<Document> Open(const std::filesystem::path& path,
                                          const AuthorizeCallback& authorize = {},
                                          ObjectReading reading = ObjectReading::kAsStored);
    // Same for a file held in memory (`name` appears in messages).
    static std::unique_ptr<Document> OpenMemory(std::string bytes, std::string name,
                                                const AuthorizeCallback& authorize = {},
                                                ObjectReading reading = ObjectReading::kAsStored);
    // A new, empty document (no pages) to fill with the calls of
    // page_edit.h and content_writer.h and save with document_writer.h.
    // Defined in document_new.cpp. Needs an Instance on this thread.
    static std::unique_ptr<Document> New(std::string name = "new document");

    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The permission request "open with this password": true when the
    // password (user or owner; UTF-8 or Latin-1 bytes) opens the document,
    // which is then open. Granted at once for an unlocked document.
    bool requestOpenPermission(std::string_view password);
    bool isLocked() const { return qpdf_ == nullptr; }

    bool isEncrypted() const;
    int securityRevision() const;  // 0 when not encrypted
    bool ownerPasswordMatched() const;
    // Warnings about repairs made while opening (empty for a sound file).
    const std::vector<std::string>& openWarnings() const { return open_warnings_; }
    const std::string& name() const { return name_; }

    int pageCount() const;
    Page page(int index) const;  // throws Error(kRange)
    // Index of a page dictionary; -1 when it is not a page of this document.
    int pageIndexOf(const CosObject& page_dict) const;

    CosObject catalog() const;
    CosObject trailer() const;
    CosObject infoDict() const;
    // A document information value as its raw bytes (UTF-16BE values keep
    // their FE FF mark); nullopt when missing or not a string.
    std::optional<std::string> infoBytes(std::string_view key) const;
    // Length of that value; 0 when missing.
    std::size_t infoLength(std::string_view key) const;

    // Named destinations. The catalog's /Dests dictionary: the value under
    // `key`, its /D entry when it is a dictionary; null when absent.
    CosObject lookupDestsDictionary(std::string_view key) const;
    // The /Names /Dests name tree, compared byte for byte; same reduction.
    CosObject lookupDestsNameTree(std::string_view key) const;
    // A name or string: the dictionary first, then the name tree.
    CosObject resolveNamedDest(const CosObject& name_or_string) const;

    // Every font dictionary used by the pages (their resources and the
    // form XObjects below them), each once, in page order.
    std::vector<CosObject> fonts() const;

    CosObject objectByNumber(int number, int generation = 0) const;

    // For an object used once and dropped, such as a page's link annotation: reading it
    // through the document keeps it until the document closes. A document read kOneByOne
    // parses the indirect `object` again from the file into a copy that only the caller
    // holds (its references still name the document's objects); otherwise, for a direct
    // object, or when the bytes at the object's place do not read as it, `object` itself.
    // Like every call on the document, on one thread at a time.
    CosObject readUnkept(const CosObject& object) const;

    QPDF& qpdf() const;

private:
    Document(std::filesystem::path path, std::string bytes, std::string name,
             ObjectReading reading);
    static std::unique_ptr<Document> OpenImpl(std::unique_ptr<Document> doc,
                                              const AuthorizeCallback& authorize);
    // Tries one password exactly; returns the open QPDF or null on a wrong
    // password. Throws Error for any other failure.
    std::unique_ptr<QPDF> tryOpen(const std::string& password) const;
    // One attempt, on the file or on `patched` bytes when given; a `rebuilt` copy (one
    // with a cross-reference table of our own) also has its pages found by scanning.
    std::unique_ptr<QPDF> tryOpenOnce(const std::string& password, const std::string* patched,
                                      bool rebuilt = false) const;
    // `q`, opened on the file without a repair, or in its place one reading the file and
    // a tail with the objects of its object streams (kOneByOne).
    std::unique_ptr<QPDF> withLooseObjects(std::unique_ptr<QPDF> q,
                                           const std::string& password) const;
    // The file's bytes as qpdf reads them: from memory, or from the file.
    std::shared_ptr<InputSource> fileSource() const;
    void adopt(std::unique_ptr<QPDF> qpdf);
    // The file's bytes (those of a memory file as they are).
    std::string fileBytes() const;
    void requireOpen() const;

    std::filesystem::path path_;
    std::string bytes_;  // a memory file, or a small file read whole; qpdf reads from it
    // The repaired copy of the file, when it needed one; qpdf reads it.
    mutable std::optional<std::string> patched_;
    // The copy with a cross-reference table rebuilt from a scan, made once when the file
    // and the repaired copy fail; qpdf reads it when it is the one that opened.
    mutable bool rebuild_tried_ = false;
    mutable std::optional<std::string> rebuilt_;
    std::string name_;
    ObjectReading reading_;
    // The objects of the object streams and a cross-reference table finding them, read
    // after the file's bytes (kOneByOne); made once.
    mutable bool loose_tried_ = false;
    mutable std::optional<LooseObjects> loose_;
    // Reads the file and the tail again for readUnkept, beside the qpdf that reads them.
    mutable std::shared_ptr<InputSource> loose_reader_;
    mutable const QPDF* loose_qpdf_ = nullptr;
    std::unique_ptr<QPDF> qpdf_;
    std::vector<std::string> open_warnings_;
    mutable std::optional<std::unordered_map<std::string, CosObject>> name_tree_dests_;
};

}  // namespace orvel::pdf
