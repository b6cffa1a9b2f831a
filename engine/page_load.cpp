// Page loading: one page of the open document into the page model, with up to two load
// rounds for automatic rotation, then the clean-up and layout passes in their fixed order.
#include <array>
#include <string>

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

}  // namespace

// The engine's steps of a page load: clip containers, images, the complex-page picture,
// margins within the caller's defaults, and the object and unmapped-run counters.
class PDFDocument::LoadSteps final : public layout::PageLoadSteps {
public:
    LoadSteps(PDFDocument& doc, int page_index, int width, int height, const tRect* default_margins,
              tRect* margins)
        : doc_(doc),
          page_index_(page_index),
          width_(width),
          height_(height),
          default_margins_(default_margins),
          margins_(margins) {}

    void MoveFormTextBoxes(PDFObjectDomain& page) override { MoveTextBoxesToEnd(page); }
    void CountObjects(PDFObjectDomain&) override {
        int shapes = 0;
        int segments = 0;
        int images = 0;
        doc_.CountPageObjects(&shapes, &segments, &images);
        const char* when = counting_round_++ == 0 ? "before layout" : "after layout";
        doc_.Count(std::string("shapes ") + when, shapes);
        doc_.Count(std::string("path segments ") + when, segments);
        doc_.Count(std::string("images ") + when, images);
    }
    void MergeClips(PDFObjectDomain&) override { doc_.MergePageClips(); }
    void ProcessImages(PDFObjectDomain&) override { doc_.ProcessPageImages(); }
    void ApplyClipContainers(PDFObjectDomain&) override {
        if (doc_.options_.apply_clips)
            doc_.ApplyClipContainers();
    }
    void CollectPageImages(PDFObjectDomain&) override { model::JoinImageStrips(doc_.state_); }
    void RasteriseComplexPage(PDFObjectDomain&) override {
        doc_.RasterizeComplexPage(page_index_, width_, height_, doc_.page_.rotation,
                                  default_margins_, margins_);
    }
    bool UpdateMargins(PDFObjectDomain& page, tRect* out) override {
        const tRect* defaults = default_margins_ != nullptr ? default_margins_ : &kDefaultMargins;
        *out = *defaults;
        const tRect box{0, 0, width_, height_};
        model::ComputePageMargins(page, box, out, defaults);
        return true;
    }
    // Counted into the document's own total, which the conversion reads.
    void CountUnmappedRuns(PDFObjectDomain& page) override {
        int n = 0;
        for (int i = 0; i < page.GetCount(); ++i) {
            const PDFObject* o = page.GetAt(i);
            if (o != nullptr && !o->IsRemoved() && o->GetType() == model::kObjectTextRun &&
                static_cast<const model::PDFTextRun*>(o)->unmapped)
                ++n;
        }
        doc_.unmapped_runs_ += n;
    }

private:
    PDFDocument& doc_;
    const int page_index_;
    const int width_;
    const int height_;
    const tRect* const default_margins_;
    tRect* const margins_;
    int counting_round_ = 0;
};

bool PDFDocument::LoadPage(int page_index, int* width, int* height, const tRect* default_margins,
                           tRect* margins) {
    if (width != nullptr)
        *width = kDefaultPageWidth;
    if (height != nullptr)
        *height = kDefaultPageHeight;
    page_.rotation = pdf::kFixedIdentity;
    int w = kDefaultPageWidth;
    int h = kDefaultPageHeight;
    bool loaded = WalkPage(page_index, page_.rotation, &w, &h);

    // A page whose text mostly runs vertically is loaded once more, turned upright.
    if (loaded && options_.auto_rotate) {
        std::array<int, 4> by_direction{};
        int total = 0;
        for (int i = 0; i < page_.domain.GetCount(); ++i) {
            const PDFObject* o = page_.domain.GetAt(i);
            if (o == nullptr || o->GetType() != model::kObjectTextRun)
                continue;
            const int d = static_cast<const model::PDFTextRun*>(o)->direction;
            if (d >= 0 && d < 4)
                ++by_direction[static_cast<std::size_t>(d)];
            ++total;
        }
        const int threshold = (3 * total) / 4;
        if (threshold >= 1 && (by_direction[1] >= threshold || by_direction[2] >= threshold)) {
            page_.rotation = QuarterTurn(by_direction[1] >= by_direction[2]);
            Count("page loaded turned");
            loaded = WalkPage(page_index, page_.rotation, &w, &h);
        }
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    if (!loaded)
        return false;

    // The clip containers go into page space with the page's objects.
    for (int i = 0; i < page_.clips.GetCount(); ++i) {
        if (const auto& c = page_.clips.GetAt(i))
            c->Transform(state_.page_matrix, state_.page_scale);
    }
    page_.clip_count = page_.clips.GetCount();

    layout::PagePassOptions options;
    options.mode = state_.output_mode;
    options.shape_chaining = options_.chain_similar_shapes;
    options.layout_kind = options_.layout_kind;
    options.remove_hidden_objects = options_.remove_hidden_objects;
    options.remove_invisible_shapes = options_.remove_hidden_objects;
    options.collect_page_images = options_.collect_page_images;
    options.want_margins = margins != nullptr;
    options.largest_margins = default_margins;
    options.remap_unmapped_text = RemapRunText;

    LoadSteps steps(*this, page_index, w, h, default_margins, margins);
    const layout::PagePassResult result =
        layout::RunPageLayoutPasses(page_.domain, nullptr, options, steps);
    if (result.clone_used)
        Count("page written as one block");
    layout::MarkUncoveredImages(page_.domain);
    if (margins != nullptr)
        *margins = result.margins;
    return true;
}

}  // namespace orvel::engine
