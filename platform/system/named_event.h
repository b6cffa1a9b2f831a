// A named event shared by the processes of one user: Set lets exactly one Wait return
// (auto-reset), and a new event starts not signalled.
//
// The event is a datagram socket "<name>.event" in RuntimeFolder(), the private 0700 folder
// of the user's named pipes, so no other user can make, take over or remove an event of
// the user's (a name in a folder every user may write to could be taken first). The creator
// holds the socket and is the end that waits; Open connects to it, so only a live event is
// found, and the socket goes with its creator. Signals come only from processes of the same
// user (their credentials are checked).
//
//   creator                                       other process of the user
//   auto e = NamedEvent::Create("Job Stop");      if (auto e = NamedEvent::Open("Job Stop"))
//   if (e && e->Wait(100ms)) ...                      e->Set();
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::system {

class NamedEvent {
public:
    ~NamedEvent();
    NamedEvent(NamedEvent&& other) noexcept;
    NamedEvent& operator=(NamedEvent&&) = delete;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Creates the event, not signalled (replacing an older one of the same name). nullopt
    // when it cannot be made.
    static std::optional<NamedEvent> Create(std::string_view name);
    // Opens the live event of this user; nullopt when its creator does not hold one.
    static std::optional<NamedEvent> Open(std::string_view name);

    bool Set();
    // The creator's end: true when the event was signalled within timeout (and is reset by
    // this wait). An opened event never waits and gives false.
    bool Wait(std::chrono::milliseconds timeout);

    // The socket path of an event name. Throws std::system_error like NamedPipe::SocketPath.
    static std::string SocketPath(std::string_view name);

private:
    NamedEvent(int fd, std::string path, ino_t inode, bool owner)
        : fd_(fd), path_(std::move(path)), inode_(inode), owner_(owner) {}
    int fd_ = -1;       // creator: the bound socket; opener: a socket connected to it
    std::string path_;  // creator: the name it removes when it goes
    ino_t inode_ = 0;
    bool owner_ = false;
};

}  // namespace orvel::system
