/*
 * Finds text boxes and picture frames among a page's ruling lines. DetectMWordTextBoxes collects
 * the ruling-line list and walks it from the last-drawn node backwards, calling TryTextBox on each
 * node; the first success ends the round, and the next round starts with a freshly collected list.
 * TryTextBox reads four consecutive nodes as a frame, adds a following shadow frame or a preceding
 * fill and shadow box, and moves the objects inside the outer rectangle into a candidate domain.
 * The enclosed image then becomes a bordered picture, or a clone of the candidate must pass as a
 * simple text block. A rejection hands the children back and restores their snapshot; a success
 * consumes and erases the lines used.
 */
#include "layout/text_boxes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "layout/regions_flow.h"
#include "layout/table_detection_support.h"
#include "model/passes/page_model_passes.h"
#include "model/passes/simple_text_block.h"
#include "model/statistics_keys.h"

namespace orvel::layout {

using detection::Count;
using model::PDFObject;
using model::PDFObjectDomain;
using model::tRect;
using model::tRulingLine;

namespace {

// Returns the first node from n onward that is not consumed; a null or live n comes back
// unchanged.
tRulingLine* NextLive(tRulingLine* n) {
    while (n != nullptr && n->consumed) {
        n = n->next;
    }
    return n;
}

// Four consecutive live nodes from `start` (skipping consumed ones when
// `skip` is set); false when the list runs out.
bool TakeFour(tRulingLine* start, bool skip, tRulingLine* out[4]) {
    // Without skip, a consumed node anywhere among the four ends the take, so the four lines must
    // be adjacent in the list.
    tRulingLine* n = skip ? NextLive(start) : start;
    for (int i = 0; i < 4; ++i) {
        if (n == nullptr || n->consumed) {
            return false;
        }
        out[i] = n;
        n = skip ? NextLive(n->next) : n->next;
    }
    return true;
}

// Moves every edge inward by `by`; e.g. {0,0,1000,800} by 5 gives {5,5,995,795}.
tRect Shrink(const tRect& r, int by) {
    return tRect{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

// Marking the nodes consumed makes NextLive, TakeFour and the candidate tests of later scans pass
// over them.
void ConsumeAndErase(const std::vector<tRulingLine*>& used) {
    for (tRulingLine* n : used) {
        model::EraseRulingLine(n);
        n->segments.clear();
        n->consumed = true;
    }
}

// A frame whose four sides each run the full outer length, overlapping at
// the corners, as office suites draw the border of a text frame (the sides
// of a stroked rectangle meet at their centre lines instead). Gives the
// same outer rectangle, centre-line rectangle and thickness.
bool IsFullSideFrame(tRulingLine* const nodes[4], tRect* outer, tRect* centre, int* thickness) {
    // All four lines must share the first line's colour.
    for (int i = 0; i < 4; ++i) {
        if (nodes[i] == nullptr || nodes[i]->colour != nodes[0]->colour) {
            return false;
        }
    }
    // The sides overlap at the corners, so tell them apart by direction.
    const tRulingLine* h[2] = {nullptr, nullptr};
    const tRulingLine* v[2] = {nullptr, nullptr};
    int nh = 0;
    int nv = 0;
    for (int i = 0; i < 4; ++i) {
        const tRulingLine* n = nodes[i];
        // A line wider than tall is a horizontal side; a square line counts as vertical, so two
        // such lines fail the two-and-two split.
        if (n->width > n->height) {
            if (nh == 2) {
                return false;
            }
            h[nh++] = n;
        } else {
            if (nv == 2) {
                return false;
            }
            v[nv++] = n;
        }
    }
    // The two horizontals need different y and the two verticals different x, or no rectangle
    // results.
    if (nh != 2 || nv != 2 || h[0]->y == h[1]->y || v[0]->x == v[1]->x) {
        return false;
    }
    const tRulingLine* t = h[0]->y < h[1]->y ? h[0] : h[1];
    const tRulingLine* b = h[0]->y < h[1]->y ? h[1] : h[0];
    const tRulingLine* l = v[0]->x < v[1]->x ? v[0] : v[1];
    const tRulingLine* r = v[0]->x < v[1]->x ? v[1] : v[0];
    // The thickness is the truncated mean of the four side thicknesses: 20, 20, 21 and 21 give 82
    // / 4 = 20. Each side and each corner must then fall within 1 twip of it.
    const int th = (b->height + r->width + l->width + t->height) / 4;
    auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    if (th < 1 || !near(l->width, th) || !near(t->height, th) || !near(r->width, th) ||
        !near(b->height, th) || !near(l->x, t->x) || !near(l->x, b->x) ||
        !near(r->x + r->width, t->x + t->width) || !near(r->x + r->width, b->x + b->width) ||
        !near(t->y, l->y) || !near(t->y, r->y) || !near(b->y + b->height, l->y + l->height) ||
        !near(b->y + b->height, r->y + r->height)) {
        return false;
    }
    *outer = {l->x, t->y, r->x + r->width, b->y + b->height};
    // The outer size must exceed twice the thickness so that the centre-line rectangle keeps a
    // positive size.
    if (outer->Width() <= 2 * th || outer->Height() <= 2 * th) {
        return false;
    }
    // Halving truncates: a thickness of 15 insets the centre-line rectangle by 7 on every side.
    const int half = th / 2;
    *centre = {outer->left + half, outer->top + half, outer->right - half, outer->bottom - half};
    *thickness = th;
    return true;
}

// The stroked-rectangle test runs first; the full-side test runs only when it fails.
bool IsFrame(tRulingLine* const nodes[4], tRect* outer, tRect* centre, int* thickness) {
    return model::IsRectangleFrame(nodes, outer, centre, thickness) ||
           IsFullSideFrame(nodes, outer, centre, thickness);
}

// The second frame has the first one's thickness, and each of its lines the
// size of the first frame's line and one common offset (dx, dy) from it,
// with the offset inside the second frame's outer size.
bool IsShadowFramePair(tRulingLine* const first[4], tRulingLine* const second[4], int t,
                       tRect* outer2, tRect* centre2, int* dx, int* dy) {
    // The thicknesses must match exactly. The lines are paired by their index, so both frames must
    // list their sides in the same order.
    int t2 = 0;
    if (!IsFrame(second, outer2, centre2, &t2) || t2 != t) {
        return false;
    }
    *dx = first[0]->x - second[0]->x;
    *dy = first[0]->y - second[0]->y;
    for (int i = 0; i < 4; ++i) {
        if (first[i]->width != second[i]->width || first[i]->height != second[i]->height ||
            first[i]->x != second[i]->x + *dx || first[i]->y != second[i]->y + *dy) {
            return false;
        }
    }
    // Example: with a second frame 1000 wide, dx = 40 passes, while dx = 1000 or a negative dx
    // fails. The first frame lies right of and below the second, or on its position.
    return *dx >= 0 && *dx < outer2->Width() && *dy >= 0 && *dy < outer2->Height();
}

// The start of the shadow frame drawn just before the frame at `start`, or
// null. The scan runs from the last-drawn line backwards and would meet the
// box's own frame before its shadow, so a candidate starts from the shadow.
tRulingLine* ShadowFrameBefore(tRulingLine* start) {
    // Filled from index 3 down, so before[0] is the earliest-drawn line of the four.
    tRulingLine* before[4];
    tRulingLine* n = start->prev;
    for (int i = 3; i >= 0; --i) {
        while (n != nullptr && n->consumed) {
            n = n->prev;
        }
        if (n == nullptr) {
            return nullptr;
        }
        before[i] = n;
        n = n->prev;
    }
    for (int i = 0; i < 3; ++i) {
        if (before[i]->next != before[i + 1]) {
            return nullptr;  // the shadow's own lines must be consecutive
        }
    }
    tRulingLine* frame[4];
    tRect outer;
    tRect centre;
    int t = 0;
    // Here `before` is the shadow candidate and the four nodes from `start` are the box's own
    // frame.
    if (!TakeFour(start, false, frame) || !IsFrame(before, &outer, &centre, &t)) {
        return nullptr;
    }
    tRect outer2;
    tRect centre2;
    int dx = 0;
    int dy = 0;
    return IsShadowFramePair(before, frame, t, &outer2, &centre2, &dx, &dy) ? before[0] : nullptr;
}

}  // namespace

// Sorts the candidate's children by sequence as a side effect, so GetAt(0) is the first-drawn
// child.
bool IsPictureFrame(PDFObjectDomain& candidate, const tRect& outer, int thickness) {
    if (!candidate.IsTextBox() || candidate.GetCount() == 0) {
        return false;
    }
    candidate.SortChildrenBySequence();
    PDFObject* first = candidate.GetAt(0);
    if (first == nullptr || first->removed || first->GetType() != model::kObjectImage) {
        return false;
    }
    first->UpdateBoundsFromQuad();
    const tRect b = model::GetQuadRect(first->quad);
    // With a thickness of 20, each image edge may sit up to 23 twips inside the outer edge.
    const int reach = thickness + 3;
    return b.left >= outer.left && b.top >= outer.top && b.right <= outer.right &&
           b.bottom <= outer.bottom && b.left - outer.left <= reach && b.top - outer.top <= reach &&
           outer.right - b.right <= reach && outer.bottom - b.bottom <= reach;
}

bool TryTextBox(PDFObjectDomain& domain, tRulingLine* start, bool pictures_only,
                const model::ChildBoxes* boxes) {
    if (start == nullptr || start->consumed) {
        return false;
    }
    // When a shadow frame precedes start, the candidate begins at the shadow. frame[] then holds
    // the shadow and second[] holds the box's own frame.
    if (tRulingLine* shadow = ShadowFrameBefore(start)) {
        start = shadow;
    }
    tRulingLine* frame[4];
    if (!TakeFour(start, false, frame)) {
        return false;
    }
    tRect outer;
    tRect centre;
    int t = 0;
    if (!IsFrame(frame, &outer, &centre, &t)) {
        return false;
    }
    Count(domain, "text box: candidates");
    model::TextBoxFrame box;
    box.has_border = true;
    box.border_colour = frame[0]->colour;
    box.border_width = t;
    std::vector<tRulingLine*> used(frame, frame + 4);
    const tRulingLine* fill = nullptr;

    // A second identical frame drawn right after, offset up and left: the
    // first one is its shadow.
    tRulingLine* second[4];
    bool shadow_frame = false;
    // Unlike the first frame, the second is gathered past consumed nodes.
    if (TakeFour(frame[3]->next, true, second)) {
        tRect outer2;
        tRect centre2;
        int dx = 0;
        int dy = 0;
        if (IsShadowFramePair(frame, second, t, &outer2, &centre2, &dx, &dy)) {
            shadow_frame = true;
            box.has_shadow = true;
            box.shadow_colour = frame[0]->colour;
            box.shadow_offset_x = dx;
            box.shadow_offset_y = dy;
            // The border colour comes from the second, visible frame, and the shadow colour from
            // the first.
            box.border_colour = second[0]->colour;
            outer = outer2;
            centre = centre2;
            used.insert(used.end(), second, second + 4);
            Count(domain, "text box: shadow frames");
        }
    }
    if (!shadow_frame) {
        // A fill is the line drawn just before the frame whose rectangle matches the centre-line
        // rectangle within 1 twip on each edge. It is looked for only when no shadow frame was
        // found.
        tRulingLine* f = start->prev;
        if (f != nullptr && !f->consumed && std::abs(f->x - centre.left) <= 1 &&
            std::abs(f->y - centre.top) <= 1 && std::abs(centre.right - (f->x + f->width)) <= 1 &&
            std::abs(centre.bottom - (f->y + f->height)) <= 1) {
            fill = f;
            box.has_fill = true;
            box.fill_colour = f->colour;
            used.push_back(f);
            Count(domain, "text box: fills");
            tRulingLine* g = f->prev;
            // A shadow box is the line drawn before the fill: about the fill's size plus the
            // thickness (within 4 twips), with its top-left inside the fill. Example: a 1000 by
            // 600 fill with t = 20 expects about 1020 by 620.
            if (g != nullptr && !g->consumed && std::abs(f->width + t - g->width) <= 4 &&
                std::abs(t + f->height - g->height) <= 4 && g->x - f->x >= 0 &&
                g->x - f->x < f->width && g->y - f->y >= 0 && g->y - f->y < f->height) {
                box.has_shadow = true;
                box.shadow_colour = g->colour;
                box.shadow_offset_x = g->x - outer.left;
                box.shadow_offset_y = g->y - outer.top;
                used.push_back(g);
                Count(domain, "text box: shadow boxes");
            }
        }
    }

    // Being too small is counted and rules out a picture frame, but it does not stop a text box.
    const bool too_small = outer.Width() < 2 * t || outer.Height() < 2 * t || outer.Width() < 200 ||
                           outer.Height() < 200;
    if (too_small) {
        Count(domain, model::events::kTextBoxTooSmall);
    }

    // The source objects of the frame's own lines are excluded, so the move does not carry the
    // frame into the box.
    std::vector<PDFObject*> excluded;
    for (const tRulingLine* n : used) {
        detection::AppendSourceObjects(n, &excluded);
    }

    auto candidate = std::make_unique<PDFObjectDomain>();
    SetTextBoxFrame(*candidate, box);
    candidate->SetContext(domain.GetContext());
    candidate->SetRootDomain(domain.GetRootDomain());

    model::MoveRequest request;
    request.whole_object = true;
    request.exclusions = excluded;
    if (fill != nullptr) {
        request.sequence_limit = fill->sequence;
    }
    // Most frames hold nothing whole (rules around a table's cells, underlines that meet):
    // those are told from the boxes, without moving and restoring the children.
    if (boxes != nullptr && domain.TakesNoWholeObject(*boxes, outer, request)) {
        return false;
    }
    // The snapshot taken before the move lets each rejection below put the children back in their
    // order.
    const detection::ChildSnapshot snapshot(domain);
    domain.MoveObjectsInRect(candidate.get(), outer, &request);
    if (candidate->GetCount() == 0) {
        snapshot.Restore(domain);
        return false;
    }
    // The box's page geometry is the centre-line rectangle: the outer rectangle shrunk by half the
    // thickness.
    const tRect geometry = Shrink(outer, t / 2);
    candidate->SetPageGeometry(&geometry, domain.GetPageWidth(), domain.GetPageHeight(),
                               domain.GetScale());
    domain.Compact();
    // The box takes the fill's sequence, otherwise the lowest non-negative sequence among the used
    // lines. With none, sequence_index keeps its value.
    if (fill != nullptr) {
        candidate->sequence_index = fill->sequence;
    } else {
        int lowest = INT_MAX;
        for (const tRulingLine* n : used) {
            if (n->sequence >= 0) {
                lowest = std::min(lowest, n->sequence);
            }
        }
        if (lowest != INT_MAX) {
            candidate->sequence_index = lowest;
        }
    }

    // Returns the candidate's children to the domain and then restores their snapshot.
    auto give_back = [&] {
        MoveChildrenTo(*candidate, &domain);
        snapshot.Restore(domain);
    };

    // The image keeps its place as a child of the domain. It gets the border colour, a line width
    // of t * 635, and a quad inset by the full thickness.
    if (!box.has_shadow && !too_small && IsPictureFrame(*candidate, outer, t)) {
        PDFObject* image = candidate->GetAt(0);
        image->stroke_colour = box.border_colour;
        image->line_width = t * 635;
        image->quad = model::tQuad::FromRect(Shrink(outer, t));
        image->UpdateBoundsFromQuad();
        give_back();
        ConsumeAndErase(used);
        Count(domain, model::events::kTextBoxPictureFrames);
        return true;
    }
    // With pictures_only, everything that is not a picture frame is rejected here.
    if (pictures_only) {
        give_back();
        return false;
    }

    // The content checks run on a clone, so the candidate's children stay untouched for give_back
    // if the box is rejected.
    std::unique_ptr<PDFObjectDomain> work;
    {
        std::unique_ptr<PDFObject> copy = candidate->Clone();
        if (auto* d = model::AsDomain(copy.get())) {
            copy.release();
            work.reset(d);
        }
    }
    if (work == nullptr) {
        give_back();
        Count(domain, "text box: copy failed");
        return false;
    }
    work->SetContext(domain.GetContext());
    work->SetRootDomain(domain.GetRootDomain());
    work->SetParentsRecursive();
    model::MergeText(*work);

    const char* reason = nullptr;
    // A filled box may hold only plain text: no images, shapes, runs drawn as graphics, text boxes
    // or sub-domains.
    if (box.has_fill) {
        if (CountImages(*work) > 0) {
            reason = "text box: filled box holds an image";
        } else if (CountShapes(*work) > 0) {
            reason = "text box: filled box holds a shape";
        } else if (CountGraphicTextRuns(*work) > 0) {
            reason = "text box: filled box holds runs as graphics";
        } else if (CountTextBoxes(*work) > 0) {
            reason = "text box: filled box holds a text box";
        } else if (CountSubDomains(*work, nullptr) > 0) {
            reason = "text box: filled box holds a domain";
        }
    }
    // Every box must hold no table, hold at least one character, and form a simple text block.
    if (reason == nullptr && CountTables(*work) > 0) {
        reason = "text box: holds a table";
    }
    if (reason == nullptr && CountTextChars(*work) < 1) {
        reason = "text box: no text";
    }
    if (reason == nullptr && !model::IsSimpleTextBlock(*work)) {
        reason = "text box: not a simple text block";
    }
    if (reason != nullptr) {
        Count(domain, reason);
        give_back();
        return false;
    }

    // From here the checked clone stands in for the candidate. Its non-text children go back to
    // the domain before it is added.
    candidate.reset();
    MoveNonTextTo(*work, domain);
    work->SetParentsRecursive();
    if (!domain.Add(std::move(work))) {
        return false;
    }
    ConsumeAndErase(used);
    Count(domain, model::events::kTextBoxMade);
    if (box.has_fill) {
        Count(domain, "text box: made with fill");
    }
    if (box.has_shadow) {
        Count(domain, "text box: made with shadow");
    }
    return true;
}

// Each round collects a fresh list. The loop stops on an empty list or on a round in which no
// candidate succeeds.
int DetectMWordTextBoxes(PDFObjectDomain& domain, bool pictures_only) {
    int made = 0;
    for (;;) {
        model::RulingLineList list;
        model::CollectRulingLines(domain, &list, false, false, true);
        if (list.IsEmpty()) {
            break;
        }
        bool found = false;
        // A candidate that fails leaves the children as they were: one measure serves the
        // round.
        model::ChildBoxes boxes = domain.MeasureChildBoxes();
        // A success erases lines and moves children, so the round stops at once instead of going
        // on with the stale list and measures.
        for (tRulingLine* p = list.tail; p != nullptr; p = p->prev) {
            if (TryTextBox(domain, p, pictures_only, &boxes)) {
                ++made;
                found = true;
                break;
            }
            // A candidate tried by moving the children gave them back compacted.
            if (boxes.empty_slots) {
                boxes.empty_slots = domain.HasEmptySlots();
            }
        }
        list.Free();
        // Between rounds the line shapes are removed and the children are compacted and re-sorted,
        // so the next collection sees the page as it now stands.
        model::RemoveLineShapes(domain);
        domain.Compact();
        domain.SortChildrenBySequence();
        if (!found) {
            break;
        }
    }
    return made;
}

}  // namespace orvel::layout
