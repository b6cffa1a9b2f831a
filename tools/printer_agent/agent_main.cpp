// orvel-printer-agent [--main-program PATH]: the user's printer agent. Started with the
// desktop session (its autostart entry) or on demand by the main program, it takes the jobs
// the print queue's backend hands over and saves each as the user's PDF (PrinterAgentJob).
// One agent runs per user and session; a second one ends at once. SIGTERM or SIGINT end it.
#include <csignal>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/print_pdf_writer.h"
#include "platform/printer/agent_channel.h"
#include "tools/printer_agent/agent_job.h"

namespace {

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
    std::optional<orvel::printer::AgentListener> listener =
        orvel::printer::AgentListener::Listen(&why);
    if (!listener) {
        std::fprintf(stderr, "orvel-printer-agent: %s\n", why.c_str());
        return 1;
    }
    std::fprintf(stderr, "orvel-printer-agent: listening on %s\n",
                 orvel::printer::AgentListener::SocketPath().c_str());
    const orvel::agent::PrinterAgentJob jobs(mainProgram);
    while (std::optional<orvel::printer::AgentChannel> channel = listener->Accept(g_stop)) {
        std::optional<orvel::printer::JobMessage> job = channel->ReceiveJob();
        if (!job)
            continue;  // a probe, or not a job
        const orvel::printer::JobResult result = jobs.Run(job->title, job->document.get());
        std::fprintf(stderr, "orvel-printer-agent: job %s: %s\n",
                     orvel::printer::SingleLine(job->jobId).c_str(), result.message.c_str());
        channel->SendResult(result);
    }
    return 0;
}
