// Text runs see their document font through TextRunFont; this forwards each call to the
// PDFFont, whose operations keep the interface's signatures.
#pragma once

#include "model/pdf_font.h"
#include "model/text_run_font.h"

namespace orvel::engine {

// Holds a reference to the PDFFont, not a copy, so that font has to outlive the RunFont. Every
// override forwards straight to the font with the same arguments and result, and the class keeps
// no state of its own.
class RunFont final : public model::TextRunFont {
public:
    explicit RunFont(const model::PDFFont& font) : font_(font) {}

    bool IsBold() const override { return font_.IsBold(); }
    bool IsItalic() const override { return font_.IsItalic(); }
    bool HasRealBoldVariant() const override { return font_.HasRealBoldVariant(); }
    bool IsAllCaps() const override { return font_.IsAllCaps(); }
    bool IsSmallCaps() const override { return font_.IsSmallCaps(); }
    bool IsFixedPitch() const override { return font_.IsFixedPitch(); }
    int GetMatchedSpaceWidth() const override { return font_.GetMatchedSpaceWidth(); }
    // The out-parameters are passed through unchanged; what they hold when false comes back is up
    // to PDFFont.
    bool GetMatchedFontAscentDescent(int& ascent, int& descent) const override {
        return font_.GetMatchedFontAscentDescent(ascent, descent);
    }
    double MeasureText(std::u16string_view text, bool bold, bool italic) const override {
        return font_.MeasureText(text, bold, italic);
    }
    int GetSubscriptScale() const override { return font_.GetSubscriptScale(); }
    int GetSuperscriptScale() const override { return font_.GetSuperscriptScale(); }
    double GetWidthScale() const override { return font_.GetWidthScale(); }
    const std::string& GetFamilyName() const override { return font_.GetFamilyName(); }
    std::array<uint8_t, 10> GetPanose() const override { return font_.GetPanose(); }
    int GetFamilyClass() const override { return font_.GetFamilyClass(); }
    // As with the ascent and descent, the array is filled by PDFFont, and only its result decides
    // whether it holds anything.
    bool GetMatchedFontSignature(std::array<uint8_t, 24>& signature) const override {
        return font_.GetMatchedFontSignature(signature);
    }

    // Gives the wrapped font to callers that need more than the TextRunFont interface offers.
    const model::PDFFont& font() const { return font_; }

private:
    const model::PDFFont& font_;
};

}  // namespace orvel::engine
