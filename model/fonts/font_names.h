// Font names: normalising the names PDF files give their fonts (subset tags, producer
// prefixes, encoding suffixes), reading the style words glued to a family, the TeX
// font names, the family aliases, and mapping a family to an installed font.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::model {

// True when the first n characters of text are all capitals A to Z.
bool IsUpperCaseTag(std::string_view text, std::size_t n);

// Removes trailing "+", ",", "-" and "_" characters.
void TrimFontNameSeparators(std::string& name);

// Rewrites a PDF font name in place: drops producer prefixes and subset tags ("ABCDEF+"),
// cuts at "~" and "*", drops encoding endings ("Identity-H", "+T42", ...) and, with
// `strip_mt_ps`, a final "MT" and then "PS".
void NormalizeFontName(std::string& name, bool strip_mt_ps);

// Consumes the style words it recognises from `style`: an exact style word ("B", "BI",
// ...) empties it; otherwise the first pattern in table order that occurs anywhere is
// removed and applied, repeatedly. Weight and stretch are set when the word gives one;
// the flags are only ever raised.
void MatchFontStyleSuffix(std::string& style, int& weight, int& stretch, bool& italic, bool& script,
                          bool& small_caps);

// The installed-font catalogue's reading of a face name: weight, stretch and italic from
// the words after its last separator.
void ParseFontStyleName(std::string_view name, int& weight, int& stretch, bool& italic);

// What a PDF font's base name says about the font.
struct FontNameInfo {
    std::string normalized_name;
    std::string family;
    // In/out: the font's values before the name is read; the name only overrides them.
    int weight = 0;
    int stretch = 0;
    bool bold = false;
    bool italic = false;
    bool script = false;
    bool small_caps = false;
    // From the TeX name rows.
    bool tex = false;
    bool serif = false;
    bool sans_serif = false;
    bool fixed_pitch = false;
    // Small-caps names seen, for the document's statistics counters (0 to 2).
    int small_caps_events = 0;
};

// Fills `info` from a PDF font's base name.
void ParseFontBaseName(std::string_view base_name, FontNameInfo& info);

// The family a family is known as when it is not installed (compared without case; the
// first matching row applies); null when the table has none.
const char* LookupFamilyAlias(std::string_view family);

// What a PDF font takes from a known-font row: weight, italic (angle not 0), PANOSE when
// the row has one, and the row's family in place of a family beginning "MSTT" or "TT".
struct KnownFontStyle {
    int weight = 0;
    bool italic = false;
    std::array<std::uint8_t, 10> panose{};
    std::string family;
};
bool ApplyKnownFont(int index, KnownFontStyle& font);

// --- Mapping a family to an installed font. --------------------------------------

// One answer of the installed-font catalogue.
struct InstalledFontMatch {
    std::string family;       // the family name the catalogue returns
    bool matched = false;     // an installed face was matched
    std::size_t face = 0;     // the catalogue's face, when matched
    std::string face_family;  // the family name of that face
};

class FontFamilyCatalogue {
public:
    virtual ~FontFamilyCatalogue() = default;
    // The best installed face for the family, or nothing when the family is unknown.
    virtual std::optional<InstalledFontMatch> FindBestFont(std::string_view family, int weight,
                                                           int stretch, bool italic,
                                                           bool non_regular) const = 0;
};

enum FontVariant { kRegularVariant = 0, kBoldVariant, kItalicVariant, kBoldItalicVariant };

struct FontVariantMatches {
    std::array<bool, 4> matched{};
    std::array<InstalledFontMatch, 4> fonts;
};

// Finds the installed font for one variant. The regular variant looks for the font's
// family (and replaces it by the catalogue's name for it); the others look for the
// family of the face the regular variant matched. Unknown families go through the
// alias table until the catalogue answers or no alias is left.
void MapFontFamily(int variant, int weight, bool italic, int stretch, std::string& family,
                   FontVariantMatches& matches, const FontFamilyCatalogue& catalogue);

}  // namespace orvel::model
