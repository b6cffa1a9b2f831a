// The conversion driver: a whole PDF (or one page) into one of the paged writers, with
// page progress, cancel from the progress callback, and the automatic OCR redo of
// documents that look scanned.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/conversion_driver.h"

#include "engine/page_emit.h"
#include "engine/pdf_document.h"
#include "layout/page_passes.h"
#include "layout/regions_flow.h"
#include "model/fonts/font_enumerator.h"
#include "model/objects/object_domain.h"
#include "model/statistics_keys.h"
#include "platform/system/work_queue.h"

namespace orvel::engine {

using model::tRect;

namespace {

constexpr char kCreator[] = "Orvel PDF Creator Pro 6.3.0.467";

}  // namespace

void ConversionDriver::WritePageObjects(writers::MSWordWriter* writer,
                                        model::PDFObjectDomain* domain, bool as_text_box,
                                        bool as_frame, const tRect* area) {
    model::PDFDocumentState& state = document_.State();
    EmitContext context;
    context.mode = state.output_mode;
    context.page_scale = state.page_scale;
    context.sheet_offset = sheet_offset_;
    context.statistics = &state.statistics;
    engine::WritePageObjects(writer, domain, as_text_box, as_frame, area, context);
}

bool ConversionDriver::ConvertDocument(writers::MSWordWriter* writer,
                                       const std::filesystem::path& out_path, int page) {
    PDFDocument& doc = document_;
    const int page_count = doc.GetPageCount();
    sheet_offset_ = 0;
    within_vertex_limit_ = true;
    text_blocks_ = 0;
    // Every counter, the scanned-document test's page counts among them, covers this
    // conversion only.
    doc.ResetStatistics();
    if (writer == nullptr || !doc.IsOpen() || page_count <= 0) {
        doc.SetLastError(!doc.IsOpen() ? "no document is open" : "the document has no pages");
        doc.Count("nothing to convert");
        return false;
    }
    int first = 0;
    int last = page_count - 1;
    if (page != -1) {
        if (page < 0 || page >= page_count) {
            doc.SetLastError("the document has no page " + std::to_string(page + 1));
            doc.Count("page out of range");
            return false;
        }
        first = last = page;
    }
    const PDFConversionOptions& options = doc.GetOptions();
    const bool xls = doc.GetOutputMode() == model::kOutputXls;
    if (options.ocr_mode == kOcrAlways && !xls)
        return doc.RunOcrEngine(out_path, page, false);

    const int n = last - first + 1;
    if (!writer->Open(out_path)) {
        doc.Count("output not created");
        return false;
    }
    if (options.import_text)
        model::InstalledFonts().ScanInstalledFonts();
    if (const std::string* v = doc.GetInfo("Title"))
        writer->SetTitle(*v);
    if (const std::string* v = doc.GetInfo("Subject"))
        writer->SetSubject(*v);
    if (const std::string* v = doc.GetInfo("Author"))
        writer->SetAuthor(*v);
    if (const std::string* v = doc.GetInfo("Keywords"))
        writer->SetKeywords(*v);
    writer->SetCreator(kCreator);

    if (!doc.ReportProgress(0, n, 0)) {
        writer->Close();
        doc.SetLastError("stopped");
        return false;
    }
    single_sheet_ = xls && doc.IsSingleWorksheet();
    page_begun_ = false;
    const unsigned threads = static_cast<unsigned>(std::min(GetPageThreads(), n));
    const bool whole = threads > 1 ? ConvertPagesBesideEachOther(writer, first, last, threads)
                                   : ConvertPagesInTurn(writer, first, last);
    if (!whole) {
        writer->Close();
        doc.SetLastError("stopped");
        return false;
    }

    // A document that looks scanned is converted again through the OCR engine, which
    // replaces the output only with a complete document of its own.
    if (options.ocr_mode == kOcrAutomatic && !xls && doc.LooksScanned(n)) {
        const bool grey = doc.LooksGrayScanned(n);
        doc.Count("OCR retry");
        doc.RunOcrEngine(out_path, page, grey);
    }
    return true;
}

int ConversionDriver::GetPageThreads() const {
    if (page_threads_ > 0)
        return page_threads_;
    if (const char* value = std::getenv("ORVEL_PAGE_THREADS")) {
        const int threads = std::atoi(value);
        if (threads > 0)
            return threads;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void ConversionDriver::WritePage(writers::MSWordWriter* writer, int index, int last, bool loaded,
                                 int width, int height, const tRect& margins) {
    PDFDocument& doc = document_;
    if (!loaded)
        doc.Count("page written empty");
    if (width > 0 && height > 0) {
        if (!single_sheet_ || !page_begun_) {
            writer->BeginPage(width, height, margins.left, margins.top, margins.right,
                              margins.bottom);
            page_begun_ = true;
        }
        if (loaded) {
            int simple = 0;
            const int all = layout::CountSubDomains(doc.GetPageDomain(), &simple);
            text_blocks_ += all;
            doc.Count(model::events::kSubDomains, all);
            doc.Count("simple text blocks", simple);
            doc.Count("other sub-domains", all - simple);
            const tRect area{margins.left, margins.top, width - margins.right,
                             height - margins.bottom};
            WritePageObjects(writer, &doc.GetPageDomain(), false, false, &area);
        }
        if (!single_sheet_ || index == last)
            writer->EndPage(index == last);
        if (single_sheet_)
            sheet_offset_ += height;
    }
    if (index == last) {
        within_vertex_limit_ = writer->IsWithinVertexLimit();
        if (!within_vertex_limit_)
            doc.Count("vertex limit exceeded");
        writer->Close();
    }
}

bool ConversionDriver::ConvertPagesInTurn(writers::MSWordWriter* writer, int first, int last) {
    PDFDocument& doc = document_;
    for (int i = first; i <= last; ++i) {
        int width = 0;
        int height = 0;
        tRect margins = kDefaultMargins;
        const bool loaded = doc.LoadPage(i, &width, &height, &kDefaultMargins, &margins);
        WritePage(writer, i, last, loaded, width, height, loaded ? margins : kDefaultMargins);
        if (!doc.ReportProgress(i - first + 1, last - first + 1, 0))
            return false;
    }
    return true;
}

namespace {

// One page between its walk and its emission.
struct PageInFlight {
    PageModel* page = nullptr;
    PDFDocument::PageLoad load;
    tRect margins = kDefaultMargins;
    // Set (under the caller queue's lock) when the layout passes have run, with what they
    // threw.
    bool laid_out = true;
    std::exception_ptr error;
};

// Work the workers hand to the calling thread (drawing through the PDF layer), which runs
// it while it waits for the next page in order.
class CallerQueue {
public:
    // On a worker: runs the work on the calling thread; returns when it has run.
    void Run(const std::function<void()>& work) {
        std::packaged_task<void()> task(work);
        std::future<void> done = task.get_future();
        {
            std::lock_guard guard(lock_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_all();
        done.get();
    }
    // On a worker: the page's passes have run.
    void Finish(PageInFlight& page, std::exception_ptr error) {
        {
            std::lock_guard guard(lock_);
            page.error = std::move(error);
            page.laid_out = true;
        }
        wake_.notify_all();
    }
    void Start(PageInFlight& page) {
        std::lock_guard guard(lock_);
        page.laid_out = false;
        page.error = nullptr;
    }
    // On the calling thread: runs the handed work until the page is laid out; rethrows what
    // its passes threw.
    void Serve(PageInFlight& page) {
        std::unique_lock guard(lock_);
        for (;;) {
            while (!tasks_.empty()) {
                std::packaged_task<void()> task = std::move(tasks_.front());
                tasks_.pop_front();
                guard.unlock();
                task();  // what it throws goes back to the worker
                guard.lock();
            }
            if (page.laid_out)
                break;
            wake_.wait(guard, [&] { return page.laid_out || !tasks_.empty(); });
        }
        if (page.error)
            std::rethrow_exception(page.error);
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
};

// Empties a page model for the next page it carries.
void RecyclePage(PageModel& page) {
    page.Clear();
    page.image_records.clear();
    page.image_serial = 0;
    page.statistics.Clear();
}

}  // namespace

// The calling thread walks pages (the PDF layer and the fonts are used by one thread at a
// time) and writes them in page order; the workers run the layout passes. Everything a
// page shares with the document is used under the document's model lock, with the page
// made current (PDFDocument::PageScope), so the workers' engine steps, the walk and the
// emission see the page's own image records, matrix and scale. The last page is loaded
// into the document's own page model, which keeps it after the conversion as a
// conversion in turn does.
bool ConversionDriver::ConvertPagesBesideEachOther(writers::MSWordWriter* writer, int first,
                                                   int last, unsigned threads) {
    PDFDocument& doc = document_;
    std::mutex& lock = doc.ModelLock();
    const int window = static_cast<int>(2 * threads);
    const int total = last - first + 1;
    std::vector<std::unique_ptr<PageModel>> models(static_cast<std::size_t>(window));
    std::vector<PageInFlight> pages(static_cast<std::size_t>(window));
    CallerQueue caller;
    const PDFDocument::RunOnCaller run_on_caller = [&caller](const std::function<void()>& work) {
        caller.Run(work);
    };
    // After the pages and the caller queue: the workers are joined before what they use goes.
    system::WorkQueue workers(threads);
    // Whenever the conversion ends, early or by an exception too, the pages not yet begun
    // are skipped and the calling thread serves the workers until every page in flight is
    // done; only then are the workers joined.
    std::atomic<bool> stopping{false};
    struct StopWorkers {
        std::vector<PageInFlight>& pages;
        CallerQueue& caller;
        std::atomic<bool>& stopping;
        ~StopWorkers() {
            stopping = true;
            for (PageInFlight& p : pages) {
                try {
                    caller.Serve(p);
                } catch (...) {
                    // A page not written any more: what its passes threw does not matter.
                }
            }
        }
    } stop_workers{pages, caller, stopping};
    auto slot = [&](int index) -> PageInFlight& {
        return pages[static_cast<std::size_t>((index - first) % window)];
    };

    int next_walk = first;
    for (int i = first; i <= last; ++i) {
        for (; next_walk <= last && next_walk - i < window; ++next_walk) {
            PageInFlight& p = slot(next_walk);
            if (next_walk == last) {
                p.page = &doc.OwnPage();
            } else {
                auto& model = models[static_cast<std::size_t>((next_walk - first) % window)];
                if (model == nullptr)
                    model = std::make_unique<PageModel>();
                p.page = model.get();
            }
            RecyclePage(*p.page);
            p.margins = kDefaultMargins;
            p.load = PDFDocument::PageLoad{};
            p.load.index = next_walk;
            p.load.default_margins = &kDefaultMargins;
            p.load.margins = &p.margins;
            {
                std::lock_guard guard(lock);
                PDFDocument::PageScope scope(doc, *p.page);
                doc.BeginLoad(p.load);
            }
            if (p.load.loaded) {
                caller.Start(p);
                workers.Submit([&doc, &p, &lock, &caller, &run_on_caller, &stopping] {
                    std::exception_ptr error;
                    try {
                        if (!stopping)
                            doc.FinishLoad(p.load, *p.page, &lock, run_on_caller);
                    } catch (...) {
                        error = std::current_exception();
                    }
                    caller.Finish(p, error);
                });
            }
        }

        PageInFlight& p = slot(i);
        caller.Serve(p);  // rethrows what the page's passes threw
        {
            std::lock_guard guard(lock);
            {
                PDFDocument::PageScope scope(doc, *p.page);
                doc.Statistics().Add(p.page->statistics);
                WritePage(writer, i, last, p.load.loaded, p.load.width, p.load.height,
                          p.load.loaded ? p.margins : kDefaultMargins);
            }
            doc.NumberPageImages(*p.page);
            if (i == last)
                doc.AdoptLastPage(*p.page);
            else
                RecyclePage(*p.page);
        }
        if (!doc.ReportProgress(i - first + 1, total, 0))
            return false;
    }
    return true;
}

// The writers say why the output could not be made (or written at Close) in their last
// error, which stays empty when all went well.
bool ConversionDriver::FinishConversion(bool converted, const std::string& writer_error) {
    // A reason of the driver's own comes first: the writer may not have been opened and
    // still hold the reason of an earlier conversion.
    if (document_.GetLastError().empty())
        document_.SetLastError(!writer_error.empty() ? writer_error
                               : converted           ? std::string()
                                                     : "the document could not be converted");
    return converted && writer_error.empty();
}

template <class Writer>
bool ConversionDriver::ConvertWith(Writer& writer, model::PDFOutputMode mode,
                                   const std::filesystem::path& out_path, int page) {
    document_.SetOutputMode(mode);
    document_.SetLastError(std::string());
    const bool converted = ConvertDocument(&writer, out_path, page);
    return FinishConversion(converted, writer.LastError());
}

bool ConversionDriver::ConvertToDoc(const std::filesystem::path& out_path, int page) {
    return ConvertWith(doc_writer_, model::kOutputDoc, out_path, page);
}

bool ConversionDriver::ConvertToRtf(const std::filesystem::path& out_path, int page) {
    return ConvertWith(rtf_writer_, model::kOutputRtf, out_path, page);
}

bool ConversionDriver::ConvertToXls(const std::filesystem::path& out_path, int page) {
    return ConvertWith(excel_writer_, model::kOutputXls, out_path, page);
}

}  // namespace orvel::engine
