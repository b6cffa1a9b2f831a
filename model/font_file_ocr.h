// The hook through which font programs hand glyphs that the glyph database cannot name
// to the OCR plug-in. The plug-in is optional: until a loader is installed (by the code
// that provides the recogniser, InstallOcrPluginLoader below) no glyph is ever sent to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace orvel::model {

// One glyph bitmap for recognition: rows padded to 16 bits, a set bit meaning ink.
struct OcrGlyphRequest {
    std::span<const std::uint8_t> bits;
    int width = 0;
    int rows = 0;
    int bytes_per_row = 0;
    int kind = 2;   // 2: a glyph of a font program
    int count = 1;  // one glyph per request
    int top = 0;    // rows above the baseline
};

// One answer: the recognised character, its distance (0 best) and the plug-in's flag.
struct OcrGlyphEntry {
    double value = 0;
    char16_t character = 0;
    bool flagged = false;
};

class GlyphOcrEngine {
public:
    virtual ~GlyphOcrEngine() = default;
    // Fills `entries`; false when the recogniser fails.
    virtual bool Recognize(const OcrGlyphRequest& request, std::vector<OcrGlyphEntry>& entries) = 0;
};

// Asks the document for the OCR data folder and the plug-in's library path (UTF-8); false when
// the plug-in may not be used.
using OcrPathCallback = std::function<bool(std::string& data_path, std::string& library)>;

// Which glyphs of a font program may be read by the OCR plug-in (by glyph index).
using OcrGlyphFilter = std::function<bool(int glyph)>;

// Loads the plug-in from the paths the document gave; null when it cannot be loaded.
using GlyphOcrLoader = std::function<std::shared_ptr<GlyphOcrEngine>(const std::string& data_path,
                                                                     const std::string& library)>;

// Installs the process-wide loader (null removes it).
void SetGlyphOcrLoader(GlyphOcrLoader loader);
GlyphOcrLoader GetGlyphOcrLoader();

// The one lock that every loading and recognition call of the font code holds, so the
// plug-in is never entered twice at once. Recursive: recognition loads the engine. It is
// the OCR plug-in layer's own lock, which the page runs hold as well.
std::recursive_mutex& GlyphOcrLock();

// Installs the process-wide loader that reaches the OCR plug-in library (dlopen) at the
// path the document gives. Installed once by the program at start-up; calling it again
// changes nothing.
void InstallOcrPluginLoader();

}  // namespace orvel::model
