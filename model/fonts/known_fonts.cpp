/*
 * Holds the fixed table of known fonts and gives read access to it, by index or as a whole. Each
 * constant row gives a weight, an italic angle in degrees, a full name, a family, a PostScript
 * name and a ten-byte PANOSE array. A row's position is its known-font index, so rows keep their
 * place and the table is sized by kKnownFontCount. An initializer list with fewer rows than that
 * would leave the trailing rows value-initialised (zero numbers, null name pointers), not report
 * an error. Rows written with empty braces have an all-zero PANOSE array, which has_panose reports
 * as unknown. Rows with no full name carry "".
 */
#include "model/fonts/known_fonts.h"

namespace orvel::model {
namespace {

// Weight, italic angle, full name, family, PostScript name, PANOSE. The Computer Modern
// rows take their angle and weight from the Type 1 fonts themselves; the PANOSE values
// are those of the faces' metric-compatible clones (Liberation, Carlito, Caladea), which
// carry the originals' classification.
// clang-format off
constexpr KnownFontDesc kKnownFonts[kKnownFontCount] = {
    {700, 0, "Book Antiqua Bold", "Book Antiqua", "BookAntiqua-Bold", {}},  // 0
    {700, -12, "Book Antiqua Bold Italic", "Book Antiqua", "BookAntiqua-BoldItalic", {}},  // 1
    {400, -12, "Book Antiqua Italic", "Book Antiqua", "BookAntiqua-Italic", {}},  // 2
    {400, 0, "Arial", "Arial", "ArialMT", {2, 11, 6, 4, 2, 2, 2, 2, 2, 4}},  // 3
    {700, 0, "Arial Bold", "Arial", "Arial-BoldMT", {2, 11, 7, 4, 2, 2, 2, 2, 2, 4}},  // 4
    {700, -12, "Arial Bold Italic", "Arial", "Arial-BoldItalicMT", {2, 11, 7, 4, 2, 2, 2, 9, 2, 4}},  // 5
    {400, -12, "Arial Italic", "Arial", "Arial-ItalicMT", {2, 11, 6, 4, 2, 2, 2, 9, 2, 4}},  // 6
    {400, 0, "Arial Narrow", "Arial Narrow", "ArialNarrow", {2, 11, 6, 6, 2, 2, 2, 3, 2, 4}},  // 7
    {700, 0, "Arial Narrow Bold", "Arial Narrow", "ArialNarrow-Bold", {2, 11, 7, 6, 2, 2, 2, 3, 2, 4}},  // 8
    {700, -12, "Arial Narrow Bold Italic", "Arial Narrow", "ArialNarrow-BoldItalic", {2, 11, 7, 6, 2, 2, 2, 10, 2, 4}},  // 9
    {400, -12, "Arial Narrow Italic", "Arial Narrow", "ArialNarrow-Italic", {2, 11, 6, 6, 2, 2, 2, 10, 2, 4}},  // 10
    {900, 0, "Arial Black", "Arial Black", "Arial-Black", {}},  // 11
    {400, 0, "Book Antiqua", "Book Antiqua", "BookAntiqua", {}},  // 12
    {400, 0, "Bookman Old Style", "Bookman Old Style", "BookmanOldStyle", {}},  // 13
    {700, 0, "Bookman Old Style Bold", "Bookman Old Style", "BookmanOldStyle-Bold", {}},  // 14
    {700, -12, "Bookman Old Style Bold Italic", "Bookman Old Style", "BookmanOldStyle-BoldItalic", {}},  // 15
    {400, -12, "Bookman Old Style Italic", "Bookman Old Style", "BookmanOldStyle-Italic", {}},  // 16
    {400, 0, "Calibri", "Calibri", "Calibri", {2, 15, 5, 2, 2, 2, 4, 3, 2, 4}},  // 17
    {700, 0, "Calibri Bold", "Calibri", "Calibri-Bold", {2, 15, 5, 2, 2, 2, 4, 3, 2, 4}},  // 18
    {400, -12, "Calibri Italic", "Calibri", "Calibri-Italic", {2, 15, 5, 2, 2, 2, 4, 3, 2, 4}},  // 19
    {700, -12, "Calibri Bold Italic", "Calibri", "Calibri-BoldItalic", {2, 15, 5, 2, 2, 2, 4, 3, 2, 4}},  // 20
    {700, 0, "Californian FB Bold", "Californian FB", "CalifornianFB-Bold", {}},  // 21
    {400, -12, "Californian FB Italic", "Californian FB", "CalifornianFB-Italic", {}},  // 22
    {400, 0, "Californian FB", "Californian FB", "CalifornianFB", {}},  // 23
    {700, -12, "Cambria Bold Italic", "Cambria", "Cambria-BoldItalic", {2, 4, 8, 3, 5, 4, 6, 9, 2, 4}},  // 24
    {700, 0, "Cambria Bold", "Cambria", "Cambria-Bold", {2, 4, 8, 3, 5, 4, 6, 3, 2, 4}},  // 25
    {400, -12, "Cambria Italic", "Cambria", "Cambria-Italic", {2, 4, 5, 3, 5, 4, 6, 9, 2, 4}},  // 26
    {400, 0, "Cambria", "Cambria", "Cambria", {2, 4, 5, 3, 5, 4, 6, 3, 2, 4}},  // 27
    {700, 0, "Classical Garamond Bold BT", "Classical Garamond BT", "ClassicalGaramondBT-Bold", {}},  // 28
    {700, -12, "Classical Garamond Bold Italic BT", "Classical Garamond BT", "ClassicalGaramondBT-BoldItalic", {}},  // 29
    {400, 0, "Classical Garamond BT", "Classical Garamond BT", "ClassicalGaramondBT", {}},  // 30
    {400, -12, "Classical Garamond Italic BT", "Classical Garamond BT", "ClassicalGaramondBT-Italic", {}},  // 31
    {700, 0, "", "Computer Modern", "CMB10", {}},  // 32
    {700, -14, "", "Computer Modern", "CMBSY10", {}},  // 33
    {700, 0, "", "Computer Modern", "CMBX10", {}},  // 34
    {700, 0, "", "Computer Modern", "CMBX12", {}},  // 35
    {700, 0, "", "Computer Modern", "CMBX5", {}},  // 36
    {700, 0, "", "Computer Modern", "CMBX6", {}},  // 37
    {700, 0, "", "Computer Modern", "CMBX7", {}},  // 38
    {700, 0, "", "Computer Modern", "CMBX8", {}},  // 39
    {700, 0, "", "Computer Modern", "CMBX9", {}},  // 40
    {700, -9, "", "Computer Modern", "CMBXSL10", {}},  // 41
    {700, -14, "", "Computer Modern", "CMBXTI10", {}},  // 42
    {400, 0, "", "Computer Modern", "CMCSC10", {}},  // 43
    {400, 0, "", "Computer Modern", "CMDUNH10", {}},  // 44
    {400, 0, "", "Computer Modern", "cmex10", {}},  // 45
    {400, 0, "", "Computer Modern", "cmex7", {}},  // 46
    {400, 0, "", "Computer Modern", "cmex8", {}},  // 47
    {400, 0, "", "Computer Modern", "cmex9", {}},  // 48
    {400, 5, "", "Computer Modern", "CMFF10", {}},  // 49
    {400, -5, "", "Computer Modern", "CMFI10", {}},  // 50
    {400, 0, "", "Computer Modern", "CMFIB8", {}},  // 51
    {700, 0, "", "Computer Modern", "CMINCH", {}},  // 52
    {400, -14, "", "Computer Modern", "CMITT10", {}},  // 53
    {400, -14, "", "Computer Modern", "CMMI10", {}},  // 54
    {400, -14, "", "Computer Modern", "CMMI12", {}},  // 55
    {400, -14, "", "Computer Modern", "CMMI5", {}},  // 56
    {400, -14, "", "Computer Modern", "CMMI6", {}},  // 57
    {400, -14, "", "Computer Modern", "CMMI7", {}},  // 58
    {400, -14, "", "Computer Modern", "CMMI8", {}},  // 59
    {400, -14, "", "Computer Modern", "CMMI9", {}},  // 60
    {700, -14, "", "Computer Modern", "CMMIB10", {}},  // 61
    {400, 0, "", "Computer Modern", "CMR10", {}},  // 62
    {400, 0, "", "Computer Modern", "CMR12", {}},  // 63
    {400, 0, "", "Computer Modern", "CMR17", {}},  // 64
    {400, 0, "", "Computer Modern", "CMR5", {}},  // 65
    {400, 0, "", "Computer Modern", "CMR6", {}},  // 66
    {400, 0, "", "Computer Modern", "CMR7", {}},  // 67
    {400, 0, "", "Computer Modern", "CMR8", {}},  // 68
    {400, 0, "", "Computer Modern", "CMR9", {}},  // 69
    {400, -9, "", "Computer Modern", "CMSL10", {}},  // 70
    {400, -9, "", "Computer Modern", "CMSL12", {}},  // 71
    {400, -9, "", "Computer Modern", "CMSL8", {}},  // 72
    {400, -9, "", "Computer Modern", "CMSL9", {}},  // 73
    {400, -9, "", "Computer Modern", "CMSLTT10", {}},  // 74
    {400, 0, "", "Computer Modern", "CMSS10", {}},  // 75
    {400, 0, "", "Computer Modern", "CMSS12", {}},  // 76
    {400, 0, "", "Computer Modern", "CMSS17", {}},  // 77
    {400, 0, "", "Computer Modern", "CMSS8", {}},  // 78
    {400, 0, "", "Computer Modern", "CMSS9", {}},  // 79
    {700, 0, "", "Computer Modern", "CMSSBX10", {}},  // 80
    {700, 0, "", "Computer Modern", "CMSSDC10", {}},  // 81
    {400, -12, "", "Computer Modern", "CMSSI10", {}},  // 82
    {400, -12, "", "Computer Modern", "CMSSI12", {}},  // 83
    {400, -12, "", "Computer Modern", "CMSSI17", {}},  // 84
    {400, -12, "", "Computer Modern", "CMSSI8", {}},  // 85
    {400, -12, "", "Computer Modern", "CMSSI9", {}},  // 86
    {400, 0, "", "Computer Modern", "CMSSQ8", {}},  // 87
    {400, -12, "", "Computer Modern", "CMSSQI8", {}},  // 88
    {400, -14, "", "Computer Modern", "CMSY10", {}},  // 89
    {400, -14, "", "Computer Modern", "CMSY5", {}},  // 90
    {400, -14, "", "Computer Modern", "CMSY6", {}},  // 91
    {400, -14, "", "Computer Modern", "CMSY7", {}},  // 92
    {400, -14, "", "Computer Modern", "CMSY8", {}},  // 93
    {400, -14, "", "Computer Modern", "CMSY9", {}},  // 94
    {400, 0, "", "Computer Modern", "CMTCSC10", {}},  // 95
    {400, 0, "", "Computer Modern", "CMTEX10", {}},  // 96
    {400, 0, "", "Computer Modern", "CMTEX8", {}},  // 97
    {400, 0, "", "Computer Modern", "CMTEX9", {}},  // 98
    {400, -14, "", "Computer Modern", "CMTI10", {}},  // 99
    {400, -14, "", "Computer Modern", "CMTI12", {}},  // 100
    {400, -14, "", "Computer Modern", "CMTI7", {}},  // 101
    {400, -14, "", "Computer Modern", "CMTI8", {}},  // 102
    {400, -14, "", "Computer Modern", "CMTI9", {}},  // 103
    {400, 0, "", "Computer Modern", "CMTT10", {}},  // 104
    {400, 0, "", "Computer Modern", "CMTT12", {}},  // 105
    {400, 0, "", "Computer Modern", "CMTT8", {}},  // 106
    {400, 0, "", "Computer Modern", "CMTT9", {}},  // 107
    {400, 0, "", "Computer Modern", "CMU10", {}},  // 108
    {400, 0, "", "Computer Modern", "CMVTT10", {}},  // 109
    {400, 0, "Comic Sans MS", "Comic Sans MS", "ComicSansMS", {}},  // 110
    {700, 0, "Comic Sans MS Bold", "Comic Sans MS", "ComicSansMS-Bold", {}},  // 111
    {700, 0, "Copperplate Gothic Bold", "Copperplate Gothic", "CopperplateGothic-Bold", {}},  // 112
    {700, 0, "", "European Computer Modern", "dcbx10", {}},  // 113
    {400, 0, "", "European Computer Modern", "dcr10", {}},  // 114
    {400, -14, "", "European Computer Modern", "dcti10", {}},  // 115
    {400, 0, "Felix Titling", "Felix Titling", "FelixTitling", {}},  // 116
    {700, 0, "Frutiger 65 Bold", "Frutiger", "Frutiger-65Bold", {}},  // 117
    {700, 0, "Frutiger 67 Bold Condensed", "Frutiger", "Frutiger-67BoldCondensed", {}},  // 118
    {300, 0, "Frutiger 45 Light", "Frutiger", "Frutiger-45Light", {}},  // 119
    {300, 0, "Frutiger 47 Light Condensed", "Frutiger", "Frutiger-47LightCondensed", {}},  // 120
    {700, 0, "Futura Bold", "Futura", "Futura-Bold", {}},  // 121
    {400, -12, "Futura Book Italic", "Futura", "Futura-BookItalic", {}},  // 122
    {400, 0, "Futura Book", "Futura", "Futura-Book", {}},  // 123
    {900, 0, "Futura Heavy", "Futura", "Futura-Heavy", {}},  // 124
    {300, 0, "Futura Light", "Futura", "Futura-Light", {}},  // 125
    {500, 0, "Futura Medium", "Futura", "Futura-Medium", {}},  // 126
    {700, 0, "Futura Bold", "Futura", "Futura-Bold", {}},  // 127
    {700, -12, "Futura Bold Oblique", "Futura", "Futura-BoldOblique", {}},  // 128
    {400, 0, "Futura Book", "Futura", "Futura-Book", {}},  // 129
    {400, -12, "Futura Book Oblique", "Futura", "Futura-BookOblique", {}},  // 130
    {500, 0, "Futura Medium", "Futura", "Futura-Medium", {}},  // 131
    {400, 0, "Garamond", "Garamond", "Garamond", {}},  // 132
    {700, 0, "Garamond Bold", "Garamond", "Garamond-Bold", {}},  // 133
    {400, -12, "Garamond Italic", "Garamond", "Garamond-Italic", {}},  // 134
    {400, 0, "Georgia", "Georgia", "Georgia", {}},  // 135
    {700, 0, "Georgia Bold", "Georgia", "Georgia-Bold", {}},  // 136
    {400, -12, "Georgia Italic", "Georgia", "Georgia-Italic", {}},  // 137
    {700, -12, "Georgia Bold Italic", "Georgia", "Georgia-BoldItalic", {}},  // 138
    {900, 0, "", "Helvetica", "Helvetica-Black-SemiBold", {}},  // 139
    {900, 0, "Helvetica Black", "Helvetica", "Helvetica-Black", {}},  // 140
    {900, -12, "Helvetica Black Italic", "Helvetica", "Helvetica-BlackItalic", {}},  // 141
    {900, -12, "Helvetica Black Oblique", "Helvetica", "Helvetica-BlackOblique", {}},  // 142
    {700, 0, "Helvetica Bold", "Helvetica", "Helvetica-Bold", {}},  // 143
    {700, 0, "", "Helvetica", "Helvetica-BoldCondensed", {}},  // 144
    {700, -12, "Helvetica Bold Oblique", "Helvetica", "Helvetica-BoldOblique", {}},  // 145
    {400, 0, "Helvetica Compressed", "Helvetica Compressed", "HelveticaCompressed", {}},  // 146
    {900, 0, "", "Helvetica", "Helvetica-Condensed-Black-SemiBold", {}},  // 147
    {900, 0, "Helvetica Condensed Black", "Helvetica Condensed", "HelveticaCondensed-Black", {}},  // 148
    {900, -12, "Helvetica Condensed Black Oblique", "Helvetica Condensed", "HelveticaCondensed-BlackOblique", {}},  // 149
    {700, 0, "Helvetica Condensed Bold", "Helvetica Condensed", "HelveticaCondensed-Bold", {}},  // 150
    {700, -12, "Helvetica Condensed Bold Oblique", "Helvetica Condensed", "HelveticaCondensed-BoldOblique", {}},  // 151
    {300, 0, "", "Helvetica", "Helvetica-Condensed-Light-Light", {}},  // 152
    {300, 0, "Helvetica Condensed Light", "Helvetica Condensed", "HelveticaCondensed-Light", {}},  // 153
    {300, -12, "Helvetica Condensed Light Oblique", "Helvetica Condensed", "HelveticaCondensed-LightOblique", {}},  // 154
    {400, -12, "Helvetica Condensed Oblique", "Helvetica Condensed", "HelveticaCondensed-Oblique", {}},  // 155
    {100, 0, "", "Helvetica", "Helvetica-Condensed-Thin", {}},  // 156
    {500, 0, "Helvetica Condensed Medium", "Helvetica Condensed", "HelveticaCondensed-Medium", {}},  // 157
    {400, 0, "Helvetica Fractions", "Helvetica Fractions", "HelveticaFractions", {}},  // 158
    {700, 0, "Helvetica Fractions Bold", "Helvetica Fractions", "HelveticaFractions-Bold", {}},  // 159
    {300, 0, "Helvetica Light", "Helvetica", "Helvetica-Light", {}},  // 160
    {300, -12, "Helvetica Light Italic", "Helvetica", "Helvetica-LightItalic", {}},  // 161
    {300, -12, "Helvetica Light Oblique", "Helvetica", "Helvetica-LightOblique", {}},  // 162
    {500, 0, "", "Helvetica", "Helvetica-MediumCondensed", {}},  // 163
    {400, -12, "Helvetica Oblique", "Helvetica", "Helvetica-Oblique", {}},  // 164
    {400, 0, "Helvetica", "Helvetica", "Helvetica", {}},  // 165
    {400, 0, "Myriad Roman", "Myriad", "Myriad-Roman", {}},  // 166
    {400, 0, "Palatino Linotype", "Palatino Linotype", "PalatinoLinotype", {}},  // 167
    {700, 0, "Palatino Linotype Bold", "Palatino Linotype", "PalatinoLinotype-Bold", {}},  // 168
    {700, -12, "Palatino Linotype Bold Italic", "Palatino Linotype", "PalatinoLinotype-BoldItalic", {}},  // 169
    {400, -12, "Palatino Linotype Italic", "Palatino Linotype", "PalatinoLinotype-Italic", {}},  // 170
    {400, 0, "Papyrus", "Papyrus", "Papyrus", {}},  // 171
    {400, 0, "Swiss 721", "Swiss 721", "Swiss721", {}},  // 172
    {400, 0, "Sylfaen", "Sylfaen", "Sylfaen", {}},  // 173
    {400, 0, "Symbol", "Symbol", "SymbolMT", {}},  // 174
    {400, 0, "Tahoma", "Tahoma", "Tahoma", {}},  // 175
    {700, 0, "Tahoma Bold", "Tahoma", "Tahoma-Bold", {}},  // 176
    {700, 0, "", "Tele-Grotesk", "Tele-GroteskFet", {}},  // 177
    {600, 0, "", "Tele-Grotesk", "Tele-GroteskHal", {}},  // 178
    {400, 0, "", "Tele-Grotesk", "Tele-GroteskNor", {}},  // 179
    {900, 0, "", "Tele-Grotesk", "Tele-GroteskUlt", {}},  // 180
    {400, 0, "Times New Roman", "Times New Roman", "TimesNewRomanPSMT", {2, 2, 6, 3, 5, 4, 5, 2, 3, 4}},  // 181
    {700, 0, "Times New Roman Bold", "Times New Roman", "TimesNewRomanPS-BoldMT", {2, 2, 8, 3, 7, 5, 5, 2, 3, 4}},  // 182
    {700, -16, "Times New Roman Bold Italic", "Times New Roman", "TimesNewRomanPS-BoldItalicMT", {2, 2, 7, 3, 6, 5, 5, 9, 3, 4}},  // 183
    {400, -16, "Times New Roman Italic", "Times New Roman", "TimesNewRomanPS-ItalicMT", {2, 2, 5, 3, 5, 4, 5, 9, 3, 4}},  // 184
    {400, 0, "Trebuchet MS", "Trebuchet MS", "TrebuchetMS", {}},  // 185
    {700, 0, "Trebuchet MS Bold", "Trebuchet MS", "TrebuchetMS-Bold", {}},  // 186
    {700, -12, "Trebuchet MS Bold Italic", "Trebuchet MS", "TrebuchetMS-BoldItalic", {}},  // 187
    {400, -12, "Trebuchet MS Italic", "Trebuchet MS", "TrebuchetMS-Italic", {}},  // 188
    {900, 0, "Univers LT Std 75 Black", "Univers LT Std", "UniversLTStd-75Black", {}},  // 189
    {900, 0, "Univers LT Std 73 Black Extended", "Univers LT Std", "UniversLTStd-73BlackExtended", {}},  // 190
    {900, -12, "Univers LT Std 73 Black Extended Oblique", "Univers LT Std", "UniversLTStd-73BlackExtendedOblique", {}},  // 191
    {900, -12, "Univers LT Std 75 Black Oblique", "Univers LT Std", "UniversLTStd-75BlackOblique", {}},  // 192
    {700, 0, "Univers LT Std 65 Bold", "Univers LT Std", "UniversLTStd-65Bold", {}},  // 193
    {700, 0, "Univers LT Std 67 Bold Condensed", "Univers LT Std", "UniversLTStd-67BoldCondensed", {}},  // 194
    {700, -12, "Univers LT Std 67 Bold Condensed Oblique", "Univers LT Std", "UniversLTStd-67BoldCondensedOblique", {}},  // 195
    {700, 0, "Univers LT Std 63 Bold Extended", "Univers LT Std", "UniversLTStd-63BoldExtended", {}},  // 196
    {700, -12, "Univers LT Std 63 Bold Extended Oblique", "Univers LT Std", "UniversLTStd-63BoldExtendedOblique", {}},  // 197
    {700, -12, "Univers LT Std 65 Bold Oblique", "Univers LT Std", "UniversLTStd-65BoldOblique", {}},  // 198
    {400, 0, "Univers LT Std 57 Condensed", "Univers LT Std", "UniversLTStd-57Condensed", {}},  // 199
    {400, -12, "Univers LT Std 57 Condensed Oblique", "Univers LT Std", "UniversLTStd-57CondensedOblique", {}},  // 200
    {400, 0, "Univers LT Std 53 Extended", "Univers LT Std", "UniversLTStd-53Extended", {}},  // 201
    {400, -12, "Univers LT Std 53 Extended Oblique", "Univers LT Std", "UniversLTStd-53ExtendedOblique", {}},  // 202
    {300, 0, "Univers LT Std 45 Light", "Univers LT Std", "UniversLTStd-45Light", {}},  // 203
    {300, 0, "Univers LT Std 47 Light Condensed", "Univers LT Std", "UniversLTStd-47LightCondensed", {}},  // 204
    {300, -12, "Univers LT Std 47 Light Condensed Oblique", "Univers LT Std", "UniversLTStd-47LightCondensedOblique", {}},  // 205
    {300, -12, "Univers LT Std 45 Light Oblique", "Univers LT Std", "UniversLTStd-45LightOblique", {}},  // 206
    {300, 0, "Univers LT Std 49 Light Ultra Condensed", "Univers LT Std", "UniversLTStd-49LightUltraCondensed", {}},  // 207
    {400, -12, "Univers LT Std 55 Oblique", "Univers LT Std", "UniversLTStd-55Oblique", {}},  // 208
    {100, 0, "Univers LT Std 39 Thin Ultra Condensed", "Univers LT Std", "UniversLTStd-39ThinUltraCondensed", {}},  // 209
    {400, 0, "Univers LT Std 59 Ultra Condensed", "Univers LT Std", "UniversLTStd-59UltraCondensed", {}},  // 210
    {900, 0, "Univers LT Std 85 Extra Black", "Univers LT Std", "UniversLTStd-85ExtraBlack", {}},  // 211
    {900, 0, "Univers LT Std 93 Extra Black Extended", "Univers LT Std", "UniversLTStd-93ExtraBlackExtended", {}},  // 212
    {900, -12, "Univers LT Std 93 Extra Black Extended Oblique", "Univers LT Std", "UniversLTStd-93ExtraBlackExtendedOblique", {}},  // 213
    {900, -12, "Univers LT Std 85 Extra Black Oblique", "Univers LT Std", "UniversLTStd-85ExtraBlackOblique", {}},  // 214
    {400, 0, "Univers LT Std 55 Roman", "Univers LT Std", "UniversLTStd-55Roman", {}},  // 215
    {400, 0, "Verdana", "Verdana", "Verdana", {}},  // 216
    {700, 0, "Verdana Bold", "Verdana", "Verdana-Bold", {}},  // 217
    {400, -12, "Verdana Italic", "Verdana", "Verdana-Italic", {}},  // 218
    {700, -12, "Verdana Bold Italic", "Verdana", "Verdana-BoldItalic", {}},  // 219
    {400, 0, "Webdings", "Webdings", "Webdings", {}},  // 220
    {400, 0, "Wingdings", "Wingdings", "Wingdings-Regular", {}},  // 221
    {400, 0, "Wingdings 2", "Wingdings 2", "Wingdings2", {}},  // 222
    {400, 0, "Wingdings 3", "Wingdings 3", "Wingdings3", {}},  // 223
    {900, 0, "Zurich Black", "Zurich", "ZurichBT-Black", {}},  // 224
    {900, 0, "Zurich Black Extended", "Zurich", "ZurichBT-BlackExtended", {}},  // 225
    {900, -12, "Zurich Black Italic", "Zurich", "ZurichBT-BlackItalic", {}},  // 226
    {700, 0, "Zurich Bold", "Zurich", "ZurichBT-Bold", {}},  // 227
    {700, 0, "Zurich Bold Condensed", "Zurich", "ZurichBT-BoldCondensed", {}},  // 228
    {700, -12, "Zurich Bold Condensed Italic", "Zurich", "ZurichBT-BoldCondensedItalic", {}},  // 229
    {700, 0, "Zurich Bold Extended", "Zurich", "ZurichBT-BoldExtended", {}},  // 230
    {700, 0, "Zurich Bold Extra Condensed", "Zurich", "ZurichBT-BoldExtraCondensed", {}},  // 231
    {700, -12, "Zurich Bold Italic", "Zurich", "ZurichBT-BoldItalic", {}},  // 232
    {900, 0, "Zurich Extra Black", "Zurich", "ZurichBT-ExtraBlack", {}},  // 233
    {400, 0, "Zurich Extra Condensed", "Zurich", "ZurichBT-ExtraCondensed", {}},  // 234
    {400, -12, "Zurich Italic", "Zurich", "ZurichBT-Italic", {}},  // 235
    {400, -12, "Zurich Condensed Italic", "Zurich", "ZurichBT-CondensedItalic", {}},  // 236
    {300, 0, "Zurich Light", "Zurich", "ZurichBT-Light", {}},  // 237
    {300, 0, "Zurich Light Condensed", "Zurich", "ZurichBT-LightCondensed", {}},  // 238
    {300, -12, "Zurich Light Condensed Italic", "Zurich", "ZurichBT-LightCondensedItalic", {}},  // 239
    {300, 0, "Zurich Light Extra Condensed", "Zurich", "ZurichBT-LightExtraCondensed", {}},  // 240
    {300, -12, "Zurich Light Italic", "Zurich", "ZurichBT-LightItalic", {}},  // 241
    {400, 0, "Zurich", "Zurich", "ZurichBT", {}},  // 242
    {400, 0, "Zurich Condensed", "Zurich", "ZurichBT-Condensed", {}},  // 243
    {400, 0, "Zurich Extended", "Zurich", "ZurichBT-Extended", {}},  // 244
    {900, 0, "Zurich Ultra Black Extended", "Zurich", "ZurichBT-UltraBlackExtended", {}},  // 245
};
// clang-format on

}  // namespace

// Returns a pointer into the static table, so a row outlives every caller. Any index outside
// 0..kKnownFontCount-1 gives null, including the -1 that PDFFont keeps for "no known font". For
// example, index 3 gives the fourth row, while 246 and -1 give null. Callers must test for null
// before reading a row.
const KnownFontDesc* GetKnownFont(int index) {
    // The lower bound is tested first, so a negative index never reaches the array subscript.
    return index >= 0 && index < kKnownFontCount ? &kKnownFonts[index] : nullptr;
}

// Gives the whole table in index order, so a caller can search the rows by name and take the
// position found as the known-font index. The span views static storage and stays valid for the
// life of the program.
std::span<const KnownFontDesc> KnownFonts() {
    // The array converts implicitly to a span whose size is the array's bound, kKnownFontCount.
    return kKnownFonts;
}

}  // namespace orvel::model
