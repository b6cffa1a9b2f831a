// A property set (SummaryInformation, DocumentSummaryInformation) with string, FILETIME and
// 32-bit integer values, serialised in the published property-set stream format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/storage/guid.h"

namespace orvel::storage {

// Time in 100-nanosecond intervals since 1601-01-01 UTC.
using FileTime = uint64_t;

// The current time as a FileTime (0 when the clock cannot be read).
FileTime FileTimeNow();
// Seconds since 1970-01-01 UTC as a FileTime.
constexpr FileTime FileTimeFromUnixSeconds(int64_t seconds) {
    return static_cast<FileTime>((seconds + 11644473600LL) * 10000000LL);
}

// Code pages a property set can declare.
inline constexpr uint16_t kCodePageWindowsLatin1 = 1252;
inline constexpr uint16_t kCodePageUtf16 = 1200;
inline constexpr uint16_t kCodePageUtf8 = 65001;

// Property ids of SummaryInformation.
namespace summary {
inline constexpr uint32_t kTitle = 2;
inline constexpr uint32_t kSubject = 3;
inline constexpr uint32_t kAuthor = 4;
inline constexpr uint32_t kKeywords = 5;
inline constexpr uint32_t kComments = 6;
inline constexpr uint32_t kTemplate = 7;
inline constexpr uint32_t kLastAuthor = 8;
inline constexpr uint32_t kRevisionNumber = 9;
inline constexpr uint32_t kEditTime = 10;
inline constexpr uint32_t kLastPrinted = 11;
inline constexpr uint32_t kCreated = 12;
inline constexpr uint32_t kLastSaved = 13;
inline constexpr uint32_t kPageCount = 14;
inline constexpr uint32_t kWordCount = 15;
inline constexpr uint32_t kCharCount = 16;
inline constexpr uint32_t kAppName = 18;
inline constexpr uint32_t kSecurity = 19;
}  // namespace summary

// Property ids of DocumentSummaryInformation.
namespace docsummary {
inline constexpr uint32_t kCategory = 2;
inline constexpr uint32_t kLineCount = 5;
inline constexpr uint32_t kParagraphCount = 6;
inline constexpr uint32_t kManager = 14;
inline constexpr uint32_t kCompany = 15;
}  // namespace docsummary

class PropertySet {
public:
    PropertySet(const Guid& formatId, uint16_t codePage);

    const Guid& FormatId() const { return formatId_; }
    uint16_t CodePage() const { return codePage_; }

    // Each setter adds the property or replaces its value (keeping its place). Ids 0 and 1
    // (dictionary, code page) are reserved: the setters refuse them and return false.
    // Strings are UTF-8 and stored as VT_LPSTR in the set's code page; characters the code
    // page lacks become '?'. std::nullopt stores a null string (size 0, no characters).
    bool SetString(uint32_t id, std::optional<std::string_view> value);
    bool SetFileTime(uint32_t id, FileTime value);  // VT_FILETIME
    bool SetInt(uint32_t id, int32_t value);        // VT_I4
    size_t Count() const { return properties_.size(); }

    // The whole property-set stream: header, one section, the code page first, then the
    // properties in the order they were first set.
    std::vector<uint8_t> Serialize() const;

private:
    struct NullString {};
    using Value = std::variant<NullString, std::string, FileTime, int32_t>;
    struct Property {
        uint32_t id;
        Value value;
    };
    bool Set(uint32_t id, Value value);

    Guid formatId_;
    uint16_t codePage_;
    std::vector<Property> properties_;
};

}  // namespace orvel::storage
