/*
 * Anchors a page's floating objects to lines of its main text flow, then reorders the anchored
 * lists so that stacking follows drawing sequence. ComputeAnchorExtent gives each child an
 * axis-aligned box: the chain union for shapes, a centred box for images and turned text, cell
 * bounds for tables and a refitted quad for domains. AnchorObjectsInMainFlow stores that box in
 * anchor_extent. It gives each object the last main-flow line whose top is not below the box's
 * top, through an empty line at the end of that line's chain; tables go to the first line below
 * their middle instead. Anchored objects are then cut from their chains and the main flow is
 * resorted, after which each list is compared with earlier lists, ListReach pruning lists that
 * cannot hold an overlap.
 */
#include "layout/anchoring.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "layout/flowing_lines.h"
#include "layout/regions_flow.h"
#include "model/document_state.h"
#include "model/passes/line_chaining.h"
#include "model/objects/pdf_image.h"
#include "model/objects/pdf_table.h"
#include "model/objects/shape.h"
#include "model/objects/text_run.h"

namespace orvel::layout {

using model::PDFObject;
using model::PDFObjectDomain;
using model::PDFTextRun;
using model::tPoint;
using model::tRect;

namespace {

// True strictly inside 45–135 or 225–315 degrees, the ranges nearer a quarter turn; 45, 135, 225
// and 315 themselves count as upright.
bool Turned(int angle_degrees) {
    return (angle_degrees > 45 && angle_degrees < 135) ||
           (angle_degrees > 225 && angle_degrees < 315);
}

// Halving truncates, so an odd size puts the extra unit on the right or bottom: centre (100, 50),
// width 41, height 20, unturned, gives left 80, top 40, right 121, bottom 60.
tRect CentredBox(tPoint centre, int width, int height, bool turned) {
    if (turned) {
        std::swap(width, height);
    }
    return {centre.x - width / 2, centre.y - height / 2, centre.x - width / 2 + width,
            centre.y - height / 2 + height};
}

// Only the angle is used; shifting right by 16 gives whole degrees for Turned, as is done with a
// text run's rotation.
int MatrixAngle(const pdf::FixedMatrix& m) {
    int angle = 0;
    int sx = 0;
    int sy = 0;
    bool mirrored = false;
    model::DecomposeMatrix(m.a, m.b, m.c, m.d, &angle, &sx, &sy, &mirrored);
    return angle >> 16;
}

// Zero-width or zero-height rectangles pass; only a reversed pair of edges fails.
bool IsValid(const tRect& r) {
    return r.right >= r.left && r.bottom >= r.top;
}

// The union of the anchor extents of a list of anchored objects and the latest sequence
// among them. Two valid rectangles that overlap (model::RectsOverlap) touch at least, so an
// object that does not touch the union overlaps none of the list.
class ListReach {
public:
    // Null is ignored; an object with an invalid extent still raises latest_ but does not widen
    // the union.
    void Add(const PDFObject* o) {
        if (o == nullptr) {
            return;
        }
        latest_ = std::max(latest_, o->sequence_index);
        if (IsValid(o->anchor_extent)) {
            if (empty_) {
                union_ = o->anchor_extent;
                empty_ = false;
            } else {
                union_.left = std::min(union_.left, o->anchor_extent.left);
                union_.top = std::min(union_.top, o->anchor_extent.top);
                union_.right = std::max(union_.right, o->anchor_extent.right);
                union_.bottom = std::max(union_.bottom, o->anchor_extent.bottom);
            }
        }
    }
    // False, letting the caller skip the list, when it has no valid extent, when none of its
    // objects has a sequence at or after g's, when g's extent is invalid, or when g does not touch
    // the union (shared edges count as touching).
    bool MayHoldLaterOverlap(const PDFObject& g) const {
        const tRect& r = g.anchor_extent;
        return !empty_ && latest_ >= g.sequence_index && IsValid(r) && union_.left <= r.right &&
               r.left <= union_.right && union_.top <= r.bottom && r.top <= union_.bottom;
    }

private:
    bool empty_ = true;
    tRect union_{};
    int latest_ = std::numeric_limits<int>::min();
};

// A table is anchored at the first line of the flow below its middle: its text box is written
// before that line's paragraph, so that readers meet the table between the text above it and
// the text below it (a box anchored in a paragraph is read before that paragraph's text). A
// table with no line below stays unanchored and follows the flow. A workbook places tables by
// position and anchors none.
void AnchorTableAtLineBelow(PDFObjectDomain& domain, PDFObject& table,
                            const std::vector<PDFTextRun*>& lines) {
    const tRect& e = table.anchor_extent;
    // Example: top 100, bottom 200 gives middle 150; with line tops 140, 150, 160 and 300 the line
    // at 160 wins, as only tops strictly below the middle qualify and the smallest is kept, the
    // first in list order on a tie.
    const int32_t middle = e.top + (e.bottom - e.top) / 2;
    PDFTextRun* line = nullptr;
    for (PDFTextRun* l : lines) {
        const int32_t top = l->GetLineRecord()->top;
        if (top > middle && (line == nullptr || top < line->GetLineRecord()->top)) {
            line = l;
        }
    }
    CountEvent(domain, line != nullptr ? "table anchored" : "table without anchor line");
    if (line == nullptr) {
        return;
    }
    // Unlike other objects, a table joins the line's own list directly, with no placeholder at the
    // chain end.
    line->EditAnchoredObjects().push_back(&table);
    table.anchored = true;
}

}  // namespace

tRect ComputeAnchorExtent(PDFObject& o,
                          std::unordered_map<const PDFObject*, tRect>* chain_boxes) {
    switch (o.GetType()) {
        case model::kObjectShape: {
            // A shape neither filled nor stroked takes no room, even inside a chain of drawn
            // shapes.
            if (!o.IsFilled() && !o.IsStroked()) {
                return tRect::Empty();
            }
            // Keying by the chain's first shape lets every shape of the chain find the same cached
            // box.
            PDFObject* first = &o;
            while (first->GetPrev() != nullptr) {
                first = first->GetPrev();
            }
            if (chain_boxes != nullptr) {
                if (const auto known = chain_boxes->find(first); known != chain_boxes->end()) {
                    return known->second;
                }
            }
            tRect u = tRect::Empty();
            // Members that are not shapes, or whose bounds cannot be had, add nothing to the
            // union.
            for (PDFObject* s = first; s != nullptr; s = s->GetNext()) {
                tRect b;
                if (s->GetType() == model::kObjectShape &&
                    static_cast<model::PDFShape*>(s)->GetBounds(&b, true)) {
                    u.Add(b);
                }
            }
            if (chain_boxes != nullptr) {
                chain_boxes->emplace(first, u);
            }
            return u;
        }
        case model::kObjectImage: {
            // The quad's first edge gives the width, its second the height, and the centre is the
            // midpoint of the diagonal from corner 0 to corner 2; the box stays axis-aligned, so a
            // quad turned by other than a quarter turn gets a box of its unrotated size.
            const auto& q = o.quad.p;
            const int w = model::PointDistance(q[0].x, q[0].y, q[1].x, q[1].y);
            const int h = model::PointDistance(q[1].x, q[1].y, q[2].x, q[2].y);
            const tPoint centre{(q[0].x + q[2].x) / 2, (q[0].y + q[2].y) / 2};
            return CentredBox(centre, w, h, Turned(MatrixAngle(o.matrix)));
        }
        case model::kObjectTextRun: {
            auto& run = static_cast<PDFTextRun&>(o);
            if (!run.IsPositionedAsGraphic()) {
                return tRect::Empty();
            }
            // Horizontal text keeps its line bounds; other directions become a box around the
            // geometry's centre, swapped near a quarter turn.
            if (run.direction == 0) {
                return run.GetLineBounds(true);
            }
            int length = 0;
            int height = 0;
            tPoint centre;
            run.GetLineGeometry(&length, &height, &centre, false);
            return CentredBox(centre, length, height, Turned(run.rotation >> 16));
        }
        case model::kObjectTable: {
            // Both a failed cast and missing cell bounds give Empty().
            auto* t = dynamic_cast<model::PDFTable*>(&o);
            int l = 0;
            int tp = 0;
            int r = 0;
            int b = 0;
            if (t != nullptr && t->GetCellsBounds(&l, &tp, &r, &b)) {
                return {l, tp, r, b};
            }
            return tRect::Empty();
        }
        case model::kObjectDomain: {
            auto& d = static_cast<PDFObjectDomain&>(o);
            // This changes the domain: its bounds are refitted to its content before they are
            // read.
            d.FitBoundsToContent(true);
            return QuadBounds(d);
        }
        default:
            return tRect::Empty();
    }
}

void AnchorObjectsInMainFlow(PDFObjectDomain& domain, bool is_main_flow) {
    // With is_main_flow false the main flow is the first sub-domain flagged as such; without one,
    // or when it has no line records, nothing is anchored.
    PDFObjectDomain* main = is_main_flow ? &domain : nullptr;
    if (main == nullptr) {
        for (int i = 0; i < domain.GetCount(); ++i) {
            PDFObjectDomain* d = AsSubDomain(domain.GetAt(i));
            if (d != nullptr && d->IsMainFlow()) {
                main = d;
                break;
            }
        }
    }
    if (main == nullptr || !HasLineDescs(*main)) {
        return;
    }
    // Every live child is measured first, the main flow included, since the loops below and the
    // stacking pass read anchor_extent.
    std::unordered_map<const PDFObject*, tRect> chain_boxes;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        if (c != nullptr && !c->removed) {
            c->anchor_extent = ComputeAnchorExtent(*c, &chain_boxes);
        }
    }
    // The main flow's lines, in child order.
    std::vector<PDFTextRun*> lines;
    // Only chain heads with a line record count, so each visual line appears once.
    for (int i = 0; i < main->GetCount(); ++i) {
        PDFObject* c = main->GetAt(i);
        if (c != nullptr && !c->removed && c->GetType() == model::kObjectTextRun &&
            c->GetPrev() == nullptr && static_cast<PDFTextRun*>(c)->GetLineRecord() != nullptr) {
            lines.push_back(static_cast<PDFTextRun*>(c));
        }
    }
    // The anchor line of an object is the last line, in child order, whose top is not below
    // the object's: the last one whose suffix minimum of tops is not below it either.
    std::vector<int32_t> lowest_top_from(lines.size());
    // Built from the end, lowest_top_from[k] is the smallest top among lines k onward; it never
    // decreases with k, so upper_bound can search it.
    for (std::size_t k = lines.size(); k-- > 0;) {
        const int32_t top = lines[k]->GetLineRecord()->top;
        lowest_top_from[k] = k + 1 < lines.size() ? std::min(top, lowest_top_from[k + 1]) : top;
    }
    const int count = domain.GetCount();
    for (int i = 0; i < count; ++i) {
        PDFObject* c = domain.GetAt(i);
        // sort_last objects and the main flow are never anchored, and text runs are skipped by the
        // type test below.
        if (c == nullptr || c->removed || c->sort_last || c == main) {
            continue;
        }
        const int type = c->GetType();
        // In workbook output a table fails the type test and is skipped.
        const bool table = type == model::kObjectTable && !IsXlsOutput(domain);
        if (type != model::kObjectShape && type != model::kObjectImage &&
            type != model::kObjectDomain && !table) {
            continue;
        }
        const tRect& e = c->anchor_extent;
        if (!IsValid(e)) {
            continue;
        }
        if (table) {
            AnchorTableAtLineBelow(domain, *c, lines);
            continue;
        }
        const auto after = std::upper_bound(lowest_top_from.begin(), lowest_top_from.end(), e.top);
        PDFTextRun* line =
            after == lowest_top_from.begin()
                ? nullptr
                : lines[static_cast<std::size_t>(after - lowest_top_from.begin()) - 1];
        CountEvent(domain, line != nullptr ? "object anchored" : "object without anchor line");
        if (line == nullptr) {
            continue;
        }
        auto* last = static_cast<PDFTextRun*>(model::GetChainEnd(line));
        PDFTextRun* holder = last;
        // A chain end with text gets a new zero-width line at the record's right edge, sharing its
        // top, bottom and baseline; a later object on the same line finds that empty line at the
        // chain end and joins it.
        if (!last->text.empty()) {
            const model::FLOWING_LINE_DESC& rec = *line->GetLineRecord();
            std::unique_ptr<PDFTextRun> p =
                NewPlaceholderLine(*last, rec.right, rec.top, rec.right, rec.bottom, rec.baseline,
                                   last->font_size_twips);
            if (p == nullptr) {
                continue;
            }
            holder = p.get();
            last->LinkNext(holder);
            // If the main flow does not take the placeholder, the object is left unanchored.
            if (!main->Add(std::move(p))) {
                continue;
            }
            CountEvent(domain, "anchor placeholder line");
        }
        holder->EditAnchoredObjects().push_back(c);
        c->anchored = true;
    }
    // Anchored objects leave their chains so that only their anchor line places them; this runs
    // after all extents were measured with chains intact.
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        if (c != nullptr && !c->removed && c->anchored && c->GetPrev() != nullptr) {
            c->UnlinkPrev();
            CountEvent(domain, "anchored object cut from its chain");
        }
    }
    main->SortChildrenByLayout();
    main->OrderByLineChains();
    // Stacking: the list of arrays, the first for what stays unanchored.
    auto floating = std::make_unique<PDFTextRun>();
    std::vector<std::vector<PDFObject*>*> list;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        if (c == nullptr || c->removed || c->anchored) {
            continue;
        }
        const int type = c->GetType();
        if (type == model::kObjectImage || type == model::kObjectShape ||
            (type == model::kObjectTextRun &&
             static_cast<PDFTextRun*>(c)->IsPositionedAsGraphic())) {
            floating->EditAnchoredObjects().push_back(c);
        }
    }
    if (!floating->AnchoredObjects().empty()) {
        list.push_back(&floating->EditAnchoredObjects());
    }
    for (int i = 0; i < main->GetCount(); ++i) {
        PDFObject* c = main->GetAt(i);
        if (c != nullptr && !c->removed && c->GetType() == model::kObjectTextRun &&
            !static_cast<PDFTextRun*>(c)->AnchoredObjects().empty()) {
            auto& arr = static_cast<PDFTextRun*>(c)->EditAnchoredObjects();
            model::SortTextRunsBySequence(arr);
            list.push_back(&arr);
        }
    }
    // What each list spans and its latest object: a list that cannot hold an object drawn
    // later that overlaps `g` is passed over without looking at its objects.
    std::vector<ListReach> reach(list.size());
    for (std::size_t f = 0; f < list.size(); ++f) {
        for (const PDFObject* o : *list[f]) {
            reach[f].Add(o);
        }
    }
    // Repeats until a pass moves nothing; each move sends an object to a list of lower index, so
    // the loop ends. g moves to the first earlier list holding an overlapping object with a
    // sequence at or after g's, which after the final sort puts g before that object.
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t e = list.size(); e-- > 1;) {
            std::vector<PDFObject*>& entry = *list[e];
            for (PDFObject*& g : entry) {
                bool done = false;
                for (std::size_t f = 0; f < e && !done; ++f) {
                    if (!reach[f].MayHoldLaterOverlap(*g)) {
                        continue;
                    }
                    std::vector<PDFObject*>& earlier = *list[f];
                    for (std::size_t k = 0; k < earlier.size(); ++k) {
                        PDFObject* nobj = earlier[k];
                        if (nobj != nullptr && nobj->sequence_index >= g->sequence_index &&
                            model::RectsOverlap(nobj->anchor_extent, g->anchor_extent)) {
                            // Appending to an earlier list is allowed while walking entry, a
                            // different vector; g is nulled here and the nulls erased once the
                            // entry is walked.
                            earlier.push_back(g);
                            reach[f].Add(g);
                            g = nullptr;
                            done = true;
                            moved = true;
                            CountEvent(domain, f == 0 && !floating->AnchoredObjects().empty()
                                                   ? "object moved to the unanchored set"
                                                   : "object moved to an earlier line");
                            break;
                        }
                    }
                }
                if (done) {
                    // `g` was nulled; the reference stays valid only within
                    // this entry, which did not grow.
                }
            }
            entry.erase(std::remove(entry.begin(), entry.end(), nullptr), entry.end());
        }
    }
    // Moved objects were appended at the end, so every list is sorted by sequence again.
    for (auto* arr : list) {
        model::SortTextRunsBySequence(*arr);
    }
    // Objects moved into the unanchored set lose their anchored flag, and the temporary run is
    // emptied before it goes out of scope.
    for (PDFObject* o : floating->AnchoredObjects()) {
        o->anchored = false;
    }
    floating->ClearAnchoredObjects();
}

}  // namespace orvel::layout
