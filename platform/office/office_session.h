// LibreOffice driven headless, one private session per piece of work. A session owns a
// private folder (made like mkdtemp below the user's private temporary folder) holding the
// suite's own user profile and any work files, so the user's own LibreOffice, its
// settings, recent documents and open windows are never touched. Every program a session
// starts runs in one process group of its own; the session ends that whole group when a
// run passes the time limit and again when the session ends, so no suite process outlives
// it, and removes the folder.
//
//   OfficeSession session(std::chrono::seconds(120));
//   auto run = session.Run(session.OfficeCommand({"--convert-to", "pdf", "--outdir",
//                                                 session.folder().string(), input}));
//   if (!run.ok()) throw std::runtime_error(run.Describe());
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::office {

// The suite's program, looked up on PATH.
inline constexpr char kOfficeProgram[] = "soffice";
// The print queue of the virtual printer "OrvelSoft PDF Printer" (queue names hold no
// blanks; the description is the printer's display name).
inline constexpr char kVirtualPrinterQueue[] = "OrvelSoft_PDF_Printer";

// True when the suite's program is found on PATH as an executable file.
bool IsOfficeInstalled();

// How one run of a session ended.
struct OfficeRun {
    bool started = false;   // the program could be started at all
    bool timedOut = false;  // stopped at the session's time limit
    bool stopped = false;   // stopped because the caller asked to stop
    int exitCode = -1;      // -1 when killed by a signal or not started
    std::string output;     // what it wrote to stdout and stderr (the last 16 KiB)

    bool ok() const { return started && !timedOut && !stopped && exitCode == 0; }
    // One line for the user: why the run failed ("" when it did not).
    std::string Describe() const;
};

class OfficeSession {
public:
    // Makes the private folder; throws std::system_error when it cannot be made.
    explicit OfficeSession(std::chrono::seconds timeLimit);
    ~OfficeSession();  // ends every process of the session and removes its folder
    OfficeSession(const OfficeSession&) = delete;
    OfficeSession& operator=(const OfficeSession&) = delete;

    // The session's private folder (mode 0700); work files go here.
    const std::filesystem::path& folder() const { return folder_; }
    // The file:// URL of the session's own user profile.
    std::string ProfileUrl() const;
    // The suite's command line with the session's profile, headless, without restoring,
    // a start window, a default document or lock checks, followed by `args`.
    std::vector<std::string> OfficeCommand(const std::vector<std::string>& args) const;

    // Runs argv (argv[0] looked up on PATH) in the session's process group with stdin from
    // /dev/null and TMPDIR set to the session's folder, and waits until it ends or the time
    // limit (counted from this call) passes, or `stop` (asked every few milliseconds)
    // returns true; then the whole group is stopped.
    OfficeRun Run(const std::vector<std::string>& argv,
                  const std::function<bool()>& stop = {});

    std::chrono::seconds timeLimit() const { return timeLimit_; }

private:
    void KillGroup();

    std::filesystem::path folder_;
    std::chrono::seconds timeLimit_;
    pid_t group_ = 0;  // the process group of the session's programs (0 before the first run)
};

// Copies `source` over `target` in one step (a private temporary file beside the target,
// renamed over it): the target is either the old file or the whole new one. False with
// `error` set when it fails.
bool CopyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                        std::string& error);

// True when the file begins with `signature`.
bool FileBeginsWith(const std::filesystem::path& path, std::string_view signature);

// A file:// URL for an absolute path, every byte but unreserved ones percent-escaped.
std::string FileUrl(const std::filesystem::path& path);

// The whole-process default time limit of the office runs of the print path and the
// PowerPoint export. The suite's first start with a fresh profile takes a while, and a
// long document may take minutes to lay out; a suite that hangs on a dialog or a damaged
// file must not hold the print list for ever.
std::chrono::seconds DefaultTimeLimit();
// Changes the default (tests shorten it to see a hanging suite stopped).
void SetDefaultTimeLimit(std::chrono::seconds limit);

}  // namespace orvel::office
