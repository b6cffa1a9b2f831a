/*
 * Runs the two printer-side steps of a print-to-PDF job, both driven by a job file that
 * PrintJobIni reads and writes. RunPreprocess runs before printing: it first asks a waiting task
 * for the output path, otherwise shows the Save To PDF prompt, then records the output file and a
 * go-on or Cancel result in the job file. RunPrinterClient runs after printing and uses the output
 * file recorded then: it moves the printed PDF there with MovePdfIntoPlace. It then either
 * notifies the waiting task, or saves the folder as the next default and shows completion. Both
 * steps refuse a job file that is not a private regular file of the current user.
 */
#include "core/print_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/log.h"
#include "core/paths.h"
#include "core/print_pdf_settings.h"
#include "core/printer_protocol.h"
#include "core/registry_helper.h"
#include "core/user_prompt.h"
#include "platform/system/ascii.h"
#include "platform/system/atomic_file.h"

namespace orvel {
namespace {

using system::StartsWithNoCase;

// Section names of the job file; kCancel is the one value that marks a job as cancelled.
constexpr char kDocument[] = "Document";
constexpr char kPreprocess[] = "Preprocess";
constexpr char kPdf[] = "PDF";
constexpr char kCancel[] = "Cancel";
constexpr std::string_view kWebScheme = "http://";
constexpr std::string_view kWebHost = "www.";
constexpr std::string_view kWordPrefix = "Microsoft Word - ";

// The file-name part of a title as the Windows shell finds it: after the last "\", "/"
// or ":".
std::string_view TitleFileName(std::string_view title) {
    // For example, "C:\Docs\a.txt" gives "a.txt"; a title with no separator is returned whole.
    size_t sep = title.find_last_of("\\/:");
    return sep == std::string_view::npos ? title : title.substr(sep + 1);
}

void ShowError(const std::string& text) {
    // Every error shown to the user is also logged.
    LogMessage("MessageBox: %s", text.c_str());
    PromptRequest r;
    r.text = text;
    r.icon = PromptIcon::Error;
    AskUser(r);
}

// A job whose profile asks for a password it does not have is cancelled with the reason.
bool PasswordsAvailableOrCancel(const PrintPdfSettings& settings, PrintJobIni& ini) {
    try {
        settings.CheckPasswordsAvailable();
        return true;
    } catch (const ProfilePasswordError& e) {
        // Cancel is written before the message box, so the job file already says cancelled while
        // the user reads the reason.
        ini.SetPreprocessingResult(false);
        ShowError(e.what());
        return false;
    }
}

}  // namespace

// ---- PrintJobIni ----

std::string PrintJobIni::GetDocumentName() const {
    return file_.GetString(kDocument, "Name", "");
}
bool PrintJobIni::SetDocumentName(std::string_view name) {
    return file_.WriteString(kDocument, "Name", name);
}
bool PrintJobIni::IsByMainApp() const {
    // Any nonzero value counts as set; SetByMainApp writes 1.
    return file_.GetInt(kPreprocess, "ByMainApp", 0) != 0;
}
bool PrintJobIni::SetByMainApp() {
    return file_.WriteString(kPreprocess, "ByMainApp", "1");
}
bool PrintJobIni::IsPreprocessOk() const {
    // Only the exact text Cancel stops the job; a missing key reads as "" and lets it go on.
    return file_.GetString(kDocument, "PreprocessingResult", "") != kCancel;
}
bool PrintJobIni::SetPreprocessingResult(bool goOn) {
    return file_.WriteString(kDocument, "PreprocessingResult", goOn ? "" : kCancel);
}
bool PrintJobIni::SetOutputFile(std::string_view path) {
    // Paths are stored through QuoteSpaces, and the getters return the stored text as it is.
    return file_.WriteString(kPreprocess, "File0", QuoteSpaces(path));
}
std::string PrintJobIni::GetOutputFile() const {
    return file_.GetString(kPreprocess, "File0", "");
}
std::string PrintJobIni::GetPdfFile() const {
    return file_.GetString(kPdf, "File0", "");
}
bool PrintJobIni::SetPdfFile(std::string_view path) {
    return file_.WriteString(kPdf, "File0", QuoteSpaces(path));
}

// ---- output names ----

std::string MakeOutputNameFromTitle(std::string_view title) {
    std::string name;
    if (title.find(' ') == std::string_view::npos &&
        (StartsWithNoCase(title, kWebScheme) || StartsWithNoCase(title, kWebHost))) {
        name = std::string(title);
        if (!name.empty() && name.back() == '/')
            name.pop_back();
        if (StartsWithNoCase(name, kWebScheme))
            name.erase(0, kWebScheme.size());
        name += ".pdf";
    } else if (title.starts_with(kWordPrefix) && TitleFileName(title) == title) {
        name = std::string(title.substr(kWordPrefix.size()));
        for (;;) {
            size_t open = name.find('_');
            if (open == std::string::npos)
                break;
            size_t close = name.find('_', open + 1);
            if (close == std::string::npos)
                break;
            name[open] = '(';
            name[close] = ')';
        }
    } else {
        // Any other title keeps only its file-name part.
        name = std::string(TitleFileName(title));
    }
    return RenameExtension(MakeValidFileName(name), ".pdf");
}

// ---- moving the PDF ----

std::string MovePdfIntoPlace(const std::string& source, const std::string& target) {
    // The checks run from plain text tests to file system tests; each failure returns a message
    // and moves nothing, and an empty string means success.
    if (target.empty())
        return "The print job names no output file.";
    if (target.front() != '/')
        return "The output path \"" + target + "\" is not an absolute path.";
    std::string_view ext = FindExtension(target);
    // Together, the size test and the prefix test accept exactly ".pdf", in any letter case.
    if (ext.size() != 4 || !StartsWithNoCase(ext, ".pdf"))
        return "The output path \"" + target + "\" does not name a PDF file.";
    struct stat st {};
    // lstat does not follow a link, so a link at the source path is judged as the link itself and
    // refused by the regular-file test below.
    if (source.empty() || ::lstat(source.c_str(), &st) != 0)
        return "The printed PDF \"" + source + "\" is missing.";
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return "The printed PDF \"" + source + "\" is not a file of this user.";
    const std::string folder = RemoveFileSpec(target);
    // stat follows links here, so the target folder may be reached through one.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "The folder \"" + folder + "\" does not exist.";
    // A missing target is accepted; an existing one is replaced only if it is a plain file.
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return "\"" + target + "\" exists and is not a regular file; it was not replaced.";

    // rename() replaces the name itself and never follows a link put there meanwhile.
    if (::rename(source.c_str(), target.c_str()) == 0)
        return {};
    // EXDEV means the source and target are on different file systems, where rename cannot work;
    // only that case falls through to the copy below.
    if (errno != EXDEV)
        return "The PDF could not be saved as \"" + target + "\": " + std::strerror(errno) + ".";
    std::ifstream in(source, std::ios::binary);
    system::AtomicFile out;
    // The copy goes through system::AtomicFile and is committed only after every byte is written;
    // the source is unlinked only after that commit succeeds.
    if (!in || !out.Create(target))
        return "The PDF could not be saved as \"" + target + "\": " + std::strerror(out.error()) +
               ".";
    std::vector<char> buffer(1 << 16);
    // Reads 64 KiB at a time; the last short read still gives its bytes through gcount before the
    // loop ends.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::streamsize n = in.gcount();
        if (n > 0 && !out.Write(std::string_view(buffer.data(), static_cast<size_t>(n))))
            break;
    }
    if (in.bad() || !out.Commit())
        return "The PDF could not be saved as \"" + target + "\": " + std::strerror(out.error()) +
               ".";
    ::unlink(source.c_str());
    return {};
}

// ---- the runs ----

PrintJob::PrintJob(std::string jobFile) : folder(DocumentsFolder()), ini(std::move(jobFile)) {}

void PrintJob::LoadSaveCreatorOutputFolder(bool save) {
    // save picks the direction: false reads the stored folder into folder and true writes folder
    // out. If the key does not open, folder keeps its value, which starts as the documents folder.
    CRegistryHelper key(kProgramKey, save);
    if (key.IsOpen())
        key.ExchangeString(kCreatorOutputFolderValue, folder);
}

std::string PrintJob::CheckJobFile() const {
    struct stat st {};
    const std::string path = ini.path().string();
    if (::lstat(path.c_str(), &st) != 0)
        return "The print job file \"" + path + "\" is missing.";
    // 022 is the group and other write bits; any of them, another owner or a file that is not
    // regular refuses the job.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        return "The print job file \"" + path +
               "\" is not a private file of this user; the job was not run.";
    return {};
}

int PrintJob::RunPreprocess() {
    LogMessage("printer preprocess: %s", ini.path().c_str());
    if (std::string why = CheckJobFile(); !why.empty()) {
        ShowError(why);
        return 1;
    }
    // A waiting task may answer first; only when nobody listens does the user see the save prompt
    // below.
    PreprocessAnswer answer = AskPreprocess();
    switch (answer.kind) {
        case PreprocessAnswer::Kind::Stop:
            ini.SetPreprocessingResult(false);
            return 0;
        // Failed returns 1 while Stop returns 0; both leave the job cancelled.
        case PreprocessAnswer::Kind::Failed:
            LogMessage("printer preprocess: the print task ended before its answer");
            ini.SetPreprocessingResult(false);
            return 1;
        case PreprocessAnswer::Kind::GoOn: {
            PrintPdfSettings settings;
            settings.LoadSave(false, false);
            // GoOn takes its output path from the task, but the profile's passwords are still
            // checked here.
            if (!PasswordsAvailableOrCancel(settings, ini))
                return 1;
            ini.SetOutputFile(answer.outputPath);
            ini.SetByMainApp();
            ini.SetPreprocessingResult(true);
            return 0;
        }
        case PreprocessAnswer::Kind::NoListener:
            break;
    }

    LoadSaveCreatorOutputFolder(false);
    const std::string defaultPath =
        AppendPath(folder, MakeOutputNameFromTitle(ini.GetDocumentName()));
    PrintPdfSettings settings;
    settings.BackupOrRestore(false);
    // The settings are written back with LoadSave(true) and BackupOrRestore(true) only after a
    // path is chosen; a cancelled prompt leaves them as loaded.
    settings.LoadSave(false, false);
    UserPrompt* prompt = GetUserPrompt();
    std::optional<std::string> chosen =
        prompt ? prompt->SaveToPdf(defaultPath, settings) : std::nullopt;
    // No prompt, a closed dialog and an empty path all cancel the job with exit code 0.
    if (!chosen || chosen->empty()) {
        ini.SetPreprocessingResult(false);
        return 0;
    }
    settings.LoadSave(true, false);
    if (!PasswordsAvailableOrCancel(settings, ini))
        return 1;
    settings.BackupOrRestore(true);
    // The chosen folder becomes the next default only once the PDF is there (printer client).
    ini.SetOutputFile(*chosen);
    ini.SetPreprocessingResult(true);
    return 0;
}

int PrintJob::RunPrinterClient() {
    LogMessage("printer client: %s", ini.path().c_str());
    if (std::string why = CheckJobFile(); !why.empty()) {
        ShowError(why);
        return 1;
    }
    PrintPdfSettings settings;
    settings.BackupOrRestore(false);
    settings.LoadSave(false, false);
    const std::string source = ini.GetPdfFile();
    const std::string target = ini.GetOutputFile();
    // byMainApp comes from the job file, where only the GoOn branch of the preprocess step sets
    // it.
    const bool byMainApp = ini.IsByMainApp();

    std::string error;
    try {
        // A password failure skips the move but still reaches the notification below.
        settings.CheckPasswordsAvailable();
    } catch (const ProfilePasswordError& e) {
        error = e.what();
    }
    if (error.empty())
        error = MovePdfIntoPlace(source, target);
    // A waiting task is notified whether or not the move worked, and the user sees no message from
    // this step.
    if (byMainApp) {
        // The waiting task checks that its output is there.
        NotifyPrinterClient();
        if (!error.empty()) {
            LogMessage("printer client: %s", error.c_str());
            return 1;
        }
        return 0;
    }
    if (!error.empty()) {
        ShowError(error);
        return 1;
    }
    // The folder chosen in "Save To PDF" is the next job's default from now on.
    folder = RemoveFileSpec(target);
    LoadSaveCreatorOutputFolder(true);
    // The completion prompt appears only for jobs the user saved through Save To PDF.
    if (UserPrompt* prompt = GetUserPrompt())
        prompt->ShowConversionComplete({target}, false);
    return 0;
}

int RunPrinterStep(RunMode mode, const std::vector<std::string>& files) {
    // Exit code 2 marks a missing argument, apart from the steps' own 1; only the first file is
    // used.
    if (files.empty()) {
        ShowError("No print job file was given.");
        return 2;
    }
    PrintJob job(files.front());
    return mode == RunMode::Preprocess ? job.RunPreprocess() : job.RunPrinterClient();
}

}  // namespace orvel
