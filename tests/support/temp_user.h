// A second local user for tests of what one user may do to another: made with useradd when
// the test starts and removed with userdel when it ends, and code run as a user in a child
// process. Making users needs root (CI runs the tests as root); elsewhere the user is not
// made and error() says why, for the test's skip message.
//
//   test::TempDir dir;
//   test::TempUser user(dir / "home");        // home made, owned by the user, mode 0700
//   if (!user.ok()) GTEST_SKIP() << user.error();
//   std::string seen = test::RunAs(user, [] { return std::to_string(::getuid()); });
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace orvel::test {

class TempUser {
public:
    // home is the account's home folder; it is made for the user unless makeHome is false
    // (an account whose home folder does not exist).
    explicit TempUser(const std::filesystem::path& home, bool makeHome = true);
    ~TempUser();
    TempUser(const TempUser&) = delete;
    TempUser& operator=(const TempUser&) = delete;

    bool ok() const { return uid_ != 0; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    const std::filesystem::path& home() const { return home_; }

private:
    std::string name_, error_;
    std::filesystem::path home_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// Runs fn in a forked child as a user (its uid and gid, no supplementary groups) and gives
// back fn's text; "RunAs: ..." when the child could not become the user or ended without an
// answer. Keep fn to what a freshly forked child may do (no threads of the test's).
std::string RunAs(uid_t uid, gid_t gid, const std::function<std::string()>& fn);
inline std::string RunAs(const TempUser& user, const std::function<std::string()>& fn) {
    return RunAs(user.uid(), user.gid(), fn);
}

}  // namespace orvel::test
