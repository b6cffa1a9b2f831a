// The printer side of a job the program records itself as an EMF spool file: starts
// Helper with the spool file and the job title (its two arguments), waits for it, and
// owns the two things Helper reports through:
//   - the Ready event kPrinterReadyEventName, created before Helper starts and held until
//     it ends (Helper only opens and sets it, after an interactive conversion);
//   - the status file kStatusFileName in the private temporary folder (Helper writes it in
//     its automatic mode: "1" or "0", then the time), removed before Helper starts so an
//     old result is never read as this job's.
//
//   SpoolRunner runner(SpoolRunner::DefaultHelperProgram());
//   SpoolJobResult r = runner.Run("/tmp/job.spl", "Scan.png");
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace orvel::printer {

inline constexpr char kPrinterReadyEventName[] = "OrvelSoft PDF Printer Ready";
inline constexpr char kStatusFileName[] = "OrvelSoft PDF Printer-status.log";

struct SpoolJobResult {
    int exitCode = -1;              // Helper's exit code (-1: not started, or killed)
    std::optional<bool> autoSaved;  // the status file's result, when Helper wrote one
    bool readySignalled = false;    // Helper set the Ready event
};

class SpoolRunner {
public:
    explicit SpoolRunner(std::filesystem::path helperProgram) : helper_(std::move(helperProgram)) {}

    // "orvel-pdf-helper" where the program layout keeps it (platform/system/program_layout.h).
    static std::filesystem::path DefaultHelperProgram();
    // The status file of Helper's automatic mode.
    static std::filesystem::path StatusFilePath();
    // The result line of a status file written at notBefore or later; nullopt when the
    // file is missing, older, or not of the form "<0|1>\n<seconds>\n".
    static std::optional<bool> ReadStatusFile(const std::filesystem::path& path,
                                              std::time_t notBefore);

    // Runs one job; waits until Helper ends.
    SpoolJobResult Run(const std::string& spoolPath, const std::string& title) const;

private:
    std::filesystem::path helper_;
};

}  // namespace orvel::printer
