/*
 * Saves a document through QPDFWriter and edits its /Info dictionary. SaveDocument writes into an
 * AtomicFile, configures the writer from SaveOptions, and discards the file on any exception or
 * commits it at the end. ApplySecurity maps StandardSecurity onto the qpdf call for its revision,
 * with passwords recoded by PasswordBytes. SetInfoBytes and SetInfoText both reach /Info through
 * InfoDictionary.
 */
#include "platform/pdf/document_writer.h"

#include <cstring>
#include <exception>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include "platform/pdf/error.h"
#include "platform/system/atomic_file.h"

namespace orvel::pdf {

namespace {

// Revisions 2-4 take passwords as PDFDocEncoding bytes: UTF-8 text that
// has such a form is converted; anything else is used as it is.
std::string PasswordBytes(const std::string& given) {
    // Pure ASCII is the same in PDFDocEncoding, so it needs no conversion.
    bool ascii = true;
    for (unsigned char c : given)
        ascii = ascii && c < 0x80;
    if (ascii)
        return given;
    std::string pdfdoc;
    // The conversion reports failure when a character has no PDFDocEncoding form, and the UTF-8
    // bytes are then used unchanged.
    if (QUtil::utf8_to_pdf_doc(given, pdfdoc, '?'))
        return pdfdoc;
    return given;
}

void ApplySecurity(QPDFWriter& w, const StandardSecurity& s) {
    const std::string user = PasswordBytes(s.user_password);
    const std::string owner = PasswordBytes(s.owner_password);
    const std::uint32_t p = s.permissions;
    // A permission counts only when all its bits are set: with kPermitPrint = 0x804, permissions
    // 0x804 give qpdf_r3p_full, 0x4 alone gives qpdf_r3p_low, and neither gives qpdf_r3p_none.
    auto has = [p](std::uint32_t bits) { return (p & bits) == bits; };
    qpdf_r3_print_e print = has(kPermitPrint)            ? qpdf_r3p_full
                            : has(kPermitPrintLowQuality) ? qpdf_r3p_low
                                                          : qpdf_r3p_none;
    switch (s.level) {
        case SecurityLevel::kRc4_40:
            // Revision 2 has one print flag, and both print constants contain the 0x4 bit tested
            // here.
            w.setR2EncryptionParametersInsecure(user.c_str(), owner.c_str(),
                                                has(kPermitPrintLowQuality), has(kPermitModify),
                                                has(kPermitCopy), has(kPermitAnnotate));
            break;
        case SecurityLevel::kRc4_128:
            w.setR3EncryptionParametersInsecure(
                user.c_str(), owner.c_str(), has(kPermitAccessibility), has(kPermitCopy),
                has(kPermitAssemble), has(kPermitAnnotate), has(kPermitFillForms),
                has(kPermitModify), print);
            break;
        case SecurityLevel::kAes128:
            w.setR4EncryptionParametersInsecure(
                user.c_str(), owner.c_str(), has(kPermitAccessibility), has(kPermitCopy),
                has(kPermitAssemble), has(kPermitAnnotate), has(kPermitFillForms),
                has(kPermitModify), print, s.encrypt_metadata, true);
            break;
    }
}

QPDFObjectHandle InfoDictionary(Document& doc) {
    QPDF& q = doc.qpdf();
    QPDFObjectHandle trailer = q.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    // A missing or non-dictionary /Info is replaced by a new indirect empty dictionary stored in
    // the trailer.
    if (!info.isDictionary()) {
        info = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    return info;
}

std::string SaveFailure(const std::filesystem::path& path, const char* what, int err) {
    std::string text = path.string() + ": " + what;
    // An err of 0 adds no system reason, leaving only the path and text.
    if (err != 0)
        text += std::string(": ") + std::strerror(err);
    return text;
}

}  // namespace

void SaveDocument(Document& doc, const std::filesystem::path& path, const SaveOptions& options) {
    QPDF& q = doc.qpdf();
    // Checked before any file is created, so a page-less document leaves the target untouched.
    if (q.getAllPages().empty())
        throw Error(ErrorCode::kNoDocument, doc.name() + ": a document without pages is not saved");
    system::AtomicFile file;
    if (!file.Create(path)) {
        throw Error(ErrorCode::kFileOpen,
                    SaveFailure(path, "the folder cannot take the file", file.error()));
    }
    std::FILE* out = file.Stream();
    if (out == nullptr)
        throw Error(ErrorCode::kFileOpen, SaveFailure(path, "cannot write", file.error()));
    try {
        QPDFWriter w(q);
        // qpdf keeps the description pointer while it writes.
        const std::string description = path.string();
        // The false keeps qpdf from closing the stream, which the AtomicFile still owns for Commit
        // or Discard.
        w.setOutputFile(description.c_str(), out, false);
        w.setPreserveEncryption(false);
        w.setCompressStreams(options.compress_streams);
        // Streams with generalized filters are decoded, so compress_streams can re-encode them
        // with Flate.
        w.setDecodeLevel(qpdf_dl_generalized);
        w.setObjectStreamMode(qpdf_o_preserve);
        // Encryption and a deterministic /ID are exclusive here: with security set,
        // deterministic_id is ignored.
        if (options.security)
            ApplySecurity(w, *options.security);
        else if (options.deterministic_id)
            w.setDeterministicID(true);
        w.write();
    } catch (const std::exception& e) {
        file.Discard();
        throw Error(ErrorCode::kGeneral, SaveFailure(path, "not saved", 0) + ": " + e.what());
    }
    if (!file.Commit())
        throw Error(ErrorCode::kGeneral, SaveFailure(path, "not saved", file.error()));
}

void SetInfoBytes(Document& doc, std::string_view key, const std::optional<std::string>& bytes) {
    QPDFObjectHandle info = InfoDictionary(doc);
    // Keys are given without the slash, so "Title" becomes "/Title".
    const std::string k = "/" + std::string(key);
    if (bytes)
        info.replaceKey(k, QPDFObjectHandle::newString(*bytes));
    else
        info.removeKey(k);
}

void SetInfoText(Document& doc, std::string_view key, std::string_view utf8) {
    InfoDictionary(doc).replaceKey("/" + std::string(key),
                                   QPDFObjectHandle::newUnicodeString(std::string(utf8)));
}

}  // namespace orvel::pdf
