// The print queue's backend: hands each job to the printer agent of the job's user.
//
//   orvel-pdf                                       lists the device (URI "orvel-pdf:/")
//   orvel-pdf JOB-ID USER TITLE COPIES OPTIONS [FILE]
//
// The print service runs it as root (the file is installed with mode 0700, so that it may
// reach the socket in the user's private session folder) with the filtered PDF on standard
// input, or in FILE. Nothing the job carries steers a path or a command: the user name
// only selects the user id whose agent is looked for, and the agent must run as that user.
// The title travels to the agent as text. The outcome goes back to the print service as a
// status line; a job that cannot be handed over is cancelled (never the whole queue
// stopped) with the reason in its state.
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <string>

#include "platform/printer/agent_channel.h"

namespace {

// Exit codes the print service understands.
constexpr int kBackendOk = 0;
constexpr int kBackendCancel = 5;  // the job is cancelled; the queue goes on

int Fail(const std::string& reason) {
    std::fprintf(stderr, "ERROR: %s\n", orvel::printer::SingleLine(reason).c_str());
    return kBackendCancel;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        std::printf("direct orvel-pdf \"Unknown\" \"OrvelSoft PDF Printer\"\n");
        return kBackendOk;
    }
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const std::string jobId = argv[1], user = argv[2], title = argv[3];

    const passwd* pw = ::getpwnam(user.c_str());
    if (pw == nullptr)
        return Fail("The job's user \"" + user + "\" is not known on this computer.");
    const uid_t uid = pw->pw_uid;

    // Standard input stays open (and ours) either way: were it closed, the next descriptor
    // opened would take its number.
    orvel::printer::UniqueFd file;
    int document = STDIN_FILENO;
    if (argc == 7) {
        file.Reset(::open(argv[6], O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!file.valid())
            return Fail("The printed file could not be opened.");
        document = file.get();
    }

    std::string why;
    std::optional<orvel::printer::AgentChannel> agent =
        orvel::printer::AgentChannel::ConnectForUser(uid, &why);
    if (!agent)
        return Fail("No PDF was made: " + why + " (start \"orvel-printer-agent\" as " + user +
                    ").");
    std::fprintf(stderr, "STATE: +connecting-to-device\n");
    if (!agent->SendJob(jobId, title, document))
        return Fail("The printer agent did not take the job.");
    file.Reset();
    std::fprintf(stderr, "STATE: -connecting-to-device\nINFO: Waiting for the PDF to be saved\n");

    std::optional<orvel::printer::JobResult> result = agent->ReceiveResult();
    if (!result)
        return Fail("The printer agent ended before the job was finished; no PDF was saved.");
    switch (result->outcome) {
        case orvel::printer::JobOutcome::Saved:
            std::fprintf(stderr, "INFO: %s\n", result->message.c_str());
            return kBackendOk;
        case orvel::printer::JobOutcome::Cancelled:
            // An error line: only those stay in the cancelled job's state for lpstat.
            std::fprintf(stderr, "ERROR: %s\n", result->message.c_str());
            return kBackendCancel;
        case orvel::printer::JobOutcome::Failed:
            break;
    }
    return Fail(result->message);
}
