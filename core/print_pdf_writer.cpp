/*
 * Rewrites a finished PDF in place with a printer profile's settings. ApplyPrintPdfProfile writes
 * the non-empty info entries, the fixed Producer, page layout, page mode and a declared version
 * into an open document. It also returns save options that carry stream compression and, when the
 * profile asks for encryption, Standard security built from the profile. Rewrite opens the file,
 * applies the profile and saves back to the same path. WritePrintPdfProfile wraps that with a PDF
 * layer instance and an error message that names the file, and InstallPrintPdfProfileWriter
 * registers it with SetPrintPdfProfileWriter.
 */
#include "core/print_pdf_writer.h"

#include <optional>
#include <stdexcept>

#include "platform/pdf/document.h"
#include "platform/pdf/document_writer.h"
#include "platform/pdf/instance.h"

namespace orvel {
namespace {

// Every value other than the two RC4 ones falls to AES-128, so an encryption kind with no case
// here is saved as AES-128.
pdf::SecurityLevel LevelOf(PdfEncryption encryption) {
    switch (encryption) {
        case PdfEncryption::Rc4_40:
            return pdf::SecurityLevel::kRc4_40;
        case PdfEncryption::Rc4_128:
            return pdf::SecurityLevel::kRc4_128;
        default:
            return pdf::SecurityLevel::kAes128;
    }
}

std::uint32_t PermissionsOf(const PrintPdfOutputOptions& o) {
    // Accessibility extraction is granted whatever the profile says; each allow flag then adds
    // exactly one more bit.
    std::uint32_t bits = pdf::kPermitAccessibility;
    if (o.allowPrinting)
        bits |= pdf::kPermitPrint;
    if (o.allowModify)
        bits |= pdf::kPermitModify;
    if (o.allowCopying)
        bits |= pdf::kPermitCopy;
    if (o.allowCommenting)
        bits |= pdf::kPermitAnnotate;
    if (o.allowFormFill)
        bits |= pdf::kPermitFillForms;
    if (o.allowAssembly)
        bits |= pdf::kPermitAssemble;
    return bits;
}

// The slash is prepended here, so a profile value "SinglePage" becomes /SinglePage; an empty value
// still writes the key, as a bare "/" name.
void SetCatalogName(pdf::Document& doc, const std::string& key, const std::string& name) {
    doc.catalog().qpdf().replaceKey(key, QPDFObjectHandle::newName("/" + name));
}

}  // namespace

pdf::SaveOptions ApplyPrintPdfProfile(pdf::Document& doc, const PrintPdfOutputOptions& o) {
    // An empty profile field leaves the document's existing entry as it was instead of clearing
    // it.
    const std::pair<const char*, const std::string*> info[] = {{"Title", &o.title},
                                                               {"Author", &o.author},
                                                               {"Subject", &o.subject},
                                                               {"Keywords", &o.keywords}};
    for (const auto& [key, value] : info)
        if (!value->empty())
            pdf::SetInfoText(doc, key, *value);
    // A PDF laid out by another program (the office suite, a print dialog) leaves it
    // with that program's name: what the virtual printer saves names the printer.
    pdf::SetInfoText(doc, "Producer", kPrintedPdfProducer);
    SetCatalogName(doc, "/PageLayout", o.pageLayout);
    SetCatalogName(doc, "/PageMode", o.pageMode);
    // The header version follows what the file uses (encryption raises it); a version
    // asked for above that is declared in the catalog.
    if (o.pdfVersion == "1.4")
        SetCatalogName(doc, "/Version", "1.4");

    pdf::SaveOptions save;
    save.compress_streams = o.compressStreams;
    // Without encryption, save.security is left untouched, so the file is saved with the default
    // security.
    if (o.NeedsEncryption()) {
        pdf::StandardSecurity security;
        security.level = LevelOf(o.encryption);
        security.user_password = o.userPassword;
        security.owner_password = o.ownerPassword;
        security.permissions = PermissionsOf(o);
        save.security = security;
    }
    return save;
}

namespace {

void Rewrite(const std::string& pdfPath, const PrintPdfOutputOptions& o) {
    std::unique_ptr<pdf::Document> doc = pdf::Document::Open(pdfPath);
    const pdf::SaveOptions save = ApplyPrintPdfProfile(*doc, o);
    pdf::SaveDocument(*doc, pdfPath, save);
}

}  // namespace

void WritePrintPdfProfile(const std::string& pdfPath, const PrintPdfOutputOptions& options) {
    // When the instance is made here, it lives until this function returns, so it covers both the
    // open and the save inside Rewrite.
    std::optional<pdf::Instance> instance;
    if (!pdf::Instance::Current())
        instance.emplace();
    try {
        Rewrite(pdfPath, options);
    } catch (const std::exception& e) {
        throw std::runtime_error("The PDF profile could not be applied to " + pdfPath + ": " +
                                 e.what() + " The file was left as it was.");
    }
}

void InstallPrintPdfProfileWriter() {
    SetPrintPdfProfileWriter(&WritePrintPdfProfile);
}

}  // namespace orvel
