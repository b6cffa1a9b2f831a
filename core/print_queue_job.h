// A job that a print task handed to the print system's queue with "lp" (the office suite's
// routes), and the watch that keeps the task from waiting for ever on a job that will never
// reach the virtual printer's side: the print service cancelled or aborted it (no printer
// agent ran, the user cancelled it in the queue), or it did not arrive in time.
//
//   std::optional<QueueJob> job = PrintWithExcel(input);
//   QueueJobWatch watch(*job, input, output);
//   server.ServePreprocess(output, stopped, [&] { watch.ThrowIfLost(); return stopped(); });
//   watch.PrinterSideCame();
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

struct QueueJob {
    int id = 0;  // the print service's job id; 0 when "lp" named none
    std::chrono::steady_clock::time_point submitted;
};

// The job id in what "lp" says: "request id is OrvelSoft_PDF_Printer-12 (1 file(s))" -> 12.
std::optional<int> ParseQueueJobId(std::string_view lpOutput);

// The job states of the print service (IPP's job-state).
enum class QueueJobState {
    kPending = 3,
    kHeld = 4,
    kProcessing = 5,
    kStopped = 6,
    kCanceled = 7,
    kAborted = 8,
    kCompleted = 9,
};
struct QueueJobStatus {
    QueueJobState state = QueueJobState::kPending;
    std::string message;  // what the printer last said about the job ("" when nothing)
    bool Ended() const { return state >= QueueJobState::kCanceled; }
};

// Asks the print service (the one "lp" uses) about the job; nullopt when it cannot be asked
// or does not know the job. Never asks the user for a password.
std::optional<QueueJobStatus> AskQueueJobStatus(int id);

class QueueJobWatch {
public:
    struct Limits {
        // From the submission until the printer side comes.
        std::chrono::milliseconds arrival = std::chrono::minutes(5);
        // After the print service cancelled or aborted the job: the printer side's last
        // messages may still be on their way.
        std::chrono::milliseconds grace = std::chrono::seconds(5);
        // How often the print service is asked.
        std::chrono::milliseconds askEvery = std::chrono::seconds(1);
    };
    static void SetLimits(const Limits& limits);  // for tests; for all watches made afterwards
    static Limits GetLimits();

    QueueJobWatch(QueueJob job, std::string document, std::string output);

    // Throws std::runtime_error with the reason for the user once the job can no longer
    // reach the printer side: the print service cancelled or aborted it (after the grace; a
    // completed job is with the printer agent), or the printer side has not come within the
    // arrival limit.
    void ThrowIfLost();
    // The printer side has answered: from now on only the job's end in the queue counts.
    void PrinterSideCame() { arrived_ = true; }

private:
    [[noreturn]] void Lost(std::string what) const;

    QueueJob job_;
    std::string document_, output_;
    Limits limits_;
    bool arrived_ = false;
    std::chrono::steady_clock::time_point nextAsk_{};
    std::optional<QueueJobStatus> ended_;
    std::chrono::steady_clock::time_point endSeen_{};
};

}  // namespace orvel
