// A document font seen through TextRunFont, for runs made before the
// font class derives from that interface itself. The view does not own the
// font; keep it as long as the runs that point to it (one per font, e.g.
// beside the font collection).
#pragma once

#include "model/pdf_font.h"
#include "model/text_run_font.h"

namespace orvel::model {

class PDFFontRunView final : public TextRunFont {
public:
    explicit PDFFontRunView(const PDFFont& font) : font_(font) {}

    bool IsBold() const override { return font_.IsBold(); }
    bool IsItalic() const override { return font_.IsItalic(); }
    bool HasRealBoldVariant() const override { return font_.HasRealBoldVariant(); }
    bool IsAllCaps() const override { return font_.IsAllCaps(); }
    bool IsSmallCaps() const override { return font_.IsSmallCaps(); }
    bool IsFixedPitch() const override { return font_.IsFixedPitch(); }
    int GetMatchedSpaceWidth() const override { return font_.GetMatchedSpaceWidth(); }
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
    bool GetMatchedFontSignature(std::array<uint8_t, 24>& signature) const override {
        return font_.GetMatchedFontSignature(signature);
    }

    const PDFFont& font() const { return font_; }

private:
    const PDFFont& font_;
};

}  // namespace orvel::model
