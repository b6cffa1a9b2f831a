// What a text run asks of its font. The document's font class implements
// it; text runs only point to a font and never own it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pdf/fixed.h"

namespace orvel::model {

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
    virtual bool GetMatchedFontAscentDescent(pdf::Fixed* ascent, pdf::Fixed* descent) const = 0;
    // Advance of the text in ems; negative when it cannot be measured.
    virtual double MeasureText(std::u16string_view text, bool bold, bool italic) const = 0;
    // Size of sub- and superscript glyphs in thousandths.
    virtual int GetSubscriptScale() const = 0;
    virtual int GetSuperscriptScale() const = 0;
    // Horizontal scale of the font in 16.16 (1.0 = as designed).
    virtual pdf::Fixed GetWidthScale() const = 0;

    virtual std::string GetFamilyName() const = 0;
    virtual std::array<uint8_t, 10> GetPanose() const = 0;
    virtual int GetFamilyClass() const = 0;
    // Four Unicode-subset words, then two code-page words; zero without a
    // match.
    virtual std::array<uint32_t, 6> GetMatchedFontSignature() const = 0;
};

}  // namespace orvel::model
