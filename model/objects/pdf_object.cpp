/*
 * Holds the state every page object shares and the doubly linked chain that objects sit in.
 * SetGraphicState works out the effective opacities and the opaque flag from a graphic state that
 * objects share and that is copied before any edit. Subclasses' Transform fill the quad in twips,
 * and UpdateBoundsFromQuad, RemoveIfOffPage and HasSameQuad then work on it. Unlinking clears a
 * neighbour's link only while that link still points back at this object.
 */
#include "model/objects/pdf_object.h"

#include <cstdlib>

namespace orvel::model {

PDFObject::~PDFObject() {
    clip_.reset();
    Unlink();
}

bool PDFObject::IsEqual(const PDFObject& other) const {
    if (GetType() != other.GetType() || fill_colour != other.fill_colour ||
        stroke_colour != other.stroke_colour || line_width != other.line_width ||
        fill_opacity != other.fill_opacity || stroke_opacity != other.stroke_opacity ||
        !(matrix == other.matrix)) {
        return false;
    }
    const PDFGraphicState* mine = GetGraphicState();
    const PDFGraphicState* theirs = other.GetGraphicState();
    if (mine == nullptr || theirs == nullptr) {
        // With one state missing, the two are equal only when both are missing.
        return mine == theirs;
    }
    // A state shared by both objects is equal without comparing its fields.
    return mine == theirs || *mine == *theirs;
}

PDFObject::PDFObject(const PDFObject& source, CloneTag)
    : matrix(source.matrix),
      quad(source.quad),
      bounds(source.bounds),
      fill_colour(source.fill_colour),
      stroke_colour(source.stroke_colour),
      line_width(source.line_width),
      link_target(source.link_target),
      made_by_layout(source.made_by_layout),
      opaque(source.opaque),
      removed(source.removed),
      visible(source.visible),
      sort_last(source.sort_last),
      fill_opacity(source.fill_opacity),
      stroke_opacity(source.stroke_opacity),
      sequence_index(source.sequence_index),
      type_(source.type_),
      clip_(source.clip_),
      graphic_state_(source.graphic_state_) {}

void PDFObject::CopyTo(PDFObject& target) const {
    target.matrix = matrix;
    target.quad = quad;
    target.bounds = bounds;
    target.fill_colour = fill_colour;
    target.stroke_colour = stroke_colour;
    target.line_width = line_width;
    target.made_by_layout = made_by_layout;
    target.opaque = opaque;
    target.removed = removed;
    target.visible = visible;
    target.graphic_state_ = graphic_state_;
    target.fill_opacity = fill_opacity;
    target.stroke_opacity = stroke_opacity;
    target.sequence_index = sequence_index;
    target.link_target = link_target;
    target.sort_last = sort_last;
    // The target keeps the shared clip but is cut from its own chain and domain, so a copy never
    // shows up in the source's chain.
    target.SetClipContainer(clip_);
    target.Unlink();
    target.parent_ = nullptr;
}

void PDFObject::SetGraphicState(const PDFGraphicState* source, Fixed fill_factor,
                                Fixed stroke_factor) {
    // An unset state counts as none, so GetGraphicState later returns null rather than an empty
    // state.
    SetGraphicState(
        source != nullptr && !source->IsUnset() ? ShareGraphicState(*source) : SharedGraphicState{},
        fill_factor, stroke_factor);
}

void PDFObject::SetGraphicState(const SharedGraphicState& source, Fixed fill_factor,
                                Fixed stroke_factor) {
    // Every call starts again from fully opaque, so the result does not depend on an earlier
    // state.
    opaque = true;
    fill_opacity = pdf::kFixedOne;
    stroke_opacity = pdf::kFixedOne;
    graphic_state_ = source != nullptr && !source->IsUnset() ? source : SharedGraphicState{};
    if (graphic_state_ != nullptr) {
        const PDFGraphicState& state = *graphic_state_;
        // Overprint, or a fill alpha other than exactly one, clears opaque; the stroke alpha alone
        // does not.
        if (state.fill_opacity != pdf::kFixedOne || state.overprint != 0) {
            opaque = false;
        }
        fill_opacity = state.fill_opacity;
        stroke_opacity = state.stroke_opacity;
        if (state.blend_mode != kBlendCompatible && state.blend_mode != kBlendNormal) {
            opaque = false;
            // Multiply is approximated by halving: a fill opacity of 1.0 (65536) becomes 0.5
            // (32768). IsFilled and IsStroked must already give their final answer.
            if (state.blend_mode == kBlendMultiply) {
                if (IsFilled()) {
                    fill_opacity /= 2;
                }
                if (IsStroked()) {
                    stroke_opacity /= 2;
                }
            }
        }
    }
    // The factors scale the state's values, e.g. 0.5 times 0.5 gives 0.25. Any fill result other
    // than one clears opaque, even without a state.
    fill_opacity = pdf::FixedMul(fill_opacity, fill_factor);
    stroke_opacity = pdf::FixedMul(stroke_opacity, stroke_factor);
    if (fill_opacity != pdf::kFixedOne) {
        opaque = false;
    }
}

const PDFGraphicState* PDFObject::GetGraphicState() const {
    return graphic_state_ != nullptr && !graphic_state_->IsUnset() ? graphic_state_.get() : nullptr;
}

PDFGraphicState& PDFObject::EditGraphicState() {
    // The state is copied when it is missing or shared, so edits never reach another object
    // holding it; a use count of 1 means this object is its only holder.
    if (graphic_state_ == nullptr || graphic_state_.use_count() > 1) {
        graphic_state_ =
            ShareGraphicState(graphic_state_ != nullptr ? *graphic_state_ : PDFGraphicState{});
    }
    // Every state is made by ShareGraphicState as a writable one, and this
    // object is its one holder.
    return const_cast<PDFGraphicState&>(*graphic_state_);
}

void PDFObject::UpdateLineWidth() {
    line_width = 0;
    const PDFGraphicState* state = GetGraphicState();
    if (!IsStroked() || state == nullptr) {
        return;
    }
    // The width is the length of the vector (width, 0) after the matrix, with the origin
    // subtracted so translation drops out. A width of 2 under an x-scale of 3 gives 6 before the
    // conversion to EMU; only the x direction counts.
    const pdf::FixedPoint end = pdf::FixedMatrixTransform(matrix, {state->line_width, 0});
    const pdf::FixedPoint origin = pdf::FixedMatrixTransform(matrix, {0, 0});
    line_width = FixedToEmu(PointDistance(origin.h, origin.v, end.h, end.v));
}

void PDFObject::UpdateBoundsFromQuad() {
    bounds = GetQuadRect(quad);
}

void PDFObject::RemoveIfOffPage(int32_t page_width, int32_t page_height) {
    if (!TrimOffPage(page_width, page_height)) {
        return;
    }
    UpdateBoundsFromQuad();
    // The page is split into an 8 by 8 grid of cells, each about an eighth of the page and rounded
    // up; a width of 12240 gives cw = 1531.
    const int32_t cw = (page_width + 8) / 8;
    const int32_t ch = (page_height + 8) / 8;
    // A page size from -15 to -1 makes a cell size of zero; returning here avoids dividing by it.
    if (cw == 0 || ch == 0) {
        return;
    }
    // The object is removed only when its box lies wholly beyond a side, e.g. left >= 12248 with
    // cw 1531. Division truncates toward zero, so a right edge of -100 gives 0 and still counts as
    // on the page.
    if (bounds.left / cw > 7 || bounds.top / ch > 7 || bounds.right / cw < 0 ||
        bounds.bottom / ch < 0) {
        Remove();
    }
}

bool PDFObject::HasSameQuad(const PDFObject& other) const {
    for (int i = 0; i < 4; ++i) {
        // The values are widened so the difference of two extreme int coordinates cannot overflow.
        if (std::llabs(static_cast<long long>(quad.p[i].x) - other.quad.p[i].x) > 7 ||
            std::llabs(static_cast<long long>(quad.p[i].y) - other.quad.p[i].y) > 7) {
            return false;
        }
    }
    return true;
}

void PDFObject::Remove() {
    removed = true;
    Unlink();
}

void PDFObject::LinkNext(PDFObject* other) {
    // Only the forward link and other's back link change; this object's old next and other's old
    // prev keep pointing here, so unlink them first.
    next_ = other;
    if (other != nullptr) {
        other->prev_ = this;
    }
}

void PDFObject::Unlink() {
    UnlinkPrev();
    UnlinkNext();
}

void PDFObject::UnlinkPrev() {
    if (prev_ != nullptr && prev_->next_ == this) {
        prev_->next_ = nullptr;
    }
    prev_ = nullptr;
}

PDFObject* PDFObject::UnlinkNext() {
    // The old next is returned so a caller can keep walking after cutting the chain.
    PDFObject* old = next_;
    if (next_ != nullptr && next_->prev_ == this) {
        next_->prev_ = nullptr;
    }
    next_ = nullptr;
    return old;
}

void PDFObject::SetClipContainer(std::shared_ptr<PDFClipContainer> container) {
    clip_ = std::move(container);
}

}  // namespace orvel::model
