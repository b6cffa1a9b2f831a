// The conversion engine's document object: one PDF file opened through the PDF layer, the
// host's password and progress callbacks, the conversion options, and everything a page
// walk needs (the page domain, the page's clip containers, fonts, image records and the
// document state the content model counts into).
//
//   PDFDocument doc;
//   doc.SetPasswordCallback(AskPassword, &host);
//   if (doc.Open("/tmp/in.pdf")) {
//       doc.WalkPage(0);  // the page's elements become objects of doc.GetPageDomain()
//   }
//
// A document is used by one thread, which holds the PDF layer's Instance; only the layout
// passes of a conversion's pages run on worker threads, under the rules of ModelLock and
// PageScope (ConversionDriver). No operation throws: a failure of the PDF layer becomes the
// routine's failure value and is counted in the statistics.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion_driver.h"
#include "engine/conversion_options.h"
#include "engine/page_builder.h"
#include "engine/page_images.h"
#include "model/document_state.h"
#include "model/fonts/font_collection.h"
#include "model/objects/clip_container.h"
#include "model/objects/graphic_state.h"
#include "model/objects/object_domain.h"
#include "model/objects/text_run_font.h"
#include "platform/image/image.h"
#include "platform/pdf/element.h"
#include "platform/pdf/fixed.h"

namespace orvel::pdf {
class Document;
class FontCache;
class Page;
class PageRenderer;
}  // namespace orvel::pdf

namespace orvel::layout {
struct PagePassOptions;
}  // namespace orvel::layout

namespace orvel::model {
class PDFImage;
class PDFShape;
class PDFTextRun;
}  // namespace orvel::model

namespace orvel::engine {

using pdf::Fixed;
using pdf::FixedMatrix;

// Page progress: done pages (0 before the first) of total; reserved is 1 when the OCR
// engine reports thousandths. Returning false cancels the running operation.
using PDFProgressCallback = bool (*)(void* user_data, int done, int total, int reserved);
// The password arrives empty; the host fills it and returns true to try it, or returns
// false to give up. After the third refused password it is called once more with
// "ERROR", and that answer is ignored. The path is UTF-8.
using PDFPasswordCallback = bool (*)(std::string* password, const std::string& pdf_path,
                                     void* user_data);

// Page margins (left, top, right, bottom, twips) where a page gives none of its own; the
// right margin is narrower than the others.
inline constexpr model::tRect kDefaultMargins{1417, 1417, 720, 1417};

// Keys of the document information the document reads on Open, in this order.
inline constexpr std::array<std::string_view, 8> kInfoKeys = {
    "Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"};

class ClipPolygons;

// The clip pass's work on one page, in vertices handed to the polygon clipper (weighed by
// the contours they are swept past, with the contours looked at: see
// ClipPolygons::Entry::CountWork); about half a second of clipping.
inline constexpr std::int64_t kClipWorkLimit = 5'000'000;

class PDFDocument {
public:
    PDFDocument();
    virtual ~PDFDocument();
    PDFDocument(const PDFDocument&) = delete;
    PDFDocument& operator=(const PDFDocument&) = delete;

    // Where the OCR engine's data and library are; false: no OCR engine (this class).
    virtual bool GetOcrEnginePath(std::string& data_folder, std::string& library_path);

    // ---- host ----
    void SetProgressCallback(PDFProgressCallback callback, void* user_data);
    void SetPasswordCallback(PDFPasswordCallback callback, void* user_data);
    // Closes any open document, then opens the file, asking for passwords as needed.
    // False (and closed) when the file is missing or damaged or no password opened it.
    bool Open(const std::filesystem::path& path, void* owner_window = nullptr);
    void Close();
    bool IsOpen() const { return doc_ != nullptr; }
    int GetPageCount() const { return page_count_; }

    // The settings' choice; the output mode, when given, is the one the next Write
    // conversions see until a conversion sets its own.
    void SetConversionOptions(const model::ConversionOptions& options);
    // Every import switch at once.
    void SetAllOptions(const PDFConversionOptions& options) { options_ = options; }
    const PDFConversionOptions& GetOptions() const { return options_; }
    model::LayoutKind GetLayoutKind() const { return options_.layout_kind; }
    void SetExportResolution(int dpi) { export_resolution_ = dpi; }
    int GetExportResolution() const { return export_resolution_; }
    void SetSmoothRendering(bool on) { smooth_rendering_ = on; }
    bool GetSmoothRendering() const { return smooth_rendering_; }
    // Whether page images show the pages' annotations, as viewers do (on unless the OCR
    // engine asks for a page, whose annotations the page model imports on their own).
    bool GetPageImageAnnotations() const { return page_image_annotations_; }
    // Cleared by Close (and so by Open): set it after opening.
    void SetSingleWorksheet(bool single) { single_worksheet_ = single; }
    bool IsSingleWorksheet() const { return single_worksheet_; }
    bool WasWithinVertexLimit() const { return driver_.WasWithinVertexLimit(); }
    // Why the last Open or conversion failed, in words ("not a PDF file", "the output folder
    // cannot be written: ..."); empty after a success.
    const std::string& GetLastError() const { return last_error_; }
    void SetLastError(std::string reason) { last_error_ = std::move(reason); }
    void SetOutputMode(model::PDFOutputMode mode) {
        state_.output_mode = mode;
        page_->domain.SetOutputMode(mode);
    }
    model::PDFOutputMode GetOutputMode() const { return state_.output_mode; }

    // ---- progress ----
    void SuspendProgress() { ++progress_suspension_; }
    void ResumeProgress() {
        if (progress_suspension_ > 0)
            --progress_suspension_;
    }
    bool ReportProgress(int done, int total, int reserved);

    // ---- document facts ----
    const std::filesystem::path& GetSourcePath() const { return source_path_; }
    // Up to and including the last '/'; empty when the path has none.
    const std::string& GetSourceFolder() const { return source_folder_; }
    // The file name without the part from its last '.'.
    const std::string& GetBaseName() const { return base_name_; }
    // One of kInfoKeys as UTF-8; null when the document has no such value.
    const std::string* GetInfo(std::string_view key) const;
    void* GetOwnerWindow() const { return owner_window_; }
    pdf::Document* GetPdf() const { return doc_.get(); }

    // ---- statistics ----
    void ResetStatistics();
    model::PDFStatistics& Statistics() { return state_.statistics; }
    void Count(std::string_view event, int by = 1) { state_.statistics.Count(event, by); }
    int GetUnmappedRunCount() const { return unmapped_runs_; }

    // ---- page model ----
    model::PDFDocumentState& State() { return state_; }
    model::PDFObjectDomain& GetPageDomain() { return page_->domain; }
    model::PDFClipList& GetClipList() { return page_->clips; }
    model::PDFFontCollection& GetFonts() { return fonts_; }
    int GetClipCount() const { return page_->clip_count; }
    const FixedMatrix& GetPageMatrix() const { return page_->matrix; }
    const FixedMatrix& GetPageFlipMatrix() const { return state_.page_matrix; }
    // Left, top, right, bottom of the page box after the page matrix.
    const pdf::FixedRect& GetPageBox() const { return page_->box; }
    // Empties the page domain, the clip list and the image records.
    void ReleasePageModel();

    // One walk of a page's content into the page domain: the page model is released,
    // the page geometry read (page box, page matrix with `rotation`, page flip matrix,
    // scale) and the content walked from the page root by a PageBuilder. The objects stay
    // in page-matrix space (16.16 values); no layout pass runs. False when the page cannot
    // be read.
    bool WalkPage(int page_index, const FixedMatrix& rotation = pdf::kFixedIdentity,
                  int* width_twips = nullptr, int* height_twips = nullptr);
    // The page model of the last walk.
    PageModel& GetPage() { return *page_; }

    // ---- the page builder's operations on the current page (page_builder.h) ----
    void ImportContent(const pdf::ElementList& content, const WalkState& walk) {
        Builder().ImportContent(content, walk);
    }
    void ApplyCropRect(Fixed x0, Fixed y0, Fixed x1, Fixed y1, const FixedMatrix& matrix) {
        Builder().ApplyCropRect(x0, y0, x1, y1, matrix);
    }
    void MergePageClips() { Builder().MergePageClips(); }
    std::optional<std::string> GetLinkTarget(const pdf::CosObject& annotation) {
        return Builder().GetLinkTarget(annotation);
    }
    using DefaultAppearance = engine::DefaultAppearance;
    bool ParseDefaultAppearance(std::string_view text, DefaultAppearance* out) {
        return Builder().ParseDefaultAppearance(text, out);
    }

    // ---- page loading (page_load.cpp) ----
    // Loads one page into the page domain and runs the layout passes on it: page size in
    // twips (11520 x 15840 until the page is read), margins from the page's text (the
    // placement and paragraph passes are skipped when `margins` is null). With the
    // auto-rotate option a page whose text mostly runs vertically is loaded a second time
    // turned upright. False when the page could not be loaded; the page domain must then
    // not be written.
    bool LoadPage(int page_index, int* width, int* height, const model::tRect* default_margins,
                  model::tRect* margins);
    // A page load in its two halves, for a conversion that lays pages out beside each
    // other. BeginLoad walks the page into the current page model and prepares it for the
    // layout passes (on the thread that uses the PDF layer; with `prepare_later` the
    // preparation, which needs no PDF layer, is left to FinishLoad); FinishLoad runs the passes on
    // `page`, the page model BeginLoad filled, on any thread. With a lock, every engine step
    // among the passes holds it and makes `page` the current page (PageScope) while it
    // runs, and the passes count into the page's own statistics. LoadPage is BeginLoad and
    // FinishLoad in a row without a lock.
    struct PageLoad {
        int index = 0;
        int width = 0;
        int height = 0;
        const model::tRect* default_margins = nullptr;
        // Null: no margins wanted (the placement and paragraph passes are skipped).
        model::tRect* margins = nullptr;
        bool loaded = false;
        bool prepare_later = false;
        bool prepared = false;
        // The page's text runs are made, and its keyed pictures encoded, by FinishLoad, on
        // its thread (see DeferredText and model::ImageRecordSource::encode_later).
        bool defer_text = false;
    };
    // Runs work on the thread that uses the PDF layer (whose instance is that thread's)
    // and returns when it has run.
    using RunOnCaller = std::function<void(const std::function<void()>& work)>;
    bool BeginLoad(PageLoad& load);
    // With a lock, the complex-page picture is drawn through `run_on_caller`.
    bool FinishLoad(PageLoad& load, PageModel& page, std::mutex* lock,
                    const RunOnCaller& run_on_caller = {});

    // ---- pages loaded beside each other ----
    // What a page load shares with the document: the PDF layer, the fonts, the document
    // state (statistics, image records, page matrix) and the current page. A conversion
    // that lays pages out on several threads holds this lock for each walk, each engine
    // step of a page load and each page's emission.
    std::mutex& ModelLock() { return model_lock_; }
    // Makes `page` the document's current page while the scope lasts: the page's image
    // records, next image serial number, flip matrix and scale go into the document state
    // and the state's into the page, swapped back at the end. Only under ModelLock.
    class PageScope {
    public:
        PageScope(PDFDocument& document, PageModel& page);
        ~PageScope();
        PageScope(const PageScope&) = delete;
        PageScope& operator=(const PageScope&) = delete;

    private:
        PDFDocument& document_;
        PageModel* const previous_;
    };
    // After a conversion on several threads: `page`, the last page converted, becomes the
    // document's page as if it had been loaded last (its image records, flip matrix and
    // scale into the state). The page must be the document's own page model.
    void AdoptLastPage(PageModel& page);
    // Gives the image records of a page converted apart their final serial numbers: the
    // page's serials counted from 0 move on by the document's count so far, as if its
    // records had been made in page order.
    void NumberPageImages(PageModel& page);
    // Adds what a page converted apart counted (its statistics and unmapped runs) to the
    // document's. Under ModelLock.
    void AddPageCounts(PageModel& page);
    // Work the walking thread does now and then during each walk while it is set (empty:
    // none); it must not throw. A conversion on several threads hands written pages on.
    void SetWalkMeanwhile(std::function<void()> work) { walk_meanwhile_ = std::move(work); }
    // The document's own page model (the current page outside any PageScope).
    PageModel& OwnPage() { return own_page_; }
    // The rotation of the last load round (identity, or a quarter turn either way).
    const FixedMatrix& GetLoadRotation() const { return page_->rotation; }

    // ---- conversion (ConversionDriver, convert_driver.cpp) ----
    ConversionDriver& Driver() { return driver_; }
    void WritePageObjects(writers::MSWordWriter* writer, model::PDFObjectDomain* domain,
                          bool as_text_box, bool as_frame, const model::tRect* area) {
        driver_.WritePageObjects(writer, domain, as_text_box, as_frame, area);
    }
    bool ConvertDocument(writers::MSWordWriter* writer, const std::filesystem::path& out_path,
                         int page) {
        return driver_.ConvertDocument(writer, out_path, page);
    }
    bool ConvertToDoc(const std::filesystem::path& out_path, int page) {
        return driver_.ConvertToDoc(out_path, page);
    }
    bool ConvertToRtf(const std::filesystem::path& out_path, int page) {
        return driver_.ConvertToRtf(out_path, page);
    }
    bool ConvertToXls(const std::filesystem::path& out_path, int page) {
        return driver_.ConvertToXls(out_path, page);
    }
    writers::DocWriter& GetDocWriter() { return driver_.GetDocWriter(); }
    writers::RTFWriter& GetRtfWriter() { return driver_.GetRtfWriter(); }
    writers::ExcelWriter& GetExcelWriter() { return driver_.GetExcelWriter(); }
    writers::HTMLWriter& GetHtmlWriter() { return driver_.GetHtmlWriter(); }
    int GetSheetOffset() const { return driver_.GetSheetOffset(); }

    // ---- text and HTML export (TextExport, HtmlExport: text_export.cpp, html_export.cpp) ----
    // The text of the whole document (page -1) or of one zero-based page as UTF-16LE with a
    // byte-order mark: one line per text line, CR LF after each, a form feed before every page
    // after the first. The file replaces the target only when complete. False (reason in
    // GetLastError, target untouched) without a document or pages, when the file cannot be
    // written, or when the host cancelled from its progress callback.
    bool SaveAsText(const std::filesystem::path& out_path, int page);
    // Absolutely positioned HTML of the whole document (page -1) or one page: all pages in
    // one file, stacked, or one file per page (out.html, out1.html, out2.html, ...); images
    // as picture files named after the document beside the HTML. With
    // `page_graphics_as_image` every page's graphics become one picture under its text. Every
    // HTML file replaces its target only when complete; files of earlier pages stay. False
    // as for SaveAsText.
    bool SaveAsHtml(const std::filesystem::path& out_path, int page, bool file_per_page,
                    bool page_graphics_as_image);

    // ---- page post-passes (post_pass.cpp) ----
    // Resolves the clip containers of the page domain's direct children.
    void ApplyClipContainers();
    // Cuts an axis-parallel image to the clip rectangle (twips); returns the image.
    model::PDFImage* CropImageToRect(model::PDFImage* image, int image_left, int image_top,
                                     int image_right, int image_bottom, int clip_left, int clip_top,
                                     int clip_right, int clip_bottom);
    void UpdatePageMargins(int width, int height, model::tRect* margins,
                           const model::tRect* default_margins);
    // Whether the page domain is complex enough (or, in HTML, graphic enough) to be drawn
    // as one picture under its text; a page whose clips needed more work than the clip pass
    // does for one page always is (unless in text or with the complex-page switch off).
    bool IsComplexPage() const {
        return IsComplexPage(page_->domain, page_->clip_work_over_limit);
    }
    // The same for a page domain of its own (read only: safe beside the walk of another page).
    bool IsComplexPage(const model::PDFObjectDomain& domain, bool clip_work_over_limit) const;
    // The polygon clipping one page's clip pass does at most (contours looked at plus
    // vertices clipped); a page that needs more is drawn as one picture instead, where it
    // can be. Tests and measurements may lower it.
    void SetClipWorkLimit(std::int64_t limit) { clip_work_limit_ = limit; }
    void RasterizeComplexPage(int page_index, int width, int height, const FixedMatrix& rotation,
                              const model::tRect* default_margins, model::tRect* margins);
    // The page drawn without its text into one page-sized image; null while pages cannot be
    // drawn to memory.
    virtual std::unique_ptr<model::PDFImage> RasterizePage(int page_index, int width, int height,
                                                           const FixedMatrix& rotation, int dpi,
                                                           bool graphics_only);
    void CountPageObjects(int* shapes, int* segments, int* images) const {
        CountPageObjects(page_->domain, shapes, segments, images);
    }
    static void CountPageObjects(const model::PDFObjectDomain& domain, int* shapes, int* segments,
                                 int* images);
    void SetComplexPageRasterising(bool on) { complex_page_rasterising_ = on; }
    // The image and shape counts that make a page complex (1500 and 55000); other values
    // are for measurements and tests only.
    void SetComplexPageThresholds(int images, int shapes) {
        complex_image_count_ = images;
        complex_shape_count_ = shapes;
    }
    void SetHtmlPageGraphicsAsImage(bool on) { html_page_graphics_as_image_ = on; }

    // ---- drawing pages into memory (rasterize.cpp) ----
    // A new document holding a copy of one page of this document, without the kinds of
    // objects not kept (text orientation judged through the matrix of the last page walk);
    // null when the copy fails.
    std::unique_ptr<pdf::Document> CreateOnePageDocument(int page_index, bool keep_paths,
                                                         bool keep_images, bool keep_text,
                                                         bool rotated_text_only);
    // Copies page `source_page` of `source` after page `after` of `dest` (-1: first), its
    // content filtered by the four flags; false when the copy fails.
    bool CopyPageInto(pdf::Document& dest, int after, const pdf::Document& source, int source_page,
                      bool keep_paths, bool keep_images, bool keep_text, bool rotated_text_only);
    // One page of `doc` drawn on white at `dpi`, through `matrix` (a turn applied in device
    // space, y down) when given, the picture moved back into the bitmap whatever the turn:
    // a 24-bit or, with `grey`, 8-bit picture with the resolution set. An invalid image when
    // the page maps to less than a pixel, is larger than `pixel_limit` pixels (when
    // positive) or cannot be drawn; each failure is counted. With `annotations` the
    // appearances of the page's visible annotations are drawn over its content. With
    // `reduced_jpegs` JPEG images drawn far smaller than their pixels are decoded reduced
    // (page images; pages drawn as pictures inside documents keep whole decodes).
    image::Image RenderPageToMemory(const pdf::Document& doc, int page_index,
                                    const FixedMatrix* matrix, int dpi, bool smooth, bool grey,
                                    std::int64_t pixel_limit, bool annotations = false,
                                    bool reduced_jpegs = false);
    // Frees the page model, the fonts and the font programs of the document.
    void ReleaseModel();

    // ---- page images (PageImageExport, page_images.cpp) ----
    // Writes pages as image files: page `page` (0-based) or all pages (-1), one file per page
    // named "<folder>/<base name>_%04d<extension>" with the 1-based page number, or `file_name`
    // for every page when given, or with `multi_page` (TIFF only) one file
    // "<folder>/<base name>.tif" (or `file_name`). `out_path` receives the first file's path.
    // `colour_mode`: JPEG quality level and option bits, or the TIFF compression. With a
    // pixel limit the first of 300, 200, 150, 96 and 72 dpi within it is used, else the
    // export resolution. Every file is written whole or not at all. False (with
    // GetLastError) for no document, a page past the end, a page that cannot be drawn or
    // encoded, a file that cannot be written, or a stop from the progress callback.
    bool ExportPageImages(const std::filesystem::path& folder, std::filesystem::path* out_path,
                          PageImageKind kind, int page, int colour_mode, bool multi_page,
                          const std::filesystem::path* file_name, bool grey,
                          std::int64_t pixel_limit);

    // ---- image post-processing (image_post.cpp) ----
    // Turns the page's rotated and mirrored images upright and enlarges very coarse ones.
    void ProcessPageImages();
    // Cuts a shape to its clip container by polygon intersection; true when it changed.
    bool ClipShapeByContainer(model::PDFObject* shape, model::PDFClipContainer* container);
    // The same with the clip paths' polygons of the pass under way.
    bool ClipShapeByContainer(model::PDFObject* shape, model::PDFClipContainer* container,
                              ClipPolygons& clips);
    std::unique_ptr<model::PDFShape> ReclipCroppedImage(
        const model::PDFImage& image, const std::shared_ptr<model::PDFClipContainer>& container,
        ClipPolygons& clips, const model::tRect& first_area);

    // ---- OCR (ocr.cpp) ----
    bool RunOcrEngine(const std::filesystem::path& out_path, int page, bool grey);
    bool LooksScanned(int pages) const;
    bool LooksGrayScanned(int pages) const;
    static bool OcrProgressCallback(int value, void* user_data);
    // The plug-in's page-image request: writes page `page` as an image file and puts its
    // UTF-16 path into `path` (room for `path_chars` units with the NUL); 1 when written.
    static int OcrRenderPagesCallback(void* user_data, uint16_t* path, int path_chars, int page,
                                      int grey);
    // Text blocks found by the conversion (sub-domains written), read by LooksScanned.
    int GetTextBlockCount() const { return driver_.GetTextBlockCount(); }

private:
    class LoadSteps;
    // The polygon clipping the clip pass would do on the page, counted up to past `limit`.
    std::int64_t ClipWork(ClipPolygons& clips, std::int64_t limit);
    layout::PagePassOptions PassOptions(const PageLoad& load) const;
    // Numbers, transforms and flags the walked page for the layout passes, the page being
    // the current page.
    void PrepareLoad(PageLoad& load, PageModel& page);

    bool RequestPassword(pdf::Document& doc);
    bool WriteOcrPageImage(int page, bool grey, std::filesystem::path* written);
    void ReadInfoStrings();
    // A page builder for the current page model.
    PageBuilder Builder();
    // Members in the order they are built; the page model goes before the fonts it
    // points to.
    std::filesystem::path source_path_;
    model::PDFDocumentState state_;
    model::PDFFontFileCollection font_programs_;
    model::PDFFontCollection fonts_;
    std::shared_ptr<pdf::FontCache> font_cache_;
    std::function<void()> walk_meanwhile_;
    // The walk under way records its page's text, and leaves its pictures' encoding, for
    // later (BeginLoad's first walk).
    bool defer_text_ = false;
    std::unique_ptr<pdf::Document> doc_;
    // Draws the pages of doc_ (made on first use; goes before doc_).
    std::unique_ptr<pdf::PageRenderer> renderer_;
    int page_count_ = -1;
    // The page the builder walks and the page load then lays out: the document's own,
    // or the one a PageScope made current.
    PageModel own_page_;
    PageModel* page_ = &own_page_;
    std::mutex model_lock_;
    std::array<std::optional<std::string>, kInfoKeys.size()> info_;
    int export_resolution_ = 300;
    bool smooth_rendering_ = true;
    bool page_image_annotations_ = true;
    std::string source_folder_;
    std::string base_name_;
    PDFProgressCallback progress_callback_ = nullptr;
    void* progress_user_data_ = nullptr;
    PDFPasswordCallback password_callback_ = nullptr;
    void* password_user_data_ = nullptr;
    PDFConversionOptions options_;
    bool complex_page_rasterising_ = true;
    int complex_image_count_ = 1500;
    int complex_shape_count_ = 55000;
    std::int64_t clip_work_limit_ = kClipWorkLimit;
    void* owner_window_ = nullptr;
    int unmapped_runs_ = 0;
    std::string last_error_;
    int progress_suspension_ = 0;
    bool single_worksheet_ = false;
    bool html_page_graphics_as_image_ = false;
    // The writers and the conversion, last so that the writers are closed before anything
    // they were given goes.
    ConversionDriver driver_{*this};
};

}  // namespace orvel::engine
