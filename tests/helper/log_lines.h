// Collects Helper's log lines while a test runs.
#pragma once
#include <string>
#include <string_view>

#include "helper/helper_log.h"

namespace orvel::test {

class LogLines {
public:
    LogLines() {
        helper::SetHelperLogSink([this](std::string_view l) { text += l; });
    }
    ~LogLines() { helper::SetHelperLogSink({}); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    std::string text;
};

}  // namespace orvel::test
