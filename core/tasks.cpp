/*
 * Builds and runs conversion jobs. A ConvertPdfTaskList makes one ConvertPdfTask per input with
 * its output path, and its Run takes the tasks through RunOverwritePasses so existing outputs are
 * asked about before anything is replaced. Each task picks a converter from its settings and,
 * unless stopped, falls back to the own engine when the other path throws. ConvertThreadProc wraps
 * a list's run in an engine thread session, and WorkerThread runs it. The thread is joined on
 * destruction unless Detach hands its finished flag to a process-wide registry. The stop flag and
 * user_cancel_error carry a user's stop from the converters out through the list.
 */
#include "core/tasks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>

#include "core/conversion_engine.h"
#include "core/converters.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/user_prompt.h"
#include "platform/system/known_folders.h"

namespace orvel {

namespace {

// Resource string identifiers passed to FormatResourceString.
constexpr int kIdErrorWhileConverting = 24;
constexpr int kIdCannotOverwrite = 31;
constexpr int kIdAlreadyExists = 32;

// Tries to open an existing file for writing without changing it.
bool CanOpenForWriting(const std::string& path) {
    // O_WRONLY without O_CREAT or O_TRUNC leaves the contents alone; O_NONBLOCK keeps the open
    // from waiting on a FIFO with no reader. Any failure counts as not writable.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::string UpperCase(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::atomic<bool>& GetStopFlag() {
    // Function-local static, created on first use and shared by every thread.
    static std::atomic<bool> flag{false};
    return flag;
}

ConvertTask::ConvertTask(std::string inputPath, std::string outputPath, Receiver* receiver)
    : Sender(receiver), inputPath_(std::move(inputPath)), outputPath_(std::move(outputPath)) {
    LogMessage("[convert] input file=%s", inputPath_.c_str());
    LogMessage("[convert] output file=%s", outputPath_.c_str());
}

ConvertPdfTask::ConvertPdfTask(std::string inputPath, std::string outputPath,
                               const ConvertPdfSettings& settings, Receiver* receiver)
    : ConvertTask(std::move(inputPath), std::move(outputPath), receiver), settings_(settings) {}

bool ConvertPdfTask::IsProgressIndeterminate() const {
    // Only the own engine reports page progress, so any other path is shown as indeterminate.
    return !settings_.UseOwnEngine();
}

void ConvertPdfTask::Run() {
    Notify(kNotifyStart);
    LogMessage("[convert pdf task]\ninputfile= %s\noutputfile= %s\noutputformat= %d",
               inputPath_.c_str(), outputPath_.c_str(), int(settings_.outputFormat()));
    if (settings_.UseOwnEngine()) {
        DatalogicsPdfConverter converter(inputPath_, outputPath_, settings_, receiver_);
        converter.Run();
        // The converter may change the output path; the task keeps the one it actually wrote.
        outputPath_ = converter.GetOutputPath();
    } else {
        try {
            AmyuniPdfConverter converter(inputPath_, outputPath_, settings_, receiver_);
            converter.Run();
            outputPath_ = converter.GetOutputPath();
        } catch (...) {
            // A stop is not retried, and ends as a stop whatever failed.
            if (GetStopFlag().load())
                throw user_cancel_error();
            LogMessage("[convert] flowing Excel path failed, converting with the own engine");
            ConvertPdfSettings own = settings_;
            // The copy differs only in RtfExportOption, cleared for the own engine; the task's
            // settings_ stay unchanged.
            own[Setting::RtfExportOption] = 0;
            DatalogicsPdfConverter converter(inputPath_, outputPath_, own, receiver_);
            converter.Run();
            outputPath_ = converter.GetOutputPath();
        }
    }
    // Reached only when a converter returned; any throw leaves done_ false.
    done_ = true;
}

bool ConfirmOverwrite(const std::string& outputPath, const std::string& appName) {
    if (!PathExists(outputPath))
        return true;
    PromptRequest ask;
    ask.caption = system::ProgramPath().filename().string();
    ask.text = FormatResourceString(kIdAlreadyExists, {outputPath});
    ask.buttons = PromptButtons::YesNo;
    ask.icon = PromptIcon::Warning;
    // With No as the default, dismissing the prompt keeps the file.
    ask.defaultAnswer = PromptAnswer::No;
    if (AskUser(ask) != PromptAnswer::Yes)
        return false;
    // Repeats until the file opens for writing or the user picks anything but Retry, so a file
    // held open elsewhere can be closed and tried again.
    for (;;) {
        if (CanOpenForWriting(outputPath))
            return true;
        PromptRequest retry;
        retry.caption = ask.caption;
        retry.text = FormatResourceString(kIdCannotOverwrite, {outputPath, appName});
        retry.buttons = PromptButtons::RetryCancel;
        retry.icon = PromptIcon::Error;
        if (AskUser(retry) != PromptAnswer::Retry)
            return false;
    }
}

std::string OverwriteApplicationName(int32_t format) {
    switch (format) {
        case kFormatXls:
            return "Microsoft Excel";
        case kFormatPpt:
            return "Microsoft PowerPoint";
        default:
            // Every format other than Excel and PowerPoint is named as Word.
            return "Microsoft Word";
    }
}

ConvertPdfTaskList::ConvertPdfTaskList(const std::vector<std::string>& inputFiles,
                                       const std::string& outputFolder, bool uniqueNames,
                                       const ConvertPdfSettings& settings, Receiver* receiver)
    : Sender(receiver), outputFormat_(settings.outputFormat()) {
    const std::string ext = settings.GetExtension();
    tasks_.reserve(inputFiles.size());
    // Unique names also keep clear of the outputs given to earlier tasks of this list, so two
    // inputs of the same name never share an output.
    auto MakeUniqueInList = [this](const std::string& path) {
        // Checks outputs already given to tasks_ before the disk, so names stay unique within the
        // list before any file exists; the lambda sees the tasks added by earlier loop rounds.
        auto taken = [this](const std::string& p) {
            for (const ConvertPdfTask& t : tasks_) {
                if (t.GetOutputPath() == p)
                    return true;
            }
            return PathExists(p);
        };
        if (!taken(path))
            return path;
        SplitPathResult parts = SplitPath(path);
        // The number goes between the name and its extension, counting up from 1 until a candidate
        // is free in both the list and the folder.
        std::string stem = AppendPath(parts.folder, parts.name);
        for (int n = 1;; ++n) {
            std::string candidate = stem + "(" + std::to_string(n) + ")" + parts.ext;
            if (!taken(candidate))
                return candidate;
        }
    };
    for (const std::string& input : inputFiles) {
        // Without uniqueNames, two inputs with the same file name share one output; the overwrite
        // passes then ask before the second replaces the first.
        std::string output = RenameExtension(AppendPath(outputFolder, FindFileName(input)), ext);
        if (uniqueNames)
            output = MakeUniqueInList(output);
        tasks_.emplace_back(input, output, settings, receiver);
    }
}

std::unique_ptr<ConvertPdfTaskList> ConvertPdfTaskList::CopyToHeap() const {
    // The copy constructor copies tasks and settings; receiver pointers are copied, not the
    // receivers.
    return std::make_unique<ConvertPdfTaskList>(*this);
}

void ConvertPdfTaskList::RunTask(size_t index) {
    ConvertPdfTask& task = tasks_[index];
    try {
        task.Run();
    } catch (const user_cancel_error&) {
        LogMessage("[convert] stopped: %s", task.GetInputPath().c_str());
        // Rethrown so RunOverwritePasses stops and Run ends the list.
        throw;
    } catch (const std::exception& e) {
        LogMessage("[convert] failed: %s", task.GetInputPath().c_str());
        // Other failures are reported and swallowed, so the next task still runs.
        ReportStdException(e);
    } catch (...) {
        // An exception not derived from std::exception carries no text, so the message names the
        // output format's extension in upper case instead.
        ConvertPdfSettings s;
        s[Setting::OutputFormat] = outputFormat_;
        std::string ext = UpperCase(s.GetExtension());
        LogMessageBoxText(FormatResourceString(kIdErrorWhileConverting, {ext}));
    }
}

void RunOverwritePasses(size_t count, const std::function<std::string(size_t)>& outputOf,
                        const std::string& appName, const std::function<void(size_t)>& run) {
    enum State { kUndecided, kReplace, kKeep, kDone };
    // Each task starts kUndecided and becomes kDone once run, so no task runs twice.
    std::vector<State> state(count, kUndecided);
    auto ask = [&](size_t i) {
        state[i] = ConfirmOverwrite(outputOf(i), appName) ? kReplace : kKeep;
    };
    // 1: ask about every output that exists before anything runs.
    for (size_t i = 0; i < count; ++i) {
        if (PathExists(outputOf(i)))
            ask(i);
    }
    // 2: run what may be replaced and what still has no output.
    for (size_t i = 0; i < count; ++i) {
        // Example: two inputs both map to x.doc, which is absent. Task 0 runs here; task 1 now
        // finds x.doc, stays undecided and is asked in pass 3.
        if (state[i] == kReplace || (state[i] == kUndecided && !PathExists(outputOf(i)))) {
            run(i);
            state[i] = kDone;
        }
    }
    // 3: outputs that appeared meanwhile (an earlier task of this list made them).
    for (size_t i = 0; i < count; ++i) {
        // kKeep tasks are never asked again or run.
        if (state[i] == kUndecided)
            ask(i);
    }
    // 4: run those the user let replace.
    for (size_t i = 0; i < count; ++i) {
        if (state[i] == kReplace) {
            run(i);
            state[i] = kDone;
        }
    }
}

void ConvertPdfTaskList::Run() {
    try {
        // A stop from any task ends the passes; tasks not yet reached stay not done.
        RunOverwritePasses(
            tasks_.size(), [this](size_t i) { return tasks_[i].GetOutputPath(); },
            OverwriteApplicationName(outputFormat_), [this](size_t i) { RunTask(i); });
    } catch (const user_cancel_error&) {
        // stopped: the remaining tasks are not run
    }
    // Also called after a stop, so the receiver learns the list has ended either way.
    if (receiver_)
        receiver_->OnConvertListDone(this);
}

// The worker thread.

WorkerThread::WorkerThread(std::function<void()> work)
    : finished_(std::make_shared<std::atomic<bool>>(false)) {
    // The finished flag is shared with the lambda, so it stays alive after the handle is moved,
    // detached or destroyed.
    thread_ = std::thread([work = std::move(work), finished = finished_] {
        work();
        finished->store(true);
    });
}

WorkerThread::~WorkerThread() {
    Join();
}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        // Waits for the thread held now before taking over the other one.
        Join();
        finished_ = std::move(other.finished_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

void WorkerThread::Join() {
    if (!thread_.joinable())
        return;
    // Joining its own thread would make std::thread::join throw std::system_error; detaching
    // avoids that.
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Destroyed by its own work: it cannot wait for itself.
        LogMessage("A worker thread ended its own handle");
        thread_.detach();
        return;
    }
    thread_.join();
}

namespace {

// The finished flags of the threads let go, until they are seen finished.
struct DetachedWorkers {
    std::mutex mutex;
    std::vector<std::shared_ptr<std::atomic<bool>>> finished;
};

DetachedWorkers& Detached() {
    // Never deleted, so it stays usable while other statics are being destroyed.
    static DetachedWorkers* workers = new DetachedWorkers;  // used up to the process' end
    return *workers;
}

}  // namespace

void WorkerThread::Detach() {
    if (!thread_.joinable())
        return;
    {
        DetachedWorkers& d = Detached();
        std::lock_guard lock(d.mutex);
        // The flag is registered before detaching; resetting finished_ afterwards makes this
        // handle's Finished() false.
        d.finished.push_back(finished_);
    }
    thread_.detach();
    finished_.reset();
}

int WorkerThread::DetachedRunning() {
    DetachedWorkers& d = Detached();
    std::lock_guard lock(d.mutex);
    // Finished entries are dropped on each call, so the registry holds only threads still working.
    std::erase_if(d.finished, [](const auto& f) { return f->load(); });
    return int(d.finished.size());
}

void ConvertThreadProc(std::unique_ptr<ConvertPdfTaskList> list) {
    // session stays empty when there is no engine; the list still runs.
    std::unique_ptr<EngineThreadSession> session;
    if (ConversionEngine* engine = GetConversionEngine())
        session = engine->StartThreadSession();
    if (list)
        list->Run();
    list.reset();  // the receiver has seen the list's end; the list goes first
    session.reset();
}

WorkerThread StartConvertWorker(std::unique_ptr<ConvertPdfTaskList> list) {
    // std::function needs a copyable callable: the list travels in a shared holder.
    auto holder = std::make_shared<std::unique_ptr<ConvertPdfTaskList>>(std::move(list));
    // The lambda runs once on the new thread and moves the list out of the holder at that point.
    return WorkerThread([holder] { ConvertThreadProc(std::move(*holder)); });
}

}  // namespace orvel
