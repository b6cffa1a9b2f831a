/*
 * Creates folders and files that only the effective user can read. The folder must be a real
 * folder owned by this user before its mode is set to 0700. A file is created with mode 0600, or,
 * if it already exists and is ours, loses its group and other bits.
 */
#include "platform/system/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvel::system {

bool MakePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 07777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

std::FILE* OpenPrivateFile(const std::filesystem::path& path, bool append) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
        st.st_uid == ::geteuid())
        ::fchmod(fd, st.st_mode & 0700);
    std::FILE* file = ::fdopen(fd, append ? "a" : "w");
    if (file == nullptr) {
        // close may change errno, so fdopen's error is kept and put back for the caller.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

}  // namespace orvel::system
