#include "platform/system/named_event.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/system/named_pipe.h"
#include "platform/system/unix_address.h"

namespace orvel::system {
namespace {

// Keeps pipe and event names apart in the shared folder.
constexpr std::string_view kEventSuffix = ".event";

// A socket connected to the event's; -1 when no creator holds it.
int ConnectTo(const std::string& path) {
    sockaddr_un addr{};
    if (!FillUnixAddress(path, addr))
        return -1;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);  // a name left by a creator that died: ECONNREFUSED
        return -1;
    }
    return fd;
}

// Takes one waiting signal; false when none waits. Signals of other users are dropped.
bool TakeSignal(int fd) {
    for (;;) {
        char byte = 0;
        iovec iov{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        const cmsghdr* c = CMSG_FIRSTHDR(&msg);
        if (c != nullptr && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
            ucred cred{};
            std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
            if (cred.uid == ::geteuid())
                return true;
        }
    }
}

}  // namespace

std::string NamedEvent::SocketPath(std::string_view name) {
    return NamedPipe::SocketPath(std::string(name) + std::string(kEventSuffix));
}

NamedEvent::~NamedEvent() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    // Remove the name only while it is still our socket: a later creator may hold it now.
    struct stat st {};
    if (owner_ && ::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_)
        ::unlink(path_.c_str());
}

NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      inode_(other.inode_),
      owner_(std::exchange(other.owner_, false)) {}

std::optional<NamedEvent> NamedEvent::Create(std::string_view name) {
    std::string path;
    try {
        path = SocketPath(name);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    sockaddr_un addr{};
    FillUnixAddress(path, addr);
    // Whatever holds the name in the private folder is an older event of this user's.
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    const int on = 1;
    mode_t old = ::umask(077);
    const bool bound = ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0 &&
                       ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    struct stat st {};
    if (!bound || ::lstat(path.c_str(), &st) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return NamedEvent(fd, std::move(path), st.st_ino, true);
}

std::optional<NamedEvent> NamedEvent::Open(std::string_view name) {
    std::string path;
    try {
        path = SocketPath(name);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    int fd = ConnectTo(path);
    if (fd < 0)
        return std::nullopt;
    return NamedEvent(fd, std::move(path), 0, false);
}

bool NamedEvent::Set() {
    int fd = owner_ ? ConnectTo(path_) : fd_;
    if (fd < 0)
        return false;
    const char byte = 1;
    ssize_t n;
    do {
        n = ::send(fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // A full queue holds signals enough: the event is signalled.
    const bool ok = n == 1 || (n < 0 && errno == EAGAIN);
    if (owner_)
        ::close(fd);
    return ok;
}

bool NamedEvent::Wait(std::chrono::milliseconds timeout) {
    if (!owner_)
        return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (TakeSignal(fd_)) {
            // Auto-reset: Sets that came before this Wait returned count as one.
            while (TakeSignal(fd_)) {
            }
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace orvel::system
