// Dispatch of one EMF record to its handler: which record types are played, which are
// ignored and which are logged as unsupported. Every handler checks the record's length
// against what it reads: a record too short for its parameters is logged and skipped.
#pragma once
#include <cstdint>

#include "helper/emf_record.h"
#include "helper/playback_context.h"

namespace orvel::helper {

enum class RecordOutcome {
    Played,       // a handler ran
    Ignored,      // on the silent ignore list
    Unsupported,  // logged "EMF unsupported(...)"
    TooShort,     // shorter than its parameters: logged, nothing changed
};

// `index` is the record's position within its page (from 0), for the log.
RecordOutcome DispatchRecord(EMFPlaybackContext& ctx, const EmfRecord& record, int index);

}  // namespace orvel::helper
