/*
 * Keeps appended bytes in a memory buffer of up to kBufferSize and writes it to an unnamed file
 * when it is full, so size_ counts the bytes in the file plus those still buffered. PatchAt and
 * ReadAll flush first and then use positioned writes and reads, so no file offset is shared
 * between calls. The first failure is kept in error_ and makes later calls fail until Close or
 * Open clears it.
 */
#include "platform/system/spill_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

namespace orvel::system {

namespace {

// Writes all of `bytes` at `offset`; 0 or the errno of the failure.
int WriteAllAt(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
    // pwrite may write fewer bytes than asked, so this loops; an interrupted call is retried, and
    // a zero-byte write becomes EIO so the loop cannot spin.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

SpillFile::~SpillFile() {
    Close();
}

SpillFile::SpillFile(SpillFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      size_(std::exchange(other.size_, 0)),
      error_(std::exchange(other.error_, 0)) {}

SpillFile& SpillFile::operator=(SpillFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        size_ = std::exchange(other.size_, 0);
        error_ = std::exchange(other.error_, 0);
    }
    return *this;
}

bool SpillFile::Open(const std::filesystem::path& folder) {
    Close();
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
#ifdef O_TMPFILE
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    // fd_ is still -1 here when O_TMPFILE is not defined or the file system refused it.
    if (fd_ < 0) {
        // File systems without unnamed files: make a private one and remove its name at once.
        std::string pattern = (dir / ".orvel-spill-XXXXXX").string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return false;
        }
        ::unlink(pattern.c_str());
    }
    error_ = 0;
    size_ = 0;
    buffer_.reserve(kBufferSize);
    return true;
}

void SpillFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    buffer_.shrink_to_fit();
    size_ = 0;
    error_ = 0;
}

bool SpillFile::Fail(int err) {
    error_ = err;
    return false;
}

bool SpillFile::Flush() {
    if (buffer_.empty())
        return true;
    // The buffer holds the last bytes appended, so it starts at size_ minus its length: with size_
    // 300000 and 43856 bytes buffered, it is written at 256144.
    const uint64_t at = size_ - buffer_.size();
    if (const int err = WriteAllAt(fd_, buffer_, at))
        return Fail(err);
    buffer_.clear();
    return true;
}

bool SpillFile::Append(std::span<const uint8_t> bytes) {
    if (fd_ < 0)
        return Fail(EBADF);
    if (error_)
        return false;
    while (!bytes.empty()) {
        // The buffer is filled to exactly kBufferSize before each flush, so appending 600000 bytes
        // to an empty buffer writes two full pieces and leaves 75712 buffered.
        const size_t n = std::min(bytes.size(), kBufferSize - buffer_.size());
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        size_ += n;
        bytes = bytes.subspan(n);
        if (buffer_.size() == kBufferSize && !Flush())
            return false;
    }
    return true;
}

bool SpillFile::PatchAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (fd_ < 0)
        return Fail(EBADF);
    if (error_)
        return false;
    // size_ - offset is computed only after offset is known not to exceed size_, so the
    // subtraction cannot wrap.
    if (offset > size_ || bytes.size() > size_ - offset)
        return Fail(EINVAL);
    // The buffer is written first; otherwise a later Flush would write the buffered copy over a
    // patch that reaches into it.
    if (!Flush())
        return false;
    if (const int err = WriteAllAt(fd_, bytes, offset))
        return Fail(err);
    return true;
}

bool SpillFile::ReadAll(const std::function<bool(std::span<const uint8_t>)>& sink) {
    if (fd_ < 0)
        return Fail(EBADF);
    if (error_ || !Flush())
        return false;
    // piece holds min(size_, kBufferSize) bytes, so an empty file allocates nothing and the loop
    // does not run.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(size_, kBufferSize)));
    for (uint64_t done = 0; done < size_;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size_ - done, piece.size()));
        const ssize_t n = ::pread(fd_, piece.data(), want, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? errno : EIO);
        if (!sink(std::span(piece.data(), static_cast<size_t>(n))))
            return false;
        done += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace orvel::system
