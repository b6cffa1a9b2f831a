// The program's run log: one text file per run, written by every thread; the message box
// that logs itself and offers an error report; scoped timers; system information.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/user_prompt.h"

namespace orvel {

#if defined(__GNUC__)
#define ORVEL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ORVEL_PRINTF(fmt, args)
#endif

// Longest message line; a longer one is cut (at a character boundary).
inline constexpr size_t kMaxLogLine = 10240;
// Longest scoped-timer label.
inline constexpr size_t kMaxTimerLabel = 1040;

// Opens the log for writing, replacing an old file, takes the zero point of the
// elapsed-time prefix and writes the start line. Without a path the log goes to
// "<program name>_log.txt" in the program's data folder. False when the file cannot be
// created; logging is then silent.
bool LogOpen(std::optional<std::string> path = std::nullopt);
// Writes the stop line and closes the file.
void LogClose();
void LogSetElapsedPrefix(bool on);

// One line: "[elapsed - ]message". Safe from any thread.
void LogMessage(const char* format, ...) ORVEL_PRINTF(1, 2);
// The same with a ready text (no format).
void LogText(std::string_view text);

// "hh:mm:ss.mmm'uuu" of a duration.
std::string FormatElapsedTime(std::chrono::nanoseconds elapsed);

// An observer that receives every finished line (as written, without the line feed).
// An empty function is refused; LogClearCallback removes the observer.
bool LogSetCallback(std::function<void(std::string_view)> callback);
void LogClearCallback();

// The error reporter: a program started with the application name, "/s", the log and the
// registered extra files. An error report is offered only while the reporter exists.
void LogSetReporter(std::string path);
// The question added to error boxes; "\nDo you want to send an error report?" by default.
void LogSetReportQuestion(std::string question);
// The name handed to the reporter; the product name by default.
void LogSetApplicationName(std::string name);
// Extra files handed to the reporter after the log.
void LogAddReportFile(std::string path);
void LogClearReportFiles();

// Logs "MessageBox: <text>" and shows the text; with a reporter the report question is
// added, the buttons are Yes and No and Yes sends an error report. Returns the answer.
PromptAnswer LogMessageBox(const char* format, ...) ORVEL_PRINTF(1, 2);
PromptAnswer LogMessageBoxText(std::string text);

// Logs the memory block, closes the log (no stop line) and starts the reporter. When the
// reporter does not start the log is reopened for appending. False when nothing was started.
bool SendErrorReport();

// The facts the display block logs; the user interface supplies them.
struct DisplayInfo {
    int monitors = 0;
    int width = 0, height = 0;                // primary screen
    int virtualWidth = 0, virtualHeight = 0;  // all screens together
    int bitsPerPixel = 0;
};
void LogSetDisplayInfoSource(std::function<DisplayInfo()> source);

// Operating system, processor, display and memory blocks, in this order.
void LogSystemInfo();
void LogMemoryInfo();
// "Last Error: <text>" for an error number (errno by default).
void LogLastError(std::optional<int> error = std::nullopt);
// The log's path while a log is open.
std::optional<std::string> LogGetFilePath();

// Logs its label when made and "End <label> - <elapsed>" when it ends.
class ScopedTimer {
public:
    explicit ScopedTimer(const char* format, ...) ORVEL_PRINTF(2, 3);
    ~ScopedTimer();
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    const std::string& label() const { return label_; }

private:
    std::string label_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace orvel

namespace orvel {
// Shows a caught exception's text through LogMessageBox when it is not empty (the text is
// shown as it stands: a percent sign in it is no format).
void ReportStdException(const std::exception& e);
}  // namespace orvel
