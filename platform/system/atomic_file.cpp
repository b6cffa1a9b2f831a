/*
 * Writes a file beside its target under a temporary name and moves it into place with a single
 * rename, so the target holds either its old content or the whole new one. Create opens the
 * temporary file, and Write or a stdio Stream fill it. Commit flushes, syncs, sets permissions,
 * closes and renames. Discard, which the destructor also runs, closes and deletes whatever is
 * left. Fail keeps the first error and its step, and every later Write refuses.
 */
#include "platform/system/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace orvel::system {

unsigned NewFileMode(const std::filesystem::path& target) {
    struct stat st {};
    // An existing target keeps its permission bits.
    if (::stat(target.c_str(), &st) == 0) {
        return st.st_mode & 0777;
    }
    // Reading the umask from /proc leaves it unchanged, whereas umask() can only read it by
    // setting it. With umask 022 the result is 0644.
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return 0666 & ~mask;
}

AtomicFile::~AtomicFile() {
    Discard();
}

void AtomicFile::Fail(Step step, int err) {
    // Only the first failure is kept, so the reported error is the cause rather than a failure
    // that followed from it.
    if (failedStep_ == Step::kNone) {
        failedStep_ = step;
        error_ = err;
    }
}

bool AtomicFile::Create(const std::filesystem::path& target, Mode mode) {
    Discard();
    failedStep_ = Step::kNone;
    error_ = 0;
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // A hidden name beside the target, short enough to stay within the folder's name limit.
    constexpr size_t kMaxStem = 200;
    const std::string stem = target.filename().string().substr(0, kMaxStem);
    // rename replaces a file atomically only within one file system, so the temporary file goes in
    // the target's folder. The stem is cut so that "." + stem + ".XXXXXX" stays within 208
    // characters.
    std::string name = (folder / ("." + stem + ".XXXXXX")).string();
    // mkostemp replaces the X's with a unique suffix, and O_CLOEXEC keeps the descriptor out of
    // child processes.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        Fail(Step::kCreate, errno);
        return false;
    }
    fd_ = fd;
    mode_ = mode;
    target_ = target;
    tempPath_ = name;
    return true;
}

bool AtomicFile::Write(std::span<const std::uint8_t> bytes) {
    if (!IsOpen()) {
        Fail(Step::kWrite, EBADF);
        return false;
    }
    if (failedStep_ != Step::kNone) {
        return false;
    }
    if (stream_) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
            Fail(Step::kWrite, errno);
            return false;
        }
        return true;
    }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. A return
    // of 0 counts as EIO.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Fail(Step::kWrite, n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFile::Write(std::string_view text) {
    return Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::FILE* AtomicFile::Stream() {
    if (!stream_ && fd_ >= 0) {
        stream_ = ::fdopen(fd_, "w+b");
        if (!stream_) {
            Fail(Step::kWrite, errno);
            return nullptr;
        }
        // fclose will close the descriptor, so it must not be closed a second time.
        fd_ = -1;  // now owned by the stream
    }
    return stream_;
}

bool AtomicFile::Commit() {
    if (!IsOpen()) {
        Fail(Step::kWrite, EBADF);
        return false;
    }
    bool ok = failedStep_ == Step::kNone;
    const int fd = stream_ ? ::fileno(stream_) : fd_;
    // The data is flushed and synced before the rename, so the new name never points at data that
    // has not reached the disk.
    if (ok && ((stream_ && std::fflush(stream_) != 0) || ::fsync(fd) != 0)) {
        Fail(Step::kWrite, errno);
        ok = false;
    }
    if (ok) {
        // mkstemp made the file 0600.
        ::fchmod(fd, mode_ == Mode::kPrivate ? 0600 : static_cast<mode_t>(NewFileMode(target_)));
    }
    const int closed = stream_ ? std::fclose(stream_) : ::close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    if (closed != 0 && ok) {
        Fail(Step::kWrite, errno);
        ok = false;
    }
    // If any step before this one failed, Discard below deletes the temporary file and leaves the
    // target as it was.
    if (ok && ::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        Fail(Step::kReplace, errno);
        ok = false;
    }
    if (ok) {
        // After the rename the temporary name no longer exists, so Discard must not try to unlink
        // it.
        tempPath_.clear();
    }
    Discard();
    return ok;
}

void AtomicFile::Discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    target_.clear();
}

}  // namespace orvel::system
