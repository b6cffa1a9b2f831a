// The fonts installed on the machine, as fontconfig lists them, and the Windows faces
// that installed metric-compatible faces stand in for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::fonts {

// One face of one font file.
struct InstalledFace {
    std::filesystem::path file;
    int face_index = 0;
    std::vector<std::string> families;  // every family name fontconfig gives the face
    std::string style;
    std::string postscript_name;
    bool scalable = false;
    bool operator==(const InstalledFace&) const = default;
};

// Every face fontconfig knows, in fontconfig's order. With an empty `config_file` the
// process's configuration is read (FONTCONFIG_FILE is honoured); otherwise only the given
// configuration file, so that the result does not depend on the machine. Named instances
// of variable fonts are left out. An empty list when fontconfig cannot be set up.
std::vector<InstalledFace> ListInstalledFaces(const std::filesystem::path& config_file = {});

// A listing with what it depends on: the configuration files fontconfig read and their
// folders, the font folders it was told of and the ones it scanned below them, and the
// user's configuration and font places it would read were they there. While none of these
// changes (a folder changes when a file in it is added, removed or renamed), fontconfig
// lists the same faces: its own cache of each folder rests on the same folder times.
struct InstalledFaceListing {
    std::vector<InstalledFace> faces;
    std::vector<std::filesystem::path> sources;
    // What else the listing depends on: the configuration asked for, the environment that
    // places fontconfig's files, and fontconfig's version.
    std::string key;
};
InstalledFaceListing ListInstalledFacesWithSources(const std::filesystem::path& config_file = {});

// The key of a listing that ListInstalledFacesWithSources would make now, without asking
// fontconfig anything.
std::string InstalledFaceListingKey(const std::filesystem::path& config_file = {});

// The distinct font files of a face list, in order of first appearance.
std::vector<std::filesystem::path> FontFilesOf(const std::vector<InstalledFace>& faces);

// The distinct family names of a face list, in order of first appearance.
std::vector<std::string> FamiliesOf(const std::vector<InstalledFace>& faces);

// The names of a Windows face.
struct WindowsFaceNames {
    std::string family;           // "Arial"
    std::string postscript_name;  // "Arial-BoldMT"
    std::string full_name;        // "Arial Bold"
};

// The Windows face that an installed face is metric-compatible with: Liberation Sans,
// Sans Narrow, Serif and Mono for Arial, Arial Narrow, Times New Roman and Courier New,
// Carlito for Calibri, Caladea for Cambria, Standard Symbols PS for Symbol. Faces with
// no metric-compatible font (Wingdings, Webdings) have no stand-in. `family` is compared
// without case; `bold` and `italic` pick the style.
std::optional<WindowsFaceNames> WindowsFaceFor(std::string_view family, bool bold, bool italic);

// The installed family that stands in for a Windows family ("Times New Roman" ->
// "Liberation Serif"); null when none does.
const char* StandInFamilyFor(std::string_view windows_family);

}  // namespace orvel::fonts
