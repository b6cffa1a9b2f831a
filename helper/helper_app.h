// The Helper application: started once per print job with the spool file and the job's
// document name, it makes one PDF in the first of three run modes that applies:
//   1. automatic save to the profile's "PrinterOutputPath" (a status file tells the
//      printer's side the result),
//   2. hand-off to the main program, which serves the Preprocess pipe and names the path,
//   3. the interactive "Save To PDF" dialog through the installed user prompt.
#pragma once
#include <string>
#include <vector>

namespace orvel::helper {

inline constexpr char kPrinterOutputPathValue[] = "PrinterOutputPath";
inline constexpr char kStatusFileName[] = "OrvelSoft PDF Printer-status.log";
inline constexpr char kPrinterReadyEventName[] = "OrvelSoft PDF Printer Ready";

enum class RunMode { None, AutoSave, MainProgram, Interactive };

class HelperApp {
public:
    // args: the spool file and the document name (more are ignored). Returns the mode run
    // (None with fewer than two arguments).
    RunMode Run(const std::vector<std::string>& args);

    bool RunAutoSave(const std::string& spoolPath);
    bool RunForMainProgram(const std::string& spoolPath, const std::string& documentName);
    void RunInteractive(const std::string& documentName, const std::string& spoolPath);
};

// The status file of the automatic mode, in the user's private temporary folder.
std::string StatusFilePath();

}  // namespace orvel::helper
