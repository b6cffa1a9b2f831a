/*
 * Exercises the folder lookups and process starters of the system layer against folders and users
 * the tests make themselves. The base, documents and videos folders are checked while HOME and the
 * XDG variables are redirected, and the private temporary folder is checked for its uid-based name
 * and owner-only mode. A fixture with a second user occupies that folder's fixed name in three
 * ways and expects every derivation to land on one fallback in the user's home, or to fail naming
 * the folder and its owner. The last tests check the program's own path and that detached and
 * background starts report failure and let go of the caller's streams.
 */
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
#include "tests/support/temp_user.h"
#include "tests/support/test_support.h"

namespace orvel::system {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

TEST(KnownFoldersTest, BaseDirectoriesFollowXdgVariables) {
    test::TempDir home;
    ScopedEnv env;
    env.Set("HOME", home.path().string());
    // With XDG_CONFIG_HOME unset, the config folder is derived from HOME alone.
    env.Unset("XDG_CONFIG_HOME");
    // A relative XDG_DATA_HOME is not used, so DataFolder keeps the default below HOME, as the
    // next lines expect.
    env.Set("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(ConfigFolder(), home.path() / ".config");
    EXPECT_EQ(DataFolder(), home.path() / ".local" / "share");
    // An absolute XDG_DATA_HOME is taken as it stands.
    env.Set("XDG_DATA_HOME", (home.path() / "data").string());
    EXPECT_EQ(DataFolder(), home.path() / "data");
}

TEST(KnownFoldersTest, DocumentsFolderFromUserDirsThenFallbacks) {
    test::TempDir home;
    ScopedEnv env;
    env.Set("HOME", home.path().string());
    // Unset so user-dirs.dirs is looked for in $HOME/.config, where it is written below.
    env.Unset("XDG_CONFIG_HOME");
    // Nothing there: the home folder.
    EXPECT_EQ(DocumentsFolder(), home.path());
    // With neither a videos nor a documents folder, this also ends at the home folder.
    EXPECT_EQ(VideosOrDocumentsFolder(), home.path());
    fs::create_directories(home.path() / "Documents");
    EXPECT_EQ(DocumentsFolder(), home.path() / "Documents");
    // user-dirs.dirs wins when its folder exists.
    fs::create_directories(home.path() / ".config");
    fs::create_directories(home.path() / "Dokumente");
    fs::create_directories(home.path() / "My Videos");
    // The $HOME in the entries is expanded against the HOME set above, and the comment line is
    // skipped.
    test::WriteFileBytes(home.path() / ".config" / "user-dirs.dirs",
                         "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                         "XDG_VIDEOS_DIR=\"$HOME/My Videos\"\n");
    EXPECT_EQ(DocumentsFolder(), home.path() / "Dokumente");
    EXPECT_EQ(VideosOrDocumentsFolder(), home.path() / "My Videos");
    // Once the videos entry points at a folder that is gone, the documents entry is used instead.
    fs::remove(home.path() / "My Videos");
    EXPECT_EQ(VideosOrDocumentsFolder(), home.path() / "Dokumente");
}

TEST(KnownFoldersTest, PrivateTempFolderIsOursAndClosedToOthers) {
    test::TempDir tmp;
    ScopedEnv env;
    env.Set("TMPDIR", tmp.path().string());
    fs::path folder = PrivateTempFolder();
    // The name is "orvel-" and the effective uid, so uid 1000 gives <TMPDIR>/orvel-1000.
    EXPECT_EQ(folder, tmp.path() / ("orvel-" + std::to_string(::geteuid())));
    struct stat st {};
    // lstat, not stat, so a link under the name would fail the directory check below.
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may read, write or enter it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second call reuses the folder the first one made.
    EXPECT_EQ(PrivateTempFolder(), folder);
}

// A second user (made for the test) whose temporary folder's fixed name is held by
// something else: every program of the user must still derive one and the same folder,
// or fail saying which folder is wrong and why.
class TakenTempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Lets the second user pass through the accounts folder to reach tmp_ and the home made
        // below it.
        fs::permissions(accounts_.path(), fs::perms(0755));
        fs::create_directory(tmp_);
        // The sticky bit lets anyone create entries while only an entry's owner may remove or
        // rename it.
        fs::permissions(tmp_, fs::perms(01777));  // a shared temporary folder, as /tmp
        env_.Set("TMPDIR", tmp_.string());
        // Without XDG_RUNTIME_DIR the runtime folder is derived as well, and the test expects it
        // to end in the same fallback.
        env_.Unset("XDG_RUNTIME_DIR");
    }
    // The fixed name PrivateTempFolder tries first for this user.
    fs::path Fixed(const test::TempUser& user) const {
        return tmp_ / ("orvel-" + std::to_string(user.uid()));
    }
    // The folders one program of the user derives: "<temp>|<runtime>" or "error: <why>".
    static std::string Derive(const test::TempUser& user) {
        // Runs the lambda as the user and hands back its string, so a thrown error reaches the
        // test as "error: ..." text rather than an exception.
        return test::RunAs(user, [] {
            try {
                return PrivateTempFolder().string() + "|" + RuntimeFolder().string();
            } catch (const std::exception& e) {
                return std::string("error: ") + e.what();
            }
        });
    }

    test::TempDir accounts_;
    // Initialised from accounts_, which is declared before it and so is built first.
    fs::path tmp_ = accounts_ / "tmp";
    ScopedEnv env_;
};

// The owner given to folders that must belong to someone other than the test user; the error text
// checked below names it.
constexpr uid_t kNobody = 65534;

TEST_F(TakenTempFolderTest, EveryProgramFallsBackToTheSameFolderInTheHome) {
    test::TempUser user(accounts_ / "home");
    // When the user cannot be made, the test is skipped with TempUser's reason.
    if (!user.ok())
        GTEST_SKIP() << user.error();
    ASSERT_EQ(user.error(), "");
    const fs::path fixed = Fixed(user);
    const fs::path fallback = user.home() / ".cache" / "orvel-tmp";
    enum class Taken { ByAnotherUser, ByALink, OpenToOthers };
    // After each case, the fixed name and the fallback are removed so that the next case starts
    // from nothing.
    for (Taken taken : {Taken::ByAnotherUser, Taken::ByALink, Taken::OpenToOthers}) {
        switch (taken) {
            case Taken::ByAnotherUser:
                ASSERT_EQ(::mkdir(fixed.c_str(), 0700), 0);
                ASSERT_EQ(::chown(fixed.c_str(), kNobody, kNobody), 0);
                break;
            case Taken::ByALink:
                // A link to a folder the user does not own stands under the fixed name.
                fs::create_directory_symlink(accounts_.path(), fixed);
                break;
            case Taken::OpenToOthers:
                ASSERT_EQ(::mkdir(fixed.c_str(), 0700), 0);
                ASSERT_EQ(::chown(fixed.c_str(), user.uid(), user.gid()), 0);
                // Owned by the user, but others may write into it.
                ASSERT_EQ(::chmod(fixed.c_str(), 0777), 0);
                break;
        }
        // Two programs (the main program and its agent, say): the same folder, the one the
        // backend derives from the user id alone.
        const std::string first = Derive(user), second = Derive(user);
        // The temporary and the runtime folder are both the fallback; the case's number is printed
        // to tell which case failed.
        EXPECT_EQ(first, fallback.string() + "|" + fallback.string()) << static_cast<int>(taken);
        EXPECT_EQ(second, first);
        // The same path comes from the uid alone, with no environment involved.
        EXPECT_EQ(HomeFallbackFolder(user.uid()), fallback);
        struct stat st {};
        // The fallback must be a real directory owned by the user with mode 0700.
        ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, user.uid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Removing a link removes only the link, not the accounts folder it points to.
        fs::remove(fixed);
        fs::remove_all(fallback);
    }
}

TEST_F(TakenTempFolderTest, WithoutAHomeToFallBackToTheErrorNamesTheFolderAndItsOwner) {
    // No home is made, so the fallback below it cannot be created and the derivation has to fail.
    test::TempUser user(accounts_ / "no-such-home", /*makeHome=*/false);
    if (!user.ok())
        GTEST_SKIP() << user.error();
    const fs::path fixed = Fixed(user);
    ASSERT_EQ(::mkdir(fixed.c_str(), 0700), 0);
    ASSERT_EQ(::chown(fixed.c_str(), kNobody, kNobody), 0);
    const std::string seen = Derive(user);
    // rfind from position 0 tests that the text starts with "error: ".
    EXPECT_EQ(seen.rfind("error: ", 0), 0u) << seen;
    // The message names the taken folder, its owner's uid and the fallback that could not be made.
    EXPECT_NE(seen.find(fixed.string() + " belongs to "), std::string::npos) << seen;
    EXPECT_NE(seen.find("(uid 65534), not to this user"), std::string::npos) << seen;
    EXPECT_NE(seen.find("no-such-home/.cache/orvel-tmp cannot be made"), std::string::npos) << seen;
}

TEST(KnownFoldersTest, NoFallbackFolderWithoutAnAccount) {
    // No account has this uid, so there is no home to fall back to and the path is empty.
    EXPECT_EQ(HomeFallbackFolder(4000000000u), fs::path());
}

TEST(KnownFoldersTest, ProgramPathIsThisTest) {
    // The running test binary is named test_system.
    EXPECT_EQ(ProgramPath().filename(), "test_system");
    EXPECT_EQ(ProgramFolder(), ProgramPath().parent_path());
}

TEST(ProcessTest, StartDetachedReportsWhetherTheProgramStarted) {
    EXPECT_TRUE(StartDetached({"true"}));
    EXPECT_FALSE(StartDetached({"/nonexistent/orvel-no-such-program"}));
    // An empty argument list starts nothing.
    EXPECT_FALSE(StartDetached({}));
}

// A background program (the printer agent started on demand) keeps none of the caller's
// streams open and leads a session of its own: whoever reads the caller's output to its
// end is not kept waiting by it.
TEST(ProcessTest, BackgroundProgramHoldsNoStreamOfTheCallerAndLeadsItsSession) {
    test::TempDir dir;
    const std::filesystem::path report = dir / "report";
    // The shell records the targets of its descriptors 0, 1 and 2, its session id (field 6 of its
    // stat line) and its pid. It writes them to a .tmp file and renames it, so the test never
    // reads a partial line; $0 is the report path given after the script.
    ASSERT_TRUE(StartBackground(
        {"/bin/sh", "-c",
         "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2);"
         "s=$(cut -d' ' -f6 /proc/$$/stat);"
         "echo \"$i $o $e $s $$\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
         report.string()}));
    // Polls for up to 200 × 25 ms = 5 s.
    for (int i = 0; i < 200 && !std::filesystem::exists(report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::istringstream lines(test::ReadFileBytes(report));
    std::string in, out, err, session, pid;
    lines >> in >> out >> err >> session >> pid;
    EXPECT_EQ(in, "/dev/null");
    EXPECT_EQ(out, "/dev/null");
    EXPECT_EQ(err, "/dev/null");
    EXPECT_FALSE(pid.empty());
    // A session id equal to the pid means the program leads its own session.
    EXPECT_EQ(session, pid);
    EXPECT_FALSE(StartBackground({"/nonexistent/orvel-no-such-program"}));
}

}  // namespace
}  // namespace orvel::system
