// Fonts of a printed page: the installed faces Helper may draw with, the choice of a face
// for each font a page creates (a LOGFONTW request), and one embedded PDF font per chosen
// face (Type0, Identity-H, a subset program and a ToUnicode map: pdf/embedded_font.h).
//
//   FontTable fonts(doc);
//   if (FontCacheRecord* f = fonts.MatchFont(LogFontW::Parse(bytes))) { ... f->pdfFont ... }
//   fonts.Finish();   // before the document is saved
//
// Only installed faces are used: fontconfig lists them, FreeType reads the few facts the
// choice and the text metrics need. Metric-compatible faces answer to the Windows names
// they stand in for ("Liberation Sans" is also "Arial").
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/pdf/document.h"
#include "platform/pdf/embedded_font.h"

namespace orvel::helper {

// The LOGFONTW of a font-creating record (92 bytes).
struct LogFontW {
    static constexpr size_t kBytes = 92;
    int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
    uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0, outPrecision = 0,
            clipPrecision = 0, quality = 0, pitchAndFamily = 0;
    std::u16string faceName;  // up to its NUL, at most 32 units

    // `bytes` must hold kBytes.
    static LogFontW Parse(std::span<const uint8_t> bytes);
    std::string FaceNameUtf8() const;
    bool operator==(const LogFontW&) const = default;
};

// One scalable face of an installed font file, with what the choice needs.
struct InstalledFontFace {
    std::filesystem::path file;
    int faceIndex = 0;
    std::string postScriptName;
    std::string familyName;
    std::string gdiName;  // the Windows face it stands in for, else the family
    int weight = 400;     // OS/2 weight class
    bool italic = false;
    bool fixedPitch = false;
    uint8_t family = 0;  // FF_ROMAN 0x10, FF_SWISS 0x20, FF_MODERN 0x30, ... 0 unknown
    int unitsPerEm = 1000;
    int winAscent = 0, winDescent = 0;  // font units; descent negative
    int avgCharWidth = -1;              // OS/2 xAvgCharWidth, -1 when none
    // Font units, 0 when the face does not give them: the underline's centre below the
    // baseline (negative) and its thickness; the strike-out's top above the baseline and
    // its thickness.
    int underlinePosition = 0, underlineThickness = 0;
    int strikeoutPosition = 0, strikeoutSize = 0;
    std::array<uint32_t, 2> codePages{};
    std::string vdmx;  // the raw VDMX table, empty when none
};

// The installed faces usable as font programs: TrueType and OpenType faces (Type 1 and
// bitmap faces are left out: they cannot be embedded as Type0 fonts here).
class SystemFontList {
public:
    // With an empty `config_file` the process's fontconfig setup is read.
    static SystemFontList Scan(const std::filesystem::path& config_file = {});
    // The process's list, scanned on first use.
    static const SystemFontList& Installed();

    const std::vector<InstalledFontFace>& faces() const { return faces_; }

private:
    std::vector<InstalledFontFace> faces_;
};

// The em size and the rows of a VDMX table for a GDI font height (positive: a cell
// height; negative: a character height). `em` 0 means no entry fits.
struct VdmxEntry {
    int em = 0;
    int yMax = 0, yMin = 0;
};
VdmxEntry LookupVdmx(std::string_view table, int height);

// A chosen face and its PDF font, shared by every font object that resolves to it.
struct FontCacheRecord {
    int usageCount = 0;  // characters drawn with it
    std::unique_ptr<pdf::EmbeddedFont> pdfFont;
    InstalledFontFace face;
    LogFontW request;  // height, escapement and orientation 0: the cache key

    // The glyph for a character code: through the face's symbol map (code | 0xF000) when
    // it has one, else its Unicode map; 0 when the face lacks the character.
    uint16_t GlyphForCode(char32_t code) const;
    // The character a code stands for: the code itself, except for the symbol face's
    // codes drawn with its stand-in (0x61 is alpha).
    char32_t TextForCode(char32_t code) const;
    // The character a glyph stands for (for text drawn by glyph index); 0 when unknown.
    char32_t CharForGlyph(uint16_t glyph) const;
    // MulDiv(avgCharWidth, em, unitsPerEm); -1 when unknown.
    int AverageWidth(int em) const;

    std::map<uint32_t, uint16_t> symbolMap;  // code -> glyph, faces with a symbol map only
    mutable std::map<uint16_t, char32_t> glyphChars;  // filled on first CharForGlyph
};

// The fonts of one document.
class FontTable {
public:
    explicit FontTable(pdf::Document& doc, const SystemFontList& installed = SystemFontList::Installed());
    ~FontTable();

    // The font for a request; null when no installed face can serve it (logged).
    FontCacheRecord* MatchFont(LogFontW request);
    // Writes the programs, widths and ToUnicode maps of the fonts used so far.
    void Finish();
    size_t size() const { return cache_.size(); }

private:
    const InstalledFontFace* ChooseFace(const LogFontW& request, const std::string& name) const;
    FontCacheRecord* Load(const InstalledFontFace& face, const LogFontW& key,
                          const std::string& name);

    pdf::Document& doc_;
    const SystemFontList& installed_;
    std::vector<std::unique_ptr<FontCacheRecord>> cache_;
    std::vector<std::pair<LogFontW, FontCacheRecord*>> requests_;  // the first cache level
};

}  // namespace orvel::helper
