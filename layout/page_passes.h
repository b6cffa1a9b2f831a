// The page-level clean-up passes of layout analysis and the order in which
// the page loader runs every pass over a page.
//
// The passes are free functions over a domain of the content model; they
// recurse only where said. RunPageLayoutPasses is the one call the engine
// makes per page: it calls every layout pass in order, and the engine's own
// steps through PageLoadSteps.
#pragma once

#include <memory>

#include "layout/domain_tidying.h"
#include "model/document_state.h"
#include "model/geometry.h"

namespace orvel::model {
class PDFObject;
class PDFObjectDomain;
}  // namespace orvel::model

namespace orvel::layout {

// Removes children wholly, or almost wholly, outside the page (direct
// children).
void RemoveObjectsOffPage(model::PDFObjectDomain& domain, const model::tRect& page);
// True when the page shows one image covering at least 80 % of it. `empty`
// is set for a page without live children, `grey` for a single grey image.
// The events go to the document's statistics.
bool IsSingleImagePage(model::PDFObjectDomain& domain, bool* grey, bool* empty);
// Gives every object under a link area that link's target (direct children).
void ApplyLinks(model::PDFObjectDomain& domain);
// Removes rectangles that paint nothing visible (direct children); nothing
// for a domain of the text-only kind.
void RemoveInvisibleShapes(model::PDFObjectDomain& domain);
// Removes every child that is neither a text run nor a domain; recursive.
void KeepTextOnly(model::PDFObjectDomain& domain);
// Removes the children with a quad corner outside the rectangle.
void RemoveObjectsOutsideRect(model::PDFObjectDomain& domain, int32_t left, int32_t top,
                              int32_t right, int32_t bottom);
// Removes every text run; recursive.
void RemoveAllTextRuns(model::PDFObjectDomain& domain);

// ---- the page loader's pass order ----

struct PagePassOptions {
    model::PDFOutputMode mode = model::kOutputDoc;
    bool shape_chaining = false;
    model::LayoutKind layout_kind = model::LayoutKind::kFlowing;
    bool remove_hidden_objects = false;
    bool collect_page_images = false;
    bool remove_invisible_shapes = false;
    // The caller wants margins, the text area and paragraphs.
    bool want_margins = true;
    // The crop rectangle, when one is set.
    const model::tRect* crop = nullptr;
    // The largest margins the page margins may have, or none.
    const model::tRect* largest_margins = nullptr;
    // The decoder of text the fonts left unmapped (may be empty).
    RemapFunction remap_unmapped_text;
    // The matrix a loaded page's objects are transformed by when it is prepared; null: the
    // page matrix of the page's document.
    const pdf::FixedMatrix* page_matrix = nullptr;
};

// The steps of a page load that belong to the engine (its clip containers, images, page
// drawing and counters). Every step does nothing here; the engine overrides the ones it
// supplies. The layout passes themselves are called directly by RunPageLayoutPasses.
class PageLoadSteps {
public:
    virtual ~PageLoadSteps() = default;

    virtual void MoveFormTextBoxes(model::PDFObjectDomain& /*page*/) {}
    // Called once before and once after the layout passes.
    virtual void CountObjects(model::PDFObjectDomain& /*page*/) {}
    virtual void MergeClips(model::PDFObjectDomain& /*page*/) {}
    virtual void ProcessImages(model::PDFObjectDomain& /*page*/) {}
    virtual void ApplyClipContainers(model::PDFObjectDomain& /*page*/) {}
    virtual void CollectPageImages(model::PDFObjectDomain& /*page*/) {}
    virtual void RasteriseComplexPage(model::PDFObjectDomain& /*page*/) {}
    // Sets the page margins and returns true; false leaves them to be measured from the
    // page's text.
    virtual bool UpdateMargins(model::PDFObjectDomain& /*page*/, model::tRect* /*margins*/) {
        return false;
    }
    // Counts the runs whose text no font mapped; by default into the statistics under
    // "unmapped runs".
    virtual void CountUnmappedRuns(model::PDFObjectDomain& page);
};

struct PagePassResult {
    model::tRect margins{};  // left, top, right, bottom distances
    model::tRect text_area{};
    bool single_image = false;
    bool grey_image = false;
    bool empty_page = false;
    bool clone_used = false;
};

// Runs every pass over a loaded page, in the page loader's order. The page
// domain holds the page's objects in drawing order, not yet transformed;
// the clip domain (or null) holds the clip containers. The page matrix comes
// from the domain's document (identity without one).
PagePassResult RunPageLayoutPasses(model::PDFObjectDomain& page, model::PDFObjectDomain* clips,
                                   const PagePassOptions& options, PageLoadSteps& steps);
// The two halves of RunPageLayoutPasses: numbering, transforming and
// flagging the loaded page, and every pass after that.
void PrepareLoadedPage(model::PDFObjectDomain& page, model::PDFObjectDomain* clips,
                       const PagePassOptions& options, PageLoadSteps& steps);
PagePassResult RunPassesOnPreparedPage(model::PDFObjectDomain& page, const PagePassOptions& options,
                                       PageLoadSteps& steps);
// The same without engine steps.
PagePassResult RunPageLayoutPasses(model::PDFObjectDomain& page, model::PDFObjectDomain* clips,
                                   const PagePassOptions& options);
void PrepareLoadedPage(model::PDFObjectDomain& page, model::PDFObjectDomain* clips,
                       const PagePassOptions& options);
PagePassResult RunPassesOnPreparedPage(model::PDFObjectDomain& page,
                                       const PagePassOptions& options);

// The number of live sub-domains among the direct children.
int CountSubDomains(const model::PDFObjectDomain& domain);

}  // namespace orvel::layout
