// The persistent form of a standard hyperlink object, as a drawing shape's hyperlink
// property holds it: the class id of the standard hyperlink followed by the published
// Hyperlink Object structure, with the target as display name and as moniker (a URL
// moniker for a target with a scheme such as "http:" or "mailto:", a file moniker
// otherwise).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/storage/guid.h"

namespace orvel::storage {

// Class id of the standard hyperlink object {79EAC9D0-BAF9-11CE-8C82-00AA004BA90B}.
inline constexpr Guid kClsidStdHyperlink{
    0x79EAC9D0, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
// URL moniker {79EAC9E0-BAF9-11CE-8C82-00AA004BA90B}.
inline constexpr Guid kClsidUrlMoniker{
    0x79EAC9E0, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
// File moniker {00000303-0000-0000-C000-000000000046}.
inline constexpr Guid kClsidFileMoniker{
    0x00000303, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Hyperlink Object flags.
inline constexpr uint32_t kHlinkHasMoniker = 0x01;
inline constexpr uint32_t kHlinkIsAbsolute = 0x02;
inline constexpr uint32_t kHlinkSiteGaveDisplayName = 0x04;
inline constexpr uint32_t kHlinkHasDisplayName = 0x10;

// The bytes for a UTF-8 target; empty for an empty target or one that is not valid UTF-8.
std::vector<uint8_t> MakeHyperlinkObject(std::string_view target);

// True when the target starts with a URI scheme ("http:", "mailto:"; one-letter drive
// prefixes such as "C:" do not count).
bool HasUriScheme(std::string_view target);

}  // namespace orvel::storage
