// Runs LibreOffice for tests. Every call starts its own headless LibreOffice with a fresh
// user profile in a private temporary folder, so tests may run in parallel, and ends it
// (with every process it started) at the time limit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvel::test {

struct OfficeResult {
    bool ok = false;               // LibreOffice exited with 0 and wrote the output
    std::filesystem::path output;  // outDir / <input stem>.<extension of format>
    std::string log;               // LibreOffice's own output, for failure messages
};

// Converts input with `soffice --headless --convert-to <format>` into outDir.
// format is a target extension, optionally with a filter: "pdf", "docx",
// "pdf:writer_pdf_Export", "txt:Text (encoded):UTF8". An output left from an earlier
// run is removed first, so a stale file is never taken for a result.
// inputFilter names LibreOffice's import filter (--infilter). HTML files are opened with
// "HTML (StarWriter)" unless told otherwise: the Writer/Web default drops headings from
// its PDF export. LibreOffice sometimes aborts on a loaded machine (an uncaught exception
// of its own, signal 6): a conversion ended by a signal is run once more, with a fresh
// profile, and the log (and the test's output) says so.
OfficeResult OfficeConvert(const std::filesystem::path& input, const std::string& format,
                           const std::filesystem::path& outDir, int timeoutSeconds = 240,
                           std::string inputFilter = {});

// Converts several inputs with one start of LibreOffice (starting it takes most of the time
// of a small conversion): the outputs, in the order of the inputs, are outDir / <input
// stem>.<extension of format>, so the stems must differ. ok only when every output was
// written. A run ended by a signal is run once more, as with OfficeConvert.
struct OfficeBatchResult {
    bool ok = false;
    std::vector<std::filesystem::path> outputs;
    std::string log;
};
OfficeBatchResult OfficeConvertAll(const std::vector<std::filesystem::path>& inputs,
                                   const std::string& format, const std::filesystem::path& outDir,
                                   int timeoutSeconds = 240);

// The signal that ended LibreOffice in a run of `soffice`, or 0: its launcher passes a
// crash on as exit status 128 + signal.
int OfficeSignal(int exitCode, int signal);

// True when soffice is installed.
bool HaveOffice();

}  // namespace orvel::test
