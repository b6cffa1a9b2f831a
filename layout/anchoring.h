// Anchoring for Word output: every floating object of the page (image,
// shape, sub-domain) is attached to the main-flow line at or above its top,
// through a placeholder line at the end of that line, and objects that
// overlap objects anchored at an earlier line and are drawn after them move
// to that earlier line, so that the stacking order is kept.
#pragma once

#include "model/objects/object_domain.h"

namespace orvel::layout {

void AnchorObjectsInMainFlow(model::PDFObjectDomain& domain, bool is_main_flow);
// The box the object occupies for anchoring; Empty() when it has none.
model::tRect ComputeAnchorExtent(model::PDFObject& object);

}  // namespace orvel::layout
