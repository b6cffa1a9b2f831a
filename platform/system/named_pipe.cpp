/*
 * Named message pipes over AF_UNIX SOCK_SEQPACKET sockets in the user's runtime folder.
 * CreateServer checks and binds the name and starts listening. Connect then accepts one client of
 * the same user at a time, and Disconnect drops it before the next Connect. OpenClient connects to
 * a listening socket owned by this user and checks the server's uid. Every failing call leaves its
 * errno in error_. Close removes the server's socket name only while the inode there is still the
 * one it bound.
 */
#include "platform/system/named_pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/system/ascii.h"
#include "platform/system/known_folders.h"
#include "platform/system/unix_address.h"

namespace orvel::system {
namespace {

// SocketPath strips this prefix without regard to case, so a name with or without it maps to the
// same socket.
constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

// False also when the credentials cannot be read, so an unknown peer is treated as another user's.
bool PeerIsUs(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::geteuid();
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

NamedPipe::NamedPipe(NamedPipe&& other) noexcept {
    *this = std::move(other);
}

// Close comes first, so this pipe's own sockets and socket name are released before it takes over
// the other's. The other pipe is left with -1 descriptors and an empty path, so its destructor
// removes nothing.
NamedPipe& NamedPipe::operator=(NamedPipe&& other) noexcept {
    if (this != &other) {
        Close();
        listenFd_ = std::exchange(other.listenFd_, -1);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        other.path_.clear();
        inode_ = other.inode_;
        error_ = other.error_;
    }
    return *this;
}

std::string NamedPipe::SocketPath(std::string_view name) {
    if (StartsWithNoCase(name, kPipePrefix))
        name.remove_prefix(kPipePrefix.size());
    std::string file(name);
    // Every slash, backslash and NUL becomes an underscore, so the name stays one file in the
    // runtime folder: "a/b" becomes "a_b".
    for (char& c : file) {
        if (c == '/' || c == '\\' || c == 0)
            c = '_';
    }
    // A name that is only the prefix is empty here and is refused.
    if (file.empty() || file == "." || file == "..")
        throw std::system_error(EINVAL, std::generic_category(), "empty pipe name");
    std::string path = (RuntimeFolder() / file).string();
    // sun_path also needs room for the terminating NUL, so a path of exactly its size is too long.
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        throw std::system_error(ENAMETOOLONG, std::generic_category(),
                                "socket path too long: " + path);
    return path;
}

std::string NamedPipe::SocketPathOrError(std::string_view name) {
    try {
        return SocketPath(name);
    } catch (const std::system_error& e) {
        error_ = e.code().value();
        return {};
    }
}

NamedPipe NamedPipe::CreateServer(std::string_view name) {
    NamedPipe pipe;
    std::string path = pipe.SocketPathOrError(name);
    if (path.empty())
        return pipe;
    sockaddr_un addr{};
    FillUnixAddress(path, addr);
    // A name left behind by a dead server is taken over; a live one is not.
    struct stat st {};
    // lstat does not follow a link, so anything at the name that is not a socket (including a
    // link) refuses it with EEXIST.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            pipe.error_ = EEXIST;
            return pipe;
        }
        // A name whose server still listens accepts this probe. A dead server's name refuses it,
        // and that name is then unlinked. A probe socket that cannot be made counts as not live.
        int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        bool live =
            probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0)
            ::close(probe);
        if (live) {
            pipe.error_ = EADDRINUSE;
            return pipe;
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        pipe.error_ = errno;
        return pipe;
    }
    // The folder already keeps others out; the socket itself is the owner's only too.
    mode_t old = ::umask(077);
    // The umask change is process-wide while it lasts. It gives the socket file no group or other
    // bits.
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    // errno is read before close, which could change it.
    if (rc != 0 || ::listen(fd, 16) != 0) {
        pipe.error_ = errno;
        ::close(fd);
        return pipe;
    }
    // The inode lets Close tell its own socket from a later server's. When lstat fails, inode_
    // stays 0.
    if (::lstat(path.c_str(), &st) == 0)
        pipe.inode_ = st.st_ino;
    pipe.listenFd_ = fd;
    pipe.path_ = path;
    return pipe;
}

NamedPipe NamedPipe::OpenClient(std::string_view name) {
    NamedPipe pipe;
    std::string path = pipe.SocketPathOrError(name);
    if (path.empty())
        return pipe;
    struct stat st {};
    // Anything but a socket of this user at the name is reported as ENOENT, just like no server.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
        pipe.error_ = ENOENT;
        return pipe;
    }
    sockaddr_un addr{};
    FillUnixAddress(path, addr);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        pipe.error_ = errno;
        return pipe;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        pipe.error_ = errno;
        ::close(fd);
        return pipe;
    }
    if (!PeerIsUs(fd)) {
        pipe.error_ = EACCES;
        ::close(fd);
        return pipe;
    }
    pipe.fd_ = fd;
    return pipe;
}

bool NamedPipe::Connect(const std::function<bool()>& giveUp) {
    if (listenFd_ < 0) {
        error_ = EBADF;
        return false;
    }
    Disconnect();
    for (;;) {
        pollfd p{listenFd_, POLLIN, 0};
        // Each poll lasts at most kPollStep, so giveUp is asked about that often. EINTR counts as
        // no event and goes on to the giveUp check.
        int rc = ::poll(&p, 1, static_cast<int>(kPollStep.count()));
        if (rc < 0 && errno != EINTR) {
            error_ = errno;
            return false;
        }
        if (rc > 0) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                if (PeerIsUs(fd)) {
                    fd_ = fd;
                    return true;
                }
                ::close(fd);  // a client of another user: not ours to serve
                // This goes straight back to poll without asking giveUp.
                continue;
            }
            // EAGAIN and ECONNABORTED come from a client that left between poll and accept4; the
            // loop waits again.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
                error_ = errno;
                return false;
            }
        }
        if (giveUp && giveUp()) {
            error_ = ECANCELED;
            return false;
        }
    }
}

void NamedPipe::Disconnect() {
    // On a client this does nothing, since its fd_ is its only connection.
    if (listenFd_ >= 0)
        CloseFd(fd_);
}

void NamedPipe::Close() {
    CloseFd(fd_);
    if (listenFd_ >= 0) {
        CloseFd(listenFd_);
        // Remove the name only while it is still our socket.
        struct stat st {};
        // A later server may have replaced the name; its socket has another inode and stays.
        if (!path_.empty() && ::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_)
            ::unlink(path_.c_str());
    }
    path_.clear();
}

int NamedPipe::Read(void* buffer, size_t n) {
    if (fd_ < 0) {
        error_ = EBADF;
        return -1;
    }
    for (;;) {
        // One SOCK_SEQPACKET recv takes one message; any part longer than n is dropped. It returns
        // 0 when the peer hung up.
        ssize_t got = ::recv(fd_, buffer, n, 0);
        if (got >= 0)
            return static_cast<int>(got);
        if (errno != EINTR) {
            error_ = errno;
            return -1;
        }
    }
}

int NamedPipe::Write(const void* buffer, size_t n) {
    if (fd_ < 0) {
        error_ = EBADF;
        return -1;
    }
    for (;;) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of SIGPIPE.
        ssize_t put = ::send(fd_, buffer, n, MSG_NOSIGNAL);
        if (put >= 0)
            return static_cast<int>(put);
        if (errno != EINTR) {
            error_ = errno;
            return -1;
        }
    }
}

std::optional<std::string> NamedPipe::ReadString() {
    // A longer message is cut at kStringMessageSize bytes by Read.
    std::vector<char> buffer(kStringMessageSize);
    int got = Read(buffer.data(), buffer.size());
    if (got <= 0)
        return std::nullopt;
    std::string_view text(buffer.data(), static_cast<size_t>(got));
    // With no NUL, find gives npos and substr keeps the whole message.
    return std::string(text.substr(0, text.find('\0')));
}

bool NamedPipe::WriteString(std::string_view text) {
    std::string message(text);
    message.push_back('\0');
    // It succeeds only when the whole message, NUL included, was sent.
    return Write(message.data(), message.size()) == static_cast<int>(message.size());
}

NamedPipe::WaitResult NamedPipe::WaitReadable(std::chrono::milliseconds timeout) {
    if (fd_ < 0)
        return WaitResult::Failed;
    pollfd p{fd_, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (rc < 0)
        return errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
    if (rc == 0)
        return WaitResult::TimedOut;
    return WaitResult::Readable;  // data, or a hang-up that Read reports as 0
}

}  // namespace orvel::system
