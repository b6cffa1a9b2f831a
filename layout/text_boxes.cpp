#include "layout/text_boxes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "layout/table_detection_support.h"
#include "model/page_model_passes.h"
#include "model/simple_text_block.h"

namespace orvel::layout {

using detection::Count;
using model::PDFObject;
using model::PDFObjectDomain;
using model::tRect;
using model::tRulingLine;

namespace {

tRulingLine* NextLive(tRulingLine* n) {
    while (n != nullptr && n->consumed) {
        n = n->next;
    }
    return n;
}

// Four consecutive live nodes from `start` (skipping consumed ones when
// `skip` is set); false when the list runs out.
bool TakeFour(tRulingLine* start, bool skip, tRulingLine* out[4]) {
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

tRect Shrink(const tRect& r, int by) {
    return tRect{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

void ConsumeAndErase(const std::vector<tRulingLine*>& used) {
    for (tRulingLine* n : used) {
        model::EraseRulingLine(n);
        n->segments.clear();
        n->consumed = true;
    }
}

}  // namespace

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
    const int reach = thickness + 3;
    return b.left >= outer.left && b.top >= outer.top && b.right <= outer.right &&
           b.bottom <= outer.bottom && b.left - outer.left <= reach &&
           b.top - outer.top <= reach && outer.right - b.right <= reach &&
           outer.bottom - b.bottom <= reach;
}

bool TryTextBox(PDFObjectDomain& domain, tRulingLine* start, bool pictures_only) {
    if (start == nullptr || start->consumed) {
        return false;
    }
    tRulingLine* frame[4];
    if (!TakeFour(start, false, frame)) {
        return false;
    }
    tRect outer;
    tRect centre;
    int t = 0;
    if (!model::IsRectangleFrame(frame, &outer, &centre, &t)) {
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
    if (TakeFour(frame[3]->next, true, second)) {
        tRect outer2;
        tRect centre2;
        int t2 = 0;
        if (model::IsRectangleFrame(second, &outer2, &centre2, &t2) && t2 == t) {
            const int dx = frame[0]->x - second[0]->x;
            const int dy = frame[0]->y - second[0]->y;
            bool same = true;
            for (int i = 0; i < 4 && same; ++i) {
                same = frame[i]->width == second[i]->width &&
                       frame[i]->height == second[i]->height &&
                       frame[i]->x == second[i]->x + dx && frame[i]->y == second[i]->y + dy;
            }
            if (same && dx >= 0 && dx < outer2.Width() && dy >= 0 && dy < outer2.Height()) {
                shadow_frame = true;
                box.has_shadow = true;
                box.shadow_colour = frame[0]->colour;
                box.shadow_offset_x = dx;
                box.shadow_offset_y = dy;
                box.border_colour = second[0]->colour;
                outer = outer2;
                centre = centre2;
                used.insert(used.end(), second, second + 4);
                Count(domain, "text box: shadow frames");
            }
        }
    }
    if (!shadow_frame) {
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

    const bool too_small = outer.Width() < 2 * t || outer.Height() < 2 * t ||
                           outer.Width() < 200 || outer.Height() < 200;
    if (too_small) {
        Count(domain, "text box: too small");
    }

    std::vector<PDFObject*> excluded;
    for (const tRulingLine* n : used) {
        detection::AppendSourceObjects(n, &excluded);
    }

    auto candidate = std::make_unique<PDFObjectDomain>();
    candidate->frame = box;
    candidate->SetTextBox(true);
    std::fill(std::begin(candidate->inner_margins), std::end(candidate->inner_margins), 0);
    candidate->SetDocument(domain.GetDocument());
    candidate->SetRootDomain(domain.GetRootDomain());

    const detection::ChildSnapshot snapshot(domain);
    model::MoveRequest request;
    request.whole_object = true;
    request.exclusions = excluded;
    if (fill != nullptr) {
        request.sequence_limit = fill->sequence;
    }
    domain.MoveObjectsInRect(candidate.get(), outer, &request);
    if (candidate->GetCount() == 0) {
        snapshot.Restore(domain);
        return false;
    }
    const tRect geometry = Shrink(outer, t / 2);
    candidate->SetPageGeometry(&geometry, domain.GetPageWidth(), domain.GetPageHeight(),
                               domain.GetScale());
    domain.Compact();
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

    auto give_back = [&] {
        detection::MoveAllChildren(*candidate, domain);
        snapshot.Restore(domain);
    };

    if (!box.has_shadow && !too_small && IsPictureFrame(*candidate, outer, t)) {
        PDFObject* image = candidate->GetAt(0);
        image->stroke_colour = box.border_colour;
        image->line_width = t * 635;
        image->quad = model::tQuad::FromRect(Shrink(outer, t));
        image->UpdateBoundsFromQuad();
        give_back();
        ConsumeAndErase(used);
        Count(domain, "text box: picture frames");
        return true;
    }
    if (pictures_only) {
        give_back();
        return false;
    }

    std::unique_ptr<PDFObjectDomain> work;
    {
        std::unique_ptr<PDFObject> copy = candidate->Clone();
        if (auto* d = dynamic_cast<PDFObjectDomain*>(copy.get())) {
            copy.release();
            work.reset(d);
        }
    }
    if (work == nullptr) {
        give_back();
        Count(domain, "text box: copy failed");
        return false;
    }
    work->SetDocument(domain.GetDocument());
    work->SetRootDomain(domain.GetRootDomain());
    work->SetParentsRecursive();
    model::MergeText(*work);

    const char* reason = nullptr;
    if (box.has_fill) {
        if (detection::CountImages(*work) > 0) {
            reason = "text box: filled box holds an image";
        } else if (detection::CountShapes(*work) > 0) {
            reason = "text box: filled box holds a shape";
        } else if (detection::CountGraphicTextRuns(*work) > 0) {
            reason = "text box: filled box holds runs as graphics";
        } else if (detection::CountTextBoxes(*work) > 0) {
            reason = "text box: filled box holds a text box";
        } else if (detection::CountSubDomains(*work) > 0) {
            reason = "text box: filled box holds a domain";
        }
    }
    if (reason == nullptr && detection::CountTables(*work) > 0) {
        reason = "text box: holds a table";
    }
    if (reason == nullptr && detection::CountTextChars(*work) < 1) {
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

    candidate.reset();
    detection::MoveNonText(*work, domain);
    work->SetParentsRecursive();
    if (!domain.Add(std::move(work))) {
        return false;
    }
    ConsumeAndErase(used);
    Count(domain, "text box: made");
    if (box.has_fill) {
        Count(domain, "text box: made with fill");
    }
    if (box.has_shadow) {
        Count(domain, "text box: made with shadow");
    }
    return true;
}

int DetectMWordTextBoxes(PDFObjectDomain& domain, bool pictures_only) {
    int made = 0;
    for (;;) {
        model::RulingLineList list;
        model::CollectRulingLines(domain, &list, false, false, true);
        if (list.IsEmpty()) {
            break;
        }
        bool found = false;
        for (tRulingLine* p = list.tail; p != nullptr; p = p->prev) {
            if (TryTextBox(domain, p, pictures_only)) {
                ++made;
                found = true;
                break;
            }
        }
        list.Free();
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
