/*
 * Makes and removes a throwaway local account with useradd and userdel, and runs a function under
 * a given uid and gid in a forked child whose text comes back through a pipe. TempUser does
 * nothing unless the process is root and useradd is on PATH, and leaves uid_ at 0 and error_ set
 * when it fails. ChildAs forks in its constructor; Answer() reads the pipe to its end and reaps
 * the child, and the destructor calls Answer() only if nobody has, so each child is waited for
 * once.
 */
#include "tests/support/temp_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "tests/support/test_support.h"

namespace orvel::test {
namespace {

// useradd and userdel of tests running in parallel wait for each other's lock on the
// account files: a few tries, a short pause apart.
constexpr int kAccountTries = 10;
constexpr auto kAccountRetryPause = std::chrono::milliseconds(300);

CommandResult RunAccountCommand(const std::vector<std::string>& argv) {
    CommandResult r;
    for (int i = 0; i < kAccountTries; ++i) {
        r = RunCommand(argv);
        // Only a failure whose output mentions "lock" is retried; after ten such tries (up to ten
        // 300 ms pauses, about 3 s) the last result is returned.
        if (r.exitCode == 0 || r.output.find("lock") == std::string::npos)
            break;
        std::this_thread::sleep_for(kAccountRetryPause);
    }
    return r;
}

}  // namespace

TempUser::TempUser(const std::filesystem::path& home, bool makeHome) : home_(home) {
    if (::geteuid() != 0) {
        error_ = "making a second user needs root (CI runs the tests as root)";
        return;
    }
    if (!HaveProgram("useradd")) {
        error_ = "useradd is not installed";
        return;
    }
    static std::atomic<int> counter{0};
    // The pid and a process-wide counter keep names apart across parallel test processes and
    // within one, e.g. pid 4321's third user is "orvt4321x2".
    name_ = "orvt" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
    CommandResult r = RunAccountCommand({"useradd", "--no-create-home", "--home-dir", home.string(),
                                         "--shell", "/usr/sbin/nologin", "--user-group", name_});
    // The account is looked up only when useradd reported success.
    const passwd* pw = r.exitCode == 0 ? ::getpwnam(name_.c_str()) : nullptr;
    if (pw == nullptr) {
        error_ = "useradd failed: " + r.output;
        // A cleared name stops the destructor from running userdel on an account that was never
        // made.
        name_.clear();
        return;
    }
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    if (makeHome) {
        std::filesystem::create_directories(home);
        if (::chown(home.c_str(), uid_, gid_) != 0 || ::chmod(home.c_str(), 0700) != 0)
            error_ = "the home folder could not be given to the user";
    }
}

TempUser::~TempUser() {
    if (!name_.empty())
        RunAccountCommand({"userdel", name_});
}

ChildAs::ChildAs(uid_t uid, gid_t gid, const std::function<std::string()>& fn) {
    int fds[2];
    if (::pipe(fds) != 0) {
        error_ = "RunAs: no pipe";
        return;
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        error_ = "RunAs: no fork";
        return;
    }
    if (pid_ == 0) {
        ::close(fds[0]);
        std::string answer = "RunAs: could not become the user";
        // Groups and gid are changed before the uid, since after setuid the child no longer has
        // the right to change them.
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
            try {
                answer = fn();
            } catch (const std::exception& e) {
                answer = std::string("RunAs: ") + e.what();
            }
        }
        // The loop copes with partial writes. _exit then ends the child without running atexit
        // handlers or flushing the parent's copied stdio buffers.
        size_t done = 0;
        while (done < answer.size()) {
            ssize_t n = ::write(fds[1], answer.data() + done, answer.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent closed its copy of the write end above, so read sees end of file once the child
    // exits.
    answerFd_ = fds[0];
}

ChildAs::~ChildAs() {
    if (pid_ > 0)
        Answer();
}

std::string ChildAs::Answer() {
    if (pid_ <= 0)
        return error_;
    std::string answer;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(answerFd_, buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(answerFd_);
    answerFd_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // Later calls return this text, and the destructor skips the wait because pid_ is now -1.
    error_ = "RunAs: the answer was already taken";
    if (!WIFEXITED(status))
        return "RunAs: the child ended without an answer";
    return answer;
}

}  // namespace orvel::test
