// What a text run asks of its font. The document's font class implements
// it; text runs only point to a font and never own it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pdf/fixed.h"

namespace orvel::model {

// The signatures are those of PDFFont, so that the document's font class
// serves runs by deriving from this interface.
class TextRunFont {
public:
    virtual ~TextRunFont() = default;

    virtual bool IsBold() const = 0;
    virtual bool IsItalic() const = 0;
    // The matched installed family has a bold face of its own.
    virtual bool HasRealBoldVariant() const = 0;
    virtual bool IsAllCaps() const = 0;
    virtual bool IsSmallCaps() const = 0;
    virtual bool IsFixedPitch() const = 0;

    // Width of a space of the matched installed font in thousandths of an
    // em; 0 or less when there is no match.
    virtual int GetMatchedSpaceWidth() const = 0;
    // Ascent and descent of the matched font as 16.16 fractions of the em
    // (descent negative below the baseline); false without a match.
    virtual bool GetMatchedFontAscentDescent(int& ascent, int& descent) const = 0;
    // Advance of the text in ems; negative when it cannot be measured.
    virtual double MeasureText(std::u16string_view text, bool bold, bool italic) const = 0;
    // The same measurement, with the characters missing from the font added to *missing
    // instead of the font's own count; CountMissingCharacters counts them later. A caller
    // that keeps a measurement for reuse counts them again on every reuse.
    virtual double MeasureTextTallyingMissing(std::u16string_view text, bool bold, bool italic,
                                              int* missing) const {
        (void)missing;
        return MeasureText(text, bold, italic);
    }
    virtual void CountMissingCharacters(int count) const { (void)count; }
    // Size of sub- and superscript glyphs in thousandths.
    virtual int GetSubscriptScale() const = 0;
    virtual int GetSuperscriptScale() const = 0;
    // Horizontal scale of the font (1.0 = as designed).
    virtual double GetWidthScale() const = 0;

    virtual const std::string& GetFamilyName() const = 0;
    virtual std::array<uint8_t, 10> GetPanose() const = 0;
    virtual int GetFamilyClass() const = 0;
    // Four Unicode-subset words, then two code-page words, little-endian;
    // zero and false without a match.
    virtual bool GetMatchedFontSignature(std::array<uint8_t, 24>& signature) const = 0;
};

}  // namespace orvel::model
