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
// Every local user may read a job's state (and the print service's log keeps it), so it
// gets short fixed texts that name no user, folder, file or program: the agent's own
// message goes to the user in the session, and why the backend could not reach the agent
// goes to the user's own log (TellJobUser).
//
// Every step with the agent has a time limit, the connection included: the print service
// runs one job at a time for all users, and a user's agent that is stopped (or a program of
// the user's that holds the agent's socket and never accepts) must not hold up the jobs of
// everyone else. A job whose agent misses a limit is cancelled.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/printer/agent_channel.h"
#include "platform/system/known_folders.h"
#include "platform/system/private_file.h"

namespace {

using namespace std::chrono_literals;
using orvel::printer::AgentNews;
using orvel::printer::JobOutcome;
using orvel::printer::UniqueFd;

// Exit codes the print service understands.
constexpr int kBackendOk = 0;
constexpr int kBackendCancel = 5;  // the job is cancelled; the queue goes on

// How long an agent may take to answer that it holds the job (it only has to receive it),
// and how long the backend then waits for a result to show in the job's state. Connecting
// and sending have orvel::printer::kAgentStepLimit each.
constexpr auto kHandOverLimit = 5s;
constexpr auto kResultWait = 5s;
// How long the user's log line may take.
constexpr auto kTellUserLimit = 2s;

// The backend's log in the user's data folder (beside the programs' own logs).
constexpr char kUserLogName[] = "orvel-pdf_log.txt";

// The job states; fixed texts only.
constexpr char kUnknownUser[] = "The job's user is not known on this computer.";
constexpr char kNoAgent[] =
    "No PDF was made: no printer agent is running in the session of the job's user.";
constexpr char kAgentRefused[] = "No PDF was made: the printer agent of the job's user cannot be used.";
constexpr char kNotInTime[] =
    "The printer agent of the job's user did not take the job in time; no PDF was made.";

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

// The job's user as the password database gives it.
struct JobUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
};

// Shows the text to the user as a desktop notification when the user's session has a bus
// at its usual place. Runs in TellJobUser's child, as the user; does not return.
[[noreturn]] void NotifyUserAndEnd(uid_t uid, const std::string& text) {
    const std::string bus = "/run/user/" + std::to_string(uid) + "/bus";
    struct stat st {};
    if (::stat(bus.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != uid)
        ::_exit(0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
    // A GVariant text literal, as gdbus takes its arguments.
    std::string body = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\')
            body += '\\';
        body += c;
    }
    body += '\'';
    ::execlp("gdbus", "gdbus", "call", "--session", "--timeout", "1", "--dest",
             "org.freedesktop.Notifications", "--object-path", "/org/freedesktop/Notifications",
             "--method", "org.freedesktop.Notifications.Notify", "'OrvelSoft PDF Printer'", "0",
             "'printer'", "'OrvelSoft PDF Printer'", body.c_str(), "[]", "{}", "-1",
             static_cast<char*>(nullptr));
    ::_exit(0);
}

// Tells the user the text: appended to the user's own log of the backend, when the user's
// data folder for the programs is there (the backend makes no folders in a home), and as a
// desktop notification. A child process does it as the user, so that nothing the user
// controls in the home folder can make the backend write elsewhere; it is given
// kTellUserLimit. Nothing in the job's state depends on it.
void TellJobUser(const JobUser& user, const std::string& text) {
    const uid_t uid = user.uid;
    const gid_t gid = user.gid;
    const std::string& home = user.home;
    if (home.empty() || home[0] != '/')
        return;
    const std::string line = orvel::printer::SingleLine(text);
    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 ||
            ::getuid() != uid || ::geteuid() != uid || (uid != 0 && ::setuid(0) == 0))
            ::_exit(1);
        ::umask(077);
        ::clearenv();
        ::setenv("HOME", home.c_str(), 1);
        const std::filesystem::path folder = orvel::system::ProgramDataFolder();
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            orvel::system::MakePrivateFolder(folder)) {
            if (std::FILE* log = orvel::system::OpenPrivateFile(folder / kUserLogName, true)) {
                const std::time_t now = std::time(nullptr);
                std::tm local{};
                ::localtime_r(&now, &local);
                std::ostringstream stamp;
                stamp << std::put_time(&local, "%Y-%m-%d %H:%M:%S");
                std::fprintf(log, "%s %s\n", stamp.str().c_str(), line.c_str());
                std::fclose(log);
            }
        }
        NotifyUserAndEnd(uid, line);
    }
    const auto end = std::chrono::steady_clock::now() + kTellUserLimit;
    while (::waitpid(child, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// The job's state for an agent that could not be reached; the detail goes to the user.
int NoAgentFor(const JobUser& user, const std::string& jobId,
               const orvel::printer::ConnectFailure& failure) {
    using Kind = orvel::printer::ConnectFailure::Kind;
    TellJobUser(user, "Print job " + jobId + ": no PDF was made: " + failure.detail + " (the "
                    "printer agent \"orvel-printer-agent\" must run in your desktop session).");
    switch (failure.kind) {
        case Kind::NoAgent:
            return Fail(kNoAgent);
        case Kind::Refused:
            return Fail(kAgentRefused);
        case Kind::TimedOut:
            break;
    }
    return Fail(kNotInTime);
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

    const passwd* found = ::getpwnam(user.c_str());
    if (found == nullptr)
        return Fail(kUnknownUser);
    // Copied: the next look-up may overwrite what getpwnam() gave.
    const JobUser jobUser{found->pw_uid, found->pw_gid,
                          found->pw_dir != nullptr ? found->pw_dir : ""};
    const uid_t uid = jobUser.uid;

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

    std::fprintf(stderr, "STATE: +connecting-to-device\n");
    orvel::printer::ConnectFailure failure;
    std::optional<orvel::printer::AgentChannel> agent = orvel::printer::AgentChannel::ConnectForUser(
        uid, orvel::printer::kAgentStepLimit, &failure);
    if (!agent)
        return NoAgentFor(jobUser, jobId, failure);
    if (!agent->SendJob(jobId, title, document.get()))
        return Fail("The printer agent did not take the job.");
    document.Reset();
    std::fprintf(stderr,
                 "STATE: -connecting-to-device\nINFO: Handing the job to the user's "
                 "printer agent\n");

    AgentNews news = agent->WaitForAgent(kHandOverLimit);
    if (news.kind == AgentNews::Kind::TimedOut) {
        TellJobUser(jobUser, "Print job " + jobId + ": no PDF was made: the printer agent took the "
                        "connection but did not take the job within " +
                        std::to_string(kHandOverLimit.count()) + " s.");
        return Fail(kNotInTime);
    }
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
