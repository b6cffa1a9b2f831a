// The OCR half of the engine: the scanned-document tests the conversion driver asks, and
// the call into the OCR engine, which answers false while no engine is installed.
#include <string_view>

#include "engine/pdf_document.h"

namespace orvel::engine {

namespace {

bool PageTest(int pages, int empty, int images) {
    return pages != empty && pages == empty + images;
}

}  // namespace

bool PDFDocument::LooksScanned(int pages) const {
    const model::PDFStatistics& s = state_.statistics;
    if (const std::string* creator = GetInfo("Creator")) {
        if (std::string_view(*creator).starts_with("Xerox WorkCentre") && text_blocks_ == 0)
            return true;
    }
    return PageTest(pages, s.empty_pages, s.single_image_pages);
}

bool PDFDocument::LooksGrayScanned(int pages) const {
    const model::PDFStatistics& s = state_.statistics;
    return PageTest(pages, s.empty_pages, s.grey_single_image_pages);
}

bool PDFDocument::OcrProgressCallback(int value, void* user_data) {
    if (user_data == nullptr)
        return true;
    return static_cast<PDFDocument*>(user_data)->ReportProgress(value, 1000, 1);
}

bool PDFDocument::RunOcrEngine(const std::filesystem::path& /*out_path*/, int /*page*/,
                               bool /*grey*/) {
    if (options_.ocr_mode == kOcrNever)
        return false;
    std::string data_folder;
    std::string library_path;
    if (!GetOcrEnginePath(data_folder, library_path)) {
        Count("no OCR engine");
        return false;
    }
    // An engine is bound through the OCR plug-in layer, which this build does not have:
    // no library is loaded and called by a raw address.
    Count("OCR engine not bound");
    return false;
}

}  // namespace orvel::engine
