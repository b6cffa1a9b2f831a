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

// A child process forked now, in the calling thread, that runs fn as a user (its uid and
// gid, no supplementary groups); Answer() waits for it and gives back fn's text, or
// "RunAs: ..." when the child could not become the user or ended without an answer.
// Fork before the test starts threads of its own: a child forked while another thread holds
// a lock (the allocator's, the password database's) could wait for it forever.
class ChildAs {
public:
    ChildAs(uid_t uid, gid_t gid, const std::function<std::string()>& fn);
    ChildAs(const TempUser& user, const std::function<std::string()>& fn)
        : ChildAs(user.uid(), user.gid(), fn) {}
    ~ChildAs();
    ChildAs(const ChildAs&) = delete;
    ChildAs& operator=(const ChildAs&) = delete;

    std::string Answer();

private:
    pid_t pid_ = -1;
    int answerFd_ = -1;
    std::string error_;
};

// Runs fn in a forked child as a user and gives back its text (see ChildAs).
inline std::string RunAs(uid_t uid, gid_t gid, const std::function<std::string()>& fn) {
    return ChildAs(uid, gid, fn).Answer();
}
inline std::string RunAs(const TempUser& user, const std::function<std::string()>& fn) {
    return RunAs(user.uid(), user.gid(), fn);
}

}  // namespace orvel::test
