// Pages for the table and text-box detectors: ruled tables drawn in the
// order word processors draw them, grids of plain strokes, frames, fills
// and shadows, and text runs with a font so that cell text forms lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/objects/pdf_table.h"
#include "model/objects/text_run_font.h"
#include "passes_fixtures.h"

namespace orvel::testing_passes {

// A font whose characters are half an em wide.
class TableTestFont : public TextRunFont {
public:
    bool IsBold() const override { return false; }
    bool IsItalic() const override { return false; }
    bool HasRealBoldVariant() const override { return true; }
    bool IsAllCaps() const override { return false; }
    bool IsSmallCaps() const override { return false; }
    bool IsFixedPitch() const override { return false; }
    int GetMatchedSpaceWidth() const override { return 250; }
    bool GetMatchedFontAscentDescent(int& a, int& d) const override {
        a = 0;
        d = 0;
        return false;
    }
    double MeasureText(std::u16string_view text, bool, bool) const override {
        return 0.5 * static_cast<double>(text.size());
    }
    int GetSubscriptScale() const override { return 500; }
    int GetSuperscriptScale() const override { return 500; }
    double GetWidthScale() const override { return 1.0; }
    const std::string& GetFamilyName() const override { return family_; }
    std::array<uint8_t, 10> GetPanose() const override { return {}; }
    int GetFamilyClass() const override { return 0; }
    bool GetMatchedFontSignature(std::array<uint8_t, 24>& s) const override {
        s.fill(0);
        return false;
    }

private:
    std::string family_ = "Test Sans";
};

inline const TableTestFont& TestFont() {
    static const TableTestFont font;
    return font;
}

// A word of 12-point text with its baseline at y, 120 twips per character.
inline PDFTextRun* AddWord(PDFObjectDomain& d, const std::u16string& text, int x, int y, int seq) {
    PDFTextRun* r = AddRun(d, text, x, y, 120 * static_cast<int>(text.size()), seq);
    r->font = &TestFont();
    return r;
}

// The live children of a domain, in order.
inline std::vector<PDFObject*> Children(const PDFObjectDomain& d) {
    std::vector<PDFObject*> out;
    for (int i = 0; i < d.GetCount(); ++i) {
        if (d.GetAt(i) != nullptr && !d.GetAt(i)->removed) {
            out.push_back(d.GetAt(i));
        }
    }
    return out;
}

inline PDFTable* FindTable(const PDFObjectDomain& d, int nth = 0) {
    for (int i = 0; i < d.GetCount(); ++i) {
        PDFObject* o = d.GetAt(i);
        if (o != nullptr && !o->removed && o->GetType() == kObjectTable && nth-- == 0) {
            return static_cast<PDFTable*>(o);
        }
    }
    return nullptr;
}

// The text of a domain's runs, in order, each line's runs joined and the
// lines separated by '|'.
inline std::string DomainText(const PDFObjectDomain& d) {
    std::string out;
    for (int i = 0; i < d.GetCount(); ++i) {
        const PDFObject* o = d.GetAt(i);
        if (o == nullptr || o->removed || o->GetType() != kObjectTextRun ||
            o->GetPrev() != nullptr) {
            continue;
        }
        if (!out.empty()) {
            out += '|';
        }
        for (const PDFObject* p = o; p != nullptr; p = p->GetNext()) {
            if (p->GetType() == kObjectTextRun) {
                for (char16_t c : static_cast<const PDFTextRun*>(p)->text) {
                    out += static_cast<char>(c < 128 ? c : '?');
                }
            }
        }
    }
    return out;
}

inline std::string CellText(PDFTable& t, int row, int column) {
    if (t.SelectCell(row, column) < 0) {
        return "<none>";
    }
    return DomainText(*t.GetCurrentCellContent());
}

// A filled bar (the drawing of one ruling line).
inline PDFShape* Bar(PDFObjectDomain& d, int x, int y, int w, int h, int seq, int colour = 0) {
    return AddFilledRect(d, tRect{x, y, x + w, y + h}, seq, colour);
}

}  // namespace orvel::testing_passes
