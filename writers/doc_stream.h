// The WordDocument stream of a Word document while it is written: bytes are appended in
// order and a few are patched in place at the end (the File Information Block). The bytes go
// to a scratch file beside the output, so that the text of a long document does not stay in
// memory; when no scratch file can be made they stay in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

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
    void U16(uint32_t v);
    void Zeros(size_t n);
    // Appends zeros up to the next multiple of `unit` (nothing when already aligned).
    void PadTo(size_t unit);
    // Overwrites bytes already appended.
    void OverwriteAt(size_t pos, std::span<const uint8_t> bytes);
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
