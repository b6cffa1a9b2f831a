#include "platform/fonts/installed_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace orvel::fonts {
namespace {

// The comparison ignores ASCII case and checks sizes first. The cast to unsigned char keeps bytes
// above 127 valid arguments for tolower.
bool IEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// These deleters let unique_ptr release each fontconfig object with its matching destroy function.
struct ConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

// A configuration of our own, so the caller's lookups never share state with the
// process's current configuration while another thread changes it.
std::unique_ptr<FcConfig, ConfigDeleter> LoadConfig(const std::filesystem::path& config_file) {
    // An empty path loads the default configuration and builds its font list. A null result means
    // no faces are listed.
    if (config_file.empty()) {
        return std::unique_ptr<FcConfig, ConfigDeleter>(FcInitLoadConfigAndFonts());
    }
    std::unique_ptr<FcConfig, ConfigDeleter> config(FcConfigCreate());
    if (!config) {
        return nullptr;
    }
    const std::string file = config_file.string();
    // FcTrue asks fontconfig to report parse errors. If parsing or building fails, the function
    // returns null, and the unique_ptr destroys the partly built configuration.
    if (!FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()),
                              FcTrue) ||
        !FcConfigBuildFonts(config.get())) {
        return nullptr;
    }
    return config;
}

// The Windows faces and the installed families that stand in for them. Rows list the
// regular, bold, italic and bold italic PostScript and full names.
struct StandIn {
    const char* installed_family;
    const char* windows_family;
    const char* postscript[4];
    const char* full[4];
};

// Each row is indexed by style = bold + 2 * italic, which matches the regular, bold, italic and
// bold italic order. The Symbol row has only a regular face, so its styled lookups return nothing.
constexpr StandIn kStandIns[] = {
    {"Liberation Sans",
     "Arial",
     {"ArialMT", "Arial-BoldMT", "Arial-ItalicMT", "Arial-BoldItalicMT"},
     {"Arial", "Arial Bold", "Arial Italic", "Arial Bold Italic"}},
    {"Liberation Sans Narrow",
     "Arial Narrow",
     {"ArialNarrow", "ArialNarrow-Bold", "ArialNarrow-Italic", "ArialNarrow-BoldItalic"},
     {"Arial Narrow", "Arial Narrow Bold", "Arial Narrow Italic", "Arial Narrow Bold Italic"}},
    {"Liberation Serif",
     "Times New Roman",
     {"TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT", "TimesNewRomanPS-ItalicMT",
      "TimesNewRomanPS-BoldItalicMT"},
     {"Times New Roman", "Times New Roman Bold", "Times New Roman Italic",
      "Times New Roman Bold Italic"}},
    {"Liberation Mono",
     "Courier New",
     {"CourierNewPSMT", "CourierNewPS-BoldMT", "CourierNewPS-ItalicMT",
      "CourierNewPS-BoldItalicMT"},
     {"Courier New", "Courier New Bold", "Courier New Italic", "Courier New Bold Italic"}},
    {"Carlito",
     "Calibri",
     {"Calibri", "Calibri-Bold", "Calibri-Italic", "Calibri-BoldItalic"},
     {"Calibri", "Calibri Bold", "Calibri Italic", "Calibri Bold Italic"}},
    {"Caladea",
     "Cambria",
     {"Cambria", "Cambria-Bold", "Cambria-Italic", "Cambria-BoldItalic"},
     {"Cambria", "Cambria Bold", "Cambria Italic", "Cambria Bold Italic"}},
    {"Standard Symbols PS",
     "Symbol",
     {"SymbolMT", nullptr, nullptr, nullptr},
     {"Symbol", nullptr, nullptr, nullptr}},
};

// The environment fontconfig finds its configuration and the user's fonts by.
constexpr const char* kFontconfigEnvironment[] = {
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME",
};

std::string Env(const char* name) {
    // An unset variable and an empty one give the same text.
    const char* v = std::getenv(name);
    return v ? v : "";
}

void AddStrings(FcStrList* list, std::vector<std::filesystem::path>& out) {
    // A null list is accepted. Otherwise the list is read to the end and then freed with
    // FcStrListDone, so the caller must not use it afterwards.
    if (!list) {
        return;
    }
    while (FcChar8* s = FcStrListNext(list)) {
        out.emplace_back(reinterpret_cast<const char*>(s));
    }
    FcStrListDone(list);
}

// What a listing made with `config` depends on (see InstalledFaceListing).
std::vector<std::filesystem::path> SourcesOf(FcConfig* config, bool processConfig) {
    std::vector<std::filesystem::path> sources;
    std::vector<std::filesystem::path> configFiles;
    AddStrings(FcConfigGetConfigFiles(config), configFiles);
    for (const auto& file : configFiles) {
        sources.push_back(file);
        // The folder of each configuration file is recorded too, so a file added next to one of
        // them counts as a source.
        sources.push_back(file.parent_path());  // a configuration file added beside it
    }
    AddStrings(FcConfigGetConfigDirs(config), sources);  // also the ones that do not exist
    AddStrings(FcConfigGetFontDirs(config), sources);    // with the folders below them
    // This flag is true only when the listing uses the default configuration (see
    // ListInstalledFacesWithSources).
    if (processConfig) {
        // The user's configuration that the system's includes when it is there.
        const std::string home = Env("HOME");
        std::string configHome = Env("XDG_CONFIG_HOME");
        if (configHome.empty() && !home.empty()) {
            // When XDG_CONFIG_HOME is unset, the folder falls back to ~/.config, as fontconfig
            // does.
            configHome = home + "/.config";
        }
        if (!configHome.empty()) {
            sources.emplace_back(configHome + "/fontconfig");
            sources.emplace_back(configHome + "/fontconfig/fonts.conf");
            sources.emplace_back(configHome + "/fontconfig/conf.d");
        }
        if (!home.empty()) {
            sources.emplace_back(home + "/.fonts.conf");
            sources.emplace_back(home + "/.fonts.conf.d");
        }
    }
    // Sorting and removing duplicates drops folders shared by several configuration files and
    // makes the list repeatable.
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    return sources;
}

std::vector<InstalledFace> ListFaces(FcConfig* config) {
    std::vector<InstalledFace> faces;
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    // The object set names the properties the listing returns and is terminated by nullptr.
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(FcObjectSetBuild(
        FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, FC_SCALABLE, nullptr));
    if (!pattern || !objects) {
        return faces;
    }
    // An empty pattern matches every font in the configuration.
    std::unique_ptr<FcFontSet, FontSetDeleter> set(
        FcFontList(config, pattern.get(), objects.get()));
    if (!set) {
        return faces;
    }
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) {
            continue;
        }
        int index = 0;
        // A face without an index keeps 0.
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // Values above 0xFFFF carry a named-instance number in their upper 16 bits, following
        // FreeType's face-index convention.
        if (index < 0 || index > 0xFFFF) {
            continue;  // a named instance of a variable font
        }
        InstalledFace face;
        face.file = reinterpret_cast<const char*>(file);
        face.face_index = index;
        FcChar8* text = nullptr;
        // Every family name fontconfig holds for the face is collected, reading indices 0, 1, 2
        // and so on until the lookup stops matching.
        for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &text) == FcResultMatch; ++n) {
            face.families.emplace_back(reinterpret_cast<const char*>(text));
        }
        if (FcPatternGetString(font, FC_STYLE, 0, &text) == FcResultMatch) {
            face.style = reinterpret_cast<const char*>(text);
        }
        if (FcPatternGetString(font, FC_POSTSCRIPT_NAME, 0, &text) == FcResultMatch) {
            face.postscript_name = reinterpret_cast<const char*>(text);
        }
        FcBool scalable = FcFalse;
        // A face that does not report scalability counts as not scalable.
        FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
        face.scalable = scalable == FcTrue;
        faces.push_back(std::move(face));
    }
    // fontconfig lists faces in no particular order; sort so that scans are repeatable.
    std::stable_sort(faces.begin(), faces.end(), [](const auto& a, const auto& b) {
        // Paths compare as paths. The stable sort keeps fontconfig's order among faces with the
        // same file and index.
        return a.file != b.file ? a.file < b.file : a.face_index < b.face_index;
    });
    return faces;
}

}  // namespace

std::vector<InstalledFace> ListInstalledFaces(const std::filesystem::path& config_file) {
    const auto config = LoadConfig(config_file);
    // A configuration that fails to load gives an empty list, the same as having no fonts.
    return config ? ListFaces(config.get()) : std::vector<InstalledFace>{};
}

std::string InstalledFaceListingKey(const std::filesystem::path& config_file) {
    // The key includes the environment values only when the default configuration is used, because
    // an explicit file does not depend on them.
    std::string key = "fontconfig " + std::to_string(FcGetVersion()) + "\n";
    key += "config " + config_file.string() + "\n";
    if (config_file.empty()) {
        for (const char* name : kFontconfigEnvironment) {
            key += std::string(name) + "=" + Env(name) + "\n";
        }
    }
    return key;
}

InstalledFaceListing ListInstalledFacesWithSources(const std::filesystem::path& config_file) {
    InstalledFaceListing listing;
    listing.key = InstalledFaceListingKey(config_file);
    const auto config = LoadConfig(config_file);
    // On failure, the listing still carries its key but has no faces and no sources.
    if (!config) {
        return listing;
    }
    listing.faces = ListFaces(config.get());
    listing.sources = SourcesOf(config.get(), config_file.empty());
    return listing;
}

std::vector<std::filesystem::path> FontFilesOf(const std::vector<InstalledFace>& faces) {
    // A machine has thousands of font files: the ones seen are looked up by their bytes,
    // not searched for in the list.
    std::vector<std::filesystem::path> files;
    // The views point into the faces' own paths, which stay unchanged while this runs. The first
    // occurrence of each file keeps its place.
    std::unordered_set<std::string_view> seen;
    seen.reserve(faces.size());
    for (const auto& face : faces) {
        if (seen.insert(face.file.native()).second) {
            files.push_back(face.file);
        }
    }
    return files;
}

std::vector<std::string> FamiliesOf(const std::vector<InstalledFace>& faces) {
    std::vector<std::string> families;
    for (const auto& face : faces) {
        for (const auto& family : face.families) {
            // A linear search keeps families in first-seen order.
            if (std::find(families.begin(), families.end(), family) == families.end()) {
                families.push_back(family);
            }
        }
    }
    return families;
}

std::optional<WindowsFaceNames> WindowsFaceFor(std::string_view family, bool bold, bool italic) {
    for (const auto& row : kStandIns) {
        if (!IEquals(family, row.installed_family)) {
            continue;
        }
        // For example, bold and italic give 3, which selects "Arial-BoldItalicMT" and "Arial Bold
        // Italic" in the Arial row.
        const int style = (bold ? 1 : 0) + (italic ? 2 : 0);
        // A missing style returns nothing at once; later rows are not tried.
        if (!row.postscript[style]) {
            return std::nullopt;
        }
        return WindowsFaceNames{row.windows_family, row.postscript[style], row.full[style]};
    }
    return std::nullopt;
}

const char* StandInFamilyFor(std::string_view windows_family) {
    for (const auto& row : kStandIns) {
        // The first row whose Windows family matches without regard to case wins. For example,
        // "arial" gives "Liberation Sans".
        if (IEquals(windows_family, row.windows_family)) {
            return row.installed_family;
        }
    }
    return nullptr;
}

}  // namespace orvel::fonts
