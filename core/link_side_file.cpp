/*
 * Converts hyperlink records to and from the side file's fixed layout, and finds the side file of
 * a print job. A record is three NUL-padded 1000-byte text fields followed by six 32-bit words in
 * host byte order. The file is a 32-bit count followed by the records. ReadLinkSideFile checks the
 * file's size against its count before any record is parsed. LinkSideFilePath keeps the name
 * inside the temporary folder, and FindLinkSideFile accepts only a regular file owned by the
 * effective user.
 */
#include "core/link_side_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/paths.h"

namespace orvel {
namespace {

// The six words start right after the three text fields, at byte 3000; their 24 bytes bring a
// record to kBytes (3024).
constexpr size_t kColoursAt = 3 * HyperlinkRecord::kTextBytes;

std::string ReadField(std::span<const uint8_t> bytes, size_t at) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data() + at);
    // The search is bounded by the field, so a field without a NUL ends at its 1000th byte instead
    // of running into the next field.
    const void* nul = std::memchr(begin, 0, HyperlinkRecord::kTextBytes);
    const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - begin)
                              : HyperlinkRecord::kTextBytes;
    return std::string(begin, length);
}

void WriteField(std::string& out, size_t at, const std::string& value) {
    // At most 999 bytes are copied. The output is zero-filled beforehand, so each field keeps at
    // least one NUL after its text.
    const size_t n = std::min(value.size(), HyperlinkRecord::kTextBytes - 1);
    std::memcpy(out.data() + at, value.data(), n);
}

// memcpy reads the word at any alignment, in host byte order, matching WriteI32.
int32_t LoadI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void WriteI32(std::string& out, size_t at, int32_t v) { std::memcpy(out.data() + at, &v, 4); }

}  // namespace

std::string HyperlinkRecord::Serialize() const {
    // Zero-filling supplies both the field padding and the terminators that WriteField relies on.
    std::string out(kBytes, '\0');
    WriteField(out, 0, text);
    WriteField(out, kTextBytes, address);
    WriteField(out, 2 * kTextBytes, name);
    const int32_t words[] = {originalColour, markerColour,         internal,
                             targetOwner,    targetOriginalColour, targetMarkerColour};
    for (size_t i = 0; i < std::size(words); ++i)
        WriteI32(out, kColoursAt + 4 * i, words[i]);
    return out;
}

HyperlinkRecord HyperlinkRecord::Parse(std::span<const uint8_t> bytes) {
    HyperlinkRecord r;
    // A span shorter than a record yields a default record instead of reading past its end.
    if (bytes.size() < kBytes)
        return r;
    r.text = ReadField(bytes, 0);
    r.address = ReadField(bytes, kTextBytes);
    r.name = ReadField(bytes, 2 * kTextBytes);
    const uint8_t* w = bytes.data() + kColoursAt;
    // Colours are 24-bit: the high byte would make a colour no text is ever drawn in.
    r.originalColour = LoadI32(w) & 0xFFFFFF;
    r.markerColour = LoadI32(w + 4) & 0xFFFFFF;
    r.internal = LoadI32(w + 8);
    r.targetOwner = LoadI32(w + 12);
    r.targetOriginalColour = LoadI32(w + 16) & 0xFFFFFF;
    r.targetMarkerColour = LoadI32(w + 20) & 0xFFFFFF;
    return r;
}

std::string SerializeLinkSideFile(const std::vector<HyperlinkRecord>& records) {
    std::string out(4, '\0');
    WriteI32(out, 0, static_cast<int32_t>(records.size()));
    for (const HyperlinkRecord& r : records)
        out += r.Serialize();
    return out;
}

std::optional<std::vector<HyperlinkRecord>> ReadLinkSideFile(const std::string& path,
                                                             std::string* why) {
    auto refuse = [&](const std::string& reason) -> std::optional<std::vector<HyperlinkRecord>> {
        if (why)
            *why = "Link file " + path + " is refused: " + reason;
        return std::nullopt;
    };
    std::error_code ec;
    // The size and the stream are obtained separately. If either fails, the job has no side file:
    // an empty list, not a refusal.
    const auto size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in)
        return std::vector<HyperlinkRecord>{};
    // The size cap is checked before the buffer is allocated, so a huge file is never loaded.
    if (size > kMaxLinkSideFileBytes)
        return refuse(std::to_string(size) + " bytes is more than a link file holds.");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read, or a file too small to hold the count, is refused.
    if (static_cast<uint64_t>(in.gcount()) != size || size < 4)
        return refuse("it could not be read or holds no count.");
    // The count is widened to 64 bits so that the negative test and the comparison are exact.
    // Example: 6052 bytes with count 2 passes (4 + 2 * 3024); 6053 bytes fails on the remainder.
    const int64_t count = LoadI32(bytes.data());
    const uint64_t held = (size - 4) / HyperlinkRecord::kBytes;
    if (count < 0 || static_cast<uint64_t>(count) != held ||
        (size - 4) % HyperlinkRecord::kBytes != 0)
        return refuse("its count " + std::to_string(count) + " does not match its " +
                      std::to_string(size) + " bytes (" + std::to_string(held) + " records).");
    std::vector<HyperlinkRecord> records;
    records.reserve(static_cast<size_t>(count));
    for (size_t i = 0; i < static_cast<size_t>(count); ++i)
        records.push_back(HyperlinkRecord::Parse(
            std::span(bytes).subspan(4 + i * HyperlinkRecord::kBytes, HyperlinkRecord::kBytes)));
    return records;
}

std::string LinkSideFilePath(const std::string& documentName) {
    // Both separators count: the name is a Windows document title as often as a path.
    const size_t slash = documentName.find_last_of("/\\");
    const std::string name =
        slash == std::string::npos ? documentName : documentName.substr(slash + 1);
    // An empty name, "." or ".." would name the folder itself or its parent, so none of them gives
    // a path.
    if (name.empty() || name == "." || name == "..")
        return {};
    // Example: "C:\Docs\report.docx" keeps "report.docx", which then takes the ".tmp" extension
    // inside the temporary folder.
    return AppendPath(TempFolder(), RenameExtension(name, ".tmp"));
}

std::string FindLinkSideFile(const std::string& documentName) {
    const std::string path = LinkSideFilePath(documentName);
    // lstat reports a symbolic link as itself, so a link fails the S_ISREG test instead of being
    // followed.
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
        return {};
    return path;
}

}  // namespace orvel
