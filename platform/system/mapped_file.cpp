/*
 * Maps a whole file read-only into memory. Open opens the file, checks its size, maps it and
 * closes the descriptor at once, so the object holds only the mapping's address and length. The
 * destructor and move assignment unmap it, and DropResident gives its pages back.
 */
#include "platform/system/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace orvel::system {

std::optional<MappedFile> MappedFile::Open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    void* data = MAP_FAILED;
    // Only a regular file of at least one byte is mapped; an empty or special file leaves data at
    // MAP_FAILED, so Open gives nullopt.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                      MAP_PRIVATE | MAP_POPULATE, fd, 0);
    }
    ::close(fd);  // the mapping keeps the file
    if (data == MAP_FAILED)
        return std::nullopt;
    return MappedFile(static_cast<const std::uint8_t*>(data),
                      static_cast<std::size_t>(info.st_size));
}

MappedFile::~MappedFile() {
    if (data_ != nullptr)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

// The moved-from object is left with null data and size 0, so its destructor, DropResident and a
// later move assignment skip it.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr)
            ::munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void MappedFile::DropResident() {
    // A private mapping never written to: its pages are the page cache's, and dropping them
    // loses nothing.
    if (data_ != nullptr)
        ::madvise(const_cast<std::uint8_t*>(data_), size_, MADV_DONTNEED);
}

}  // namespace orvel::system
