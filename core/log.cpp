/*
 * Keeps one process-wide log state behind a mutex: the open file and its path, the zero point for
 * elapsed times, an optional line observer, and the error-reporter settings. LogText cuts each
 * line, adds the optional elapsed prefix, hands the line to the observer and appends it to the
 * file with a flush. LogOpen installs the file and tells the crash report its path.
 * SendErrorReport closes the file and hands it to a detached reporter process, reopening it for
 * appending if that fails. The system and memory blocks read /proc, /etc/os-release and statvfs.
 */
#include "core/log.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "core/crash_report.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/system/known_folders.h"
#include "platform/system/private_file.h"
#include "platform/system/process.h"

namespace orvel {

namespace {

constexpr char kDefaultQuestion[] = "\nDo you want to send an error report?";

// Every field is read and written under `mutex`; callers copy what they need before calling out.
struct LogState {
    std::mutex mutex;
    std::FILE* file = nullptr;
    std::string path;
    // LogOpen resets this, so elapsed prefixes count from the opening of the current log.
    std::chrono::steady_clock::time_point zero = std::chrono::steady_clock::now();
    bool prefix = false;
    std::function<void(std::string_view)> callback;
    std::string reporter;
    std::string question = kDefaultQuestion;
    std::string appName = kProductName;
    std::vector<std::string> reportFiles;
    std::function<DisplayInfo()> displaySource;
};

LogState& State() {
    static LogState* state = new LogState;  // never destroyed: threads may log at exit
    return *state;
}

// The first pass measures on a copy because a va_list is used up by vsnprintf; the buffer adds one
// byte for the NUL, which is then trimmed. Example: "%d" with 42 gives n = 2, a buffer of 3 and
// "42". A negative n gives "".
std::string VFormat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    std::string out(size_t(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(size_t(n));
    return out;
}

// localtime_r keeps this usable from any thread; 64 bytes hold the date formats used here.
std::string LocalTimeText(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// Callers hold the mutex. The flush after each line keeps the file complete up to the last line if
// the process dies.
void WriteRaw(LogState& s, const std::string& line) {
    if (!s.file)
        return;
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fputc('\n', s.file);
    std::fflush(s.file);
}

// Values are in kB as /proc/meminfo gives them, keyed without the colon; lines that do not start
// with a key and a number are skipped.
std::map<std::string, long long> ReadMemInfo() {
    std::map<std::string, long long> kb;
    std::ifstream in("/proc/meminfo");
    std::string key;
    long long value = 0;
    std::string unit;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        if (ls >> key >> value) {
            if (!key.empty() && key.back() == ':')
                key.pop_back();
            kb[key] = value;
        }
    }
    return kb;
}

std::string OsReleaseName() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 is a prefix test; 12 is the length of "PRETTY_NAME=". Surrounding
        // quotes are removed.
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            std::string v = line.substr(12);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

}  // namespace

bool LogOpen(std::optional<std::string> path) {
    LogState& s = State();
    std::string target;
    if (path) {
        target = *path;
    } else {
        // Without a path, the file is named after the running program, falling back to "orvel"
        // when its name cannot be found.
        std::string name(FindFileName(system::ProgramPath().string()));
        if (name.empty())
            name = "orvel";
        target = AppendPath(AppDataFolder(), name + "_log.txt");
    }
    // The file is opened before the lock is taken; the old file is then closed and replaced under
    // the lock.
    std::FILE* f = system::OpenPrivateFile(target, false);
    std::lock_guard lock(s.mutex);
    if (s.file)
        std::fclose(s.file);
    s.file = f;
    // The path is kept only when the file opened, so on failure the crash report gets an empty
    // path.
    s.path = f ? target : std::string();
    s.zero = std::chrono::steady_clock::now();
    CrashReportSetLogPath(s.path);
    if (!f)
        return false;
    WriteRaw(s, " --------- Log Started - " + LocalTimeText("%d.%m.%Y %H:%M:%S") + " ----------");
    return true;
}

void LogClose() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.file)
        return;
    WriteRaw(s, " --------- Log Stopped - " + LocalTimeText("%d.%m.%Y %H:%M:%S") + " ----------");
    std::fclose(s.file);
    s.file = nullptr;
    s.path.clear();
    CrashReportSetLogPath({});
}

void LogSetElapsedPrefix(bool on) {
    std::lock_guard lock(State().mutex);
    State().prefix = on;
}

std::string FormatElapsedTime(std::chrono::nanoseconds elapsed) {
    // A negative duration is shown as zero. Example: 3,723,004,005 µs gives "01:02:03.004'005".
    long long us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    if (us < 0)
        us = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld'%03lld", us / 3600000000LL,
                  us % 3600000000LL / 60000000LL, us % 60000000LL / 1000000LL,
                  us % 1000000LL / 1000LL, us % 1000LL);
    return buf;
}

void LogText(std::string_view text) {
    LogState& s = State();
    // The message is cut before locking, and cut again after the prefix is added, so no line
    // exceeds kMaxLogLine.
    std::string message = CutUtf8(std::string(text), kMaxLogLine);
    std::lock_guard lock(s.mutex);
    if (!s.file && !s.callback)
        return;
    std::string line;
    if (s.prefix) {
        line = FormatElapsedTime(std::chrono::steady_clock::now() - s.zero) + " - ";
        line = CutUtf8(line + message, kMaxLogLine);
    } else {
        line = std::move(message);
    }
    // The observer runs while the non-recursive mutex is held, so it must not log itself.
    if (s.callback)
        s.callback(line);
    WriteRaw(s, line);
}

void LogMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    LogText(text);
}

bool LogSetCallback(std::function<void(std::string_view)> callback) {
    if (!callback)
        return false;
    std::lock_guard lock(State().mutex);
    State().callback = std::move(callback);
    return true;
}

void LogClearCallback() {
    std::lock_guard lock(State().mutex);
    State().callback = nullptr;
}

void LogSetReporter(std::string path) {
    std::lock_guard lock(State().mutex);
    State().reporter = std::move(path);
}

void LogSetReportQuestion(std::string question) {
    std::lock_guard lock(State().mutex);
    State().question = std::move(question);
}

void LogSetApplicationName(std::string name) {
    std::lock_guard lock(State().mutex);
    State().appName = std::move(name);
}

void LogAddReportFile(std::string path) {
    std::lock_guard lock(State().mutex);
    State().reportFiles.push_back(std::move(path));
}

void LogClearReportFiles() {
    std::lock_guard lock(State().mutex);
    State().reportFiles.clear();
}

PromptAnswer LogMessageBoxText(std::string text) {
    LogMessage("MessageBox: %s", text.c_str());
    std::string reporter, question;
    {
        std::lock_guard lock(State().mutex);
        reporter = State().reporter;
        question = State().question;
    }
    PromptRequest r;
    r.text = std::move(text);
    // Offering a report only makes sense when there is a program to send it.
    if (reporter.empty() || ::access(reporter.c_str(), X_OK) != 0) {
        r.buttons = PromptButtons::Ok;
        return AskUser(r);
    }
    r.text += question;
    r.buttons = PromptButtons::YesNo;
    r.icon = PromptIcon::Error;
    PromptAnswer answer = AskUser(r);
    if (answer == PromptAnswer::Yes)
        SendErrorReport();
    return answer;
}

PromptAnswer LogMessageBox(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    return LogMessageBoxText(std::move(text));
}

bool SendErrorReport() {
    LogState& s = State();
    {
        std::lock_guard lock(s.mutex);
        // The lock is released before LogMemoryInfo, which logs and takes the mutex itself. The
        // file is checked again afterwards because another thread may have closed it meanwhile.
        if (s.reporter.empty() || !s.file)
            return false;
    }
    LogMemoryInfo();
    std::lock_guard lock(s.mutex);
    if (!s.file)
        return false;
    std::fclose(s.file);
    s.file = nullptr;
    // The reporter receives the application name, "/s", the log's path and then every registered
    // extra file, in that order.
    std::vector<std::string> argv = {s.reporter, s.appName.empty() ? kProductName : s.appName, "/s",
                                     s.path};
    argv.insert(argv.end(), s.reportFiles.begin(), s.reportFiles.end());
    if (system::StartDetached(argv)) {
        s.path.clear();  // the reporter has the log now; later lines are not kept
        CrashReportSetLogPath({});
        return true;
    }
    // The true argument reopens the same file for appending, unlike LogOpen, which replaces it.
    s.file = system::OpenPrivateFile(s.path, true);
    if (!s.file) {
        s.path.clear();
        CrashReportSetLogPath({});
    }
    return false;
}

void LogSetDisplayInfoSource(std::function<DisplayInfo()> source) {
    std::lock_guard lock(State().mutex);
    State().displaySource = std::move(source);
}

void LogSystemInfo() {
    LogText("--- OS Version Info ---");
    struct utsname un {};
    if (::uname(&un) == 0) {
        LogMessage("\tOperating system: %s %s", un.sysname, un.release);
        LogMessage("\tBuild: %s", un.version);
    }
    LogMessage("\tDistribution: %s", OsReleaseName().c_str());

    LogText("--- Processor info ---");
    std::string machine = un.machine;
    if (machine == "x86_64") {
        LogText("\tArchitecture: x64 (AMD or Intel)");
    } else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
        LogText("\tArchitecture: x86");
    } else if (!machine.empty()) {
        LogMessage("\tArchitecture: %s", machine.c_str());
    } else {
        LogText("\tArchitecture: Unknown architecture.");
    }
    LogMessage("\tNumber of processors: %ld", ::sysconf(_SC_NPROCESSORS_ONLN));
    std::ifstream cpu("/proc/cpuinfo");
    std::string line;
    bool speed = false;
    while (std::getline(cpu, line)) {
        // Only the first "cpu MHz" line is used; the loop stops there even when it has no colon.
        if (line.rfind("cpu MHz", 0) == 0) {
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                LogMessage("\tProccessor speed: %d MHz", int(std::atof(line.c_str() + colon + 1)));
                speed = true;
            }
            break;
        }
    }
    if (!speed)
        LogText("\tProccessor speed: unknown");

    LogText("--- Display info ---");
    std::function<DisplayInfo()> source;
    {
        // The source is copied under the lock and called after it is released, so the supplier may
        // itself log.
        std::lock_guard lock(State().mutex);
        source = State().displaySource;
    }
    DisplayInfo d = source ? source() : DisplayInfo{};
    LogMessage("\tNumber of monitors: %d", d.monitors);
    LogMessage("\tScreen resolution: %dx%d", d.width, d.height);
    LogMessage("\tVirtual resolution: %dx%d", d.virtualWidth, d.virtualHeight);
    LogMessage("\tBits per pixel: %d", d.bitsPerPixel);

    LogMemoryInfo();
}

void LogMemoryInfo() {
    auto kb = ReadMemInfo();
    // The lambda checks for the key before indexing; total guards the division below, and 0 is
    // logged when MemTotal is missing. Example: 8,000,000 kB total and 2,000,000 kB available give
    // 75 %.
    auto mb = [&](const char* key) { return kb.count(key) ? kb[key] / 1024 : 0LL; };
    long long total = kb["MemTotal"], avail = kb["MemAvailable"];
    LogText("--- Memory info ---");
    LogMessage("\tMemory Load: %d %%", total > 0 ? int((total - avail) * 100 / total) : 0);
    LogMessage("\tTotal Physical Memory: %lld MB", mb("MemTotal"));
    LogMessage("\tAvailable Pysical Memory: %lld MB", mb("MemAvailable"));
    long long commitLimit = mb("CommitLimit");
    long long committed = mb("Committed_AS");
    LogMessage("\tTotal Virtual Memory: %lld MB", commitLimit);
    LogMessage("\tAvailable Virt Memory: %lld MB",
               commitLimit > committed ? commitLimit - committed : 0LL);
    LogMessage("\tTotal Page File: %lld MB", mb("SwapTotal"));
    LogMessage("\tAvailabla Page File: %lld MB", mb("SwapFree"));
    // The folders the program writes to take the place of the drive list.
    std::string temp;
    // TempFolder may throw. Then the path stays empty, statvfs fails on it and that line is
    // skipped.
    try {
        temp = TempFolder();
    } catch (const std::exception&) {
    }
    const std::pair<const char*, std::string> places[] = {
        {"Data", system::DataFolder().string()},
        {"Documents", system::DocumentsFolder().string()},
        {"Temp", temp}};
    for (const auto& [label, folder] : places) {
        struct statvfs vfs {};
        if (::statvfs(folder.c_str(), &vfs) != 0)
            continue;
        // These are the blocks available to unprivileged users times the fragment size, shown in
        // MiB.
        long long free = (long long)vfs.f_bavail * (long long)vfs.f_frsize / (1024 * 1024);
        LogMessage("\tDrive %s - %s; Available %lld MB", folder.c_str(), label, free);
    }
}

void LogLastError(std::optional<int> error) {
    // errno is read on entry, before any logging call can change it.
    int code = error.value_or(errno);
    if (code != 0) {
        LogMessage("Last Error: %s", SystemErrorText(code).c_str());
    } else {
        // An error number of zero has no system text, so it is logged as an unknown error.
        LogMessage("Unknown error: %08x (%d)", unsigned(code), code & 0xFFFF);
    }
}

std::optional<std::string> LogGetFilePath() {
    std::lock_guard lock(State().mutex);
    if (!State().file)
        return std::nullopt;
    return State().path;
}

ScopedTimer::ScopedTimer(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The label is cut to kMaxTimerLabel, and the clock starts after the label is logged, so that
    // write is not timed.
    label_ = CutUtf8(VFormat(format, args), kMaxTimerLabel);
    va_end(args);
    LogMessage("%s", label_.c_str());
    start_ = std::chrono::steady_clock::now();
}

ScopedTimer::~ScopedTimer() {
    std::string elapsed = FormatElapsedTime(std::chrono::steady_clock::now() - start_);
    LogMessage("End %s - %s", label_.c_str(), elapsed.c_str());
}

}  // namespace orvel

namespace orvel {
void ReportStdException(const std::exception& e) {
    const char* what = e.what();
    // The text goes through LogMessageBoxText, not the formatting variant, and an empty text shows
    // no box.
    if (what && *what)
        LogMessageBoxText(what);
}
}  // namespace orvel
