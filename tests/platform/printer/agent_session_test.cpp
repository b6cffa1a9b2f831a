// The printer agent belongs to its desktop session: when the session's display ends, the
// agent ends too and no longer takes jobs, and an agent whose display cannot be reached does
// not start. The display is an Xvfb of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/printer/agent_channel.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace orvel::printer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program started by the test, with its output in log; ended (and reaped) by the test.
class Program {
public:
    Program(const std::vector<std::string>& argv, const fs::path& log, int closeFd = -1) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        if (closeFd >= 0)
            posix_spawn_file_actions_addclose(&actions, closeFd);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() { Stop(); }

    bool started() const { return pid_ > 0; }
    // True when the program has ended within limit (its exit status in *status).
    bool Ended(std::chrono::milliseconds limit, int* status = nullptr) {
        int st = 0;
        for (auto end = std::chrono::steady_clock::now() + limit;;) {
            if (pid_ <= 0 || ::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                if (status != nullptr)
                    *status = st;
                return true;
            }
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
    }
    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        if (!Ended(5s)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

TEST(PrinterAgentSession, AgentEndsWithItsDisplay) {
    test::TempDir dir;
    test::ScopedEnv env;
    env.Set("TMPDIR", dir.path().string());
    env.Unset("XDG_RUNTIME_DIR");
    env.Set("HOME", dir.path().string());
    env.Set("XDG_CONFIG_HOME", (dir / "config").string());
    env.Set("XDG_DATA_HOME", (dir / "data").string());
    for (const char* v : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        env.Unset(v);

    // Xvfb picks a free display number and writes it to the pipe once it takes connections.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    Program xvfb({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-nolisten", "tcp"},
                 dir / "xvfb.log", pipeFds[0]);
    ::close(pipeFds[1]);
    std::string number;
    pollfd p{pipeFds[0], POLLIN, 0};
    for (char c; ::poll(&p, 1, 20000) > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n';)
        number += c;
    ::close(pipeFds[0]);
    ASSERT_TRUE(xvfb.started() && !number.empty()) << test::ReadFileBytes(dir / "xvfb.log");
    env.Set("DISPLAY", ":" + number);

    const fs::path log = dir / "agent.log";
    Program agent({ORVEL_PRINTER_AGENT, "--main-program", "/bin/false"}, log);
    bool listening = false;
    for (int i = 0; i < 200 && !(listening = AgentListener::AgentIsListening()); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(listening) << test::ReadFileBytes(log);

    xvfb.Stop();  // the session's display goes
    EXPECT_TRUE(agent.Ended(10s)) << test::ReadFileBytes(log);
    EXPECT_FALSE(AgentListener::AgentIsListening());
    std::string why;
    EXPECT_FALSE(AgentChannel::ConnectForUser(::geteuid(), &why));
    EXPECT_EQ(why, "no printer agent is running in the user's session");
    EXPECT_NE(test::ReadFileBytes(log).find("has ended"), std::string::npos)
        << test::ReadFileBytes(log);

    // Started for a display that is gone, the agent does not start at all.
    Program late({ORVEL_PRINTER_AGENT, "--main-program", "/bin/false"}, log);
    int status = 0;
    ASSERT_TRUE(late.Ended(10s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_FALSE(AgentListener::AgentIsListening());
    EXPECT_NE(test::ReadFileBytes(log).find("cannot be reached"), std::string::npos)
        << test::ReadFileBytes(log);
}

}  // namespace
}  // namespace orvel::printer
