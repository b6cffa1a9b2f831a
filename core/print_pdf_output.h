// Applying the printer's PDF profile to a finished PDF: one routine for every place that
// saves a printed PDF (the printer side's agent, Helper's save, and the office suite's own
// PDF of a Word-type document on the Creator tab).
//
// MakePrintPdfOutputOptions turns the profile into what the PDF writer needs; it is pure
// and checks the passwords first. ApplyPrintPdfSettings hands the options to the writer
// installed with SetPrintPdfProfileWriter. The PDF writing layer installs that writer; until
// one is installed, a profile that asks for encryption fails (a PDF is never left
// unencrypted when the profile asks for encryption), and the other settings (document
// information, version, layout, mode, compression) are logged as not applied.
#pragma once

#include <functional>
#include <string>

#include "core/print_pdf_settings.h"

namespace orvel {

enum class PdfEncryption { None, Rc4_40, Rc4_128, Aes128 };

struct PrintPdfOutputOptions {
    // Document information; empty fields are not written.
    std::string title, author, subject, keywords;

    PdfEncryption encryption = PdfEncryption::None;
    std::string userPassword;   // the open password ("" when none is asked for)
    std::string ownerPassword;  // the permissions password ("" when none is asked for)
    bool allowPrinting = true, allowModify = true, allowCopying = true, allowCommenting = true,
         allowFormFill = true, allowAssembly = true;

    bool compressStreams = true;  // Flate for content streams
    int imagesCompression = 0;    // as PdfAdvancedBlock::imagesCompression
    int jpegQuality = 80;
    std::string pdfVersion = "1.3";        // "1.3" or "1.4"
    std::string pageLayout = "OneColumn";  // the catalog's /PageLayout name
    std::string pageMode = "UseNone";      // the catalog's /PageMode name

    bool NeedsEncryption() const { return encryption != PdfEncryption::None; }
};

// The writer options for a profile. Throws ProfilePasswordError when the profile asks for
// a password it does not have. The encryption follows the level: none for "None" (also
// with a password asked for, which the profile page does not let through), otherwise that
// level, with an empty open or permissions password where the profile asks for none.
PrintPdfOutputOptions MakePrintPdfOutputOptions(const PrintPdfSettings& settings);

// Rewrites the PDF at pdfPath in place (atomically) with the options. Throws
// std::runtime_error with the reason when it cannot.
using PrintPdfProfileWriter =
    std::function<void(const std::string& pdfPath, const PrintPdfOutputOptions& options)>;

// Installs the process's writer (an empty function removes it).
void SetPrintPdfProfileWriter(PrintPdfProfileWriter writer);

// Applies the profile to the PDF. Throws ProfilePasswordError or std::runtime_error (the
// file is then left as it was); when the profile asks for encryption and no writer is
// installed, the error says so.
void ApplyPrintPdfSettings(const PrintPdfSettings& settings, const std::string& pdfPath);

}  // namespace orvel
