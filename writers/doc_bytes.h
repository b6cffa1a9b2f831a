// Little-endian byte buffer used to build the Word document's streams and records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvel::writers::doc {

// An append-only byte vector that writes integers low byte first, with a few setters that patch
// bytes already written.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // Only the low 8 bits are kept: U8(0x1234) appends 0x34.
    void U8(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); }
    // Low byte first: U16(0x1234) appends 34 12; bits above 16 are dropped.
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    // U32(0x11223344) appends 44 33 22 11.
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    // Negative values go out as two's complement: I16(-2) appends FE FF.
    void I16(int32_t v) { U16(static_cast<uint32_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Bytes(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    void Bytes(const ByteBuffer& b) { Bytes(b.span()); }
    void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    // UTF-16 units, little-endian, without terminator.
    void Utf16(std::u16string_view s) {
        for (char16_t c : s)
            U16(c);
    }
    // Appends zeros up to the next multiple of `unit` (nothing when already aligned).
    void PadTo(size_t unit) {
        // E.g. size 10 and unit 4 leave rest 2, so 2 zeros are appended.
        if (size_t rest = bytes_.size() % unit)
            Zeros(unit - rest);
    }

    // Unlike OverwriteAt this never grows the buffer: at() throws std::out_of_range when pos + 1
    // is past the end.
    void PutU16At(size_t pos, uint32_t v) {
        bytes_.at(pos) = static_cast<uint8_t>(v);
        bytes_.at(pos + 1) = static_cast<uint8_t>(v >> 8);
    }
    void PutU32At(size_t pos, uint32_t v) {
        PutU16At(pos, v);
        PutU16At(pos + 2, v >> 16);
    }
    void OverwriteAt(size_t pos, std::span<const uint8_t> b) {
        // The buffer grows with zeros when the span runs past the end: size 4, pos 2 and 6 bytes
        // give size 8.
        if (bytes_.size() < pos + b.size())
            bytes_.resize(pos + b.size());
        std::copy(b.begin(), b.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(pos));
    }

    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    void clear() { bytes_.clear(); }
    void reserve(size_t n) { bytes_.reserve(n); }
    const uint8_t* data() const { return bytes_.data(); }
    std::span<const uint8_t> span() const { return bytes_; }
    const std::vector<uint8_t>& vector() const { return bytes_; }
    std::vector<uint8_t>& vector() { return bytes_; }
    uint8_t operator[](size_t i) const { return bytes_[i]; }
    bool operator==(const ByteBuffer& o) const = default;

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace orvel::writers::doc
