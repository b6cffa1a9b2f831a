// The named lock: a private file of the user's runtime folder that any number of holders
// share while none of them keeps another out; the last holder to go removes it.
#include "platform/system/named_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system/known_folders.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace orvel::system {
namespace {

namespace fs = std::filesystem;

class NamedLockTest : public ::testing::Test {
protected:
    NamedLockTest() {
        // Only the owner may use the runtime folder before XDG_RUNTIME_DIR is pointed at it.
        fs::permissions(runtime_.path(), fs::perms::owner_all);
        env_.Set("XDG_RUNTIME_DIR", runtime_.path().string());
    }
    // True when an exclusive lock of the file could be taken now (nobody holds it).
    static bool Free(const fs::path& file) {
        // A file that cannot be opened, including a missing one, counts as not free.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // The probe opens its own descriptor, so locks held in this same process still conflict
        // with it. LOCK_NB makes it return at once instead of waiting, and closing the descriptor
        // drops any lock it took.
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }
    test::TempDir runtime_;
    test::ScopedEnv env_;
};

TEST_F(NamedLockTest, HoldersShareTheLockInThePrivateRuntimeFolder) {
    constexpr char kName[] = "Orvel PDF Creator Pro Setup Mutex";
    const fs::path file = RuntimeFolder() / kName;
    {
        std::optional<NamedLock> first = NamedLock::Hold(kName);
        ASSERT_TRUE(first);
        std::optional<NamedLock> second = NamedLock::Hold(kName);
        // Holders share the lock, so a second Hold of the same name succeeds.
        EXPECT_TRUE(second) << "a second holder is not kept out";
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The lock file is readable and writable by the owner only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(Free(file));
        // Dropping one of two holders must neither release the lock nor remove the file.
        first.reset();
        EXPECT_FALSE(Free(file)) << "the second holder still holds it";
        // Moving the holder keeps the lock; the moved-from one releases nothing.
        std::optional<NamedLock> moved = std::move(second);
        EXPECT_FALSE(Free(file));
        EXPECT_TRUE(fs::exists(file)) << "removed while a holder remains";
    }
    // symlink_status so that even a dangling link left under the name would count as remaining.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "the last holder leaves the file behind";
}

// A holder from another process keeps the file; the name made again after the last holder
// went is one file that new holders share.
TEST_F(NamedLockTest, FileStaysWhileAnotherProcessHoldsItAndComesBackForNewHolders) {
    constexpr char kName[] = "shared";
    const fs::path file = RuntimeFolder() / kName;
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child holds the lock until the parent writes to the release pipe.
        std::optional<NamedLock> held = NamedLock::Hold(kName);
        char byte = held ? 1 : 0;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        held.reset();
        ::_exit(0);
    }
    char byte = 0;
    // Waits until the child reports whether its Hold succeeded.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    // A holder made and dropped at once in this process must leave the child's file in place.
    NamedLock::Hold(kName).reset();
    EXPECT_TRUE(fs::exists(file)) << "removed while another process holds it";
    EXPECT_FALSE(Free(file));
    (void)!::write(release[1], &byte, 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child was the last holder, so the file is gone once it has exited.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));

    std::optional<NamedLock> first = NamedLock::Hold(kName);
    std::optional<NamedLock> second = NamedLock::Hold(kName);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(fs::exists(file));
    first.reset();
    EXPECT_FALSE(Free(file)) << "the second holder lost its file";
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

TEST_F(NamedLockTest, NamesThatAreNotPlainFileNamesAreRefused) {
    // Empty names, dot names and any name with a slash are refused.
    for (const char* name : {"", ".", "..", "a/b", "../escape"})
        EXPECT_FALSE(NamedLock::Hold(name)) << name;
    // "../escape" made nothing beside the runtime folder.
    EXPECT_FALSE(fs::exists(runtime_.path().parent_path() / "escape"));
}

TEST_F(NamedLockTest, LinkPlantedUnderTheNameIsNotFollowed) {
    test::TempDir elsewhere;
    const fs::path target = elsewhere / "target";
    // A link planted under the name points at a path that does not exist yet.
    fs::create_symlink(target, RuntimeFolder() / "planted");
    EXPECT_FALSE(NamedLock::Hold("planted"));
    // Hold neither follows the link nor creates its target.
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace orvel::system
