/*
 * Formats each log line printf-style, hands it to the optional sink, then appends it to the log
 * file, with one mutex serialising both.
 */
#include "helper/helper_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/paths.h"
#include "platform/system/private_file.h"

namespace orvel::helper {
namespace {

// These are function-local statics, so logging during static initialisation finds them already
// constructed.
std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}

std::function<void(std::string_view)>& Sink() {
    static std::function<void(std::string_view)> sink;
    return sink;
}

}  // namespace

std::string HelperLogPath() {
    return AppendPath(AppDataFolder(), "orvel-pdf-helper.log");
}

void SetHelperLogSink(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(LogMutex());
    Sink() = std::move(sink);
}

void WriteHelperLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures, on a copy because it consumes the list; a failed or empty
    // format leaves text empty.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);

    std::lock_guard lock(LogMutex());
    // The sink runs under the non-recursive lock, so it must not call WriteHelperLog itself.
    if (Sink())
        Sink()(text);
    // A log that cannot be opened drops the line: the log is for diagnosis only.
    if (std::FILE* f = system::OpenPrivateFile(HelperLogPath(), true)) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

}  // namespace orvel::helper
