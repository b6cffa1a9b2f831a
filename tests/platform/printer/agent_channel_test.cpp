// The channel between the backend and the agent: finding the agent of a user, the peer
// checks on both ends, the job message with its descriptor, and the result.
#include "platform/printer/agent_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <future>
#include <thread>

#include "platform/system/known_folders.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_user.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace orvel::printer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

class AgentChannelTest : public ::testing::Test {
protected:
    AgentChannelTest() {
        env_.Set("TMPDIR", dir_.path().string());
        env_.Unset("XDG_RUNTIME_DIR");
    }
    test::TempDir dir_;
    test::ScopedEnv env_;
    std::atomic<bool> stop_{false};
};

std::string ReadAll(int fd) {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

// An agent whose socket name no longer leads to it (the session's runtime folder was
// removed, or another agent took the name) stops waiting: nobody could reach it.
TEST_F(AgentChannelTest, ListenerEndsWhenItsSocketNameIsGoneOrTakenOver) {
    for (const bool takenOver : {false, true}) {
        SCOPED_TRACE(takenOver ? "taken over" : "removed");
        std::string why;
        std::optional<AgentListener> listener = AgentListener::Listen(&why);
        ASSERT_TRUE(listener) << why;
        auto waiting = std::async(std::launch::async, [&] { return listener->Accept(stop_); });
        EXPECT_EQ(waiting.wait_for(600ms), std::future_status::timeout) << "waits while reachable";
        const fs::path socket = AgentListener::SocketPath();
        ASSERT_TRUE(fs::remove(socket));
        const std::optional<AgentListener> successor =
            takenOver ? AgentListener::Listen(&why) : std::nullopt;
        ASSERT_EQ(bool(successor), takenOver) << why;
        const bool ended = waiting.wait_for(5s) == std::future_status::ready;
        stop_ = !ended;  // a listener that kept waiting is ended here
        EXPECT_TRUE(ended);
        EXPECT_FALSE(waiting.get());
        stop_ = false;
        EXPECT_EQ(fs::exists(socket), takenOver) << "the successor's socket stays";
    }
}

TEST_F(AgentChannelTest, JobAndResultTravelWithTheDocument) {
    std::string why;
    std::optional<AgentListener> listener = AgentListener::Listen(&why);
    ASSERT_TRUE(listener) << why;
    EXPECT_TRUE(AgentListener::AgentIsListening());

    auto agent = std::async(std::launch::async, [&] {
        // The probe of AgentIsListening() comes first and carries no job: skipped.
        for (;;) {
            std::optional<AgentChannel> c = listener->Accept(stop_);
            if (!c)
                return std::string("no connection");
            std::optional<JobMessage> job = c->ReceiveJob();
            if (!job)
                continue;
            std::string seen = job->jobId + "|" + job->title + "|" + ReadAll(job->document.get());
            c->SendResult({JobOutcome::Saved, "Saved as /x.pdf\nATTR: injected"});
            return seen;
        }
    });

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    ASSERT_EQ(::write(writeEnd.get(), "%PDF-1.4 body", 13), 13);
    writeEnd.Reset();

    std::optional<AgentChannel> backend = AgentChannel::ConnectForUser(::geteuid(), &why);
    ASSERT_TRUE(backend) << why;
    ASSERT_TRUE(backend->SendJob("17", "Report: Q3", readEnd.get()));
    std::optional<JobResult> result = backend->ReceiveResult();
    stop_ = true;
    EXPECT_EQ(agent.get(), "17|Report: Q3|%PDF-1.4 body");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, JobOutcome::Saved);
    // A message never starts a status line of its own at the print service.
    EXPECT_EQ(result->message, "Saved as /x.pdf ATTR: injected");
}

TEST_F(AgentChannelTest, OneAgentPerSessionAndStaleSocketsAreTakenOver) {
    std::string why;
    {
        std::optional<AgentListener> first = AgentListener::Listen(&why);
        ASSERT_TRUE(first) << why;
        EXPECT_FALSE(AgentListener::Listen(&why));
        EXPECT_NE(why.find("already running"), std::string::npos) << why;
    }
    EXPECT_FALSE(AgentListener::AgentIsListening());
    EXPECT_FALSE(fs::exists(AgentListener::SocketPath())) << "the socket goes with its agent";

    // A socket left by an agent that died.
    {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, AgentListener::SocketPath().c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    EXPECT_TRUE(AgentListener::Listen(&why)) << why;
}

TEST_F(AgentChannelTest, BackendFindsNoAgentAndSaysWhy) {
    std::string why;
    EXPECT_FALSE(AgentChannel::ConnectForUser(::geteuid(), &why));
    EXPECT_NE(why.find("no printer agent"), std::string::npos) << why;

    // A session folder others may enter is not the user's private folder: not used.
    std::optional<AgentListener> listener = AgentListener::Listen(&why);
    ASSERT_TRUE(listener) << why;
    const fs::path folder = AgentListener::SocketPath().parent_path();
    ::chmod(folder.c_str(), 0755);
    EXPECT_FALSE(AgentChannel::ConnectForUser(::geteuid(), &why));
    ::chmod(folder.c_str(), 0700);
    EXPECT_TRUE(AgentChannel::ConnectForUser(::geteuid(), &why));

    // A backend that does not run as root cannot enter the folder, and says so.
    if (::geteuid() == 0) {
        const std::string said = test::RunAs(kNobody, kNobody, [] {
            std::string reason;
            AgentChannel::ConnectForUser(0, &reason);
            return reason;
        });
        EXPECT_NE(said.find("it must run as root"), std::string::npos) << said;
    }
}

// An agent that does not run as the job's user gets no job, even in the user's folder.
TEST_F(AgentChannelTest, BackendRefusesAnAgentOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user (CI runs as root)";
    const fs::path path = AgentListener::SocketPath();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Bound as root in root's folder, listening as nobody: the peer credentials are
        // those of the listen() call.
        int s = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path.c_str());
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::setgid(kNobody) != 0 ||
            ::setuid(kNobody) != 0 || ::listen(s, 4) != 0)
            ::_exit(1);
        char ready = 'r';
        (void)::write(fds[1], &ready, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    char ready = 0;
    ASSERT_EQ(::read(fds[0], &ready, 1), 1);
    ::close(fds[0]);
    std::string why;
    EXPECT_FALSE(AgentChannel::ConnectForUser(0, &why));
    EXPECT_NE(why.find("does not run as the job's user"), std::string::npos) << why;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::unlink(path.c_str());
}

TEST(AgentChannel, TrustsOnlyThePrintServiceAndItsOwnUser) {
    EXPECT_TRUE(AgentListener::IsTrustedPeer(0));
    EXPECT_TRUE(AgentListener::IsTrustedPeer(::geteuid()));
    if (const passwd* lp = ::getpwnam("lp")) {
        EXPECT_TRUE(AgentListener::IsTrustedPeer(lp->pw_uid));
    }
    if (::geteuid() != kNobody) {
        EXPECT_FALSE(AgentListener::IsTrustedPeer(kNobody));
    }
}

TEST(AgentChannel, FoldersTriedForAUser) {
    test::ScopedEnv env;
    env.Set("TMPDIR", "/var/tmp/x");
    // A user id without an account: no home folder to look in. The print service's own
    // temporary folder comes first: the agent of a private print service is found there
    // even while the user's session has an agent of its own.
    const std::vector<fs::path> expected{"/var/tmp/x/orvel-1234567", "/run/user/1234567/orvel",
                                         "/tmp/orvel-1234567"};
    EXPECT_EQ(AgentFolderCandidates(1234567), expected);
    env.Set("TMPDIR", "/tmp");
    EXPECT_EQ(AgentFolderCandidates(1234567),
              (std::vector<fs::path>{"/tmp/orvel-1234567", "/run/user/1234567/orvel"}));
    // An account's home fallback comes last.
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(AgentFolderCandidates(::geteuid()).back(),
              fs::path(pw->pw_dir) / ".cache" / "orvel-tmp");
}

// A link at the socket's name, even to a socket of the user's own, is not followed: the
// user's folder may hold only the agent's socket.
TEST_F(AgentChannelTest, BackendDoesNotFollowALinkAtTheSocketName) {
    test::TempDir elsewhere;
    const fs::path target = elsewhere / "socket";
    int s = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, target.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 4), 0);
    UniqueFd listening(s);
    const fs::path name = AgentListener::SocketPath();
    fs::create_symlink(target, name);
    std::string why;
    EXPECT_FALSE(AgentChannel::ConnectForUser(::geteuid(), &why));
    EXPECT_NE(why.find(name.string() + " is not a socket of the job's user"), std::string::npos)
        << why;
    // The same socket at the name itself is found.
    fs::remove(name);
    fs::rename(target, name);
    EXPECT_TRUE(AgentChannel::ConnectForUser(::geteuid(), &why)) << why;
}

// The agent of a user whose name in the temporary folder another user took listens in the
// user's home fallback folder; the backend, knowing only the user id, finds it there.
TEST_F(AgentChannelTest, BackendFindsAnAgentThatFellBackToTheHomeFolder) {
    test::TempDir accounts;
    fs::permissions(accounts.path(), fs::perms(0755));
    test::TempUser user(accounts / "home");
    if (!user.ok())
        GTEST_SKIP() << user.error();
    fs::permissions(dir_.path(), fs::perms(01777));  // the shared temporary folder
    const fs::path taken = dir_ / ("orvel-" + std::to_string(user.uid()));
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
    ASSERT_EQ(::chown(taken.c_str(), kNobody, kNobody), 0);

    // Forked before this test has a second thread: the agent's child must not inherit a lock
    // that the backend's lookups below hold at that moment.
    test::ChildAs agent(user, [] {
        ::alarm(20);  // never outlives the test
        std::string why;
        std::optional<AgentListener> listener = AgentListener::Listen(&why);
        if (!listener)
            return "no listener: " + why;
        std::atomic<bool> stop{false};
        std::optional<AgentChannel> c = listener->Accept(stop);
        std::optional<JobMessage> job = c ? c->ReceiveJob() : std::nullopt;
        if (!job)
            return std::string("no job");
        c->SendResult({JobOutcome::Saved, "took " + job->title});
        return AgentListener::SocketPath().parent_path().string();
    });
    std::string why;
    std::optional<AgentChannel> backend;
    // The agent may start slowly on a loaded machine (sanitizer builds): up to 15 s.
    for (int i = 0; i < 600 && !backend; ++i) {
        backend = AgentChannel::ConnectForUser(user.uid(), &why);
        if (!backend)
            std::this_thread::sleep_for(25ms);
    }
    // Without a connection the agent ends by its alarm and says how far it came.
    if (!backend)
        FAIL() << why << " / agent: " << agent.Answer();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    ASSERT_TRUE(backend->SendJob("5", "Memo", readEnd.get()));
    std::optional<JobResult> result = backend->ReceiveResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message, "took Memo");
    EXPECT_EQ(agent.Answer(), (user.home() / ".cache" / "orvel-tmp").string());
}

// Given the document as a file, the backend keeps its standard input open: a descriptor it
// opens later (the agent's connection) must not take number 0.
TEST_F(AgentChannelTest, BackendKeepsItsStandardInputWithAFileArgument) {
    std::string why;
    std::optional<AgentListener> listener = AgentListener::Listen(&why);
    ASSERT_TRUE(listener) << why;
    const fs::path document = dir_ / "job.pdf";
    test::WriteFileBytes(document, "%PDF-1.4 from the file");
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    UniqueFd stdinRead(in[0]), stdinWrite(in[1]);
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const std::string user = pw->pw_name;
    const std::vector<std::string> argv{ORVEL_PRINTER_BACKEND, "12", user, "Letter", "1", "",
                                        document.string()};
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const fs::path log = dir_ / "backend.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinRead.get(), 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    auto FdTarget = [](const std::string& link) {
        std::error_code ec;
        return fs::read_symlink(link, ec).string();
    };
    // Should the backend never come, the wait ends all the same.
    auto watchdog = std::async(std::launch::async, [&] {
        for (int i = 0; i < 400 && !stop_; ++i)
            std::this_thread::sleep_for(50ms);
        stop_ = true;
    });
    std::optional<AgentChannel> c = listener->Accept(stop_);
    std::optional<JobMessage> job = c ? c->ReceiveJob() : std::nullopt;
    if (!job) {
        stop_ = true;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "no job from the backend: " << test::ReadFileBytes(log);
    }
    EXPECT_EQ(ReadAll(job->document.get()), "%PDF-1.4 from the file");
    // The backend waits for the result now, its connection open.
    EXPECT_EQ(FdTarget("/proc/" + std::to_string(pid) + "/fd/0"),
              FdTarget("/proc/self/fd/" + std::to_string(stdinRead.get())));
    c->SendResult({JobOutcome::Saved, "Saved"});
    int status = 0;
    ::waitpid(pid, &status, 0);
    stop_ = true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::ReadFileBytes(log);
}

TEST(AgentChannel, SingleLineBlanksControlCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain title", "plain title"},  {"a\nb\r\nc", "a b  c"},
        {std::string("x\0y", 3), "x y"}, {"tab\there\x7f", "tab here "},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SingleLine(in), out);
}

}  // namespace
}  // namespace orvel::printer
