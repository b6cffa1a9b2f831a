// One spool file into one PDF: the first walk finds the resolution and the pages, then
// each page becomes a PDF page with the page size of its EMF header (or of the device at
// the DEVMODE's resolution) and its records are played; a stop request is checked before
// every page; at the end the document is saved with the printer profile.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "core/print_pdf_settings.h"

namespace orvel::helper {

class ProgressIndicator;

enum class ConvertResult {
    Saved,    // the PDF was written
    Stopped,  // the main program stopped the job: nothing was written
    Failed,   // no PDF (the reason is in the log)
};

struct ConvertHooks {
    // Checked before every page; true drops the job. Default: the print task's stop event.
    std::function<bool()> stopRequested;
    // Receives (total, current) per page; may be null.
    ProgressIndicator* progress = nullptr;
};

// The conversion without user interface.
ConvertResult PlaySpoolFile(const std::string& spoolPath, const std::string& outputPath,
                            const PrintPdfSettings& profile,
                            const std::optional<std::string>& linkFile,
                            const ConvertHooks& hooks = {});

// The conversion with its progress indicator; a failure is shown to the user ("Orvel PDF
// Creator Pro could not create <path>."). True when saved or stopped.
bool ConvertSpoolToPdf(const std::string& spoolPath, const std::string& outputPath,
                       const PrintPdfSettings& profile,
                       const std::optional<std::string>& linkFile);

}  // namespace orvel::helper
