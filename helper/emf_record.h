// One EMF record as the handlers see it: the whole record (8-byte head, then the
// parameters), little-endian. Every read is checked against the record's length, so a
// record shorter than its parameters is refused instead of read past.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace orvel::helper {

class EmfRecord {
public:
    explicit EmfRecord(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint32_t type() const { return U32(0).value_or(0); }
    size_t size() const { return bytes_.size(); }
    std::span<const uint8_t> bytes() const { return bytes_; }

    // True when `count` bytes from `offset` lie inside the record.
    bool Has(size_t offset, size_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    std::optional<uint32_t> U32(size_t offset) const { return Read<uint32_t>(offset); }
    std::optional<int32_t> I32(size_t offset) const { return Read<int32_t>(offset); }
    std::optional<float> F32(size_t offset) const { return Read<float>(offset); }

    template <typename T>
    std::optional<T> Read(size_t offset) const {
        if (!Has(offset, sizeof(T)))
            return std::nullopt;
        T v;
        std::memcpy(&v, bytes_.data() + offset, sizeof(T));
        return v;
    }

private:
    std::span<const uint8_t> bytes_;
};

// The EMR_ name of a record type for the log ("error" for 0, 69 and unknown types).
std::string_view EmfRecordName(uint32_t type);

// Little-endian reads from a byte buffer the caller has checked.
inline uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int32_t LoadI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int16_t LoadI16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint16_t LoadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace orvel::helper
