// Conversion jobs: a list of tasks, one per input file, run one after the other on one
// worker thread; the overwrite questions; the process-wide stop flag and the exception
// that ends a stopped job; the worker thread that runs a list.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/convert_settings.h"
#include "core/notify.h"

namespace orvel {

// Ends a job that the user stopped or refused. Always carries the text "Stop".
class user_cancel_error : public std::runtime_error {
public:
    user_cancel_error() : std::runtime_error("Stop") {}
};

// The process-wide stop flag: set by the Stop button, cleared when a job starts, polled by
// the engine's page callback and by the tasks.
std::atomic<bool>& GetStopFlag();

// One conversion or print of one input file.
class ConvertTask : public Sender {
public:
    // Logs "[convert] input file=..." and "[convert] output file=...".
    ConvertTask(std::string inputPath, std::string outputPath, Receiver* receiver);

    const std::string& GetInputPath() const { return inputPath_; }
    const std::string& GetOutputPath() const { return outputPath_; }
    bool IsDone() const { return done_; }
    // True when the task's progress cannot be followed page by page.
    virtual bool IsProgressIndeterminate() const = 0;

protected:
    std::string inputPath_;
    std::string outputPath_;
    bool done_ = false;
};

// The conversion of one PDF file with its own copy of the settings.
class ConvertPdfTask : public ConvertTask {
public:
    ConvertPdfTask(std::string inputPath, std::string outputPath,
                   const ConvertPdfSettings& settings, Receiver* receiver);

    // True for the other Excel path, whose progress is not reported page by page.
    bool IsProgressIndeterminate() const override;
    const ConvertPdfSettings& settings() const { return settings_; }

    // Notifies the receiver (code 0), logs the job, runs the converter and sets the done
    // flag. Failures are thrown: user_cancel_error for a stop, std::runtime_error with the
    // message text otherwise.
    void Run();

private:
    ConvertPdfSettings settings_;
};

// The question before an existing output is replaced. appName names the program that may
// hold the file open. True: go on and replace it.
bool ConfirmOverwrite(const std::string& outputPath, const std::string& appName);

class ConvertPdfTaskList : public Sender {
public:
    // One task per input file in order: the output is the output folder with the input's
    // file name and the format's extension, made unique with "(n)" when uniqueNames is set.
    ConvertPdfTaskList(const std::vector<std::string>& inputFiles, const std::string& outputFolder,
                       bool uniqueNames, const ConvertPdfSettings& settings, Receiver* receiver);

    // A deep copy for the worker, which owns it from then on.
    std::unique_ptr<ConvertPdfTaskList> CopyToHeap() const;

    // Asks about existing outputs and runs the tasks in four passes; a stop ends the
    // passes. Always ends with the receiver's OnConvertListDone.
    void Run();
    // Runs one task and reports what fails; user_cancel_error passes on.
    void RunTask(size_t index);

    const std::vector<ConvertPdfTask>& tasks() const { return tasks_; }
    std::vector<ConvertPdfTask>& tasks() { return tasks_; }
    int32_t outputFormat() const { return outputFormat_; }

private:
    std::vector<ConvertPdfTask> tasks_;
    int32_t outputFormat_ = kFormatDoc;
};

// The overwrite passes of a task list over `count` tasks: asks about every output that
// exists, runs what may be replaced or has no output yet, asks about outputs that appeared
// meanwhile (an earlier task of the list made them), then runs those the user let replace.
// appName names the program that may hold an output open. user_cancel_error from `run`
// passes on and ends the passes.
void RunOverwritePasses(size_t count, const std::function<std::string(size_t)>& outputOf,
                        const std::string& appName, const std::function<void(size_t)>& run);

// The name of the program the output format's files open in ("Microsoft Word", ...).
std::string OverwriteApplicationName(int32_t format);

// A worker thread that is joined unless it is let go: destroying it (or assigning another)
// waits for the work to end. The thread that owns the receiver must keep handling the
// worker's sent requests until Finished() is true before it joins, or the two would wait
// for each other.
class WorkerThread {
public:
    WorkerThread() = default;
    explicit WorkerThread(std::function<void()> work);
    ~WorkerThread();
    WorkerThread(WorkerThread&& other) noexcept = default;
    WorkerThread& operator=(WorkerThread&& other) noexcept;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool Joinable() const { return thread_.joinable(); }
    // True once the work has returned (the thread may still be ending).
    bool Finished() const { return finished_ && finished_->load(); }
    void Join();
    // Lets the thread run on without being waited for (a stopped job that does not end).
    // Its work must own, or keep alive, everything it still uses. The handle is empty
    // afterwards.
    void Detach();
    // How many threads let go by Detach have not finished their work yet.
    static int DetachedRunning();

private:
    std::shared_ptr<std::atomic<bool>> finished_;
    std::thread thread_;
};

// The worker procedure of a conversion job: starts the engine's session for the thread,
// runs the list (which reports its end to its receiver), frees the list, then ends the
// session. Also usable directly on the calling thread.
void ConvertThreadProc(std::unique_ptr<ConvertPdfTaskList> list);

// Starts a worker that runs ConvertThreadProc on the list.
WorkerThread StartConvertWorker(std::unique_ptr<ConvertPdfTaskList> list);

}  // namespace orvel
