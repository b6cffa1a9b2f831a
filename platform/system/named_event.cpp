#include "platform/system/named_event.h"

#include "platform/system/known_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

namespace orvel::system {

std::string NamedEvent::SemaphoreName(std::string_view name) {
    // Events belong to the same session as the pipes: the runtime folder's path is part of
    // the name (FNV-1a, the same in every process).
    uint32_t hash = 2166136261u;
    try {
        for (char c : RuntimeFolder().string())
            hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    } catch (const std::system_error&) {
    }
    char session[16];
    std::snprintf(session, sizeof session, "%08x", hash);
    std::string sem = "/orvel-" + std::to_string(::geteuid()) + "-" + session + "-";
    for (char c : name)
        sem.push_back(c == '/' || c == '\\' || c == 0 ? '_' : c);
    return sem;
}

NamedEvent::~NamedEvent() {
    if (sem_ != nullptr) {
        ::sem_close(sem_);
        if (owner_)
            ::sem_unlink(name_.c_str());
    }
}

NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : sem_(std::exchange(other.sem_, nullptr)),
      name_(std::move(other.name_)),
      owner_(std::exchange(other.owner_, false)) {}

std::optional<NamedEvent> NamedEvent::Create(std::string_view name) {
    std::string sem = SemaphoreName(name);
    ::sem_unlink(sem.c_str());  // a stale event of ours from a crashed run
    mode_t old = ::umask(077);
    sem_t* s = ::sem_open(sem.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ::umask(old);
    if (s == SEM_FAILED)
        return std::nullopt;
    return NamedEvent(s, std::move(sem), true);
}

std::optional<NamedEvent> NamedEvent::Open(std::string_view name) {
    std::string sem = SemaphoreName(name);
    // glibc keeps named semaphores as /dev/shm/sem.<name>: only an event of our own counts.
    struct stat st {};
    std::string file = "/dev/shm/sem." + sem.substr(1);
    if (::lstat(file.c_str(), &st) == 0 && (st.st_uid != ::geteuid() || !S_ISREG(st.st_mode)))
        return std::nullopt;
    sem_t* s = ::sem_open(sem.c_str(), 0);
    if (s == SEM_FAILED)
        return std::nullopt;
    return NamedEvent(s, std::move(sem), false);
}

bool NamedEvent::Set() {
    // Auto-reset: a second Set before the Wait leaves the event signalled once.
    int value = 0;
    if (::sem_getvalue(sem_, &value) == 0 && value > 0)
        return true;
    return ::sem_post(sem_) == 0;
}

bool NamedEvent::Wait(std::chrono::milliseconds timeout) {
    timespec deadline{};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    long long ns = deadline.tv_nsec + (timeout.count() % 1000) * 1000000LL;
    deadline.tv_sec += static_cast<time_t>(timeout.count() / 1000 + ns / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
    for (;;) {
        if (::sem_timedwait(sem_, &deadline) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace orvel::system
