/*
 * Builds the stream bytes of a standard hyperlink object for one UTF-8 target. MakeHyperlinkObject
 * converts the target to UTF-16 and uses HasUriScheme to decide whether it is a URL and whether it
 * is absolute. It then writes the class id, version, flags and display name, and passes the target
 * to WriteUrlMoniker or WriteFileMoniker for the moniker. Every write goes to one ByteBuffer,
 * whose bytes are returned.
 */
#include "platform/storage/hyperlink.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/storage/byte_buffer.h"
#include "platform/storage/text_encoding.h"

namespace orvel::storage {
namespace {

constexpr uint32_t kStreamVersion = 2;
constexpr uint16_t kFileMonikerEndServer = 0xFFFF;
constexpr uint16_t kFileMonikerVersion = 0xDEAD;
constexpr uint16_t kFileMonikerKeyValue = 3;

// A length-prefixed (characters with the terminator) NUL-terminated UTF-16 string.
void WriteHyperlinkString(ByteBuffer& out, std::u16string_view text) {
    // The count is in characters and includes the terminator, so "ab" gives 3.
    out.WriteU32(static_cast<uint32_t>(text.size() + 1));
    out.WriteUtf16(text);
    out.WriteU16(0);
}

void WriteUrlMoniker(ByteBuffer& out, std::u16string_view url) {
    kClsidUrlMoniker.WriteTo(out);
    // Unlike the display name, this length is in bytes with the terminator included, so "ab" gives
    // 6.
    out.WriteU32(static_cast<uint32_t>(2 * (url.size() + 1)));
    out.WriteUtf16(url);
    out.WriteU16(0);
}

void WriteFileMoniker(ByteBuffer& out, std::string_view path, std::u16string_view unicodePath) {
    kClsidFileMoniker.WriteTo(out);
    // File monikers hold Windows paths.
    std::string ansi = Utf8ToCodePage(path, 1252);
    std::replace(ansi.begin(), ansi.end(), '/', '\\');
    size_t parents = 0;  // leading "..\" parts count as anti-monikers
    // "../../docs/a.txt" becomes "docs\a.txt" with parents 2.
    while (ansi.rfind("..\\", 0) == 0) {
        ansi.erase(0, 3);
        ++parents;
    }
    out.WriteU16(static_cast<uint16_t>(parents));
    out.WriteU32(static_cast<uint32_t>(ansi.size() + 1));
    out.WriteBytes(ansi.data(), ansi.size());
    out.WriteU8(0);
    out.WriteU16(kFileMonikerEndServer);
    out.WriteU16(kFileMonikerVersion);
    out.WriteZeros(16 + 4);
    bool ascii = true;
    for (char c : path) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    // An all-ASCII path needs no Unicode extension, so its size is written as 0.
    if (ascii) {
        out.WriteU32(0);
        return;
    }
    // The wide path drops the same parents as the ANSI one, and each "../" or "..\" is three
    // UTF-16 units.
    std::u16string tail(unicodePath.substr(3 * parents));
    std::replace(tail.begin(), tail.end(), u'/', u'\\');
    // The extension's size counts its byte count (4 bytes), its key value (2 bytes) and the
    // characters.
    out.WriteU32(static_cast<uint32_t>(6 + 2 * tail.size()));
    out.WriteU32(static_cast<uint32_t>(2 * tail.size()));
    out.WriteU16(kFileMonikerKeyValue);
    out.WriteUtf16(tail);
}

}  // namespace

bool HasUriScheme(std::string_view target) {
    const size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon < 2 ||
        !std::isalpha(static_cast<unsigned char>(target[0]))) {
        return false;
    }
    for (size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(target[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> MakeHyperlinkObject(std::string_view target) {
    const auto wide = Utf8ToUtf16(target);
    if (target.empty() || !wide) {
        return {};
    }
    const bool url = HasUriScheme(target);
    // A target is absolute when it is a URL, starts with a slash or backslash, or starts with a
    // drive letter, a colon and a slash, as in "C:\a".
    const bool absolute =
        url || target.front() == '/' || target.front() == '\\' ||
        (target.size() > 2 && std::isalpha(static_cast<unsigned char>(target[0])) &&
         target[1] == ':' && (target[2] == '\\' || target[2] == '/'));

    ByteBuffer out;
    kClsidStdHyperlink.WriteTo(out);
    out.WriteU32(kStreamVersion);
    uint32_t flags = kHlinkHasMoniker | kHlinkSiteGaveDisplayName | kHlinkHasDisplayName;
    if (absolute) {
        flags |= kHlinkIsAbsolute;
    }
    out.WriteU32(flags);
    WriteHyperlinkString(out, *wide);  // display name
    if (url) {
        WriteUrlMoniker(out, *wide);
    } else {
        WriteFileMoniker(out, target, *wide);
    }
    return out.Bytes();
}

}  // namespace orvel::storage
