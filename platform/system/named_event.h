// A named event shared by the processes of one user, on a POSIX named semaphore: Set lets
// exactly one Wait return (auto-reset), and a new event starts not signalled. The
// semaphore's name carries the user id and the session (the RuntimeFolder() the named
// pipes use), is created with mode 0600 and is removed again when the creating object goes,
// so the event exists only while its creator holds it.
#pragma once

#include <semaphore.h>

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

    // Creates the event, not signalled (replacing a stale one of this user left by a crash).
    // nullopt when it cannot be made.
    static std::optional<NamedEvent> Create(std::string_view name);
    // Opens an existing event of this user; nullopt when none exists.
    static std::optional<NamedEvent> Open(std::string_view name);

    bool Set();
    // True when the event was signalled within timeout (and is reset by this wait).
    bool Wait(std::chrono::milliseconds timeout);

    // The semaphore name used for an event name.
    static std::string SemaphoreName(std::string_view name);

private:
    NamedEvent(sem_t* sem, std::string name, bool owner)
        : sem_(sem), name_(std::move(name)), owner_(owner) {}
    sem_t* sem_ = nullptr;
    std::string name_;
    bool owner_ = false;
};

}  // namespace orvel::system
