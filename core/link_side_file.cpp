#include "core/link_side_file.h"

#include <algorithm>
#include <cstring>

namespace orvel {
namespace {

constexpr size_t kColoursAt = 3 * HyperlinkRecord::kTextBytes;

std::string ReadField(std::span<const uint8_t> bytes, size_t at) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data() + at);
    const void* nul = std::memchr(begin, 0, HyperlinkRecord::kTextBytes);
    const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - begin)
                              : HyperlinkRecord::kTextBytes;
    return std::string(begin, length);
}

void WriteField(std::string& out, size_t at, const std::string& value) {
    const size_t n = std::min(value.size(), HyperlinkRecord::kTextBytes - 1);
    std::memcpy(out.data() + at, value.data(), n);
}

int32_t LoadI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void WriteI32(std::string& out, size_t at, int32_t v) { std::memcpy(out.data() + at, &v, 4); }

}  // namespace

std::string HyperlinkRecord::Serialize() const {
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

}  // namespace orvel
