#include "platform/system/known_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace orvel::system {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

TEST(KnownFoldersTest, BaseDirectoriesFollowXdgVariables) {
    test::TempDir home;
    ScopedEnv env;
    env.Set("HOME", home.path().string());
    env.Unset("XDG_CONFIG_HOME");
    env.Set("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(ConfigFolder(), home.path() / ".config");
    EXPECT_EQ(DataFolder(), home.path() / ".local" / "share");
    env.Set("XDG_DATA_HOME", (home.path() / "data").string());
    EXPECT_EQ(DataFolder(), home.path() / "data");
}

TEST(KnownFoldersTest, DocumentsFolderFromUserDirsThenFallbacks) {
    test::TempDir home;
    ScopedEnv env;
    env.Set("HOME", home.path().string());
    env.Unset("XDG_CONFIG_HOME");
    // Nothing there: the home folder.
    EXPECT_EQ(DocumentsFolder(), home.path());
    EXPECT_EQ(VideosOrDocumentsFolder(), home.path());
    fs::create_directories(home.path() / "Documents");
    EXPECT_EQ(DocumentsFolder(), home.path() / "Documents");
    // user-dirs.dirs wins when its folder exists.
    fs::create_directories(home.path() / ".config");
    fs::create_directories(home.path() / "Dokumente");
    fs::create_directories(home.path() / "My Videos");
    test::WriteFileBytes(home.path() / ".config" / "user-dirs.dirs",
                         "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                         "XDG_VIDEOS_DIR=\"$HOME/My Videos\"\n");
    EXPECT_EQ(DocumentsFolder(), home.path() / "Dokumente");
    EXPECT_EQ(VideosOrDocumentsFolder(), home.path() / "My Videos");
    fs::remove(home.path() / "My Videos");
    EXPECT_EQ(VideosOrDocumentsFolder(), home.path() / "Dokumente");
}

TEST(KnownFoldersTest, PrivateTempFolderIsOursAndClosedToOthers) {
    test::TempDir tmp;
    ScopedEnv env;
    env.Set("TMPDIR", tmp.path().string());
    fs::path folder = PrivateTempFolder();
    EXPECT_EQ(folder, tmp.path() / ("orvel-" + std::to_string(::geteuid())));
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(PrivateTempFolder(), folder);
}

TEST(KnownFoldersTest, PrivateTempFolderRefusesAPlantedLinkOrOpenFolder) {
    test::TempDir tmp;
    test::TempDir elsewhere;
    ScopedEnv env;
    env.Set("TMPDIR", tmp.path().string());
    fs::path fixed = tmp.path() / ("orvel-" + std::to_string(::geteuid()));
    fs::create_directory_symlink(elsewhere.path(), fixed);
    fs::path folder = PrivateTempFolder();
    EXPECT_NE(folder, fixed);
    EXPECT_EQ(folder.parent_path(), tmp.path());
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    test::TempDir tmp2;
    env.Set("TMPDIR", tmp2.path().string());
    fs::path fixed2 = tmp2.path() / ("orvel-" + std::to_string(::geteuid()));
    ASSERT_EQ(::mkdir(fixed2.c_str(), 0777), 0);
    ::chmod(fixed2.c_str(), 0777);
    EXPECT_NE(PrivateTempFolder(), fixed2);
}

TEST(KnownFoldersTest, ProgramPathIsThisTest) {
    EXPECT_EQ(ProgramPath().filename(), "test_system");
    EXPECT_EQ(ProgramFolder(), ProgramPath().parent_path());
}

TEST(ProcessTest, StartDetachedReportsWhetherTheProgramStarted) {
    EXPECT_TRUE(StartDetached({"true"}));
    EXPECT_FALSE(StartDetached({"/nonexistent/orvel-no-such-program"}));
    EXPECT_FALSE(StartDetached({}));
}

// A background program (the printer agent started on demand) keeps none of the caller's
// streams open and leads a session of its own: whoever reads the caller's output to its
// end is not kept waiting by it.
TEST(ProcessTest, BackgroundProgramHoldsNoStreamOfTheCallerAndLeadsItsSession) {
    test::TempDir dir;
    const std::filesystem::path report = dir / "report";
    ASSERT_TRUE(StartBackground(
        {"/bin/sh", "-c",
         "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2);"
         "s=$(cut -d' ' -f6 /proc/$$/stat);"
         "echo \"$i $o $e $s $$\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
         report.string()}));
    for (int i = 0; i < 200 && !std::filesystem::exists(report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::istringstream lines(test::ReadFileBytes(report));
    std::string in, out, err, session, pid;
    lines >> in >> out >> err >> session >> pid;
    EXPECT_EQ(in, "/dev/null");
    EXPECT_EQ(out, "/dev/null");
    EXPECT_EQ(err, "/dev/null");
    EXPECT_FALSE(pid.empty());
    EXPECT_EQ(session, pid);
    EXPECT_FALSE(StartBackground({"/nonexistent/orvel-no-such-program"}));
}

}  // namespace
}  // namespace orvel::system
