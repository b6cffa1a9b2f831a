// The PDF layer's one exception type. Every call of the layer may throw it;
// callers catch it where they turn a failure into their own result.
#pragma once

#include <stdexcept>
#include <string>

namespace orvel::pdf {

enum class ErrorCode {
    kGeneral = 1,          // anything without a more precise code
    kFileOpen,             // the file is missing or cannot be read
    kDamaged,              // the file is damaged beyond repair
    kPassword,             // no password given that opens the document
    kUnsupportedSecurity,  // a security handler other than Standard
    kNoDocument,           // the document is closed or the page does not exist
    kBadObject,            // an object of the wrong type or an invalid value
    kRange,                // an index or value out of range
    kStreamDecode,         // a stream's data could not be decoded
    kUnsupportedFilter,    // a stream filter we do not decode
    kLimit,                // an input exceeds one of the layer's limits
    kNoInstance,           // no layer instance on this thread
};

// Short English name of a code, for logs.
const char* ErrorCodeName(ErrorCode code);

class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const std::string& text)
        : std::runtime_error(text), code_(code), text_(text) {}

    ErrorCode code() const noexcept { return code_; }
    const std::string& text() const noexcept { return text_; }

private:
    ErrorCode code_;
    std::string text_;
};

}  // namespace orvel::pdf
