// EMF font and text records for the Helper tests, written into an EmfPage: a LOGFONTW
// font object, the DC's text settings, EMR_EXTTEXTOUTW (with or without advances) and
// EMR_SMALLTEXTOUT.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/helper/spool_builder.h"

namespace orvel::test {

struct LogFontSpec {
    std::u16string face = u"Arial";
    int32_t height = -100;  // character height in logical units (negative) or cell height
    int32_t weight = 400;
    bool italic = false;
    uint8_t charSet = 0;
    uint8_t pitchAndFamily = 0;
    int32_t escapement = 0;  // tenths of a degree
    int32_t width = 0;
    bool underline = false;
    bool strikeOut = false;
};

inline std::string LogFontBytes(const LogFontSpec& f) {
    std::string p;
    for (int32_t v : {f.height, f.width, f.escapement, f.escapement, f.weight})
        PutU32(p, static_cast<uint32_t>(v));
    p += static_cast<char>(f.italic ? 1 : 0);
    p += static_cast<char>(f.underline ? 1 : 0);
    p += static_cast<char>(f.strikeOut ? 1 : 0);
    p += static_cast<char>(f.charSet);
    p += std::string(3, '\0');  // precisions, quality
    p += static_cast<char>(f.pitchAndFamily);
    for (size_t i = 0; i < 32; ++i)
        PutU16(p, i < f.face.size() ? f.face[i] : 0);
    return p;
}

// EMR_EXTCREATEFONTINDIRECTW then EMR_SELECTOBJECT.
inline EmfPage& SelectFont(EmfPage& page, uint32_t handle, const LogFontSpec& f) {
    std::string p;
    PutU32(p, handle);
    p += LogFontBytes(f);
    page.Raw(82, p);
    return page.Add(37, {handle});
}

// EMR_SELECTOBJECT of a stock object (SYSTEM_FONT is 13, ANSI_FIXED_FONT 11, ...).
inline EmfPage& SelectStock(EmfPage& page, uint32_t index) {
    return page.Add(37, {0x80000000u | index});
}

inline EmfPage& TextColour(EmfPage& page, uint32_t bgr) { return page.Add(24, {bgr}); }
inline EmfPage& TextAlign(EmfPage& page, uint32_t align) { return page.Add(22, {align}); }
inline EmfPage& BackgroundMode(EmfPage& page, uint32_t mode) { return page.Add(18, {mode}); }

struct TextSpec {
    int32_t x = 0, y = 0;
    std::u16string text;
    std::vector<int32_t> dx;  // empty: no advance array
    uint32_t options = 0;
    std::array<int32_t, 4> rect{0, 0, -1, -1};
    uint32_t graphicsMode = 1;
};

// EMR_EXTTEXTOUTW: the characters (padded to 4 bytes), then the advances.
inline EmfPage& ExtTextOut(EmfPage& page, const TextSpec& t) {
    const uint32_t count = static_cast<uint32_t>(t.text.size());
    const uint32_t offString = 76;
    const uint32_t stringBytes = (count * 2 + 3) / 4 * 4;
    const uint32_t offDx = t.dx.empty() ? 0 : offString + stringBytes;
    std::string p;
    for (int i = 0; i < 4; ++i)
        PutU32(p, 0);  // bounds
    PutU32(p, t.graphicsMode);
    PutU32(p, 0x3F800000);  // exScale 1.0
    PutU32(p, 0x3F800000);  // eyScale 1.0
    PutU32(p, static_cast<uint32_t>(t.x));
    PutU32(p, static_cast<uint32_t>(t.y));
    PutU32(p, count);
    PutU32(p, offString);
    PutU32(p, t.options);
    for (int32_t v : t.rect)
        PutU32(p, static_cast<uint32_t>(v));
    PutU32(p, offDx);
    for (char16_t c : t.text)
        PutU16(p, c);
    while ((p.size() + 8) % 4)
        p += '\0';
    for (int32_t d : t.dx)
        PutU32(p, static_cast<uint32_t>(d));
    return page.Raw(84, p);
}

// EMR_SMALLTEXTOUT: 8-bit characters with ETO_SMALL_CHARS (0x200), the rectangle only
// without ETO_NO_RECT (0x100).
inline EmfPage& SmallTextOut(EmfPage& page, const TextSpec& t) {
    std::string p;
    PutU32(p, static_cast<uint32_t>(t.x));
    PutU32(p, static_cast<uint32_t>(t.y));
    PutU32(p, static_cast<uint32_t>(t.text.size()));
    PutU32(p, t.options);
    PutU32(p, t.graphicsMode);
    PutU32(p, 0x3F800000);
    PutU32(p, 0x3F800000);
    if (!(t.options & 0x100))
        for (int32_t v : t.rect)
            PutU32(p, static_cast<uint32_t>(v));
    for (char16_t c : t.text) {
        if (t.options & 0x200)
            p += static_cast<char>(c);
        else
            PutU16(p, c);
    }
    while ((p.size() + 8) % 4)
        p += '\0';
    return page.Raw(108, p);
}

}  // namespace orvel::test
