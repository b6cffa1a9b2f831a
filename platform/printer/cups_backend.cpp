// The print queue's backend: hands each job to the printer agent of the job's user.
//
//   orvel-pdf                                       lists the device (URI "orvel-pdf:/")
//   orvel-pdf JOB-ID USER TITLE COPIES OPTIONS [FILE]
//
// The print service runs it as root (the file is installed with mode 0700, so that it may
// reach the socket in the user's private session folder) with the filtered PDF on standard
// input, or in FILE. Nothing the job carries steers a path or a command: the user name
// only selects the user id whose agent is looked for, and the agent must run as that user.
// The title travels to the agent as text. A job that cannot be handed over is cancelled
// (never the whole queue stopped) with the reason in its state.
//
// The print service runs one job of the queue at a time, for every user; what the user
// decides (the "Save To PDF" dialog, the completion message) must not hold back the jobs of
// others. So the backend hands the agent the document as a file that stays readable after
// the backend has ended, and ends as soon as the agent holds it: the agent serves the job on
// its own. Only a result that comes within a few seconds (an automatic save) is shown in the
// job's state. An agent that does not take the job in time has the job cancelled.
//
// Every local user may read a job's state, so it gets short fixed texts: the agent's own
// message, which names the user's folders and files, goes to the user in the session.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/printer/agent_channel.h"

namespace {

using namespace std::chrono_literals;
using orvel::printer::AgentNews;
using orvel::printer::JobOutcome;
using orvel::printer::UniqueFd;

// Exit codes the print service understands.
constexpr int kBackendOk = 0;
constexpr int kBackendCancel = 5;  // the job is cancelled; the queue goes on

// How long an agent may take to answer that it holds the job (it only has to receive it),
// and how long the backend then waits for a result to show in the job's state.
constexpr auto kHandOverLimit = 5s;
constexpr auto kResultWait = 5s;

int Fail(const std::string& reason) {
    std::fprintf(stderr, "ERROR: %s\n", orvel::printer::SingleLine(reason).c_str());
    return kBackendCancel;
}

int Done(const char* state) {
    std::fprintf(stderr, "INFO: %s\n", state);
    return kBackendOk;
}

// An unlinked file, readable by whoever holds a descriptor of it, in the print service's
// temporary folder (TMPDIR) or /tmp; invalid when none can be made.
UniqueFd UnlinkedFile() {
    const char* tmp = std::getenv("TMPDIR");
    return orvel::printer::UnlinkedFileIn(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
}

// The document the filters write to standard input, copied into an unlinked file: the
// agent reads it whenever it likes, also after the job has ended here. Open for reading
// only, at its start; invalid when it could not be stored.
UniqueFd SpoolDocument(int from) {
    UniqueFd out = UnlinkedFile();
    if (!out.valid())
        return {};
    if (!orvel::printer::CopyAll(from, out.get()))
        return {};
    UniqueFd reader(
        ::open(("/proc/self/fd/" + std::to_string(out.get())).c_str(), O_RDONLY | O_CLOEXEC));
    if (reader.valid())
        return reader;
    return ::lseek(out.get(), 0, SEEK_SET) == 0 ? std::move(out) : UniqueFd();
}

// The job's state for an outcome the agent reported.
int Report(const orvel::printer::JobResult& result) {
    switch (result.outcome) {
        case JobOutcome::Saved:
            return Done("The PDF was saved.");
        case JobOutcome::Cancelled:
            // An error line: only those stay in the cancelled job's state for lpstat.
            return Fail("The job was cancelled; no PDF was saved.");
        case JobOutcome::Failed:
            break;
    }
    return Fail("No PDF was saved; the user is told why in the desktop session.");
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
    UniqueFd document;
    if (argc == 7) {
        document.Reset(::open(argv[6], O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!document.valid())
            return Fail("The printed file could not be opened.");
    }
    struct stat st {};
    if (!document.valid() || ::fstat(document.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        document = SpoolDocument(document.valid() ? document.get() : STDIN_FILENO);
        if (!document.valid())
            return Fail("The printed document could not be stored for the printer agent.");
    }

    std::string why;
    std::optional<orvel::printer::AgentChannel> agent =
        orvel::printer::AgentChannel::ConnectForUser(uid, &why);
    if (!agent)
        return Fail("No PDF was made: " + why + " (start \"orvel-printer-agent\" as " + user +
                    ").");
    std::fprintf(stderr, "STATE: +connecting-to-device\n");
    if (!agent->SendJob(jobId, title, document.get()))
        return Fail("The printer agent did not take the job.");
    document.Reset();
    std::fprintf(stderr,
                 "STATE: -connecting-to-device\nINFO: Handing the job to the user's "
                 "printer agent\n");

    AgentNews news = agent->WaitForAgent(kHandOverLimit);
    if (news.kind == AgentNews::Kind::TimedOut)
        return Fail(
            "The printer agent of the job's user did not take the job in time; no PDF "
            "was made.");
    if (news.kind == AgentNews::Kind::Held)
        news = agent->WaitForAgent(kResultWait);
    switch (news.kind) {
        case AgentNews::Kind::Result:
            return Report(news.result);
        case AgentNews::Kind::TimedOut:
            return Done(
                "The job went to the user's session, which tells the user whether the "
                "PDF was saved.");
        case AgentNews::Kind::Held:
        case AgentNews::Kind::Ended:
            break;
    }
    return Fail("The printer agent ended before the job was finished; no PDF was saved.");
}
