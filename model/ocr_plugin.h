// The OCR plug-in: a shared library that reads single glyph bitmaps (Type3 bitmap glyphs
// and glyphs of font programs the glyph database cannot name). It is optional: when no
// plug-in is configured or it cannot be loaded, glyphs simply stay unrecognised.
//
// The plug-in exports two C entry points, found by name:
//
//   int OrvelOcrInitialize(void);                       // once after loading; 0 = ready
//   int OrvelOcrRecognizeGlyph(OrvelOcrRequest* request);  // 0 = request->result filled
//
// The request carries its own size so that a plug-in can refuse a layout it does not
// know. The plug-in never keeps pointers from a request after the call returns. Calls
// from this program are serialised by GlyphOcrLock(), so a plug-in need not be
// re-entrant.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVEL_OCR_INITIALIZE_ENTRY "OrvelOcrInitialize"
#define ORVEL_OCR_RECOGNIZE_ENTRY "OrvelOcrRecognizeGlyph"
#define ORVEL_OCR_MAX_ENTRIES 30

// What a glyph bitmap comes from.
enum { ORVEL_OCR_TYPE3_GLYPH = 1, ORVEL_OCR_PROGRAM_GLYPH = 2 };

typedef struct OrvelOcrResultEntry {
    double distance;     // 0 = certain; larger is worse
    uint16_t character;  // the recognised character, UTF-16
    uint8_t flagged;     // the recogniser's doubt flag
} OrvelOcrResultEntry;

typedef struct OrvelOcrResult {
    int32_t count;  // entries in use, best first
    OrvelOcrResultEntry entries[ORVEL_OCR_MAX_ENTRIES];
} OrvelOcrResult;

typedef struct OrvelOcrRequest {
    uint32_t size;              // sizeof(OrvelOcrRequest)
    const uint16_t* data_path;  // the OCR data folder, UTF-16, NUL-terminated
    const uint8_t* bits;        // rows of 1-bit pixels, most significant bit first; 1 = ink
    int32_t width;              // pixels
    int32_t height;             // rows
    int32_t bytes_per_row;      // (width + 7) / 8 for Type3 glyphs, 16-bit padded otherwise
    int32_t glyph_kind;         // ORVEL_OCR_TYPE3_GLYPH or ORVEL_OCR_PROGRAM_GLYPH
    int32_t glyph_count;        // 1
    int32_t region_left;        // the region to read: 0
    int32_t region_top;         // 0
    int32_t region_right;       // width - 1
    int32_t region_bottom;      // height - 1
    int32_t baseline_top;       // rows above the baseline (program glyphs), else 0
    OrvelOcrResult result;      // filled by the plug-in
} OrvelOcrRequest;

typedef int (*OrvelOcrInitializeFn)(void);
typedef int (*OrvelOcrRecognizeGlyphFn)(OrvelOcrRequest* request);

#ifdef __cplusplus
}  // extern "C"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/font_file_ocr.h"

namespace orvel::model {

// One loaded plug-in library. Modules stay loaded for the rest of the process once they
// were loaded (a later load of the same path gives the same module).
class OcrPlugin : public GlyphOcrEngine {
public:
    // Loads the library at an absolute path, finds both entry points and initialises
    // it; null when any of that fails (the reason goes to `error` when given).
    static std::shared_ptr<OcrPlugin> Load(const std::filesystem::path& library,
                                           std::u16string data_path, std::string* error = nullptr);

    // Fills the request's data path and region and calls the plug-in; false when the
    // plug-in answers non-zero. `request.result` holds the answer on success.
    bool RecognizeRaw(OrvelOcrRequest& request);

    // The engine view that font programs use.
    bool Recognize(const OcrGlyphRequest& request, std::vector<OcrGlyphEntry>& entries) override;

    const std::u16string& data_path() const { return data_path_; }

private:
    OcrPlugin() = default;
    OrvelOcrRecognizeGlyphFn recognize_ = nullptr;
    std::u16string data_path_;
};

// The process-wide loader that reaches plug-ins through OcrPlugin::Load. Installed once
// by the program at start-up (tests install it themselves).
void InstallOcrPluginLoader();

}  // namespace orvel::model
#endif
