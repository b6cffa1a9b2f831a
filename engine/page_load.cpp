// Page loading: one page of the open document into the page model, with up to two load
// rounds for automatic rotation, then the clean-up and layout passes in their fixed order.
#include <array>
#include <mutex>
#include <string>
#include <utility>

#include "engine/pdf_document.h"
#include "layout/page_passes.h"
#include "layout/uncovered_images.h"
#include "model/objects/clip_container.h"
#include "model/objects/image_record.h"
#include "model/objects/pdf_table.h"
#include "model/objects/text_run.h"
#include "model/passes/page_model_passes.h"

namespace orvel::engine {

using model::PDFObject;
using model::PDFObjectDomain;
using model::tRect;

namespace {

constexpr int32_t kDefaultPageWidth = 11520;
constexpr int32_t kDefaultPageHeight = 15840;

// A quarter turn as a 16.16 matrix (cos, sin, -sin, cos, 0, 0).
FixedMatrix QuarterTurn(bool positive) {
    const Fixed s = positive ? pdf::kFixedOne : -pdf::kFixedOne;
    return FixedMatrix{0, s, -s, 0, 0, 0};
}

// Whether the page has an image (or, with `clipped`, an object under a clip) among its
// objects.
bool HasImages(const PDFObjectDomain& page, bool clipped) {
    for (int i = 0; i < page.GetCount(); ++i) {
        const PDFObject* o = page.GetAt(i);
        if (o == nullptr || o->IsRemoved())
            continue;
        if (o->GetType() == model::kObjectImage || (clipped && o->GetClipContainer() != nullptr))
            return true;
    }
    return false;
}

// Text-box sub-domains of the page go to the end of its child list.
void MoveTextBoxesToEnd(PDFObjectDomain& page) {
    const int count = page.GetCount();
    for (int i = 0; i < count; ++i) {
        PDFObject* o = page.GetAt(i);
        if (o == nullptr || o->IsRemoved() || o->GetType() != model::kObjectDomain ||
            !static_cast<PDFObjectDomain*>(o)->IsTextBox())
            continue;
        std::unique_ptr<PDFObject> box = page.TakeAt(i);
        if (!page.Add(std::move(box))) {
            // The slot is empty and the box still ours: nothing to put it in; it goes.
            continue;
        }
    }
    page.Compact();
}

// Sets the statistics of the domains inside `domain`, at any depth.
void SetDomainStatistics(PDFObjectDomain& domain, model::PDFStatistics* statistics) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        if (PDFObject* o = domain.GetAt(i)) {
            if (PDFObjectDomain* inner = model::AsDomain(o)) {
                inner->SetStatistics(statistics);
                SetDomainStatistics(*inner, statistics);
            }
        }
    }
}

// Whether a page has anything for the clip and image steps: clip containers of its walk,
// objects under a clip, or images.
bool HasClipsOrImages(const PageModel& page) {
    if (page.clips.GetCount() > 0)
        return true;
    return HasImages(page.domain, true);
}

}  // namespace

// The engine's steps of a page load: clip containers, images, the complex-page picture,
// margins within the caller's defaults, and the object and unmapped-run counters. With a
// lock (a page laid out beside others) every step that reaches the document holds it and
// works with the page as the document's current page; the steps that only read the page
// count into the page's own statistics and run without it, and the clip and image steps,
// which follow each other when nothing is cropped, take it once together.
class PDFDocument::LoadSteps final : public layout::PageLoadSteps {
public:
    LoadSteps(PDFDocument& doc, PDFDocument::PageLoad& load, PageModel& page, std::mutex* lock,
              const RunOnCaller* run_on_caller, int counting_round, bool clips_with_images)
        : doc_(doc),
          load_(load),
          page_(page),
          lock_(lock),
          run_on_caller_(run_on_caller),
          counting_round_(counting_round),
          clips_with_images_(lock != nullptr && clips_with_images) {}

    void MoveFormTextBoxes(PDFObjectDomain& page) override { MoveTextBoxesToEnd(page); }
    void CountObjects(PDFObjectDomain& page) override {
        int shapes = 0;
        int segments = 0;
        int images = 0;
        CountPageObjects(page, &shapes, &segments, &images);
        const char* when = counting_round_++ == 0 ? "before layout" : "after layout";
        Count(std::string("shapes ") + when, shapes);
        Count(std::string("path segments ") + when, segments);
        Count(std::string("images ") + when, images);
    }
    // Beside other pages, a page without clips and images skips these steps, which would
    // find nothing to do, and so does not wait for the document's lock.
    void MergeClips(PDFObjectDomain&) override {
        if (lock_ != nullptr && !HasClipsOrImages(page_))
            return;
        if (!clips_with_images_) {
            Guarded([this] { doc_.MergePageClips(); });
            return;
        }
        Guarded([this] {
            doc_.MergePageClips();
            doc_.ProcessPageImages();
            if (doc_.options_.apply_clips)
                doc_.ApplyClipContainers();
        });
    }
    void ProcessImages(PDFObjectDomain&) override {
        if (!clips_with_images_ && (lock_ == nullptr || HasClipsOrImages(page_)))
            Guarded([this] { doc_.ProcessPageImages(); });
    }
    void ApplyClipContainers(PDFObjectDomain&) override {
        if (!clips_with_images_ && doc_.options_.apply_clips &&
            (lock_ == nullptr || HasClipsOrImages(page_)))
            Guarded([this] { doc_.ApplyClipContainers(); });
    }
    // Beside other pages, the strips of a page without images are joined (that is,
    // counted as none) through a state of the page's own, without the document's lock.
    void CollectPageImages(PDFObjectDomain& page) override {
        if (lock_ != nullptr && !HasImages(page, false)) {
            model::PDFDocumentState alone;
            alone.page_domain = &page;
            model::JoinImageStrips(alone);
            page_.statistics.Add(alone.statistics);
            return;
        }
        Guarded([this] { model::JoinImageStrips(doc_.state_); });
    }
    // The page is drawn through the PDF layer, whose instance belongs to the calling
    // thread: beside other pages, a complex page is drawn there.
    void RasteriseComplexPage(PDFObjectDomain& page) override {
        const auto draw = [this] {
            Guarded([this] {
                doc_.RasterizeComplexPage(load_.index, load_.width, load_.height, page_.rotation,
                                          load_.default_margins, load_.margins);
            });
        };
        if (lock_ == nullptr || run_on_caller_ == nullptr || !*run_on_caller_) {
            draw();
            return;
        }
        if (doc_.IsComplexPage(page, page_.clip_work_over_limit))
            (*run_on_caller_)(draw);
    }
    bool UpdateMargins(PDFObjectDomain& page, tRect* out) override {
        const tRect* defaults =
            load_.default_margins != nullptr ? load_.default_margins : &kDefaultMargins;
        *out = *defaults;
        const tRect box{0, 0, load_.width, load_.height};
        model::ComputePageMargins(page, box, out, defaults);
        return true;
    }
    // Counted into the document's own total, which the conversion reads (beside other
    // pages through the page, when it is written).
    void CountUnmappedRuns(PDFObjectDomain& page) override {
        int n = 0;
        for (int i = 0; i < page.GetCount(); ++i) {
            const PDFObject* o = page.GetAt(i);
            if (o != nullptr && !o->IsRemoved() && o->GetType() == model::kObjectTextRun &&
                static_cast<const model::PDFTextRun*>(o)->unmapped)
                ++n;
        }
        if (lock_ != nullptr)
            page_.unmapped_runs += n;
        else
            doc_.unmapped_runs_ += n;
    }

private:
    template <class Step>
    void Guarded(Step&& step) {
        if (lock_ == nullptr) {
            step();
            return;
        }
        std::lock_guard guard(*lock_);
        PageScope scope(doc_, page_);
        step();
    }

    // Beside other pages a page's counts go into its own statistics.
    void Count(std::string_view event, int by) {
        if (lock_ != nullptr)
            page_.statistics.Count(event, by);
        else
            doc_.Count(event, by);
    }

    PDFDocument& doc_;
    PDFDocument::PageLoad& load_;
    PageModel& page_;
    std::mutex* const lock_;
    const RunOnCaller* const run_on_caller_;
    int counting_round_;
    // MergeClips runs the image and clip-container steps too (they follow it directly).
    const bool clips_with_images_;
};

namespace {

// What the document state holds for the page being loaded, swapped with what a page keeps.
void SwapPageState(model::PDFDocumentState& state, PageModel& page) {
    std::swap(state.image_records, page.image_records);
    std::swap(state.image_serial, page.image_serial);
    std::swap(state.page_matrix, page.flip_matrix);
    std::swap(state.page_scale, page.scale);
}

}  // namespace

PDFDocument::PageScope::PageScope(PDFDocument& document, PageModel& page)
    : document_(document), previous_(document.page_) {
    document_.page_ = &page;
    SwapPageState(document_.state_, page);
    document_.state_.page_domain = &page.domain;
}

PDFDocument::PageScope::~PageScope() {
    SwapPageState(document_.state_, *document_.page_);
    document_.page_ = previous_;
    document_.state_.page_domain = &previous_->domain;
}

void PDFDocument::AdoptLastPage(PageModel& page) {
    state_.image_records = std::move(page.image_records);
    page.image_records.clear();
    state_.page_matrix = page.flip_matrix;
    state_.page_scale = page.scale;
    page.image_serial = 0;
    page_ = &page;
    state_.page_domain = &page.domain;
}

void PDFDocument::NumberPageImages(PageModel& page) {
    for (const auto& record : page.image_records) {
        if (record != nullptr)
            record->serial += state_.image_serial;
    }
    state_.image_serial += page.image_serial;
    page.image_serial = 0;
}

void PDFDocument::AddPageCounts(PageModel& page) {
    state_.statistics.Add(page.statistics);
    unmapped_runs_ += page.unmapped_runs;
}

layout::PagePassOptions PDFDocument::PassOptions(const PageLoad& load) const {
    layout::PagePassOptions options;
    options.mode = state_.output_mode;
    options.shape_chaining = options_.chain_similar_shapes;
    options.layout_kind = options_.layout_kind;
    options.remove_hidden_objects = options_.remove_hidden_objects;
    options.remove_invisible_shapes = options_.remove_hidden_objects;
    options.collect_page_images = options_.collect_page_images;
    options.want_margins = load.margins != nullptr;
    options.largest_margins = load.default_margins;
    options.remap_unmapped_text = RemapRunText;
    return options;
}

bool PDFDocument::LoadPage(int page_index, int* width, int* height, const tRect* default_margins,
                           tRect* margins) {
    PageLoad load;
    load.index = page_index;
    load.default_margins = default_margins;
    load.margins = margins;
    const bool walked = BeginLoad(load);
    if (width != nullptr)
        *width = load.width;
    if (height != nullptr)
        *height = load.height;
    return walked && FinishLoad(load, *page_, nullptr);
}

bool PDFDocument::BeginLoad(PageLoad& load) {
    // The walk and the preparation count into the document (on the calling thread; beside
    // other pages under the model lock).
    page_->domain.SetStatistics(nullptr);
    page_->rotation = pdf::kFixedIdentity;
    int w = kDefaultPageWidth;
    int h = kDefaultPageHeight;
    defer_text_ = load.defer_text;
    bool loaded = WalkPage(load.index, page_->rotation, &w, &h);
    defer_text_ = false;

    // A page whose text mostly runs vertically is loaded once more, turned upright.
    if (loaded && options_.auto_rotate) {
        // Counted by their runs: text that may turn is made now.
        if (page_->deferred_text.MayTurn()) {
            TextRunMaker maker(state_.output_mode, state_.statistics);
            page_->deferred_text.MakeInto(page_->domain, maker);
        }
        std::array<int, 4> by_direction{};
        int total = 0;
        for (int i = 0; i < page_->domain.GetCount(); ++i) {
            const PDFObject* o = page_->domain.GetAt(i);
            if (o == nullptr || o->GetType() != model::kObjectTextRun)
                continue;
            const int d = static_cast<const model::PDFTextRun*>(o)->direction;
            if (d >= 0 && d < 4)
                ++by_direction[static_cast<std::size_t>(d)];
            ++total;
        }
        const int threshold = (3 * total) / 4;
        if (threshold >= 1 && (by_direction[1] >= threshold || by_direction[2] >= threshold)) {
            page_->rotation = QuarterTurn(by_direction[1] >= by_direction[2]);
            Count("page loaded turned");
            loaded = WalkPage(load.index, page_->rotation, &w, &h);
        }
    }
    load.width = w;
    load.height = h;
    load.loaded = loaded;
    if (!loaded)
        return false;

    // The clip containers go into page space with the page's objects.
    for (int i = 0; i < page_->clips.GetCount(); ++i) {
        if (const auto& c = page_->clips.GetAt(i))
            c->Transform(state_.page_matrix, state_.page_scale);
    }
    page_->clip_count = page_->clips.GetCount();

    if (!load.prepare_later)
        PrepareLoad(load, *page_);
    return true;
}

void PDFDocument::PrepareLoad(PageLoad& load, PageModel& page) {
    LoadSteps steps(*this, load, page, nullptr, nullptr, 0, false);
    layout::PrepareLoadedPage(page.domain, nullptr, PassOptions(load), steps);
    load.prepared = true;
}

bool PDFDocument::FinishLoad(PageLoad& load, PageModel& page, std::mutex* lock,
                             const RunOnCaller& run_on_caller) {
    if (!load.loaded)
        return false;
    // Beside other pages the preparation and the passes count into the page's own
    // statistics, which the conversion adds to the document's when it writes the page.
    page.domain.SetStatistics(lock != nullptr ? &page.statistics : nullptr);
    // The domains the walk made (form fields) took the walk's context, which counts into
    // the document: beside other pages they count into the page's statistics too, or a
    // worker's passes would count into the document's without its lock.
    if (lock != nullptr)
        SetDomainStatistics(page.domain, &page.statistics);
    // The page's pictures whose encoding waits, and its deferred text runs, counted as the
    // passes are. Beside other pages the page's records are its own.
    model::EncodePendingImages(lock != nullptr ? page.image_records : state_.image_records,
                               lock != nullptr ? page.statistics : state_.statistics);
    if (page.deferred_text.Pending()) {
        TextRunMaker maker(state_.output_mode, lock != nullptr ? page.statistics : state_.statistics);
        page.deferred_text.MakeInto(page.domain, maker);
    }
    if (!load.prepared) {
        if (lock == nullptr) {
            PrepareLoad(load, page);
        } else {
            // The preparation reaches nothing of the document but the page matrix, which
            // the page keeps while it is not the current page: it needs no lock.
            LoadSteps steps(*this, load, page, lock, nullptr, 0, false);
            layout::PagePassOptions options = PassOptions(load);
            options.page_matrix = &page.flip_matrix;
            layout::PrepareLoadedPage(page.domain, nullptr, options, steps);
            load.prepared = true;
        }
    }
    // The objects were counted once when the page was prepared.
    layout::PagePassOptions options = PassOptions(load);
    LoadSteps steps(*this, load, page, lock, &run_on_caller, 1, options.crop == nullptr);
    if (lock != nullptr) {
        // Decoding through a font counts into the document's statistics.
        options.remap_unmapped_text = [lock](const model::PDFTextRun& run, std::u16string* text,
                                             bool* unmapped, bool* caps) {
            std::lock_guard guard(*lock);
            auto r = RemapRunText(run, text, unmapped, caps);
            return r;
        };
    }
    const layout::PagePassResult result =
        layout::RunPassesOnPreparedPage(page.domain, options, steps);
    if (result.clone_used)
        page.domain.GetStatistics()->Count("page written as one block");
    layout::MarkUncoveredImages(page.domain);
    if (load.margins != nullptr)
        *load.margins = result.margins;
    return true;
}

}  // namespace orvel::engine
