// The tidying passes' second reading of text the fonts left unmapped: the run's character
// code through its font once more, normalised as on import.
#include "engine/pdf_document.h"
#include "model/fonts/pdf_font.h"
#include "model/objects/text_run.h"

namespace orvel::engine {

bool RemapRunText(const model::PDFTextRun& run, std::u16string* text, bool* unmapped,
                  bool* caps) {
    const auto* font = dynamic_cast<const model::PDFFont*>(run.font);
    if (font == nullptr || run.source_text_ref < 0)
        return false;
    bool still_unmapped = false;
    std::optional<std::u16string> decoded = font->GetCharCodeText(run.source_text_ref,
                                                                   still_unmapped);
    if (!decoded || decoded->empty())
        return false;
    bool small_caps = false;
    std::u16string normalised = font->NormalizeText(*decoded, small_caps);
    *text = normalised.empty() ? std::move(*decoded) : std::move(normalised);
    *unmapped = still_unmapped;
    *caps = small_caps;
    return true;
}

}  // namespace orvel::engine
