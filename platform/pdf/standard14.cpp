/*
 * Maps a PDF base font name to one of the 14 standard fonts and serves that font's metrics, read
 * from a URW AFM file. Standard14Name strips a subset tag, matches an exact standard name, or cuts
 * a style suffix and maps an alias family through StandardName. FindStandardFont resolves the
 * name, then under one mutex looks in a process-wide cache keyed by folder and standard name. On a
 * miss, StandardFontLoader parses the AFM file into a StandardFont, whose Glyph and Width lookups
 * then read the parsed glyph map.
 */
#include "platform/pdf/standard14.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/pdf/encoding.h"

namespace orvel::pdf {

namespace {

// One row per standard font; flags and weight are copied unchanged into the loaded StandardFont.
struct StandardFace {
    const char* name;
    const char* urw_file;  // without ".afm"
    int flags;             // FixedPitch 1, Serif 2, Symbolic 4, Nonsymbolic 32, Italic 64
    int weight;
};

constexpr StandardFace kFaces[] = {
    {"Courier", "NimbusMonoPS-Regular", 1 | 2 | 32, 400},
    {"Courier-Bold", "NimbusMonoPS-Bold", 1 | 2 | 32, 700},
    {"Courier-Oblique", "NimbusMonoPS-Italic", 1 | 2 | 32 | 64, 400},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic", 1 | 2 | 32 | 64, 700},
    {"Helvetica", "NimbusSans-Regular", 32, 400},
    {"Helvetica-Bold", "NimbusSans-Bold", 32, 700},
    {"Helvetica-Oblique", "NimbusSans-Italic", 32 | 64, 400},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic", 32 | 64, 700},
    {"Times-Roman", "NimbusRoman-Regular", 2 | 32, 400},
    {"Times-Bold", "NimbusRoman-Bold", 2 | 32, 700},
    {"Times-Italic", "NimbusRoman-Italic", 2 | 32 | 64, 400},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic", 2 | 32 | 64, 700},
    {"Symbol", "StandardSymbolsPS", 4, 400},
    {"ZapfDingbats", "D050000L", 4, 400},
};

// Alternative names, after the style suffix has been cut off (see below).
struct Family {
    const char* name;
    const char* standard_family;  // "Courier", "Helvetica", "Times", "Symbol", "ZapfDingbats"
};

// Matched only against the part of the name before the first ',' or '-', so entries must hold
// neither character to be reachable.
constexpr Family kFamilies[] = {
    {"Courier", "Courier"},        {"CourierNew", "Courier"},    {"CourierNewPS", "Courier"},
    {"CourierNewPSMT", "Courier"}, {"Helvetica", "Helvetica"},   {"Arial", "Helvetica"},
    {"ArialMT", "Helvetica"},      {"Times", "Times"},           {"Times-Roman", "Times"},
    {"TimesNewRoman", "Times"},    {"TimesNewRomanPS", "Times"}, {"TimesNewRomanPSMT", "Times"},
    {"Symbol", "Symbol"},          {"SymbolMT", "Symbol"},       {"ZapfDingbats", "ZapfDingbats"},
};

// Times spells its styles Roman/Italic; Courier and Helvetica use Oblique and the bare family for
// plain, e.g. ("Helvetica", true, true) gives "Helvetica-BoldOblique". Symbol and ZapfDingbats
// ignore both flags. Every result is a name in kFaces.
std::string StandardName(std::string_view family, bool bold, bool italic) {
    std::string f(family);
    if (f == "Symbol" || f == "ZapfDingbats")
        return f;
    if (f == "Times") {
        if (bold && italic)
            return "Times-BoldItalic";
        if (bold)
            return "Times-Bold";
        if (italic)
            return "Times-Italic";
        return "Times-Roman";
    }
    if (bold && italic)
        return f + "-BoldOblique";
    if (bold)
        return f + "-Bold";
    if (italic)
        return f + "-Oblique";
    return f;
}

// Non-numeric text gives 0. AFM's "C -1" for unencoded glyphs gives -1, which ReadCharMetrics
// keeps out of the encoding.
int ParseInt(const std::string& s) {
    return static_cast<int>(std::strtol(s.c_str(), nullptr, 10));
}

}  // namespace

// Trace: "ABCDEF+Arial,BoldMT" loses its tag, is no exact face, cuts to family "Arial" with style
// "BoldMT" → "Bold", maps to Helvetica and returns "Helvetica-Bold".
std::optional<std::string> Standard14Name(std::string_view base_font) {
    // A subset tag: six capitals and '+'.
    if (base_font.size() > 7 && base_font[6] == '+' &&
        std::all_of(base_font.begin(), base_font.begin() + 6,
                    [](char c) { return c >= 'A' && c <= 'Z'; })) {
        // The size check needs at least one character after the tag, so a bare "ABCDEF+" is left
        // whole.
        base_font.remove_prefix(7);
    }
    for (const auto& face : kFaces) {
        if (base_font == face.name)
            return std::string(face.name);
    }
    // Cut a style: ",Bold", ",Italic", ",BoldItalic", "-Bold", "-Italic",
    // "-BoldItalic", "-Oblique", "-BoldOblique", optionally followed by "MT".
    std::string name(base_font);
    bool bold = false;
    bool italic = false;
    // Everything after the first separator is the style, so "Foo-Bar-Bold" has style "Bar-Bold"
    // and is rejected.
    std::size_t cut = name.find_first_of(",-");
    if (cut != std::string::npos) {
        std::string style = name.substr(cut + 1);
        // The size test keeps a bare "MT" style from becoming empty; it stays "MT" and is rejected
        // below.
        if (style.size() > 2 && style.compare(style.size() - 2, 2, "MT") == 0) {
            style.resize(style.size() - 2);
        }
        if (style == "Bold") {
            bold = true;
        } else if (style == "Italic" || style == "Oblique") {
            italic = true;
        } else if (style == "BoldItalic" || style == "BoldOblique") {
            bold = italic = true;
        } else if (style != "Roman" && style != "Regular") {
            return std::nullopt;
        }
        // Without a separator the whole name is the family, e.g. "TimesNewRoman" gives
        // "Times-Roman".
        name.resize(cut);
    }
    for (const auto& family : kFamilies) {
        if (name == family.name)
            return StandardName(family.standard_family, bold, italic);
    }
    return std::nullopt;
}

// Used only when FindStandardFont is given an empty folder.
std::filesystem::path DefaultStandardFontFolder() {
    return "/usr/share/fonts/type1/urw-base35";
}

class StandardFontLoader {
public:
    // Returns null when the AFM file cannot be opened or yields no glyph metrics.
    static std::unique_ptr<StandardFont> Load(const StandardFace& face,
                                              const std::filesystem::path& folder) {
        auto font = std::make_unique<StandardFont>();
        font->name_ = face.name;
        font->afm_path_ = folder / (std::string(face.urw_file) + ".afm");
        font->flags_ = face.flags;
        font->weight_ = face.weight;
        std::ifstream in(font->afm_path_);
        if (!in)
            return nullptr;
        std::string line;
        bool in_metrics = false;
        int ascender = 0;
        int descender = 0;
        while (std::getline(in, line)) {
            // Dropping a trailing CR lets CRLF files compare keys and "true" exactly.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::istringstream words(line);
            std::string key;
            words >> key;
            // "C" lines count as glyph metrics only between these two keys, so other sections
            // cannot add glyphs.
            if (key == "StartCharMetrics") {
                in_metrics = true;
            } else if (key == "EndCharMetrics") {
                in_metrics = false;
            } else if (in_metrics && key == "C") {
                ReadCharMetrics(*font, line);
            } else if (key == "FontBBox") {
                words >> font->bbox_[0] >> font->bbox_[1] >> font->bbox_[2] >> font->bbox_[3];
            } else if (key == "CapHeight") {
                words >> font->cap_height_;
            } else if (key == "XHeight") {
                words >> font->x_height_;
            } else if (key == "Ascender") {
                words >> ascender;
            } else if (key == "Descender") {
                words >> descender;
            } else if (key == "ItalicAngle") {
                words >> font->italic_angle_;
            } else if (key == "IsFixedPitch") {
                std::string value;
                words >> value;
                font->fixed_pitch_ = value == "true";
            }
        }
        // A file without glyph metrics counts as a failed load.
        if (font->glyphs_.empty())
            return nullptr;
        // The URW files give no Ascender and Descender; the standard fonts'
        // own metrics take them from the top of "d" and the bottom of "p".
        if (ascender == 0) {
            // A zero (absent) value falls back to the glyph, or to the font bbox when the face
            // lacks that glyph.
            const StandardGlyph* d = font->Glyph("d");
            ascender = d ? d->bbox[3] : font->bbox_[3];
        }
        if (descender == 0) {
            const StandardGlyph* p = font->Glyph("p");
            descender = p ? p->bbox[1] : font->bbox_[1];
        }
        font->ascent_ = ascender;
        font->descent_ = descender;
        // Flag 4 is Symbolic. Symbolic faces keep the codes ReadCharMetrics recorded from the
        // file; text faces get the Standard encoding and ignore the file's codes.
        if (!(face.flags & 4)) {
            // Text fonts: the Standard encoding is their own.
            const EncodingTable& standard = EncodingGlyphNames(BaseEncoding::kStandard);
            for (int code = 0; code < 256; ++code) {
                if (standard[code])
                    font->builtin_[code] = standard[code];
            }
        }
        return font;
    }

private:
    // "C 32 ; WX 278 ; N space ; B 191 0 191 0 ;"
    static void ReadCharMetrics(StandardFont& font, const std::string& line) {
        // Fields are split at ';'. Without a "C" field the code stays -1 and the glyph gets no
        // encoding slot.
        int code = -1;
        std::string name;
        StandardGlyph glyph;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ';')) {
            std::istringstream words(field);
            std::string key;
            words >> key;
            if (key == "C") {
                std::string v;
                words >> v;
                code = ParseInt(v);
            } else if (key == "WX") {
                double w = 0;
                words >> w;
                // The width is truncated toward zero, e.g. 278.9 becomes 278.
                glyph.width = static_cast<int>(w);
            } else if (key == "N") {
                words >> name;
            } else if (key == "B") {
                words >> glyph.bbox[0] >> glyph.bbox[1] >> glyph.bbox[2] >> glyph.bbox[3];
            }
        }
        // A line without "N" adds nothing.
        if (name.empty())
            return;
        // For a duplicate name, emplace keeps the first metrics.
        font.glyphs_.emplace(name, glyph);
        // A later glyph with the same code overwrites the earlier name.
        if (code >= 0 && code < 256 && (font.flags_ & 4))
            font.builtin_[code] = name;
    }
};

// The returned pointer lives as long as the font; fonts in the cache live until the process ends.
const StandardGlyph* StandardFont::Glyph(std::string_view glyph) const {
    auto it = glyphs_.find(std::string(glyph));
    return it == glyphs_.end() ? nullptr : &it->second;
}

std::optional<int> StandardFont::Width(std::string_view glyph) const {
    const StandardGlyph* g = Glyph(glyph);
    if (!g)
        return std::nullopt;
    return g->width;
}

const StandardFont* FindStandardFont(std::string_view base_font,
                                     const std::filesystem::path& afm_folder) {
    auto standard = Standard14Name(base_font);
    if (!standard)
        return nullptr;
    // The key uses the folder's spelling, so two spellings of one folder load and cache
    // separately.
    std::filesystem::path folder = afm_folder.empty() ? DefaultStandardFontFolder() : afm_folder;
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::unique_ptr<StandardFont>> cache;
    // The lock is held through loading, so concurrent callers wait and each key's file is read
    // once.
    std::lock_guard lock(mutex);
    auto key = std::make_pair(folder.string(), *standard);
    if (auto it = cache.find(key); it != cache.end())
        return it->second.get();
    std::unique_ptr<StandardFont> font;
    // Standard14Name only returns names present in kFaces, so this loop finds exactly one face.
    for (const auto& face : kFaces) {
        if (*standard == face.name)
            font = StandardFontLoader::Load(face, folder);
    }
    const StandardFont* result = font.get();
    // The null is cached as well, so an unreadable file is not tried again for that folder.
    cache.emplace(key, std::move(font));  // a failure is remembered too
    return result;
}

}  // namespace orvel::pdf
