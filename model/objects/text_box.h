// Text boxes: the frame layout analysis finds around a domain, and the one
// record that describes a text box to the writers. Layout fills the record
// from the domain (layout::GetTextBoxInfo), the engine turns its y values
// into the writer's page space, and the paged writers read it
// (writers::WRITER_TEXT_BOX is this record).
//
// Units: twips, page coordinates; colours 0x00BBGGRR, -1 = none.
#pragma once

#include <cstdint>

namespace orvel::model {

// Frame values of a text box as detection finds them (kept on the domain).
struct TextBoxFrame {
    bool has_border = false;
    bool has_fill = false;
    bool has_shadow = false;
    int32_t border_colour = -1;
    int32_t border_width = 0;
    int32_t fill_colour = -1;
    int32_t shadow_colour = -1;
    int32_t shadow_offset_x = 0;
    int32_t shadow_offset_y = 0;
};

// A text box for the writers. The field names are the writer interface's.
struct TextBoxRecord {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    // The box inside its border (moved inwards by half the border width, rounded up).
    int32_t innerLeft = 0;
    int32_t innerTop = 0;
    int32_t innerRight = 0;
    int32_t innerBottom = 0;
    int32_t marginLeft = 0;
    int32_t marginTop = 0;
    int32_t marginRight = 0;
    int32_t marginBottom = 0;
    int32_t shapeId = -1;  // existing shape that takes the text; -1: writer makes one
    int32_t hasBorder = 0;
    int32_t borderColor = 0;
    int32_t borderWidth = 0;  // twips
    int32_t hasFill = 0;
    int32_t fillColor = 0;
    int32_t hasShadow = 0;
    int32_t shadowColor = 0;
    int32_t shadowOffsetX = 0;  // twips
    int32_t shadowOffsetY = 0;  // twips
    int32_t alignment = 0;      // 0 left, 1 centre, 2 right; other: none
    int32_t fitToText = 0;
};

}  // namespace orvel::model
