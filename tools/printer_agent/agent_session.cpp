/*
 * Watches the session's X and Wayland displays and posts desktop notifications. Open connects to
 * each display named in the environment: an X connection through xcb, and a bare Unix socket to
 * the Wayland compositor. Both are kept in Displays, which SessionWatch owns through a unique
 * pointer. Ended polls those connections, drains whatever arrives and reports the first one found
 * closed. TellUser hands a notification to the session bus by starting gdbus detached, with each
 * string argument quoted as a GVariant literal.
 */
#include "tools/printer_agent/agent_session.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/printer/agent_channel.h"
#include "platform/system/process.h"
#include "platform/system/unix_address.h"

namespace orvel::agent {
namespace {

// An unset variable and an empty one both give "", so callers treat them alike.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// The Wayland display's socket: WAYLAND_DISPLAY itself when absolute, else in the runtime
// folder.
std::string WaylandSocket(const std::string& display) {
    if (display.starts_with('/'))
        return display;
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR unset the result is "", which Open takes as an unreachable display;
    // "wayland-0" under "/run/user/1000" gives "/run/user/1000/wayland-0".
    return runtime.empty() ? std::string() : runtime + "/" + display;
}

// A GVariant text literal of the string (the form gdbus takes its arguments in).
std::string VariantString(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Quote and backslash are escaped so the text cannot end the literal early: it's becomes
        // 'it\'s'.
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace

// A null x or an invalid wayland descriptor means that display was not named; the destructor
// closes the X connection, and the descriptor closes itself.
struct SessionWatch::Displays {
    xcb_connection_t* x = nullptr;
    std::string xName;
    printer::UniqueFd wayland;  // a connection that only waits for the compositor to end
    std::string waylandName;

    ~Displays() {
        if (x != nullptr)
            xcb_disconnect(x);
    }
};

SessionWatch::SessionWatch(std::unique_ptr<Displays> displays) : displays_(std::move(displays)) {}
SessionWatch::SessionWatch(SessionWatch&&) noexcept = default;
SessionWatch::~SessionWatch() = default;

std::optional<SessionWatch> SessionWatch::Open(std::string* why) {
    auto d = std::make_unique<Displays>();
    if (d->xName = Env("DISPLAY"); !d->xName.empty()) {
        // xcb_connect returns a connection object even on failure, so the error is read with
        // xcb_connection_has_error, and ~Displays still disconnects it when d goes.
        d->x = xcb_connect(d->xName.c_str(), nullptr);
        if (xcb_connection_has_error(d->x) != 0) {
            *why = "the display \"" + d->xName + "\" cannot be reached";
            return std::nullopt;
        }
    }
    if (d->waylandName = Env("WAYLAND_DISPLAY"); !d->waylandName.empty()) {
        sockaddr_un addr{};
        const std::string path = WaylandSocket(d->waylandName);
        // The socket is made before the checks so that one condition covers every way of failing;
        // on any of them d is dropped, closing an X connection already made.
        d->wayland.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (path.empty() || !system::FillUnixAddress(path, addr) || !d->wayland.valid() ||
            ::connect(d->wayland.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            *why = "the Wayland display \"" + d->waylandName + "\" cannot be reached";
            return std::nullopt;
        }
    }
    // With neither variable set the watch has no descriptors: Ended then polls an empty set, waits
    // out waitMs and returns false, so it never ends.
    return SessionWatch(std::move(d));
}

bool SessionWatch::Ended(int waitMs, std::string* why) {
    std::vector<pollfd> fds;
    if (displays_->x != nullptr)
        fds.push_back({xcb_get_file_descriptor(displays_->x), POLLIN, 0});
    if (displays_->wayland.valid())
        fds.push_back({displays_->wayland.get(), POLLIN, 0});
    // A timeout and a poll error such as EINTR both count as not ended; the caller simply asks
    // again.
    if (::poll(fds.data(), fds.size(), waitMs) <= 0)
        return false;
    if (displays_->x != nullptr) {
        // Whatever the server sent is read and dropped; a closed connection shows as error.
        while (xcb_generic_event_t* e = xcb_poll_for_event(displays_->x))
            std::free(e);
        // xcb_poll_for_event returns null both when nothing is queued and when the connection
        // broke; only the error check tells them apart.
        if (xcb_connection_has_error(displays_->x) != 0) {
            *why = "the display \"" + displays_->xName + "\" has ended";
            return true;
        }
    }
    if (displays_->wayland.valid()) {
        // Nothing was asked of the compositor: what it sends is dropped, and the end of
        // the stream is its end.
        char buffer[256];
        // MSG_DONTWAIT because poll may have woken for the X connection alone, and a blocking read
        // would then hang here.
        const ssize_t n = ::recv(displays_->wayland.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            *why = "the Wayland display \"" + displays_->waylandName + "\" has ended";
            return true;
        }
    }
    return false;
}

// Returns false without starting anything when there is neither a bus address nor a bus socket in
// the runtime folder; otherwise true means only that gdbus was started. Replace id "0" asks for a
// new notification, and "-1" leaves the expiry to the server.
bool TellUser(const std::string& text) {
    if (Env("DBUS_SESSION_BUS_ADDRESS").empty() &&
        !std::filesystem::exists(Env("XDG_RUNTIME_DIR") + "/bus"))
        return false;
    return system::StartDetached(
        {"gdbus", "call", "--session", "--timeout", "10", "--dest", "org.freedesktop.Notifications",
         "--object-path", "/org/freedesktop/Notifications", "--method",
         "org.freedesktop.Notifications.Notify", VariantString("OrvelSoft PDF Printer"), "0",
         VariantString("printer"), VariantString("OrvelSoft PDF Printer"),
         VariantString(printer::SingleLine(text)), "[]", "{}", "-1"});
}

}  // namespace orvel::agent
