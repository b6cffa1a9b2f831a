/*
 * Implements ByteBuffer's little-endian writers and readers. Every multi-byte writer splits its
 * value into bytes, low byte first, and passes them through WriteBytes, which grows the vector and
 * advances the position. The Patch methods reuse WriteBytes by saving the position and restoring
 * it afterwards.
 */
#include "platform/storage/byte_buffer.h"

#include <algorithm>
#include <cstring>

namespace orvel::storage {

void ByteBuffer::WriteBytes(const void* data, size_t length) {
    // Example: writing 2 bytes at position 10 into a 4-byte buffer resizes it to 12 bytes, leaving
    // bytes 4 to 9 as zeros.
    const size_t end = position_ + length;
    if (end > bytes_.size()) {
        bytes_.resize(end);  // zero-fills any gap between the old end and the position
    }
    // Skips memcpy for zero length, since data() of an empty vector may be null.
    if (length > 0) {
        std::memcpy(bytes_.data() + position_, data, length);
    }
    position_ = end;
}

void ByteBuffer::WriteU16(uint16_t value) {
    // Low byte first: 0x1234 is stored as 0x34 then 0x12.
    const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    WriteBytes(b, 2);
}

void ByteBuffer::WriteU32(uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    WriteBytes(b, 4);
}

void ByteBuffer::WriteU64(uint64_t value) {
    // Low half first, so the whole 64-bit value stays little-endian.
    WriteU32(static_cast<uint32_t>(value));
    WriteU32(static_cast<uint32_t>(value >> 32));
}

void ByteBuffer::WriteZeros(size_t count) {
    const size_t end = position_ + count;
    if (end > bytes_.size()) {
        bytes_.resize(end);
    }
    // Unlike the resize above, this also zeroes bytes that already existed between the position
    // and the end.
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(end), uint8_t{0});
    position_ = end;
}

void ByteBuffer::WriteUtf16(std::u16string_view text) {
    for (char16_t c : text) {
        WriteU16(static_cast<uint16_t>(c));
    }
}

void ByteBuffer::PatchBytes(size_t offset, const void* data, size_t length) {
    const size_t saved = position_;
    // An offset past the end grows the buffer as a write would, but the caller's position still
    // comes back unchanged.
    position_ = offset;
    WriteBytes(data, length);
    position_ = saved;
}

void ByteBuffer::PatchU16(size_t offset, uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    PatchBytes(offset, b, 2);
}

void ByteBuffer::PatchU32(size_t offset, uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    PatchBytes(offset, b, 4);
}

void ByteBuffer::Resize(size_t size) {
    bytes_.resize(size);
    // Cutting below the position pulls it back to the new end; growing leaves it where it was.
    position_ = std::min(position_, size);
}

void ByteBuffer::Clear() {
    bytes_.clear();
    position_ = 0;
}

uint16_t ByteBuffer::ReadU16(size_t offset) const {
    // Out-of-range reads return 0 rather than failing, so a short buffer cannot be told apart from
    // a stored zero.
    if (offset + 2 > bytes_.size()) {
        return 0;
    }
    return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

uint32_t ByteBuffer::ReadU32(size_t offset) const {
    if (offset + 4 > bytes_.size()) {
        return 0;
    }
    return static_cast<uint32_t>(bytes_[offset]) |
           (static_cast<uint32_t>(bytes_[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes_[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes_[offset + 3]) << 24);
}

}  // namespace orvel::storage
