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
constexpr uid_t kNobody = 65534;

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

// The name a system-wide named semaphore of a user's event would have: the user id and a
// hash of the session folder, all of which another user can work out.
std::string GuessableSemaphore(uid_t uid, const fs::path& session, std::string_view name) {
    uint32_t hash = 2166136261u;
    for (char c : session.string())
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    char text[16];
    std::snprintf(text, sizeof text, "%08x", hash);
    return "/orvel-" + std::to_string(uid) + "-" + text + "-" + std::string(name);
}

// Another user who makes every name it can guess first neither blocks the event nor loses
// its signal: nothing of the event lies outside the user's private folder.
TEST_F(NamedEventTest, AnotherUserCannotTakeTheEventFirst) {
    test::TempDir accounts;
    fs::permissions(accounts.path(), fs::perms(0755));
    test::TempUser user(accounts / "home");
    if (!user.ok())
        GTEST_SKIP() << user.error();
    ASSERT_EQ(::chown(run_.path().c_str(), user.uid(), user.gid()), 0);  // the user's session
    const std::string guessed = GuessableSemaphore(user.uid(), run_ / "orvel", kName);
    const std::string planted = test::RunAs(kNobody, kNobody, [&] {
        sem_t* s = ::sem_open(guessed.c_str(), O_CREAT | O_EXCL, 0600, 0);
        return std::string(s == SEM_FAILED ? "failed" : "planted");
    });
    ASSERT_EQ(planted, "planted");

    const std::string seen = test::RunAs(user, [] {
        std::set<fs::path> before;
        for (const auto& e : fs::directory_iterator("/dev/shm"))
            before.insert(e.path());
        std::optional<NamedEvent> event = NamedEvent::Create(kName);
        if (!event)
            return std::string("the event was not made");
        std::optional<NamedEvent> opened = NamedEvent::Open(kName);
        if (!opened || !opened->Set())
            return std::string("the event was not set");
        if (!event->Wait(0ms))
            return std::string("the signal was lost");
        for (const auto& e : fs::directory_iterator("/dev/shm"))
            if (!before.count(e.path()))
                return "the event left " + e.path().string();
        return std::string("signalled");
    });
    ::sem_unlink(guessed.c_str());
    EXPECT_EQ(seen, "signalled") << "another user planted " << guessed;
}

}  // namespace
}  // namespace orvel::system
