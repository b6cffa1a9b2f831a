// The OCR half of the engine: the scanned-document tests the conversion driver asks, and
// the page run of the OCR plug-in with its two callbacks (progress, page images).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <system_error>

#include "engine/pdf_document.h"
#include "model/objects/image_record.h"
#include "model/objects/pdf_image.h"
#include "model/statistics_keys.h"
#include "model/unicode_text.h"
#include "platform/image/codec.h"
#include "platform/ocr/ocr_plugin.h"
#include "platform/system/known_folders.h"

namespace orvel::engine {

namespace {

bool PageTest(int pages, int empty, int images) {
    // Every page must be empty or a single image, with at least one not empty; e.g. 10 pages, 2
    // empty, 8 single-image is true, while 5 pages all empty is false.
    return pages != empty && pages == empty + images;
}

int ProgressThunk(int32_t thousandths, void* user_data) {
    // Gives the plug-in an int: 1 when ReportProgress returned true, else 0.
    return PDFDocument::OcrProgressCallback(thousandths, user_data) ? 1 : 0;
}

// A new empty file next to `target` for the plug-in to write; empty path on failure.
std::filesystem::path MakeSiblingTemp(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path();
    // A bare file name has an empty parent, so the current folder is used.
    if (folder.empty())
        folder = ".";
    std::string pattern = (folder / ".orvel-ocr-XXXXXX").string();
    // mkstemp replaces the Xs in place and creates the file, reserving the name; the descriptor is
    // closed and the empty file left for the plug-in.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return pattern;
}

}  // namespace

bool PDFDocument::LooksScanned(int pages) const {
    const model::PDFStatistics& s = state_.statistics;
    if (const std::string* creator = GetInfo("Creator")) {
        // Documents with one particular Creator prefix and no text blocks count as scanned
        // whatever their page counts.
        if (std::string_view(*creator).starts_with("Xerox WorkCentre") &&
            driver_.GetTextBlockCount() == 0)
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
    // The plug-in reports thousandths, so the total given is 1000.
    return static_cast<PDFDocument*>(user_data)->ReportProgress(value, 1000, 1);
}

int PDFDocument::OcrRenderPagesCallback(void* user_data, uint16_t* path, int path_chars, int page,
                                        int grey) {
    // The plug-in gets 1 when a path was written into its buffer of `path_chars` UTF-16 units, 0
    // otherwise.
    if (user_data == nullptr || path == nullptr || path_chars <= 0)
        return 0;
    auto* self = static_cast<PDFDocument*>(user_data);
    // Progress reporting is held while the page is drawn and resumed before any result is
    // returned.
    self->SuspendProgress();
    std::filesystem::path written;
    const bool ok = self->WriteOcrPageImage(page, grey != 0, &written);
    self->ResumeProgress();
    if (!ok)
        return 0;
    const std::u16string text = model::Utf8ToUtf16(written.string());
    // The terminator needs a unit of its own: a buffer of 260 takes at most 259 characters. A path
    // that does not fit has its image removed, since the plug-in never learns of it.
    if (text.size() >= std::size_t(path_chars)) {
        std::error_code ec;
        std::filesystem::remove(written, ec);
        self->Count("OCR page image path too long");
        return 0;
    }
    std::copy(text.begin(), text.end(), path);
    path[text.size()] = 0;
    return 1;
}

// The page image for the plug-in: the page drawn at 300 dpi into a PNG file of its own in
// the private temporary folder (a name of its own, so that conversions running side by side
// never share one).
bool PDFDocument::WriteOcrPageImage(int page, bool grey, std::filesystem::path* written) {
    constexpr std::int64_t kOcrPixelLimit = 25000000;
    constexpr int kOcrResolution = 300;
    const std::filesystem::path folder = system::PrivateTempFolder();
    std::string pattern = (folder / "ocr-page-XXXXXX.png").string();
    // The suffix length 4 keeps ".png" after the replaced Xs.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) {
        Count("OCR page image not written");
        return false;
    }
    ::close(fd);
    const std::filesystem::path name = pattern;
    // Rendering settings and the last error are saved here and set back after the export, so an
    // OCR image leaves the document's export settings and error message as they were; the
    // annotation setting is set back to true.
    const bool smooth = smooth_rendering_;
    const int resolution = export_resolution_;
    const std::string error = last_error_;
    smooth_rendering_ = true;
    export_resolution_ = kOcrResolution;
    // The page's annotations come into the page model as objects of their own.
    page_image_annotations_ = false;
    std::filesystem::path out;
    // The page is drawn at 300 dpi, to at most 25,000,000 pixels, into the name reserved above.
    const bool ok = ExportPageImages(folder, &out, kPageImagePng, page, kTiffLzw, false, &name,
                                     grey, kOcrPixelLimit);
    page_image_annotations_ = true;
    smooth_rendering_ = smooth;
    export_resolution_ = resolution;
    last_error_ = error;
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(name, ec);
        Count("OCR page image not written");
        return false;
    }
    *written = name;
    return true;
}

bool PDFDocument::RunOcrEngine(const std::filesystem::path& out_path, int page, bool grey) {
    if (options_.ocr_mode == kOcrNever)
        return false;
    std::string data_folder;
    std::string library_path;
    if (!GetOcrEnginePath(data_folder, library_path)) {
        Count(model::events::kNoOcrEngine);
        return false;
    }
    std::string error;
    const auto plugin = ocr::OcrPlugin::Load(library_path, model::Utf8ToUtf16(data_folder), &error);
    if (!plugin || !plugin->CanRunPages()) {
        Count("OCR engine not loaded");
        return false;
    }
    // A negative page asks for the whole document; a page past the last is refused.
    if (doc_ == nullptr || page_count_ <= 0 || page >= page_count_) {
        Count("OCR without pages");
        return false;
    }
    // The plug-in writes beside the output; its document replaces the output only once it
    // is complete.
    const std::filesystem::path temp = MakeSiblingTemp(out_path);
    // Writing to a sibling of the output keeps the later rename on one file system.
    if (temp.empty()) {
        Count("OCR output not created");
        return false;
    }
    const std::u16string output = model::Utf8ToUtf16(temp.string());
    const std::u16string source = model::Utf8ToUtf16(source_path_.string());
    OrvelOcrJob job{};
    // The UTF-16 strings the job points into live until this function returns, past RunPages.
    job.output_path = reinterpret_cast<const uint16_t*>(output.c_str());
    job.first_page = page < 0 ? 0 : page;
    // Example: page -1 of 12 pages runs pages 0 to 12 (end excluded), page 3 runs 3 to 4.
    job.end_page = page < 0 ? page_count_ : page + 1;
    job.output_kind =
        state_.output_mode == model::kOutputRtf ? ORVEL_OCR_OUTPUT_RTF : ORVEL_OCR_OUTPUT_DOC;
    job.user_data = this;
    job.progress = &ProgressThunk;
    job.page_image = &PDFDocument::OcrRenderPagesCallback;
    job.source_path = reinterpret_cast<const uint16_t*>(source.c_str());
    job.auto_rotate = options_.auto_rotate ? 1 : 0;
    job.grey_scan = grey ? 1 : 0;
    job.import_images = options_.import_images ? 1 : 0;
    job.single_column = options_.layout_kind == model::LayoutKind::kOneColumn ? 1 : 0;
    const int answer = plugin->RunPages(job);
    std::error_code ec;
    // A nonzero answer is a failure: the plug-in's failure flags are counted and its partial
    // output removed.
    if (answer != 0) {
        if (job.failed_image)
            Count("OCR page image failed");
        if (job.failed_output)
            Count("OCR output failed");
        Count(model::events::kOcrFailed);
        std::filesystem::remove(temp, ec);
        return false;
    }
    Count(std::string(model::events::kOcrResultKind) +
          std::to_string(std::clamp(job.result_kind, 0, 10)));
    for (int i = 0; i < ORVEL_OCR_STATISTICS; ++i) {
        // Only nonzero statistics are counted, each under its index.
        if (job.statistics[i] != 0)
            Count("OCR statistic " + std::to_string(i), job.statistics[i]);
    }
    // rename replaces an existing output; if it fails, the temporary file is removed and the
    // output left as it was.
    std::filesystem::rename(temp, out_path, ec);
    if (ec) {
        Count("OCR result not moved");
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace orvel::engine
