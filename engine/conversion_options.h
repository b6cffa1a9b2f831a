// What a conversion imports from the pages and how it treats them: the settings' choice
// (layout kind, OCR mode, output mode) and the import switches it turns into.
#pragma once

#include "model/conversion_options.h"

namespace orvel::engine {

// The OCR modes under their engine names.
using PDFOcrMode = model::OcrMode;
inline constexpr PDFOcrMode kOcrAutomatic = model::OcrMode::kAutomatic;
inline constexpr PDFOcrMode kOcrAlways = model::OcrMode::kAlways;
inline constexpr PDFOcrMode kOcrNever = model::OcrMode::kNever;

struct PDFConversionOptions {
    model::LayoutKind layout_kind = model::LayoutKind::kFlowing;
    PDFOcrMode ocr_mode = kOcrAutomatic;
    bool import_images = true;
    bool import_paths = true;
    bool import_text = true;
    bool import_shadings = true;
    bool collect_page_images = true;
    bool chain_similar_shapes = true;
    bool remove_hidden_objects = false;
    bool use_media_box = false;
    bool auto_rotate = true;
    bool apply_clips = true;

    // The import switches for the settings' choice: a plain conversion imports text only.
    static PDFConversionOptions For(const model::ConversionOptions& choice);
};

}  // namespace orvel::engine
