/*
 * Tests AtomicFile, which writes into a side file in the target's folder and changes the target
 * only on Commit. An uncommitted object that goes out of scope leaves the old target and no side
 * file. A failure reports the step that failed and a nonzero error. A committed file gets the mode
 * a plain create would give it.
 */
#include "platform/system/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace orvel::system {
namespace {

namespace fs = std::filesystem;

// Counts every entry in the folder, so a leftover side file shows up as one extra.
int CountEntries(const fs::path& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Keeps only the permission bits. If stat fails, the zeroed struct yields 0.
    return st.st_mode & 0777;
}

TEST(AtomicFileTest, TargetChangesOnlyOnCommit) {
    test::TempDir dir;
    const fs::path path = dir / "out.bin";
    test::WriteFileBytes(path, "old");
    {
        AtomicFile file;
        ASSERT_TRUE(file.Create(path));
        EXPECT_TRUE(file.Write(std::string_view("new")));
        EXPECT_EQ(test::ReadFileBytes(path), "old");
        // Two entries: the untouched target and the open side file.
        EXPECT_EQ(CountEntries(dir.path()), 2);
    }  // abandoned: discarded
    EXPECT_EQ(test::ReadFileBytes(path), "old");
    EXPECT_EQ(CountEntries(dir.path()), 1);

    AtomicFile file;
    ASSERT_TRUE(file.Create(path));
    ASSERT_NE(file.Stream(), nullptr);
    // The stdio stream and Write append to the same file, giving "through stdio".
    std::fputs("through ", file.Stream());
    EXPECT_TRUE(file.Write(std::string_view("stdio")));
    ASSERT_TRUE(file.Commit());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(test::ReadFileBytes(path), "through stdio");
    EXPECT_EQ(CountEntries(dir.path()), 1);
}

TEST(AtomicFileTest, FailuresNameTheStepAndLeaveNothing) {
    test::TempDir dir;
    AtomicFile file;
    EXPECT_FALSE(file.Create(dir / "missing" / "x"));
    EXPECT_EQ(file.failed_step(), AtomicFile::Step::kCreate);
    EXPECT_NE(file.error(), 0);

    // A folder in the target's place cannot be replaced by a file.
    fs::create_directory(dir / "folder");
    // Create succeeds because it makes only the side file. The folder blocks the replace at
    // Commit.
    ASSERT_TRUE(file.Create(dir / "folder"));
    EXPECT_TRUE(file.Write(std::string_view("x")));
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.failed_step(), AtomicFile::Step::kReplace);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(CountEntries(dir.path()), 1);
}

TEST(AtomicFileTest, PermissionsAreThoseOfAPlainCreate) {
    test::TempDir dir;
    // With umask 022, a plain create gives 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    AtomicFile file;
    ASSERT_TRUE(file.Create(dir / "new"));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ModeOf(dir / "new"), 0644u);

    // A replaced file keeps its mode.
    fs::permissions(dir / "new", fs::perms(0640), fs::perm_options::replace);
    // One object is reused once Commit has closed it.
    ASSERT_TRUE(file.Create(dir / "new"));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ModeOf(dir / "new"), 0640u);

    ASSERT_TRUE(file.Create(dir / "private", AtomicFile::Mode::kPrivate));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ModeOf(dir / "private"), 0600u);
    ::umask(mask);
}

}  // namespace
}  // namespace orvel::system
