/*
 * Holds the clip paths of one clipping state, owned as unique pointers, and reduces them to fewer,
 * simpler paths whose intersection is the same region. Removal has two steps: DeletePath nulls an
 * entry or a path's removed flag is set, then RemoveMarked erases them, so indices stay stable
 * while a scan is running. key_ combines shape keys by XOR and lets IsEqual reject quickly.
 * PDFClipList keeps containers as shared_ptr and applies transforms, simplification and compaction
 * to each of them.
 */
#include "model/objects/clip_container.h"

#include <algorithm>
#include <array>

#include "model/document_state.h"
#include "model/objects/object_domain.h"
#include "model/objects/shape.h"
#include "model/statistics_keys.h"

namespace orvel::model {
namespace {

PDFShape* AsShape(PDFObject* o) {
    return (o != nullptr && o->GetType() == kObjectShape) ? static_cast<PDFShape*>(o) : nullptr;
}

// Sorting by x then y gives the corners one order, so a rectangle traced from another corner or in
// the other direction compares equal; use_twips picks the twips or the source points.
std::array<tPoint, 4> RectCorners(const tPathSegment& s, bool use_twips) {
    std::array<tPoint, 4> c{};
    for (int i = 0; i < 4; ++i) {
        c[i] = use_twips ? s.twips[i] : tPoint{s.source[i].h, s.source[i].v};
    }
    std::sort(c.begin(), c.end(),
              [](const tPoint& a, const tPoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return c;
}

}  // namespace

PDFClipContainer::~PDFClipContainer() {
    RemoveAll();
}

void PDFClipContainer::Count(std::string_view event) const {
    if (document_ != nullptr) {
        document_->statistics.Count(event);
    }
}

// Rounds the capacity up to a multiple of 4, so n = 5 reserves 8; a failed allocation returns
// false rather than throwing, and capacity_ changes only on success.
bool PDFClipContainer::Reserve(int n) {
    if (capacity_ >= n) {
        return true;
    }
    const int cap = (n + 3) / 4 * 4;
    try {
        paths_.reserve(static_cast<std::size_t>(cap));
    } catch (const std::bad_alloc&) {
        return false;
    }
    capacity_ = cap;
    return true;
}

bool PDFClipContainer::AddClipPath(std::unique_ptr<PDFObject>&& path) {
    if (!Reserve(GetCount() + 1)) {
        return false;
    }
    if (const PDFShape* s = AsShape(path.get())) {
        // XOR makes the key independent of insertion order; only shapes contribute, and a key
        // added twice cancels out.
        key_ ^= s->path_key;
    }
    paths_.push_back(std::move(path));
    return true;
}

PDFObject* PDFClipContainer::GetAt(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return paths_[static_cast<std::size_t>(index)].get();
}

// Leaves a null entry so the indices of later paths stay valid during a scan; RemoveMarked erases
// it.
void PDFClipContainer::DeletePath(std::size_t index) {
    paths_[index].reset();
}

// Frees entries whose removed flag is set, then erases every null entry, including those left by
// DeletePath.
void PDFClipContainer::RemoveMarked() {
    for (auto& p : paths_) {
        if (p != nullptr && p->removed) {
            p.reset();
        }
    }
    std::erase(paths_, nullptr);
}

void PDFClipContainer::RemoveAll() {
    for (auto& p : paths_) {
        p.reset();
    }
    paths_.clear();
    // shrink_to_fit gives back the memory, so capacity_ goes back to 0 with it.
    paths_.shrink_to_fit();
    capacity_ = 0;
}

std::vector<std::unique_ptr<PDFObject>> PDFClipContainer::DetachAll() {
    std::vector<std::unique_ptr<PDFObject>> out = std::move(paths_);
    paths_.clear();
    return out;
}

// Compares type, key and count before walking the paths in order; a null on either side counts as
// unequal.
bool PDFClipContainer::IsEqual(const PDFObject& other) const {
    if (other.GetType() != kObjectClipContainer) {
        return false;
    }
    const auto& o = static_cast<const PDFClipContainer&>(other);
    if (o.key_ != key_ || o.GetCount() != GetCount()) {
        return false;
    }
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        const PDFObject* a = paths_[i].get();
        const PDFObject* b = o.paths_[i].get();
        if (a == nullptr || b == nullptr || !a->IsEqual(*b)) {
            return false;
        }
    }
    return true;
}

// Only chain heads (no previous object) start a copy; each chain is cloned object by object and
// relinked with LinkNext, so later chain members are reached through their head and copied once. A
// failed clone or add returns null and drops the partial copy.
std::unique_ptr<PDFObject> PDFClipContainer::Clone() const {
    auto copy = std::make_unique<PDFClipContainer>(document_);
    CopyTo(*copy);
    copy->region_empty_ = region_empty_;
    for (const auto& p : paths_) {
        if (p == nullptr || p->GetPrev() != nullptr) {
            continue;
        }
        PDFObject* prev = nullptr;
        for (const PDFObject* o = p.get(); o != nullptr; o = o->GetNext()) {
            std::unique_ptr<PDFObject> c = o->Clone();
            if (c == nullptr) {
                return nullptr;
            }
            PDFObject* raw = c.get();
            if (prev != nullptr) {
                prev->LinkNext(raw);
            }
            if (!copy->AddClipPath(std::move(c))) {
                return nullptr;
            }
            prev = raw;
        }
    }
    return copy;
}

void PDFClipContainer::Transform(const pdf::FixedMatrix& page_matrix, double page_scale) {
    for (auto& p : paths_) {
        if (p == nullptr) {
            continue;
        }
        p->Transform(page_matrix, page_scale);
        // Domains also carry their children through the page matrix and refit their bounds to the
        // moved content.
        if (p->GetType() == kObjectDomain) {
            auto* d = static_cast<PDFObjectDomain*>(p.get());
            d->TransformChildren(page_matrix);
            d->FitBoundsToContent(false);
        }
    }
}

void PDFClipContainer::Simplify(int32_t left, int32_t bottom, int32_t right, int32_t top,
                                bool use_twips) {
    // Drops already-marked paths first, then normalises the box so left/right and top/bottom may
    // come in either order.
    RemoveMarked();
    const int32_t box_left = std::min(left, right);
    const int32_t box_right = std::max(left, right);
    const int32_t box_top = std::min(top, bottom);
    const int32_t box_bottom = std::max(top, bottom);

    // Two equal rectangles under the even-odd rule enclose nothing.
    if (paths_.size() == 1) {
        if (const PDFShape* s = AsShape(paths_[0].get())) {
            const auto& seg = s->GetSegments();
            // Only a shape with exactly two rectangle segments qualifies; corner sets are
            // compared, so the two may be traced differently.
            if (s->paint_op == kPaintEvenOddFill && seg.size() == 2 && seg[0].op == kOpRect &&
                seg[1].op == kOpRect &&
                RectCorners(seg[0], use_twips) == RectCorners(seg[1], use_twips)) {
                RemoveAll();
                region_empty_ = true;
                Count(events::kEvenOddClipOfOneRectangleTwice);
                return;
            }
        }
    }

    // A rectangle that holds another clip path adds nothing to the
    // intersection.
    if (paths_.size() > 1) {
        // For each rectangle, another path lying inside it makes the rectangle redundant, since
        // the intersection already lies within that path. Deleted entries are null and skipped, so
        // when two rectangles each hold the other, the first visited goes and the second stays.
        for (std::size_t r = 0; r < paths_.size(); ++r) {
            const PDFShape* rs = AsShape(paths_[r].get());
            tQuad rq{};
            if (rs == nullptr || !rs->GetRectangle(&rq, use_twips)) {
                continue;
            }
            for (std::size_t o = 0; o < paths_.size(); ++o) {
                PDFObject* other = paths_[o].get();
                if (o == r || other == nullptr) {
                    continue;
                }
                bool inside = false;
                if (const PDFShape* os = AsShape(other)) {
                    inside = os->IsInsideQuadEx(rq, use_twips);
                } else if (other->GetType() == kObjectDomain) {
                    // A domain is judged by its fitted bounding box: all four corners must lie in
                    // the rectangle.
                    auto* d = static_cast<PDFObjectDomain*>(other);
                    d->FitBoundsToContent(false);
                    tRect b{};
                    GetQuadBounds(d->quad, &b.left, &b.top, &b.right, &b.bottom);
                    inside = IsPointInQuad(rq, {b.left, b.top}, 2) &&
                             IsPointInQuad(rq, {b.right, b.top}, 2) &&
                             IsPointInQuad(rq, {b.right, b.bottom}, 2) &&
                             IsPointInQuad(rq, {b.left, b.bottom}, 2);
                }
                if (inside) {
                    DeletePath(r);
                    break;
                }
            }
        }
        RemoveMarked();
    }

    // Rectangles that cover the whole page clip nothing.
    for (auto& p : paths_) {
        const PDFShape* s = AsShape(p.get());
        tQuad q{};
        if (s == nullptr || s->removed || !s->GetRectangle(&q, use_twips)) {
            continue;
        }
        // Skips a rectangle whose first edge is neither horizontal nor vertical, so only
        // axis-aligned rectangles are compared with the box.
        if (q.p[0].x != q.p[1].x && q.p[0].y != q.p[1].y) {
            continue;
        }
        const tRect b = GetQuadRect(q);
        // Top is the smaller y here, as in box_top: a rectangle from (0,0) to (600,800) covers a
        // box of left 0, top 0, right 600, bottom 800 and is dropped.
        if (b.left <= box_left && b.top <= box_top && b.right >= box_right &&
            b.bottom >= box_bottom) {
            p.reset();
        }
    }
    RemoveMarked();

    // Intersect the remaining shapes into the first one.
    if (paths_.size() < 2) {
        return;
    }
    PDFShape* first = AsShape(paths_[0].get());
    if (first == nullptr || first->removed) {
        return;
    }
    clip::Polygon s;
    if (!first->ToPolygon(&s, use_twips, false, document_)) {
        return;
    }
    for (;;) {
        // fi and gi are the first two shapes left after the last round; domains between them are
        // passed over and never intersected.
        std::size_t fi = 0;
        while (fi < paths_.size() && AsShape(paths_[fi].get()) == nullptr) {
            ++fi;
        }
        std::size_t gi = fi + 1;
        while (gi < paths_.size() && AsShape(paths_[gi].get()) == nullptr) {
            ++gi;
        }
        if (fi >= paths_.size() || gi >= paths_.size()) {
            return;
        }
        PDFShape* f = AsShape(paths_[fi].get());
        PDFShape* g = AsShape(paths_[gi].get());
        clip::Polygon p;
        if (!g->ToPolygon(&p, use_twips, false, document_)) {
            return;
        }
        clip::Polygon d;
        try {
            d = clip::ClipPolygons(clip::ClipOperation::kIntersection, s, p);
        } catch (const std::exception&) {
            return;  // the paths stay as they are
        }
        // Equal to s means g lies around f, so g goes; equal to p means f goes and p becomes the
        // running polygon, and after RemoveMarked g sits at the front for the next round;
        // otherwise f is rewritten to the intersection and g goes.
        if (ArePolygonsEqual(&d, &s)) {
            // G adds nothing.
        } else if (ArePolygonsEqual(&d, &p)) {
            // F adds nothing.
            s = std::move(p);
            DeletePath(fi);
            if (s.empty()) {
                region_empty_ = true;
                RemoveAll();
                return;
            }
            RemoveMarked();
            continue;
        } else {
            s = std::move(d);
            f->SetFromPolygon(s, use_twips);
        }
        DeletePath(gi);
        // An empty running polygon means the clip shows nothing: the container is emptied and
        // flagged.
        if (s.empty()) {
            region_empty_ = true;
            RemoveAll();
            return;
        }
        RemoveMarked();
    }
}

void PDFClipList::Add(std::shared_ptr<PDFClipContainer> container) {
    if (container != nullptr) {
        containers_.push_back(std::move(container));
    }
}

// use_count includes the list's own reference, so 1 is subtracted; 0 means only the list holds the
// container.
int PDFClipList::GetHolderCount(int index) const {
    return static_cast<int>(containers_[static_cast<std::size_t>(index)].use_count()) - 1;
}

// Containers no other owner shares are given Remove, released and erased; returns how many went.
int PDFClipList::Compact() {
    int gone = 0;
    for (auto& c : containers_) {
        if (c.use_count() <= 1) {
            c->Remove();
            c.reset();
            ++gone;
        }
    }
    std::erase(containers_, nullptr);
    return gone;
}

void PDFClipList::TransformAll(const pdf::FixedMatrix& page_matrix, double page_scale) {
    for (auto& c : containers_) {
        c->Transform(page_matrix, page_scale);
    }
}

void PDFClipList::SimplifyAll(int32_t left, int32_t bottom, int32_t right, int32_t top,
                              bool use_twips) {
    for (auto& c : containers_) {
        c->Simplify(left, bottom, right, top, use_twips);
    }
}

}  // namespace orvel::model
