// A growable byte buffer with a write position and little-endian writers. It is the body of
// every compound-file stream and the scratch buffer of the binary writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvel::storage {

class ByteBuffer {
public:
    // Writes at the current position, overwriting what is there and growing the buffer as
    // needed; the position moves past the bytes. A position past the end is filled with
    // zeros first.
    void WriteBytes(const void* data, size_t length);
    void WriteBytes(std::span<const uint8_t> bytes) { WriteBytes(bytes.data(), bytes.size()); }
    void WriteU8(uint8_t value) { WriteBytes(&value, 1); }
    void WriteU16(uint16_t value);
    void WriteU32(uint32_t value);
    void WriteI16(int16_t value) { WriteU16(static_cast<uint16_t>(value)); }
    void WriteI32(int32_t value) { WriteU32(static_cast<uint32_t>(value)); }
    void WriteU64(uint64_t value);
    void WriteZeros(size_t count);
    // UTF-16 code units, little-endian, without terminator.
    void WriteUtf16(std::u16string_view text);

    // Overwrites bytes at `offset` without moving the position (grows the buffer if needed).
    void PatchU16(size_t offset, uint16_t value);
    void PatchU32(size_t offset, uint32_t value);
    void PatchBytes(size_t offset, const void* data, size_t length);

    size_t Position() const { return position_; }
    void Seek(size_t position) { position_ = position; }
    void SeekEnd() { position_ = bytes_.size(); }
    size_t Size() const { return bytes_.size(); }
    bool Empty() const { return bytes_.empty(); }

    // Cuts or zero-extends the buffer; the position is kept within it.
    void Resize(size_t size);
    void Clear();

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::span<const uint8_t> View() const { return bytes_; }

    // Reads back (for patches that depend on what was written, and for tests).
    uint16_t ReadU16(size_t offset) const;
    uint32_t ReadU32(size_t offset) const;

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

}  // namespace orvel::storage
