/*
 * Starts outside programs with posix_spawnp, which searches PATH and passes on the current
 * environment. The caller then either waits for the exit code or hands the child to a detached
 * thread that reaps it. Spawn builds the null-terminated argument array and, for background
 * children, the /dev/null streams and the new session.
 */
#include "platform/system/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace orvel::system {

namespace {

// posix_spawnp reports a failed exec through its result (glibc uses CLONE_VFORK). With
// background the child gets a session of its own and /dev/null for its standard streams.
pid_t Spawn(const std::vector<std::string>& argv, bool background = false) {
    if (argv.empty() || argv.front().empty())
        return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    if (background) {
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    }
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool StartAndReap(const std::vector<std::string>& argv, bool background) {
    const pid_t pid = Spawn(argv, background);
    if (pid < 0)
        return false;
    // The thread holds pid by value and outlives this call; waiting on it keeps the finished child
    // from lingering as a zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace

int RunAndWait(const std::vector<std::string>& argv) {
    const pid_t pid = Spawn(argv);
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // An exit code is 0 to 255, so -1 cannot be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool StartDetached(const std::vector<std::string>& argv) {
    return StartAndReap(argv, false);
}

bool StartBackground(const std::vector<std::string>& argv) {
    return StartAndReap(argv, true);
}

}  // namespace orvel::system
