// Anchoring for Word output: every floating object of the page (image,
// shape, sub-domain) is attached to the main-flow line at or above its top,
// through a placeholder line at the end of that line, and objects that
// overlap objects anchored at an earlier line and are drawn after them move
// to that earlier line, so that the stacking order is kept.
#pragma once

#include <unordered_map>

#include "model/objects/object_domain.h"

namespace orvel::layout {

void AnchorObjectsInMainFlow(model::PDFObjectDomain& domain, bool is_main_flow);
// The box the object occupies for anchoring; Empty() when it has none. A shape occupies the
// box of its whole chain: `chain_boxes`, when given, keeps each chain's box by its first
// shape, so that a chain of n shapes is measured once rather than n times (the shapes must
// not change while it is in use).
model::tRect ComputeAnchorExtent(
    model::PDFObject& object,
    std::unordered_map<const model::PDFObject*, model::tRect>* chain_boxes = nullptr);

}  // namespace orvel::layout
