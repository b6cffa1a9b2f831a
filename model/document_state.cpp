/*
 * Keeps a document's event counters and provides two geometry helpers: page scaling for over-large
 * boxes and splitting a matrix into angle, scales and mirroring. Count tries a four-slot ring of
 * recently used counters before the hash map, and records each map hit in the ring. Add merges
 * another block through Count. Clear resets the map and the ring together, so the ring never
 * points at removed entries.
 */
#include "model/document_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvel::model {

// A ring hit adds at once. Otherwise the counter is found or created at 0, and its entry then
// takes the oldest ring slot.
void PDFStatistics::Count(std::string_view event, int by) {
    for (Counters::value_type* recent : recent_.entries) {
        if (recent != nullptr && recent->first == event) {
            recent->second += by;
            return;
        }
    }
    auto it = counters_.find(event);
    if (it == counters_.end()) {
        it = counters_.emplace(std::string(event), 0).first;
    }
    it->second += by;
    // next only grows. The modulo cycles the slots 0, 1, 2, 3, 0, so each new entry replaces the
    // one written four misses earlier.
    recent_.entries[recent_.next++ % recent_.entries.size()] = &*it;
}

int PDFStatistics::Get(std::string_view event) const {
    auto it = counters_.find(event);
    return it == counters_.end() ? 0 : it->second;
}

std::map<std::string, int, std::less<>> PDFStatistics::All() const {
    return {counters_.begin(), counters_.end()};
}

// Going through Count creates events missing here. The three page tallies are summed on their own.
void PDFStatistics::Add(const PDFStatistics& other) {
    for (const auto& [event, count] : other.counters_) {
        Count(event, count);
    }
    empty_pages += other.empty_pages;
    single_image_pages += other.single_image_pages;
    grey_single_image_pages += other.grey_single_image_pages;
}

// A pass's own block comes first, then the document's; null when neither is set.
PDFStatistics* PDFPassContext::Statistics() const {
    if (statistics != nullptr) {
        return statistics;
    }
    return document != nullptr ? &document->statistics : nullptr;
}

void PDFStatistics::Clear() {
    counters_.clear();
    // The ring is reset along with the map, since its pointers would dangle once the entries are
    // gone.
    recent_ = RecentCounters();
    empty_pages = 0;
    single_image_pages = 0;
    grey_single_image_pages = 0;
}

bool OcrPathsCallback(std::string& data_folder, std::string& library_path,
                      const PDFDocumentState* document) {
    if (document == nullptr || !document->ocr_engine_path) {
        return false;
    }
    return document->ocr_engine_path(data_folder, library_path);
}

// For example, a 47640 by 11910 twip box gives min(0.5, 2.0) = 0.5. Zero or negative sizes keep
// 1.0, so nothing is divided by zero.
double PageScaleForBox(double width_twips, double height_twips) {
    constexpr double kLimit = 23820;
    if ((width_twips > kLimit || height_twips > kLimit) && width_twips > 0 && height_twips > 0) {
        return std::min(kLimit / width_twips, kLimit / height_twips);
    }
    return 1.0;
}

bool DecomposeMatrix(Fixed a, Fixed b, Fixed c, Fixed d, int* angle, int* scale_x, int* scale_y,
                     bool* mirrored, PDFDocumentState* document) {
    constexpr double kPi = std::numbers::pi;
    const double fa = a, fb = b, fc = c, fd = d;
    // The angle of the x axis (a, b), moved from (-π, π] into [0, 2π).
    double first = std::atan2(fb, fa);
    double theta = first;
    if (theta < 0) {
        theta += 2 * kPi;
    }
    // The cap at 360·65536−1 keeps the result inside [0, 360) degrees; the axis lengths are capped
    // at INT_MAX before the conversion to int.
    const double degrees = theta * 180.0 / kPi;
    *angle = static_cast<int>(std::min(degrees * 65536.0, 360.0 * 65536.0 - 1));
    *scale_x = static_cast<int>(std::min(std::hypot(fa, fb), 2147483647.0));
    *scale_y = static_cast<int>(std::min(std::hypot(fc, fd), 2147483647.0));
    // The turn from the x axis to the y axis (c, d), normalised to [-π, π]; a negative turn means
    // mirrored. The identity gives +π/2; (1 0 0 -1) gives -π/2, mirrored.
    double between = std::atan2(fd, fc) - first;
    while (between > kPi) {
        between -= 2 * kPi;
    }
    while (between < -kPi) {
        between += 2 * kPi;
    }
    *mirrored = between < 0;
    // Within 0.03 rad of a right angle, either way, counts as unskewed.
    if (std::fabs(std::fabs(between) - kPi / 2) <= 0.03) {
        return true;
    }
    if (document != nullptr) {
        document->statistics.Count(events::kSkewedMatrix);
    }
    return false;
}

}  // namespace orvel::model
