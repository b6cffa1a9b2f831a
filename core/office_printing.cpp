#include "core/office_printing.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "core/log.h"
#include "core/print_pdf_output.h"
#include "core/tasks.h"
#include "platform/office/office_session.h"

// The office suite is LibreOffice, run headless in a private session per document (its own
// profile, a time limit, the whole process group ended afterwards): the user's own office
// settings, printers and open documents are never touched.
namespace orvel {

namespace fs = std::filesystem;

namespace {

constexpr char kPdfSignature[] = "%PDF";

// A stop of the print list ends the suite's run at once.
bool StopRequested() {
    return GetStopFlag().load();
}

// The document as an absolute path that exists and can be read; throws otherwise.
std::string ReadableDocument(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec || !fs::is_regular_file(absolute, ec) || ::access(absolute.c_str(), R_OK) != 0)
        throw std::runtime_error("Could not open file " + path + " for printing: it is missing "
                                 "or cannot be read.");
    return absolute.string();
}

void RequireOffice() {
    if (!office::IsOfficeInstalled())
        throw std::runtime_error(
            "The office suite (LibreOffice, \"soffice\") is not installed: it is needed to "
            "print this document.");
}

// Prints `document` to the virtual printer in one job; throws with the reason on failure.
// The suite lays the document out as PDF (a workbook with all its sheets) and the PDF goes
// to the printer's queue as one job, named after the document, where the printer's
// profile is applied. The suite is not asked to print itself: its headless builds have no
// print system behind them and would drop the job without a word.
QueueJob PrintToVirtualPrinter(const std::string& document, const char* what) {
    office::OfficeSession session(office::DefaultTimeLimit());
    const fs::path outDir = session.folder() / "out";
    fs::create_directory(outDir);
    office::OfficeRun run = session.Run(
        session.OfficeCommand({"--convert-to", "pdf", "--outdir", outDir.string(), document}),
        StopRequested);
    const fs::path pdf = outDir / fs::path(document).stem().concat(".pdf");
    std::string reason = run.Describe();
    if (reason.empty() && !office::FileBeginsWith(pdf, kPdfSignature))
        reason = "the office suite could not lay out the document";
    if (reason.empty()) {
        run = session.Run({"lp", "-d", office::kVirtualPrinterQueue, "-t",
                           fs::path(document).filename().string(), pdf.string()});
        if (!run.ok())
            reason = run.started ? "the print queue \"" + std::string(office::kVirtualPrinterQueue) +
                                       "\" refused the job: " + run.output
                                 : "the print system's \"lp\" is not installed";
    }
    if (!reason.empty()) {
        LogMessage("[%s] printing %s failed: %s\n%s", what, document.c_str(), reason.c_str(),
                   run.output.c_str());
        throw std::runtime_error("Could not print " + document + ": " + reason);
    }
    QueueJob job{ParseQueueJobId(run.output).value_or(0), std::chrono::steady_clock::now()};
    if (job.id == 0)
        LogMessage("[%s] the print system named no job id: %s", what, run.output.c_str());
    return job;
}

}  // namespace

struct WordPrinter::Impl {
    std::string document;
};

WordPrinter::WordPrinter(const std::string& path) : impl_(std::make_unique<Impl>()) {
    impl_->document = ReadableDocument(path);
    RequireOffice();
}

WordPrinter::~WordPrinter() = default;

namespace {

void LogSaveFailed(const std::string& error) {
    LogMessage("[print word document] ... falling back to print because save as pdf failed "
               "with error:\n%s",
               error.substr(0, 1000).c_str());
}

// The suite's PDF of the document, made in the session's folder; empty when the suite could
// not make one (logged).
fs::path SaveAsPdfInSession(office::OfficeSession& session, const std::string& document) {
    const fs::path outDir = session.folder() / "out";
    fs::create_directory(outDir);
    const office::OfficeRun run = session.Run(
        session.OfficeCommand({"--convert-to", "pdf", "--outdir", outDir.string(), document}),
        StopRequested);
    if (!run.ok()) {
        LogSaveFailed(run.Describe() + "\n" + run.output);
        return {};
    }
    const fs::path made = outDir / fs::path(document).stem().concat(".pdf");
    if (!office::FileBeginsWith(made, kPdfSignature)) {
        LogMessage("[save as pdf] the file doesn't begin with \"%cPDF\"", '%');
        return {};
    }
    return made;
}

}  // namespace

bool WordPrinter::TrySaveAsPdf(const std::string& output) {
    LogMessage("[print word document] trying to save as pdf...");
    // The PDF gets the printer's profile as a printed job does. A profile that asks for a
    // password it cannot read fails the task before the suite starts (printing instead
    // would meet the same profile).
    PrintPdfSettings profile;
    profile.LoadSave(false, false);
    profile.CheckPasswordsAvailable();

    std::optional<office::OfficeSession> session;
    fs::path made;
    try {
        session.emplace(office::DefaultTimeLimit());
        made = SaveAsPdfInSession(*session, impl_->document);
    } catch (const std::exception& e) {
        LogSaveFailed(e.what());
        return false;
    }
    if (made.empty())
        return false;
    // The suite's PDF is still in the session's private folder: it is protected there and
    // only then takes the output's place.
    try {
        ApplyPrintPdfSettings(profile, made.string());
    } catch (const std::exception& e) {
        LogMessage("[print word document] %s", e.what());
        throw std::runtime_error(output + " was not saved: " + e.what());
    }
    std::string error;
    if (!office::CopyFileAtomically(made, output, error)) {
        LogSaveFailed(error);
        return false;
    }
    return true;
}

QueueJob WordPrinter::PrintOut() {
    return PrintToVirtualPrinter(impl_->document, "print word document");
}

QueueJob PrintWithExcel(const std::string& path) {
    const std::string document = ReadableDocument(path);
    RequireOffice();
    // The suite prints every sheet of a workbook in one job unless told otherwise.
    return PrintToVirtualPrinter(document, "print excel document");
}

QueueJob PrintThroughOfficeSuite(const std::string& path) {
    try {
        const std::string document = ReadableDocument(path);
        RequireOffice();
        return PrintToVirtualPrinter(document, "printto");
    } catch (const std::exception& e) {
        LogMessage("[printto] %s", e.what());
        throw std::runtime_error("Unexpected error: could not print file");
    }
}

}  // namespace orvel
