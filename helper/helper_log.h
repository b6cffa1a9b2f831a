// Helper's debug log: one line per call, appended to "orvel-pdf-helper.log" in the
// program's own folder of files (never a fixed path in a shared folder). Tests and the
// page loop's callers may add a sink that sees every line as well.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/log.h"

namespace orvel::helper {

void WriteHelperLog(const char* format, ...) ORVEL_PRINTF(1, 2);

// The file the lines go to.
std::string HelperLogPath();

// Every line is also given to sink (an empty function removes it).
void SetHelperLogSink(std::function<void(std::string_view)> sink);

}  // namespace orvel::helper
