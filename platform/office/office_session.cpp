/*
 * Runs the office suite as a child process and collects its outcome. Each OfficeSession owns a
 * private temporary folder holding the suite's user profile, its TMPDIR and the run's log; the
 * destructor kills any remaining process group and removes the folder. Run spawns the command in a
 * new process group and polls until it ends, the time limit passes or stop answers true, then ends
 * the whole group and reaps the child. OfficeRun::Describe turns the outcome into a message.
 */
#include "platform/office/office_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

#include "platform/system/atomic_file.h"
#include "platform/system/known_folders.h"

extern char** environ;

namespace orvel::office {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What a run keeps of the program's output: enough for the reason of a failure.
constexpr std::uintmax_t kKeptOutputBytes = 16 * 1024;
// How long a run that passed its time limit gets to end after SIGTERM before SIGKILL.
constexpr auto kTermGrace = 3s;
constexpr auto kPollInterval = 20ms;

// Seconds; atomic so that the default may be set and read from different threads.
std::atomic<long long> g_defaultLimitSeconds{300};

// A 40000-byte log yields its last 16384 bytes, from offset 23616; a missing log gives an empty
// string.
std::string ReadTail(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff start =
        size > std::streamoff(kKeptOutputBytes) ? size - std::streamoff(kKeptOutputBytes) : 0;
    in.seekg(start);
    std::string text(size_t(size - start), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    return text;
}

// True once the process has ended; it is left a zombie (not reaped), so its id, which is
// also its group's id, cannot be given to another process while the group is killed.
bool HasEnded(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT only looks and leaves the child to be reaped; EINTR retries, and any other error
    // counts as ended.
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR)
            return true;  // not our child any more
    }
    // With WNOHANG and nothing to report, info stays zeroed, so si_pid does not match.
    return info.si_pid == pid;
}

bool WaitEnded(pid_t pid, std::chrono::steady_clock::time_point deadline,
               const std::function<bool()>& stop = {}) {
    while (!HasEnded(pid)) {
        if (std::chrono::steady_clock::now() >= deadline || (stop && stop()))
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// Collects the child left unreaped by HasEnded; one ended by a signal gives -1 instead of a code.
int Reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Checked in this order, so a run that timed out is reported as such even with a non-zero code;
// empty means success.
std::string OfficeRun::Describe() const {
    if (!started)
        return "the office suite (LibreOffice, \"" + std::string(kOfficeProgram) +
               "\") is not installed or could not be started";
    if (timedOut)
        return "the office suite did not finish within its time limit and was stopped";
    if (stopped)
        return "stopped";
    if (exitCode != 0)
        return "the office suite failed (exit code " + std::to_string(exitCode) + ")";
    return {};
}

std::string FileUrl(const fs::path& path) {
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += char(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            url += buf;
        }
    }
    return url;
}

bool IsOfficeInstalled() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (true) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // Empty PATH entries are skipped, not read as the current folder: "/usr/bin::/bin" checks
        // /usr/bin, then /bin.
        if (!dir.empty()) {
            const fs::path candidate = fs::path(dir) / kOfficeProgram;
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
                return true;
        }
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

bool CopyFileAtomically(const fs::path& source, const fs::path& target, std::string& error) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        error = "cannot read " + source.string();
        return false;
    }
    system::AtomicFile file;
    if (!file.Create(target)) {
        error = "cannot write in the folder of " + target.string() + ": " +
                std::generic_category().message(file.error());
        return false;
    }
    // Copies in 1 MiB blocks; the loop ends at the end of input or at the first failed Write.
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        const std::streamsize n = in.gcount();
        if (n > 0 && !file.Write(std::string_view(buffer.data(), size_t(n))))
            break;
    }
    if (in.bad() || !file.Commit()) {
        error = "cannot write " + target.string() + ": " +
                std::generic_category().message(file.error());
        return false;
    }
    return true;
}

bool FileBeginsWith(const fs::path& path, std::string_view signature) {
    std::ifstream in(path, std::ios::binary);
    std::string head(signature.size(), '\0');
    in.read(head.data(), std::streamsize(head.size()));
    // A file shorter than the signature fails the read and gives false.
    return in && head == signature;
}

std::chrono::seconds DefaultTimeLimit() {
    return std::chrono::seconds(g_defaultLimitSeconds.load());
}

void SetDefaultTimeLimit(std::chrono::seconds limit) {
    g_defaultLimitSeconds.store(limit.count());
}

OfficeSession::OfficeSession(std::chrono::seconds timeLimit) : timeLimit_(timeLimit) {
    std::string pattern = (system::PrivateTempFolder() / "office-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(),
                                "cannot make a private folder for the office suite");
    folder_ = pattern;
}

OfficeSession::~OfficeSession() {
    // The group is killed before the folder goes, so no process the suite left behind keeps
    // writing into it.
    KillGroup();
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

std::string OfficeSession::ProfileUrl() const {
    return FileUrl(folder_ / "profile");
}

std::vector<std::string> OfficeSession::OfficeCommand(const std::vector<std::string>& args) const {
    // The profile inside the session folder gives each session a user profile of its own.
    std::vector<std::string> argv = {kOfficeProgram,
                                     "-env:UserInstallation=" + ProfileUrl(),
                                     "--headless",
                                     "--invisible",
                                     "--norestore",
                                     "--nologo",
                                     "--nodefault",
                                     "--nolockcheck",
                                     "--nofirststartwizard"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

void OfficeSession::KillGroup() {
    if (group_ > 0)
        ::kill(-group_, SIGKILL);
    group_ = 0;
}

OfficeRun OfficeSession::Run(const std::vector<std::string>& argv,
                             const std::function<bool()>& stop) {
    OfficeRun result;
    if (argv.empty() || argv.front().empty())
        return result;
    const auto deadline = std::chrono::steady_clock::now() + timeLimit_;

    // The environment with TMPDIR pointing into the session: the suite's own temporary
    // files go with the session's folder.
    const std::string tmpdir = "TMPDIR=" + folder_.string();
    std::vector<char*> env;
    // The caller's environment is passed on without its TMPDIR entries, and the session's entry is
    // added last.
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TMPDIR=", 7) != 0)
            env.push_back(*e);
    }
    env.push_back(const_cast<char*>(tmpdir.c_str()));
    env.push_back(nullptr);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const fs::path log = folder_ / "run.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null; standard output and standard error both go to run.log, which
    // Run reads back and deletes.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group id 0 makes the child lead a new group whose id is its pid, so kill(-pid) reaches every
    // process it starts in that group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);  // a new group led by the program
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn leaves started false, which Describe reports as the suite not being installed
    // or not starting.
    if (spawned != 0)
        return result;
    result.started = true;
    group_ = pid;

    // WaitEnded gives false when the deadline passes or stop answers true; stop is asked again to
    // tell the two apart, then the group gets SIGTERM and, after kTermGrace, SIGKILL.
    if (!WaitEnded(pid, deadline, stop)) {
        if (stop && stop())
            result.stopped = true;
        else
            result.timedOut = true;
        ::kill(-pid, SIGTERM);
        if (!WaitEnded(pid, std::chrono::steady_clock::now() + kTermGrace))
            ::kill(-pid, SIGKILL);
    }
    // Whatever the program left running in its group (the suite's own processes) ends with it.
    KillGroup();
    // The child stays unreaped until here, so its pid, the group's id, cannot pass to another
    // process before KillGroup.
    result.exitCode = Reap(pid);
    // A stopped or timed-out run reports -1, whatever code it ended with.
    if (result.timedOut || result.stopped)
        result.exitCode = -1;
    result.output = ReadTail(log);
    std::error_code ec;
    fs::remove(log, ec);
    return result;
}

}  // namespace orvel::office
