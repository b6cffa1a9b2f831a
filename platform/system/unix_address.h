#pragma once
// The address of a Unix socket at a path, shared by the pipes, the named events and the
// printer agent's channel.
#include <sys/un.h>

#include <cstring>
#include <string_view>

namespace orvel::system {

// Fills `addr` for `path`; false when the path does not fit the address (the kernel's
// limit, about 108 bytes), and nothing may then connect or bind through it.
inline bool FillUnixAddress(std::string_view path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

}  // namespace orvel::system
