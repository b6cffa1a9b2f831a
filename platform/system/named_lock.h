// A named lock of this user's session: the file "<name>" in RuntimeFolder(), held open
// with a shared lock (flock) for the life of the object. Any number of processes may hold
// the same name at once; it marks that a program runs and keeps no one out.
//
//   const auto lock = NamedLock::Hold("Orvel PDF Creator Pro Setup Mutex");
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace orvel::system {

class NamedLock {
public:
    ~NamedLock();
    NamedLock(NamedLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    NamedLock& operator=(NamedLock&&) = delete;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Creates (mode 0600) or opens the lock file and takes its shared lock; nullopt when the
    // runtime folder or the file cannot be had, or the name is not a plain file name.
    static std::optional<NamedLock> Hold(std::string_view name);

private:
    explicit NamedLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace orvel::system
