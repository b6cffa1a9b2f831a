/*
 * Wraps Tesseract for the two kinds of reading the plug-in needs. A glyph bitmap is turned into a
 * scaled, bordered grey image and read in single-character mode, giving its best character
 * followed by alternatives. A page image is read with automatic segmentation and grouped into
 * paragraphs of lines, each with its box and confidence. A second engine, made only when the
 * orientation data file exists, tells how many quarter turns bring a page upright. Each engine is
 * initialised on first need and the outcome remembered, and ReaderFor keeps one reader per data
 * folder for the process's life.
 */
#include "tools/ocr_plugin/tesseract_reader.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/ocr/language_data.h"

namespace orvel::ocr_plugin {
namespace {

// Glyph bitmaps are brought to this height before they are read: Tesseract's models are
// trained on text some tens of pixels high.
constexpr int kGlyphHeight = 48;
// White space around a glyph, in pixels of the scaled bitmap.
constexpr int kGlyphBorder = 16;
// Orientation detection normally wants 50 characters before it answers; a scanned page may
// hold a single line. Fewer are accepted here because the caller reads the page both ways
// and keeps the reading Tesseract is surer of, so a weak answer cannot make a page worse.
constexpr char kOrientationMinCharacters[] = "10";

// GetUTF8Text hands back an array made with new[], so it is freed with delete[].
struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};
using TextPtr = std::unique_ptr<char, TextDeleter>;

// The first code point of a UTF-8 text; 0 when there is none or it is malformed.
char32_t FirstCodePoint(const char* text) {
    if (!text || !*text)
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (s[0] < 0x80)
        return s[0];
    // The lead byte gives the count of continuation bytes: 0xC0.. one, 0xE0.. two, 0xF0.. three; a
    // stray continuation byte (0x80..0xBF) gives -1.
    int extra = s[0] >= 0xF0 ? 3 : s[0] >= 0xE0 ? 2 : s[0] >= 0xC0 ? 1 : -1;
    if (extra < 0)
        return 0;
    // The mask keeps the lead byte's payload bits; for "é" (C3 A9) it keeps 0x03, then (0x03 << 6)
    // | 0x29 gives 0xE9.
    char32_t c = s[0] & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        // A terminating NUL fails this test too, so a cut-off sequence returns 0 before reading
        // past the text.
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (s[i] & 0x3F);
    }
    return c;
}

// The glyph as an 8-bit image (ink black) scaled to kGlyphHeight rows, with a white border.
PixPtr GlyphImage(const uint8_t* bits, int width, int height, int bytes_per_row) {
    PixPtr mono(pixCreate(width, height, 1));
    if (!mono)
        return nullptr;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bits + std::size_t(y) * std::size_t(bytes_per_row);
        for (int x = 0; x < width; ++x) {
            // Pixel x lies in byte x / 8, most significant bit first; x = 10 tests byte 1 with
            // mask 0x20.
            if (row[x >> 3] & (0x80 >> (x & 7)))
                pixSetPixel(mono.get(), x, y, 1);  // 1 is black in a 1-bit Leptonica image
        }
    }
    // Bits 0 become 255 (white) and bits 1 become 0, so ink is black on white.
    PixPtr grey(pixConvert1To8(nullptr, mono.get(), 255, 0));
    if (!grey)
        return nullptr;
    // Width and height scale by the same factor, keeping the glyph's shape: a 12-row glyph grows
    // by 4.0, a 96-row one shrinks by 0.5.
    const float scale = float(kGlyphHeight) / float(height);
    PixPtr scaled(scale == 1.0f ? pixClone(grey.get()) : pixScale(grey.get(), scale, scale));
    if (!scaled)
        return nullptr;
    return PixPtr(pixAddBorder(scaled.get(), kGlyphBorder, 255));
}

}  // namespace

TesseractReader::TesseractReader(std::string data_folder) : data_folder_(std::move(data_folder)) {}

TesseractReader::~TesseractReader() {
    if (api_)
        api_->End();
}

// The first call decides; a failed Init is never retried, and later calls return the remembered
// answer.
bool TesseractReader::Ready() {
    if (tried_)
        return ready_;
    tried_ = true;
    api_ = std::make_unique<tesseract::TessBaseAPI>();
    ready_ = api_->Init(data_folder_.c_str(), "eng", tesseract::OEM_LSTM_ONLY) == 0;
    if (ready_) {
        // Tesseract's diagnostics would go to the program's standard error.
        api_->SetVariable("debug_file", "/dev/null");
    }
    return ready_;
}

std::vector<GlyphChoice> TesseractReader::ReadGlyph(const uint8_t* bits, int width, int height,
                                                    int bytes_per_row) {
    std::vector<GlyphChoice> choices;
    if (!Ready())
        return choices;
    PixPtr image = GlyphImage(bits, width, height, bytes_per_row);
    if (!image)
        return choices;
    api_->SetPageSegMode(tesseract::PSM_SINGLE_CHAR);
    api_->SetImage(image.get());
    // The scaled glyph carries no resolution of its own, so one is stated for it.
    api_->SetSourceResolution(300);
    if (api_->Recognize(nullptr) != 0)
        return choices;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (!it || it->Empty(tesseract::RIL_SYMBOL))
        return choices;
    TextPtr best(it->GetUTF8Text(tesseract::RIL_SYMBOL));
    if (const char32_t c = FirstCodePoint(best.get()))
        choices.push_back({c, it->Confidence(tesseract::RIL_SYMBOL)});
    // Walks the symbol's alternatives; a character already listed, such as the best one, is
    // skipped so each character appears once.
    tesseract::ChoiceIterator alternatives(*it);
    do {
        const char32_t c = FirstCodePoint(alternatives.GetUTF8Text());
        if (c != 0 && std::none_of(choices.begin(), choices.end(),
                                   [c](const GlyphChoice& g) { return g.character == c; }))
            choices.push_back({c, alternatives.Confidence()});
    } while (alternatives.Next());
    api_->Clear();
    return choices;
}

std::vector<PageParagraph> TesseractReader::ReadPage(Pix* page, int dpi) {
    std::vector<PageParagraph> paragraphs;
    if (!Ready() || !page)
        return paragraphs;
    api_->SetPageSegMode(tesseract::PSM_AUTO);
    api_->SetImage(page);
    api_->SetSourceResolution(dpi);
    if (api_->Recognize(nullptr) != 0)
        return paragraphs;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (!it) {
        api_->Clear();
        return paragraphs;
    }
    do {
        if (it->Empty(tesseract::RIL_TEXTLINE))
            continue;
        // A paragraph begins at the first non-empty line or wherever Tesseract marks a paragraph
        // start, and takes Tesseract's paragraph box.
        if (paragraphs.empty() || it->IsAtBeginningOf(tesseract::RIL_PARA)) {
            PageParagraph& p = paragraphs.emplace_back();
            it->BoundingBox(tesseract::RIL_PARA, &p.left, &p.top, &p.right, &p.bottom);
        }
        PageLine line;
        TextPtr text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        line.text = text ? text.get() : "";
        // Strips the trailing newline and spaces; a line left empty is then not kept.
        while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == ' '))
            line.text.pop_back();
        it->BoundingBox(tesseract::RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom);
        line.confidence = it->Confidence(tesseract::RIL_TEXTLINE);
        if (!line.text.empty())
            paragraphs.back().lines.push_back(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    api_->Clear();
    // A paragraph whose lines were all empty is removed, so every returned paragraph holds at
    // least one line, which lets callers take a median line height.
    std::erase_if(paragraphs, [](const PageParagraph& p) { return p.lines.empty(); });
    return paragraphs;
}

bool TesseractReader::CanFindOrientation() {
    if (orientation_tried_)
        return orientation_ready_;
    orientation_tried_ = true;
    // The file is looked for before an engine is made, so missing data costs no Init; the false
    // answer is remembered like a failed Init.
    if (std::FILE* f = std::fopen((data_folder_ + ocr::kOrientationDataFile).c_str(), "rb"))
        std::fclose(f);
    else
        return false;
    orientation_api_ = std::make_unique<tesseract::TessBaseAPI>();
    orientation_ready_ =
        orientation_api_->Init(data_folder_.c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) == 0;
    if (orientation_ready_) {
        orientation_api_->SetVariable("debug_file", "/dev/null");
        orientation_api_->SetVariable("min_characters_to_try", kOrientationMinCharacters);
    }
    return orientation_ready_;
}

int TesseractReader::UprightTurns(Pix* page, int dpi) {
    if (!page || !CanFindOrientation())
        return 0;
    orientation_api_->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    orientation_api_->SetImage(page);
    orientation_api_->SetSourceResolution(dpi);
    int degrees = 0;
    float orientation_confidence = 0, script_confidence = 0;
    const char* script = nullptr;
    const bool found = orientation_api_->DetectOrientationScript(
        &degrees, &orientation_confidence, &script, &script_confidence);
    orientation_api_->Clear();
    // The turn undoes Tesseract's clockwise rotation: 90 gives 3 turns, 180 gives 2, 270 gives 1,
    // 0 gives 4 % 4 = 0; any angle not a multiple of 90 counts as no turn.
    if (!found || degrees % 90 != 0)
        return 0;
    // Tesseract gives the page's clockwise rotation; turning it upright undoes that.
    return ((360 - degrees) / 90) % 4;
}

PageConfidence MeasureConfidence(const std::vector<PageParagraph>& paragraphs) {
    PageConfidence result;
    double sum = 0;
    for (const PageParagraph& p : paragraphs) {
        for (const PageLine& line : p.lines) {
            // n is the line's length in UTF-8 bytes, so lines of multibyte letters weigh more than
            // their letter count.
            const int n = int(line.text.size());
            result.characters += n;
            sum += double(line.confidence) * n;
        }
    }
    // A reading with no characters has mean 0.
    result.mean = result.characters ? sum / result.characters : 0;
    return result;
}

TesseractReader* ReaderFor(const std::string& data_folder) {
    // Readers live until the process ends; a folder whose data failed keeps its failed reader, so
    // later calls return null without trying again.
    static std::map<std::string, std::unique_ptr<TesseractReader>> readers;
    auto& reader = readers[data_folder];
    if (!reader)
        reader = std::make_unique<TesseractReader>(data_folder);
    return reader->Ready() ? reader.get() : nullptr;
}

}  // namespace orvel::ocr_plugin
