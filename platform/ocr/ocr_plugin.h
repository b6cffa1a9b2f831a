// The OCR plug-in: a shared library that reads single glyph bitmaps (Type3 bitmap glyphs
// and glyphs of font programs the glyph database cannot name) and whole scanned pages. It
// is optional: when no plug-in is configured or it cannot be loaded, glyphs stay
// unrecognised and scanned pages stay pictures.
//
// The plug-in exports C entry points, found by name:
//
//   int OrvelOcrInitialize(void);                          // once after loading; 0 = ready
//   int OrvelOcrRecognizeGlyph(OrvelOcrRequest* request);  // 0 = request->result filled
//   int OrvelOcrRunPages(OrvelOcrJob* job);                // 0 = job->output_path written
//
// The first two are required, the third is optional (a plug-in without it reads glyphs
// only). Every block carries its own size so that a plug-in can refuse a layout it does
// not know. The plug-in never keeps pointers from a block after the call returns. Strings
// are UTF-16 and NUL-terminated. Calls from this program are serialised by PluginLock(),
// so a plug-in need not be re-entrant; the callbacks of a page run come back on the
// calling thread, with the lock held.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVEL_OCR_INITIALIZE_ENTRY "OrvelOcrInitialize"
#define ORVEL_OCR_RECOGNIZE_ENTRY "OrvelOcrRecognizeGlyph"
#define ORVEL_OCR_RUN_PAGES_ENTRY "OrvelOcrRunPages"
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
    const uint16_t* data_path;  // the OCR data folder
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

// Progress of a page run in thousandths of the whole; 0 asks the plug-in to stop.
typedef int (*OrvelOcrProgressFn)(int32_t thousandths, void* user_data);
// Asks the host for the image of one page: the host writes an image file (PNG) and puts
// its path into `path` (room for `path_chars` UTF-16 units with the NUL). Returns 1 when
// the file was written, 0 otherwise. The plug-in deletes the file when it is done with it.
typedef int (*OrvelOcrPageImageFn)(void* user_data, uint16_t* path, int32_t path_chars,
                                   int32_t page, int32_t grey);

// Output kinds of a page run.
enum { ORVEL_OCR_OUTPUT_DOC = 0, ORVEL_OCR_OUTPUT_RTF = 2 };
#define ORVEL_OCR_STATISTICS 12

typedef struct OrvelOcrJob {
    uint32_t size;                // sizeof(OrvelOcrJob)
    const uint16_t* output_path;  // the document to write
    int32_t first_page;           // 0-based
    int32_t end_page;             // exclusive
    int32_t output_kind;          // ORVEL_OCR_OUTPUT_DOC or ORVEL_OCR_OUTPUT_RTF
    void* user_data;              // handed back to both callbacks
    OrvelOcrProgressFn progress;
    OrvelOcrPageImageFn page_image;
    const uint16_t* data_path;    // the OCR data folder
    const uint16_t* source_path;  // the PDF the pages come from
    uint8_t auto_rotate;          // turn pages upright before reading them
    uint8_t grey_scan;            // the pages are grey or black-and-white scans
    uint8_t import_images;        // the document's import-images option
    uint8_t single_column;        // the document's layout kind is 1
    // Filled by the plug-in.
    uint8_t failed_image;   // a page image could not be had
    uint8_t failed_output;  // the output could not be written
    int32_t result_kind;    // 0..9, what the run found
    int32_t statistics[ORVEL_OCR_STATISTICS];
} OrvelOcrJob;

typedef int (*OrvelOcrInitializeFn)(void);
typedef int (*OrvelOcrRecognizeGlyphFn)(OrvelOcrRequest* request);
typedef int (*OrvelOcrRunPagesFn)(OrvelOcrJob* job);

#ifdef __cplusplus
}  // extern "C"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace orvel::ocr {

// The one lock every loading, recognition and page-run call holds, process-wide.
// Recursive: recognition loads the plug-in, and a page run's callbacks may read glyphs.
std::recursive_mutex& PluginLock();

// One loaded plug-in library. Modules stay loaded for the rest of the process once they
// were loaded (a later load of the same path gives the same module).
class OcrPlugin {
public:
    // Loads the library at an absolute path, finds its entry points and initialises it;
    // null when any of that fails (the reason goes to `error` when given).
    static std::shared_ptr<OcrPlugin> Load(const std::filesystem::path& library,
                                           std::u16string data_path, std::string* error = nullptr);

    // Fills the request's size, data path and region and calls the plug-in; false when the
    // plug-in answers non-zero. `request.result` holds the answer on success.
    bool RecognizeGlyph(OrvelOcrRequest& request);

    // Whether the plug-in reads whole pages.
    bool CanRunPages() const { return run_pages_ != nullptr; }
    // Fills the job's size and data path and runs it; the plug-in's answer (0 = output
    // written), or -1 when the plug-in does not read pages.
    int RunPages(OrvelOcrJob& job);

    const std::u16string& data_path() const { return data_path_; }

private:
    OcrPlugin() = default;
    OrvelOcrRecognizeGlyphFn recognize_ = nullptr;
    OrvelOcrRunPagesFn run_pages_ = nullptr;
    std::u16string data_path_;
};

}  // namespace orvel::ocr
#endif
