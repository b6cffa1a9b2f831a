/*
 * Converts documents by starting `soffice` as a child process through RunCommand, each attempt
 * with its own throwaway profile folder passed as `-env:UserInstallation`, so parallel conversions
 * never share state. OfficeSignal reads a crash both from a real signal and from the launcher's
 * 128 + N exit status. A run ended by a signal is started once more, and the log tells so. Success
 * means exit status 0 plus a non-empty output file at the path built from the input stem and the
 * format's extension; OfficeConvertAll does the same for many inputs in one start.
 */
#include "tests/support/office.h"

#include "tests/support/test_support.h"

#include "platform/office/office_session.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace orvel::test {

using office::FileUrl;

namespace {

// One retry: a second crash in a row is the conversion's own fault, not the machine's.
constexpr int kOfficeAttempts = 2;

}  // namespace

// Examples: signal 6 gives 6; exit 134 with no signal gives 6; exit 1 gives 0; exit 200 is above
// 128 + 64 and gives 0. An exit of -1 also gives 0, so it is not retried.
int OfficeSignal(int exitCode, int signal) {
    if (signal > 0)
        return signal;
    constexpr int kSignalStatus = 128;
    constexpr int kLastSignal = 64;
    return exitCode > kSignalStatus && exitCode <= kSignalStatus + kLastSignal
               ? exitCode - kSignalStatus
               : 0;
}

bool HaveOffice() {
    return HaveProgram("soffice");
}

OfficeResult OfficeConvert(const std::filesystem::path& input, const std::string& format,
                           const std::filesystem::path& outDir, int timeoutSeconds,
                           std::string inputFilter) {
    OfficeResult result;
    std::filesystem::path in = std::filesystem::absolute(input);
    std::filesystem::path out = std::filesystem::absolute(outDir);
    // "txt:Text (encoded):UTF8" gives "txt"; a format without a colon gets npos from find, so
    // substr keeps it whole.
    std::string extension = format.substr(0, format.find(':'));
    result.output = out / in.stem();
    result.output += "." + extension;

    std::error_code ec;
    // The stale output goes even when the input turns out to be missing. The error_code form keeps
    // an absent file from being an error.
    std::filesystem::remove(result.output, ec);
    if (!std::filesystem::exists(in)) {
        result.log = "input not found: " + in.string();
        return result;
    }
    std::filesystem::create_directories(out, ec);

    // Lower-cased so ".HTML" and ".Htm" also get the HTML filter.
    std::string ext = in.extension().string();
    for (auto& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (inputFilter.empty() && (ext == ".html" || ext == ".htm"))
        inputFilter = "HTML (StarWriter)";

    CommandResult run;
    for (int attempt = 1;; ++attempt) {
        // A new TempDir on each pass, so a retry never reuses the profile of the run that crashed.
        TempDir profile;  // removed with the attempt, whatever happens
        std::vector<std::string> argv = {
            "soffice",     "-env:UserInstallation=" + FileUrl(profile.path()),
            "--headless",  "--invisible",
            "--norestore", "--nologo",
            "--nodefault", "--nolockcheck"};
        if (!inputFilter.empty())
            argv.push_back("--infilter=" + inputFilter);
        argv.insert(argv.end(), {"--convert-to", format, "--outdir", out.string(), in.string()});
        run = RunCommand(argv, timeoutSeconds);
        // The log gathers the output of every attempt, not only the last one.
        result.log += run.output;
        const int signal = OfficeSignal(run.exitCode, run.signal);
        // With kOfficeAttempts at 2 there is at most one retry, and a second crash ends the loop
        // with the crash's exit status in `run`.
        if (signal == 0 || attempt == kOfficeAttempts)
            break;
        const std::string note = "LibreOffice ended by signal " + std::to_string(signal) +
                                 " converting " + in.filename().string() +
                                 "; converting it once more\n";
        result.log += "\n(" + note.substr(0, note.size() - 1) + ")\n";
        std::fputs(("office: " + note).c_str(), stderr);
        // A crashed run may leave a partial file, which must not pass for the retry's result.
        std::filesystem::remove(result.output, ec);
    }
    // An exit of -1 with no signal and no "cannot start" prefix is read here as the time limit.
    if (run.exitCode == -1 && run.signal == 0 && run.output.rfind("cannot start", 0) != 0)
        result.log +=
            "\n(LibreOffice stopped at the time limit of " + std::to_string(timeoutSeconds) + " s)";
    result.ok = run.exitCode == 0 && std::filesystem::exists(result.output) &&
                std::filesystem::file_size(result.output, ec) > 0;
    return result;
}

// No input filter is passed here, and inputs with the same stem map to the same output path. Each
// expected output is removed first, so only files written by this run count toward ok.
OfficeBatchResult OfficeConvertAll(const std::vector<std::filesystem::path>& inputs,
                                   const std::string& format, const std::filesystem::path& outDir,
                                   int timeoutSeconds) {
    OfficeBatchResult result;
    const std::filesystem::path out = std::filesystem::absolute(outDir);
    const std::string extension = format.substr(0, format.find(':'));
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    std::vector<std::string> files;
    for (const auto& input : inputs) {
        const std::filesystem::path in = std::filesystem::absolute(input);
        std::filesystem::path output = out / in.stem();
        output += "." + extension;
        std::filesystem::remove(output, ec);
        result.outputs.push_back(output);
        files.push_back(in.string());
    }
    CommandResult run;
    for (int attempt = 1;; ++attempt) {
        TempDir profile;
        std::vector<std::string> argv = {
            "soffice",      "-env:UserInstallation=" + FileUrl(profile.path()),
            "--headless",   "--invisible",
            "--norestore",  "--nologo",
            "--nodefault",  "--nolockcheck",
            "--convert-to", format,
            "--outdir",     out.string()};
        argv.insert(argv.end(), files.begin(), files.end());
        run = RunCommand(argv, timeoutSeconds);
        result.log += run.output;
        const int signal = OfficeSignal(run.exitCode, run.signal);
        if (signal == 0 || attempt == kOfficeAttempts)
            break;
        const std::string note = "LibreOffice ended by signal " + std::to_string(signal) +
                                 " converting " + std::to_string(files.size()) +
                                 " files; converting them once more\n";
        result.log += "\n(" + note.substr(0, note.size() - 1) + ")\n";
        std::fputs(("office: " + note).c_str(), stderr);
    }
    if (run.exitCode == -1 && run.signal == 0 && run.output.rfind("cannot start", 0) != 0)
        result.log +=
            "\n(LibreOffice stopped at the time limit of " + std::to_string(timeoutSeconds) + " s)";
    // With no inputs, ok depends only on the exit status.
    result.ok = run.exitCode == 0;
    for (const auto& output : result.outputs)
        result.ok = result.ok && std::filesystem::exists(output) &&
                    std::filesystem::file_size(output, ec) > 0;
    return result;
}

}  // namespace orvel::test
