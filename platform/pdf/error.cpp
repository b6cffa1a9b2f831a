/*
 * Gives each ErrorCode a short English name for logs; the switch covers every enumerator.
 */
#include "platform/pdf/error.h"

namespace orvel::pdf {

const char* ErrorCodeName(ErrorCode code) {
    switch (code) {
        case ErrorCode::kGeneral:
            return "general";
        case ErrorCode::kFileOpen:
            return "file open";
        case ErrorCode::kDamaged:
            return "damaged file";
        case ErrorCode::kPassword:
            return "password";
        case ErrorCode::kUnsupportedSecurity:
            return "unsupported security";
        case ErrorCode::kNoDocument:
            return "no document";
        case ErrorCode::kBadObject:
            return "bad object";
        case ErrorCode::kRange:
            return "range";
        case ErrorCode::kStreamDecode:
            return "stream decode";
        case ErrorCode::kUnsupportedFilter:
            return "unsupported filter";
        case ErrorCode::kLimit:
            return "limit";
        case ErrorCode::kNoInstance:
            return "no instance";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

}  // namespace orvel::pdf
