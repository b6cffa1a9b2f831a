// The crash report: when the program dies of a fatal signal, "ERRORLOG.TXT" is written into
// the folder "<program name>.INI" of the data folder and the error reporter is started
// with the application name, the registered files, the log and the report.
#pragma once

#include <string>

namespace orvel {

// reporter: the error reporter program (empty: none is started). The report folder is
// created here. False when the handler could not be installed.
bool InstallCrashHandler(std::string reporter);

// The report file's path for this program.
std::string CrashReportPath();

// A file handed to the reporter after a crash (before the log and the report).
void CrashReportAddFile(std::string path);

// Called by the log when it opens or closes, so the reporter gets the current log.
void CrashReportSetLogPath(std::string path);

}  // namespace orvel
