// The application object: the start-up of a run (crash handler, log, engine session,
// command line) and the one mode it runs. It is also the receiver of the command-line
// conversion to Word ("-w"), whose whole task list runs on the calling thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/notify.h"

namespace orvel {

// The log file's name in the program's data folder.
inline constexpr char kLogFileName[] = "Orvel PDF Creator Pro.log";
// The program's named object: a shared lock in the user's runtime folder, held from the
// start of the main program to its end in every mode (platform/system/named_lock.h). It
// keeps no second instance out, and nothing waits on it.
inline constexpr char kSetupMutexName[] = "Orvel PDF Creator Pro Setup Mutex";

// The help pages (HTML, in the help folder of the program layout): the main page, the
// output option pages', the printer profile pages', printing to PDF, and the virtual printer.
inline constexpr char kMainHelpPage[] = "index.htm";
inline constexpr char kOptionsHelpPage[] = "advanced.htm";
inline constexpr char kProfileHelpPage[] = "pdfprops.htm";
inline constexpr char kPrintingHelpPage[] = "ToPdf.htm";
inline constexpr char kPrinterHelpPage[] = "RightClick.htm";

// The help page of a dialog's help context (its resource number): the output option
// pages (35, 37, 39, 41, 60) have the options page, the printer profile pages
// ("Description" 87, "Security" 90, "Advanced" 89, and 88) the profile page, every other
// dialog (the PowerPoint options 323 among them) the main page.
const char* HelpPageForContext(int context);
// Opens the help page of a help context (0: the main page) in the desktop's browser, as the
// Help buttons do; false, after logging, when no browser could be started.
bool ShowHelp(int context);

// Opens a file with the desktop's default application (xdg-open). False, after logging,
// when no launcher could be started.
bool OpenWithDefaultApplication(const std::string& path);

class COrvelPdfConverterApp : public Receiver {
public:
    struct Options {
        std::string version;  // logged as the product version
        // The main dialog with the files to add; its result is the exit code. Null: the
        // dialog is not part of this build, which says so and ends with exit code 2.
        std::function<int(const std::vector<std::string>& files)> runDialog;
        // A printer-side step ("preprocess" or "printerclient") with its file arguments.
        // Null: RunPrinterStep (core/print_job.h).
        std::function<int(RunMode mode, const std::vector<std::string>& files)> runPrinterStep;
        // Opens a converted file; OpenWithDefaultApplication when empty.
        std::function<bool(const std::string& path)> openFile;
        // Where the "-w" mode tells the user about its outputs (stdout when empty).
        std::function<void(const std::string& line)> report;
    };

    COrvelPdfConverterApp() = default;

    // The whole run, from the crash handler to the end of the mode; returns the exit code:
    // 0 when the mode did its work, 1 when a conversion failed or was cancelled, 2 when the
    // mode is not available, 255 when the engine could not start.
    int InitInstance(int argc, const char* const* argv, Options options = {});

    // The "-w" mode: converts each file to Word in the configured output folder (unique
    // names) on this thread, then opens each converted file. Exit code as above.
    int RunWordMode(const std::vector<std::string>& files);

    // Requests run in place ("-w" runs on one thread); only in the "-w" mode.
    int OnSend(int code, Sender* sender) override;
    // Opens every converted file; only in the "-w" mode.
    void OnConvertListDone(ConvertPdfTaskList* list) override;

    int mode() const { return mode_; }
    const std::string& helpFilePath() const { return helpFilePath_; }

private:
    void Report(const std::string& line);

    int mode_ = 0;
    std::string helpFilePath_;
    Options options_;
    int converted_ = 0;
    int failed_ = 0;
};

}  // namespace orvel
