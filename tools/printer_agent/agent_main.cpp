// orvel-printer-agent [--main-program PATH]: the user's printer agent. Started with the
// desktop session (its autostart entry) or on demand by the main program, it takes the jobs
// the print queue's backend hands over and saves each as the user's PDF (PrinterAgentJob).
// One agent runs per user and session; a second one ends at once. SIGTERM or SIGINT end it,
// and so does the end of the session's display (SessionWatch).
//
// Jobs are taken on one thread and served on another, one after the other: the backend is
// told at once that the agent holds the job's document, and the print queue goes on with
// the next job (of any user) while this user decides where the PDF goes. The outcome goes
// to the agent's log and, when the main program's steps have not shown it already, to the
// user as a desktop notification.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/print_pdf_writer.h"
#include "platform/printer/agent_channel.h"
#include "platform/system/known_folders.h"
#include "tools/printer_agent/agent_job.h"
#include "tools/printer_agent/agent_session.h"

namespace {

using orvel::printer::AgentChannel;
using orvel::printer::JobMessage;
using orvel::printer::UniqueFd;

std::atomic<bool> g_stop{false};

void OnStopSignal(int) {
    g_stop = true;
}

void InstallSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// One line to the agent's standard error and its log.
void Say(const std::string& text) {
    std::fprintf(stderr, "orvel-printer-agent: %s\n", text.c_str());
    orvel::LogText(text);
}

struct TakenJob {
    AgentChannel channel;  // the backend may have ended meanwhile
    JobMessage job;
};

// The jobs taken and not yet served, in order.
class JobQueue {
public:
    void Push(TakenJob job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ready_.notify_one();
    }
    // The next job; nullopt once the queue is closed (jobs still waiting are dropped).
    std::optional<TakenJob> Pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
        if (closed_)
            return std::nullopt;
        TakenJob job = std::move(jobs_.front());
        jobs_.pop_front();
        return job;
    }
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<TakenJob> jobs_;
    bool closed_ = false;
};

// The printed document copied into an unlinked private file of the agent's own. The
// descriptor the backend passed is closed on return, whether the copy was made or not: it
// is the print service's file (its spool or its temporary folder), which would otherwise
// keep its space for as long as the job waits here and is served.
UniqueFd HoldDocument(UniqueFd document) {
    std::string folder;
    try {
        folder = orvel::system::PrivateTempFolder().string();
    } catch (const std::exception&) {
        return {};
    }
    UniqueFd copy = orvel::printer::UnlinkedFileIn(folder);
    if (!copy.valid() || !orvel::printer::CopyAll(document.get(), copy.get()))
        return {};
    return ::lseek(copy.get(), 0, SEEK_SET) == 0 ? std::move(copy) : UniqueFd();
}

void ServeJobs(JobQueue& queue, const orvel::agent::PrinterAgentJob& jobs) {
    while (std::optional<TakenJob> taken = queue.Pop()) {
        const JobMessage& job = taken->job;
        const orvel::printer::JobResult result = jobs.Run(job.title, job.document.get());
        Say("job " + orvel::printer::SingleLine(job.jobId) + ": " + result.message);
        if (result.outcome == orvel::printer::JobOutcome::Failed && !result.userTold)
            orvel::agent::TellUser(result.message);
        taken->channel.SendResult(result);  // when the backend still waits
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path mainProgram = orvel::agent::PrinterAgentJob::DefaultMainProgram();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--main-program") == 0 && i + 1 < argc) {
            mainProgram = argv[++i];
        } else {
            std::fprintf(stderr, "Usage: %s [--main-program PATH]\n", argv[0]);
            return 2;
        }
    }
    InstallSignals();
    orvel::InstallPrintPdfProfileWriter();

    std::string why;
    std::optional<orvel::agent::SessionWatch> session = orvel::agent::SessionWatch::Open(&why);
    if (!session) {
        Say(why + "; no printer agent for this session");
        return 1;
    }
    std::optional<orvel::printer::AgentListener> listener =
        orvel::printer::AgentListener::Listen(&why);
    if (!listener) {
        Say(why);
        return 1;
    }
    orvel::LogOpen();  // the log of the agent that serves this session, none other
    Say("listening on " + orvel::printer::AgentListener::SocketPath().string());
    std::thread watcher([&session] {
        std::string ended;
        while (!g_stop) {
            if (session->Ended(200, &ended)) {
                Say(ended + "; the printer agent ends");
                g_stop = true;
            }
        }
    });

    const orvel::agent::PrinterAgentJob jobs(mainProgram);
    JobQueue queue;
    std::thread server([&] { ServeJobs(queue, jobs); });
    while (std::optional<AgentChannel> channel = listener->Accept(g_stop)) {
        std::optional<JobMessage> job = channel->ReceiveJob();
        if (!job)
            continue;  // a probe, or not a job
        job->document = HoldDocument(std::move(job->document));
        if (!job->document.valid()) {
            channel->SendResult({orvel::printer::JobOutcome::Failed,
                                 "No PDF was saved: the printed document could not be read."});
            continue;
        }
        // A backend that is gone has had the job cancelled: it is not served.
        if (channel->SendHeld())
            queue.Push({std::move(*channel), std::move(*job)});
    }
    // Nobody reaches this agent any more; the job being served ends as it may.
    listener.reset();
    g_stop = true;
    queue.Close();
    watcher.join();
    server.join();
    orvel::LogClose();
    return 0;
}
