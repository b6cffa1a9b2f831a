/*
 * Runs one invocation of the program. InitInstance installs the crash handler, opens the log,
 * starts the engine's thread session, parses the command line and dispatches to the printer step,
 * the "-w" Word conversion or the main dialog, then closes the log and returns the exit code. In
 * the Word mode, RunWordMode loads the stored settings, forces DOC output, offers the options page
 * and runs a ConvertPdfTaskList on this thread with the application as its receiver. OnSend and
 * OnConvertListDone act only while mode_ holds the Word mode, and RunWordMode turns the failed_
 * count into its exit code once the list has run. Files and help pages are opened by starting
 * xdg-open detached through posix_spawnp.
 */
#include "core/application.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/conversion_engine.h"
#include "core/convert_settings.h"
#include "core/crash_report.h"
#include "core/log.h"
#include "core/password.h"
#include "core/paths.h"
#include "core/print_job.h"
#include "core/registry_helper.h"
#include "core/tasks.h"
#include "core/text.h"
#include "core/user_prompt.h"
#include "platform/printer/agent_channel.h"
#include "platform/system/known_folders.h"
#include "platform/system/program_layout.h"

// The process environment, handed unchanged to the spawned launcher.
extern char** environ;

namespace orvel {

namespace {

// Resource string number of the error prompt shown when the engine session cannot start.
constexpr int kIdCouldNotInitialize = 12;
// mode_ holds this value while the "-w" conversion runs, and OnSend and OnConvertListDone do
// nothing unless it does.
constexpr int kModeWord = int(RunMode::Word);
// Registry value under the program key that, when present and non-empty, replaces the Documents
// folder as the Word output folder.
constexpr char kOutputFolderValue[] = "ConverterOutputFolder";
constexpr char kUnknownVersion[] = "unknown";

// Starts the desktop's launcher without waiting for it. Its standard streams go to
// /dev/null: the application it starts may run for long, and must not keep a pipe that
// this program's output goes to open after the program has ended.
bool StartLauncher(const std::vector<std::string>& argv) {
    // The pointers borrow the strings of argv, which outlive the posix_spawnp call. The list ends
    // with the null entry that posix_spawnp needs.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child reads standard input from /dev/null and writes standard output to /dev/null. Its
    // standard error is a duplicate of that standard output.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0] and returns an error number itself rather than
    // setting errno.
    int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    // A launcher that is missing or cannot be started gives no child process, so there is nothing
    // to reap.
    if (rc != 0)
        return false;
    // A detached thread reaps the child so it does not linger as a zombie, retrying waitpid when a
    // signal interrupts it. The launcher's exit status is never seen, so true only means that it
    // started.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace

bool OpenWithDefaultApplication(const std::string& path) {
    // An absolute path, so a name starting with "-" is never taken for an option.
    std::error_code ec;
    // When no absolute path can be formed, ec is set and the path is passed on as it was given.
    std::string full = std::filesystem::absolute(path, ec).string();
    if (ec)
        full = path;
    if (StartLauncher({"xdg-open", full}))
        return true;
    LogMessage("No default application could be started for %s (xdg-open is missing)",
               full.c_str());
    return false;
}

// Context 0 and any number not listed fall to the main page, for example 323 gives "index.htm".
const char* HelpPageForContext(int context) {
    switch (context) {
        case 35:  // "Excel Options"
        case 37:  // "HTML Options"
        case 39:  // "JPEG Options"
        case 41:  // "Word Options"
        case 60:  // "TIFF Options"
            return kOptionsHelpPage;
        case 87:  // "Description"
        case 88:
        case 89:  // "Advanced"
        case 90:  // "Security"
            return kProfileHelpPage;
        default:
            return kMainHelpPage;
    }
}

bool ShowHelp(int context) {
    // The page name is turned into the help file's path by HelpPage before it goes to the
    // launcher.
    return OpenWithDefaultApplication(HelpPage(HelpPageForContext(context)));
}

int COrvelPdfConverterApp::InitInstance(int argc, const char* const* argv, Options options) {
    // Stored first, because Report and the mode handlers read options_.
    options_ = std::move(options);

    // The error reporter's path goes to both the crash handler and the log, before anything else
    // in the run can fail.
    const std::string reporter =
        system::ProgramLayout::Current().Program(system::SystemProgram::ErrorReporter).string();
    InstallCrashHandler(reporter);

    const std::string dataFolder = AppDataFolder();
    LogOpen(AppendPath(dataFolder, kLogFileName));
    LogSetElapsedPrefix(true);
    LogSetReporter(reporter);

    int exitCode = 0;
    {
        // An empty version is logged as "unknown", so the application name becomes the product
        // name followed by " unknown".
        const std::string version = options_.version.empty() ? kUnknownVersion : options_.version;
        const std::string appName = std::string(kProductName) + " " + version;
        ScopedTimer timer("Application: %s", kProductName);
        LogMessage("Product Version: %s", version.c_str());
        LogSystemInfo();
        LogSetApplicationName(appName);
        LogMessage("BuildWithLineInfo");
        // The OCR helper's own log is attached both to crash reports and to the log's reports.
        const std::string ocrLog =
            (system::DataFolder() / "OrvelSoftOCRHelper" / "OrvelOCRLog.txt").string();
        CrashReportAddFile(ocrLog);
        LogAddReportFile(ocrLog);

        // The engine's session for this thread lasts the whole run.
        std::unique_ptr<EngineThreadSession> session;
        // With no engine installed the run goes on without a session, and each later conversion
        // then fails with "conversion engine not available".
        if (ConversionEngine* engine = GetConversionEngine()) {
            try {
                // A throwing engine start ends the run at once with exit code 255 after an error
                // prompt. That path closes the log itself because the LogClose at the end is never
                // reached.
                session = engine->StartThreadSession();
            } catch (const std::exception& e) {
                LogMessage("Engine start failed: %s", e.what());
                PromptRequest r;
                r.text = LoadResourceString(kIdCouldNotInitialize);
                r.icon = PromptIcon::Error;
                AskUser(r);
                LogClose();
                return 255;
            }
        }

        CommandLineParser parser;
        parser.Parse(argc, argv);
        // Parsing happens only after the engine session exists. A command line without a mode
        // option leaves RunMode::Gui.
        switch (parser.mode()) {
            case RunMode::Preprocess:
            case RunMode::PrinterClient:
                // The injected printer step, when one is set, replaces RunPrinterStep with the
                // same mode and file list.
                exitCode = options_.runPrinterStep
                               ? options_.runPrinterStep(parser.mode(), parser.files())
                               : RunPrinterStep(parser.mode(), parser.files());
                break;
            case RunMode::Word:
                helpFilePath_ = HelpPage(kMainHelpPage);
                exitCode = RunWordMode(parser.files());
                break;
            case RunMode::Gui:
                helpFilePath_ = HelpPage(kMainHelpPage);
                // Jobs printed to the virtual printer reach this session through the agent.
                printer::StartAgentOnDemand();
                if (options_.runDialog) {
                    exitCode = options_.runDialog(parser.files());
                } else {
                    LogMessage("main window requested but not available");
                    Report(
                        "The main window is not part of this build yet. Convert PDF files to "
                        "Word with: orvel-pdf-creator-pro -w file.pdf ...");
                    exitCode = 2;
                }
                break;
        }
        // The session is released here, while the log is still open, rather than when the block
        // ends.
        session.reset();
    }
    LogClose();
    return exitCode;
}

int COrvelPdfConverterApp::RunWordMode(const std::vector<std::string>& files) {
    LogMessage("open in word");
    // The counters are reset so that each call reports only its own files.
    mode_ = kModeWord;
    converted_ = 0;
    failed_ = 0;
    // An empty file list ends with exit code 2 before any settings are read.
    if (files.empty()) {
        Report("No PDF file given. Usage: orvel-pdf-creator-pro -w file.pdf ...");
        return 2;
    }

    ConvertPdfSettings settings;
    // The result is ignored: when the key cannot be opened, the defaults from the constructor stay
    // in place.
    settings.LoadSave(false);
    // DOC is forced whatever format was stored, so the Word/RTF options page is the one offered.
    // Nothing is saved back.
    settings[Setting::OutputFormat] = kFormatDoc;
    if (!settings.ShowOptionsPage()) {
        LogMessage("options page cancelled: nothing converted");
        Report("Cancelled: no file was converted.");
        return 1;
    }

    // The Documents folder is used unless the registry value below names another folder.
    std::string outputFolder = DocumentsFolder();
    {
        // Opened with false, so the key is read and not created.
        CRegistryHelper key(kProgramKey, false);
        std::string folder;
        if (key.IsOpen() && key.ExchangeString(kOutputFolderValue, folder) && !folder.empty())
            outputFolder = folder;
    }

    // The shared stop flag is cleared so that a stop left over from earlier work does not cancel
    // this list.
    GetStopFlag() = false;
    // The application is passed as the receiver, so the list's requests and its completion come
    // back through OnSend and OnConvertListDone.
    ConvertPdfTaskList list(files, outputFolder, true, settings, this);
    list.Run();
    // Exit code 0 only when no task was counted as failed. A single unconverted file gives 1.
    return failed_ == 0 ? 0 : 1;
}

int COrvelPdfConverterApp::OnSend(int code, Sender* sender) {
    if (mode_ != kModeWord)
        return 0;
    // Outside the Word mode, requests are answered with 0 and nothing is run.
    return ExecuteRequestInPlace(code, sender);
}

void COrvelPdfConverterApp::OnConvertListDone(ConvertPdfTaskList* list) {
    if (mode_ != kModeWord || !list)
        return;
    for (const ConvertPdfTask& task : list->tasks()) {
        // A task that is not done counts as failed and is reported, and no file is opened for it.
        if (!task.IsDone()) {
            ++failed_;
            Report("Not converted: " + task.GetInputPath());
            continue;
        }
        ++converted_;
        Report("Converted " + task.GetInputPath() + " to " + task.GetOutputPath());
        // A file that cannot be opened is only logged. It still counts as converted and does not
        // change the exit code.
        bool opened = options_.openFile ? options_.openFile(task.GetOutputPath())
                                        : OpenWithDefaultApplication(task.GetOutputPath());
        if (!opened)
            LogMessage("The converted file was not opened: %s", task.GetOutputPath().c_str());
    }
}

void COrvelPdfConverterApp::Report(const std::string& line) {
    if (options_.report) {
        options_.report(line);
    } else {
        // Each line is flushed at once, so it appears promptly even when stdout is a pipe.
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
}

}  // namespace orvel
