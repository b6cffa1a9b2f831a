/*
 * Builds the list of font files for rows of a known-font table. Rows from 32 onward map, in order,
 * to the Computer Modern Type 1 files. A fixed set of other rows maps to free look-alike faces.
 * RecDataFonts emits one RecDataFont per entry, joining a folder constant and a file name into the
 * path. Its third field is true for the Computer Modern entries and false for the look-alikes, and
 * the fourth is given only for look-alikes, true just for the symbol row.
 */
#include "tools/recdata_fonts.h"

#include <cctype>
#include <utility>

namespace orvel::tools {
namespace {

// texlive-base: the Type 1 versions of the Computer Modern fonts (AMS / Blue Sky).
constexpr const char* kCm = "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/";
// Only the smaller cmex sizes come from this folder; cmex10 stays with the other fonts in kCm.
constexpr const char* kCmExtra =
    "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cmextra/";
constexpr const char* kLiberation2 = "/usr/share/fonts/truetype/liberation2/";
constexpr const char* kLiberation = "/usr/share/fonts/truetype/liberation/";
constexpr const char* kCrosextra = "/usr/share/fonts/truetype/crosextra/";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kUrw = "/usr/share/fonts/opentype/urw-base35/";

// Rows 32..109 of the known-font table, in order: the Computer Modern fonts.
constexpr const char* kComputerModern[] = {
    "cmb10",    "cmbsy10",  "cmbx10",   "cmbx12",  "cmbx5",    "cmbx6",   "cmbx7",  "cmbx8",
    "cmbx9",    "cmbxsl10", "cmbxti10", "cmcsc10", "cmdunh10", "cmex10",  "cmex7",  "cmex8",
    "cmex9",    "cmff10",   "cmfi10",   "cmfib8",  "cminch",   "cmitt10", "cmmi10", "cmmi12",
    "cmmi5",    "cmmi6",    "cmmi7",    "cmmi8",   "cmmi9",    "cmmib10", "cmr10",  "cmr12",
    "cmr17",    "cmr5",     "cmr6",     "cmr7",    "cmr8",     "cmr9",    "cmsl10", "cmsl12",
    "cmsl8",    "cmsl9",    "cmsltt10", "cmss10",  "cmss12",   "cmss17",  "cmss8",  "cmss9",
    "cmssbx10", "cmssdc10", "cmssi10",  "cmssi12", "cmssi17",  "cmssi8",  "cmssi9", "cmssq8",
    "cmssqi8",  "cmsy10",   "cmsy5",    "cmsy6",   "cmsy7",    "cmsy8",   "cmsy9",  "cmtcsc10",
    "cmtex10",  "cmtex8",   "cmtex9",   "cmti10",  "cmti12",   "cmti7",   "cmti8",  "cmti9",
    "cmtt10",   "cmtt12",   "cmtt8",    "cmtt9",   "cmu10",    "cmvtt10",
};
// Rows follow from position: the 78 names take rows 32 to 109, so inserting or removing a name
// shifts every later row.
constexpr int kFirstComputerModernRow = 32;
// Must stay equal to the Standard Symbols row in kLookAlikes, the only entry whose fourth field is
// true.
constexpr int kSymbolRow = 174;

// font_id is the table row. The path is folder and file joined without a separator, so each folder
// constant ends with a slash.
struct LookAlike {
    int font_id;
    const char* folder;
    const char* file;
};

// Rows whose font Debian does not ship, rendered from the closest free face: the
// metric-compatible clones (Liberation for Arial and Times New Roman, Carlito for Calibri,
// Caladea for Cambria), the URW clones of the PostScript faces (Nimbus Sans for Helvetica,
// P052 for Palatino, URW Bookman, Standard Symbols for Symbol) and DejaVu Sans for Verdana.
constexpr LookAlike kLookAlikes[] = {
    {3, kLiberation2, "LiberationSans-Regular.ttf"},
    {4, kLiberation2, "LiberationSans-Bold.ttf"},
    {5, kLiberation2, "LiberationSans-BoldItalic.ttf"},
    {6, kLiberation2, "LiberationSans-Italic.ttf"},
    {7, kLiberation, "LiberationSansNarrow-Regular.ttf"},
    {8, kLiberation, "LiberationSansNarrow-Bold.ttf"},
    {9, kLiberation, "LiberationSansNarrow-BoldItalic.ttf"},
    {10, kLiberation, "LiberationSansNarrow-Italic.ttf"},
    {13, kUrw, "URWBookman-Light.otf"},
    {14, kUrw, "URWBookman-Demi.otf"},
    {15, kUrw, "URWBookman-DemiItalic.otf"},
    {16, kUrw, "URWBookman-LightItalic.otf"},
    {17, kCrosextra, "Carlito-Regular.ttf"},
    {18, kCrosextra, "Carlito-Bold.ttf"},
    {19, kCrosextra, "Carlito-Italic.ttf"},
    {20, kCrosextra, "Carlito-BoldItalic.ttf"},
    {24, kCrosextra, "Caladea-BoldItalic.ttf"},
    {25, kCrosextra, "Caladea-Bold.ttf"},
    {26, kCrosextra, "Caladea-Italic.ttf"},
    {27, kCrosextra, "Caladea-Regular.ttf"},
    {143, kUrw, "NimbusSans-Bold.otf"},
    {145, kUrw, "NimbusSans-BoldItalic.otf"},
    {150, kUrw, "NimbusSansNarrow-Bold.otf"},
    {151, kUrw, "NimbusSansNarrow-BoldOblique.otf"},
    {155, kUrw, "NimbusSansNarrow-Oblique.otf"},
    {157, kUrw, "NimbusSansNarrow-Regular.otf"},
    {164, kUrw, "NimbusSans-Italic.otf"},
    {165, kUrw, "NimbusSans-Regular.otf"},
    {167, kUrw, "P052-Roman.otf"},
    {168, kUrw, "P052-Bold.otf"},
    {169, kUrw, "P052-BoldItalic.otf"},
    {170, kUrw, "P052-Italic.otf"},
    {174, kUrw, "StandardSymbolsPS.otf"},
    {181, kLiberation2, "LiberationSerif-Regular.ttf"},
    {182, kLiberation2, "LiberationSerif-Bold.ttf"},
    {183, kLiberation2, "LiberationSerif-BoldItalic.ttf"},
    {184, kLiberation2, "LiberationSerif-Italic.ttf"},
    {216, kDejaVu, "DejaVuSans.ttf"},
    {217, kDejaVu, "DejaVuSans-Bold.ttf"},
    {218, kDejaVu, "DejaVuSans-Oblique.ttf"},
    {219, kDejaVu, "DejaVuSans-BoldOblique.ttf"},
};

}  // namespace

// Computer Modern entries come first in row order, then the look-alikes in table order. The list
// is not sorted by row overall, and rows named in neither table get no entry.
std::vector<RecDataFont> RecDataFonts() {
    std::vector<RecDataFont> fonts;
    int row = kFirstComputerModernRow;
    for (const char* name : kComputerModern) {
        // name[4] is the character after "cmex": '1' for cmex10, which stays in cm; "cmex8" gives
        // kCmExtra + "cmex8.pfb".
        const bool extra = std::string_view(name).starts_with("cmex") && name[4] != '1';
        // "cmb10" takes row 32, "cmbsy10" row 33, and so on to "cmvtt10" at row 109.
        fonts.push_back({row++, std::string(extra ? kCmExtra : kCm) + name + ".pfb", true});
    }
    for (const auto& f : kLookAlikes) {
        fonts.push_back(
            {f.font_id, std::string(f.folder) + f.file, false, f.font_id == kSymbolRow});
    }
    return fonts;
}

}  // namespace orvel::tools
