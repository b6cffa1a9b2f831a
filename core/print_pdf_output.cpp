/*
 * Turns the printer's PDF profile into writer options and hands them to a PDF writer that is
 * installed while the process runs. MakePrintPdfOutputOptions checks the passwords first, then
 * copies the description, security and advanced blocks, mapping list positions to catalog names
 * and raising the PDF version to suit the encryption. SetPrintPdfProfileWriter and
 * ApplyPrintPdfSettings share g_writer under g_writerMutex. Without a writer, a profile that
 * encrypts throws, and any other profile is only logged.
 */
#include "core/print_pdf_output.h"

#include <mutex>
#include <stdexcept>

#include "core/log.h"

namespace orvel {
namespace {

// Guards g_writer; both the setter and ApplyPrintPdfSettings take it.
std::mutex g_writerMutex;
// An empty function here means no writer is installed.
PrintPdfProfileWriter g_writer;

// Maps a layout list position to a /PageLayout name; position 1 (Continuous) and any unknown value
// give "OneColumn".
const char* LayoutName(int32_t layout) {
    switch (layout) {
        case 0:
            return "SinglePage";
        case 2:
            return "TwoPageLeft";
        case 3:
            return "TwoColumnLeft";
        default:
            return "OneColumn";
    }
}

// Position 0 (Normal) and any unknown value give "UseNone".
const char* ModeName(int32_t mode) {
    switch (mode) {
        case 1:
            return "UseOutlines";
        case 2:
            return "UseThumbs";
        case 3:
            return "FullScreen";
        default:
            return "UseNone";
    }
}

}  // namespace

PrintPdfOutputOptions MakePrintPdfOutputOptions(const PrintPdfSettings& settings) {
    // Runs before anything is built, so a profile missing a required password throws
    // ProfilePasswordError and no options are returned.
    settings.CheckPasswordsAvailable();
    const PdfSecurityBlock& sec = settings.security;
    PrintPdfOutputOptions o;
    o.title = settings.description.title;
    o.author = settings.description.author;
    o.subject = settings.description.subject;
    o.keywords = settings.description.keywords;

    if (sec.requireOpenPassword)
        o.userPassword = sec.openPassword;
    // Without a permissions password, the permission flags keep the struct defaults, which allow
    // every action.
    if (sec.requirePermissionsPassword) {
        o.ownerPassword = sec.permissionsPassword;
        o.allowPrinting = sec.printing;
        o.allowModify = sec.modify;
        o.allowCopying = sec.contentCopying;
        o.allowCommenting = sec.commenting;
        o.allowFormFill = sec.formFill;
        o.allowAssembly = sec.documentAssembly;
    }
    // The level alone decides: "None" writes no encryption (the profile page refuses it
    // with a password ticked), any other level encrypts, with empty passwords where none
    // is asked for; a level the list does not hold counts as the low one.
    switch (sec.encryptLevel) {
        case kEncryptNone:
            o.encryption = PdfEncryption::None;
            break;
        case kEncryptRc4High:
            o.encryption = PdfEncryption::Rc4_128;
            break;
        case kEncryptAesHigh:
            o.encryption = PdfEncryption::Aes128;
            break;
        default:
            o.encryption = PdfEncryption::Rc4_40;
            break;
    }

    const PdfAdvancedBlock& adv = settings.advanced;
    o.compressStreams = adv.documentCompression != 0;
    o.imagesCompression = adv.imagesCompression;
    // Clamped into 0..100, e.g. 150 gives 100 and -5 gives 0.
    o.jpegQuality = adv.jpegQuality < 0 ? 0 : (adv.jpegQuality > 100 ? 100 : adv.jpegQuality);
    // AES needs PDF 1.6 and 128-bit RC4 needs 1.4: the version follows the encryption.
    o.pdfVersion = adv.pdfVersion == 1 ? "1.4" : "1.3";
    // E.g. PDF Version 0 with the AES level: "1.3" is set first, then replaced by "1.6".
    if (o.encryption == PdfEncryption::Rc4_128)
        o.pdfVersion = "1.4";
    if (o.encryption == PdfEncryption::Aes128)
        o.pdfVersion = "1.6";
    o.pageLayout = LayoutName(adv.pageLayout);
    o.pageMode = ModeName(adv.pageMode);
    return o;
}

void SetPrintPdfProfileWriter(PrintPdfProfileWriter writer) {
    std::lock_guard lock(g_writerMutex);
    g_writer = std::move(writer);
}

void ApplyPrintPdfSettings(const PrintPdfSettings& settings, const std::string& pdfPath) {
    PrintPdfOutputOptions options = MakePrintPdfOutputOptions(settings);
    PrintPdfProfileWriter writer;
    {
        std::lock_guard lock(g_writerMutex);
        // The writer is copied under the lock and called after the lock is released, so a slow
        // rewrite never holds the mutex and a concurrent SetPrintPdfProfileWriter cannot swap it
        // out mid-call.
        writer = g_writer;
    }
    if (!writer) {
        if (options.NeedsEncryption())
            throw std::runtime_error(
                "The PDF profile asks for encryption, but this build has no PDF "
                "writer to apply it. No PDF was written.");
        LogMessage("PDF profile not applied to %s: no PDF writer installed", pdfPath.c_str());
        return;
    }
    // Exceptions from the writer pass on to the caller.
    writer(pdfPath, options);
}

}  // namespace orvel
