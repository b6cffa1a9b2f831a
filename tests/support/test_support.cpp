/*
 * Shared test helpers: a self-removing temporary folder, running a program with a time limit and
 * its stdout and stderr captured, PATH lookup, whole-file reads and writes, an edit-distance
 * similarity score and Base64. RunCommand spawns the program in its own process group so that
 * hitting the time limit kills the whole group.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Passed to posix_spawnp, so the child gets this process's current environment, including
// ScopedEnv changes.
extern char** environ;

namespace orvel::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the pattern string's own buffer is handed
    // over.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ec);
}

CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutSeconds) {
    CommandResult result;
    if (argv.empty())
        return result;
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child; dup2 gives fds 1 and 2 copies without the flag,
    // so only the child's stdout and stderr stay open.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // Standard input is /dev/null so a program that reads input gets end of file rather than
    // waiting. The new process group has the child's pid as its id, which kill(-pid) below relies
    // on.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // With the parent's write end closed, read returns 0 once the child and everything it started
    // have closed their copies.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        result.output = "cannot start " + argv[0];
        return result;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool killed = false;
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            kill(-pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Each wait is capped at one second or the time left. A timeout or EINTR goes back to the
        // deadline check; a read of 0 ends the loop.
        int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (n < 0 && errno != EINTR)
            break;
        if (n <= 0)
            continue;
        ssize_t got = read(fds[0], buf, sizeof buf);
        if (got <= 0)
            break;
        result.output.append(buf, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // After a kill both fields keep their defaults: exitCode -1 and signal 0.
    if (!killed && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (!killed && WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

bool HaveProgram(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry gives just the name, which access() checks against the current
        // folder.
        auto candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

double SimilarityRatio(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // One row of the Levenshtein table: diagonal carries the previous row's value at j-1.
        // "kitten" and "sitting" are 3 edits apart, so the ratio is 1 - 3/7 ≈ 0.571.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    const std::size_t longest = std::max(a.size(), b.size());
    // Two empty texts count as equal; an empty text against "abc" gives 0.
    return longest == 0 ? 1.0 : 1.0 - double(row[b.size()]) / double(longest);
}

std::string Base64(std::span<const std::uint8_t> bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= bytes[i + 2];
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        // A group short of three bytes is padded with '=', e.g. the two bytes "Ma" give "TWE=".
        out += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? k[v & 63] : '=';
    }
    return out;
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The check after the write also catches a file that could not be opened.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path FixturesDir() {
    return std::filesystem::path(ORVEL_SOURCE_DIR_FOR_SUPPORT) / "tests" / "fixtures";
}

}  // namespace orvel::test
