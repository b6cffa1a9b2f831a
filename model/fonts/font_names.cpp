/*
 * Turns raw font names into a family name plus style attributes, and maps a family onto an
 * installed font. NormalizeFontName strips subset tags, known prefixes and endings.
 * ParseFontBaseName and ParseFontStyleName then cut separated segments off the end and read style
 * words from them through MatchFontStyleSuffix and the style tables. MapFontFamily takes a family,
 * follows the alias table until the catalogue finds a font, and records one match per variant, the
 * regular variant first. Every table is searched from its top, so an earlier row wins over a later
 * one.
 */
#include "model/fonts/font_names.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "model/fonts/known_fonts.h"

namespace orvel::model {
namespace {

// One style word and what it sets: a weight, a stretch and three flags that can only be switched
// on, never off.
struct StyleWord {
    const char* word;
    int weight;   // applied when above 0
    int stretch;  // applied when not 0
    bool italic;
    bool script;
    bool small_caps;
};

// Style texts compared whole and case-sensitively. A hit consumes the entire text and ends the
// match, so a bare B gives weight 700 and never reaches the pattern table.
constexpr StyleWord kExactStyleWords[] = {
    {"R", 0, 0, false, false, false}, {"BI", 700, 0, true, false, false},
    {"O", 0, 0, true, false, false},  {"NBI", 700, 3, true, false, false},
    {"I", 0, 0, true, false, false},  {"B", 700, 0, false, false, false},
};

// Searched in this order: longer words come before the words they contain.
// clang-format off
constexpr StyleWord kStylePatterns[] = {
    {"SC900", 0, 0, false, false, false},
    {"SC700", 0, 0, false, false, false},
    {"Swash", 0, 0, false, false, false},
    {"Caption", 0, 0, false, false, false},
    {"Capt", 0, 0, false, false, false},
    {"Capitals", 0, 0, false, false, false},
    {"Outline", 0, 0, false, false, false},
    {"Titling", 0, 0, false, false, false},
    {"LF", 0, 0, false, false, false},
    {"Tilt", 0, 0, false, false, false},
    {"Alternates", 0, 0, false, false, false},
    {"Alternate", 0, 0, false, false, false},
    {"Alt", 0, 0, false, false, false},
    {"Display", 0, 0, false, false, false},
    {"Disp", 0, 0, false, false, false},
    {"Subh", 0, 0, false, false, false},
    {"SquaredCaps", 0, 0, false, false, false},
    {"Rounded", 0, 0, false, false, false},
    {"Thirteen", 0, 0, false, false, false},
    {"Eighteen", 0, 0, false, false, false},
    {"Nineteen", 0, 0, false, false, false},
    {"Twenty", 0, 0, false, false, false},
    {"Twent1", 0, 0, false, false, false},
    {"Thirty", 0, 0, false, false, false},
    {"Sixty", 0, 0, false, false, false},
    {"One", 0, 0, false, false, false},
    {"Two", 0, 0, false, false, false},
    {"Three", 0, 0, false, false, false},
    {"Four", 0, 0, false, false, false},
    {"Five", 0, 0, false, false, false},
    {"Six", 0, 0, false, false, false},
    {"Seven", 0, 0, false, false, false},
    {"Eight", 0, 0, false, false, false},
    {"Nine", 0, 0, false, false, false},
    {"AB", 0, 0, false, false, false},
    {"BC", 0, 0, false, false, false},
    {"90ms-RKSJ-H", 0, 0, false, false, false},
    {"W3H", 0, 0, false, false, false},
    {"W3", 0, 0, false, false, false},
    {"W4", 0, 0, false, false, false},
    {"W5", 0, 0, false, false, false},
    {"Basic", 0, 0, false, false, false},
    {"OsF", 0, 0, false, false, false},
    {"DTC", 0, 0, false, false, false},
    {"ORB2", 0, 0, false, false, false},
    {"Typewriter", 0, 0, false, false, false},
    {"ent", 0, 0, false, false, false},
    {"Ent", 0, 0, false, false, false},
    {"Text", 0, 0, false, false, false},
    {"Fill", 0, 0, false, false, false},
    {"Forms", 0, 0, false, false, false},
    {"Fraction", 0, 0, false, false, false},
    {"Gothic", 0, 0, false, false, false},
    {"Greco", 0, 0, false, false, false},
    {"Figures", 0, 0, false, false, false},
    {"Design", 0, 0, false, false, false},
    {"Baroque", 0, 0, false, false, false},
    {"Bars", 0, 0, false, false, false},
    {"Adobe", 0, 0, false, false, false},
    {"Andante", 0, 0, false, false, false},
    {"Headline", 0, 0, false, false, false},
    {"Cursive", 0, 0, false, false, false},
    {"Contour", 0, 0, false, false, false},
    {"Dakota", 0, 0, false, false, false},
    {"Extension", 0, 0, false, false, false},
    {"Sketch", 0, 0, false, false, false},
    {"Solid", 0, 0, false, false, false},
    {"Angle", 0, 0, false, false, false},
    {"Fine", 0, 0, false, false, false},
    {"Symbols", 0, 0, false, false, false},
    {"Symbol", 0, 0, false, false, false},
    {"Expert", 0, 0, false, false, false},
    {"UpDown", 0, 0, false, false, false},
    {"Upright", 0, 0, false, false, false},
    {"BT", 0, 0, false, false, false},
    {"US", 0, 0, false, false, false},
    {"Arrows", 0, 0, false, false, false},
    {"Shadow", 0, 0, false, false, false},
    {"NewYork", 0, 0, false, false, false},
    {"Tape", 0, 0, false, false, false},
    {"RCL", 0, 0, false, false, false},
    {"ThCnO", 100, 3, true, false, false},
    {"ThCn", 100, 3, false, false, false},
    {"BdCnO", 700, 3, true, false, false},
    {"UltraCondensed", 0, 1, false, false, false},
    {"UltraCond", 0, 1, false, false, false},
    {"SmallCaps", 0, 0, false, false, true},
    {"Smallcaps", 0, 0, false, false, true},
    {"SmCp", 0, 0, false, false, true},
    {"SmCaps", 0, 0, false, false, true},
    {"SC", 0, 0, false, false, true},
    {"Caps", 0, 0, false, false, true},
    {"Slanted", 0, 0, true, false, false},
    {"Slant_167", 0, 0, true, false, false},
    {"B5", 500, 0, false, false, false},
    {"B6", 600, 0, false, false, false},
    {"B7i", 700, 0, true, false, false},
    {"B7", 700, 0, false, false, false},
    {"B8", 800, 0, false, false, false},
    {"B9", 900, 0, false, false, false},
    {"BetterBlack", 900, 0, false, false, false},
    {"BetterBlac1", 900, 0, false, false, false},
    {"ExtraBlack", 1000, 0, false, false, false},
    {"ExtBlack", 1000, 0, false, false, false},
    {"XBlk", 1000, 0, false, false, false},
    {"ExtraLight", 200, 0, false, false, false},
    {"UltraBlack", 900, 0, false, false, false},
    {"UltraLight", 200, 0, false, false, false},
    {"UltraLig", 200, 0, false, false, false},
    {"UltLt", 200, 0, false, false, false},
    {"ExtraBold", 800, 0, false, false, false},
    {"Extrabold", 800, 0, false, false, false},
    {"ExtraBd", 800, 0, false, false, false},
    {"Exbold", 800, 0, false, false, false},
    {"XBold", 800, 0, false, false, false},
    {"XBd", 800, 0, false, false, false},
    {"UltraBold", 800, 0, false, false, false},
    {"DemiBold", 600, 0, false, false, false},
    {"SemiBold", 600, 0, false, false, false},
    {"SemiBd", 600, 0, false, false, false},
    {"Semibold", 600, 0, false, false, false},
    {"SemBol", 600, 0, false, false, false},
    {"Super", 900, 0, false, false, false},
    {"Heavy", 900, 0, false, false, false},
    {"Heav", 900, 0, false, false, false},
    {"Hv", 900, 0, false, false, false},
    {"Black", 900, 0, false, false, false},
    {"Blac1", 900, 0, false, false, false},
    {"Blac", 900, 0, false, false, false},
    {"Bld", 700, 0, false, false, false},
    {"Blk", 900, 0, false, false, false},
    {"Bl", 900, 0, false, false, false},
    {"Smbd", 600, 0, false, false, false},
    {"Demi", 600, 0, false, false, false},
    {"Dem", 600, 0, false, false, false},
    {"Dm", 600, 0, false, false, false},
    {"Medium", 500, 0, false, false, false},
    {"Mediu1", 500, 0, false, false, false},
    {"Medi", 500, 0, false, false, false},
    {"Med", 500, 0, false, false, false},
    {"Mdm", 500, 0, false, false, false},
    {"Md", 500, 0, false, false, false},
    {"[BOLD]", 700, 0, false, false, false},
    {"Bold", 700, 0, false, false, false},
    {"Bol", 700, 0, false, false, false},
    {"Bd", 700, 0, false, false, false},
    {"Normal", 400, 0, false, false, false},
    {"Book", 400, 0, false, false, false},
    {"Boo1", 400, 0, false, false, false},
    {"Bk", 400, 0, false, false, false},
    {"Regular", 400, 0, false, false, false},
    {"Regula1", 400, 0, false, false, false},
    {"regular", 400, 0, false, false, false},
    {"Plain", 400, 0, false, false, false},
    {"Regu", 400, 0, false, false, false},
    {"Reg", 400, 0, false, false, false},
    {"Light", 300, 0, false, false, false},
    {"Ligh", 300, 0, false, false, false},
    {"Lgt", 300, 0, false, false, false},
    {"Lt", 300, 0, false, false, false},
    {"Thin", 100, 0, false, false, false},
    {"Ultra", 900, 0, false, false, false},
    {"Fat", 1000, 0, false, false, false},
    {"Italic", 0, 0, true, false, false},
    {"Itali1", 0, 0, true, false, false},
    {"Ital", 0, 0, true, false, false},
    {"Itl", 0, 0, true, false, false},
    {"Ita", 0, 0, true, false, false},
    {"It", 0, 0, true, false, false},
    {"Oblique", 0, 0, true, false, false},
    {"Ob1", 0, 0, true, false, false},
    {"Obl", 0, 0, true, false, false},
    {"Roman", 0, 0, false, false, false},
    {"Roma", 0, 0, false, false, false},
    {"Rmn", 0, 0, false, false, false},
    {"Script", 0, 0, false, true, false},
    {"Scr", 0, 0, false, true, false},
    {"Compact", 0, 0, false, false, false},
    {"SemiCn", 0, 0, false, false, false},
    {"SemiExt", 0, 6, false, false, false},
    {"ExtraCompressed", 0, 1, false, false, false},
    {"ExtraComp", 0, 1, false, false, false},
    {"XComp", 0, 1, false, false, false},
    {"XCp", 0, 1, false, false, false},
    {"Compressed", 0, 2, false, false, false},
    {"Comp", 0, 2, false, false, false},
    {"Cmpr", 0, 2, false, false, false},
    {"Cp", 0, 2, false, false, false},
    {"ExtraCondensed", 0, 2, false, false, false},
    {"ExtraCond", 0, 2, false, false, false},
    {"ExtraCn", 0, 2, false, false, false},
    {"Condensed", 0, 3, false, false, false},
    {"Condense1", 0, 3, false, false, false},
    {"Cond", 0, 3, false, false, false},
    {"Con1", 0, 3, false, false, false},
    {"Cnd", 0, 3, false, false, false},
    {"Cd", 0, 3, false, false, false},
    {"Cn", 0, 3, false, false, false},
    {"Expa", 0, 7, false, false, false},
    {"Exp", 0, 7, false, false, false},
    {"Extra", 0, 0, false, false, false},
    {"Extended", 0, 7, false, false, false},
    {"Exte", 0, 7, false, false, false},
    {"Ext", 0, 7, false, false, false},
    {"Ex", 0, 7, false, false, false},
    {"Narrow", 0, 3, false, false, false},
    {"Wide", 0, 0, false, false, false},
};
// clang-format on

struct TexName {
    // Lower-case fragment searched for anywhere in the lower-cased family. When it is found, the
    // flags and stretch of its row replace the parsed values.
    const char* substring;
    bool serif;
    bool sans_serif;
    bool bold;
    bool italic;
    bool fixed_pitch;
    bool small_caps;
    int stretch;
};

// The first row whose substring occurs in the lower-cased family applies.
// clang-format off
constexpr TexName kTexNames[] = {
    {"cmbxsl", true, false, true, true, false, false, 7},
    {"cmbxti", true, false, true, true, false, false, 7},
    {"cmbx", true, false, true, false, false, false, 7},
    {"cmb", true, false, true, false, false, false, 5},
    {"cmcsc", true, false, false, false, false, true, 5},
    {"cmdunh", true, false, false, false, false, false, 5},
    {"cmff", true, false, false, true, false, false, 5},
    {"cmfib", true, false, true, false, false, false, 5},
    {"cmfi", true, false, false, true, false, false, 5},
    {"cminch", false, true, true, false, false, false, 5},
    {"cmitt", true, false, false, true, true, false, 5},
    {"cmmib", true, false, true, true, false, false, 5},
    {"cmmi", true, false, false, true, false, false, 5},
    {"cmr", true, false, false, false, false, false, 5},
    {"cmsltt", true, false, false, true, true, false, 5},
    {"cmsl", true, false, false, true, false, false, 5},
    {"cmssbx", false, true, true, false, false, false, 7},
    {"cmssdc", false, true, true, false, false, false, 3},
    {"cmssi", false, true, false, true, false, false, 5},
    {"cmssqi", false, true, false, true, false, false, 7},
    {"cmssq", false, true, false, false, false, false, 7},
    {"cmss", false, true, false, false, false, false, 5},
    {"cmtcsc", true, false, false, false, false, true, 3},
    {"cmtex", true, false, false, false, true, false, 5},
    {"cmti", true, false, false, true, false, false, 5},
    {"cmtt", true, false, false, false, true, false, 5},
    {"cmu", true, false, false, false, false, false, 5},
    {"cmvtt", true, false, false, false, false, false, 5},
    {"dcbxsl", true, false, true, true, false, false, 7},
    {"dcbxti", true, false, true, true, false, false, 7},
    {"dcbx", true, false, true, false, false, false, 7},
    {"dcb", true, false, true, false, false, false, 5},
    {"dccsc", true, false, false, false, false, true, 5},
    {"dcdunh", true, false, false, false, false, false, 5},
    {"dcff", true, false, false, true, false, false, 5},
    {"dcfib", true, false, true, false, false, false, 5},
    {"dcfi", true, false, false, true, false, false, 5},
    {"dcitt", true, false, false, true, true, false, 5},
    {"dcr", true, false, false, false, false, false, 5},
    {"dcsltt", true, false, false, true, true, false, 5},
    {"dcsl", true, false, false, true, false, false, 5},
    {"dcssbxi", false, true, true, true, false, false, 7},
    {"dcssbx", false, true, true, false, false, false, 7},
    {"dcssi", false, true, false, true, false, false, 5},
    {"dcss", false, true, false, false, false, false, 5},
    {"dctcsc", true, false, false, false, false, true, 3},
    {"dcti", true, false, false, true, false, false, 5},
    {"dctt", true, false, false, false, true, false, 5},
    {"dcu", true, false, false, false, false, false, 5},
    {"dcvtt", true, false, false, false, false, false, 5},
};
// clang-format on

struct FamilyAlias {
    // Compared case-insensitively against the whole name, not a part of it.
    const char* from;
    // May itself be a source in a later or earlier row, so one name can pass through several rows
    // in turn.
    const char* to;
};

// Kept as the table has always been: "0rialBlack" and "0rialNarrow" are spelled with a
// digit zero, and "CMBX10" appears twice.
// clang-format off
constexpr FamilyAlias kFamilyAliases[] = {
    {"STSongStd", "ArialUnicodeMS"},
    {"ArialUnicodeMS", "Arial"},
    {"ArialMS", "Arial"},
    {"ArialMT", "Arial"},
    {"0rialBlack", "Arial"},
    {"0rialNarrow", "Arial"},
    {"Helv", "Helvetica"},
    {"Helvetica", "Arial"},
    {"HelveticaNeue", "Arial"},
    {"HelveticaNeueLT", "Arial"},
    {"HelveticaNeueLTPro", "Arial"},
    {"HelveticaNeueLTStd", "Arial"},
    {"HelveticaNeueCE", "Arial"},
    {"HelveticaLT", "Arial"},
    {"HelveticaLTStd", "Arial"},
    {"HelveticaLTMM", "Arial"},
    {"HelveticaCE", "Arial"},
    {"Helvetic1", "Arial"},
    {"HelveticaRounded", "ArialRoundedMTBold"},
    {"Times", "TimesNewRoman"},
    {"TimesLT", "TimesNewRoman"},
    {"TimesLTMM", "TimesNewRoman"},
    {"TimesCE", "TimesNewRoman"},
    {"TimesNewRomanPS", "TimesNewRoman"},
    {"TimesNewRomanPSMT", "TimesNewRoman"},
    {"Times New Roman", "TimesNewRoman"},
    {"Symbol", "SymbolPi"},
    {"SymbolPi", "TimesNewRoman"},
    {"CMBX10", "TimesNewRoman"},
    {"CMBX10", "TimesNewRoman"},
    {"CMMI10", "TimesNewRoman"},
    {"CMMI12", "TimesNewRoman"},
    {"CMMI7", "TimesNewRoman"},
    {"CMMI8", "TimesNewRoman"},
    {"CMSL10", "TimesNewRoman"},
    {"CMTI10", "TimesNewRoman"},
    {"CMR5", "TimesNewRoman"},
    {"CMR6", "TimesNewRoman"},
    {"CMR7", "TimesNewRoman"},
    {"CMR8", "TimesNewRoman"},
    {"CMR9", "TimesNewRoman"},
    {"CMR10", "TimesNewRoman"},
    {"CMR12", "TimesNewRoman"},
    {"CMR17", "TimesNewRoman"},
    {"CMSS8", "Arial"},
    {"CMSS9", "Arial"},
    {"CMSS10", "Arial"},
    {"CMSS12", "Arial"},
    {"CMSS17", "Arial"},
    {"CMSSBX10", "Arial"},
    {"CMSSDC10", "Arial"},
    {"CMSSI8", "Arial"},
    {"CMSSI9", "Arial"},
    {"CMSSI10", "Arial"},
    {"CMSSI12", "Arial"},
    {"CMSSI17", "Arial"},
    {"CMSSQ8", "Arial"},
    {"CMSSQI8", "Arial"},
    {"CMSY5", "TimesNewRoman"},
    {"CMSY6", "TimesNewRoman"},
    {"CMSY7", "TimesNewRoman"},
    {"CMSY8", "TimesNewRoman"},
    {"CMSY9", "TimesNewRoman"},
    {"CMSY10", "TimesNewRoman"},
    {"NimbusRomNo9L", "TimesNewRoman"},
    {"FranklinGothic", "Arial"},
    {"NCSchlbk", "TimesNewRoman"},
    {"NewCenturySchlbk", "TimesNewRoman"},
    {"CourierFinalDraft", "Courier"},
    {"CourierMMScreenwriter", "Courier"},
    {"CourierStd", "Courier"},
    {"Courier", "CourierNew"},
    {"HelvOverbar", "HelveticaOverbar"},
    {"Frutiger", "Arial"},
    {"Swiss721", "Arial"},
    {"Swiss721BT", "Arial"},
    {"Swis721CnBT", "ArialNarrow"},
    {"AGaramond", "AdobeGaramond"},
    {"AdobeGaramond", "AdobeGaramondPro"},
    {"AGaramondPro", "AdobeGaramondPro"},
    {"AdobeGaramondPro", "Garamond"},
    {"ITCGaramondStd", "Garamond"},
    {"Garamond", "TimesNewRoman"},
    {"ACaslonExp", "AdobeCaslon"},
    {"ACaslon", "AdobeCaslon"},
    {"AdobeCaslon", "AdobeCaslonPro"},
    {"ACaslonPro", "AdobeCaslonPro"},
    {"AdobeCaslonPro", "TimesNewRoman"},
    {"TradeGothic", "Arial"},
    {"Shelley", "ShelleyLT"},
    {"MyriadMM", "Myriad"},
    {"Myriad", "MyriadPro"},
    {"MyriadPro", "MyriadWebPro"},
    {"MyriadWebPro", "Arial"},
    {"Minion", "MinionPro"},
    {"MinionPro", "Arial"},
    {"AvantGarde", "Arial"},
    {"Esprit", "TimesNewRoman"},
    {"TwCen", "Arial"},
    {"CenturyOldStyle", "Century"},
    {"Goudy", "GoudyOldStyle"},
    {"WarnockPro", "TimesNewRoman"},
    {"JansonText", "TimesNewRoman"},
    {"NewYork", "TimesNewRoman"},
    {"GillSans", "GillSansMT"},
    {"AdobeMingStd", "PMingLiU"},
    {"KozMinProVI", "MSPMincho"},
    {"KozMinPro", "MSPMincho"},
    {"KozMinStd", "MSPMincho"},
    {"KozGoPro", "MSPGothic"},
    {"PMingLiU", "ArialUnicodeMS"},
    {"MingLiU", "ArialUnicodeMS"},
    {"SimSun", "ArialUnicodeMS"},
    {"NSimSun", "ArialUnicodeMS"},
    {"SimHei", "ArialUnicodeMS"},
};
// clang-format on

bool IEquals(std::string_view a, std::string_view b) {
    // Compares byte by byte through std::tolower; strings of different lengths never match.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// An ending longer than the text fails before substr is given a wrapped offset.
bool IEndsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() &&
           IEquals(text.substr(text.size() - ending.size()), ending);
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Merges one row into the running style: a later weight or stretch overwrites an earlier one,
// while the flags accumulate and are never cleared.
void Apply(const StyleWord& row, int& weight, int& stretch, bool& italic, bool& script,
           bool& small_caps) {
    if (row.weight > 0) {
        weight = row.weight;
    }
    if (row.stretch != 0) {
        stretch = row.stretch;
    }
    italic = italic || row.italic;
    script = script || row.script;
    small_caps = small_caps || row.small_caps;
}

// Removes at most one prefix per call and reports whether it did, so NormalizeFontName keeps
// calling it until nothing more comes off. The fixed list is tried first, then one leading '|' or
// '_', then a leading Adv. Example: _pdf-Foo loses '_' on the first call and pdf- on the second.
bool RemovePrefix(std::string& name) {
    static constexpr const char* kPrefixes[] = {"pdf-", "TeX-",     "AdobeCorpID-", "Apple-",
                                                "VSV-", "MMMaths-", "Gen_",         "Gen."};
    for (const char* prefix : kPrefixes) {
        if (name.starts_with(prefix)) {
            name.erase(0, std::string_view(prefix).size());
            return true;
        }
    }
    if (!name.empty() && (name[0] == '|' || name[0] == '_')) {
        name.erase(0, 1);
        return true;
    }
    if (name.starts_with("Adv")) {
        name.erase(0, 3);
        return true;
    }
    return false;
}

// Removes one ending per call, like RemovePrefix: one of the fixed endings, or else a final '+'
// followed by a single digit, so Foo+3 becomes Foo.
bool RemoveEnding(std::string& name) {
    static constexpr const char* kEndings[] = {"Identity-H", "90pv-RKSJ-H", "+T42"};
    for (const char* ending : kEndings) {
        if (name.ends_with(ending)) {
            name.resize(name.size() - std::string_view(ending).size());
            return true;
        }
    }
    const std::size_t n = name.size();
    if (n >= 2 && name[n - 2] == '+' && std::isdigit(static_cast<unsigned char>(name[n - 1]))) {
        name.resize(n - 2);
        return true;
    }
    return false;
}

// Drops a final "MT", then a final "PS", from a name longer than 2 characters.
bool StripMtPs(std::string& name) {
    bool changed = false;
    // The order matters. FooPSMT loses MT and then PS, giving Foo. A bare PSMT only loses MT,
    // because the PS left over is not longer than 2 characters.
    for (std::string_view ending : {"MT", "PS"}) {
        if (name.size() > 2 && name.ends_with(ending)) {
            name.resize(name.size() - 2);
            changed = true;
        }
    }
    return changed;
}

}  // namespace

// True when the first n characters are all capitals A to Z. A text shorter than n never qualifies;
// an n of 0 always does.
bool IsUpperCaseTag(std::string_view text, std::size_t n) {
    if (text.size() < n) {
        return false;
    }
    return std::all_of(text.begin(), text.begin() + n, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Foo-+ becomes Foo; a name made only of these separators becomes empty.
void TrimFontNameSeparators(std::string& name) {
    while (!name.empty() &&
           (name.back() == '+' || name.back() == ',' || name.back() == '-' || name.back() == '_')) {
        name.pop_back();
    }
}

// Each stage repeats until a whole pass changes nothing, since removing one piece can expose
// another, such as a prefix in front of a subset tag. With strip_mt_ps set, final MT and PS are
// dropped too.
void NormalizeFontName(std::string& name, bool strip_mt_ps) {
    for (bool changed = true; changed;) {
        changed = RemovePrefix(name);
        // A leading subset tag is six capitals followed by '+' or '-': ABCDEF+Foo becomes Foo.
        if (name.size() > 6 && (name[6] == '+' || name[6] == '-') && IsUpperCaseTag(name, 6)) {
            name.erase(0, 7);
            changed = true;
        }
        // A six-capital tag between two '+' signs anywhere drops everything up to and including
        // the second '+': X+ABCDEF+Foo becomes Foo. Only one such tag is handled per pass; the
        // outer loop finds the next.
        for (std::size_t i = 0; i + 7 < name.size(); ++i) {
            if (name[i] == '+' && name[i + 7] == '+' &&
                IsUpperCaseTag(std::string_view(name).substr(i + 1), 6)) {
                name.erase(0, i + 8);
                changed = true;
                break;
            }
        }
    }
    // Everything from the first '~', and then from the first '*', is cut once, between the two
    // loops.
    if (const auto tilde = name.find('~'); tilde != std::string::npos) {
        name.resize(tilde);
    }
    if (const auto star = name.find('*'); star != std::string::npos) {
        name.resize(star);
    }
    for (bool changed = true; changed;) {
        changed = RemoveEnding(name);
        if (name.ends_with('-')) {
            name.pop_back();
            changed = true;
        }
        // A '+' seven characters from the end marks a trailing six-character tag. It is removed
        // without checking its letters.
        if (name.size() > 6 && name[name.size() - 7] == '+') {
            name.resize(name.size() - 7);
            changed = true;
        }
        // OV- followed by six capitals is cut out together with the tag, nine characters in all,
        // wherever it appears. After a rejected hit the search resumes one character further on.
        for (std::size_t pos = name.find("OV-"); pos != std::string::npos;
             pos = name.find("OV-", pos + 1)) {
            if (IsUpperCaseTag(std::string_view(name).substr(pos + 3), 6)) {
                name.erase(pos, 9);
                changed = true;
                break;
            }
        }
        if (strip_mt_ps && StripMtPs(name)) {
            changed = true;
        }
    }
}

// Reads style words out of style and erases the text it recognises. An exact whole match ends the
// call at once. Otherwise the pattern table is scanned from the top; the first row whose word
// occurs anywhere is erased and applied, and the scan restarts until no row matches. Example:
// BoldItalic loses Bold (weight 700), then Italic (italic on), leaving an empty string. SemiBold
// is caught by its own row, giving 600, before Bold can take part of it. Rows with only zeros just
// erase their word. Unrecognised text stays in style.
void MatchFontStyleSuffix(std::string& style, int& weight, int& stretch, bool& italic, bool& script,
                          bool& small_caps) {
    for (const auto& row : kExactStyleWords) {
        if (style == row.word) {
            style.clear();
            Apply(row, weight, stretch, italic, script, small_caps);
            return;
        }
    }
    for (bool found = true; found;) {
        found = false;
        for (const auto& row : kStylePatterns) {
            const auto pos = style.find(row.word);
            if (pos != std::string::npos) {
                style.erase(pos, std::string_view(row.word).size());
                Apply(row, weight, stretch, italic, script, small_caps);
                found = true;
                break;
            }
        }
    }
}

// Reads only the segment after the last separator of the normalized name. weight, stretch and
// italic keep the caller's values unless a style word sets them, and a name with no separator
// leaves them untouched. Example: ABCDEF+Foo-BoldItalic normalizes to Foo-BoldItalic and gives
// weight 700 and italic.
void ParseFontStyleName(std::string_view face_name, int& weight, int& stretch, bool& italic) {
    std::string name(face_name);
    NormalizeFontName(name, true);
    if (const auto comma = name.rfind(','); comma != std::string::npos) {
        name[comma] = '-';
    }
    const auto sep = name.find_last_of(",-._");
    if (sep == std::string::npos) {
        return;
    }
    std::string style = name.substr(sep + 1);
    bool script = false;
    bool small_caps = false;
    MatchFontStyleSuffix(style, weight, stretch, italic, script, small_caps);
}

// bold and italic are reset first. weight, stretch and script keep the caller's values unless a
// TeX row or a style word changes them.
void ParseFontBaseName(std::string_view base_name, FontNameInfo& info) {
    info.bold = false;
    info.italic = false;
    std::string family(base_name);
    NormalizeFontName(family, true);
    info.normalized_name = family;

    // Small caps is tested twice, once case-sensitively and once on the lower-cased text. Each hit
    // raises small_caps_events on its own.
    if (family.find("SCaps") != std::string::npos) {
        info.small_caps = true;
        ++info.small_caps_events;
    }
    const std::string lower = Lower(family);
    if (lower.find("smallcaps") != std::string::npos || lower.find("smcaps") != std::string::npos ||
        lower.find("smcap") != std::string::npos) {
        info.small_caps = true;
        ++info.small_caps_events;
    }
    info.tex = false;
    // The first TeX row whose fragment occurs sets every one of these traits, small_caps included,
    // so a TeX row without small caps turns off a small caps found above. Longer fragments come
    // before the shorter ones they contain, such as cmbx before cmb.
    for (const auto& row : kTexNames) {
        if (lower.find(row.substring) != std::string::npos) {
            info.tex = true;
            info.serif = row.serif;
            info.sans_serif = row.sans_serif;
            info.bold = row.bold;
            info.italic = row.italic;
            info.fixed_pitch = row.fixed_pitch;
            info.small_caps = row.small_caps;
            info.stretch = row.stretch;
            break;
        }
    }
    // The prefix test runs on the lower-cased copy, so any letter case matches, but the erase
    // applies to family and keeps its own case.
    for (std::string_view prefix :
         {"ms-mincho", "ms-pmincho", "ms-gothic", "ms-pgothic", "ms-uigothic"}) {
        if (lower.starts_with(prefix)) {
            family.erase(2, 1);  // the hyphen after "MS"
            break;
        }
    }

    // Cuts segments off the end one at a time. Each pass turns the last comma into a hyphen, cuts
    // at the last separator, reads the cut segment as style words and tidies what is left, until
    // no separator remains. Every cut segment leaves the family, whether or not a word in it
    // matched. Example: Foo-Bold,Italic becomes Foo-Bold-Italic; the first pass reads Italic, the
    // second reads Bold (weight 700), and the family ends as Foo.
    for (;;) {
        if (const auto comma = family.rfind(','); comma != std::string::npos) {
            family[comma] = '-';
        }
        const std::string before_cut = family;
        const auto sep = family.find_last_of(",-._");
        const bool last = sep == std::string::npos;
        std::string style;
        if (!last) {
            style = family.substr(sep + 1);
            family.resize(sep);
        }
        if (before_cut.size() > 5 && IEndsWith(before_cut, " BOLD")) {
            // " BOLD" holds no separator, so it ends the style text when there is one.
            std::string& holder = last ? family : style;
            holder.resize(holder.size() - 5);
            // bold is set only here and by TeX rows; weight words from the tables change weight
            // but leave bold as it is.
            info.bold = true;
            info.weight = 700;
        }
        MatchFontStyleSuffix(style, info.weight, info.stretch, info.italic, info.script,
                             info.small_caps);
        TrimFontNameSeparators(family);
        // Cutting a segment can leave separators or MT/PS at the new end, so each pass tidies
        // again: FooMT-Bold leaves FooMT, which becomes Foo.
        StripMtPs(family);
        if (last) {
            break;
        }
    }
    info.family = family;
}

// Returns the target of the first row whose source equals family ignoring case, or nullptr when no
// row does.
const char* LookupFamilyAlias(std::string_view family) {
    for (const auto& row : kFamilyAliases) {
        if (IEquals(family, row.from)) {
            return row.to;
        }
    }
    return nullptr;
}

// Copies the known font's weight, its italic state (any non-zero angle) and its panose when it has
// one. The family is replaced only when it starts with MSTT or TT and the row's family name is
// non-empty. For an index that GetKnownFont does not know, returns false and changes nothing.
bool ApplyKnownFont(int index, KnownFontStyle& font) {
    const KnownFontDesc* row = GetKnownFont(index);
    if (!row) {
        return false;
    }
    font.weight = row->weight;
    font.italic = row->italic_angle != 0;
    if (row->has_panose()) {
        font.panose = row->panose;
    }
    if ((font.family.starts_with("MSTT") || font.family.starts_with("TT")) &&
        row->family_name[0] != '\0') {
        font.family = row->family_name;
    }
    return true;
}

// Calls are ignored for a variant out of range, a variant already matched, or any non-regular
// variant before the regular one has matched, so the regular variant has to be mapped first. The
// regular variant starts from family, the others from the face family stored in matches.fonts[0].
// Spaces are removed before any comparison.
void MapFontFamily(int variant, int weight, bool italic, int stretch, std::string& family,
                   FontVariantMatches& matches, const FontFamilyCatalogue& catalogue) {
    if (variant < kRegularVariant || variant > kBoldItalicVariant || matches.matched[variant] ||
        (variant != kRegularVariant && !matches.matched[kRegularVariant])) {
        return;
    }
    std::string name = variant == kRegularVariant ? family : matches.fonts[0].face_family;
    std::erase(name, ' ');

    // Every alias step moves along the table; more steps than rows means a cycle.
    std::optional<InstalledFontMatch> found;
    // Each pass applies the fixed rewrites, asks the catalogue, and on a miss follows one alias
    // row. A name with no alias ends the call with family and matches unchanged.
    for (std::size_t step = 0; step <= std::size(kFamilyAliases); ++step) {
        // The rewrites run on every pass, so they also apply to a name reached through an alias.
        // The plain name becomes its narrow form for stretch 3, or its black form for weight 800
        // and up; stretch wins when both hold. The same name followed only by digits folds back to
        // the plain name.
        if (name == "Arial") {
            if (stretch == 3) {
                name = "ArialNarrow";
            } else if (weight >= 800) {
                name = "ArialBlack";
            }
        } else if (name.starts_with("Arial") && name.size() > 5 &&
                   std::all_of(name.begin() + 5, name.end(),
                               [](unsigned char c) { return std::isdigit(c); })) {
            name = "Arial";
        } else if (!name.starts_with("Arial") && IEquals(name, "Symbol")) {
            name = "TimesNewRoman";
        }
        found = catalogue.FindBestFont(name, weight, stretch, italic, variant != kRegularVariant);
        if (found) {
            break;
        }
        const char* alias = LookupFamilyAlias(name);
        if (!alias) {
            return;
        }
        name = alias;
    }
    // found is still empty here only when the step limit ran out.
    if (!found) {
        return;
    }
    // The regular variant takes the catalogue's family even when found->matched is false. A
    // variant is stored and marked matched only when matched is set.
    if (variant == kRegularVariant) {
        family = found->family;
    }
    if (found->matched) {
        matches.fonts[variant] = *found;
        matches.matched[variant] = true;
    }
}

}  // namespace orvel::model
