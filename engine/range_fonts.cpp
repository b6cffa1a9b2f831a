/*
 * Walks the resources of each page in a range, and of the form XObjects reached from them, and
 * calls FindOrCreateFont on every font dictionary found there, so the font collection holds those
 * fonts before the pages are loaded. One RangeFontWalk serves the whole range, so its set of
 * visited form object numbers spans all pages: a form shared by many pages is walked only once.
 * RegisterRangeFonts hands each page's resources to the collection before walking them and calls
 * SetCurrentPage(nullptr) once the range is done.
 */
#include "engine/range_fonts.h"

#include <exception>
#include <unordered_set>

#include "engine/pdf_document.h"
#include "model/fonts/font_collection.h"
#include "platform/pdf/document.h"

namespace orvel::engine {

namespace {

using pdf::CosObject;

// Forms nested deeper than this are not looked into: the content walk draws none deeper.
constexpr int kMaxFormNesting = 32;

class RangeFontWalk {
public:
    RangeFontWalk(model::PDFFontCollection& fonts, model::PDFDocumentState& state)
        : fonts_(fonts), state_(state) {}

    // depth is 0 for a page's resources and grows by one per form; anything that is not a
    // dictionary is ignored.
    void Resources(const CosObject& resources, int depth) {
        if (!resources.isDictionary() || depth > kMaxFormNesting)
            return;
        const CosObject fonts = resources.get("Font");
        if (fonts.isDictionary()) {
            fonts.enumerate([this](const std::string&, const CosObject& font) {
                // A font the collection cannot give back is only counted, and the enumeration goes
                // on because the callback returns true.
                if (font.isDictionary() && fonts_.FindOrCreateFont(font, &state_) == nullptr)
                    state_.statistics.Count("range font not loaded");
                return true;
            });
        }
        const CosObject xobjects = resources.get("XObject");
        if (!xobjects.isDictionary())
            return;
        xobjects.enumerate([this, depth](const std::string&, const CosObject& xobject) {
            if (!xobject.isStream() || !xobject.get("Subtype").isName("Form"))
                return true;
            // A form is looked into once per walk, which also ends reference loops.
            if (xobject.isIndirect() && !seen_forms_.insert(xobject.objectNumber()).second)
                return true;
            Resources(xobject.get("Resources"), depth + 1);
            return true;
        });
    }

private:
    model::PDFFontCollection& fonts_;
    model::PDFDocumentState& state_;
    std::unordered_set<int> seen_forms_;
};

}  // namespace

int RegisterRangeFonts(PDFDocument& document, int first, int last) {
    const pdf::Document* pdf = document.GetPdf();
    if (pdf == nullptr)
        return 0;
    model::PDFFontCollection& fonts = document.GetFonts();
    RangeFontWalk walk(fonts, document.State());
    int unread = 0;
    // Each page has its own try block, so one unreadable page does not end the range: with first
    // 2, last 4 and page 3 throwing, the result is 1.
    for (int i = first; i <= last; ++i) {
        try {
            const pdf::Page page = pdf->page(i);
            const CosObject resources = page.resources();
            // A Type 3 font without resources of its own uses those of its page.
            fonts.SetCurrentPageResources(resources);
            walk.Resources(resources, 0);
        } catch (const std::exception&) {
            document.Count("page fonts not read");
            ++unread;
        }
    }
    // Runs after the loop whether or not pages failed, so no page's resources stay current once
    // the call returns.
    fonts.SetCurrentPage(nullptr);
    return unread;
}

}  // namespace orvel::engine
