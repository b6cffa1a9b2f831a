// Tesseract behind the plug-in: one engine per data folder, kept for the life of the
// process, read through two modes (one glyph, a whole page).
#pragma once

#include <leptonica/allheaders.h>

#include <memory>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace orvel::ocr_plugin {

// Owns a Leptonica image.
struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// One candidate for a glyph: the character (UTF-32) and Tesseract's confidence (0..100).
struct GlyphChoice {
    char32_t character = 0;
    float confidence = 0;
};

// One line of a page: its text (UTF-8) and its box in pixels.
struct PageLine {
    std::string text;
    int left = 0, top = 0, right = 0, bottom = 0;
    float confidence = 0;
};

// One paragraph of a page, in reading order.
struct PageParagraph {
    std::vector<PageLine> lines;
    int left = 0, top = 0, right = 0, bottom = 0;
};

class TesseractReader {
public:
    // The language data lies in `data_folder` (the folder holding eng.traineddata).
    explicit TesseractReader(std::string data_folder);
    ~TesseractReader();
    TesseractReader(const TesseractReader&) = delete;
    TesseractReader& operator=(const TesseractReader&) = delete;

    // False when the language data cannot be loaded.
    bool Ready();

    // Candidates for one glyph (ink is 1 in the 1-bit rows), best first; empty when
    // nothing was read.
    std::vector<GlyphChoice> ReadGlyph(const uint8_t* bits, int width, int height,
                                       int bytes_per_row);

    // The paragraphs of a page image; `dpi` is its resolution.
    std::vector<PageParagraph> ReadPage(Pix* page, int dpi);

    // Whether the page orientation data ("osd.traineddata") lies in the data folder.
    bool CanFindOrientation();
    // The clockwise quarter turns (0..3) that would bring the page's text upright, by
    // Tesseract's orientation detection; 0 when it finds nothing to go by.
    int UprightTurns(Pix* page, int dpi);

private:
    std::string data_folder_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    bool tried_ = false;
    bool ready_ = false;
    std::unique_ptr<tesseract::TessBaseAPI> orientation_api_;
    bool orientation_tried_ = false;
    bool orientation_ready_ = false;
};

// Characters of a page's lines and their confidence averaged over the characters.
struct PageConfidence {
    int characters = 0;
    double mean = 0;
};
PageConfidence MeasureConfidence(const std::vector<PageParagraph>& paragraphs);

// The reader for a data folder, made on first use; null when its data cannot be loaded.
TesseractReader* ReaderFor(const std::string& data_folder);

}  // namespace orvel::ocr_plugin
