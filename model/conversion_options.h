// What the settings ask of one conversion, carried from the converters through the
// engine to the layout passes.
#pragma once

namespace orvel::model {

// The output mode of a conversion. 4 and 6 are not used.
enum PDFOutputMode : int {
    kOutputRtf = 0,
    kOutputDoc = 1,
    kOutputTxt = 2,
    kOutputHtml = 3,
    kOutputXls = 5,
    kOutputNone = 7,  // no conversion yet
};

// How the pages are laid out: flowing text with frames, tables and pictures (Word, RTF,
// HTML, Excel); one column (the OCR engine's single-column layout); text only.
enum class LayoutKind : int {
    kFlowing = 0,
    kOneColumn = 1,
    kTextOnly = 2,
};

// When a conversion goes through the OCR engine: when the document looks scanned, always,
// or never.
enum class OcrMode : int {
    kAutomatic = 0,
    kAlways = 1,
    kNever = 2,
};

struct ConversionOptions {
    LayoutKind layout = LayoutKind::kFlowing;
    OcrMode ocr = OcrMode::kAutomatic;
    // Set by the conversion that runs (Word, RTF, Excel, text, HTML).
    PDFOutputMode output = kOutputNone;
    // Text only: no images, paths, shadings, page pictures or shape chaining.
    bool plain = false;
    // Pages whose text mostly runs vertically are turned upright.
    bool auto_rotate = true;
};

}  // namespace orvel::model
