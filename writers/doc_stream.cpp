/*
 * Sends every append and patch either to an in-memory buffer or to a scratch file, depending on
 * whether the scratch file is open. After SpillTo succeeds, writes, patches, size and the final
 * read all go to the file, and Clear closes it and empties the buffer.
 */
#include "writers/doc_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvel::writers {

bool DocStream::SpillTo(const std::filesystem::path& folder) {
    if (spill_.IsOpen())
        return true;
    if (!spill_.Open(folder)) {
        // The bytes stay in memory, which is no failure of the stream.
        spill_.Close();
        return false;
    }
    // The memory bytes are copied first and only then released, so the file starts with everything
    // appended so far and later appends follow in order.
    spill_.Append(memory_.span());
    memory_ = doc::ByteBuffer{};
    return true;
}

void DocStream::Bytes(std::span<const uint8_t> bytes) {
    if (spill_.IsOpen())
        spill_.Append(bytes);
    else
        memory_.Bytes(bytes);
}

void DocStream::U8(uint32_t v) {
    const std::array<uint8_t, 1> b{static_cast<uint8_t>(v)};
    Bytes(b);
}

void DocStream::U16(uint32_t v) {
    const std::array<uint8_t, 2> b{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Bytes(b);
}

namespace {

std::array<uint8_t, 4> LittleEndian32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

}  // namespace

void DocStream::U32(uint32_t v) {
    Bytes(LittleEndian32(v));
}

void DocStream::Utf16(std::u16string_view text) {
    doc::ByteBuffer units;
    units.Utf16(text);
    Bytes(units);
}

void DocStream::Zeros(size_t n) {
    // A fixed 512-byte block of zeros is appended in pieces, so Zeros(1300) appends 512, 512 and
    // then 276 bytes.
    static constexpr std::array<uint8_t, 512> kZeros{};
    while (n > 0) {
        const size_t piece = std::min(n, kZeros.size());
        Bytes(std::span(kZeros.data(), piece));
        n -= piece;
    }
}

void DocStream::PadTo(size_t unit) {
    // With a size of 1030 and a unit of 512, rest is 6 and 506 zeros bring the size to 1536; unit
    // must not be zero.
    if (size_t rest = size() % unit)
        Zeros(unit - rest);
}

void DocStream::OverwriteAt(size_t pos, std::span<const uint8_t> bytes) {
    if (spill_.IsOpen())
        spill_.PatchAt(pos, bytes);
    else
        memory_.OverwriteAt(pos, bytes);
}

void DocStream::PatchU32(size_t pos, uint32_t v) {
    OverwriteAt(pos, LittleEndian32(v));
}

size_t DocStream::size() const {
    return spill_.IsOpen() ? static_cast<size_t>(spill_.Size()) : memory_.size();
}

bool DocStream::WriteTo(const std::function<bool(std::span<const uint8_t>)>& write) {
    if (spill_.IsOpen())
        return spill_.ReadAll(write);
    return write(memory_.span());
}

std::string DocStream::Error() const {
    if (!spill_.failed())
        return {};
    return std::string("the document's scratch file failed: ") + std::strerror(spill_.error());
}

void DocStream::Clear() {
    spill_.Close();
    memory_ = doc::ByteBuffer{};
}

}  // namespace orvel::writers
