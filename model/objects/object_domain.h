// Object domains: the containers of page objects. The page itself, the
// regions and text boxes that layout analysis cuts out of it, the content
// of table cells and the passes' temporary domains are all domains; a
// domain is itself a page object, so domains nest. A domain owns its
// children; removal is two-step (PDFObject::Remove marks, Compact deletes).
#pragma once

#include <cassert>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/objects/pdf_object.h"
#include "model/objects/text_box.h"
#include "model/pass_context.h"

namespace orvel::model {

class PDFDocumentState;
class PDFTextRun;

// One page link: its area in twips and its target text (owned by the
// domain that holds the link).
struct tLink {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    const std::string* target = nullptr;
};

// What MoveObjectsInRect is asked to do and what it reports.
struct MoveRequest {
    bool text_only = false;
    std::span<PDFObject* const> exclusions;
    // Objects whose sequence index is not above this stay (INT_MIN: none).
    int sequence_limit = INT_MIN;
    bool count_only = false;
    bool whole_object = false;
    // Results.
    int taken = 0;
    int wholly_inside = 0;
    int overlapping = 0;
    int characters = 0;
    int shapes = 0;
    int images = 0;
    int tables = 0;
    int text_boxes = 0;
    int other_domains = 0;
};

// The boxes MoveObjectsInRect measures the live children by, with their drawing order, taken
// once: a pass that tries many rectangles on a domain that does not change in between can tell
// from them that a request takes nothing, without reading the children again.
struct ChildBoxes {
    struct Child {
        tRect box;  // ForOverlapTest of the measured box
        int sequence = 0;
        bool text_run = false;
        const PDFObject* object = nullptr;
    };
    std::vector<Child> children;  // the live ones
    bool empty_slots = false;     // the domain held empty slots, left for its next compaction
};

// Sort orders of GetSortedTextRuns.
enum TextRunOrder : int {
    kOrderHorizontalByY = 0,
    kOrderHorizontalByX = 1,
    kOrderDown90ByX = 2,
    kOrderDown90ByY = 3,
    kOrderUp270ByX = 4,
    kOrderUp270ByY = 5,
    kOrderByText = 6,
    kOrderBySequence = 7,
};

class PDFObjectDomain : public PDFObject {
public:
    PDFObjectDomain() : PDFObjectDomain(kObjectDomain) {}
    ~PDFObjectDomain() override;

    // ---- PDFObject ----
    std::unique_ptr<PDFObject> Clone() const override;
    void Transform(const pdf::FixedMatrix& page_matrix, double page_scale) override;

    // ---- container ----
    // Appends the object and makes this domain its parent. False when
    // memory fails; the object then stays with the caller.
    bool Add(std::unique_ptr<PDFObject>&& object);
    bool Reserve(int n);
    PDFObject* GetAt(int index) const {
        if (index < 0 || index >= GetCount()) {
            return nullptr;
        }
        return children_[static_cast<std::size_t>(index)].get();
    }
    // Takes the object out of its slot (the slot becomes null); null outside
    // the range.
    std::unique_ptr<PDFObject> TakeAt(int index);
    // Puts the object into the slot and hands back the one that was there
    // (the object passed comes back when the index is outside the range).
    std::unique_ptr<PDFObject> SetAt(int index, std::unique_ptr<PDFObject> object);
    int GetCount() const { return static_cast<int>(children_.size()); }
    int GetCapacity() const { return capacity_; }
    // Objects put in among the children: each group goes before the child at its position
    // (positions as the children are now, not decreasing), where it would be had its
    // objects been added when the domain held that many children. False, with nothing put
    // in, when memory runs out.
    struct Insertion {
        int position = 0;
        std::vector<std::unique_ptr<PDFObject>> objects;
    };
    bool Insert(std::vector<Insertion> insertions);
    // Deletes removed children, empty ordinary sub-domains and null slots;
    // the others keep their order. Returns the count it started with.
    int Compact();
    void DeleteAllChildren();
    void RemoveAll();
    // The document (its statistics unless the domain has its own, see PDFPassContext).
    void SetDocument(PDFDocumentState* document) { context_.document = document; }
    PDFDocumentState* GetDocument() const { return context_.document; }
    // Statistics of the domain's own (null: the document's); sub-domains made by the
    // passes take them over with the document through SetContext(GetContext()).
    void SetStatistics(PDFStatistics* statistics) { context_.statistics = statistics; }
    // The output the domain is laid out for (taken over with the context like the above).
    void SetOutputMode(PDFOutputMode mode) { context_.output = mode; }
    PDFOutputMode GetOutputMode() const { return context_.output; }
    void SetContext(const PDFPassContext& context) { context_ = context; }
    const PDFPassContext& GetContext() const { return context_; }
    // Where the passes over this domain count their events (null: nowhere).
    PDFStatistics* GetStatistics() const { return context_.Statistics(); }
    void CopyFrom(const PDFObjectDomain& source);
    // Sequence index, Transform and off-page removal for every child, then
    // Compact.
    void TransformChildren(const pdf::FixedMatrix& page_matrix);

    // ---- links ----
    void AddLink(int32_t left, int32_t top, int32_t right, int32_t bottom, std::string target);
    int GetLinkCount() const { return static_cast<int>(links_.size()); }
    bool GetLink(int index, tLink* out) const;

    // ---- views and order ----
    // The direct text-run children in one of the orders; empty for an
    // order out of range.
    std::vector<PDFTextRun*> GetSortedTextRuns(int order) const;
    // The line heads among those runs (live runs without a previous one), in the order they
    // have among all the runs of GetSortedTextRuns(order). The passes that link lines look
    // only at heads, and in a domain whose lines are built already they are a few of its
    // runs. Nullopt for kOrderByText, and where two heads have equal places: their order
    // among all the runs is then the sort's own choice, which the heads alone do not give.
    std::optional<std::vector<PDFTextRun*>> GetSortedLineHeads(int order) const;
    int SortChildrenBySequence();
    int SortChildrenByLayout();
    // False when a target is needed and missing.
    bool MoveObjectsInRect(PDFObjectDomain* target, const tRect& rect, MoveRequest* request);
    ChildBoxes MeasureChildBoxes() const;
    // Whether a slot of the children is empty (left for the next compaction).
    bool HasEmptySlots() const;
    // True when MoveObjectsInRect with a request of whole objects in `rect` (whole_object, the
    // exclusions and sequence limit given, not text only) surely moves nothing, the domain
    // standing as `boxes` measured it and holding no empty slots; the events the request
    // counts are then counted as it counts them. False when it may move something.
    bool TakesNoWholeObject(const ChildBoxes& boxes, const tRect& rect,
                            const MoveRequest& request) const;
    // For each area in turn, what MoveObjectsInRect with a text-only request moves into the
    // area's domain (targets[k] for areas[k], same count, none of them a child here). The
    // children that such a request may move are found once, not once an area.
    void MoveTextIntoAreas(std::span<PDFObjectDomain* const> targets,
                           std::span<const tRect> areas);

    // ---- helpers of the layout passes ----
    void SetRootFlags(bool page_root, bool shape_chaining, bool text_only_kind);
    void SetRootDomainRecursive(PDFObjectDomain* root);
    void SetRootDomain(PDFObjectDomain* root) { root_ = root; }
    PDFObjectDomain* GetRootDomain() const { return root_; }
    bool IsPageRoot() const { return page_root_; }
    bool IsShapeChaining() const { return shape_chaining_; }
    bool IsTextOnlyKind() const { return text_only_kind_; }
    void SetParentsRecursive();
    void CutCrossDomainLinks();
    // Puts every chain right after its head; returns the number of objects
    // so reached.
    int OrderByLineChains();
    void FitBoundsToContent(bool use_line_records);
    void AccumulateTextBounds(bool use_line_records, tRect* rect) const;
    void SetPageGeometry(const tRect* area, int32_t page_width, int32_t page_height, double scale);

    // ---- fields ----
    bool IsTextBox() const { return text_box_; }
    void SetTextBox(bool flag) { text_box_ = flag; }
    bool IsMainFlow() const { return main_flow_; }
    void SetMainFlow(bool flag) { main_flow_ = flag; }
    bool IsDropCap() const { return drop_cap_; }
    void SetDropCap(bool flag) { drop_cap_ = flag; }
    int GetFillColor() const { return detected_fill_; }
    void SetFillColor(int colour) { detected_fill_ = colour; }
    double GetScale() const { return scale_; }
    void SetScale(double scale) { scale_ = scale; }
    int32_t GetPageWidth() const { return page_width_; }
    int32_t GetPageHeight() const { return page_height_; }
    void SetPageSize(int32_t width, int32_t height) {
        page_width_ = width;
        page_height_ = height;
    }

    int shape_id = -1;
    TextBoxFrame frame;
    int32_t inner_margins[4] = {0, 0, 0, 0};  // left, top, right, bottom
    bool layout_mark = false;
    int paragraph_alignment = -1;

protected:
    // For tables, which are domains of their own type.
    explicit PDFObjectDomain(PDFObjectType type);

private:
    void Count(std::string_view event, int by = 1) const;
    // The live text runs of the order's direction (all for kOrderByText), in child order.
    std::vector<PDFTextRun*> CollectTextRuns(int order, bool heads_only) const;

    PDFPassContext context_;
    std::vector<std::unique_ptr<PDFObject>> children_;
    int capacity_ = 0;
    bool text_box_ = false;
    double scale_ = 1.0;
    bool page_root_ = false;
    bool shape_chaining_ = false;
    bool text_only_kind_ = false;
    int32_t page_width_ = 0;
    int32_t page_height_ = 0;
    PDFObjectDomain* root_ = this;  // not owned
    bool main_flow_ = false;
    bool drop_cap_ = false;
    int detected_fill_ = -1;
    std::vector<tLink> links_;
    std::vector<std::unique_ptr<std::string>> link_targets_;
};

// The object as a domain (a table is one too), or null: what dynamic_cast gives, read from
// the object's type. The passes ask it of every child they walk, and the cast through the
// class hierarchy cost about a tenth of a page's time.
inline const PDFObjectDomain* AsDomain(const PDFObject* o) {
    const PDFObjectDomain* d =
        o != nullptr && (o->GetType() == kObjectDomain || o->GetType() == kObjectTable)
            ? static_cast<const PDFObjectDomain*>(o)
            : nullptr;
    assert(d == dynamic_cast<const PDFObjectDomain*>(o));
    return d;
}

inline PDFObjectDomain* AsDomain(PDFObject* o) {
    return const_cast<PDFObjectDomain*>(AsDomain(static_cast<const PDFObject*>(o)));
}

}  // namespace orvel::model
