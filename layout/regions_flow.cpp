/*
 * Builds the text flow of a page from sub-domains. Text boxes get their frame and margins, and a
 * domain's background fill is recognised among its ruling lines. Domains that are not a simple
 * text block are split into one domain per line chain. MergeSubDomains runs merge stages 0 to 5,
 * or only 2 and 4 for spreadsheet output. In each stage a simple candidate absorbs the children of
 * a neighbour that passes the stage's geometric rule, is not crossed by a third candidate and
 * still reads as one column; if a merged result is no longer simple, the split runs afterwards.
 * PickMainFlowDomain marks the main flow, MergeIntoMainFlow folds other simple blocks into it, and
 * PlaceDomains reflows each simple block inside its box, recursing through tables and sub-domains.
 */
#include "layout/regions_flow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "layout/flowing_lines.h"
#include "layout/regions_flow_cells.h"
#include "model/document_state.h"
#include "model/passes/line_chaining.h"
#include "model/passes/page_model_passes.h"
#include "model/objects/pdf_table.h"
#include "model/passes/ruling_lines.h"
#include "model/objects/text_run.h"

namespace orvel::layout {

using model::PDFTextRun;
using model::tRect;

// ---- helpers ----

PDFTextRun* AsRun(PDFObject* o) {
    // Removed objects and objects of any other type give nullptr, so callers can test the result
    // alone.
    if (o == nullptr || o->removed || o->GetType() != model::kObjectTextRun) {
        return nullptr;
    }
    return static_cast<PDFTextRun*>(o);
}

PDFTextRun* AsLineHead(PDFObject* o) {
    PDFTextRun* r = AsRun(o);
    // A line head is a live run with no predecessor in its chain.
    return r != nullptr && r->GetPrev() == nullptr ? r : nullptr;
}

bool IsSubDomain(const PDFObject* o) {
    return o != nullptr && !o->removed && o->GetType() == model::kObjectDomain;
}

PDFObjectDomain* AsSubDomain(PDFObject* o) {
    return IsSubDomain(o) ? static_cast<PDFObjectDomain*>(o) : nullptr;
}

model::PDFTable* AsTable(PDFObject* o) {
    if (o == nullptr || o->removed || o->GetType() != model::kObjectTable) {
        return nullptr;
    }
    return dynamic_cast<model::PDFTable*>(o);
}

void CountEvent(const PDFObjectDomain& domain, std::string_view event, int by) {
    // With no statistics attached to the domain, nothing is counted.
    if (model::PDFStatistics* statistics = domain.GetStatistics()) {
        statistics->Count(event, by);
    }
}

bool IsXlsOutput(const PDFObjectDomain& domain) {
    return domain.GetOutputMode() == model::kOutputXls;
}

tRect QuadBounds(const PDFObject& o) {
    return model::GetQuadRect(o.quad);
}

namespace {

double Area(const tRect& r) {
    // An empty rectangle counts as area 0 instead of whatever GetRectArea would give for it.
    return model::IsAreaEmpty(r) ? 0.0 : model::GetRectArea(r);
}

tRect Union(const tRect& a, const tRect& b) {
    tRect u = a;
    u.Add(b);
    return u;
}

// A new sub-domain of `parent` for objects taken out of `region`.
PDFObjectDomain* NewChildDomain(PDFObjectDomain& parent, const tRect& region_bounds) {
    auto owned = std::make_unique<PDFObjectDomain>();
    PDFObjectDomain* d = owned.get();
    d->SetContext(parent.GetContext());
    // The new domain is set up only once the parent has taken it; callers leave their objects in
    // place on nullptr.
    if (!parent.Add(std::move(owned))) {
        return nullptr;
    }
    d->SetRootFlags(false, parent.IsShapeChaining(), parent.IsTextOnlyKind());
    d->SetRootDomain(&parent);
    d->SetPageGeometry(&region_bounds, parent.GetPageWidth(), parent.GetPageHeight(),
                       parent.GetScale());
    return d;
}

}  // namespace

// ---- text boxes ----

void SetTextBoxFrame(PDFObjectDomain& domain, const model::TextBoxFrame& frame) {
    domain.frame = frame;
    domain.SetTextBox(true);
    // Setting a frame zeroes the inner margins, so SetTextBoxInnerMargins has to be called after
    // it.
    std::fill(std::begin(domain.inner_margins), std::end(domain.inner_margins), 0);
}

void SetTextBoxInnerMargins(PDFObjectDomain& domain, int left, int top, int right, int bottom) {
    domain.inner_margins[0] = left;
    domain.inner_margins[1] = top;
    domain.inner_margins[2] = right;
    domain.inner_margins[3] = bottom;
}

void GetTextBoxInfo(PDFObjectDomain& domain, TextBoxInfo* out) {
    // The bounds are fitted to the content first, so the reported box is the content's box.
    domain.FitBoundsToContent(true);
    const tRect b = QuadBounds(domain);
    *out = TextBoxInfo{};
    out->left = out->innerLeft = b.left;
    out->top = out->innerTop = b.top;
    out->right = out->innerRight = b.right;
    out->bottom = out->innerBottom = b.bottom;
    out->shapeId = domain.shape_id;
    out->alignment = domain.paragraph_alignment;
    // Without a frame, the three colours are -1 and all other fields keep their zeroed defaults.
    if (!domain.IsTextBox()) {
        out->borderColor = -1;
        out->fillColor = -1;
        out->shadowColor = -1;
        return;
    }
    const model::TextBoxFrame& f = domain.frame;
    if (f.has_border && !IsXlsOutput(domain)) {
        const int w = f.border_width;
        // The inset is the border width halved and rounded up: a width of 3 gives 2 and a width of
        // 4 gives 2. It is applied on each side, except for spreadsheet output.
        const int half = w - w / 2;
        out->innerLeft += half;
        out->innerTop += half;
        out->innerRight -= half;
        out->innerBottom -= half;
    }
    out->hasBorder = f.has_border ? 1 : 0;
    out->borderColor = f.border_colour;
    out->borderWidth = f.border_width;
    out->hasFill = f.has_fill ? 1 : 0;
    out->fillColor = f.fill_colour;
    out->hasShadow = f.has_shadow ? 1 : 0;
    out->shadowColor = f.shadow_colour;
    out->shadowOffsetX = f.shadow_offset_x;
    out->shadowOffsetY = f.shadow_offset_y;
    out->marginLeft = domain.inner_margins[0];
    out->marginTop = domain.inner_margins[1];
    out->marginRight = domain.inner_margins[2];
    out->marginBottom = domain.inner_margins[3];
}

void ComputeTextBoxMargins(PDFObjectDomain& domain) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        if (PDFObjectDomain* d = AsSubDomain(domain.GetAt(i))) {
            // Nested domains get their margins first, then this domain.
            ComputeTextBoxMargins(*d);
        }
    }
    if (!domain.IsTextBox()) {
        return;
    }
    TextBoxInfo info;
    GetTextBoxInfo(domain, &info);
    tRect t = tRect::Empty();
    domain.AccumulateTextBounds(true, &t);
    if (t.IsEmpty()) {
        return;
    }
    // Each margin is the gap between the text and the inner box, capped at 144 left and right and
    // 72 top and bottom. For example, innerLeft 100 and text left 300 give 200, which is capped to
    // 144; a negative gap becomes 0.
    const int limits[4] = {144, 72, 144, 72};
    const int values[4] = {t.left - info.innerLeft, t.top - info.innerTop,
                           info.innerRight - t.right, info.innerBottom - t.bottom};
    for (int k = 0; k < 4; ++k) {
        int v = std::min(values[k], limits[k]);
        if (v < 0) {
            CountEvent(domain, "text box margin below zero");
            v = 0;
        }
        domain.inner_margins[k] = v;
    }
}

// ---- background fill ----

namespace {

using model::tRulingLine;

int Right(const tRulingLine* n) {
    return n->x + n->width;
}

int Bottom(const tRulingLine* n) {
    return n->y + n->height;
}

bool Near(int a, int b) {
    return std::abs(a - b) <= 1;
}

}  // namespace

void DetectDomainFill(PDFObjectDomain& domain, const tRect& area) {
    // Only a domain with no fill yet (-1) is examined.
    if (domain.GetFillColor() != -1) {
        return;
    }
    domain.SortChildrenBySequence();
    model::RulingLineList list;
    model::CollectRulingLines(domain, &list, false, false, true);
    if (list.IsEmpty()) {
        return;
    }
    // The list's head is the fill candidate; later pieces are folded into it.
    tRulingLine* f = list.head;
    domain.fill_colour = f->colour;
    // Pieces stacked below the first one.
    for (tRulingLine* n = f->next; n != nullptr; n = n->next) {
        if (n->colour != f->colour) {
            continue;
        }
        // Pieces of another colour are skipped. A same-coloured piece must share x and width and
        // start within 1 of f's bottom, or the scan stops. For example, f at y 100 with height 50
        // and n at y 151 with height 20 give f a height of 71.
        if (n->x != f->x || n->width != f->width || !Near(n->y, Bottom(f))) {
            break;
        }
        f->height = Bottom(n) - f->y;
        f->Absorb(n);
        CountEvent(domain, "fill piece stacked below");
    }
    // Absorbed pieces leave the list before the next scan starts again at f->next.
    model::RemoveMarkedRulingLines(&list);
    // Pieces inside the first one.
    for (tRulingLine* n = f->next; n != nullptr && n->colour == f->colour; n = n->next) {
        // The scan stops at the first same-coloured piece that is not wholly inside f, or at the
        // first piece of another colour.
        if (n->x < f->x || n->y < f->y || Right(n) > Right(f) || Bottom(n) > Bottom(f)) {
            break;
        }
        f->Absorb(n);
        CountEvent(domain, "fill piece inside");
    }
    model::RemoveMarkedRulingLines(&list);
    if (list.Count() >= 3) {
        // The first three pieces, ordered by x then y, are tested as a band: outer tops and
        // heights equal, each piece starting within 1 of the previous one's right, the middle top
        // within 1 and its height within 5 of the first, and all in f's colour.
        tRulingLine* p[3] = {f, f->next, f->next->next};
        std::sort(std::begin(p), std::end(p), [](const tRulingLine* a, const tRulingLine* b) {
            return a->x != b->x ? a->x < b->x : a->y < b->y;
        });
        const bool band = p[0]->y == p[2]->y && p[0]->height == p[2]->height &&
                          Near(p[1]->y, p[0]->y) && Near(p[1]->x, Right(p[0])) &&
                          Near(p[2]->x, Right(p[1])) && p[0]->colour == f->colour &&
                          p[1]->colour == f->colour && p[2]->colour == f->colour &&
                          std::abs(p[0]->height - p[1]->height) <= 5;
        bool four = false;
        if (!band && list.Count() >= 4) {
            tRulingLine* n1 = f->next;
            tRulingLine* n2 = n1->next;
            tRulingLine* n3 = n2->next;
            // v and w are the first two pieces, left to right; u and d are the next two, upper
            // then lower. They match when v, u and w sit on one top with u between them, and d
            // lies under u with the same x and width. f is then widened from v's left to w's
            // right, and its height is kept.
            tRulingLine* v = f->x <= n1->x ? f : n1;
            tRulingLine* w = v == f ? n1 : f;
            tRulingLine* u = n2->y <= n3->y ? n2 : n3;
            tRulingLine* d = u == n2 ? n3 : n2;
            four = v->y == u->y && u->y == w->y && Near(u->x, Right(v)) && Near(w->x, Right(u)) &&
                   Near(d->y, Bottom(u)) && d->x == u->x && d->width == u->width &&
                   w->colour == f->colour && u->colour == f->colour && d->colour == f->colour &&
                   v->height == w->height;
            if (four) {
                const int left = v->x;
                const int right = Right(w);
                f->x = left;
                f->width = right - left;
                for (tRulingLine* o : {n1, n2, n3}) {
                    f->Absorb(o);
                }
                CountEvent(domain, "fill of four pieces");
            }
        }
        if (band) {
            // For a band, f becomes the bounding box of the three pieces.
            tRect u{p[0]->x, p[0]->y, Right(p[0]), Bottom(p[0])};
            for (tRulingLine* o : p) {
                u.Add(tRect{o->x, o->y, Right(o), Bottom(o)});
            }
            f->x = u.left;
            f->y = u.top;
            f->width = u.Width();
            f->height = u.Height();
            for (tRulingLine* o : p) {
                if (o != f) {
                    f->Absorb(o);
                }
            }
            CountEvent(domain, "fill of three pieces");
        }
        model::RemoveMarkedRulingLines(&list);
    }
    const tRect fr{f->x, f->y, Right(f), Bottom(f)};
    // The fill must overlap the area and stop no more than 3 short of its left, top and right
    // edges, or 5 short of its bottom; it may reach beyond them. With an area from 0 to 600, a
    // left edge at 2 passes and one at 10 fails.
    if (fr.left - area.left <= 3 && fr.top - area.top <= 3 && area.right - fr.right <= 3 &&
        area.bottom - fr.bottom <= 5 && model::RectsOverlap(fr, area)) {
        f->consumed = true;
        model::EraseRulingLine(f);
        model::RemoveLineShapes(domain);
        domain.Compact();
        // The piece is taken out of the lines and shapes and becomes the domain's fill colour
        // instead.
        domain.SetFillColor(f->colour);
        CountEvent(domain, "domain fill found");
    }
}

// ---- moving children ----

void MoveNonTextTo(PDFObjectDomain& domain, PDFObjectDomain& target) {
    target.Reserve(target.GetCount() + domain.GetCount());
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        if (c == nullptr) {
            continue;
        }
        const PDFTextRun* run =
            c->GetType() == model::kObjectTextRun ? static_cast<const PDFTextRun*>(c) : nullptr;
        // Runs laid out as text stay; other children, graphic-positioned runs included, move in
        // child order.
        if (run != nullptr && !run->IsPositionedAsGraphic()) {
            continue;
        }
        std::unique_ptr<PDFObject> taken = domain.TakeAt(i);
        if (!target.Add(std::move(taken))) {
            // The target could not take it: it stays deleted with `taken`.
        }
    }
    domain.Compact();
}

void MoveChildrenTo(PDFObjectDomain& domain, PDFObjectDomain* target, int count) {
    if (target == nullptr) {
        return;
    }
    // A negative count means every child, otherwise the first `count` children. Empty slots are
    // skipped, and the target's parents are reset after the move.
    const int n = count < 0 ? domain.GetCount() : std::min(count, domain.GetCount());
    target->Reserve(target->GetCount() + n);
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<PDFObject> taken = domain.TakeAt(i);
        if (taken != nullptr) {
            target->Add(std::move(taken));
        }
    }
    domain.Compact();
    target->SetParentsRecursive();
}

// ---- census ----

namespace {

template <typename Pred>
int CountChildren(const PDFObjectDomain& domain, Pred pred) {
    int n = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* c = domain.GetAt(i);
        if (c != nullptr && !c->removed && pred(*c)) {
            ++n;
        }
    }
    return n;
}

}  // namespace

int CountSubDomains(const PDFObjectDomain& domain, int* simple_count) {
    int n = 0;
    int simple = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        if (PDFObjectDomain* d = AsSubDomain(c)) {
            ++n;
            if (model::IsSimpleTextBlock(*d)) {
                ++simple;
            }
        }
    }
    // simple_count is optional; the total is returned either way.
    if (simple_count != nullptr) {
        *simple_count = simple;
    }
    return n;
}

int CountImages(const PDFObjectDomain& domain) {
    return CountChildren(domain,
                         [](const PDFObject& o) { return o.GetType() == model::kObjectImage; });
}

int CountShapes(const PDFObjectDomain& domain) {
    return CountChildren(domain,
                         [](const PDFObject& o) { return o.GetType() == model::kObjectShape; });
}

int CountFreeImages(const PDFObjectDomain& domain) {
    return CountChildren(domain, [](const PDFObject& o) {
        return o.GetType() == model::kObjectImage && !o.anchored;
    });
}

int CountFreeShapes(const PDFObjectDomain& domain) {
    return CountChildren(domain, [](const PDFObject& o) {
        return o.GetType() == model::kObjectShape && !o.anchored;
    });
}

int CountTextBoxes(const PDFObjectDomain& domain) {
    return CountChildren(domain, [](const PDFObject& o) {
        return o.GetType() == model::kObjectDomain &&
               static_cast<const PDFObjectDomain&>(o).IsTextBox();
    });
}

int CountTables(const PDFObjectDomain& domain) {
    return CountChildren(domain,
                         [](const PDFObject& o) { return o.GetType() == model::kObjectTable; });
}

int CountGraphicTextRuns(const PDFObjectDomain& domain) {
    return CountChildren(domain, [](const PDFObject& o) {
        return o.GetType() == model::kObjectTextRun &&
               static_cast<const PDFTextRun&>(o).IsPositionedAsGraphic();
    });
}

int CountTextChars(const PDFObjectDomain& domain) {
    int n = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFTextRun* head = AsRun(domain.GetAt(i));
        // Only text lines count: each non-graphic head adds the lengths of every run along its
        // NextRun chain.
        if (head == nullptr || head->GetPrev() != nullptr || head->IsPositionedAsGraphic()) {
            continue;
        }
        for (const PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
            n += r->Length();
        }
    }
    return n;
}

int GetLastLineFontSize(const PDFObjectDomain& domain) {
    // The last line head in child order decides. Its line's largest size is used when known,
    // otherwise the head's own size, and 200 when the domain has no line head.
    for (int i = domain.GetCount() - 1; i >= 0; --i) {
        const PDFTextRun* head = AsRun(domain.GetAt(i));
        if (head != nullptr && head->GetPrev() == nullptr) {
            int32_t y = 0;
            int32_t size = 0;
            if (head->GetLineMaxFontSize(&y, &size)) {
                return size;
            }
            return head->font_size_twips;
        }
    }
    return 200;
}

void ClearRulingLineConsumed(model::RulingLineList* list) {
    if (list == nullptr) {
        return;
    }
    for (model::tRulingLine* n = list->head; n != nullptr; n = n->next) {
        n->consumed = false;
    }
}

bool IsSingleLineBlock(const PDFObjectDomain& domain) {
    int lines = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFTextRun* head = AsRun(domain.GetAt(i));
        if (head == nullptr || head->GetPrev() != nullptr) {
            continue;
        }
        int gaps = 0;
        int negative = 0;
        // Any line that is not horizontal, is graphic-positioned or has an unmeasurable width
        // makes the whole block fail. Zero lines also fail.
        if (head->direction != 0 || head->IsPositionedAsGraphic() ||
            head->ComputeTextWidth(&gaps, &negative, nullptr, nullptr) < 0) {
            return false;
        }
        ++lines;
    }
    return lines == 1;
}

// ---- splitting ----

int SplitComplexDomains(PDFObjectDomain& domain) {
    // Only the original children are visited; the domains split off are appended after them. The
    // returned value is this original count.
    const int old_count = domain.GetCount();
    for (int i = 0; i < old_count; ++i) {
        PDFObjectDomain* region = AsSubDomain(domain.GetAt(i));
        if (region == nullptr || model::IsSimpleTextBlock(*region)) {
            continue;
        }
        region->OrderByLineChains();
        const tRect region_bounds = QuadBounds(*region);
        // Each line chain of a complex region becomes its own child of `domain`, placed with the
        // region's bounds.
        const int n = region->GetCount();
        for (int k = 0; k < n; ++k) {
            PDFObject* head = region->GetAt(k);
            if (head == nullptr || head->GetPrev() != nullptr) {
                continue;
            }
            PDFObjectDomain* d = NewChildDomain(domain, region_bounds);
            if (d == nullptr) {
                continue;  // the chain stays where it was
            }
            CountEvent(domain, "domain split off a complex region");
            // The chain follows its head (OrderByLineChains).
            int j = k;
            // Runs are taken while they occupy consecutive slots from the head onward; the walk
            // stops at the chain's end or the region's end.
            for (PDFObject* o = head; o != nullptr && j < n; ++j) {
                PDFObject* next = o->GetNext();
                if (region->GetAt(j) != o) {
                    break;
                }
                d->Add(region->TakeAt(j));
                o = next;
            }
            d->SetParentsRecursive();
            d->SortChildrenByLayout();
            d->FitBoundsToContent(false);
        }
        for (int k = 0; k < region->GetCount(); ++k) {
            region->TakeAt(k);  // anything left over goes with the region
        }
        region->Remove();
        region->Compact();
        region->FitBoundsToContent(false);
    }
    domain.Compact();
    return old_count;
}

// ---- merging ----

namespace {

// The candidates' order: most text first, then top, then left.
bool MergeOrder(const tDomainCandidate& a, const tDomainCandidate& b) {
    // For example, 500 characters come before 300, and between equal counts a top of 100 comes
    // before 200.
    if (a.characters != b.characters) {
        return a.characters > b.characters;
    }
    if (a.bounds.top != b.bounds.top) {
        return a.bounds.top < b.bounds.top;
    }
    return a.bounds.left < b.bounds.left;
}

}  // namespace

std::vector<tDomainCandidate> CollectMergeCandidates(PDFObjectDomain& domain) {
    std::vector<tDomainCandidate> out;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObjectDomain* d = AsSubDomain(domain.GetAt(i));
        // Drop caps and text boxes never take part in merging.
        if (d == nullptr || d->IsDropCap() || d->IsTextBox()) {
            continue;
        }
        tDomainCandidate c;
        c.domain = d;
        c.bounds = QuadBounds(*d);
        c.characters = CountTextChars(*d);
        c.simple = model::IsSimpleTextBlock(*d);
        out.push_back(c);
    }
    // The stable sort keeps child order among equal keys, which Recollect reproduces.
    std::stable_sort(out.begin(), out.end(), MergeOrder);
    return out;
}

namespace {

// The candidate's figures measured again after its domain changed; `simple` when the
// one-column test has just been made on the domain as it is.
void Refresh(tDomainCandidate& c, std::optional<bool> simple = std::nullopt) {
    // Passing `simple` spares a second one-column test that has just been made.
    c.simple = simple ? *simple : model::IsSimpleTextBlock(*c.domain);
    c.characters = CountTextChars(*c.domain);
    c.bounds = QuadBounds(*c.domain);
}

void Clear(tDomainCandidate& c) {
    // A merged-away candidate becomes non-simple with no text, so nothing merges into it or from
    // it again.
    c.simple = false;
    c.characters = 0;
    c.bounds = tRect::Empty();
}

bool PassesStageRule(int stage, const tDomainCandidate& n, const tDomainCandidate& h, bool xls) {
    const tRect& nb = n.bounds;
    const tRect& hb = h.bounds;
    switch (stage) {
        case 0:
        case 1: {
            // Stages 0 and 1 join n to a block below it: lefts equal in stage 0 or within 20 in
            // stage 1, and h's top no lower than n's bottom plus h's last-line font size. For
            // example, a bottom of 1000 with size 240 allows a top up to 1240.
            const bool left_ok =
                stage == 0 ? hb.left == nb.left : std::abs(hb.left - nb.left) <= 20;
            return nb.top < hb.top && left_ok &&
                   nb.bottom + GetLastLineFontSize(*h.domain) >= hb.top;
        }
        case 2:
        case 4:
            // Stages 2 and 4 pair blocks that do not overlap; for spreadsheet output they must
            // also share part of their vertical span.
            if (model::RectsOverlap(nb, hb)) {
                return false;
            }
            return !xls || std::max(nb.top, hb.top) < std::min(nb.bottom, hb.bottom);
        case 3:
            // Stage 3 wants h below n's top with their horizontal spans overlapping or touching;
            // stage 5 accepts any pair.
            return nb.top < hb.top && hb.left <= nb.right && nb.left <= hb.right;
        default:
            return true;
    }
}

double IntersectionArea(const tRect& a, const tRect& b) {
    if (!model::RectsOverlap(a, b)) {
        return 0.0;
    }
    return Area(model::RectIntersection(a, b));
}

// Whether another candidate stands across the union of n and h. `hint` is the candidate that
// crossed the last union (any index will do): the side-by-side stages test the pairs of a page
// of contents or of an index by the hundred thousand, and the same candidate mostly crosses
// them, so it is tried first. The answer does not depend on the order of the tries.
bool IsCrossed(int stage, const std::vector<tDomainCandidate>& c, std::size_t n, std::size_t h,
               std::size_t& hint) {
    const tRect u = Union(c[n].bounds, c[h].bounds);
    // In stages 0 and 1, each other candidate over the union scores 1, plus 1 more when its top is
    // at or above h's top. A single one lower than h is tolerated; anything more crosses.
    if (stage <= 1) {
        int total = 0;
        for (std::size_t j = 0; j < c.size(); ++j) {
            if (j == n || j == h || !model::RectsOverlap(c[j].bounds, u)) {
                continue;
            }
            ++total;
            if (c[j].bounds.top <= c[h].bounds.top) {
                ++total;
            }
            if (total > 1) {
                return true;  // the count only grows
            }
        }
        return false;
    }
    const auto crosses = [&](std::size_t j) {
        if (j == n || j == h || !c[j].simple) {
            return false;
        }
        const tRect& jb = c[j].bounds;
        const bool over_u = model::RectsOverlap(jb, u);
        const bool over_n = model::RectsOverlap(jb, c[n].bounds);
        const bool over_h = model::RectsOverlap(jb, c[h].bounds);
        // Later stages consider only simple candidates. One crosses when it overlaps the union but
        // neither block, or when its overlap with the union exceeds twice its overlaps with n and
        // h together. For example, 100 against 30 plus 10 crosses.
        if (over_u && !over_n && !over_h) {
            return true;
        }
        return IntersectionArea(jb, u) >
               2.0 * (IntersectionArea(jb, c[n].bounds) + IntersectionArea(jb, c[h].bounds));
    };
    // The hint changes only when the full scan finds a different crossing candidate.
    if (hint < c.size() && crosses(hint)) {
        return true;
    }
    for (std::size_t j = 0; j < c.size(); ++j) {
        if (j != hint && crosses(j)) {
            hint = j;
            return true;
        }
    }
    return false;
}

// The candidates of one stage, with the line measures of the side-by-side stages kept
// until their domain changes.
class StageCandidates {
public:
    StageCandidates(PDFObjectDomain& domain, MergeRounds rounds)
        : list(CollectMergeCandidates(domain)), domain_(domain), rounds_(rounds) {
        // The collection's order among equal keys is the domains' child order.
        for (std::size_t k = 0; k < list.size(); ++k) {
            // Marks which children are candidates; the loop below then numbers them in the
            // parent's child order.
            child_order_[list[k].domain] = 0;
        }
        int order = 0;
        for (int i = 0; i < domain.GetCount(); ++i) {
            auto it = child_order_.find(domain.GetAt(i));
            if (it != child_order_.end()) {
                it->second = order++;
            }
        }
        lines_.resize(list.size());
    }

    // The candidates as CollectMergeCandidates would collect them again after a round of
    // merges. A round changes no domain but those merged: each merged-into candidate is
    // refreshed and each merged-away one is removed, and the parent's children keep their
    // order until it is compacted; so the live candidates, in child order, sorted again,
    // are that collection.
    void Recollect() {
        // In collected-again mode, everything is collected from the domain afresh and every line
        // measure is dropped.
        if (rounds_ == MergeRounds::kCollectedAgain) {
            list = CollectMergeCandidates(domain_);
            lines_.clear();
            lines_.resize(list.size());
            return;
        }
        std::vector<std::size_t> keep;
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (!list[k].domain->removed) {
                keep.push_back(k);
            }
        }
        // The first sort puts the live candidates in child order; the second, stable, orders them
        // by MergeOrder with ties left in child order. Each line measure travels with its
        // candidate.
        std::stable_sort(keep.begin(), keep.end(), [this](std::size_t a, std::size_t b) {
            return child_order_.at(list[a].domain) < child_order_.at(list[b].domain);
        });
        std::stable_sort(keep.begin(), keep.end(), [this](std::size_t a, std::size_t b) {
            return MergeOrder(list[a], list[b]);
        });
        std::vector<tDomainCandidate> next;
        std::vector<std::optional<model::MergeableLines>> next_lines;
        next.reserve(keep.size());
        next_lines.reserve(keep.size());
        for (std::size_t k : keep) {
            next.push_back(list[k]);
            next_lines.push_back(std::move(lines_[k]));
        }
        list = std::move(next);
        lines_ = std::move(next_lines);
    }

    // Whether candidates n and h still read as one column when merged.
    bool StillOneColumn(int stage, std::size_t n, std::size_t h) {
        // Carried stages 2 and 4 compare kept line measures, while the collected-again mode builds
        // the line sets afresh. Other stages test all children of both blocks as one line set.
        if ((stage == 2 || stage == 4) && rounds_ == MergeRounds::kCarried) {
            return Lines(n).CanMergeWith(Lines(h));
        }
        if (stage == 2 || stage == 4) {
            return model::CanMergeLineSets(model::ChildrenOf(*list[n].domain),
                                           model::ChildrenOf(*list[h].domain));
        }
        std::vector<PDFObject*> all = model::ChildrenOf(*list[n].domain);
        const std::vector<PDFObject*> b = model::ChildrenOf(*list[h].domain);
        all.insert(all.end(), b.begin(), b.end());
        return model::IsSimpleLineSet(all, nullptr, false);
    }

    // Candidate k's domain changed.
    void Changed(std::size_t k) { lines_[k].reset(); }

    std::vector<tDomainCandidate> list;

private:
    const model::MergeableLines& Lines(std::size_t k) {
        // Measures are built on first use and kept until Changed resets them.
        if (!lines_[k]) {
            lines_[k].emplace(model::ChildrenOf(*list[k].domain));
        }
        return *lines_[k];
    }

    PDFObjectDomain& domain_;
    MergeRounds rounds_;
    std::unordered_map<const PDFObject*, int> child_order_;
    std::vector<std::optional<model::MergeableLines>> lines_;
};

// The stage's choice among the candidates that may merge with n (marked).
int ChooseTarget(int stage, const std::vector<tDomainCandidate>& c, std::size_t n,
                 const std::vector<bool>& marks) {
    int best = -1;
    for (std::size_t j = 0; j < c.size(); ++j) {
        if (!marks[j]) {
            continue;
        }
        // Stage 5 takes the first mergeable candidate. Stages 2 and 4 take the nearest one to the
        // right (the smallest left beyond n's), and the others the nearest one below. Ties keep
        // the earlier one, and -1 means none.
        if (stage == 5) {
            return static_cast<int>(j);
        }
        if (stage == 2 || stage == 4) {
            if (c[j].bounds.left > c[n].bounds.left &&
                (best < 0 || c[j].bounds.left < c[static_cast<std::size_t>(best)].bounds.left)) {
                best = static_cast<int>(j);
            }
        } else if (c[j].bounds.top > c[n].bounds.top &&
                   (best < 0 || c[j].bounds.top < c[static_cast<std::size_t>(best)].bounds.top)) {
            best = static_cast<int>(j);
        }
    }
    return best;
}

// The same choice made while testing: whether candidate h, if it may merge with n, would be
// chosen over `best` (-1 for none so far), so that a candidate that would not is not tested.
bool WouldBeChosen(int stage, const std::vector<tDomainCandidate>& c, std::size_t n,
                   std::size_t h, int best) {
    // These are the same strict comparisons as ChooseTarget, so the carried mode picks the target
    // the marking mode would.
    if (stage == 5) {
        return best < 0;
    }
    const tRect& hb = c[h].bounds;
    const tRect& nb = c[n].bounds;
    if (stage == 2 || stage == 4) {
        return hb.left > nb.left &&
               (best < 0 || hb.left < c[static_cast<std::size_t>(best)].bounds.left);
    }
    return hb.top > nb.top &&
           (best < 0 || hb.top < c[static_cast<std::size_t>(best)].bounds.top);
}

}  // namespace

namespace {

// One stage over candidates that stand as collecting them from the domain would give them
// (made for the stage, or carried from the stage before).
bool RunStage(PDFObjectDomain& domain, int stage, MergeRounds rounds,
              StageCandidates& candidates) {
    const bool xls = IsXlsOutput(domain);
    bool made_complex = false;
    bool merged_in_pass = true;
    std::vector<tDomainCandidate>& c = candidates.list;
    std::size_t crossing = 0;  // the candidate that crossed the last pair tested
    // Rounds repeat until one merges nothing. The first round works on the candidates as they were
    // handed in.
    for (bool first_round = true; merged_in_pass; first_round = false) {
        merged_in_pass = false;
        if (!first_round) {
            candidates.Recollect();
        }
        for (std::size_t n = 0; n < c.size(); ++n) {
            // n keeps absorbing targets while it stays simple; a merge that leaves it complex ends
            // its turn.
            while (c[n].simple) {
                const auto mergeable = [&](std::size_t h) {
                    return h != n && c[h].simple && PassesStageRule(stage, c[n], c[h], xls) &&
                           !IsCrossed(stage, c, n, h, crossing) &&
                           candidates.StillOneColumn(stage, n, h);
                };
                int t = -1;
                if (rounds == MergeRounds::kCarried) {
                    // The merge tests are costly: a candidate that would not be chosen over the
                    // one found so far is not tested.
                    for (std::size_t h = 0; h < c.size(); ++h) {
                        if (WouldBeChosen(stage, c, n, h, t) && mergeable(h)) {
                            t = static_cast<int>(h);
                        }
                    }
                } else {
                    std::vector<bool> marks(c.size());
                    for (std::size_t h = 0; h < c.size(); ++h) {
                        marks[h] = mergeable(h);
                    }
                    t = ChooseTarget(stage, c, n, marks);
                }
                if (t < 0) {
                    break;
                }
                tDomainCandidate& target = c[static_cast<std::size_t>(t)];
                PDFObjectDomain& nd = *c[n].domain;
                // n survives the merge: the target's children move into n's domain, not the other
                // way round.
                MoveChildrenTo(*target.domain, &nd, -1);
                nd.SetParentsRecursive();
                model::MergeText(nd);
                if (stage == 2 || stage == 4) {
                    // Stages 2 and 4 join side-by-side blocks, so the line fragments are joined as
                    // well.
                    model::JoinLineFragments(nd);
                }
                nd.SortChildrenByLayout();
                nd.FitBoundsToContent(false);
                const bool simple = model::IsSimpleTextBlock(nd);
                if (!simple) {
                    CountEvent(domain, "merged region not one column");
                    made_complex = true;
                }
                // The merged-away domain is empty: dropping it leaves nd's lines as they are.
                target.domain->Remove();
                target.domain->FitBoundsToContent(false);
                Refresh(c[n], simple);
                Clear(target);
                candidates.Changed(n);
                // Both candidates' line measures are out of date now.
                candidates.Changed(static_cast<std::size_t>(t));
                merged_in_pass = true;
            }
        }
    }
    return made_complex;
}

}  // namespace

bool RunMergeStage(PDFObjectDomain& domain, int stage, MergeRounds rounds) {
    StageCandidates candidates(domain, rounds);
    return RunStage(domain, stage, rounds, candidates);
}

void MergeSubDomains(PDFObjectDomain& domain, MergeRounds rounds) {
    const bool xls = IsXlsOutput(domain);
    bool made_complex = false;
    // Carried, the candidates of one stage serve the next: a stage ends with a round that
    // merged nothing, so they stand as collecting them again would give them, with the line
    // measures of the domains that did not change.
    std::optional<StageCandidates> carried;
    for (int stage = 0; stage <= 5; ++stage) {
        // Spreadsheet output runs only the side-by-side stages 2 and 4.
        if (xls && stage != 2 && stage != 4) {
            continue;
        }
        if (rounds == MergeRounds::kCollectedAgain) {
            made_complex |= RunMergeStage(domain, stage, rounds);
            continue;
        }
        if (!carried) {
            carried.emplace(domain, rounds);
        }
        made_complex |= RunStage(domain, stage, rounds, *carried);
    }
    carried.reset();
    // Compacting waits until all stages are done, since the carried candidates rely on the
    // children keeping their order until then.
    domain.Compact();
    if (made_complex) {
        SplitComplexDomains(domain);
    }
}

void PickMainFlowDomain(PDFObjectDomain& domain) {
    struct Candidate {
        PDFObjectDomain* domain;
        bool simple;
        double characters;
    };
    std::vector<Candidate> c;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObjectDomain* d = AsSubDomain(domain.GetAt(i));
        if (d == nullptr || d->IsTextBox()) {
            continue;
        }
        // Every non-text-box block loses the main-flow mark first, so at most one carries it
        // afterwards.
        d->SetMainFlow(false);
        c.push_back({d, model::IsSimpleTextBlock(*d), static_cast<double>(CountTextChars(*d))});
    }
    std::stable_sort(c.begin(), c.end(), [](const Candidate& a, const Candidate& b) {
        if (a.simple != b.simple) {
            return a.simple;
        }
        return a.characters > b.characters;
    });
    if (c.empty() || !c.front().simple) {
        return;
    }
    // Among simple blocks holding at least 80% of the largest block's text, the leftmost wins,
    // then the topmost. For example, with 1000 as the largest, a block of 900 at left 50 beats the
    // block of 1000 at left 300.
    const double limit = 0.8 * c.front().characters;
    PDFObjectDomain* winner = nullptr;
    tRect wb{};
    for (const Candidate& k : c) {
        if (k.characters < limit) {
            break;
        }
        if (!k.simple) {
            continue;
        }
        const tRect b = QuadBounds(*k.domain);
        if (winner == nullptr || b.left < wb.left || (b.left == wb.left && b.top < wb.top)) {
            winner = k.domain;
            wb = b;
        }
    }
    if (winner != nullptr) {
        winner->SetMainFlow(true);
    }
}

int MergeIntoMainFlow(PDFObjectDomain& domain) {
    std::vector<tDomainCandidate> c = CollectMergeCandidates(domain);
    std::size_t m = c.size();
    for (std::size_t i = 0; i < c.size(); ++i) {
        // The main flow is looked for among the candidates only, so a main flow that is a drop cap
        // is not found; with no main flow, nothing merges.
        if (c[i].domain->IsMainFlow()) {
            m = i;
            break;
        }
    }
    if (m == c.size()) {
        return 0;
    }
    int merged = 0;
    PDFObjectDomain& main = *c[m].domain;
    for (std::size_t k = 0; k < c.size(); ++k) {
        if (k == m || !c[k].simple) {
            continue;
        }
        std::vector<PDFObject*> all = model::ChildrenOf(main);
        const std::vector<PDFObject*> more = model::ChildrenOf(*c[k].domain);
        all.insert(all.end(), more.begin(), more.end());
        // Each block is tested against the main flow as it stands after the earlier merges, in
        // candidate order.
        if (!model::IsSimpleLineSet(all, nullptr, true)) {
            continue;
        }
        MoveChildrenTo(*c[k].domain, &main, -1);
        DropEmptyLineHeads(main);
        main.SetParentsRecursive();
        model::MergeText(main);
        main.SortChildrenByLayout();
        c[k].domain->Remove();
        c[k].domain->FitBoundsToContent(false);
        Refresh(c[m]);
        Clear(c[k]);
        ++merged;
    }
    domain.Compact();
    if (merged > 0) {
        CountEvent(domain, "domains merged into the main flow", merged);
    }
    return merged;
}

// ---- placement ----

void PlaceDomains(PDFObjectDomain& domain, bool own_box, bool reflow, const tRect* area) {
    tRect box{};
    bool have_box = false;
    if (own_box && domain.IsTextBox()) {
        // A text box that already has line records is left as it is.
        if (HasLineDescs(domain)) {
            return;
        }
        TextBoxInfo info;
        GetTextBoxInfo(domain, &info);
        // A text box reflows inside its inner box, the border inset included.
        box = {info.innerLeft, info.innerTop, info.innerRight, info.innerBottom};
        have_box = true;
    } else if (own_box) {
        domain.FitBoundsToContent(true);
        box = QuadBounds(domain);
        have_box = true;
    } else if (reflow && area != nullptr) {
        box = *area;
        have_box = true;
    }
    if (reflow) {
        // Reflow without a box returns before recursing into the children.
        if (!have_box) {
            return;
        }
        BuildFlowingLines(domain, box);
        domain.SortChildrenByLayout();
        domain.FitBoundsToContent(true);
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        // Runs after their chain's head are skipped; each line is reached through its head.
        if (c == nullptr || c->removed || c->GetPrev() != nullptr) {
            continue;
        }
        if (model::PDFTable* t = AsTable(c)) {
            PlaceCellDomains(*t, false, true);
        } else if (PDFObjectDomain* d = AsSubDomain(c)) {
            if (d->IsMainFlow()) {
                // The main flow reflows into the caller's area, not its own box. Other blocks use
                // their own box and reflow only when simple; complex ones are only recursed into.
                PlaceDomains(*d, false, true, area);
            } else {
                const bool s = model::IsSimpleTextBlock(*d);
                PlaceDomains(*d, s, s, area);
            }
        }
    }
}

}  // namespace orvel::layout
