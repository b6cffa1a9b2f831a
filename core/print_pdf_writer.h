// The PDF profile writer of the programs that save printed PDFs: it rewrites a finished
// PDF on the PDF layer with the options of the printer's profile (document information,
// Standard security with the open and permissions passwords and the permissions, stream
// compression, the declared PDF version, page layout and page mode).
//
//   InstallPrintPdfProfileWriter();                 // once, at program start-up
//   ApplyPrintPdfSettings(settings, "/tmp/job.pdf");  // core/print_pdf_output.h
//
// The file is replaced atomically: when anything fails (not a PDF, a folder that takes no
// file) the PDF stays exactly as it was and std::runtime_error says why. Image compression
// and JPEG quality are choices of the program that draws the pages; a finished PDF keeps
// its images as they are.
#pragma once

#include <string>

#include "core/print_pdf_output.h"
#include "platform/pdf/document_writer.h"

namespace orvel {

// The producer every PDF of the virtual printer names in its document information.
inline constexpr char kPrintedPdfProducer[] = "OrvelSoft PDF Printer 6.3.0.467";

// Puts the profile's document information (with kPrintedPdfProducer as the producer), page layout, page mode and declared version
// into an open document and gives the save options (security, compression) to save it
// with. Helper's save of a document it built calls this too, so both programs protect
// a PDF the same way.
pdf::SaveOptions ApplyPrintPdfProfile(pdf::Document& doc, const PrintPdfOutputOptions& options);

// Rewrites pdfPath with the options. Works with or without a PDF layer instance on the
// calling thread (it makes one for the call when there is none).
void WritePrintPdfProfile(const std::string& pdfPath, const PrintPdfOutputOptions& options);

// Installs WritePrintPdfProfile with SetPrintPdfProfileWriter.
void InstallPrintPdfProfileWriter();

}  // namespace orvel
