// The conversion driver: a whole PDF (or one page) into one of the paged writers, with
// page progress, cancel from the progress callback, and the automatic OCR redo of
// documents that look scanned.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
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

// Pages in flight beside one a worker: as many again as there are workers, and never
// fewer than kMinPagesAhead. Pages are written in order, and a page's passes take from
// two thirds to one and a half times the usual; a slow page holds every page after it
// until it is written, and the workers go on with those meanwhile only while the window
// has room. A page in flight takes from a few hundred kilobytes to tens of MB: fewer are in
// flight while they take more than kPagesInFlightHeap, or while the heap holds more than
// kHeapCeiling in all.
constexpr int kMinPagesAhead = 2;
// What the pages in flight may add to the heap before the walk waits for them (see
// PageHeapBudget). On 8 threads, without the ceiling below, it holds back the pages of the
// largest typeset manuals a little: the KOMA-Script guide peaks at 106 MB rather than 122
// in 9% more time, the LuaTeX manual at 95 MB rather than 100 in the same time. 39 pages
// of 50,000 characters each take about 190 MB with it rather than 480 MB without, in twice
// the time (and about 115 MB on one thread, in five times the time).
constexpr std::size_t kPagesInFlightHeap = std::size_t{48} << 20;
// The heap in use, the document's own objects and the pages in flight together, beyond
// which the walk waits for the pages in flight. It holds back only a document whose own
// objects take much of the heap: the KOMA-Script guide (20,000 objects, and its fonts)
// peaks at 96 MB on 8 threads rather than 103-108, in 3.9 s rather than 2.6 (pdftotext
// takes 4-5 s on it); the other documents of the real set, the dense pages among them, take
// the same time and peak as without it. In one run at 50, 52, 54 and 56 MB the guide peaked
// at 89, 90, 94 and 103 MB, in 6.7, 5.5, 4.4 and 3.3 s; at 50 MB the LuaTeX manual slows
// too (1.42 s, from 1.23).
constexpr std::size_t kHeapCeiling = std::size_t{54} << 20;
// Page models beyond the pages in flight, being emptied (see ConvertPagesBesideEachOther):
// one is enough for the emptying thread to keep up with the writer.
constexpr int kSpareModels = 1;
// How much lower than the calling thread's the workers' scheduling priority is.
constexpr int kWorkerNiceness = 5;

}  // namespace

void ConversionDriver::WritePageObjects(writers::MSWordWriter* writer,
                                        model::PDFObjectDomain* domain, bool as_text_box,
                                        bool as_frame, const tRect* area) {
    model::PDFDocumentState& state = document_.State();
    engine::WritePageObjects(writer, domain, as_text_box, as_frame, area,
                             EmitContextFor(state.page_scale, state.statistics));
}

EmitContext ConversionDriver::EmitContextFor(double page_scale,
                                             model::PDFStatistics& statistics) const {
    EmitContext context;
    context.mode = document_.State().output_mode;
    context.page_scale = page_scale;
    context.sheet_offset = sheet_offset_;
    context.statistics = &statistics;
    return context;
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

// The bottom margin of a page's section in the Word and RTF documents. The text of a page
// flows from its top margin, each paragraph placed by its space before and its line height;
// the bottom margin only says where the flow must stop. The reader lays the lines out with
// its own fonts and rounding, a little lower now and then than the PDF has them, and the
// page's last lines, found right at the bottom margin, would go over to a page of their
// own (with everything anchored there). So the section leaves the flow the whole page
// below its top margin; no position on the page depends on the bottom margin.
int ConversionDriver::SectionBottomMargin(int found) const {
    const model::PDFOutputMode mode = document_.State().output_mode;
    if (mode != model::kOutputDoc && mode != model::kOutputRtf)
        return found;
    return 0;
}

void ConversionDriver::WritePage(writers::MSWordWriter* writer, int index, int last, bool loaded,
                                 int width, int height, const tRect& margins,
                                 const PageSource& source) {
    model::PDFStatistics& statistics = *source.statistics;
    if (!loaded)
        statistics.Count("page written empty");
    if (width > 0 && height > 0) {
        if (!single_sheet_ || !page_begun_) {
            writer->BeginPage(width, height, margins.left, margins.top, margins.right,
                              SectionBottomMargin(margins.bottom));
            page_begun_ = true;
        }
        if (loaded) {
            int simple = source.simple_blocks;
            const int all = source.sub_domains >= 0
                                ? source.sub_domains
                                : layout::CountSubDomains(*source.domain, &simple);
            text_blocks_ += all;
            statistics.Count(model::events::kSubDomains, all);
            statistics.Count("simple text blocks", simple);
            statistics.Count("other sub-domains", all - simple);
            const tRect area{margins.left, margins.top, width - margins.right,
                             height - margins.bottom};
            EmitContext context = EmitContextFor(source.scale, statistics);
            context.page_width = width;
            engine::WritePageObjects(writer, source.domain, false, false, &area, context);
        }
        if (!single_sheet_ || index == last)
            writer->EndPage(index == last);
        if (single_sheet_)
            sheet_offset_ += height;
    }
    if (index == last) {
        within_vertex_limit_ = writer->IsWithinVertexLimit();
        if (!within_vertex_limit_)
            statistics.Count("vertex limit exceeded");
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
        const PageSource source{&doc.GetPageDomain(), doc.State().page_scale, &doc.Statistics()};
        WritePage(writer, i, last, loaded, width, height, loaded ? margins : kDefaultMargins,
                  source);
        if (!doc.ReportProgress(i - first + 1, last - first + 1, 0))
            return false;
    }
    return true;
}

namespace {

// One page between its walk and its emission.
struct PageInFlight {
    // The page the slot holds (set under the caller queue's lock when it is walked).
    int walked = -1;
    PageModel* page = nullptr;
    PDFDocument::PageLoad load;
    tRect margins = kDefaultMargins;
    // Set (under the caller queue's lock) when the layout passes have run, with what they
    // threw.
    bool laid_out = true;
    std::exception_ptr error;
    // Counted once the passes have run (see PageSource).
    int sub_domains = -1;
    int simple_blocks = 0;
};

// A page model of the conversion, made when first needed.
struct ModelSlot {
    std::unique_ptr<PageModel> model;
    // Set (under the caller queue's lock) when the model is emptied of the last page it
    // carried and free for the next.
    bool emptied = true;
};

// The calling thread's side of the workers and the writer thread: work they hand to the
// calling thread (drawing through the PDF layer), which runs it while it waits, and the
// flags by which they say that a page is laid out or written.
class CallerQueue {
public:
    // On a worker: runs the work on the calling thread; returns when it has run.
    void Run(const std::function<void()>& work) {
        std::packaged_task<void()> task(work);
        std::future<void> done = task.get_future();
        {
            std::lock_guard guard(lock_);
            tasks_.push_back(std::move(task));
            changes_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        done.get();
    }
    // On a worker or the writer thread: sets `flag` (and `error` to what the work threw)
    // and wakes the calling thread.
    void Finish(bool& flag, std::exception_ptr& error, std::exception_ptr thrown) {
        {
            std::lock_guard guard(lock_);
            error = std::move(thrown);
            flag = true;
            changes_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
    }
    void Start(bool& flag, std::exception_ptr& error) {
        std::lock_guard guard(lock_);
        flag = false;
        error = nullptr;
    }
    // Work that cannot fail: clears `flag` on the calling thread before it is handed on,
    // and sets it when done, waking the calling thread.
    void Start(bool& flag) {
        std::lock_guard guard(lock_);
        flag = false;
    }
    void Finish(bool& flag) {
        {
            std::lock_guard guard(lock_);
            flag = true;
            changes_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
    }
    // Runs `change` under the queue's lock; when it changed something (returned true), the
    // calling thread is woken.
    template <class Change>
    bool Update(Change&& change) {
        bool changed = false;
        {
            std::lock_guard guard(lock_);
            changed = change();
            if (changed)
                changes_.fetch_add(1, std::memory_order_release);
        }
        if (changed)
            wake_.notify_all();
        return changed;
    }
    // What `read` returns, under the queue's lock.
    template <class Reader>
    auto Read(Reader&& read) {
        std::lock_guard guard(lock_);
        return read();
    }
    // Whether `flag` is set now.
    bool IsSet(const bool& flag) {
        std::lock_guard guard(lock_);
        return flag;
    }
    // On the calling thread: runs the handed work until `done()` (read under the queue's
    // lock) holds.
    template <class Done>
    void ServeUntil(Done&& done) {
        std::unique_lock guard(lock_);
        for (;;) {
            while (!tasks_.empty()) {
                std::packaged_task<void()> task = std::move(tasks_.front());
                tasks_.pop_front();
                guard.unlock();
                task();  // what it throws goes back to the worker
                guard.lock();
            }
            if (done())
                return;
            wake_.wait(guard, [&] { return done() || !tasks_.empty(); });
        }
    }
    // Counts the flags set and the work handed in; read without the lock, between the
    // walk's elements, to look at the flags only when one may have changed.
    unsigned Changes() const { return changes_.load(std::memory_order_acquire); }
    // Runs the handed work until the page is laid out; rethrows what its passes threw.
    void Serve(PageInFlight& page) {
        ServeUntil([&page] { return page.laid_out; });
        if (page.error)
            std::rethrow_exception(page.error);
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    std::atomic<unsigned> changes_{0};
};

// The walk and the writing are the conversion's one-thread path: a worker yields the cores
// to them (its thread's nice value raised once; the thread ends with the conversion).
void LowerWorkerPriority() {
    thread_local const bool lowered = [] {
        const auto tid = static_cast<id_t>(::gettid());
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, tid);
        return errno == 0 && ::setpriority(PRIO_PROCESS, tid, nice + kWorkerNiceness) == 0;
    }();
    (void)lowered;
}

// The test delay of a page's layout (SetWorkerDelayForTests): pages 0, 3, 6, ... wait
// twice the delay, pages 1, 4, ... once, the others not at all.
std::chrono::milliseconds WorkerDelay(std::chrono::milliseconds delay, int page) {
    if (delay.count() <= 0) {
        if (const char* value = std::getenv("ORVEL_TEST_WORKER_DELAY_MS"))
            delay = std::chrono::milliseconds(std::max(0, std::atoi(value)));
    }
    return delay * ((2 - page % 3 + 3) % 3);
}

// Empties a page model for the next page it carries.
void RecyclePage(PageModel& page) {
    page.Clear();
    page.image_records.clear();
    page.image_serial = 0;
    page.statistics.Clear();
    page.unmapped_runs = 0;
}

}  // namespace

// The calling thread walks pages (the PDF layer and the fonts are loaded by one thread at
// a time); the workers run the layout passes; one writer thread writes the laid-out pages
// in page order, one page at a time, while the calling thread walks on. Everything a page
// shares with the document is used under the document's model lock, with the page made
// current (PDFDocument::PageScope), so the workers' engine steps and the walk see the
// page's own image records, matrix and scale; a page is written from its own model and
// counts into its own statistics, without the lock. The calling thread reports each page's
// progress while the page is being written (the last page once written), and the writer
// goes on to the next page only after that report, so a stop cuts the file where one
// thread does; once a page is written the calling thread adds its counts and numbers its
// images in page order.
// The last page is loaded into the document's own page model, which keeps it after the
// conversion as a conversion in turn does.
bool ConversionDriver::ConvertPagesBesideEachOther(writers::MSWordWriter* writer, int first,
                                                   int last, unsigned threads) {
    return LoadPagesBesideEachOther(first, last, threads, BesideEachOther{},
                                    [this, writer, last](const LaidOutPage& page) {
                                        WritePage(writer, page.index, last, page.loaded,
                                                  page.width, page.height, page.margins,
                                                  page.source);
                                    });
}

bool ConversionDriver::LoadPagesBesideEachOther(int first, int last, unsigned threads,
                                                const BesideEachOther& how,
                                                const PageWrite& write) {
    PDFDocument& doc = document_;
    std::mutex& lock = doc.ModelLock();
    const int window =
        static_cast<int>(threads) + std::max(kMinPagesAhead, static_cast<int>(threads));
    const PageHeapBudget heap_budget(kPagesInFlightHeap, kHeapCeiling, heap_meter_);
    most_in_flight_ = 0;
    const int total = last - first + 1;
    // A few more models than pages in flight: a written page is emptied while the next
    // pages are walked into the spare models. Each spare keeps a page's objects a little
    // longer, so there are only as many as keep the walk from waiting for the emptying.
    const int model_count = window + kSpareModels;
    std::vector<ModelSlot> models(static_cast<std::size_t>(model_count));
    auto model_slot = [&](int index) -> ModelSlot& {
        return models[static_cast<std::size_t>((index - first) % model_count)];
    };
    std::vector<PageInFlight> pages(static_cast<std::size_t>(window));
    CallerQueue caller;
    const PDFDocument::RunOnCaller run_on_caller = [&caller](const std::function<void()>& work) {
        caller.Run(work);
    };
    // The writer's chain of pages, under the caller queue's lock. The writer takes the next
    // page itself, when it is laid out and the page before it has been reported, so that
    // pages follow each other on the writer without waiting for the calling thread; the
    // calling thread reports each page while it is being written (the last one once it is
    // written), and hands the writer a page when the writer has stopped for want of one.
    struct WriterChain {
        int handed = 0;    // the last page given to the writer
        int written = 0;   // the last page written
        int reported = 0;  // the last page whose report let the conversion go on
        bool stop = false;  // no page more: a report stopped the conversion, or it ends
        bool idle = true;   // the writer has no page
        std::exception_ptr error;  // what the writer threw (it is then idle)
    } chain;
    chain.handed = chain.written = chain.reported = first - 1;
    // After the pages and the caller queue: the threads are joined before what they use goes.
    system::WorkQueue workers(threads);
    system::WorkQueue writer_thread(1);
    // Deleting a written page's objects takes a good part of the writing: a thread of its
    // own does it (work it has not begun when the conversion ends is left to the models).
    system::WorkQueue emptier(1);
    // Whenever the conversion ends, early or by an exception too, the pages not yet begun
    // are skipped and the calling thread serves the workers until every page in flight is
    // laid out and the writer has stopped; only then are the threads joined.
    std::atomic<bool> stopping{false};
    struct StopThreads {
        std::vector<PageInFlight>& pages;
        CallerQueue& caller;
        std::atomic<bool>& stopping;
        WriterChain& chain;
        ~StopThreads() {
            stopping = true;
            caller.Update([this] {
                chain.stop = true;
                return true;
            });
            caller.ServeUntil([this] { return chain.idle; });
            for (PageInFlight& p : pages) {
                try {
                    caller.Serve(p);
                } catch (...) {
                    // A page not written any more: what its passes threw does not matter.
                }
            }
        }
    } stop_threads{pages, caller, stopping, chain};
    // The lambdas the writer thread runs copy what they use, or refer to what is declared
    // before `stop_threads`: they may run until it has waited for the writer.
    const auto slot = [&pages, first, window](int index) -> PageInFlight& {
        return pages[static_cast<std::size_t>((index - first) % window)];
    };

    int next_walk = first;      // the next page to walk
    int next_reported = first;  // the next page given to the writer to report
    int next_done = first;      // the next reported page to finish (counts, numbering)
    bool stopped = false;       // the host stopped the conversion from its progress callback

    // Whether page `n` is walked and laid out, so that it can be written (under the lock).
    const auto ready = [slot, last](int n) {
        const PageInFlight& q = slot(n);
        return n <= last && q.walked == n && q.laid_out;
    };
    // On the writer thread: writes `index` and the pages after it while the chain allows.
    const auto write_pages = [&doc, &lock, &how, &write, &run_on_caller, slot, ready, &caller,
                              &chain](int index) {
        for (int page = index;;) {
            PageInFlight& p = slot(page);
            std::exception_ptr error;
            try {
                if (how.number_images_before_writing) {
                    std::lock_guard guard(lock);
                    doc.NumberPageImages(*p.page);
                }
                LaidOutPage laid_out;
                laid_out.index = page;
                laid_out.loaded = p.load.loaded;
                laid_out.width = p.load.width;
                laid_out.height = p.load.height;
                laid_out.margins = p.load.loaded ? p.margins : kDefaultMargins;
                laid_out.source = PageSource{&p.page->domain, p.page->scale, &p.page->statistics,
                                             p.sub_domains, p.simple_blocks};
                laid_out.model = p.page;
                laid_out.run_on_caller = &run_on_caller;
                write(laid_out);
            } catch (...) {
                error = std::current_exception();
            }
            bool next = false;
            caller.Update([&] {
                if (error) {
                    chain.error = error;
                } else {
                    chain.written = page;
                    next = !chain.stop && chain.reported >= page && ready(page + 1) &&
                           slot(page + 1).error == nullptr;
                }
                if (next)
                    chain.handed = page + 1;
                else
                    chain.idle = true;
                return true;
            });
            if (!next)
                return;
            ++page;
        }
    };
    // Reports the next page given to the writer (the last one once it is written); false
    // when there is none to report.
    const auto report_next = [&] {
        if (stopped)
            return false;
        const bool due = caller.Read([&] {
            return chain.error == nullptr && next_reported <= chain.handed &&
                   (next_reported < last || chain.written >= last);
        });
        if (!due)
            return false;
        const int page = next_reported++;
        const bool go_on = doc.ReportProgress(page - first + 1, total, 0);
        stopped = !go_on;
        caller.Update([&] {
            if (go_on)
                chain.reported = page;
            else
                chain.stop = true;
            return true;
        });
        return true;
    };
    // Gives the writer the next page when it has stopped for want of one; false when it
    // cannot be given now. What the page's passes threw is rethrown when `rethrow` is set.
    const auto hand_over = [&](bool rethrow) {
        int page = -1;
        std::exception_ptr failed;
        caller.Update([&] {
            const int n = chain.handed + 1;
            if (!chain.idle || chain.stop || chain.error != nullptr ||
                chain.reported < chain.handed || chain.written < chain.handed || !ready(n))
                return false;
            if (slot(n).error != nullptr) {
                failed = slot(n).error;
                return false;
            }
            chain.handed = n;
            chain.idle = false;
            page = n;
            return true;
        });
        if (failed != nullptr && rethrow)
            std::rethrow_exception(failed);  // what the page's passes threw
        if (page < 0)
            return false;
        writer_thread.Submit([write_pages, page] { write_pages(page); });
        return true;
    };
    // The reported and written page's counts and image numbers go into the document in
    // page order.
    const auto can_finish = [&] {
        return next_done < next_reported &&
               caller.Read([&] { return chain.written >= next_done; });
    };
    const auto finish_reported = [&] {
        PageInFlight& p = slot(next_done);
        {
            std::lock_guard guard(lock);
            doc.AddPageCounts(*p.page);
            if (!how.number_images_before_writing)
                doc.NumberPageImages(*p.page);
            if (next_done == last)
                doc.AdoptLastPage(*p.page);
        }
        if (next_done != last) {
            bool& emptied = model_slot(next_done).emptied;
            caller.Start(emptied);
            emptier.Submit([page = p.page, &emptied, &caller] {
                LowerWorkerPriority();
                RecyclePage(*page);
                caller.Finish(emptied);
            });
        }
        ++next_done;
    };
    const auto walk = [&] {
        PageInFlight& p = slot(next_walk);
        if (next_walk == last) {
            p.page = &doc.OwnPage();
        } else {
            ModelSlot& m = model_slot(next_walk);
            caller.ServeUntil([&m] { return m.emptied; });
            if (m.model == nullptr)
                m.model = std::make_unique<PageModel>();
            p.page = m.model.get();
        }
        RecyclePage(*p.page);
        p.margins = kDefaultMargins;
        p.load = PDFDocument::PageLoad{};
        p.load.index = next_walk;
        if (how.want_margins) {
            p.load.default_margins = &kDefaultMargins;
            p.load.margins = &p.margins;
        }
        p.load.prepare_later = true;
        p.load.defer_text = true;
        p.sub_domains = -1;
        {
            std::lock_guard guard(lock);
            PDFDocument::PageScope scope(doc, *p.page);
            doc.BeginLoad(p.load);
        }
        // A page that could not be walked is written empty at once.
        const int index = next_walk;
        const bool loaded = p.load.loaded;
        caller.Update([&] {
            p.walked = index;
            p.laid_out = !loaded;
            p.error = nullptr;
            return true;
        });
        if (loaded) {
            const std::chrono::milliseconds delay = WorkerDelay(worker_delay_, index);
            workers.Submit([&doc, &p, &lock, &caller, &run_on_caller, &stopping, delay] {
                LowerWorkerPriority();
                if (delay.count() > 0)
                    std::this_thread::sleep_for(delay);
                std::exception_ptr error;
                try {
                    if (!stopping && doc.FinishLoad(p.load, *p.page, &lock, run_on_caller))
                        p.sub_domains = layout::CountSubDomains(p.page->domain, &p.simple_blocks);
                } catch (...) {
                    error = std::current_exception();
                }
                caller.Finish(p.laid_out, p.error, error);
            });
        }
        ++next_walk;
    };

    // During a walk the writer is not kept waiting for it: a page given to the writer is
    // reported and the next one handed on between the walk's operators. What a page's
    // passes or the writer threw waits for the main loop (the walk would take it for its
    // own element's failure).
    unsigned seen_changes = 0;
    doc.SetWalkMeanwhile([&] {
        // Only the writer and the workers make a report or a hand-over possible during a
        // walk: nothing to look at until they have set a flag.
        const unsigned changes = caller.Changes();
        if (changes == seen_changes)
            return;
        seen_changes = changes;
        report_next();
        hand_over(false);
    });
    // Taken back under the document's lock: pages still in flight when the conversion ends
    // read it (through the document's page builder) while they finish.
    struct EndMeanwhile {
        PDFDocument& doc;
        std::mutex& lock;
        ~EndMeanwhile() {
            std::lock_guard guard(lock);
            doc.SetWalkMeanwhile({});
        }
    } end_meanwhile{doc, lock};

    // The next page to walk has a model to go into (the last page goes into the document's).
    const auto model_free = [&] {
        return next_walk == last || caller.IsSet(model_slot(next_walk).emptied);
    };
    while (next_done <= last) {
        // Read before the flags: whatever is set after it wakes the wait below.
        const unsigned seen = caller.Changes();
        if (std::exception_ptr error = caller.Read([&] { return chain.error; }))
            std::rethrow_exception(error);
        // A page given to the writer is reported (the report may stop the conversion, and
        // the writer goes on to the next page only after it), then the writer is given its
        // next page if it waits for one.
        if (report_next())
            continue;
        if (hand_over(true))
            continue;
        // A stop ends the conversion once every reported page is written and finished.
        if (can_finish()) {
            finish_reported();
            continue;
        }
        if (stopped && next_done == next_reported)
            return false;
        if (!stopped && next_walk <= last && next_walk - next_done < window && model_free() &&
            heap_budget.MayWalk(next_walk - next_done)) {
            walk();
            most_in_flight_ = std::max(most_in_flight_, next_walk - next_done);
            continue;
        }
        // Nothing to do but wait for the writer, a page's passes or a model emptied (which
        // also frees the heap the budget waits for).
        caller.ServeUntil([&] { return caller.Changes() != seen; });
    }
    return !stopped;  // a stop at the last page's report too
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
