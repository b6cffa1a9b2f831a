// Font programs for the font tests, made at test time from Debian's fonts with fontTools
// (tests/model/make_test_fonts.py), and a private fontconfig configuration.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace orvel::test {

inline const std::filesystem::path kLiberation2 = "/usr/share/fonts/truetype/liberation2";
inline const std::filesystem::path kUrwFonts = "/usr/share/fonts/opentype/urw-base35";

// True when /usr/bin/python3 can import fontTools.
inline bool HaveFontTools() {
    static const bool have =
        RunCommand({"/usr/bin/python3", "-c", "import fontTools.subset"}).exitCode == 0;
    return have;
}

// Runs make_test_fonts.py with the arguments; true on success.
inline bool MakeTestFont(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        "/usr/bin/python3", std::string(ORVEL_SOURCE_DIR) + "/tests/model/make_test_fonts.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = RunCommand(argv);
    if (result.exitCode != 0) {
        ADD_FAILURE() << "make_test_fonts.py failed: " << result.output;
    }
    return result.exitCode == 0;
}

// A fontconfig configuration that knows only the fonts in `font_dirs`, with its cache in
// `dir`, so results do not depend on the fonts of the machine.
inline std::filesystem::path WriteFontconfigFile(
    const std::filesystem::path& dir, const std::vector<std::filesystem::path>& font_dirs,
    const std::string& extra = {}) {
    std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    for (const auto& d : font_dirs) {
        xml += "  <dir>" + d.string() + "</dir>\n";
    }
    xml +=
        "  <cachedir>" + (dir / "fc-cache").string() + "</cachedir>\n" + extra + "</fontconfig>\n";
    const auto path = dir / "fonts.conf";
    WriteFileBytes(path, xml);
    return path;
}

}  // namespace orvel::test
