// The state the content walk hands down while it descends into forms and containers.
#pragma once

#include <memory>

#include "model/objects/clip_container.h"
#include "model/objects/graphic_state.h"
#include "platform/pdf/fixed.h"

namespace orvel::engine {

struct WalkState {
    pdf::FixedMatrix matrix;  // element space of the content -> page-matrix space
    pdf::Fixed fill_factor = pdf::kFixedOne;
    pdf::Fixed stroke_factor = pdf::kFixedOne;
    std::shared_ptr<model::PDFClipContainer> clip;
    bool visible = true;
    int blend = model::kBlendNormal;
};

}  // namespace orvel::engine
