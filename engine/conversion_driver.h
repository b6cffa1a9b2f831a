// The conversion driver: the four writers and the conversion of an open document through
// the paged ones (Word, RTF, Excel): for each page the page load (walk and layout passes),
// the emission of the page domain into the writer, progress and cancel; then the
// automatic OCR redo of documents that look scanned.
//
//   ConversionDriver& driver = doc.Driver();
//   if (!driver.ConvertToDoc("/tmp/out.doc", -1))
//       Report(doc.GetLastError());
//
// The driver belongs to one PDFDocument, which gives it the pages, the options, progress
// and the last error. The pages' layout passes run on worker threads (SetPageThreads); the
// calling thread reads the pages, writes them in order and reports progress.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/page_heap_budget.h"
#include "model/conversion_options.h"
#include "model/geometry.h"
#include "platform/system/heap_usage.h"
#include "writers/doc_writer.h"
#include "writers/excel_writer.h"
#include "writers/html_writer.h"
#include "writers/rtf_writer.h"

namespace orvel::model {
class PDFObjectDomain;
class PDFStatistics;
}  // namespace orvel::model

namespace orvel::engine {

class PDFDocument;
struct EmitContext;
struct PageModel;

class ConversionDriver {
public:
    explicit ConversionDriver(PDFDocument& document) : document_(document) {}
    ConversionDriver(const ConversionDriver&) = delete;
    ConversionDriver& operator=(const ConversionDriver&) = delete;

    // Converts the whole document (page -1) or one zero-based page through the writer.
    // False when the output cannot be created, nothing could be converted, or the host
    // cancelled from its progress callback (the pages written so far stay in the closed
    // output).
    bool ConvertDocument(writers::MSWordWriter* writer, const std::filesystem::path& out_path,
                         int page);
    bool ConvertToDoc(const std::filesystem::path& out_path, int page);
    bool ConvertToRtf(const std::filesystem::path& out_path, int page);
    bool ConvertToXls(const std::filesystem::path& out_path, int page);

    // The objects of a domain into the writer, in the document's output mode.
    void WritePageObjects(writers::MSWordWriter* writer, model::PDFObjectDomain* domain,
                          bool as_text_box, bool as_frame, const model::tRect* area);

    writers::DocWriter& GetDocWriter() { return doc_writer_; }
    writers::RTFWriter& GetRtfWriter() { return rtf_writer_; }
    writers::ExcelWriter& GetExcelWriter() { return excel_writer_; }
    writers::HTMLWriter& GetHtmlWriter() { return html_writer_; }

    // How many threads lay pages out: 0 (the default) takes ORVEL_PAGE_THREADS from the
    // environment when it holds a positive number, else one per core. With one, every
    // page is loaded and written in turn on the calling thread; with more, the calling
    // thread walks the pages and writes them in order while the others run their layout
    // passes, at most two pages a thread ahead of the page being written.
    void SetPageThreads(int threads) { page_threads_ = threads; }
    int GetPageThreads() const;
    // For tests only: each page's layout on a worker first waits this long times one, two
    // or none (by page number, so that later pages overtake earlier ones), as on a loaded
    // machine. 0 (the default) takes ORVEL_TEST_WORKER_DELAY_MS from the environment.
    void SetWorkerDelayForTests(std::chrono::milliseconds delay) { worker_delay_ = delay; }
    // For tests only: what tells the budget of the pages in flight how much heap is in use
    // (by default the allocator's count, where the program is linked with jemalloc).
    void SetHeapMeterForTests(PageHeapBudget::Meter meter) { heap_meter_ = std::move(meter); }

    // What a page is written from: its domain and scale, and the statistics its writing
    // counts into (the document's, or beside other pages the page's own, which need no
    // lock).
    struct PageSource {
        model::PDFObjectDomain* domain = nullptr;
        double scale = 1.0;
        model::PDFStatistics* statistics = nullptr;
        // The page's sub-domains and the simple text blocks among them when counted already
        // (a page laid out beside others is counted by its worker); -1: not yet.
        int sub_domains = -1;
        int simple_blocks = 0;
    };
    // A page laid out beside others, as it is handed to be written.
    struct LaidOutPage {
        int index = 0;
        // False: the page could not be loaded, and its domain must not be written.
        bool loaded = false;
        int width = 0;
        int height = 0;
        model::tRect margins;
        PageSource source;
        // The page's model (its domain is source.domain).
        PageModel* model = nullptr;
        // Runs work on the calling thread, which holds the PDF layer, and returns when it
        // has run.
        const std::function<void(const std::function<void()>& work)>* run_on_caller = nullptr;
    };
    using PageWrite = std::function<void(const LaidOutPage& page)>;
    // How LoadPagesBesideEachOther loads and hands on the pages.
    struct BesideEachOther {
        // The pages are loaded with the default margins and their own margins found, as for
        // the paged writers; without, the placement and paragraph passes are skipped, as
        // LoadPage does without margins.
        bool want_margins = true;
        // A page's image records get their final serial numbers before it is written (a
        // writer that names picture files after them, and may take serial numbers of its
        // own from the document state under the model lock), not after.
        bool number_images_before_writing = false;
    };
    // Loads the pages first..last beside each other on `threads` threads (at least two):
    // the calling thread walks them, the workers run their layout passes, and one writer
    // thread hands them to `write` one at a time in page order. Each page's progress is
    // reported while it is being written (the last page once written), and `write` gets the
    // next page only after that report, so that a stop cuts the output where one thread
    // does. False when the host stopped the loading from its progress callback; what
    // `write` or a page's passes threw comes out of the call once every thread has stopped.
    // The last page stays the document's page model.
    bool LoadPagesBesideEachOther(int first, int last, unsigned threads,
                                  const BesideEachOther& how, const PageWrite& write);

    // Results of the last conversion.
    bool WasWithinVertexLimit() const { return within_vertex_limit_; }
    int GetSheetOffset() const { return sheet_offset_; }
    // Text blocks found by the conversion (sub-domains written), read by the scanned test.
    int GetTextBlockCount() const { return text_blocks_; }
    // The most pages in flight at once in the last conversion beside each other (walked and
    // not yet done), read by the tests of the window and the heap budget.
    int GetMostPagesInFlight() const { return most_in_flight_; }
    // Forgets the results (the document closed).
    void ClearResults() {
        within_vertex_limit_ = true;
        sheet_offset_ = 0;
    }

private:
    // The result of a conversion, false too when the writer could not finish its file;
    // records the reason.
    bool FinishConversion(bool converted, const std::string& writer_error);
    // The pages first..last into the opened writer, which each closes after the last
    // page; false when the host stopped the conversion from its progress callback.
    bool ConvertPagesInTurn(writers::MSWordWriter* writer, int first, int last);
    bool ConvertPagesBesideEachOther(writers::MSWordWriter* writer, int first, int last,
                                     unsigned threads);
    // How the objects of a page with this scale are emitted, counting into `statistics`.
    EmitContext EmitContextFor(double page_scale, model::PDFStatistics& statistics) const;
    // One loaded (or unloadable) page into the writer; the writer is closed after the last
    // page.
    void WritePage(writers::MSWordWriter* writer, int index, int last, bool loaded, int width,
                   int height, const model::tRect& margins, const PageSource& source);
    // The bottom margin handed to the writer for a page whose text reaches `found` twips
    // above the page's bottom edge.
    int SectionBottomMargin(int found) const;
    template <class Writer>
    bool ConvertWith(Writer& writer, model::PDFOutputMode mode,
                     const std::filesystem::path& out_path, int page);

    PDFDocument& document_;
    int sheet_offset_ = 0;
    bool within_vertex_limit_ = true;
    int text_blocks_ = 0;
    int most_in_flight_ = 0;
    int page_threads_ = 0;
    std::chrono::milliseconds worker_delay_{0};
    PageHeapBudget::Meter heap_meter_ = system::HeapBytesInUse;
    // The conversion's sheet mode and whether a page was begun in it.
    bool single_sheet_ = false;
    bool page_begun_ = false;
    // Writers last, so that they are closed before anything they were given goes.
    writers::DocWriter doc_writer_;
    writers::RTFWriter rtf_writer_;
    writers::ExcelWriter excel_writer_;
    writers::HTMLWriter html_writer_;
};

}  // namespace orvel::engine
