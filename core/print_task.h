// The Creator tab's print jobs: one PrintPdfTask per document, printed to the virtual
// printer "OrvelSoft PDF Printer" by the route its extension chooses (the office suite for
// Word-type documents and workbooks, the program's own image printing, the suite's
// "printto" for presentations and publications, or the desktop's default application for
// everything else), after which the task serves the printer's side of the job over the
// pipes (core/printer_protocol.h) until the PDF is in place.
//
//   PrintPdfTaskList list(files, outputFolder, receiver);   // on the GUI thread
//   WorkerThread worker = StartPrintWorker(list.CopyTasks());
//   ... receiver->OnPrintListDone(list) arrives at the end
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/notify.h"
#include "core/tasks.h"

namespace orvel {

// The extension tables (extension with its dot, compared without regard to case).
bool IsWordExtension(std::string_view ext);
bool IsExcelExtension(std::string_view ext);
bool IsImageExtension(std::string_view ext);
bool IsPrintToExtension(std::string_view ext);

class PrintPdfTask : public ConvertTask {
public:
    using ConvertTask::ConvertTask;

    // Prints the file and serves its printer protocol; done when the PDF is in place.
    // Failures are thrown: user_cancel_error for a stop during the rendering,
    // std::runtime_error with the text for the user otherwise.
    void Run();
    // The printer side's pages are not known when a print starts.
    bool IsProgressIndeterminate() const override { return true; }
};

class PrintPdfTaskList : public Sender {
public:
    // One task per file: the output folder with the file's name and the extension ".pdf".
    // Output names are not made unique (the overwrite passes of Run settle clashes).
    PrintPdfTaskList(const std::vector<std::string>& files, const std::string& outputFolder,
                     Receiver* receiver);

    // A copy for the worker, which owns it from then on.
    std::unique_ptr<PrintPdfTaskList> CopyTasks() const;

    // The overwrite passes and the tasks; a stop ends the passes. Always ends with the
    // receiver's OnPrintListDone.
    void Run();
    // Runs one task and reports what fails; user_cancel_error passes on.
    void RunTask(size_t index);

    const std::vector<PrintPdfTask>& tasks() const { return tasks_; }
    std::vector<PrintPdfTask>& tasks() { return tasks_; }

private:
    std::vector<PrintPdfTask> tasks_;
};

// The worker procedure of a print job: runs the list (which reports its end to its
// receiver), then frees it. Also usable directly on the calling thread.
void PrintThreadProc(std::unique_ptr<PrintPdfTaskList> list);
// Starts a worker that runs PrintThreadProc on the list.
WorkerThread StartPrintWorker(std::unique_ptr<PrintPdfTaskList> list);

}  // namespace orvel
