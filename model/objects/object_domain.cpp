/*
 * A domain owns its child objects as unique pointers in slots, where an empty or removed slot
 * stays until Compact deletes it. It also holds a list of link rectangles whose target strings are
 * owned beside them. Children are reordered by drawing sequence, by a layout order or by text-run
 * position orders. The position and layout orders precompute their comparison fields into keys and
 * hand them to SortMostlyOrdered, so that they give std::sort's result while usually merging
 * instead of sorting. Moves empty a child's slot here and add the object to a target domain when
 * enough of its measured box lies in a rectangle. The events that a move counts are shared with
 * TakesNoWholeObject and MoveTextIntoAreas, which repeat its tests.
 */
#include "model/objects/object_domain.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "model/document_state.h"
#include "model/objects/mostly_ordered_sort.h"
#include "model/objects/text_run.h"

namespace orvel::model {
namespace {

// Each new domain takes the next of the eight colours in turn, counted over every domain made.
std::atomic<unsigned> g_domains_made{0};

// Colours that tell domains apart when they are drawn for inspection.
constexpr int kDebugColours[8] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00,
                                  0x0000FF, 0xFF00FF, 0x00FFFF, 0xC0C0C0};

bool IsTextRun(const PDFObject* o) {
    return o != nullptr && o->GetType() == kObjectTextRun;
}

// The object as a text run; the caller has checked its type.
const PDFTextRun* TextRunOf(const PDFObject* o) {
    return static_cast<const PDFTextRun*>(o);
}

// Three-way comparisons; 0 means "equal so far".
template <typename T>
int Cmp(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Compares UTF-16 code units as unsigned values; a string that is a prefix of the other comes
// first, so "ab" sorts before "abc".
int CompareText(const std::u16string& a, const std::u16string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return static_cast<uint16_t>(a[i]) < static_cast<uint16_t>(b[i]) ? -1 : 1;
        }
    }
    return Cmp(a.size(), b.size());
}

// Orders 0 and 3 sort by y then x; orders 1 and 2 by x then y; order 4 by x then descending y;
// order 5 by descending y then x. Order 6 sorts by text and then by ascending drawing order. Any
// other order sorts by drawing order alone.
int CompareRuns(int order, const PDFTextRun* a, const PDFTextRun* b) {
    int c = 0;
    switch (order) {
        case 0:
        case 3:
            c = Cmp(a->y, b->y);
            if (c == 0) {
                c = Cmp(a->x, b->x);
            }
            break;
        case 1:
        case 2:
            c = Cmp(a->x, b->x);
            if (c == 0) {
                c = Cmp(a->y, b->y);
            }
            break;
        case 4:
            c = Cmp(a->x, b->x);
            if (c == 0) {
                c = Cmp(b->y, a->y);
            }
            break;
        case 5:
            c = Cmp(b->y, a->y);
            if (c == 0) {
                c = Cmp(a->x, b->x);
            }
            break;
        case 6:
            c = CompareText(a->text, b->text);
            return c != 0 ? c : Cmp(a->sequence_index, b->sequence_index);
        default:
            return Cmp(a->sequence_index, b->sequence_index);
    }
    // Of two runs at one point the one drawn later comes first.
    return c != 0 ? c : Cmp(b->sequence_index, a->sequence_index);
}

// Order-keeping maps of 32-bit values to unsigned ones: Up(a) < Up(b) exactly when a < b,
// Down(a) < Down(b) exactly when a > b.
uint32_t Up(int32_t v) {
    // Flipping the sign bit puts negatives below positives. For example, -1 becomes 0x7FFFFFFF and
    // 0 becomes 0x80000000. Down then reverses that order by complementing.
    return static_cast<uint32_t>(v) ^ 0x80000000u;
}
uint32_t Down(int32_t v) {
    return ~Up(v);
}

// CompareRuns of a positional order (every order but kOrderByText) as a key of two words
// compared in turn: CompareRuns(a, b) is negative exactly when a's key is less than b's, and
// zero exactly when the keys are equal.
struct PositionKey {
    uint64_t major = 0;
    uint64_t minor = 0;
    PDFTextRun* run = nullptr;

    // The two coordinates are packed into `major`, the first one in the high word. `minor` holds
    // the complemented sequence, so that equal positions put the later-drawn run first, as
    // CompareRuns does. Orders 6 and 7 both fall to the last case, which sorts by drawing order
    // alone.
    static PositionKey Of(int order, PDFTextRun* r) {
        const auto pair = [](uint32_t high, uint32_t low) {
            return (uint64_t{high} << 32) | low;
        };
        const uint64_t later_first = Down(r->sequence_index);
        switch (order) {
            case 0:
            case 3:
                return {pair(Up(r->y), Up(r->x)), later_first, r};
            case 1:
            case 2:
                return {pair(Up(r->x), Up(r->y)), later_first, r};
            case 4:
                return {pair(Up(r->x), Down(r->y)), later_first, r};
            case 5:
                return {pair(Down(r->y), Up(r->x)), later_first, r};
            default:
                return {Up(r->sequence_index), 0, r};
        }
    }
    bool operator<(const PositionKey& o) const {
        return major != o.major ? major < o.major : minor < o.minor;
    }
    bool operator==(const PositionKey& o) const {
        return major == o.major && minor == o.minor;
    }
};

// A text run positioned as graphic sorts with the shapes, and a table sorts with the domains.
int LayoutKind(const PDFObject* o) {
    const int t = o->GetType();
    if (t == kObjectTextRun && TextRunOf(o)->IsPositionedAsGraphic()) {
        return kObjectShape;
    }
    return t == kObjectTable ? kObjectDomain : t;
}

// What the layout order reads of one object, with the object's index.
struct LayoutFields {
    bool sort_last = false;
    int kind = 0;  // 0 neither a text run nor a domain, 1 a domain, 2 a text run
    bool main_flow = false;
    bool has_line_record = false;
    int32_t direction = 0;
    int32_t line_top = 0;
    int32_t line_left = 0;
    int32_t y = 0;
    int32_t x = 0;
    int sequence_index = 0;
    uint32_t index = 0;

    // The line-record fields stay 0 unless the run has a line record. `index` records the object's
    // place before sorting, so it can be found again afterwards.
    static LayoutFields Of(const PDFObject* o, uint32_t index) {
        LayoutFields f;
        f.sort_last = o->sort_last;
        f.sequence_index = o->sequence_index;
        f.index = index;
        const int k = LayoutKind(o);
        if (k == kObjectTextRun) {
            f.kind = 2;
            const PDFTextRun* r = TextRunOf(o);
            f.direction = r->direction;
            f.y = r->y;
            f.x = r->x;
            if (const FLOWING_LINE_DESC* l = r->GetLineRecord()) {
                f.has_line_record = true;
                f.line_top = l->top;
                f.line_left = l->left;
            }
        } else if (k == kObjectDomain) {
            f.kind = 1;
            const auto* d = AsDomain(o);
            f.main_flow = d != nullptr && d->IsMainFlow();
        }
        return f;
    }

    // Three-way: images and other objects marked to go last after the rest; text runs
    // after domains, which follow the other objects; the main flow first among domains;
    // text runs by direction and then by their line's top left corner (when both have line
    // records) or their baseline start; then in drawing order.
    int Compare(const LayoutFields& b) const {
        if (sort_last != b.sort_last) {
            return sort_last ? 1 : -1;
        }
        if (kind != b.kind) {
            return kind < b.kind ? -1 : 1;
        }
        if (kind == 1 && main_flow != b.main_flow) {
            return main_flow ? -1 : 1;
        }
        if (kind == 2) {
            int c = Cmp(direction, b.direction);
            if (c != 0) {
                return c;
            }
            if (has_line_record && b.has_line_record) {
                c = Cmp(line_top, b.line_top);
                if (c == 0) {
                    c = Cmp(line_left, b.line_left);
                }
            } else {
                c = Cmp(y, b.y);
                if (c == 0) {
                    c = Cmp(x, b.x);
                }
            }
            if (c != 0) {
                return c;
            }
        }
        return Cmp(sequence_index, b.sequence_index);
    }
};

// A text run with a second box is measured by that box instead of its quad.
tRect MeasureBox(const PDFObject* o) {
    if (IsTextRun(o) && TextRunOf(o)->has_second_box) {
        return GetQuadRect(TextRunOf(o)->second_box);
    }
    return GetQuadRect(o->quad);
}

// The events of the moves, counted alike by each.
constexpr std::string_view kMoveDrawnBeforeLimit = "move: drawn before limit";
constexpr std::string_view kMoveVerticalRun = "move: vertical run";
constexpr std::string_view kMoveRunAsGraphic = "move: run positioned as graphic";

// The share of its box that a text run needs inside a rectangle to be moved into it (unless
// whole objects are asked for).
constexpr double kRunShareToMove = 0.5;

// Whether a measured box (widened for the overlap test) overlaps the rectangle (widened too).
bool BoxOverlaps(const tRect& box, const tRect& r) {
    // The inequalities are strict, so boxes that only share an edge do not overlap.
    return box.left < r.right && r.left < box.right && box.top < r.bottom && r.top < box.bottom;
}

// The share of the box's area (`area`) that lies inside the rectangle; 0 for a box of none.
double ShareInside(const tRect& box, double area, const tRect& r) {
    // Called only after BoxOverlaps, so the intersection is never empty. For example, a 10x10 box
    // with area 100 against a rectangle starting at x=5 gives an intersection of 5x10 and a share
    // of 0.5, just enough to move a text run.
    const tRect in{std::max(box.left, r.left), std::max(box.top, r.top),
                   std::min(box.right, r.right), std::min(box.bottom, r.bottom)};
    return area > 0 ? GetRectArea(in) / area : 0.0;
}

}  // namespace

PDFObjectDomain::PDFObjectDomain(PDFObjectType type) : PDFObject(type) {
    fill_colour = kDebugColours[g_domains_made.fetch_add(1) % 8];
}

PDFObjectDomain::~PDFObjectDomain() {
    RemoveAll();
}

void PDFObjectDomain::Count(std::string_view event, int by) const {
    if (PDFStatistics* statistics = GetStatistics()) {
        statistics->Count(event, by);
    }
}

// `capacity_` is tracked apart from the vector's own capacity. It doubles from its current value
// (or from 1): for example, from 3 to reach 10 it goes 6, then 12. A failed allocation returns
// false and leaves capacity_ unchanged.
bool PDFObjectDomain::Reserve(int n) {
    if (capacity_ >= n) {
        return true;
    }
    int cap = capacity_ == 0 ? 1 : capacity_;
    while (cap < n) {
        cap *= 2;
    }
    try {
        children_.reserve(static_cast<std::size_t>(cap));
    } catch (const std::bad_alloc&) {
        return false;
    }
    capacity_ = cap;
    return true;
}

// Null objects are accepted and stored as empty slots; other objects get this domain as parent
// before they are stored.
bool PDFObjectDomain::Add(std::unique_ptr<PDFObject>&& object) {
    if (!Reserve(GetCount() + 1)) {
        return false;
    }
    if (object != nullptr) {
        object->SetParent(this);
    }
    children_.push_back(std::move(object));
    return true;
}

// Groups are placed in list order, each at its position clamped to 0..count. For example, children
// A,B,C with groups {1:[X]} and {3:[Y]} give A,X,B,C,Y. A group whose position lies before the
// children already copied lands right after them. `merged` is reserved before anything is moved,
// so a failure leaves the children untouched.
bool PDFObjectDomain::Insert(std::vector<Insertion> insertions) {
    std::size_t added = 0;
    for (const Insertion& group : insertions)
        added += group.objects.size();
    if (added == 0)
        return true;
    if (added > static_cast<std::size_t>(INT_MAX - GetCount()) ||
        !Reserve(GetCount() + static_cast<int>(added)))
        return false;
    std::vector<std::unique_ptr<PDFObject>> merged;
    try {
        merged.reserve(static_cast<std::size_t>(capacity_));
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::size_t next = 0;
    for (Insertion& group : insertions) {
        const std::size_t at =
            std::min(static_cast<std::size_t>(std::max(group.position, 0)), children_.size());
        for (; next < at; ++next)
            merged.push_back(std::move(children_[next]));
        for (std::unique_ptr<PDFObject>& object : group.objects) {
            if (object != nullptr)
                object->SetParent(this);
            merged.push_back(std::move(object));
        }
    }
    for (; next < children_.size(); ++next)
        merged.push_back(std::move(children_[next]));
    children_ = std::move(merged);
    return true;
}

// The slot stays in place as an empty slot until Compact, so the indices of the other children do
// not shift.
std::unique_ptr<PDFObject> PDFObjectDomain::TakeAt(int index) {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return std::move(children_[static_cast<std::size_t>(index)]);
}

// Out of range, the object is handed back unplaced. Otherwise the previous occupant is returned,
// and it may be null.
std::unique_ptr<PDFObject> PDFObjectDomain::SetAt(int index, std::unique_ptr<PDFObject> object) {
    if (index < 0 || index >= GetCount()) {
        return object;
    }
    if (object != nullptr) {
        object->SetParent(this);
    }
    std::swap(children_[static_cast<std::size_t>(index)], object);
    return object;
}

// Null slots, removed objects and empty child domains that are not text boxes are deleted. The
// remaining children keep their order. Returns the count from before compacting.
int PDFObjectDomain::Compact() {
    const int old = GetCount();
    std::size_t w = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        std::unique_ptr<PDFObject>& c = children_[i];
        if (c == nullptr) {
            continue;
        }
        if (c->removed) {
            c.reset();
            continue;
        }
        if (c->GetType() == kObjectDomain) {
            auto* d = static_cast<PDFObjectDomain*>(c.get());
            if (d->GetCount() == 0 && !d->IsTextBox()) {
                d->Remove();
                c.reset();
                continue;
            }
        }
        if (w != i) {
            children_[w] = std::move(c);
        }
        ++w;
    }
    children_.resize(w);
    return old;
}

void PDFObjectDomain::DeleteAllChildren() {
    // Deleting one child unlinks it from its chain neighbours, which may be
    // later children; deleting front to back keeps every pointer valid.
    for (auto& c : children_) {
        c.reset();
    }
    children_.clear();
}

// Freeing the storage and zeroing capacity_ make the next Reserve grow again from 1.
void PDFObjectDomain::RemoveAll() {
    DeleteAllChildren();
    children_.shrink_to_fit();
    capacity_ = 0;
    links_.clear();
    link_targets_.clear();
}

// The links grow by an eighth of their count, clamped to 4..1024. Each target string is held in
// its own unique_ptr, so the pointer stored in links_ stays valid when link_targets_ reallocates.
void PDFObjectDomain::AddLink(int32_t left, int32_t top, int32_t right, int32_t bottom,
                              std::string target) {
    const std::size_t n = links_.size();
    if (n == links_.capacity()) {
        const std::size_t step = std::clamp<std::size_t>(n / 8, 4, 1024);
        links_.reserve(n + step);
    }
    link_targets_.push_back(std::make_unique<std::string>(std::move(target)));
    links_.push_back({left, top, right, bottom, link_targets_.back().get()});
}

bool PDFObjectDomain::GetLink(int index, tLink* out) const {
    if (index < 0 || index >= GetLinkCount()) {
        return false;
    }
    *out = links_[static_cast<std::size_t>(index)];
    return true;
}

std::unique_ptr<PDFObject> PDFObjectDomain::Clone() const {
    auto d = std::make_unique<PDFObjectDomain>();
    if (!d->Reserve(GetCount())) {
        return nullptr;
    }
    d->CopyFrom(*this);
    return d;
}

// Copying onto itself leaves the domain emptied by RemoveAll. Only chain heads (children without a
// predecessor) start a copy. Each chain is cloned along GetNext with its clones relinked, so links
// stay inside the copy and each chain member is added right after the one before it. A removed
// head skips its whole chain. Any failed clone or Add deletes every copied child.
void PDFObjectDomain::CopyFrom(const PDFObjectDomain& source) {
    RemoveAll();
    if (&source == this) {
        return;
    }
    Reserve(source.GetCount());
    source.CopyTo(*this);
    scale_ = source.scale_;
    page_width_ = source.page_width_;
    page_height_ = source.page_height_;
    SetRootFlags(source.page_root_, source.shape_chaining_, source.text_only_kind_);
    main_flow_ = source.main_flow_;
    layout_mark = source.layout_mark;
    drop_cap_ = source.drop_cap_;
    context_ = source.context_;
    text_box_ = source.text_box_;
    frame = source.frame;
    std::copy(std::begin(source.inner_margins), std::end(source.inner_margins), inner_margins);
    detected_fill_ = source.detected_fill_;
    paragraph_alignment = source.paragraph_alignment;
    shape_id = source.shape_id;
    root_ = this;
    bool failed = false;
    for (const auto& c : source.children_) {
        if (c == nullptr || c->removed || c->GetPrev() != nullptr) {
            continue;
        }
        PDFObject* prev_clone = nullptr;
        for (const PDFObject* o = c.get(); o != nullptr; o = o->GetNext()) {
            std::unique_ptr<PDFObject> copy = o->Clone();
            if (copy == nullptr) {
                failed = true;
                break;
            }
            PDFObject* raw = copy.get();
            if (prev_clone != nullptr) {
                prev_clone->LinkNext(raw);
            }
            if (!Add(std::move(copy))) {
                failed = true;
                break;
            }
            prev_clone = raw;
        }
        if (failed) {
            DeleteAllChildren();
            break;
        }
    }
    // The root flags are applied again once the children are in place.
    SetRootFlags(page_root_, shape_chaining_, text_only_kind_);
}

// Only text boxes transform their children; other domains leave them as they are.
void PDFObjectDomain::Transform(const pdf::FixedMatrix& page_matrix, double) {
    if (text_box_) {
        TransformChildren(page_matrix);
    }
}

// Each child's sequence_index is first set to its slot index, so its current place becomes its
// drawing order. Children that end up off the page are removed and then compacted away.
void PDFObjectDomain::TransformChildren(const pdf::FixedMatrix& page_matrix) {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        PDFObject* c = children_[i].get();
        if (c == nullptr) {
            continue;
        }
        c->sequence_index = static_cast<int>(i);
        c->Transform(page_matrix, scale_);
        c->RemoveIfOffPage(page_width_, page_height_);
    }
    Compact();
}

namespace {

// The positional orders compare up to three numbers: sorted with the numbers beside the
// runs, the same comparisons give the same order without reading the runs again. False when
// two runs have equal keys and `refuse_equal` is set (their order is left to std::sort).
bool SortByPosition(int order, std::vector<PDFTextRun*>& runs, bool refuse_equal) {
    std::vector<PositionKey> keyed;
    keyed.reserve(runs.size());
    for (PDFTextRun* r : runs) {
        keyed.push_back(PositionKey::Of(order, r));
    }
    // Runs that are in order already, each key above the one before, are what the sort would
    // give: most pages draw their runs in reading order. Runs with equal keys are left to the
    // sort, which decides their order.
    const auto not_above = [](const PositionKey& a, const PositionKey& b) { return !(a < b); };
    if (std::adjacent_find(keyed.begin(), keyed.end(), not_above) == keyed.end()) {
        return true;
    }
    SortMostlyOrdered(keyed, std::less<>());
    if (refuse_equal && std::adjacent_find(keyed.begin(), keyed.end(), not_above) != keyed.end()) {
        return false;
    }
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        runs[i] = keyed[i].run;
    }
    return true;
}

}  // namespace

// Below order 6, only runs whose direction is order/2 are kept: orders 0 and 1 give direction 0,
// orders 2 and 3 give 1, and orders 4 and 5 give 2. Runs positioned as graphic are kept only for
// kOrderByText.
std::vector<PDFTextRun*> PDFObjectDomain::CollectTextRuns(int order, bool heads_only) const {
    std::vector<PDFTextRun*> runs;
    for (const auto& c : children_) {
        if (!IsTextRun(c.get()) || c->removed) {
            continue;
        }
        auto* r = static_cast<PDFTextRun*>(c.get());
        if (order != kOrderByText && r->IsPositionedAsGraphic()) {
            continue;
        }
        if (order < 6 && r->direction != order / 2) {
            continue;
        }
        if (heads_only && !r->IsLineHead()) {
            continue;
        }
        runs.push_back(r);
    }
    return runs;
}

// An order outside 0..7 gives an empty list. Text order uses CompareRuns directly; the other
// orders sort by position keys, with runs of equal keys placed as std::sort places them.
std::vector<PDFTextRun*> PDFObjectDomain::GetSortedTextRuns(int order) const {
    if (order < 0 || order > 7) {
        return {};
    }
    std::vector<PDFTextRun*> runs = CollectTextRuns(order, false);
    if (order == kOrderByText) {
        std::sort(runs.begin(), runs.end(), [order](const PDFTextRun* a, const PDFTextRun* b) {
            return CompareRuns(order, a, b) < 0;
        });
        return runs;
    }
    SortByPosition(order, runs, false);
    return runs;
}

// Gives nullopt for an order outside 0..7, for text order, or when two line heads have equal keys.
std::optional<std::vector<PDFTextRun*>> PDFObjectDomain::GetSortedLineHeads(int order) const {
    if (order < 0 || order > 7 || order == kOrderByText) {
        return std::nullopt;
    }
    std::vector<PDFTextRun*> heads = CollectTextRuns(order, true);
    if (!SortByPosition(order, heads, true)) {
        return std::nullopt;
    }
    return heads;
}

// Null slots are dropped. Pairing each sequence with its old place makes every key unique, so the
// result equals a stable sort by sequence. Add restores each child's parent. The result of
// OrderByLineChains is returned.
int PDFObjectDomain::SortChildrenBySequence() {
    std::vector<std::unique_ptr<PDFObject>> all;
    all.reserve(children_.size());
    for (auto& c : children_) {
        if (c != nullptr) {
            all.push_back(std::move(c));
        }
    }
    children_.clear();
    // By sequence and then by place: the order of a stable sort by sequence, given by keys
    // that are all unique, so that the mostly ordered sort may merge them.
    std::vector<std::pair<int, uint32_t>> keys;
    keys.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        keys.emplace_back(all[i]->sequence_index, static_cast<uint32_t>(i));
    }
    SortMostlyOrdered(keys, std::less<>());
    for (const auto& key : keys) {
        Add(std::move(all[key.second]));
    }
    return OrderByLineChains();
}

// Nested domains are sorted first, depth-first; tables are not entered, since only kObjectDomain
// children are. The fields carry each object's old index so it can be put back.
int PDFObjectDomain::SortChildrenByLayout() {
    for (auto& c : children_) {
        if (c != nullptr && c->GetType() == kObjectDomain) {
            static_cast<PDFObjectDomain*>(c.get())->SortChildrenByLayout();
        }
    }
    std::vector<std::unique_ptr<PDFObject>> all;
    all.reserve(children_.size());
    for (auto& c : children_) {
        if (c != nullptr) {
            all.push_back(std::move(c));
        }
    }
    children_.clear();
    // The fields the order reads, gathered once, so that the sort does not read the objects
    // for each comparison.
    std::vector<LayoutFields> fields;
    fields.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        fields.push_back(LayoutFields::Of(all[i].get(), static_cast<uint32_t>(i)));
    }
    SortMostlyOrdered(
        fields, [](const LayoutFields& a, const LayoutFields& b) { return a.Compare(b) < 0; });
    for (const LayoutFields& f : fields) {
        Add(std::move(all[f.index]));
    }
    return OrderByLineChains();
}

// All counts are reset first. With count_only, neither the children nor the target are touched;
// otherwise a target is required and takes this domain's page geometry and flags. Text runs need
// half of their box inside the rectangle, other objects all of it, and whole_object makes every
// object need all of it.
bool PDFObjectDomain::MoveObjectsInRect(PDFObjectDomain* target, const tRect& rect,
                                        MoveRequest* q) {
    q->taken = q->wholly_inside = q->overlapping = q->characters = 0;
    q->shapes = q->images = q->tables = q->text_boxes = q->other_domains = 0;
    if (!q->count_only) {
        if (target == nullptr) {
            return false;
        }
        target->SetRootFlags(false, shape_chaining_, text_only_kind_);
        target->SetPageGeometry(&rect, page_width_, page_height_, scale_);
    }
    // The rectangle and every box are widened alike by ForOverlapTest before they are compared.
    const tRect r = rect.ForOverlapTest();
    for (auto& slot : children_) {
        PDFObject* c = slot.get();
        if (c == nullptr || c->removed || c == target) {
            continue;
        }
        if (c->sequence_index <= q->sequence_limit) {
            Count(kMoveDrawnBeforeLimit);
            continue;
        }
        double required = 1.0;
        if (IsTextRun(c)) {
            const PDFTextRun* run = TextRunOf(c);
            if (q->text_only && run->direction != 0) {
                Count(kMoveVerticalRun);
                continue;
            }
            if (q->text_only && run->IsPositionedAsGraphic()) {
                Count(kMoveRunAsGraphic);
                continue;
            }
            required = kRunShareToMove;
        } else {
            if (q->text_only) {
                continue;
            }
            if (std::find(q->exclusions.begin(), q->exclusions.end(), c) != q->exclusions.end()) {
                continue;
            }
        }
        if (q->whole_object) {
            required = 1.0;
        }
        // The counts are the only output for count_only. A moved object leaves an empty slot here,
        // which stays until Compact.
        const tRect box = MeasureBox(c).ForOverlapTest();
        if (!BoxOverlaps(box, r)) {
            continue;
        }
        ++q->overlapping;
        const double share = ShareInside(box, GetRectArea(box), r);
        if (share < required) {
            continue;
        }
        ++q->taken;
        switch (c->GetType()) {
            case kObjectTextRun:
                q->characters += TextRunOf(c)->Length();
                break;
            case kObjectShape:
                ++q->shapes;
                break;
            case kObjectImage:
                ++q->images;
                break;
            case kObjectTable:
                ++q->tables;
                break;
            case kObjectDomain:
                if (static_cast<const PDFObjectDomain*>(c)->IsTextBox()) {
                    ++q->text_boxes;
                } else {
                    ++q->other_domains;
                }
                break;
            default:
                break;
        }
        if (share >= 1.0) {
            ++q->wholly_inside;
        }
        if (!q->count_only) {
            if (!target->Add(std::move(slot))) {
                // The counts already include an object whose Add fails.
                continue;  // the object stays here
            }
        }
    }
    if (!q->count_only) {
        target->SetParentsRecursive();
        target->CutCrossDomainLinks();
    }
    return true;
}

// Boxes are widened as the moves widen them. Empty slots are flagged rather than listed, and
// removed children are omitted.
ChildBoxes PDFObjectDomain::MeasureChildBoxes() const {
    ChildBoxes out;
    out.children.reserve(children_.size());
    for (const auto& slot : children_) {
        const PDFObject* c = slot.get();
        if (c == nullptr) {
            out.empty_slots = true;
            continue;
        }
        if (c->removed) {
            continue;
        }
        out.children.push_back({MeasureBox(c).ForOverlapTest(), c->sequence_index, IsTextRun(c), c});
    }
    return out;
}

bool PDFObjectDomain::HasEmptySlots() const {
    return std::any_of(children_.begin(), children_.end(),
                       [](const std::unique_ptr<PDFObject>& c) { return c == nullptr; });
}

// Predicts from the measured boxes that a whole-object move would take nothing, so that the caller
// can skip it. It answers false whenever it cannot tell: for moves that are not whole-object, for
// text-only moves, and when there are empty slots. The before-limit event the move would have
// counted is counted only when this returns true.
bool PDFObjectDomain::TakesNoWholeObject(const ChildBoxes& boxes, const tRect& rect,
                                         const MoveRequest& request) const {
    if (!request.whole_object || request.text_only || boxes.empty_slots) {
        return false;
    }
    // The move's own tests, on the measured boxes: a whole object is taken when all of its
    // box lies in the rectangle, an excluded one (not a text run) never.
    const tRect r = rect.ForOverlapTest();
    int before_limit = 0;
    for (const ChildBoxes::Child& c : boxes.children) {
        if (c.sequence <= request.sequence_limit) {
            ++before_limit;
            continue;
        }
        if (BoxOverlaps(c.box, r) && ShareInside(c.box, GetRectArea(c.box), r) >= 1.0 &&
            (c.text_run || std::find(request.exclusions.begin(), request.exclusions.end(),
                                     c.object) == request.exclusions.end())) {
            return false;
        }
    }
    if (before_limit > 0) {
        Count(kMoveDrawnBeforeLimit, before_limit);
    }
    return true;
}

// A text-only, half-share move into several areas at once, using the default sequence limit.
// Targets and areas are paired up to the shorter list, and an earlier area wins a run that several
// areas could take. The skip events are counted again for each area, as one MoveObjectsInRect call
// per area would count them.
void PDFObjectDomain::MoveTextIntoAreas(std::span<PDFObjectDomain* const> targets,
                                        std::span<const tRect> areas) {
    // The live horizontal runs not positioned as graphic, with their measured boxes; the
    // objects a request passes over with an event, counted for every area as it counts them.
    struct Movable {
        std::size_t slot;
        tRect box;
        double area;
    };
    std::vector<Movable> movable;
    int before_limit = 0;
    int vertical = 0;
    int as_graphic = 0;
    const int limit = MoveRequest{}.sequence_limit;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const PDFObject* c = children_[i].get();
        if (c == nullptr || c->removed) {
            continue;
        }
        // Objects drawn at or before the limit are counted whatever their type, as
        // MoveObjectsInRect counts them before checking the type.
        if (c->sequence_index <= limit) {
            ++before_limit;
            continue;
        }
        if (!IsTextRun(c)) {
            continue;
        }
        const PDFTextRun* run = TextRunOf(c);
        if (run->direction != 0) {
            ++vertical;
        } else if (run->IsPositionedAsGraphic()) {
            ++as_graphic;
        } else {
            const tRect box = MeasureBox(c).ForOverlapTest();
            movable.push_back({i, box, GetRectArea(box)});
        }
    }
    for (std::size_t k = 0; k < targets.size() && k < areas.size(); ++k) {
        PDFObjectDomain* target = targets[k];
        target->SetRootFlags(false, shape_chaining_, text_only_kind_);
        target->SetPageGeometry(&areas[k], page_width_, page_height_, scale_);
        if (before_limit > 0) {
            Count(kMoveDrawnBeforeLimit, before_limit);
        }
        if (vertical > 0) {
            Count(kMoveVerticalRun, vertical);
        }
        if (as_graphic > 0) {
            Count(kMoveRunAsGraphic, as_graphic);
        }
        const tRect r = areas[k].ForOverlapTest();
        for (const Movable& m : movable) {
            std::unique_ptr<PDFObject>& slot = children_[m.slot];
            if (slot == nullptr) {
                continue;  // taken by an area before
            }
            if (!BoxOverlaps(m.box, r) || ShareInside(m.box, m.area, r) < kRunShareToMove) {
                continue;
            }
            // A run that fails to move keeps its slot, so a later area may still take it.
            target->Add(std::move(slot));  // on failure the object stays here
        }
        target->SetParentsRecursive();
        target->CutCrossDomainLinks();
    }
}

}  // namespace orvel::model
