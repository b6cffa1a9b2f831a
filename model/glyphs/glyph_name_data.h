// The published glyph-name tables, generated into glyph_name_data.cpp; read them
// through glyph_names.h.
#pragma once

#include "model/glyphs/glyph_names.h"

namespace orvel::model {

extern const AdobeGlyph kAdobeGlyphList[4281];
extern const LatinGlyph kLatinCharacterSet[230];
extern const char* const kSymbolEncoding[256];

}  // namespace orvel::model
