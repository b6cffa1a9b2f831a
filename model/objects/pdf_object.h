// The base of every page object: shapes, images, text runs, clip
// containers, object domains and tables.
//
// An object is made in PDF user space (16.16 values and an object matrix)
// and converted once into page space by Transform; from then on its
// geometry is in twips with y growing downwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/geometry.h"
#include "model/objects/graphic_state.h"
#include "platform/pdf/fixed.h"

namespace orvel::model {

class PDFClipContainer;
class PDFObjectDomain;

enum PDFObjectType : int {
    kObjectShape = 0,
    kObjectImage = 1,
    kObjectTextRun = 2,
    kObjectTable = 3,
    kObjectDomain = 4,
    kObjectClipContainer = 5,
};

class PDFObject {
public:
    // The type is fixed for the object's life; the passes ask for it on
    // every step along a chain, so it is a field rather than a virtual call.
    explicit PDFObject(PDFObjectType type) : type_(type) {}
    // Releases the clip container and leaves the chain it is in.
    virtual ~PDFObject();
    PDFObject(const PDFObject&) = delete;
    PDFObject& operator=(const PDFObject&) = delete;

    // A new object of the same class with a copy of this one; null when it
    // cannot be made.
    virtual std::unique_ptr<PDFObject> Clone() const = 0;
    virtual bool IsInsideQuad(const tQuad& quad) const { return false; }
    // Same type, colours, line width, opacities, matrix, and graphic states
    // both unset or equal field by field.
    virtual bool IsEqual(const PDFObject& other) const;
    virtual bool HasVisibleFill() const { return IsFilled() && visible && opaque; }
    virtual bool IsStroked() const { return false; }
    virtual bool IsFilled() const { return false; }
    // Into page space: twips, y down. Called once.
    virtual void Transform(const pdf::FixedMatrix& page_matrix, double page_scale) = 0;
    int GetType() const { return type_; }

    // Copies matrix, quad, bounds, colours, line width, the flags, graphic
    // state, opacities, sequence index, link target and sort-last mark; the
    // target shares this object's clip container and leaves its chain and
    // domain. Every Clone starts with it, or with the clone constructor
    // below, which takes the same fields: a field added here goes there too.
    void CopyTo(PDFObject& target) const;

    // See the class comment of PDFGraphicState. Sets the object's state to a
    // copy of `source` (null or unset: no state), then the effective
    // opacities and the opaque flag. Set the paint operation or render mode
    // first: a Multiply blend halves the opacity of what is filled and what
    // is stroked.
    void SetGraphicState(const PDFGraphicState* source, Fixed fill_factor = pdf::kFixedOne,
                         Fixed stroke_factor = pdf::kFixedOne);
    // The same, sharing `source` rather than copying it (every character of
    // a show operation holds one state). `source` comes from ShareGraphicState or from another
    // object's GetSharedGraphicState.
    void SetGraphicState(const SharedGraphicState& source, Fixed fill_factor = pdf::kFixedOne,
                         Fixed stroke_factor = pdf::kFixedOne);
    // Takes `source`'s state as it stands, set or not, and nothing else: the
    // opacities stay as they are.
    void TakeGraphicStateOf(const PDFObject& source) { graphic_state_ = source.graphic_state_; }
    // The state, or null while it is unset.
    const PDFGraphicState* GetGraphicState() const;
    // The state to change field by field, unset or not: the object's own (a
    // state shared with other objects is copied first; an object without one
    // gets an unset one).
    PDFGraphicState& EditGraphicState();
    // The state as held, to share with another object; null when there is none.
    const SharedGraphicState& GetSharedGraphicState() const { return graphic_state_; }
    Fixed GetFillOpacity() const { return fill_opacity; }
    Fixed GetStrokeOpacity() const { return stroke_opacity; }
    // Line width in EMU from the state's width mapped through the matrix; 0
    // when not stroked or without a state.
    void UpdateLineWidth();

    void UpdateBoundsFromQuad();
    // Removes the object when it lies beyond the page (see the .cpp).
    void RemoveIfOffPage(int32_t page_width, int32_t page_height);
    // Every corner coordinate within 7 twips.
    bool HasSameQuad(const PDFObject& other) const;

    // Marks the object removed and takes it out of its chain; its domain
    // deletes it at its next compaction.
    void Remove();
    bool IsRemoved() const { return removed; }
    void LinkNext(PDFObject* other);
    void Unlink();
    void UnlinkPrev();
    PDFObject* UnlinkNext();
    PDFObject* GetPrev() const { return prev_; }
    PDFObject* GetNext() const { return next_; }

    void SetVisible(bool flag) { visible = flag; }
    bool IsVisible() const { return visible; }
    void SetClipContainer(std::shared_ptr<PDFClipContainer> container);
    const std::shared_ptr<PDFClipContainer>& GetClipContainer() const { return clip_; }
    PDFObjectDomain* GetParent() const { return parent_; }
    // For the domain that takes the object in.
    void SetParent(PDFObjectDomain* parent) { parent_ = parent; }

    // Fields the passes read and write directly.
    pdf::FixedMatrix matrix;               // user space
    tQuad quad{};                          // twips after Transform (a run's: see SourceCorners)
    tRect bounds{};                        // box of the quad
    tRect anchor_extent = tRect::Empty();  // set by the anchoring pass; not copied
    int fill_colour = 0;                   // 0x00BBGGRR, -1 none
    int stroke_colour = 0;
    int line_width = 0;                        // EMU
    bool anchored = false;                     // not copied
    const std::string* link_target = nullptr;  // not owned
    bool made_by_layout = false;
    bool opaque = true;
    bool removed = false;
    bool visible = true;
    bool sort_last = false;
    Fixed fill_opacity = pdf::kFixedOne;
    Fixed stroke_opacity = pdf::kFixedOne;
    int sequence_index = -1;

protected:
    // For a class's Clone: what CopyTo copies, taken from `source` as the object is made.
    // The object stands in no chain and no domain.
    struct CloneTag {};
    PDFObject(const PDFObject& source, CloneTag);

    // The first step of RemoveIfOffPage: a class may drop parts of itself
    // that lie off the page. Returns false when that removed the object.
    virtual bool TrimOffPage(int32_t page_width, int32_t page_height) { return true; }

private:
    // Beside the links: a walk along a chain reads the next object's type
    // and links together.
    const PDFObjectType type_;
    PDFObject* prev_ = nullptr;
    PDFObject* next_ = nullptr;
    PDFObjectDomain* parent_ = nullptr;
    std::shared_ptr<PDFClipContainer> clip_;
    // Shared among the objects made from one state and among clones; never
    // written while shared (see EditGraphicState).
    SharedGraphicState graphic_state_;
};

}  // namespace orvel::model
