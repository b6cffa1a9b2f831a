// Ruling lines for the layout passes. The lists, their collection from
// shapes and their clean-up live with the content model, whose text merge
// finds underlines with them; this header gives them their layout names.
#pragma once

#include "model/passes/ruling_lines.h"

namespace orvel::layout {

using model::AddRulingLineSegments;
using model::CollectRulingLines;
using model::EraseRulingLine;
using model::GetSortedRulingLines;
using model::IsRectangleFrame;
using model::JoinCollinearLines;
using model::kRulingBoxLimit;
using model::NewRulingLineFromBox;
using model::NewRulingLineFromStroke;
using model::RemoveLineShapes;
using model::RemoveMarkedRulingLines;
using model::RulingLineList;
using model::ThinRectsToLines;
using model::tRulingLine;

}  // namespace orvel::layout
