// The drawing records: paths, painting, clipping, curves, map modes and raster records.
#pragma once
#include <optional>

#include "helper/emf_record.h"
#include "helper/playback_context.h"
#include "helper/record_dispatch.h"

namespace orvel::helper {

// Plays one drawing record; none when the type is not a drawing record.
std::optional<RecordOutcome> DispatchDrawingRecord(EMFPlaybackContext& ctx, const EmfRecord& r,
                                                   int index);

}  // namespace orvel::helper
