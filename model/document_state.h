// What the content model reads from and counts into the document that is
// being converted. The engine's document object owns one of these and hands
// it to the model (domains, images, clip containers and fonts keep a
// non-owning pointer), so the model builds and is tested on its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/color_collector.h"
#include "model/conversion_options.h"
#include "model/pass_context.h"
#include "model/statistics_keys.h"
#include "platform/pdf/fixed.h"

namespace orvel::model {

class PDFObjectDomain;
struct PDF_IMAGE_DATA;

// Event counters. Passes only ever add to them; nothing but the scanned-page
// test reads them back, and none of them changes a result.
class PDFStatistics {
public:
    void Count(std::string_view event, int by = 1);
    int Get(std::string_view event) const;
    // Every counter, by name.
    std::map<std::string, int, std::less<>> All() const;
    void Clear();
    // Adds every counter of the other block (a page's own statistics, merged into the
    // document's once the page is laid out).
    void Add(const PDFStatistics& other);

    // The three the scanned-document test reads.
    int empty_pages = 0;
    int single_image_pages = 0;
    int grey_single_image_pages = 0;

private:
    // Counted for nearly every character and object of a page, so looked up by hash.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    using Counters = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;
    // The counters met last, tried before the hash: the events of one character come back
    // for the next. They point into counters_ (whose entries stay where they are, and move
    // with it), so a copy starts without them and a block moved from forgets them.
    struct RecentCounters {
        RecentCounters() = default;
        RecentCounters(const RecentCounters&) {}
        RecentCounters(RecentCounters&& from) noexcept { from.entries.fill(nullptr); }
        RecentCounters& operator=(const RecentCounters&) {
            entries.fill(nullptr);
            return *this;
        }
        RecentCounters& operator=(RecentCounters&& from) noexcept {
            entries.fill(nullptr);
            from.entries.fill(nullptr);
            return *this;
        }
        std::array<Counters::value_type*, 4> entries{};
        std::size_t next = 0;
    };
    Counters counters_;
    RecentCounters recent_;
};

class PDFDocumentState {
public:
    PDFStatistics statistics;
    PDFOutputMode output_mode = kOutputNone;

    // The page being loaded: its matrix into page space (y down, origin at
    // the top-left corner of the page box) and its scale (1.0 unless the
    // page box is over-large, see PageScaleForBox).
    pdf::FixedMatrix page_matrix;
    double page_scale = 1.0;

    // Page image records, owned by the document, and the serial number the
    // next record gets.
    std::vector<std::shared_ptr<PDF_IMAGE_DATA>> image_records;
    int image_serial = 0;
    // Put between the folder and the serial number of image file names.
    std::string image_name_prefix;

    // The domain of the page being loaded (owned by the engine).
    PDFObjectDomain* page_domain = nullptr;

    // Cached colour transforms of the document.
    PDFColorTransformCollection colour_transforms;

    // Where the OCR engine's data folder and library are, when the program
    // may use it; unset while it may not.
    std::function<bool(std::string& data_folder, std::string& library_path)> ocr_engine_path;
};

// The OCR paths of a document: false for no document or when it has no
// OCR engine.
bool OcrPathsCallback(std::string& data_folder, std::string& library_path,
                      const PDFDocumentState* document);

// The scale of a page box of the given size in twips: 1.0, or, when the box
// is wider or taller than 23820 twips, min(23820 / width, 23820 / height).
double PageScaleForBox(double width_twips, double height_twips);

// Angle (16.16 degrees in [0, 360)), scales and mirroring of the matrix
// (a b c d). True when its axes are perpendicular within 0.03 rad; false
// otherwise, counted as a skewed matrix when a document is given.
bool DecomposeMatrix(Fixed a, Fixed b, Fixed c, Fixed d, int* angle, int* scale_x, int* scale_y,
                     bool* mirrored, PDFDocumentState* document = nullptr);

}  // namespace orvel::model
