// A named lock of this user's session: the file "<name>" in RuntimeFolder(), held open
// with a shared lock (flock) for the life of the object. Any number of processes may hold
// the same name at once; it marks that a program runs and keeps no one out. The last
// holder to let go removes the file, so a session where nothing runs has none.
//
//   const auto lock = NamedLock::Hold("Orvel PDF Creator Pro Setup Mutex");
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace orvel::system {

class NamedLock {
public:
    ~NamedLock();
    NamedLock(NamedLock&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
    NamedLock& operator=(NamedLock&&) = delete;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Creates (mode 0600) or opens the lock file and takes its shared lock; nullopt when the
    // runtime folder or the file cannot be had, or the name is not a plain file name.
    static std::optional<NamedLock> Hold(std::string_view name);

private:
    NamedLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace orvel::system
