// The page-level clean-up passes of layout analysis and the order in which
// the page loader runs every pass over a page.
//
// The passes are free functions over a domain of the content model; they
// recurse only where said. RunPageLayoutPasses is the one call the engine
// makes per page: the engine's own steps and the passes that are not part
// of this library yet come in through PagePassSteps.
#pragma once

#include <functional>
#include <memory>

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
    bool text_only_kind = false;
    bool remove_hidden_objects = false;
    bool collect_page_images = false;
    bool remove_invisible_shapes = false;
    // The caller wants margins, the text area and paragraphs.
    bool want_margins = true;
    // The crop rectangle, when one is set.
    const model::tRect* crop = nullptr;
    // The largest margins the page margins may have, or none.
    const model::tRect* largest_margins = nullptr;
};

using DomainStep = std::function<void(model::PDFObjectDomain&)>;
using DomainTest = std::function<bool(model::PDFObjectDomain&)>;
using AreaStep = std::function<void(model::PDFObjectDomain&, const model::tRect&)>;

// Steps that belong to the engine, and passes built elsewhere. An empty step
// is skipped (an empty test counts as false).
struct PagePassSteps {
    // Engine steps.
    DomainStep move_form_text_boxes;
    DomainStep count_objects;
    DomainStep merge_clips;
    DomainStep process_images;
    DomainStep apply_clip_containers;
    DomainStep collect_page_images;
    DomainStep rasterise_complex_page;
    // Updates the page margins; without it they are measured from the text.
    std::function<void(model::PDFObjectDomain&, model::tRect* margins)> update_margins;

    // Layout passes.
    DomainStep detect_tables_and_text_boxes;
    DomainStep underscores_to_lines;
    // Returns whether anything was removed.
    std::function<bool(model::PDFObjectDomain&, bool whole_lines)> remove_blank_lines;
    DomainStep split_off_drop_caps;
    DomainStep split_complex_domains;
    DomainStep merge_sub_domains;
    DomainStep split_graphic_lines;
    DomainStep pick_main_flow_domain;
    DomainStep trim_trailing_gaps;
    DomainStep remap_unmapped_text;
    DomainStep count_unmapped_runs;
    DomainStep trim_leading_blank_runs;
    DomainStep trim_trailing_blank_runs;
    DomainStep compute_text_box_margins;
    DomainTest is_simple_text_block;
    std::function<void(model::PDFObjectDomain& from, model::PDFObjectDomain& to)> move_non_text_to;
    AreaStep place_domains;
    DomainTest merge_into_main_flow;
    AreaStep break_lines_at_area;
    AreaStep build_paragraphs;
    DomainStep anchor_objects_in_main_flow;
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
                                   const PagePassOptions& options, const PagePassSteps& steps);
// The two halves of RunPageLayoutPasses: numbering, transforming and
// flagging the loaded page, and every pass after that.
void PrepareLoadedPage(model::PDFObjectDomain& page, model::PDFObjectDomain* clips,
                       const PagePassOptions& options, const PagePassSteps& steps);
PagePassResult RunPassesOnPreparedPage(model::PDFObjectDomain& page, const PagePassOptions& options,
                                       const PagePassSteps& steps);

// The number of live sub-domains among the direct children.
int CountSubDomains(const model::PDFObjectDomain& domain);

}  // namespace orvel::layout
