// The catalogue of the fonts installed on the machine: every scalable face of the font
// files fontconfig knows, read with FreeType, whose family fontconfig also offers, plus
// the Windows faces (Arial, Times New Roman, Courier New, Calibri, Cambria, Symbol, ...)
// under their own names where an installed metric-compatible face stands in for them.
// PDF fonts are matched against it (FindBestFont) and non-embedded fonts find their
// program file in it (FindFontFileByName).
//
// One instance serves the whole process (InstalledFonts()). Scans build a new catalogue
// aside and publish it at once, under a lock that every lookup also takes, so a lookup
// running while another thread scans sees either the old or the new catalogue, whole.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/fonts/font_names.h"

namespace orvel::model {

// One family the system offers: its name and the name without spaces.
struct FONTNAME {
    std::string face_name;
    std::string face_name_no_spaces;
};

// One installed face. A field added here is also stored by the face cache
// (installed_face_cache.cpp, whose format number then changes).
struct WINDOWS_FONT {
    std::string postscript_name;  // empty when the face has none
    std::string full_name;        // the SFNT full name from a Macintosh record; may be empty
    std::string full_name_no_spaces;
    std::string family;  // the SFNT family, else FreeType's family name
    std::string gdi_family_no_spaces;
    std::filesystem::path file;
    int face_index = 0;
    int ascender = 0;  // font units
    int descender = 0;
    int win_ascent = -1;   // OS/2 usWinAscent, else the ascender
    int win_descent = -1;  // minus OS/2 usWinDescent, else the descender
    int units_per_em = 0;
    int glyph_count = 0;
    std::array<std::uint8_t, 10> panose{};
    bool italic_by_angle = false;
    bool italic_by_style = false;
    bool bold_by_style = false;
    int weight = 0;
    int width_class = 5;
    int charset = 1;  // Windows charset; 1 = default
    std::array<std::uint32_t, 4> unicode_ranges{};
    std::array<std::uint32_t, 2> codepage_ranges{};
    std::int32_t revision = 0;  // the font revision of the SFNT head table, 16.16

    bool operator==(const WINDOWS_FONT&) const = default;
};

struct FontFileRef {
    std::filesystem::path file;
    int face_index = 0;
};

class CFontEnumerator : public FontFamilyCatalogue {
public:
    // With an empty `fontconfig_file` the process's fontconfig configuration is used;
    // otherwise only that configuration file. With a `face_cache_file`, what scans read from
    // font files is kept there, and a later scan (in this or another process) reads only
    // the files that are new or changed (model/fonts/installed_face_cache.h).
    explicit CFontEnumerator(std::filesystem::path fontconfig_file = {},
                             std::filesystem::path face_cache_file = {});
    ~CFontEnumerator() override;
    CFontEnumerator(const CFontEnumerator&) = delete;
    CFontEnumerator& operator=(const CFontEnumerator&) = delete;

    // Builds the catalogue; does nothing while it holds any font. Returns the number of
    // fonts in the catalogue afterwards.
    std::size_t ScanInstalledFonts();
    // Builds the catalogue again even when it holds fonts (fonts were installed or
    // removed); lookups keep answering from the old catalogue until the new one is whole.
    std::size_t Rescan();
    void ClearFonts();

    // The best installed face for a family or face name; the chosen face's family, or
    // nothing. `matched` is set and `font` filled when a face was chosen.
    std::optional<std::string> FindBestFont(std::string_view name, int weight, int stretch,
                                            bool italic, bool non_regular, bool& matched,
                                            WINDOWS_FONT& font) const;
    // The family-mapping view of the same search; `face` is the index of the chosen face
    // in fonts() (valid until the catalogue is scanned again).
    std::optional<InstalledFontMatch> FindBestFont(std::string_view family, int weight, int stretch,
                                                   bool italic, bool non_regular) const override;

    // The file of the first face whose PostScript name is exactly `postscript_name`.
    std::optional<FontFileRef> FindFontFileByName(std::string_view postscript_name) const;

    // A copy of the catalogue and of the family list, in order.
    std::vector<WINDOWS_FONT> fonts() const;
    std::vector<FONTNAME> families() const;
    std::size_t font_count() const;
    // How many font files the last scan opened with FreeType (the others came from the
    // face cache).
    std::size_t files_read_by_last_scan() const { return files_read_.load(); }
    // False when the last scan took its listing of the installed faces from the face cache
    // instead of asking fontconfig.
    bool listed_by_fontconfig_in_last_scan() const { return listed_by_fontconfig_.load(); }

    // Every scalable face of one font file (faces whose family is not offered included).
    static std::vector<WINDOWS_FONT> ReadFontFileFaces(const std::filesystem::path& file);

private:
    struct Catalogue {
        std::vector<FONTNAME> families;
        std::vector<WINDOWS_FONT> fonts;
    };
    Catalogue BuildCatalogue() const;
    static const WINDOWS_FONT* FindBest(const Catalogue& cat, std::string_view name, int weight,
                                        int stretch, bool italic, bool non_regular);
    std::shared_ptr<const Catalogue> Snapshot() const;

    std::filesystem::path fontconfig_file_;
    std::filesystem::path face_cache_file_;
    mutable std::atomic<std::size_t> files_read_{0};
    mutable std::atomic<bool> listed_by_fontconfig_{false};
    std::mutex scan_lock_;                 // one scan at a time
    mutable std::shared_mutex data_lock_;  // guards `catalogue_`
    std::shared_ptr<const Catalogue> catalogue_;
};

// The process-wide catalogue, on the process's fontconfig configuration, with its face
// cache in the user's cache folder.
CFontEnumerator& InstalledFonts();
// "<cache folder>/orvel-pdf-creator-pro/installed-faces-<program file name>".
std::filesystem::path DefaultFaceCacheFile();

}  // namespace orvel::model
