// A file's bytes mapped read-only into memory, for large data files that are read at random
// and mostly not at all (the glyph database): the pages come from the page cache as they
// are read, and DropResident gives them back, so the process keeps only what it reads.
//
//   auto file = MappedFile::Open(path);       // nullopt: missing, empty or not mappable
//   Check(file->bytes());                     // every page read once
//   file->DropResident();                     // pages read again come back from the cache
//
// The bytes stay valid while the object lives. The file must not shrink meanwhile (reading
// past its new end would kill the process): it suits files that are replaced by renaming a
// new file over them, as packages install theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace orvel::system {

class MappedFile {
public:
    // Maps the whole file, its pages read in at once (one call instead of a fault per page
    // when all of it is read next). nullopt when the file is missing, empty or cannot be
    // mapped.
    static std::optional<MappedFile> Open(const std::filesystem::path& path);

    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

    // Takes the mapped pages out of the process's memory; the bytes stay readable, and a
    // page read again is brought back from the page cache.
    void DropResident();

private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace orvel::system
