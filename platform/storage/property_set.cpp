/*
 * Holds a property set's properties and writes them as a property-set stream with a single
 * section. Set and its typed wrappers keep the properties in the order they were first set, and
 * replace a value in place. Serialize writes the section into its own buffer and patches each id
 * and offset into a table reserved up front. It then wraps the section in the stream header, which
 * carries the format id and the section's offset.
 */
#include "platform/storage/property_set.h"

#include <chrono>

#include "platform/storage/byte_buffer.h"
#include "platform/storage/text_encoding.h"

namespace orvel::storage {
namespace {

constexpr uint16_t kByteOrderMark = 0xFFFE;
// Written by Windows on Win32 (OS kind 2, version 6); readers ignore it.
constexpr uint32_t kSystemIdentifier = 0x00020006;
constexpr uint32_t kPidCodePage = 1;

constexpr uint16_t kVtI2 = 0x0002;
constexpr uint16_t kVtI4 = 0x0003;
constexpr uint16_t kVtLpstr = 0x001E;
constexpr uint16_t kVtFiletime = 0x0040;

void PadTo4(ByteBuffer& out) {
    while (out.Size() % 4 != 0) {
        out.WriteU8(0);
    }
}

}  // namespace

FileTime FileTimeNow() {
    using namespace std::chrono;
    const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
    // Moving the epoch from 1970 to 1601 adds 11644473600 seconds in 100-ns ticks, so the Unix
    // epoch becomes 116444736000000000.
    const int64_t ticks = since1970.count() / 100 + 11644473600LL * 10000000LL;
    return ticks > 0 ? static_cast<FileTime>(ticks) : 0;
}

PropertySet::PropertySet(const Guid& formatId, uint16_t codePage)
    : formatId_(formatId), codePage_(codePage) {}

bool PropertySet::Set(uint32_t id, Value value) {
    // Ids 0 and 1 are refused, since Serialize writes the code page itself as id 1.
    if (id <= kPidCodePage) {
        return false;
    }
    for (Property& p : properties_) {
        if (p.id == id) {
            p.value = std::move(value);
            return true;
        }
    }
    properties_.push_back({id, std::move(value)});
    return true;
}

bool PropertySet::SetString(uint32_t id, std::optional<std::string_view> value) {
    if (!value) {
        return Set(id, NullString{});
    }
    return Set(id, std::string(*value));
}

bool PropertySet::SetFileTime(uint32_t id, FileTime value) {
    return Set(id, value);
}

bool PropertySet::SetInt(uint32_t id, int32_t value) {
    return Set(id, value);
}

std::vector<uint8_t> PropertySet::Serialize() const {
    // The section first, with offsets relative to its start.
    ByteBuffer section;
    // The count has one entry more than properties_, for the code page, which is written first.
    const uint32_t count = static_cast<uint32_t>(properties_.size() + 1);
    section.WriteU32(0);  // size, patched below
    section.WriteU32(count);
    const size_t table = section.Position();
    // Each table entry is an id and an offset, 8 bytes. With two properties the table spans bytes
    // 8 to 32, and the first value starts at 32.
    section.WriteZeros(8 * count);

    auto beginValue = [&](size_t index, uint32_t id, uint16_t type) {
        section.PatchU32(table + 8 * index, id);
        // Offsets come from the section buffer's own position, so they are relative to the
        // section's start.
        section.PatchU32(table + 8 * index + 4, static_cast<uint32_t>(section.Position()));
        section.WriteU16(type);
        section.WriteU16(0);
    };

    beginValue(0, kPidCodePage, kVtI2);
    section.WriteU16(codePage_);
    // The type, its padding and the 2-byte code page make 6 bytes, which are padded to 8.
    PadTo4(section);

    size_t index = 1;
    for (const Property& p : properties_) {
        if (std::holds_alternative<NullString>(p.value)) {
            beginValue(index, p.id, kVtLpstr);
            section.WriteU32(0);  // a null string has no characters, not even a terminator
        } else if (const auto* s = std::get_if<std::string>(&p.value)) {
            beginValue(index, p.id, kVtLpstr);
            std::string bytes = Utf8ToCodePage(*s, codePage_);
            // The size that follows counts bytes including the terminator, which is two zero bytes
            // for UTF-16.
            bytes.append(codePage_ == kCodePageUtf16 ? 2 : 1, '\0');
            section.WriteU32(static_cast<uint32_t>(bytes.size()));
            section.WriteBytes(bytes.data(), bytes.size());
        } else if (const auto* t = std::get_if<FileTime>(&p.value)) {
            beginValue(index, p.id, kVtFiletime);
            section.WriteU64(*t);
        } else if (const auto* i = std::get_if<int32_t>(&p.value)) {
            beginValue(index, p.id, kVtI4);
            section.WriteI32(*i);
        }
        PadTo4(section);
        ++index;
    }
    // The size field is filled in only after every value and its padding are written.
    section.PatchU32(0, static_cast<uint32_t>(section.Size()));

    ByteBuffer out;
    out.WriteU16(kByteOrderMark);
    out.WriteU16(0);  // version
    out.WriteU32(kSystemIdentifier);
    Guid{}.WriteTo(out);  // class id
    out.WriteU32(1);      // one section
    formatId_.WriteTo(out);
    // The header written so far is 44 bytes, so the section starts at offset 48.
    out.WriteU32(static_cast<uint32_t>(out.Position() + 4));  // the section follows
    out.WriteBytes(section.View());
    return out.Bytes();
}

}  // namespace orvel::storage
