/*
 * Keeps a list of files for the crash reporter and the current log path, both guarded by one
 * mutex. Every change republishes the whole list to the platform crash handler, registered files
 * first and the log last. InstallCrashHandler creates the report folder, publishes the list and
 * then installs the handler with the report path and the program's name.
 */
#include "core/crash_report.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include "core/paths.h"
#include "core/text.h"
#include "platform/system/crash_handler.h"
#include "platform/system/known_folders.h"
#include "platform/system/private_file.h"

namespace orvel {

namespace {
std::mutex g_mutex;
std::vector<std::string> g_files;
std::string g_logPath;

void Publish() {
    // Works on a copy so the log path is never stored in g_files; appending it here keeps it after
    // every registered file.
    std::vector<std::string> files = g_files;
    if (!g_logPath.empty())
        files.push_back(g_logPath);
    system::SetCrashReportFiles(files);
}

std::string ProgramName() {
    std::string name = system::ProgramPath().stem().string();
    // Falls back to "orvel" when the program path has no stem, so the report folder always gets a
    // name.
    return name.empty() ? std::string("orvel") : name;
}
}  // namespace

std::string CrashReportPath() {
    return (system::DataFolder() / (ProgramName() + ".INI") / "ERRORLOG.TXT").string();
}

bool InstallCrashHandler(std::string reporter) {
    std::string path = CrashReportPath();
    system::MakePrivateFolder(std::filesystem::path(path).parent_path());
    system::CrashHandlerConfig config;
    config.reportPath = path;
    config.reporter = std::move(reporter);
    config.appName = ProgramName();
    config.programName = ProgramName();
    {
        std::lock_guard lock(g_mutex);
        // Publishing before installing means the handler already has the files registered earlier.
        Publish();
    }
    return system::InstallCrashHandler(config);
}

void CrashReportAddFile(std::string path) {
    std::lock_guard lock(g_mutex);
    g_files.push_back(std::move(path));
    Publish();
}

void CrashReportSetLogPath(std::string path) {
    std::lock_guard lock(g_mutex);
    g_logPath = std::move(path);
    Publish();
}

}  // namespace orvel
