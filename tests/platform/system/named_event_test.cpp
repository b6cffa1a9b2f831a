// Named events between processes of one user: signalled once per Set, found only while
// their creator holds them, and out of reach of other users.
#include "platform/system/named_event.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "platform/system/known_folders.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_user.h"
#include "tests/support/test_support.h"

namespace orvel::system {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kName[] = "Orvel Test Stop Signal";

class NamedEventTest : public ::testing::Test {
protected:
    NamedEventTest() { env_.Set("XDG_RUNTIME_DIR", run_.path().string()); }
    test::TempDir run_;
    test::ScopedEnv env_;
};

TEST_F(NamedEventTest, SetWakesOneWaitAndRepeatedSetsCountOnce) {
    std::optional<NamedEvent> event = NamedEvent::Create(kName);
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->Wait(0ms)) << "a new event is not signalled";
    std::optional<NamedEvent> other = NamedEvent::Open(kName);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->Set());
    EXPECT_TRUE(other->Set());
    EXPECT_TRUE(event->Wait(0ms));
    EXPECT_FALSE(event->Wait(0ms)) << "auto-reset: two Sets before the Wait count once";
    EXPECT_TRUE(event->Set()) << "the creator may set its own event";
    EXPECT_TRUE(event->Wait(0ms));
    EXPECT_FALSE(other->Wait(0ms)) << "only the creator waits";

    // Set by another process of the user while the creator waits.
    const pid_t child = ::fork();
    if (child == 0) {
        std::optional<NamedEvent> e = NamedEvent::Open(kName);
        ::_exit(e && e->Set() ? 0 : 1);
    }
    EXPECT_TRUE(event->Wait(5s));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
}

TEST_F(NamedEventTest, FoundOnlyWhileItsCreatorHoldsIt) {
    const fs::path path = NamedEvent::SocketPath(kName);
    EXPECT_EQ(path.parent_path(), RuntimeFolder()) << "in the user's private folder";
    EXPECT_FALSE(NamedEvent::Open(kName));
    {
        std::optional<NamedEvent> event = NamedEvent::Create(kName);
        ASSERT_TRUE(event);
        EXPECT_TRUE(NamedEvent::Open(kName));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the name goes with its creator";
    EXPECT_FALSE(NamedEvent::Open(kName));

    // A name left by a creator that died is no event, and a new creator takes it over.
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
    EXPECT_FALSE(NamedEvent::Open(kName));
    std::optional<NamedEvent> event = NamedEvent::Create(kName);
    ASSERT_TRUE(event);
    ASSERT_TRUE(NamedEvent::Open(kName));
    EXPECT_TRUE(NamedEvent::Open(kName)->Set());
    EXPECT_TRUE(event->Wait(0ms));
}

// The name a system-wide named semaphore of this user's event would have: the user id and a
// hash of the session folder, all of which another user can work out.
std::string GuessableSemaphoreFile(std::string_view name) {
    uint32_t hash = 2166136261u;
    for (char c : RuntimeFolder().string())
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    char session[16];
    std::snprintf(session, sizeof session, "%08x", hash);
    return "/dev/shm/sem.orvel-" + std::to_string(::geteuid()) + "-" + session + "-" +
           std::string(name);
}

// Another user who makes every name it can guess first neither blocks the event nor sees
// it: nothing of the event lies outside the user's private folder.
TEST_F(NamedEventTest, AnotherUserCannotTakeTheEventFirst) {
    test::TempDir accounts;
    fs::permissions(accounts.path(), fs::perms(0755));
    test::TempUser other(accounts / "home");
    if (!other.ok())
        GTEST_SKIP() << other.error();
    const std::string guessed = GuessableSemaphoreFile(kName);
    const std::string planted = test::RunAs(other, [&] {
        const std::string name = "/" + guessed.substr(std::strlen("/dev/shm/sem."));
        sem_t* s = ::sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
        return std::string(s == SEM_FAILED ? "failed" : "planted");
    });
    ASSERT_EQ(planted, "planted");

    std::set<fs::path> before;
    for (const auto& e : fs::directory_iterator("/dev/shm"))
        before.insert(e.path());
    {
        std::optional<NamedEvent> event = NamedEvent::Create(kName);
        ASSERT_TRUE(event) << "the event is made although another user planted " << guessed;
        std::optional<NamedEvent> opened = NamedEvent::Open(kName);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(opened->Set());
        EXPECT_TRUE(event->Wait(0ms)) << "the signal is not lost";
        for (const auto& e : fs::directory_iterator("/dev/shm"))
            EXPECT_TRUE(before.count(e.path())) << "nothing in /dev/shm: " << e.path();
        // The other user cannot reach the event, let alone set it.
        const std::string path = NamedEvent::SocketPath(kName);
        const std::string reached = test::RunAs(other, [&] {
            int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strcpy(a.sun_path, path.c_str());
            const char byte = 1;
            const bool sent = ::sendto(fd, &byte, 1, 0, reinterpret_cast<sockaddr*>(&a),
                                       sizeof a) == 1;
            return std::string(sent ? "set" : "not reached");
        });
        EXPECT_EQ(reached, "not reached");
        EXPECT_FALSE(event->Wait(0ms));
    }
    ::unlink(guessed.c_str());
}

}  // namespace
}  // namespace orvel::system
