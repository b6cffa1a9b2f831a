// Scratch storage on disk for bytes a writer has finished with but copies into its output
// only at the end (the text of a long document, say), so that they need not stay in memory.
// The file has no name: it is made unlinked in the folder given (O_TMPFILE, or made and
// removed at once where the file system cannot do that) and disappears when the object goes,
// even when the process dies.
//
//   SpillFile spill;
//   if (!spill.Open(folder)) ...              // error() says why
//   spill.Append(bytes); ...; spill.PatchAt(0, header);
//   spill.ReadAll([&](std::span<const uint8_t> piece) { return out.Write(piece); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace orvel::system {

class SpillFile {
public:
    SpillFile() = default;
    ~SpillFile();
    SpillFile(SpillFile&& other) noexcept;
    SpillFile& operator=(SpillFile&& other) noexcept;
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Makes the file in `folder` (closing one open before). False with error() set when the
    // folder cannot take it.
    bool Open(const std::filesystem::path& folder);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // Appends the bytes (written in pieces of kBufferSize). A failed write is remembered:
    // Append, PatchAt and ReadAll then fail with error() set.
    bool Append(std::span<const uint8_t> bytes);
    // Overwrites bytes already appended.
    bool PatchAt(uint64_t offset, std::span<const uint8_t> bytes);
    // Bytes appended so far.
    uint64_t Size() const { return size_; }

    // Hands every byte back in order, in pieces of at most kBufferSize; stops (false) when
    // `sink` returns false or reading fails.
    bool ReadAll(const std::function<bool(std::span<const uint8_t>)>& sink);

    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

    static constexpr size_t kBufferSize = 256 * 1024;

private:
    bool Flush();
    bool Fail(int err);

    int fd_ = -1;
    std::vector<uint8_t> buffer_;  // appended bytes not yet written
    uint64_t size_ = 0;
    int error_ = 0;
};

}  // namespace orvel::system
