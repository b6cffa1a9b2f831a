// The desktop session the printer agent serves.
//
// The agent belongs to one session: it ends when the session's display goes, so that no
// agent is left behind after a logout to take jobs it can no longer serve (the backend then
// says that no agent is running for the user). SessionWatch holds a connection to the X
// display named by DISPLAY and to the Wayland display named by WAYLAND_DISPLAY, where set,
// and tells when one of them has ended.
//
// TellUser shows a job's outcome to the user as a desktop notification (through the
// session bus's notification service), when the session has one.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace orvel::agent {

class SessionWatch {
public:
    ~SessionWatch();
    SessionWatch(SessionWatch&&) noexcept;
    SessionWatch& operator=(SessionWatch&&) = delete;

    // Connects to the session's displays. nullopt, with *why, when a display is named but
    // cannot be reached. Without any display the watch never ends (a headless session).
    static std::optional<SessionWatch> Open(std::string* why);

    // Waits up to waitMs; true when a display connection has ended (the reason in *why).
    bool Ended(int waitMs, std::string* why);

private:
    struct Displays;
    explicit SessionWatch(std::unique_ptr<Displays> displays);
    std::unique_ptr<Displays> displays_;
};

// Shows the text to the user as a desktop notification, without waiting for it; false
// when the session offers no way to (the text is in the agent's log either way).
bool TellUser(const std::string& text);

}  // namespace orvel::agent
