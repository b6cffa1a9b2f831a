#include "tools/printer_agent/agent_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/link_side_file.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/print_job.h"
#include "core/print_pdf_output.h"
#include "core/print_pdf_settings.h"
#include "core/printed_links.h"
#include "core/printer_protocol.h"
#include "core/registry_helper.h"
#include "platform/system/known_folders.h"
#include "platform/system/process.h"
#include "platform/system/program_layout.h"

namespace orvel::agent {
namespace {

using printer::JobOutcome;
using printer::JobResult;

JobResult Failed(std::string why) {
    return {JobOutcome::Failed, std::move(why)};
}

// A failure the main program's step has already shown the user (or the print task).
JobResult Told(JobResult result) {
    result.userTold = true;
    return result;
}

// Copies the printed document into a new private file; "" on success, else the reason.
std::string CopyDocument(int from, const std::string& to) {
    printer::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid())
        return std::string("the printed PDF could not be stored: ") + std::strerror(errno);
    std::vector<char> buffer(1 << 16);
    std::string head;
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::string("the printed PDF could not be read: ") + std::strerror(errno);
        if (n == 0)
            break;
        if (head.size() < 5)
            head.append(buffer.data(), static_cast<size_t>(std::min<ssize_t>(n, 5)));
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return std::string("the printed PDF could not be stored: ") + std::strerror(errno);
            done += w;
        }
    }
    if (::fsync(out.get()) != 0)
        return std::string("the printed PDF could not be stored: ") + std::strerror(errno);
    if (!head.starts_with("%PDF-"))
        return "the print queue did not deliver a PDF";
    return {};
}

std::string PrinterOutputPath() {
    std::string path;
    CRegistryHelper key(kPdfProfilesKey, false);
    if (key.IsOpen())
        key.ExchangeString(kPrinterOutputPathValue, path);
    return path;
}

// Applies the printer's profile to the PDF in place; "" on success, else the reason.
std::string ApplyProfile(const std::string& pdf) {
    PrintPdfSettings settings;
    settings.LoadSave(false, false);
    try {
        ApplyPrintPdfSettings(settings, pdf);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The link side file of the job, when the print path left one: "" otherwise.
std::string LinkFileOfJob(const std::string& title) {
    try {
        return FindLinkSideFile(title);
    } catch (const std::exception& e) {
        LogMessage("printer agent: no link side file looked for: %s", e.what());
        return {};
    }
}

// Gives the printed PDF the links of the side file. A PDF without its links is still the
// job's PDF: a failure is logged and the job goes on with the PDF as it was.
void GiveLinksBack(const std::string& pdf, const std::string& linkFile) {
    std::string why;
    const std::optional<std::vector<HyperlinkRecord>> records = ReadLinkSideFile(linkFile, &why);
    if (!records) {
        LogMessage("printer agent: %s", why.c_str());
        return;
    }
    try {
        const PrintedLinksResult r = ApplyLinksToPrintedPdf(pdf, *records);
        LogMessage("printer agent: %d link annotations on %d pages from %s", r.annotations,
                   r.recolouredPages, linkFile.c_str());
    } catch (const std::exception& e) {
        LogMessage("printer agent: %s", e.what());
    }
}

}  // namespace

std::filesystem::path PrinterAgentJob::DefaultMainProgram() {
    return system::ProgramLayout::Current().Program(system::SystemProgram::Main);
}

JobResult PrinterAgentJob::Run(const std::string& title, int document) const {
    // The side file is this job's own: used or not, it goes with the job.
    const std::string linkFile = LinkFileOfJob(title);
    const TempFileGuard removeLinkFile(linkFile);
    std::string folder;
    try {
        folder = (system::PrivateTempFolder() / "print-job-XXXXXX").string();
    } catch (const std::exception& e) {
        return Failed(std::string("No private folder for the job: ") + e.what());
    }
    if (::mkdtemp(folder.data()) == nullptr)
        return Failed(std::string("No private folder for the job: ") + std::strerror(errno));
    JobResult result = RunInFolder(title, document, folder, linkFile);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    LogMessage("printer agent: job \"%s\": %s", printer::SingleLine(title).c_str(),
               result.message.c_str());
    return result;
}

JobResult PrinterAgentJob::RunInFolder(const std::string& title, int document,
                                       const std::filesystem::path& folder,
                                       const std::string& linkFile) const {
    const std::string printed = (folder / "printed.pdf").string();
    if (std::string why = CopyDocument(document, printed); !why.empty())
        return Failed("No PDF was saved: " + why + ".");
    // Before the profile: an encrypted PDF could not be read again here.
    if (!linkFile.empty())
        GiveLinksBack(printed, linkFile);

    if (const std::string target = PrinterOutputPath(); !target.empty()) {
        if (std::string why = ApplyProfile(printed); !why.empty())
            return Failed("No PDF was saved: " + why);
        if (std::string why = MovePdfIntoPlace(printed, target); !why.empty())
            return Failed("No PDF was saved: " + why);
        return {JobOutcome::Saved, "Saved as " + target};
    }
    return RunSteps(title, printed, folder);
}

JobResult PrinterAgentJob::RunSteps(const std::string& title, const std::string& printed,
                                    const std::filesystem::path& folder) const {
    const std::string jobFile = (folder / "job.ini").string();
    {
        // The runs refuse a job file that is not a private file of the user.
        printer::UniqueFd f(::open(jobFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!f.valid())
            return Failed(std::string("The job file could not be made: ") + std::strerror(errno));
    }
    PrintJobIni ini(jobFile);
    // One line of text: a line end in a title would start keys of its own in the job file.
    if (!ini.SetDocumentName(printer::SingleLine(title)))
        return Failed("The job file could not be written.");

    const std::string program = mainProgram_.string();
    const int preprocess = system::RunAndWait({program, "-preprocess", jobFile});
    if (preprocess < 0)
        return Failed("The main program \"" + program + "\" could not be run.");
    if (!ini.IsPreprocessOk())
        return {JobOutcome::Cancelled, "The job was cancelled; no PDF was saved."};
    if (preprocess != 0)
        return Told(Failed("The main program could not prepare the job; no PDF was saved."));

    std::string why = ApplyProfile(printed);
    if (ini.IsByMainApp()) {
        // The waiting print task reads page progress until the end record; the pages came
        // finished from the print queue, so only the end record is sent.
        ProgressSender().SendEnd();
        if (!why.empty())
            NotifyPrinterClient();  // it must not wait for ever
    }
    if (!why.empty())
        return Failed("No PDF was saved: " + why);
    ini.SetPdfFile(printed);
    const int client = system::RunAndWait({program, "-printerclient", jobFile});
    if (client != 0)
        return Told(
            Failed("The PDF could not be put in place as \"" + ini.GetOutputFile() + "\"."));
    return {JobOutcome::Saved, "Saved as " + ini.GetOutputFile()};
}

}  // namespace orvel::agent
