/*
 * Cleans and structures the object domain of a loaded page. Helper passes drop off-page, hidden
 * and invisible objects, spot a page that is one full-page image, and attach links to the objects
 * they cover. PrepareLoadedPage moves the objects into page coordinates; RunPassesOnPreparedPage
 * then runs every later pass in a fixed order. Options select passes by output mode, and
 * PageLoadSteps supplies loader hooks; a default-constructed instance is used where none is
 * passed. Before regions are split, a copy of the page is taken. If the page ends up in two or
 * more domains, that copy is analysed as one block and may replace the page's content.
 */
#include "layout/page_passes.h"

#include <utility>
#include <vector>

#include "layout/anchoring.h"
#include "layout/flowing_lines.h"
#include "layout/paragraphs.h"
#include "layout/regions.h"
#include "layout/regions_flow.h"
#include "layout/table_detection.h"
#include "layout/text_lines.h"
#include "model/objects/image_record.h"
#include "model/objects/object_domain.h"
#include "model/objects/pdf_image.h"
#include "model/objects/shape.h"
#include "model/objects/text_run.h"
#include "model/passes/line_chaining.h"
#include "model/passes/page_model_passes.h"
#include "model/passes/pass_events.h"
#include "model/passes/simple_text_block.h"

namespace orvel::layout {

using model::PDFObject;
using model::PDFObjectDomain;
using model::PDFTextRun;
using model::tRect;

namespace {

// Text runs that carry a second box are measured by it; every other object uses its quad.
tRect MeasureRect(const PDFObject& o) {
    if (o.GetType() == model::kObjectTextRun) {
        const auto& run = static_cast<const PDFTextRun&>(o);
        if (run.has_second_box) {
            return model::GetQuadRect(run.second_box);
        }
    }
    return model::GetQuadRect(o.quad);
}

// Zero width or height still counts as valid, and only inverted rectangles fail.
bool IsValid(const tRect& r) {
    return r.left <= r.right && r.top <= r.bottom;
}

// A shape that is an axis-parallel rectangle painting white or nothing.
bool IsWhiteOrEmptyRectangle(const model::PDFShape& shape, tRect* rect) {
    model::tQuad q{};
    if (!shape.GetRectangle(&q, true)) {
        return false;
    }
    // Fill and stroke must each be absent or equal to 0xFFFFFF. A rectangle that paints neither
    // also passes.
    const bool fill_ok = !shape.IsFilled() || shape.fill_colour == 0xFFFFFF;
    const bool stroke_ok = !shape.IsStroked() || shape.stroke_colour == 0xFFFFFF;
    if (!fill_ok || !stroke_ok) {
        return false;
    }
    *rect = model::GetQuadRect(q);
    return true;
}

}  // namespace

void RemoveObjectsOffPage(PDFObjectDomain& domain, const tRect& page) {
    const double page_area = model::GetRectArea(page);
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed) {
            continue;
        }
        // Runs with no text are left alone whatever their position.
        if (o->GetType() == model::kObjectTextRun &&
            static_cast<const PDFTextRun*>(o)->text.empty()) {
            continue;
        }
        const tRect r = MeasureRect(*o);
        const tRect shared = model::RectIntersection(r, page);
        if (!IsValid(r) || !IsValid(page) || model::IsAreaEmpty(shared)) {
            o->Remove();
            model::CountEvent(domain, "object off the page");
            continue;
        }
        const double shared_area = model::GetRectArea(shared);
        // An object mostly off the page is removed only if its visible part is also under 0.2% of
        // the page area. On a 12240 by 15840 page that is about 387,763 square twips, roughly a
        // 623-twip square. Larger visible parts are only counted.
        if (shared_area < 0.2 * model::GetRectArea(r)) {
            if (shared_area < 0.002 * page_area) {
                o->Remove();
                model::CountEvent(domain, "object off the page");
            } else {
                model::CountEvent(domain, "object partly on the page");
            }
        }
    }
    // A single Compact after the loop keeps indices steady while objects are removed.
    domain.Compact();
}

bool IsSingleImagePage(PDFObjectDomain& domain, bool* grey, bool* empty) {
    // The out flags are cleared first, so every early return leaves them false.
    if (grey != nullptr) {
        *grey = false;
    }
    if (empty != nullptr) {
        *empty = false;
    }
    model::PDFStatistics* stats = domain.GetStatistics();
    int live = 0;
    std::vector<PDFObject*> images;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed) {
            continue;
        }
        ++live;
        // Any live object other than an image ends the test at once, without touching statistics.
        if (o->GetType() != model::kObjectImage) {
            return false;
        }
        images.push_back(o);
    }
    if (live == 0) {
        if (stats != nullptr) {
            ++stats->empty_pages;
        }
        if (empty != nullptr) {
            *empty = true;
        }
        return false;
    }
    if (images.size() != 1) {
        return false;
    }
    const tRect page{0, 0, domain.GetPageWidth(), domain.GetPageHeight()};
    const tRect shared = model::RectIntersection(model::GetQuadRect(images[0]->quad), page);
    // The single image must cover at least 80% of the page area.
    if (model::IsAreaEmpty(shared) || model::GetRectArea(shared) < 0.8 * model::GetRectArea(page)) {
        return false;
    }
    if (stats != nullptr) {
        ++stats->single_image_pages;
    }
    const auto* image = static_cast<const model::PDFImage*>(images[0]);
    if (image->GetImageRecord() != nullptr && image->GetImageRecord()->grey) {
        if (grey != nullptr) {
            *grey = true;
        }
        if (stats != nullptr) {
            ++stats->grey_single_image_pages;
        }
    }
    return true;
}

void ApplyLinks(PDFObjectDomain& domain) {
    for (int k = 0; k < domain.GetLinkCount(); ++k) {
        model::tLink link;
        if (!domain.GetLink(k, &link)) {
            continue;
        }
        const tRect area{link.left, link.top, link.right, link.bottom};
        for (int i = 0; i < domain.GetCount(); ++i) {
            PDFObject* o = domain.GetAt(i);
            // Every live object overlapping the area takes the link target. A later link
            // overwrites an earlier one where they overlap.
            if (o != nullptr && !o->removed && model::RectsOverlap(o->bounds, area)) {
                o->link_target = link.target;
            }
        }
    }
}

void RemoveInvisibleShapes(PDFObjectDomain& domain) {
    if (domain.IsTextOnlyKind()) {
        return;
    }
    bool any = false;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed || o->GetType() != model::kObjectShape) {
            continue;
        }
        const auto* shape = static_cast<const model::PDFShape*>(o);
        const model::PDFGraphicState* gs = shape->GetGraphicState();
        tRect r{};
        // Darkening with white leaves the backdrop unchanged, so such rectangles are removed
        // first.
        if (gs != nullptr && gs->blend_mode == model::kBlendDarken &&
            IsWhiteOrEmptyRectangle(*shape, &r)) {
            o->Remove();
            any = true;
            model::CountEvent(domain, "invisible rectangle removed (darken)");
        }
    }
    bool removed_some = true;
    // Repeats until a whole pass removes nothing. Removing one white rectangle can leave a later
    // one covering nothing.
    while (removed_some) {
        removed_some = false;
        for (int i = 0; i < domain.GetCount(); ++i) {
            PDFObject* o = domain.GetAt(i);
            if (o == nullptr || o->removed || o->GetType() != model::kObjectShape) {
                continue;
            }
            const auto* shape = static_cast<const model::PDFShape*>(o);
            tRect r{};
            // Rectangles with a fill image are kept.
            if (shape->GetFillImage() != nullptr || !IsWhiteOrEmptyRectangle(*shape, &r)) {
                continue;
            }
            bool covers_something = false;
            for (int j = 0; j < i && !covers_something; ++j) {
                PDFObject* e = domain.GetAt(j);
                // Only live objects earlier in the list and drawn no later are checked. Blank runs
                // and runs made by layout do not count as covered content.
                if (e == nullptr || e->removed || e->sequence_index > o->sequence_index) {
                    continue;
                }
                tRect box = e->bounds;
                if (e->GetType() == model::kObjectTextRun) {
                    const auto* run = static_cast<const PDFTextRun*>(e);
                    if (run->IsBlank(false) || run->made_by_layout) {
                        continue;
                    }
                    box = MeasureRect(*run);
                }
                covers_something = model::RectsOverlap(box, r);
            }
            if (!covers_something || i == 0) {
                o->Remove();
                removed_some = any = true;
                model::CountEvent(domain, "invisible rectangle removed");
            }
        }
    }
    if (any) {
        domain.Compact();
    }
}

void KeepTextOnly(PDFObjectDomain& domain) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed) {
            continue;
        }
        // Recurses into sub-domains, which are kept. Everything else that is not a text run is
        // removed.
        if (auto* d = model::AsDomain(o)) {
            KeepTextOnly(*d);
        } else if (o->GetType() != model::kObjectTextRun) {
            o->Remove();
        }
    }
    domain.Compact();
}

void RemoveObjectsOutsideRect(PDFObjectDomain& domain, int32_t left, int32_t top, int32_t right,
                              int32_t bottom) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o != nullptr && !o->removed &&
            !model::ArePointsInRect(left, top, right, bottom, o->quad.p, 4, 0)) {
            o->Remove();
        }
    }
    domain.Compact();
}

void RemoveAllTextRuns(PDFObjectDomain& domain) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed) {
            continue;
        }
        if (auto* d = model::AsDomain(o)) {
            RemoveAllTextRuns(*d);
        } else if (o->GetType() == model::kObjectTextRun) {
            o->Remove();
        }
    }
    domain.Compact();
}

int CountSubDomains(const PDFObjectDomain& domain) {
    int n = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetAt(i);
        // Counts direct child domains only, not nested ones.
        if (o != nullptr && !o->removed && o->GetType() == model::kObjectDomain) {
            ++n;
        }
    }
    return n;
}

// ---- the page loader's pass order -----------------------------------------------------

void PageLoadSteps::CountUnmappedRuns(PDFObjectDomain& page) {
    model::CountEvent(page, "unmapped runs", layout::CountUnmappedRuns(page));
}

namespace {

void UpdateMargins(PageLoadSteps& steps, const PagePassOptions& options, PDFObjectDomain& page,
                   PagePassResult* result) {
    // The loader hook takes precedence; the computed margins are the fallback. The text area is
    // the page minus the margins, so width 12240 with 1440 on each side gives left 1440 and right
    // 10800.
    if (!steps.UpdateMargins(page, &result->margins)) {
        const tRect box{0, 0, page.GetPageWidth(), page.GetPageHeight()};
        model::ComputePageMargins(page, box, &result->margins, options.largest_margins);
    }
    const tRect& m = result->margins;
    result->text_area = {m.left, m.top, page.GetPageWidth() - m.right,
                         page.GetPageHeight() - m.bottom};
}

// The whole page analysed as one region, for pages that region analysis cut
// into several domains.
void AnalyseClone(std::unique_ptr<PDFObjectDomain> clone, PDFObjectDomain& page,
                  const PagePassOptions& options, PagePassResult* result) {
    const model::PDFOutputMode mode = options.mode;
    // The clone is its own root while its passes run, and is re-rooted at the page only after it
    // has been added.
    clone->SetRootDomain(clone.get());
    clone->SetParentsRecursive();
    clone->CutCrossDomainLinks();
    model::MergeText(*clone);
    // Same condition as the main pipeline: underscores become lines except for text and HTML
    // output.
    if (mode != model::kOutputTxt && mode != model::kOutputHtml) {
        UnderscoresToLines(*clone);
    }
    RemoveBlankLines(*clone, false);
    clone->FitBoundsToContent(false);
    SplitGraphicLines(*clone);
    clone->SetMainFlow(true);
    DropBlankRunsInLines(*clone);
    TrimTrailingGaps(*clone);
    clone->FitBoundsToContent(true);
    RemapUnmappedText(*clone, options.remap_unmapped_text);
    RemoveBlankLines(*clone, true);
    // A clone that is not a simple text block is destroyed by the unique_ptr when this function
    // returns.
    if (!model::IsSimpleTextBlock(*clone)) {
        return;  // the clone is deleted
    }
    // Emptied without RemoveAll: the links (and the targets the objects
    // point to) stay with the page.
    page.DeleteAllChildren();
    MoveNonTextTo(*clone, page);
    // The raw pointer is kept because Add takes ownership of the clone.
    PDFObjectDomain* raw = clone.get();
    if (page.Add(std::move(clone))) {
        raw->SetRootDomain(&page);
        result->clone_used = true;
        model::CountEvent(page, "page taken as one text block");
    }
}

}  // namespace

void PrepareLoadedPage(PDFObjectDomain& page, PDFObjectDomain* clips,
                       const PagePassOptions& options, PageLoadSteps& steps) {
    const model::PDFDocumentState* document = page.GetDocument();
    // The option's matrix takes precedence, then the document's, then a default FixedMatrix.
    const pdf::FixedMatrix matrix = options.page_matrix != nullptr ? *options.page_matrix
                                    : document != nullptr           ? document->page_matrix
                                                                    : pdf::FixedMatrix{};
    // 1. Import finished: number, transform and flag the page.
    steps.MoveFormTextBoxes(page);
    steps.CountObjects(page);
    // Clips are transformed with the same matrix, so they stay aligned with the page objects.
    if (clips != nullptr) {
        clips->TransformChildren(matrix);
    }
    page.TransformChildren(matrix);
    // The last flag is true only for text-only layout.
    page.SetRootFlags(true, options.shape_chaining,
                      options.layout_kind == model::LayoutKind::kTextOnly);
}

PagePassResult RunPageLayoutPasses(PDFObjectDomain& page, PDFObjectDomain* clips,
                                   const PagePassOptions& options, PageLoadSteps& steps) {
    PrepareLoadedPage(page, clips, options, steps);
    return RunPassesOnPreparedPage(page, options, steps);
}

PagePassResult RunPageLayoutPasses(PDFObjectDomain& page, PDFObjectDomain* clips,
                                   const PagePassOptions& options) {
    // These overloads supply a default PageLoadSteps for callers that have no loader hooks.
    PageLoadSteps none;
    return RunPageLayoutPasses(page, clips, options, none);
}

void PrepareLoadedPage(PDFObjectDomain& page, PDFObjectDomain* clips,
                       const PagePassOptions& options) {
    PageLoadSteps none;
    PrepareLoadedPage(page, clips, options, none);
}

PagePassResult RunPassesOnPreparedPage(PDFObjectDomain& page, const PagePassOptions& options) {
    PageLoadSteps none;
    return RunPassesOnPreparedPage(page, options, none);
}

// Every pass over a loaded page, in order: this is the one place the order is written.
PagePassResult RunPassesOnPreparedPage(PDFObjectDomain& page, const PagePassOptions& options,
                                       PageLoadSteps& steps) {
    PagePassResult result;
    const model::PDFOutputMode mode = options.mode;
    const bool txt = mode == model::kOutputTxt;
    const bool xls = mode == model::kOutputXls;
    const bool html = mode == model::kOutputHtml;
    const tRect page_rect{0, 0, page.GetPageWidth(), page.GetPageHeight()};

    // 2. Clips, crop, images.
    steps.MergeClips(page);
    // Cropping runs before images are processed, so objects outside the crop never reach the later
    // passes.
    if (options.crop != nullptr) {
        RemoveObjectsOutsideRect(page, options.crop->left, options.crop->top, options.crop->right,
                                 options.crop->bottom);
    }
    steps.ProcessImages(page);
    steps.ApplyClipContainers(page);

    // 3. Text clean-up.
    model::RemoveDuplicateText(page);
    ComposeAccents(page);
    RemoveSpacesInsideRuns(page);
    UpdateRunGaps(page);
    DropBlankRunsInLines(page);
    RemoveWideSpaceRuns(page);

    // 4. Hidden and off-page objects, margins.
    if (options.remove_hidden_objects) {
        model::RemoveHiddenObjects(page);
    }
    // Faded text is blended for every output except plain text.
    if (!txt) {
        model::BlendFadedText(page);
    }
    if (options.collect_page_images) {
        steps.CollectPageImages(page);
    }
    // Off-page objects go before the margins are computed, so they cannot widen them.
    RemoveObjectsOffPage(page, page_rect);
    UpdateMargins(steps, options, page, &result);
    if (!txt) {
        steps.RasteriseComplexPage(page);
    }

    // 5. Lines in drawing order, scanned pages, links.
    model::ChainRunsInDrawOrder(page, true);
    // Tested after off-page removal, so images removed above do not count.
    result.single_image = IsSingleImagePage(page, &result.grey_image, &result.empty_page);
    ApplyLinks(page);

    // 6. Tables and text boxes.
    DetectTablesAndTextBoxes(page, TableCellPasses{options.remap_unmapped_text});
    // Invisible rectangles are removed only after table detection has seen the page with them
    // present.
    if (options.remove_invisible_shapes) {
        RemoveInvisibleShapes(page);
    }

    // 7. A copy of the page for the single-region analysis.
    std::unique_ptr<PDFObjectDomain> clone;
    // The copy is taken before SplitIntoRegions and is skipped for text and spreadsheet output. If
    // Clone does not yield a domain, there is no copy.
    if (!txt && !xls) {
        std::unique_ptr<PDFObject> copy = page.Clone();
        if (auto* d = model::AsDomain(copy.get())) {
            copy.release();
            clone.reset(d);
        }
    }

    // 8. Regions and their text.
    if (!txt) {
        SplitIntoRegions(page, page.GetPageWidth(), page.GetPageHeight());
    }
    // Parents are set and cross-domain links cut only after splitting has moved objects into
    // domains.
    page.SetParentsRecursive();
    page.CutCrossDomainLinks();
    if (!txt) {
        WrapLinesInDomains(page);
    }
    model::MergeText(page);
    model::ChainSimilarShapes(page);
    page.SortChildrenByLayout();
    if (!txt && !html) {
        UnderscoresToLines(page);
    }
    RemoveBlankLines(page, false);
    SplitOffDropCaps(page);
    page.FitBoundsToContent(false);
    SplitComplexDomains(page);
    MergeSubDomains(page);
    SplitGraphicLines(page);
    if (!xls) {
        PickMainFlowDomain(page);
    }
    DropBlankRunsInLines(page);
    TrimTrailingGaps(page);
    page.FitBoundsToContent(true);
    RemapUnmappedText(page, options.remap_unmapped_text);

    // 9. Blank lines once more.
    if (RemoveBlankLines(page, true)) {
        MergeSubDomains(page);
        if (!xls) {
            PickMainFlowDomain(page);
        }
    }

    // 10. The page as one region.
    if (clone != nullptr && CountSubDomains(page) >= 2) {
        AnalyseClone(std::move(clone), page, options, &result);
    }
    clone.reset();

    // 11. Final tidying.
    steps.CountObjects(page);
    steps.CountUnmappedRuns(page);
    if (!txt) {
        TrimLeadingBlankRuns(page);
    }
    SplitComplexDomains(page);
    TrimTrailingBlankRuns(page);
    // Margins are recomputed after the blank runs are trimmed.
    UpdateMargins(steps, options, page, &result);

    // 12. Domain placement and the main flow.
    if (options.want_margins) {
        PlaceDomains(page, false, false, &result.text_area);
        // When merging into the main flow took effect, margins and placement are redone on the new
        // layout.
        if (CountSubDomains(page) >= 2 && !xls && MergeIntoMainFlow(page) > 0) {
            UpdateMargins(steps, options, page, &result);
            PlaceDomains(page, false, false, &result.text_area);
        }
    }

    // 13. Margins of text boxes.
    UpdateMargins(steps, options, page, &result);
    ComputeTextBoxMargins(page);

    // 14. Flowing lines and paragraphs.
    if (options.want_margins && !html) {
        // Lines and paragraphs are built except for HTML output, and only when margins are wanted.
        BreakLinesAtArea(page, &result.text_area);
        BuildParagraphs(page, result.text_area, false);
    }

    // 15. Objects anchored in the text.
    if (mode == model::kOutputDoc) {
        // Anchoring runs only for document output.
        AnchorObjectsInMainFlow(page, false);
    }
    return result;
}

}  // namespace orvel::layout
