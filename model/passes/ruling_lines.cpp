/*
 * Finds the axis-parallel bars and strokes that shapes draw and turns them into ruling lines,
 * nodes of a doubly linked list that own nothing of the page but keep pointers to the path
 * segments they came from. CollectRulingLines empties the list, gathers from the root domain
 * (unless told not to) and then this domain, and runs the joins for stacked bars, five tiles,
 * three strips and boxes with frames in that order, each followed by DropConsumed so the next join
 * sees only live nodes. Absorb is how every join merges: the survivor takes the other's segments
 * and the other is marked consumed. EraseRulingLine later rewrites those segments so the drawing
 * vanishes, and RemoveLineShapes then drops shapes left with an empty path.
 */
#include "model/passes/ruling_lines.h"

#include <algorithm>
#include <cstdlib>

#include "model/objects/object_domain.h"
#include "model/passes/pass_events.h"
#include "model/statistics_keys.h"

namespace orvel::model {
namespace {

bool IsHorizontalOrVertical(tPoint a, tPoint b) {
    return a.x == b.x || a.y == b.y;
}

bool IsLive(const tRulingLine* n) {
    return n != nullptr && !n->consumed;
}

// The three borders (left, bottom, right) that some producers fill as one
// polygon of eight points.
bool CollectThreeSidedPolygon(PDFShape& shape, RulingLineList* list) {
    const auto& segs = shape.GetSegments();
    const std::size_t n = segs.size();
    // Eight points, MoveTo then seven LineTo, optionally followed by one ClosePath; any other
    // segment count is not this polygon.
    if (n != 8 && !(n == 9 && segs[8].op == kOpClosePath)) {
        return false;
    }
    if (segs[0].op != kOpMoveTo) {
        return false;
    }
    tPoint p[8];
    for (int i = 0; i < 8; ++i) {
        if (i > 0 && segs[i].op != kOpLineTo) {
            return false;
        }
        p[i] = segs[i].twips[0];
    }
    // Points 0, 1, 4, 5 lie on the top edge, 2 and 3 on the inner floor, 6 and 7 on the bottom; x
    // runs 5 < 4 < 1 < 0. Example: p0=(100,0), p1=(90,0), p2=(90,50), p3=(10,50), p4=(10,0),
    // p5=(0,0), p6=(0,60), p7=(100,60) passes.
    if (!(p[5].x < p[4].x && p[4].x < p[1].x && p[1].x < p[0].x && p[6].x == p[5].x &&
          p[7].x == p[0].x && p[3].x == p[4].x && p[2].x == p[1].x && p[1].y == p[0].y &&
          p[4].y == p[0].y && p[5].y == p[0].y && p[3].y == p[2].y && p[6].y == p[7].y &&
          p[0].y < p[2].y && p[2].y < p[7].y)) {
        return false;
    }
    // Each of the three bars records every segment of the polygon, so erasing any one bar erases
    // the whole polygon.
    std::vector<tPathSegment*> all;
    for (std::size_t i = 0; i < n; ++i) {
        all.push_back(const_cast<tPathSegment*>(&segs[i]));
    }
    // Left, right and bottom bars; with the example points these are {0,0,10,60}, {90,0,100,60}
    // and {10,50,90,60}.
    const tRect bars[3] = {{p[5].x, p[0].y, p[4].x, p[7].y},
                           {p[1].x, p[0].y, p[0].x, p[7].y},
                           {p[4].x, p[2].y, p[1].x, p[7].y}};
    for (const tRect& b : bars) {
        // Without a segment the node starts as 1 x 1; the box is set just below, each side at
        // least 1.
        auto node = NewRulingLineFromBox(nullptr, shape.fill_colour, shape.sequence_index);
        node->x = b.left;
        node->y = b.top;
        node->width = std::max(1, b.right - b.left);
        node->height = std::max(1, b.bottom - b.top);
        AddRulingLineSegments(node.get(), all);
        list->Append(std::move(node));
    }
    return true;
}

// A shape gives nothing when any segment is of another kind, a Rect is not
// axis-parallel, or a stroked edge is slanted.
bool ShapeCanGiveLines(const PDFShape& shape, bool stroked) {
    tPoint current{};
    tPoint start{};
    bool have_start = false;
    for (const tPathSegment& s : shape.GetSegments()) {
        switch (s.op) {
            case kOpMoveTo:
                current = start = s.twips[0];
                have_start = true;
                break;
            case kOpLineTo:
                if (stroked && !IsHorizontalOrVertical(current, s.twips[0])) {
                    return false;
                }
                current = s.twips[0];
                break;
            case kOpRect: {
                const auto& t = s.twips;
                // Only the two edges leaving corner 0 are checked: the first edge horizontal and
                // the last vertical, or the other way round.
                const bool a = t[0].y == t[1].y && t[0].x == t[3].x;
                const bool b = t[0].x == t[1].x && t[0].y == t[3].y;
                if (!a && !b) {
                    return false;
                }
                current = start = t[0];
                have_start = true;
                break;
            }
            case kOpClosePath:
                // Slanted LineTo and ClosePath edges reject only stroked shapes; a shape that is
                // only filled passes and gives lines only from its Rects.
                if (stroked && have_start && !IsHorizontalOrVertical(current, start)) {
                    return false;
                }
                current = start;
                break;
            default:
                return false;
        }
    }
    return true;
}

// Appends the lines of one shape to the list: fill rectangles become boxes, and stroked
// axis-parallel edges become strokes as thick as the pen.
void CollectFromShape(PDFShape& shape, double scale, bool strict, RulingLineList* list) {
    const bool stroked = shape.paint_op == kPaintStroke || shape.paint_op == kPaintFillStroke ||
                         shape.paint_op == kPaintEvenOddFillStroke;
    // Counts as filled when its paint op falls in the enum range from kPaintFill to
    // kPaintEvenOddFillStroke.
    const bool filled = shape.paint_op >= kPaintFill && shape.paint_op <= kPaintEvenOddFillStroke;
    // A matching eight-point polygon gives its three bars and nothing else of the shape is
    // collected.
    if (filled && CollectThreeSidedPolygon(shape, list)) {
        return;
    }
    if (!ShapeCanGiveLines(shape, stroked)) {
        return;
    }
    const int w = RulingLineWidthTwips(shape, scale);
    const int seq = shape.sequence_index;
    // Mutable segment pointers are stored in the nodes so EraseRulingLine can rewrite the segments
    // later; they stay valid only while the shape's segment vector is not changed.
    auto& segs = const_cast<std::vector<tPathSegment>&>(shape.GetSegments());
    const std::size_t n = segs.size();
    tPoint current{};
    tPoint start{};
    bool have_start = false;
    for (std::size_t i = 0; i < n; ++i) {
        tPathSegment* s = &segs[i];
        switch (s->op) {
            case kOpMoveTo:
                current = start = s->twips[0];
                have_start = true;
                break;
            case kOpLineTo: {
                const tPoint end = s->twips[0];
                // In strict mode a LineTo counts only when it leaves the subpath's start and is
                // the path's last segment, as a lone MoveTo plus LineTo does.
                const bool allowed = !strict || (current == start && i + 1 == n);
                if (stroked && allowed && IsHorizontalOrVertical(current, end)) {
                    list->Append(NewRulingLineFromStroke(current.x, current.y, end.x, end.y, s,
                                                         shape.stroke_colour, w, seq));
                }
                current = end;
                break;
            }
            case kOpRect:
                if (filled) {
                    list->Append(NewRulingLineFromBox(s, shape.fill_colour, seq));
                } else if (stroked && !strict) {
                    // The four edges run corner k to corner k+1, wrapping from 3 to 0; Append
                    // ignores the null that a slanted edge would yield.
                    for (int k = 0; k < 4; ++k) {
                        const tPoint a = s->twips[k];
                        const tPoint b = s->twips[(k + 1) % 4];
                        list->Append(NewRulingLineFromStroke(a.x, a.y, b.x, b.y, s,
                                                             shape.stroke_colour, w, seq));
                    }
                }
                current = start = s->twips[0];
                have_start = true;
                break;
            case kOpClosePath:
                // A ClosePath before any MoveTo gives no edge.
                if (stroked && have_start && IsHorizontalOrVertical(current, start)) {
                    list->Append(NewRulingLineFromStroke(current.x, current.y, start.x, start.y, s,
                                                         shape.stroke_colour, w, seq));
                }
                current = start;
                break;
            default:
                break;
        }
    }
}

// Shapes with a fill image or no segments are skipped, as is any stroked shape whose graphic state
// has a dash style other than solid, even when it is also filled.
void CollectFromDomain(PDFObjectDomain& source, double scale, bool strict, RulingLineList* list) {
    for (int i = 0; i < source.GetCount(); ++i) {
        PDFObject* o = source.GetAt(i);
        if (o == nullptr || o->removed || o->GetType() != kObjectShape) {
            continue;
        }
        auto* shape = static_cast<PDFShape*>(o);
        if (shape->GetFillImage() != nullptr || shape->GetSegmentCount() == 0) {
            continue;
        }
        if (shape->IsStroked()) {
            if (shape->GetGraphicState() != nullptr &&
                shape->EditGraphicState().GetDashStyle() != kDashSolid) {
                continue;
            }
        }
        CollectFromShape(*shape, scale, strict, list);
    }
}

// Bars of one colour and width drawn one under the other.
void JoinStackedBars(RulingLineList* list, double scale, const PDFObjectDomain& domain) {
    // p is the last live node that was not merged away; each new node is compared only against it,
    // so only neighbours in list order can join.
    tRulingLine* p = nullptr;
    for (tRulingLine* n = list->head; n != nullptr; n = n->next) {
        if (n->consumed) {
            continue;
        }
        bool merged = false;
        // Both the raw width and the width divided by the scale must exceed kRulingBoxLimit, and
        // the upper bar must be more than 9 high.
        if (p != nullptr && n->colour == p->colour && n->x == p->x && n->width == p->width &&
            n->width > kRulingBoxLimit && static_cast<int>(n->width / scale) > kRulingBoxLimit &&
            p->height > 9) {
            // n starts within 1 of p's bottom: p grows down. Example: p y=100 h=20, n y=121 h=20
            // gives |121-120| = 1, so p's height becomes 121+20-100 = 41.
            if (std::abs(n->y - (p->y + p->height)) <= 1) {
                p->height = n->y + n->height - p->y;
                p->Absorb(n);
                merged = true;
            } else if (std::abs(p->y - (n->y + n->height)) <= 1) {
                n->height = p->y + p->height - n->y;
                n->Absorb(p);
                merged = true;
                // The survivor goes on collecting the bars below it.
                p = n;
            }
        }
        if (merged) {
            CountEvent(domain, "ruling lines: stacked bars joined");
        } else {
            // After a join where p survives, p is kept so the next bar can stack onto it as well.
            p = n;
        }
    }
}

// a on top and d below it share x and width; b, e, c fill the row between them from left to right,
// each edge within 1 of its neighbour, so together the five pieces tile one block.
bool IsFiveTiles(const tRulingLine* a, const tRulingLine* b, const tRulingLine* c,
                 const tRulingLine* d, const tRulingLine* e) {
    return a->x == d->x && a->width == d->width && d->y > a->y + a->height && b->y == c->y &&
           b->height == c->height && c->x > b->x + b->width &&
           std::abs(b->y - (a->y + a->height)) <= 1 && std::abs(d->y - (b->y + b->height)) <= 1 &&
           std::abs(e->x - (b->x + b->width)) <= 1 && std::abs(e->y - (a->y + a->height)) <= 1 &&
           std::abs(c->x - (e->x + e->width)) <= 1 && std::abs(d->y - (e->y + e->height)) <= 1;
}

// Collects `count` live successors of the node with its colour.
bool Window(tRulingLine* n, int count, tRulingLine** out) {
    out[0] = n;
    for (int i = 1; i < count; ++i) {
        out[i] = out[i - 1]->next;
        // A consumed or differently coloured node inside the run ends the window, since consumed
        // nodes are not skipped.
        if (!IsLive(out[i]) || out[i]->colour != n->colour) {
            return false;
        }
    }
    return true;
}

// Joins five same-coloured consecutive nodes that tile one block, giving the union to the top
// piece.
void JoinFiveTiles(RulingLineList* list, const PDFObjectDomain& domain) {
    tRulingLine* n = list->head;
    while (n != nullptr) {
        tRulingLine* w[5];
        if (IsLive(n) && Window(n, 5, w)) {
            tRulingLine* t[5] = {w[0], w[1], w[2], w[3], w[4]};
            bool ok = IsFiveTiles(t[0], t[1], t[2], t[3], t[4]);
            if (!ok) {
                // Second try for the case where the middle tile e was drawn first: the window is
                // rotated so that node comes last.
                tRulingLine* r[5] = {w[1], w[2], w[3], w[4], w[0]};
                std::copy(r, r + 5, t);
                ok = IsFiveTiles(t[0], t[1], t[2], t[3], t[4]);
            }
            if (ok) {
                // Only the height is widened to d's bottom; a's x and width already cover the
                // block.
                t[0]->height = t[3]->y + t[3]->height - t[0]->y;
                for (int i = 1; i < 5; ++i) {
                    t[0]->Absorb(t[i]);
                }
                CountEvent(domain, "ruling lines: five tiles joined");
                // Nodes of a joined window are not tried again; the walk resumes after it.
                n = w[4]->next;
                continue;
            }
        }
        n = n->next;
    }
}

// Joins three consecutive, same-coloured, side-by-side strips into one; after a join the walk
// resumes right after the survivor.
void JoinThreeStrips(RulingLineList* list, const PDFObjectDomain& domain) {
    tRulingLine* n = list->head;
    while (n != nullptr) {
        tRulingLine* w[3];
        if (IsLive(n) && Window(n, 3, w)) {
            // Only the window array is sorted, by x and then y; the list order is untouched.
            std::sort(w, w + 3, [](const tRulingLine* a, const tRulingLine* b) {
                return a->x != b->x ? a->x < b->x : a->y < b->y;
            });
            tRulingLine *l = w[0], *m = w[1], *r = w[2];
            // The outer strips share y and height, which must exceed kRulingBoxLimit; the middle
            // one may be off by 1 in y and 5 in height, and each gap is within 1. Example: l x=0
            // w=100 y=10 h=200, m x=101 w=50 y=11 h=203, r x=150 w=100 y=10 h=200.
            if (l->x < m->x && m->x < r->x && l->y == r->y && std::abs(l->y - m->y) <= 1 &&
                l->height == r->height && l->height > kRulingBoxLimit &&
                std::abs(m->x - (l->x + l->width)) <= 1 &&
                std::abs(r->x - (m->x + m->width)) <= 1 && std::abs(l->height - m->height) <= 5) {
                // With the example the width becomes 250, the top min(10,11) = 10 and the bottom
                // max(210,214) = 214, so the height is 204.
                l->width = r->x + r->width - l->x;
                const int top = std::min(l->y, m->y);
                const int bottom = std::max(l->y + l->height, m->y + m->height);
                l->y = top;
                l->height = bottom - top;
                l->Absorb(m);
                l->Absorb(r);
                // Dropping at once deletes m and r, which may include n; the walk therefore
                // continues from l.
                list->DropConsumed();
                CountEvent(domain, "ruling lines: three strips joined");
                n = l->next;
                continue;
            }
        }
        n = n->next;
    }
}

// A box directly followed by four frame strokes whose centre lines trace the box's edges becomes
// one node spanning the frame's outer edge.
void JoinBoxesWithFrames(RulingLineList* list, const PDFObjectDomain& domain) {
    for (tRulingLine* n = list->head; n != nullptr; n = n->next) {
        tRulingLine* w[4];
        if (!IsLive(n) || n->prev == nullptr || !IsLive(n->prev)) {
            continue;
        }
        w[0] = n;
        bool live = true;
        for (int i = 1; i < 4; ++i) {
            w[i] = w[i - 1]->next;
            if (!IsLive(w[i])) {
                live = false;
                break;
            }
        }
        tRulingLine* p = n->prev;
        if (!live || p->colour != n->colour) {
            continue;
        }
        tRect outer{};
        tRect centre{};
        int thickness = 0;
        if (!IsRectangleFrame(w, &outer, &centre, &thickness)) {
            continue;
        }
        // Each of the four centre-line edges must lie within 1 of the box's matching edge.
        if (std::abs(centre.left - p->x) <= 1 && std::abs(centre.top - p->y) <= 1 &&
            std::abs(centre.right - (p->x + p->width)) <= 1 &&
            std::abs(centre.bottom - (p->y + p->height)) <= 1) {
            for (tRulingLine* f : w) {
                p->Absorb(f);
            }
            p->x = outer.left;
            p->y = outer.top;
            p->width = outer.right - outer.left;
            p->height = outer.bottom - outer.top;
            CountEvent(domain, "ruling lines: box with frame joined");
            // The loop's increment then moves past the last frame node.
            n = w[3];
        }
    }
}

}  // namespace

// ---- nodes and lists ------------------------------------------------------------------

void tRulingLine::Absorb(tRulingLine* other) {
    if (other == nullptr || other == this) {
        return;
    }
    // The other node keeps no segments, so erasing it later changes nothing; it stays in the list
    // until DropConsumed or Unlink removes it.
    segments.insert(segments.end(), other->segments.begin(), other->segments.end());
    other->segments.clear();
    other->consumed = true;
}

// Takes over the nodes; the source is left empty so it frees nothing.
RulingLineList::RulingLineList(RulingLineList&& other) noexcept
    : head(other.head), tail(other.tail) {
    other.head = other.tail = nullptr;
}

RulingLineList& RulingLineList::operator=(RulingLineList&& other) noexcept {
    if (this != &other) {
        // The nodes held before are deleted before the other list's nodes are taken.
        Free();
        head = other.head;
        tail = other.tail;
        other.head = other.tail = nullptr;
    }
    return *this;
}

int RulingLineList::Count() const {
    int n = 0;
    for (const tRulingLine* p = head; p != nullptr; p = p->next) {
        ++n;
    }
    return n;
}

// The list takes ownership; a null node is ignored and gives nullptr, which lets a failed stroke
// be appended without checking.
tRulingLine* RulingLineList::Append(std::unique_ptr<tRulingLine> node) {
    if (node == nullptr) {
        return nullptr;
    }
    tRulingLine* raw = node.release();
    raw->prev = tail;
    raw->next = nullptr;
    if (tail != nullptr) {
        tail->next = raw;
    } else {
        head = raw;
    }
    tail = raw;
    return raw;
}

// Relinks the neighbours, moving head or tail when the node was at an end, and deletes the node,
// so no pointer to it may be used after.
void RulingLineList::Unlink(tRulingLine* node) {
    if (node == nullptr) {
        return;
    }
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        head = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        tail = node->prev;
    }
    delete node;
}

void RulingLineList::Free() {
    tRulingLine* p = head;
    while (p != nullptr) {
        tRulingLine* next = p->next;
        delete p;
        p = next;
    }
    head = tail = nullptr;
}

// The next pointer is read before Unlink deletes the node.
void RulingLineList::DropConsumed() {
    tRulingLine* p = head;
    while (p != nullptr) {
        tRulingLine* next = p->next;
        if (p->consumed) {
            Unlink(p);
        }
        p = next;
    }
}

// Gives nodes their position in list order; joins and drops after it leave gaps in the numbers but
// keep their order.
void RulingLineList::Renumber() {
    int i = 0;
    for (tRulingLine* p = head; p != nullptr; p = p->next) {
        p->index = i++;
    }
}

std::unique_ptr<tRulingLine> NewRulingLineFromBox(tPathSegment* segment, int colour, int sequence) {
    auto node = std::make_unique<tRulingLine>();
    node->colour = colour;
    node->sequence = sequence;
    // The box is the bounds of the segment's four points, each side at least 1, so a degenerate
    // rectangle still has size.
    if (segment != nullptr) {
        tRect box = tRect::Empty();
        for (int i = 0; i < 4; ++i) {
            box.Add(segment->twips[i]);
        }
        node->x = box.left;
        node->y = box.top;
        node->width = std::max(1, box.right - box.left);
        node->height = std::max(1, box.bottom - box.top);
        node->segments.push_back(segment);
    } else {
        node->width = node->height = 1;
    }
    return node;
}

// A vertical edge becomes a box centred on its x, line_width wide; a horizontal one is centred on
// its y. Example: x0 = x1 = 100 with width 20 gives x = 90, width 20; width 15 gives x = 93. A
// zero-length edge takes the vertical branch.
std::unique_ptr<tRulingLine> NewRulingLineFromStroke(int x0, int y0, int x1, int y1,
                                                     tPathSegment* segment, int colour,
                                                     int line_width, int sequence) {
    const int left = std::min(x0, x1);
    const int right = std::max(x0, x1);
    const int top = std::min(y0, y1);
    const int bottom = std::max(y0, y1);
    auto node = std::make_unique<tRulingLine>();
    node->colour = colour;
    node->sequence = sequence;
    if (x0 == x1) {
        node->x = x0 - line_width / 2;
        node->width = line_width;
        node->y = top;
        node->height = bottom - top;
    } else if (y0 == y1) {
        node->x = left;
        node->width = right - left;
        node->y = y0 - line_width / 2;
        node->height = line_width;
    } else {
        // A slanted edge gives null, which Append ignores.
        return nullptr;
    }
    node->width = std::max(1, node->width);
    node->height = std::max(1, node->height);
    if (segment != nullptr) {
        node->segments.push_back(segment);
    }
    return node;
}

// Returns false and adds nothing for a null node or an empty span.
bool AddRulingLineSegments(tRulingLine* node, std::span<tPathSegment* const> segments) {
    if (node == nullptr || segments.empty()) {
        return false;
    }
    node->segments.insert(node->segments.end(), segments.begin(), segments.end());
    return true;
}

// The segments of each consumed node still holding them are erased before the node is unlinked and
// deleted.
void RemoveMarkedRulingLines(RulingLineList* list) {
    tRulingLine* p = list->head;
    while (p != nullptr) {
        tRulingLine* next = p->next;
        if (p->consumed) {
            EraseRulingLine(p);
            list->Unlink(p);
        }
        p = next;
    }
}

// Returns pointers to every node, consumed ones included, ordered by y then x for rows or by x
// then y for columns; stable, so ties keep list order. The list itself is not reordered.
std::vector<tRulingLine*> GetSortedRulingLines(const RulingLineList& list, bool by_row) {
    std::vector<tRulingLine*> nodes;
    for (tRulingLine* p = list.head; p != nullptr; p = p->next) {
        nodes.push_back(p);
    }
    std::stable_sort(nodes.begin(), nodes.end(),
                     [by_row](const tRulingLine* a, const tRulingLine* b) {
                         if (by_row) {
                             return a->y != b->y ? a->y < b->y : a->x < b->x;
                         }
                         return a->x != b->x ? a->x < b->x : a->y < b->y;
                     });
    return nodes;
}

// Pen width converted to twips and rounded, the inverse of the 635 factor ThinRectsToLines uses.
// Example: line_width 12700 at scale 1 gives 20.
int RulingLineWidthTwips(const PDFShape& shape, double scale) {
    return static_cast<int>(shape.line_width * scale / 635.0 + 0.5);
}

// ---- collection -----------------------------------------------------------------------

void CollectRulingLines(PDFObjectDomain& domain, RulingLineList* list, bool drop_boxes, bool strict,
                        bool own_children_only) {
    // Anything held from an earlier call is deleted first.
    list->Free();
    // A non-positive scale is treated as 1, so the divisions below never divide by zero.
    const double scale = domain.GetScale() > 0 ? domain.GetScale() : 1.0;
    PDFObjectDomain* root = domain.GetRootDomain();
    // Root lines come first in the list, so they precede this domain's own in the joins that look
    // at neighbours.
    if (!own_children_only && root != nullptr && root != &domain) {
        CollectFromDomain(*root, scale, strict, list);
    }
    CollectFromDomain(domain, scale, strict, list);

    list->Renumber();
    JoinStackedBars(list, scale, domain);
    list->DropConsumed();
    JoinFiveTiles(list, domain);
    list->DropConsumed();
    JoinThreeStrips(list, domain);
    list->DropConsumed();
    JoinBoxesWithFrames(list, domain);
    list->DropConsumed();
    // Strict mode drops every node taller than kRulingBoxLimit after scaling; drop_boxes drops
    // those that are large in both directions.
    for (tRulingLine* p = list->head; p != nullptr; p = p->next) {
        const int w = static_cast<int>(p->width / scale);
        const int h = static_cast<int>(p->height / scale);
        if ((strict && h > kRulingBoxLimit) ||
            (drop_boxes && w > kRulingBoxLimit && h > kRulingBoxLimit)) {
            // Segments are let go before marking, so the dropped node's shape keeps its drawing.
            p->segments.clear();
            p->consumed = true;
        }
    }
    list->DropConsumed();
}

// Joins lines that continue each other along one row and then along one column, growing the first
// and absorbing the rest; consumed nodes stay in the list.
void JoinCollinearLines(RulingLineList* list) {
    for (int by_row = 1; by_row >= 0; --by_row) {
        bool joined = true;
        // The sweep repeats until one pass joins nothing.
        while (joined) {
            joined = false;
            std::vector<tRulingLine*> sorted = GetSortedRulingLines(*list, by_row != 0);
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                tRulingLine* s = sorted[i];
                if (s->consumed) {
                    continue;
                }
                for (std::size_t j = i + 1; j < sorted.size(); ++j) {
                    tRulingLine* n = sorted[j];
                    if (n->consumed) {
                        continue;
                    }
                    // Along: x and width in a row, y and height in a column.
                    int& s_pos = by_row ? s->x : s->y;
                    int& s_len = by_row ? s->width : s->height;
                    const int s_cross = by_row ? s->y : s->x;
                    const int s_thick = by_row ? s->height : s->width;
                    const int n_pos = by_row ? n->x : n->y;
                    const int n_len = by_row ? n->width : n->height;
                    const int n_cross = by_row ? n->y : n->x;
                    const int n_thick = by_row ? n->height : n->width;
                    // In sorted order a different cross position means the row or column has
                    // ended.
                    if (n_cross != s_cross) {
                        break;
                    }
                    if (n_thick != s_thick || n_pos < s_pos) {
                        continue;
                    }
                    // A gap above 3 ends the search, since later nodes start even further on.
                    // Example: s at 0 length 100 and n at 102 length 50 join into length 152.
                    if (n_pos > s_pos + s_len + 3) {
                        break;
                    }
                    if (n->colour == s->colour) {
                        // s_pos and s_len refer into s, so this grows s itself and later
                        // candidates are measured against the longer line.
                        s_len = std::max(s_pos + s_len, n_pos + n_len) - s_pos;
                        s->Absorb(n);
                        joined = true;
                    }
                }
            }
        }
    }
}

// LineTo becomes MoveTo so the pen moves without drawing; a Rect becomes a one-point MoveTo to its
// first corner. Other segment kinds and null entries stay as they are.
void EraseRulingLine(tRulingLine* node) {
    if (node == nullptr) {
        return;
    }
    for (tPathSegment* s : node->segments) {
        if (s == nullptr) {
            continue;
        }
        if (s->op == kOpLineTo) {
            s->op = kOpMoveTo;
        } else if (s->op == kOpRect) {
            s->op = kOpMoveTo;
            s->point_count = 1;
        }
    }
}

// Removes every shape whose path has become empty, then compacts the domain, which shifts the
// positions of its objects.
void RemoveLineShapes(PDFObjectDomain& domain) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o != nullptr && !o->removed && o->GetType() == kObjectShape &&
            static_cast<PDFShape*>(o)->IsEmptyPath()) {
            o->Remove();
        }
    }
    domain.Compact();
}

// The four nodes must be non-null and of one colour; the leftmost, rightmost, topmost and
// bottommost (the first found wins a tie) must be four different nodes.
bool IsRectangleFrame(tRulingLine* const nodes[4], tRect* outer, tRect* centre, int* thickness) {
    for (int i = 0; i < 4; ++i) {
        if (nodes[i] == nullptr || nodes[i]->colour != nodes[0]->colour) {
            return false;
        }
    }
    const tRulingLine *l = nodes[0], *r = nodes[0], *t = nodes[0], *b = nodes[0];
    for (int i = 1; i < 4; ++i) {
        const tRulingLine* n = nodes[i];
        if (n->x < l->x)
            l = n;
        if (n->x > r->x)
            r = n;
        if (n->y < t->y)
            t = n;
        if (n->y > b->y)
            b = n;
    }
    if (l == r || l == t || l == b || r == t || r == b || t == b) {
        return false;
    }
    // Thickness is the integer mean of the four stroke thicknesses; each must be within 1 of it.
    const int th = (b->height + r->width + l->width + t->height) / 4;
    const int half = th / 2;
    if (std::abs(l->width - th) > 1 || std::abs(t->height - th) > 1 ||
        std::abs(r->width - th) > 1 || std::abs(b->height - th) > 1 || l->y != r->y ||
        l->height != r->height || t->x != b->x || t->width != b->width ||
        std::abs(t->x - half - l->x) > 1 || std::abs(t->x + t->width - r->x - half) > 1) {
        return false;
    }
    if (outer != nullptr) {
        *outer = {l->x, t->y, r->x + r->width, b->y + b->height};
    }
    // The rectangle traced by the strokes' centre lines; with the example it spans x 100 to 300.
    if (centre != nullptr) {
        *centre = {l->x + half, t->y + half, r->x + half, b->y + half};
    }
    if (thickness != nullptr) {
        *thickness = th;
    }
    return true;
}

// Turns each single filled rectangle that is thin in one direction and long in the other into a
// stroked line through its middle, as wide as the short side.
void ThinRectsToLines(PDFObjectDomain& domain) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed || o->GetType() != kObjectShape) {
            continue;
        }
        auto* shape = static_cast<PDFShape*>(o);
        // Only a path of one Rect painted with a plain fill, with a graphic state and without a
        // fill image, is converted.
        if (shape->GetFillImage() != nullptr || shape->GetSegmentCount() != 1 ||
            shape->GetSegments()[0].op != kOpRect ||
            (shape->paint_op != kPaintFill && shape->paint_op != kPaintEvenOddFill)) {
            continue;
        }
        if (shape->GetGraphicState() == nullptr) {
            continue;
        }
        const auto p = shape->GetSegments()[0].twips;
        const int d1 = PointDistance(p[0].x, p[0].y, p[1].x, p[1].y);
        const int d3 = PointDistance(p[0].x, p[0].y, p[3].x, p[3].y);
        // Exactly one side may exceed kRulingBoxLimit; both short or both long leaves the shape
        // alone.
        if ((d1 > kRulingBoxLimit) == (d3 > kRulingBoxLimit)) {
            continue;
        }
        shape->paint_op = kPaintStroke;
        shape->stroke_colour = shape->fill_colour;
        // Stored with the 635 factor so RulingLineWidthTwips gives back the short side at scale 1.
        shape->line_width = std::min(d1, d3) * 635;
        PDFGraphicState* gs = &shape->EditGraphicState();
        // The graphic state switches to a solid stroke in the fill colour with no fill, cap and
        // join 0 and a miter limit of 8.
        gs->fill_as_read = ReadFillColour(gs->fill_as_read.space(), {});
        gs->stroke_colour = gs->fill_colour;
        gs->fill_colour = -1;
        gs->dash_count = 0;
        gs->dashes.fill(0);
        gs->line_cap = 0;
        gs->line_join = 0;
        gs->miter_limit = 8 * pdf::kFixedOne;
        shape->made_by_layout = true;
        auto mid = [](tPoint a, tPoint b) {
            // Sums in 64 bits so coordinates near the int32 range cannot overflow.
            return tPoint{static_cast<int32_t>((static_cast<int64_t>(a.x) + b.x) / 2),
                          static_cast<int32_t>((static_cast<int64_t>(a.y) + b.y) / 2)};
        };
        tPoint from{};
        tPoint to{};
        // The line joins the midpoints of the two short sides. Example: corners (0,0), (1000,0),
        // (1000,20), (0,20) give d1 = 1000 and d3 = 20, so the line runs from (0,10) to (1000,10)
        // with width 12700.
        if (d1 < d3) {
            from = mid(p[0], p[1]);
            to = mid(p[3], p[2]);
        } else {
            from = mid(p[0], p[3]);
            to = mid(p[1], p[2]);
        }
        // The Rect is replaced by a MoveTo and a LineTo.
        shape->RemoveAllSegments();
        shape->AddSegment(tPathSegment::TwipsMoveTo(from.x, from.y), true);
        shape->AddSegment(tPathSegment::TwipsLineTo(to.x, to.y), true);
        CountEvent(domain, from.x == to.x ? events::kThinRectangleToVerticalLine
                                          : events::kThinRectangleToHorizontalLine);
    }
}

}  // namespace orvel::model
