/*
 * Runs one print job through the first of three conversions that applies: automatic save, then
 * hand-off to the main program, then the interactive dialog. Each mode loads the printer profile
 * and calls ConvertSpoolToPdf. Results go back through a status file, NotifyPrinterClient or a
 * named event, and the folder chosen in the dialog is kept under the program key.
 */
#include "helper/helper_app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <optional>

#include "core/link_side_file.h"
#include "core/paths.h"
#include "core/print_job.h"
#include "core/print_pdf_settings.h"
#include "core/printer_protocol.h"
#include "core/registry_helper.h"
#include "core/user_prompt.h"
#include "helper/helper_log.h"
#include "helper/page_loop.h"
#include "platform/system/named_event.h"

namespace orvel::helper {
namespace {

// Two lines: 1 or 0 for the result, then the current std::time value; a file that cannot be opened
// leaves no status.
void WriteStatusFile(bool converted) {
    if (std::FILE* f = std::fopen(StatusFilePath().c_str(), "w")) {
        std::fprintf(f, "%d\n%ld\n", converted ? 1 : 0, static_cast<long>(std::time(nullptr)));
        std::fclose(f);
    }
}

// Starts from the Documents folder, which the value under the program key may replace.
std::string LoadCreatorOutputFolder() {
    std::string folder = DocumentsFolder();
    CRegistryHelper key(kProgramKey, false);
    if (key.IsOpen())
        key.ExchangeString(kCreatorOutputFolderValue, folder);
    return folder;
}

void SaveCreatorOutputFolder(std::string folder) {
    CRegistryHelper key(kProgramKey, true);
    if (key.IsOpen())
        key.ExchangeString(kCreatorOutputFolderValue, folder);
}

}  // namespace

std::string StatusFilePath() { return AppendPath(TempFolder(), kStatusFileName); }

// args[0] is the spool file and args[1] the document name; a mode that returns false passes the
// job on to the next.
RunMode HelperApp::Run(const std::vector<std::string>& args) {
    if (args.size() < 2)
        return RunMode::None;
    if (RunAutoSave(args[0]))
        return RunMode::AutoSave;
    if (RunForMainProgram(args[0], args[1]))
        return RunMode::MainProgram;
    RunInteractive(args[1], args[0]);
    return RunMode::Interactive;
}

bool HelperApp::RunAutoSave(const std::string& spoolPath) {
    std::string outputPath;
    {
        CRegistryHelper key(kPdfProfilesKey, false);
        // Without a non-empty stored output path this mode does not apply. Otherwise the job
        // counts as handled even when the conversion fails, and the status file carries the
        // outcome.
        if (!key.IsOpen() || !key.ExchangeString(kPrinterOutputPathValue, outputPath) ||
            outputPath.empty())
            return false;
    }
    PrintPdfSettings profile;
    profile.LoadSave(false, false);
    const bool converted = ConvertSpoolToPdf(spoolPath, outputPath, profile, std::nullopt);
    WriteStatusFile(converted);
    return true;
}

bool HelperApp::RunForMainProgram(const std::string& spoolPath, const std::string& documentName) {
    const PreprocessAnswer answer = AskPreprocess();
    // With no listener on the pipe, the job goes to the interactive mode.
    if (answer.kind == PreprocessAnswer::Kind::NoListener)
        return false;
    if (answer.kind == PreprocessAnswer::Kind::GoOn) {
        PrintPdfSettings profile;
        profile.LoadSave(false, false);
        std::optional<std::string> linkFile;
        // The conversion deletes this side file.
        if (std::string sidePath = FindLinkSideFile(documentName); !sidePath.empty())
            linkFile = std::move(sidePath);
        ConvertSpoolToPdf(spoolPath, answer.outputPath, profile, linkFile);
    }
    // The main program waits for this connection also when nothing was converted.
    NotifyPrinterClient();
    return true;
}

void HelperApp::RunInteractive(const std::string& documentName, const std::string& spoolPath) {
    PrintPdfSettings profile;
    profile.BackupOrRestore(false);
    profile.LoadSave(false, false);
    const std::string proposed =
        AppendPath(LoadCreatorOutputFolder(), MakeOutputNameFromTitle(documentName));
    UserPrompt* prompt = GetUserPrompt();
    const std::optional<std::string> chosen =
        prompt ? prompt->SaveToPdf(proposed, profile) : std::nullopt;
    // With no installed prompt, or a cancelled dialog, the job ends with no PDF and no ready
    // event.
    if (!chosen)
        return;
    // The profile edited in the dialog serves this job only; it is not stored.
    SaveCreatorOutputFolder(RemoveFileSpec(*chosen));
    const bool converted = ConvertSpoolToPdf(spoolPath, *chosen, profile, std::nullopt);
    if (auto ready = system::NamedEvent::Open(kPrinterReadyEventName))
        ready->Set();
    if (converted)
        ShowConversionComplete({*chosen});
}

}  // namespace orvel::helper
