// Page emission: hands the analysed model of one page to a paged writer through the
// writer interface. Shapes become freeform paths, images pictures, tables rows and cells
// inside a text box, text lines paragraphs of character runs, rotated or free-standing
// text WordArt, and sub-domains frames or text boxes.
//
//   EmitContext context{model::kOutputDoc, page_scale, sheet_offset, &statistics};
//   WritePageObjects(writer, &page_domain, false, false, &text_area, context);
//
// All positions go out in twips with y growing downwards; on a single Excel worksheet every
// vertical position is shifted down by the sheet offset.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/document_state.h"
#include "model/geometry.h"
#include "writers/writer_interface.h"

namespace orvel::model {
class PDFObject;
class PDFObjectDomain;
class PDFImage;
class PDFShape;
class PDFTable;
class PDFTextRun;
struct RunCharFormat;
}  // namespace orvel::model

namespace orvel::engine {

struct EmitContext {
    model::PDFOutputMode mode = model::kOutputDoc;
    double page_scale = 1.0;
    int32_t sheet_offset = 0;
    int32_t page_width = 0;                      // twips; 0 when not known
    model::PDFStatistics* statistics = nullptr;  // may be null
};

// Writes the domain (recursively). Nothing when writer, domain or area is null.
void WritePageObjects(writers::MSWordWriter* writer, model::PDFObjectDomain* domain,
                      bool as_text_box, bool as_frame, const model::tRect* area,
                      const EmitContext& context);

// The run's character format as the writers take it.
writers::WRITER_CHAR_FORMAT CharFormatOf(const model::PDFTextRun& run, int32_t baseline);
// The same into `format`, every field written; `scratch` and `format` keep their buffers
// from one run to the next.
void FillCharFormat(const model::PDFTextRun& run, int32_t baseline, model::RunCharFormat& scratch,
                    writers::WRITER_CHAR_FORMAT& format);

// An image's picture as the writers place it: turned upright and unmirrored where the
// turn is a quarter turn (or a mirroring), a DIB encoded as PNG, and the rectangle (twips,
// page space) centred on the image's quad. `bytes` points into `encoded` or into the record.
struct UprightPicture {
    model::tRect rect;
    int32_t angle = 0;  // 16.16 degrees still to apply (0 after a quarter turn)
    bool mirrored = false;
    int32_t format = 0;
    int32_t pixel_width = 0;
    int32_t pixel_height = 0;
    bool changed = false;  // the pixels differ from the record's (turned or mirrored)
    std::vector<uint8_t> encoded;
    std::span<const uint8_t> bytes;
};

// False when the image has no record or no bytes to show.
bool PrepareUprightPicture(model::PDFImage& image, model::PDFStatistics* statistics,
                           UprightPicture* out);

// The runs of a line in writing order: chain order, with the pieces (cut at blank runs and
// at U+060C runs) that hold Hebrew or Arabic characters put in reading order. A piece of
// right-to-left characters alone is reversed; in a piece that mixes them with Latin
// letters or digits only the right-to-left stretches are reversed, as the bidirectional
// algorithm reads a left-to-right line.
std::vector<model::PDFTextRun*> RunsInWritingOrder(model::PDFTextRun* head);

}  // namespace orvel::engine
