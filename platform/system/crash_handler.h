// The last-resort crash handler: on a fatal signal it writes a report file, starts the
// error reporter with the registered files and the report, and ends the process with
// exit code 255 (-1). Everything it needs is prepared at install time, so the handler
// itself only makes async-signal-safe calls. It runs on an alternate signal stack (of the
// installing thread), so a stack overflow there is reported too.
#pragma once

#include <string>
#include <vector>

namespace orvel::system {

struct CrashHandlerConfig {
    std::string reportPath;   // the report file (its folder must exist)
    std::string reporter;     // program started after the report; empty: none
    std::string appName;      // first argument of the reporter
    std::string programName;  // shown in the report's first line
};

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. May be called
// again to change the configuration. False when the handler could not be installed.
bool InstallCrashHandler(const CrashHandlerConfig& config);

// The files handed to the reporter before the report itself (the log, other programs'
// logs). Replaces the earlier list.
void SetCrashReportFiles(const std::vector<std::string>& files);

// The report's name for a signal: "a Segmentation Fault", ...
const char* CrashSignalName(int signal);

}  // namespace orvel::system
