#include "model/passes/page_model_passes.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "model/passes/line_chaining.h"
#include "model/objects/object_domain.h"
#include "model/passes/pass_events.h"
#include "model/fonts/pdf_font.h"
#include "model/passes/ruling_lines.h"
#include "model/objects/shape.h"
#include "model/objects/text_run.h"
#include "model/statistics_keys.h"
#include "platform/clip/polygon.h"

namespace orvel::model {
namespace {

bool IsValid(const tRect& r) {
    return r.left <= r.right && r.top <= r.bottom;
}

// Bounds that differ must overlap; invalid bounds never pass.
bool BoundsPass(const tRect& a, const tRect& b) {
    if (!IsValid(a) || !IsValid(b)) {
        return false;
    }
    return a == b || RectsOverlap(a, b);
}

const std::string& FontName(const PDFTextRun& run) {
    static const std::string none;
    if (run.font == nullptr) {
        return none;
    }
    if (const auto* f = dynamic_cast<const PDFFont*>(run.font)) {
        return f->GetNormalizedName();
    }
    return run.font->GetFamilyName();
}

bool SameMatrixCoefficients(const PDFTextRun& a, const PDFTextRun& b) {
    return a.text_matrix.a == b.text_matrix.a && a.text_matrix.b == b.text_matrix.b &&
           a.text_matrix.c == b.text_matrix.c && a.text_matrix.d == b.text_matrix.d;
}

bool AreChainNeighbours(const PDFTextRun& a, const PDFTextRun& b) {
    return a.GetNext() == &b || a.GetPrev() == &b;
}

}  // namespace

// ---- duplicate text -------------------------------------------------------------------

namespace {

// The later runs of a block of runs of equal text whose bounds pass with a run's own
// (BoundsPass), found through the runs' tops rather than by testing every later run: a page
// has blocks of hundreds of equal words and spaces. Bounds that pass overlap across (a flat
// box widened by one twip), so the other run's top lies above the run's widened bottom and
// less than the block's tallest widened height above the run's top.
class BoundsPartners {
public:
    // The block is runs[from, to); the runs' bounds must not change while it is used.
    void SetBlock(const std::vector<PDFTextRun*>& runs, std::size_t from, std::size_t to) {
        by_top_.clear();
        tallest_ = 0;
        for (std::size_t k = from; k < to; ++k) {
            const tRect& b = runs[k]->bounds;
            if (IsValid(b)) {
                by_top_.push_back({b.top, k});
                tallest_ = std::max<int64_t>(tallest_, b.ForOverlapTest().bottom - int64_t{b.top});
            }
        }
        std::sort(by_top_.begin(), by_top_.end());
    }

    // Indices after i of the block's runs whose bounds pass with runs[i]'s, ascending.
    const std::vector<std::size_t>& After(const std::vector<PDFTextRun*>& runs, std::size_t i) {
        found_.clear();
        const tRect& a = runs[i]->bounds;
        if (!IsValid(a)) {
            return found_;
        }
        const int64_t above = int64_t{a.top} - tallest_;     // tops must lie below this
        const int64_t below = a.ForOverlapTest().bottom;     // and above this
        auto it = std::upper_bound(by_top_.begin(), by_top_.end(), above,
                                   [](int64_t v, const Entry& e) { return v < e.top; });
        for (; it != by_top_.end() && it->top < below; ++it) {
            // A run the block's earlier tests removed is gone from `runs` (null).
            if (it->index > i && runs[it->index] != nullptr &&
                BoundsPass(a, runs[it->index]->bounds)) {
                found_.push_back(it->index);
            }
        }
        std::sort(found_.begin(), found_.end());
        return found_;
    }

private:
    struct Entry {
        int64_t top;
        std::size_t index;
        friend auto operator<=>(const Entry&, const Entry&) = default;
    };
    std::vector<Entry> by_top_;
    int64_t tallest_ = 0;
    std::vector<std::size_t> found_;
};

}  // namespace

void RemoveDuplicateText(PDFObjectDomain& domain) {
    std::vector<PDFTextRun*> runs;
    for (PDFTextRun* r : domain.GetSortedTextRuns(kOrderByText)) {
        if (!r->removed && !r->made_by_layout && !r->unmapped && !r->text.empty() &&
            r->style.shadow == 0) {
            runs.push_back(r);
        }
    }
    // Each run is tested against the later runs of its block of equal text (sorted by text,
    // texts unchanged here), in order, up to the first test that ends with `break`. A later
    // run whose bounds do not pass is passed over without any change, so testing only those
    // whose bounds pass, in the same order, gives the same removals and counts.
    BoundsPartners partners;
    for (std::size_t from = 0; from < runs.size();) {
        std::size_t to = from + 1;
        while (to < runs.size() && runs[to]->text == runs[from]->text) {
            ++to;
        }
        if (to - from > 1) {
            partners.SetBlock(runs, from, to);
        }
        for (std::size_t i = from; i + 1 < to; ++i) {
            PDFTextRun* a = runs[i];
            if (a == nullptr) {
                continue;
            }
            for (std::size_t j : partners.After(runs, i)) {
                PDFTextRun* b = runs[j];
                if (b == nullptr) {
                    continue;
                }
                if (FontName(*a) != FontName(*b)) {
                    continue;
                }
                if (a->HasSameQuad(*b) && a->style == b->style) {
                    a->Remove();
                    runs[i] = nullptr;
                    CountEvent(domain, events::kDuplicateTextExactRepeat);
                    break;
                }
                if (!SameMatrixCoefficients(*a, *b)) {
                    continue;
                }
                if (a->direction == 0 && b->direction == 0 && a->y == b->y &&
                    std::abs(a->x - b->x) <= 10) {
                    b->Remove();
                    runs[j] = nullptr;
                    if (a->style.drawn_stroked != 0 && a->style.drawn_filled == 0) {
                        a->style.drawn_filled = 1;
                        a->style.positioned_as_graphic = 1;
                        a->fill_colour = b->fill_colour;
                        CountEvent(domain, events::kDuplicateTextStrokedAndFilled);
                    } else {
                        CountEvent(domain, "duplicate text: same position");
                    }
                    continue;
                }
                if (AreChainNeighbours(*a, *b) || a->IsBlank(false)) {
                    continue;
                }
                if (a->has_second_box && b->has_second_box &&
                    !BoundsPass(GetQuadRect(a->second_box), GetQuadRect(b->second_box))) {
                    continue;
                }
                const int32_t t = a->font_size_twips / 5;
                if (std::abs(a->x - b->x) >= t || std::abs(a->y - b->y) >= t) {
                    continue;
                }
                b->style.shadow_colour = a->style.colour;
                b->style.shadow_offset_x = (a->x - b->x) * 635;
                b->style.shadow_offset_y = (a->y - b->y) * 635;
                if (b->style.shadow_offset_x != 0 || b->style.shadow_offset_y != 0) {
                    if (a->style.colour == b->style.colour && a->fill_opacity == b->fill_opacity) {
                        b->style.fake_bold = 1;
                        CountEvent(domain, "duplicate text: fake bold");
                    } else {
                        b->style.shadow = 1;
                        runs[j] = nullptr;
                        CountEvent(domain, "duplicate text: shadow");
                    }
                }
                a->Remove();
                runs[i] = nullptr;
                break;
            }
        }
        from = to;
    }
    domain.Compact();
}

// ---- hidden objects -------------------------------------------------------------------

namespace {

// The four corners of a path that is exactly one axis-parallel rectangle.
bool GetOpaqueRectangle(const PDFShape& shape, tQuad* out) {
    const auto& segs = shape.GetSegments();
    std::size_t first = 0;
    while (first + 1 < segs.size() && segs[first].op == kOpMoveTo) {
        ++first;
    }
    tQuad quad;
    if (segs.size() - first == 1 && segs[first].op == kOpRect) {
        for (int i = 0; i < 4; ++i) {
            quad.p[i] = segs[first].twips[i];
        }
    } else {
        const std::size_t n = segs.size();
        if (n < 5 || n > 6 || segs[0].op != kOpMoveTo || segs[n - 1].op != kOpClosePath) {
            return false;
        }
        for (std::size_t i = 1; i + 1 < n; ++i) {
            if (segs[i].op != kOpLineTo) {
                return false;
            }
        }
        for (int i = 0; i < 4; ++i) {
            quad.p[i] = segs[i].twips[0];
        }
        if (n == 6 && !(segs[4].twips[0] == quad.p[0])) {
            return false;
        }
    }
    if (!quad.IsAxisParallel()) {
        return false;
    }
    *out = quad;
    return true;
}

}  // namespace

void RemoveHiddenObjects(PDFObjectDomain& domain) {
    if (domain.IsTextOnlyKind()) {
        return;
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed || !o->HasVisibleFill()) {
            continue;
        }
        if (o->GetType() == kObjectImage) {
            RemoveObjectsCoveredBy(domain, o->quad, o->sequence_index);
        } else if (o->GetType() == kObjectShape) {
            const auto* shape = static_cast<const PDFShape*>(o);
            tQuad q{};
            if (shape->MayHaveHoles() || !GetOpaqueRectangle(*shape, &q)) {
                continue;
            }
            if (PointDistance(q.p[0].x, q.p[0].y, q.p[1].x, q.p[1].y) < 150 ||
                PointDistance(q.p[1].x, q.p[1].y, q.p[2].x, q.p[2].y) < 150) {
                continue;
            }
            RemoveObjectsCoveredBy(domain, q, o->sequence_index);
        }
    }
    domain.Compact();
}

// ---- faded text ------------------------------------------------------------------------

namespace {

// An opaque fill at least 150 x 150 twips across (drawn in a form or not) that faded text
// may lie on or be hidden by: a rectangle, or any other outline, tested by its fill rule.
class OpaqueCover {
public:
    static std::optional<OpaqueCover> Of(const PDFObject& o);

    const PDFObject& Object() const { return *object_; }
    bool Covers(const tPoint& p) const;

private:
    const PDFObject* object_ = nullptr;
    tRect box_;
    clip::Polygon area_;  // empty for a rectangle: its box is the fill
    bool even_odd_ = false;
};

std::optional<OpaqueCover> OpaqueCover::Of(const PDFObject& o) {
    if (o.removed || !o.IsFilled() || !o.opaque || o.GetFillOpacity() < pdf::kFixedOne ||
        o.GetType() != kObjectShape) {
        return std::nullopt;
    }
    const auto& shape = static_cast<const PDFShape&>(o);
    if (shape.GetFillImage() != nullptr) {
        return std::nullopt;
    }
    OpaqueCover cover;
    cover.object_ = &o;
    tQuad q{};
    if (!shape.MayHaveHoles() && GetOpaqueRectangle(shape, &q)) {
        if (PointDistance(q.p[0].x, q.p[0].y, q.p[1].x, q.p[1].y) < 150 ||
            PointDistance(q.p[1].x, q.p[1].y, q.p[2].x, q.p[2].y) < 150) {
            return std::nullopt;
        }
        cover.box_ = GetQuadRect(q);
        return cover;
    }
    if (!shape.GetBounds(&cover.box_, true) || cover.box_.right - cover.box_.left < 150 ||
        cover.box_.bottom - cover.box_.top < 150) {
        return std::nullopt;
    }
    if (!shape.ToPolygon(&cover.area_, true, false) || cover.area_.empty()) {
        return std::nullopt;
    }
    cover.even_odd_ = (shape.paint_op & kPaintEvenOddFill) != 0;
    return cover;
}

// Every contour is closed for filling; the winding number counts the edges that cross the
// point's row to its right, upward ones +1 and downward ones -1.
bool OpaqueCover::Covers(const tPoint& p) const {
    if (p.x < box_.left || p.x > box_.right || p.y < box_.top || p.y > box_.bottom) {
        return false;
    }
    if (area_.empty()) {
        return true;
    }
    int winding = 0;
    for (const clip::Contour& contour : area_.contours) {
        const std::vector<clip::Vertex>& outline = contour.vertices;
        for (size_t i = 0; i < outline.size(); ++i) {
            const clip::Vertex& a = outline[i];
            const clip::Vertex& b = outline[(i + 1) % outline.size()];
            const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
            if (a.y <= p.y && b.y > p.y && side > 0) {
                ++winding;
            } else if (a.y > p.y && b.y <= p.y && side < 0) {
                --winding;
            }
        }
    }
    return even_odd_ ? (winding % 2) != 0 : winding != 0;
}

int32_t Blend(int32_t colour, int32_t under, Fixed opacity) {
    const int64_t a = std::clamp<int64_t>(opacity, 0, pdf::kFixedOne);
    int32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int64_t c = (colour >> shift) & 0xFF;
        const int64_t u = (under >> shift) & 0xFF;
        out |= static_cast<int32_t>((c * a + u * (pdf::kFixedOne - a) + pdf::kFixedOne / 2) /
                                    pdf::kFixedOne)
               << shift;
    }
    return out;
}

}  // namespace

void BlendFadedText(PDFObjectDomain& domain) {
    int removed = 0;
    // Gathered once, when the first faded run is met: most pages have none.
    std::optional<std::vector<OpaqueCover>> covers;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed || o->GetType() != kObjectTextRun || !o->IsFilled() ||
            o->GetFillOpacity() >= pdf::kFixedOne) {
            continue;
        }
        auto* run = static_cast<PDFTextRun*>(o);
        const tRect b = GetQuadRect(run->quad);
        const tPoint middle{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
        if (!covers) {
            covers.emplace();
            for (int k = 0; k < domain.GetCount(); ++k) {
                if (const PDFObject* other = domain.GetAt(k); other != nullptr) {
                    if (auto cover = OpaqueCover::Of(*other)) {
                        covers->push_back(std::move(*cover));
                    }
                }
            }
        }
        int32_t under = 0xFFFFFF;
        int under_index = -1;
        bool hidden = false;
        for (const OpaqueCover& cover : *covers) {
            const PDFObject& other = cover.Object();
            if (&other == o || !cover.Covers(middle)) {
                continue;
            }
            if (other.sequence_index > o->sequence_index) {
                hidden = true;
                break;
            }
            if (other.sequence_index >= under_index && other.fill_colour != -1) {
                under = other.fill_colour;
                under_index = other.sequence_index;
            }
        }
        if (hidden) {
            run->Remove();
            ++removed;
            continue;
        }
        run->style.colour = Blend(run->style.colour, under, run->GetFillOpacity());
        CountEvent(domain, "faded text blended with what lies under it");
    }
    if (removed > 0) {
        CountEvent(domain, "faded text under a later opaque area", removed);
    }
    domain.Compact();
}

// ---- shape chains ---------------------------------------------------------------------

namespace {

bool SameGraphicStates(const PDFObject& a, const PDFObject& b) {
    const PDFGraphicState* ga = a.GetGraphicState();
    const PDFGraphicState* gb = b.GetGraphicState();
    if (ga == nullptr || gb == nullptr) {
        return ga == gb;
    }
    return *ga == *gb;
}

}  // namespace

void ChainSimilarShapes(PDFObjectDomain& domain) {
    if (!domain.IsShapeChaining()) {
        return;
    }
    PDFShape* p = nullptr;
    int n = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed) {
            continue;
        }
        if (o->GetType() != kObjectShape) {
            if (auto* d = AsDomain(o)) {
                ChainSimilarShapes(*d);
            }
            p = nullptr;
            n = 0;
            continue;
        }
        auto* s = static_cast<PDFShape*>(o);
        const int points = s->GetPointCount();
        if (p != nullptr && !p->IsFilled() && p->paint_op == s->paint_op &&
            p->line_width == s->line_width && p->fill_opacity == s->fill_opacity &&
            p->stroke_opacity == s->stroke_opacity && p->fill_colour == s->fill_colour &&
            p->stroke_colour == s->stroke_colour && p->GetFillImage() == nullptr &&
            s->GetFillImage() == nullptr && SameGraphicStates(*p, *s) && n + points <= 8000) {
            if (p->GetNext() != nullptr) {
                p->UnlinkNext();
                CountEvent(domain, "shape chain link replaced");
            }
            s->UnlinkPrev();
            p->LinkNext(s);
            n += points;
        }
        if (s->GetPrev() == nullptr) {
            n = points;
        }
        p = s;
    }
}

// ---- margins --------------------------------------------------------------------------

void ComputePageMargins(PDFObjectDomain& domain, const tRect& page, tRect* margins,
                        const tRect* largest) {
    tRect b = tRect::Empty();
    domain.AccumulateTextBounds(true, &b);
    if (b.bottom != INT_MIN) {
        b.bottom += 20;
    }
    if (largest != nullptr) {
        b.left = std::min(b.left, page.left + largest->left);
        b.right = std::max(b.right, page.right - largest->right);
        b.top = std::min(b.top, page.top + largest->top);
        if (page.bottom - largest->bottom > b.bottom) {
            b.bottom = page.bottom - largest->bottom;
        }
    }
    b.left = std::max(b.left, page.left);
    b.top = std::max(b.top, page.top);
    b.right = std::min(b.right, page.right);
    b.bottom = std::min(b.bottom, page.bottom);
    if (b.right < b.left) {
        b.left = page.left;
        b.right = page.right;
    }
    if (b.bottom < b.top) {
        b.top = page.top;
        b.bottom = page.bottom;
    }
    if (margins != nullptr) {
        *margins = {b.left - page.left, b.top - page.top, page.right - b.right,
                    page.bottom - b.bottom};
    }
    domain.Compact();
}

// ---- text merge -----------------------------------------------------------------------

void MergeText(PDFObjectDomain& domain) {
    domain.SortChildrenBySequence();
    domain.Compact();
    for (int i = 0; i < domain.GetCount(); ++i) {
        if (auto* d = AsDomain(domain.GetAt(i))) {
            if (!d->removed) {
                MergeText(*d);
            }
        }
    }
    MergeTextLines(domain);
    ThinRectsToLines(domain);
    RemoveLineShapes(domain);
}

namespace {

// The ruling lines the underline detection of a domain reads, collected once for both of
// its runs when the first leaves them as they were. The collection's own events are kept
// apart and counted at every use, so the statistics are those of two collections.
struct UnderlineLines {
    RulingLineList lines;
    PDFStatistics collection_events;
    // The domain's live shapes in child order when collected: the collection reads them
    // (and the root domain's, which the passes between the two runs leave alone).
    std::vector<const PDFObject*> shapes;
};

std::vector<const PDFObject*> LiveShapes(const PDFObjectDomain& domain) {
    std::vector<const PDFObject*> shapes;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetAt(i);
        if (o != nullptr && !o->removed && o->GetType() == kObjectShape) {
            shapes.push_back(o);
        }
    }
    return shapes;
}

void CollectUnderlineLines(PDFObjectDomain& domain, UnderlineLines* out) {
    out->collection_events.Clear();
    const PDFPassContext context = domain.GetContext();
    domain.SetStatistics(&out->collection_events);
    CollectRulingLines(domain, &out->lines, true, true, false);
    domain.SetContext(context);
    out->shapes = LiveShapes(domain);
}

// Marks runs from the lines (see DetectUnderlines); false when it consumed a line, whose
// drawing is then erased, so that the lines must be collected again.
bool MarkUnderlines(PDFObjectDomain& domain, bool join_lines_first, UnderlineLines* collected);

}  // namespace

void MergeTextLines(PDFObjectDomain& domain) {
    if (domain.IsTextOnlyKind()) {
        ChainRunsInDrawOrder(domain, false);
        BuildTextLines(domain);
        JoinLineFragments(domain);
        return;
    }
    UnderlineLines collected;
    CollectUnderlineLines(domain, &collected);
    const bool unchanged = MarkUnderlines(domain, false, &collected);
    ChainRunsInDrawOrder(domain, false);
    BuildTextLines(domain);
    JoinLineFragments(domain);
    if (!unchanged || LiveShapes(domain) != collected.shapes) {
        CollectUnderlineLines(domain, &collected);
    }
    MarkUnderlines(domain, true, &collected);
}

namespace {

bool HasScriptMark(const PDFTextRun& r) {
    return r.style.subscript != 0 || r.style.superscript != 0;
}

bool ChainHasScriptMark(PDFTextRun* b) {
    for (PDFTextRun* r = b; r != nullptr; r = r->NextRun()) {
        if (HasScriptMark(*r)) {
            return true;
        }
        if (r->GetNext() == b) {
            break;
        }
    }
    return false;
}

// Whether the second-box, opacity and non-blank tests allow B to become a script of T. A
// script is drawn as its base is: text at another constant opacity is a faded label that
// only stands beside it.
bool ScriptAllowed(PDFObjectDomain& domain, PDFTextRun* t, PDFTextRun* b) {
    if (t->GetFillOpacity() != b->GetFillOpacity()) {
        CountEvent(domain, "text lines: script refused, other opacity");
        return false;
    }
    if (!t->IsBlank(false) && t->has_second_box && b->has_second_box &&
        GetQuadRect(t->second_box).bottom <= GetQuadRect(b->second_box).top) {
        CountEvent(domain, "text lines: script refused, boxes apart");
        return false;
    }
    bool any_text = false;
    for (PDFTextRun* r = t; r != nullptr; r = r->PrevRun()) {
        if (!r->IsBlank(false)) {
            any_text = true;
            break;
        }
    }
    if (!any_text) {
        CountEvent(domain, "text lines: script refused, no text before");
        return false;
    }
    return true;
}

// Marks B's chain as a superscript or subscript of T, taking T's sizes and
// baseline.
bool MarkScript(PDFTextRun* t, PDFTextRun* b) {
    const bool super = b->y < t->y;
    for (PDFTextRun* r = b; r != nullptr; r = r->NextRun()) {
        (super ? r->style.superscript : r->style.subscript) = 1;
        r->font_size = t->font_size;
        r->font_size_twips = t->font_size_twips;
        r->horizontal_size = t->horizontal_size;
        r->y = t->y;
    }
    return super;
}

bool IsScriptSize(const PDFTextRun& t, const PDFTextRun& b, int32_t d) {
    const int32_t z = t.font_size_twips;
    return z / 2 <= b.font_size_twips && b.font_size_twips <= z && z / 9 <= d && d <= z * 6 / 10;
}

// The narrower positive space width of two runs (0 when neither has one).
int32_t NarrowerSpace(const PDFTextRun& a, const PDFTextRun& b) {
    if (a.space_width <= 0 || b.space_width <= 0) {
        return std::max(0, std::max(a.space_width, b.space_width));
    }
    return std::min(a.space_width, b.space_width);
}

// How far past the expected start a run may begin and still join a line: 720 twips, or five
// spaces when the wider space of the two runs is wider than that.
int64_t JoinReach(int64_t space) {
    return std::max<int64_t>(720, 5 * space);
}

// The widest space of the runs from each index to the end, for the test that no later run can
// join a line any more. Runs with absurd spaces give none (no test), so that the reach stays
// far from the integer limits.
std::vector<int64_t> WidestSpacesFrom(const std::vector<PDFTextRun*>& runs) {
    constexpr int32_t kWidestTestedSpace = 100'000'000;
    std::vector<int64_t> widest(runs.size() + 1, 0);
    for (std::size_t i = runs.size(); i-- > 0;) {
        const int32_t w = runs[i]->space_width;
        widest[i] = w > kWidestTestedSpace ? INT32_MAX : std::max<int64_t>(widest[i + 1], w);
    }
    return widest;
}

// Whether no run from index j on can start within reach of `expected` (the runs are sorted
// along their direction, ascending or, for `descending`, descending), given the end run's
// space width: the runs past j are then passed over in turn without any change.
bool NoneWithinReach(int64_t expected, int64_t pos, int32_t t_space, int64_t widest_from_j,
                     bool descending) {
    constexpr int64_t kSafeCoordinate = int64_t{1} << 29;
    const int64_t widest = std::max<int64_t>(t_space, widest_from_j);
    if (widest >= kSafeCoordinate / 5 || expected >= kSafeCoordinate ||
        expected <= -kSafeCoordinate) {
        return false;
    }
    const int64_t reach = JoinReach(widest);
    return descending ? pos <= expected - reach : pos >= expected + reach;
}

// One step of the line building: run b (a line head, not a's chain) is tried after t, the
// end of a's chain; true when no later run can join it any more (see NoneWithinReach).
bool TryLinkAfter(PDFObjectDomain& domain, int dir, int k, PDFTextRun* t, PDFTextRun* b,
                  int64_t widest_from_j) {
    const int32_t w = RunAdvanceLength(*t);
    const int32_t g = t->gap_after;
    const char16_t c = t->text.empty() ? 0 : t->text.back();
    const char16_t c2 = b->text.empty() ? 0 : b->text.back();
    const int32_t s = std::max(t->space_width, b->space_width);
    int32_t len = 0;
    int32_t glyph_end = 0;
    int32_t expected = 0;
    if (dir != 2) {
        const int32_t pos = RunAlong(*t);
        glyph_end = pos + (w - g);
        len = k < 2 ? w - g : w;
        expected = pos + len;
    } else {
        glyph_end = t->y - (w + g);
        len = k < 2 ? w + g : w;
        expected = t->y - len;
    }
    const int32_t back =
        std::clamp<int32_t>(len * (c == u' ' ? 100 : 75) / 100, 0, std::max(0, s));
    const int32_t reach = s < 144 ? 720 : 5 * s;
    // A word gap is half a space of either side's font: between words of two fonts (a
    // program name in a monospaced font amid the text) the wider space alone would take
    // the word spaces of the narrower font for letter spacing.
    const int32_t word_space = NarrowerSpace(*t, *b);
    const int32_t half =
        dir != 2 ? expected + word_space / 2 : expected - word_space / 2;
    int32_t tolerance = 5;
    if (c == 0x2D || c == 0x2013 || c == 0x40 || c == 0x3B1 || c2 == 0x2D ||
        c2 == 0x2013 || c2 == 0x40 || c2 == 0x3B1) {
        tolerance = 25;
    }
    if (c == 0x2022) {
        tolerance = std::min(t->font_size_twips, b->font_size_twips) / 4;
    }
    const int32_t d = dir == 0 ? std::abs(t->y - b->y) : std::abs(t->x - b->x);
    const int32_t pos = RunAlong(*b);
    if (dir == 2) {
        if (!(expected - reach < pos && pos <= expected + back) || d > tolerance) {
            return NoneWithinReach(expected, pos, t->space_width, widest_from_j, true);
        }
        if (pos > half || c == u' ') {
            t->gap_after = glyph_end - pos;
            t->LinkNext(b);
        } else if (auto space = t->InsertSpaceRunBetween(b)) {
            domain.Add(std::move(space));
        }
        return false;
    }
    if (!(expected - back <= pos && pos < expected + reach)) {
        return NoneWithinReach(expected, pos, t->space_width, widest_from_j, false);
    }
    if (pos < half) {
        if (d <= tolerance) {
            t->gap_after = pos - glyph_end;
            t->LinkNext(b);
        } else if (dir == 0 && IsScriptSize(*t, *b, d) && ScriptAllowed(domain, t, b)) {
            t->gap_after = pos - glyph_end;
            const bool super = MarkScript(t, b);
            t->LinkNext(b);
            CountEvent(domain,
                       super ? "text lines: superscript" : "text lines: subscript");
        }
        return false;
    }
    if (k == 0) {
        return false;
    }
    if (d <= tolerance) {
        if (c == u' ') {
            t->gap_after = pos - glyph_end;
            t->LinkNext(b);
        } else if (auto space = t->InsertSpaceRunBetween(b)) {
            domain.Add(std::move(space));
        }
    } else if (dir == 0 && HasScriptMark(*t) && IsScriptSize(*t, *b, d)) {
        if (b->font_size_twips == t->font_size_twips || ChainHasScriptMark(b)) {
            CountEvent(domain, "text lines: script refused, already marked");
            return false;
        }
        if (!ScriptAllowed(domain, t, b)) {
            return false;
        }
        const bool super = MarkScript(t, b);
        if (auto space = t->InsertSpaceRunBetween(b)) {
            (super ? space->style.superscript : space->style.subscript) = 1;
            domain.Add(std::move(space));
        }
        CountEvent(domain, super ? "text lines: superscript after gap"
                                 : "text lines: subscript after gap");
    }
    return false;
}

// How far across its line a run may stand from the end of a line it joins (or marks as a
// script of): the widest tolerance the step gives is 25 twips or a quarter of the end run's
// font size, a script's offset at most 6/10 of that size.
int64_t AcrossReach(const PDFTextRun& t) {
    return std::max<int64_t>(25, std::abs(int64_t{t.font_size_twips}));
}

void BuildLinesOfDirection(PDFObjectDomain& domain, int dir) {
    const int order = dir == 0 ? kOrderHorizontalByX : dir == 1 ? kOrderDown90ByY : kOrderUp270ByY;
    const std::vector<PDFTextRun*> runs = SortedRunsForLinking(domain, order);
    const std::vector<int64_t> widest_from = WidestSpacesFrom(runs);
    // Scripts take their line's baseline, but only runs linked into a line by then, which are
    // tried no more: the heads keep their places, which the index holds.
    const RunsAcrossIndex index(runs, dir);
    std::vector<std::size_t> near;
    for (int k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            PDFTextRun* a = runs[i];
            if (!a->IsLineHead() || (a->GetNext() == nullptr && a->IsBlank(false))) {
                continue;
            }
            // Only the runs near the end of a's chain across can join it; the others are
            // passed over as the step would pass them. The step's stop holds for every later
            // run once it holds for one (the runs are sorted along), so it is tested on the
            // near runs alone.
            OfferRunsAfterChainEnd(
                runs, index, dir, i, [](const PDFTextRun& end) { return AcrossReach(end); },
                [&](PDFTextRun* t, std::size_t j) {
                    PDFTextRun* b = runs[j];
                    if (!b->IsLineHead() || b == a || b == t) {
                        return ChainStep::kPassed;
                    }
                    if (TryLinkAfter(domain, dir, k, t, b, widest_from[j])) {
                        return ChainStep::kStop;
                    }
                    return t->GetNext() != nullptr ? ChainStep::kLinked : ChainStep::kPassed;
                },
                near);
        }
    }
}

}  // namespace

void BuildTextLines(PDFObjectDomain& domain) {
    for (int dir = 0; dir < 3; ++dir) {
        BuildLinesOfDirection(domain, dir);
    }
}

// ---- underlines -----------------------------------------------------------------------

bool SpansRect(int32_t left, int32_t top, int32_t right, int32_t bottom, const tPoint* points,
               int count, int32_t tolerance) {
    if (count != 2 && count != 4) {
        return ArePointsInRect(left, top, right, bottom, points, count, tolerance);
    }
    if (points == nullptr || !ArePointsInRect(left, top, right, bottom, points, count, tolerance)) {
        return false;
    }
    int at_left = 0;
    int at_right = 0;
    for (int i = 0; i < count; ++i) {
        if (IsPointInRect(left, top, left + tolerance, bottom, points[i].x, points[i].y,
                          tolerance)) {
            ++at_left;
        }
        if (IsPointInRect(right - tolerance, top, right, bottom, points[i].x, points[i].y,
                          tolerance)) {
            ++at_right;
        }
    }
    return at_left == count / 2 && at_left + at_right == count;
}

namespace {

bool RunBoxContains(const PDFTextRun& r, tPoint p) {
    const int32_t l = std::min(r.quad.p[0].x, r.quad.p[1].x);
    const int32_t rt = std::max(r.quad.p[0].x, r.quad.p[1].x);
    return IsPointInRect(l, r.quad.p[0].y, rt, r.quad.p[3].y, p.x, p.y, 20);
}

}  // namespace

void DetectUnderlines(PDFObjectDomain& domain, bool join_lines_first) {
    UnderlineLines collected;
    CollectUnderlineLines(domain, &collected);
    MarkUnderlines(domain, join_lines_first, &collected);
}

namespace {

bool MarkUnderlines(PDFObjectDomain& domain, bool join_lines_first, UnderlineLines* collected) {
    if (PDFStatistics* statistics = domain.GetStatistics()) {
        statistics->Add(collected->collection_events);
    }
    RulingLineList& lines = collected->lines;
    if (join_lines_first) {
        if (lines.IsEmpty()) {
            return true;
        }
        JoinCollinearLines(&lines);
    }
    // Without lines no run is marked: the runs need not be sorted.
    const std::vector<PDFTextRun*> runs = lines.IsEmpty()
                                              ? std::vector<PDFTextRun*>{}
                                              : SortedRunsForLinking(domain, kOrderHorizontalByY);
    bool consumed_any = false;
    for (PDFTextRun* head : runs) {
        if (head->GetPrev() != nullptr || lines.IsEmpty()) {
            continue;
        }
        std::vector<PDFTextRun*> chain;
        for (PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
            chain.push_back(r);
            if (chain.size() > static_cast<std::size_t>(domain.GetCount()) + 1) {
                break;  // a damaged chain that loops
            }
        }
        tRect q = tRect::Empty();
        for (const PDFTextRun* r : chain) {
            for (const tPoint& p : r->quad.p) {
                q.Add(p);
            }
        }
        for (tRulingLine* n = lines.head; n != nullptr; n = n->next) {
            if (n->consumed) {
                continue;
            }
            const int32_t y = n->y + n->height / 2;
            const tPoint ab[2] = {{n->x, y}, {n->x + n->width, y}};
            if (n->y < q.top - 20 || n->y > q.bottom + 20 ||
                !ArePointsInRect(q.left, q.top, q.right, q.bottom, ab, 2, 20)) {
                continue;
            }
            std::size_t end = chain.size() - 1;
            for (std::size_t i = 0; i < chain.size(); ++i) {
                if (RunBoxContains(*chain[i], ab[1])) {
                    end = i;
                    break;
                }
            }
            std::size_t start = 0;
            for (std::size_t i = 0; i <= end; ++i) {
                if (RunBoxContains(*chain[i], ab[0])) {
                    start = i;
                }
            }
            bool same = true;
            tRect u = tRect::Empty();
            for (std::size_t i = start; i <= end; ++i) {
                if (chain[i]->y != chain[start]->y ||
                    chain[i]->style.colour != chain[start]->style.colour) {
                    same = false;
                    break;
                }
                for (const tPoint& p : chain[i]->quad.p) {
                    u.Add(p);
                }
            }
            if (!same || n->colour != chain[start]->style.colour) {
                continue;
            }
            const int32_t base = chain[start]->y;
            const int32_t top = base - 20 + (u.top - (base - 20)) * 3 / 5;
            if (!SpansRect(u.left, top, u.right, u.bottom, ab, 2, 20)) {
                continue;
            }
            const bool underline = ArePointsInRect(u.left, base - 20, u.right, u.bottom, ab, 2, 20);
            bool already = false;
            for (std::size_t i = start; i <= end; ++i) {
                if ((underline ? chain[i]->style.underline : chain[i]->style.strikethrough) != 0) {
                    already = true;
                }
            }
            if (already) {
                CountEvent(domain,
                           underline ? "underline already set" : "strikethrough already set");
                continue;
            }
            for (std::size_t i = start; i <= end; ++i) {
                (underline ? chain[i]->style.underline : chain[i]->style.strikethrough) = 1;
            }
            n->consumed = true;
            consumed_any = true;
            CountEvent(domain, underline ? events::kUnderlineFromRulingLine
                                         : events::kStrikethroughFromRulingLine);
        }
    }
    if (consumed_any) {
        RemoveMarkedRulingLines(&lines);
        lines.Free();
    }
    RemoveLineShapes(domain);
    return !consumed_any;
}

}  // namespace

// ---- images last ---------------------------------------------------------------------

void MarkAllImages(PDFObjectDomain& domain) {
    if (domain.IsTextOnlyKind()) {
        return;
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed || o->GetType() != kObjectImage || o->sort_last) {
            continue;
        }
        o->UpdateBoundsFromQuad();
        o->sort_last = true;
        o->sequence_index += 1000000;
        CountEvent(domain, "image sorted last");
    }
}

}  // namespace orvel::model
