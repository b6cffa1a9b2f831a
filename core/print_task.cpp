#include "core/print_task.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>

#include "core/application.h"
#include "core/converters.h"
#include "core/doc_hyperlinks.h"
#include "core/image_printing.h"
#include "core/log.h"
#include "core/office_printing.h"
#include "core/paths.h"
#include "core/printer_protocol.h"
#include "core/text.h"
#include "core/user_prompt.h"
#include "platform/printer/printer_dc.h"
#include "platform/system/runnable_file.h"

namespace orvel {
namespace {

constexpr int kIdErrorWhileConverting = 24;
// The program that may hold an existing PDF open, for the overwrite question.
constexpr char kPdfViewerName[] = "Adobe Reader";
constexpr char kDefaultEditorText[] =
    "Orvel PDF Creator Pro will open this document in its default editor. Please print the "
    "document to OrvelSoft PDF Printer";

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

template <size_t N>
bool InTable(std::string_view ext, const std::array<std::string_view, N>& table) {
    return std::any_of(table.begin(), table.end(),
                       [ext](std::string_view e) { return SameText(e, ext); });
}

// The office suite here is LibreOffice: its own formats (OpenDocument, and the flat XML
// forms) take the road of their Word, Excel and PowerPoint counterparts.
constexpr std::array<std::string_view, 18> kWordExtensions = {
    ".docx", ".docm", ".dotx",  ".dotm", ".doc", ".dot", ".htm", ".html", ".rtf",
    ".txt",  ".mht",  ".mhtml", ".xml",  ".wri", ".wpd", ".wps", ".odt",  ".fodt"};
constexpr std::array<std::string_view, 11> kExcelExtensions = {
    ".xlsx", ".xlsm", ".xlsb", ".xlam", ".xltx", ".xltm", ".xls", ".xlt", ".xla", ".ods", ".fods"};
constexpr std::array<std::string_view, 9> kImageExtensions = {
    ".tiff", ".tif", ".gif", ".png", ".jpeg", ".jpg", ".jpe", ".jfif", ".bmp"};
// ".pptx" too: the open dialog offers it among the supported files, and the suite prints it
// as it prints ".ppt".
constexpr std::array<std::string_view, 5> kPrintToExtensions = {".ppt", ".pptx", ".pub", ".odp",
                                                                ".fodp"};

// When the file was last written, if it exists.
std::optional<std::filesystem::file_time_type> WriteTime(const std::string& path) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    return t;
}

// Word-type documents: the suite saves the PDF itself when it can (nullopt); otherwise the
// document, or its copy with marked hyperlinks, is printed to the virtual printer (the
// queue's job). The link side file of a printed copy is left in sideFile: the printer agent
// takes it with the job, and the task removes what is left when it ends, so that a job
// cancelled or lost in the queue leaves nothing behind.
std::optional<QueueJob> PrintWordDocument(const std::string& input, const std::string& output,
                                          TempFileGuard& sideFile) {
    {
        WordPrinter word(input);
        if (word.TrySaveAsPdf(output))
            return std::nullopt;
    }
    CDocHyperlinksManager links;
    const std::string copy = links.GetHyperlinksFromDoc(input);
    TempFileGuard copyGuard(copy);
    if (GetStopFlag().load())
        throw user_cancel_error();
    if (!copy.empty() && !links.GetHyperlinksInfo().empty()) {
        sideFile.Reset(WriteLinkSideFile(copy, links.GetHyperlinksInfo()));
        if (sideFile.path().empty())
            LogMessage("[print task] the link side file could not be written; printing "
                       "without hyperlinks");
        WordPrinter word(copy);
        return word.PrintOut();
    }
    WordPrinter word(input);
    return word.PrintOut();
}

// Everything else goes to the desktop's default application, from which the user prints.
// Programs, scripts and launchers are never handed over: opening them would run them.
void OpenInDefaultEditor(const std::string& input) {
    if (std::optional<std::string> why = system::WhyOpeningWouldRun(input)) {
        LogMessage("[print task] not opened: %s (%s)", input.c_str(), why->c_str());
        throw std::runtime_error(std::string(FindFileName(input)) + " was not opened: " + *why +
                                 ". Opening it would run it as a program; only documents can "
                                 "be printed to PDF.");
    }
    AskUser(kDefaultEditorText, PromptButtons::Ok, PromptIcon::Information);
    if (!OpenWithDefaultApplication(input))
        throw std::runtime_error("Not a supported file type");
}

}  // namespace

bool IsWordExtension(std::string_view ext) { return InTable(ext, kWordExtensions); }
bool IsExcelExtension(std::string_view ext) { return InTable(ext, kExcelExtensions); }
bool IsImageExtension(std::string_view ext) { return InTable(ext, kImageExtensions); }
bool IsPrintToExtension(std::string_view ext) { return InTable(ext, kPrintToExtensions); }

void PrintPdfTask::Run() {
    Notify(kNotifyStart);
    LogMessage("[print task]\ninputfile= %s\noutputfile= %s", inputPath_.c_str(),
               outputPath_.c_str());
    const auto before = WriteTime(outputPath_);
    const auto stopped = [] { return GetStopFlag().load(); };

    // Declared before the pipes, so it is destroyed after them: Helper, still waiting on a
    // pipe, then sees the task gone instead of keeping the task waiting for it.
    std::unique_ptr<printer::SpoolJob> imageJob;
    PrintJobServer server;

    // The office suite's routes go through the print system's queue: the job may end there
    // (or never arrive) without the printer side ever coming. The job's link side file, if
    // any, is gone once the task ends, however the job ended.
    TempFileGuard linkSideFile;
    std::optional<QueueJob> queued;
    const std::string ext(FindExtension(inputPath_));
    if (IsWordExtension(ext)) {
        try {
            queued = PrintWordDocument(inputPath_, outputPath_, linkSideFile);
            if (!queued) {
                done_ = true;
                return;
            }
        } catch (const user_cancel_error&) {
            return;  // stopped while the hyperlinks were read: this task ends quietly
        }
    } else if (IsExcelExtension(ext)) {
        queued = PrintWithExcel(inputPath_);
    } else if (IsImageExtension(ext)) {
        printer::PrinterDevMode devmode;
        imageJob = PrintImageFile(devmode, inputPath_);
    } else if (IsPrintToExtension(ext)) {
        queued = PrintThroughOfficeSuite(inputPath_);
    } else {
        OpenInDefaultEditor(inputPath_);
    }

    // The program's own job always reaches the pipes unless Helper ends first; waiting for
    // it also after a stop lets it hear the stop instead of asking the user where to save.
    PrintJobServer::StopTest giveUp = stopped;
    if (imageJob)
        giveUp = [job = imageJob.get()] { return job->Finished(); };
    // A queue job that is lost ends the waits with its reason (thrown from the test).
    std::optional<QueueJobWatch> watch;
    if (queued) {
        watch.emplace(*queued, inputPath_, outputPath_);
        giveUp = [&] {
            watch->ThrowIfLost();
            return stopped();
        };
    }

    if (!server.ServePreprocess(outputPath_, stopped, giveUp)) {
        if (imageJob && !stopped())
            throw std::runtime_error(
                "The virtual printer ended the job without handing it back (is an automatic "
                "output path set in the printer's profile?). " + outputPath_ +
                " was not made.");
        return;
    }
    if (watch)
        watch->PrinterSideCame();
    PageProgressCallbackClass progress(receiver_, inputPath_);
    server.ServeProgress(
        [&](uint32_t current, uint32_t total) {
            PageProgressCallback(&progress, int(current), int(total), false);
        },
        watch ? giveUp : PrintJobServer::StopTest(stopped));
    if (!server.WaitPrinterClient(giveUp))
        return;
    // The printer side's last step says the PDF is in place; a failed save says so too.
    const auto after = WriteTime(outputPath_);
    done_ = after && (!before || *after != *before);
    if (!done_)
        LogMessage("[print task] the printer side ended without making %s", outputPath_.c_str());
}

PrintPdfTaskList::PrintPdfTaskList(const std::vector<std::string>& files,
                                   const std::string& outputFolder, Receiver* receiver)
    : Sender(receiver) {
    tasks_.reserve(files.size());
    for (const std::string& input : files)
        tasks_.emplace_back(input, RenameExtension(AppendPath(outputFolder, FindFileName(input)), ".pdf"),
                            receiver);
}

std::unique_ptr<PrintPdfTaskList> PrintPdfTaskList::CopyTasks() const {
    return std::make_unique<PrintPdfTaskList>(*this);
}

void PrintPdfTaskList::RunTask(size_t index) {
    PrintPdfTask& task = tasks_[index];
    try {
        task.Run();
    } catch (const user_cancel_error&) {
        LogMessage("[print] stopped: %s", task.GetInputPath().c_str());
        throw;
    } catch (const std::exception& e) {
        LogMessage("[print] failed: %s", task.GetInputPath().c_str());
        ReportStdException(e);
    } catch (...) {
        LogMessageBoxText(FormatResourceString(kIdErrorWhileConverting, {"PDF"}));
    }
}

void PrintPdfTaskList::Run() {
    try {
        RunOverwritePasses(
            tasks_.size(), [this](size_t i) { return tasks_[i].GetOutputPath(); }, kPdfViewerName,
            [this](size_t i) { RunTask(i); });
    } catch (const user_cancel_error&) {
        // stopped: the remaining tasks are not run
    }
    if (receiver_)
        receiver_->OnPrintListDone(this);
}

void PrintThreadProc(std::unique_ptr<PrintPdfTaskList> list) {
    if (list)
        list->Run();
    list.reset();  // the receiver has seen the list's end
}

WorkerThread StartPrintWorker(std::unique_ptr<PrintPdfTaskList> list) {
    auto holder = std::make_shared<std::unique_ptr<PrintPdfTaskList>>(std::move(list));
    return WorkerThread([holder] { PrintThreadProc(std::move(*holder)); });
}

}  // namespace orvel
