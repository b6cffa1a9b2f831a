// Page objects for the tests of the text-flow passes: runs of a font whose
// every character is half an em wide, built in page space (twips).
#pragma once

#include <memory>
#include <string>

#include "model/document_state.h"
#include "model/objects/object_domain.h"
#include "model/objects/text_run.h"
#include "model/objects/text_run_font.h"

namespace orvel::layout::testing {

class HalfEmFont : public model::TextRunFont {
public:
    bool IsBold() const override { return false; }
    bool IsItalic() const override { return false; }
    bool HasRealBoldVariant() const override { return false; }
    bool IsAllCaps() const override { return false; }
    bool IsSmallCaps() const override { return false; }
    bool IsFixedPitch() const override { return true; }
    int GetMatchedSpaceWidth() const override { return 500; }
    bool GetMatchedFontAscentDescent(int&, int&) const override { return false; }
    double MeasureText(std::u16string_view text, bool, bool) const override {
        return 0.5 * static_cast<double>(text.size());
    }
    int GetSubscriptScale() const override { return 1000; }
    int GetSuperscriptScale() const override { return 1000; }
    double GetWidthScale() const override { return 1.0; }
    const std::string& GetFamilyName() const override { return name_; }
    std::array<uint8_t, 10> GetPanose() const override { return {}; }
    int GetFamilyClass() const override { return 0; }
    bool GetMatchedFontSignature(std::array<uint8_t, 24>&) const override { return false; }

private:
    std::string name_ = "Half";
};

inline const HalfEmFont& TestFont() {
    static const HalfEmFont font;
    return font;
}

inline int SeqCounter() {
    static int n = 0;
    return n++;
}

// A horizontal run at baseline (x, y): its quad is its advance (half the
// size per character, or `width` when given) from size * 4 / 5 above the
// baseline to size / 5 below it.
inline std::unique_ptr<model::PDFTextRun> MakeRun(const std::u16string& text, int x, int y,
                                                  int size = 200, int width = -1) {
    auto r = std::make_unique<model::PDFTextRun>();
    r->text = text;
    r->x = x;
    r->y = y;
    r->font = &TestFont();
    r->font_size_twips = size;
    r->space_width = size / 2;
    const int w = width >= 0 ? width : static_cast<int>(text.size()) * size / 2;
    const int top = y - size * 4 / 5;
    const int bottom = y + size / 5;
    r->quad = {{{x, bottom}, {x + w, bottom}, {x + w, top}, {x, top}}};
    r->UpdateBoundsFromQuad();
    r->sequence_index = SeqCounter();
    return r;
}

// Adds the runs as one line (chained in order) to the domain; returns the head.
inline model::PDFTextRun* AddLine(model::PDFObjectDomain& d,
                                  std::initializer_list<model::PDFTextRun*> runs) {
    model::PDFTextRun* prev = nullptr;
    model::PDFTextRun* head = nullptr;
    for (model::PDFTextRun* r : runs) {
        if (prev != nullptr) {
            prev->LinkNext(r);
        } else {
            head = r;
        }
        d.Add(std::unique_ptr<model::PDFObject>(r));
        prev = r;
    }
    return head;
}

// One run of text as a line.
inline model::PDFTextRun* AddText(model::PDFObjectDomain& d, const std::u16string& text, int x,
                                  int y, int size = 200) {
    return AddLine(d, {MakeRun(text, x, y, size).release()});
}

// A line of words (half an em each character), one run per word and per
// space between them; returns the head.
inline model::PDFTextRun* AddWords(model::PDFObjectDomain& d, const std::u16string& text, int x,
                                   int y, int size = 200) {
    model::PDFTextRun* head = nullptr;
    model::PDFTextRun* prev = nullptr;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        const bool space = text[i] == u' ';
        while (j < text.size() && (text[j] == u' ') == space) {
            ++j;
        }
        auto run = MakeRun(text.substr(i, j - i), x + static_cast<int>(i) * size / 2, y, size);
        model::PDFTextRun* raw = run.get();
        if (prev != nullptr) {
            prev->LinkNext(raw);
        } else {
            head = raw;
        }
        d.Add(std::move(run));
        prev = raw;
        i = j;
    }
    return head;
}

// A page domain of A4 size bound to a document.
struct TestPage {
    model::PDFDocumentState document;
    model::PDFObjectDomain page;
    TestPage() {
        page.SetDocument(&document);
        page.SetPageSize(11906, 16838);
        page.SetRootFlags(true, false, false);
        const model::tRect box{0, 0, 11906, 16838};
        page.quad = model::tQuad::FromRect(box);
        page.UpdateBoundsFromQuad();
    }
    // A sub-domain of the page.
    model::PDFObjectDomain* Region() {
        auto d = std::make_unique<model::PDFObjectDomain>();
        model::PDFObjectDomain* raw = d.get();
        raw->SetContext(page.GetContext());
        raw->SetPageSize(11906, 16838);
        page.Add(std::move(d));
        return raw;
    }
    // The output the page and every domain in it are laid out for.
    void SetOutputMode(model::PDFOutputMode mode) { SetOutputMode(page, mode); }

private:
    static void SetOutputMode(model::PDFObjectDomain& domain, model::PDFOutputMode mode) {
        domain.SetOutputMode(mode);
        for (int i = 0; i < domain.GetCount(); ++i) {
            if (auto* d = dynamic_cast<model::PDFObjectDomain*>(domain.GetAt(i)))
                SetOutputMode(*d, mode);
        }
    }
};

inline void Fit(model::PDFObjectDomain& d) {
    d.FitBoundsToContent(false);
}

}  // namespace orvel::layout::testing
