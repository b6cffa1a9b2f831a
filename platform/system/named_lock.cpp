#include "platform/system/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <utility>

#include "platform/system/known_folders.h"

namespace orvel::system {

NamedLock::~NamedLock() {
    if (fd_ >= 0)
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
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::nullopt;
    NamedLock lock(fd);
    if (::flock(fd, LOCK_SH) != 0)
        return std::nullopt;
    return lock;
}

}  // namespace orvel::system
