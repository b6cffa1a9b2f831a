#include "platform/system/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <utility>

#include "platform/system/known_folders.h"

namespace orvel::system {
namespace {

// A holder that opened the file just before the last holder removed it would hold a lock
// on a file nobody else can find; such a holder opens the name again. Each round needs a
// removal between its open and its lock, so a few rounds are plenty.
constexpr int kMaxOpenRounds = 8;

// True when the descriptor still refers to the file at the path (not removed, not
// replaced by another file since it was opened).
bool StillNamed(int fd, const std::filesystem::path& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

NamedLock::~NamedLock() {
    if (fd_ < 0)
        return;
    // Whoever gets the lock alone is the last holder and removes the name; a holder that
    // comes after sees the name gone and makes a new file. A failed attempt has only let
    // go of the shared lock, which closing does anyway.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd_, path_))
        ::unlink(path_.c_str());
    ::close(fd_);  // closing the last descriptor releases the lock
}

std::optional<NamedLock> NamedLock::Hold(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::filesystem::path path;
    try {
        path = RuntimeFolder() / name;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    for (int round = 0; round < kMaxOpenRounds; ++round) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return std::nullopt;
        if (::flock(fd, LOCK_SH) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (StillNamed(fd, path))
            return NamedLock(fd, path);
        ::close(fd);  // removed by the last holder between the open and the lock
    }
    return std::nullopt;
}

}  // namespace orvel::system
