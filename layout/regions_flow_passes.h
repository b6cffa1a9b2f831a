// Joins the passes of regions and main flow, flowing lines, paragraphs,
// anchoring and domain tidying to the page loader's pass order: fills every
// step of these passes that the caller has left empty.
//
//   layout::PagePassSteps steps;          // engine steps set by the engine
//   layout::AddFlowPassSteps(steps, remap);
//   layout::RunPageLayoutPasses(page, clips, options, steps);
#pragma once

#include "layout/domain_tidying.h"
#include "layout/page_passes.h"

namespace orvel::layout {

void AddFlowPassSteps(PagePassSteps& steps, RemapFunction remap = {});

}  // namespace orvel::layout
