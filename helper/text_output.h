// The text records of a page: EMR_EXTTEXTOUTW and EMR_SMALLTEXTOUT become PDF text in the
// fonts of font_table.h, each glyph at the position the spool gives it (the record's
// advances, else the face's widths), with the DC's alignment, the font's escapement, an
// opaque background when the DC asks for one, the DC's clip narrowed to the record's clip
// rectangle, the font's underline and strike-out, and simulated bold and italic when the
// chosen face lacks them. Text in a link's marker colour is drawn
// in its real colour and gets its link annotation (core/link_table.h).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "helper/emf_record.h"
#include "helper/playback_context.h"
#include "helper/record_dispatch.h"

namespace orvel::helper {

// One text output call.
struct TextCall {
    int32_t x = 0, y = 0;        // reference point, logical units
    std::u16string chars;        // 16-bit codes (characters, or glyph ids with ETO_GLYPH_INDEX)
    std::vector<int32_t> dx;     // one advance per code, or empty
    uint32_t options = 0;        // ETO_ flags
    std::optional<std::array<int32_t, 4>> rect;  // left, top, right, bottom
    uint32_t graphicsMode = 1;   // GM_COMPATIBLE 1, GM_ADVANCED 2
};

// Draws the text on the current page. False when nothing was drawn (no page, no font,
// no characters); an opaque rectangle asked for is drawn even then.
bool ShowText(EMFPlaybackContext& ctx, const TextCall& call);

// The text records: EMR_EXTTEXTOUTW, EMR_SMALLTEXTOUT, EMR_POLYTEXTOUTA/W (played as
// nothing) and EMR_SETLINKEDUFIS (logged).
bool IsTextRecord(uint32_t type);
RecordOutcome PlayTextRecord(EMFPlaybackContext& ctx, const EmfRecord& record, int index);

}  // namespace orvel::helper
