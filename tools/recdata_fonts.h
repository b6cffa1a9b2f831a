// The font programs rendered into RecData.bin, one per known-font row that Debian's
// font packages can stand for.
#pragma once

#include <string>
#include <vector>

namespace orvel::tools {

struct RecDataFont {
    int font_id;                   // row of the known-font table
    std::string file;              // absolute path of the font program
    bool real;                     // the font itself, not a look-alike
    bool symbol_encoding = false;  // codes from the glyph names through the Symbol encoding
};

std::vector<RecDataFont> RecDataFonts();

}  // namespace orvel::tools
