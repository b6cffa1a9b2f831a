// The named lock: a private file of the user's runtime folder that any number of holders
// share while none of them keeps another out; gone holders leave it free.
#include "platform/system/named_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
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
        fs::permissions(runtime_.path(), fs::perms::owner_all);
        env_.Set("XDG_RUNTIME_DIR", runtime_.path().string());
    }
    // True when an exclusive lock of the file could be taken now (nobody holds it).
    static bool Free(const fs::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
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
        EXPECT_TRUE(second) << "a second holder is not kept out";
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(Free(file));
        first.reset();
        EXPECT_FALSE(Free(file)) << "the second holder still holds it";
        std::optional<NamedLock> moved = std::move(second);
        EXPECT_FALSE(Free(file));
    }
    EXPECT_TRUE(Free(file));
}

TEST_F(NamedLockTest, NamesThatAreNotPlainFileNamesAreRefused) {
    for (const char* name : {"", ".", "..", "a/b", "../escape"})
        EXPECT_FALSE(NamedLock::Hold(name)) << name;
    EXPECT_FALSE(fs::exists(runtime_.path().parent_path() / "escape"));
}

TEST_F(NamedLockTest, LinkPlantedUnderTheNameIsNotFollowed) {
    test::TempDir elsewhere;
    const fs::path target = elsewhere / "target";
    fs::create_symlink(target, RuntimeFolder() / "planted");
    EXPECT_FALSE(NamedLock::Hold("planted"));
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace orvel::system
