// A stream of a Word document while it is written (the WordDocument stream, the table
// stream): bytes are appended in order and a few are patched in place at the end (the File
// Information Block). The bytes go to a scratch file beside the output, so that the text and
// tables of a long document do not stay in memory; when no scratch file can be made they stay
// in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/system/spill_file.h"
#include "writers/doc_bytes.h"

namespace orvel::writers {

class DocStream {
public:
    // Sends the bytes from now on to a scratch file in `folder` (what was appended before
    // moves there too). False, with the bytes kept in memory, when the folder cannot take it.
    bool SpillTo(const std::filesystem::path& folder);
    bool IsSpilled() const { return spill_.IsOpen(); }

    void Bytes(std::span<const uint8_t> bytes);
    void Bytes(const doc::ByteBuffer& bytes) { Bytes(bytes.span()); }
    void U8(uint32_t v);
    void U16(uint32_t v);
    void U32(uint32_t v);
    void I16(int32_t v) { U16(static_cast<uint32_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // UTF-16 code units, little-endian, without terminator.
    void Utf16(std::u16string_view text);
    void Zeros(size_t n);
    // Appends zeros up to the next multiple of `unit` (nothing when already aligned).
    void PadTo(size_t unit);
    // Overwrites bytes already appended.
    void OverwriteAt(size_t pos, std::span<const uint8_t> bytes);
    // Overwrites the four bytes at `pos` with `v`, little-endian.
    void PatchU32(size_t pos, uint32_t v);
    size_t size() const;

    // Hands the whole stream to `write` in order; false (with Error() set) when the scratch
    // file failed at any point or `write` returned false.
    bool WriteTo(const std::function<bool(std::span<const uint8_t>)>& write);
    // Why the scratch file failed (empty when it did not).
    std::string Error() const;

    // Empties the stream and removes its scratch file.
    void Clear();

private:
    system::SpillFile spill_;
    doc::ByteBuffer memory_;
};

}  // namespace orvel::writers
