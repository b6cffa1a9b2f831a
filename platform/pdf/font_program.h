// What the layer reads from an embedded font program itself: the encoding
// built into a Type 1 or CFF program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvel::pdf {

using GlyphNames = std::array<std::string, 256>;  // empty where a code has no glyph

// The built-in encoding of a Type 1 (FontFile, PFA or PFB form) or bare CFF
// (FontFile3 /Type1C) program: code -> glyph name. nullopt when the program
// cannot be read or has no encoding by codes (a CID-keyed CFF, TrueType).
// FreeType reads the program; for a Type 1 program that FreeType refuses, the
// /Encoding of its clear-text part is parsed directly.
std::optional<GlyphNames> ReadBuiltinEncoding(std::span<const uint8_t> program);

// The /Encoding array of a Type 1 program's clear-text part ("dup 65 /A
// put" entries, or "StandardEncoding"). nullopt when there is none.
std::optional<GlyphNames> ParseType1Encoding(std::span<const uint8_t> program);

}  // namespace orvel::pdf
