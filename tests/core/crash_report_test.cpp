/*
 * Checks the crash handler inside forked children. A fatal signal must leave a report file with a
 * heading, a backtrace and a module list, and must end the process with status 255. When a
 * reporter program is set, it must also start that program with the log, the report and the
 * registered files.
 */
#include "core/crash_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "tests/core/core_test_env.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Runs body in a child process and returns its wait status.
template <typename F>
int InChild(F body) {
    // The child runs the body and then leaves with _exit, which skips the test teardown and atexit
    // work; a crash in the body gives the crash handler's status instead.
    pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(CrashReportTest, FatalSignalWritesTheReportAndStartsTheReporter) {
    test::IsolatedHome home;
    auto script = home.path() / "reporter.sh";
    // The script writes its arguments to a temporary file and renames it, so the test never reads
    // a half-written list.
    test::WriteFileBytes(script,
                         "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/args.tmp\"\n"
                         "mv \"$d/args.tmp\" \"$d/args.txt\"\n");
    ::chmod(script.c_str(), 0755);
    const std::string log = (home.path() / "run.log").string();
    const std::string ocrLog = (home.path() / "OrvelOCRLog.txt").string();
    const std::string report = CrashReportPath();
    // The report lives in a folder named after the test binary under the isolated data home.
    EXPECT_EQ(report, (home.path() / "data" / "test_core.INI" / "ERRORLOG.TXT").string());

    int status = InChild([&] {
        ASSERT_TRUE(InstallCrashHandler(script.string()));
        CrashReportAddFile(ocrLog);
        LogOpen(log);
        LogMessage("before the crash");
        std::raise(SIGSEGV);
    });
    ASSERT_TRUE(WIFEXITED(status));
    // The handler exits with 255 instead of letting the signal kill the process.
    EXPECT_EQ(WEXITSTATUS(status), 255);

    auto lines = ReadLines(report);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "test_core caused a Segmentation Fault (signal 11) ");
    std::string all;
    for (const auto& l : lines)
        all += l + "\n";
    EXPECT_NE(all.find("Backtrace:\n"), std::string::npos);
    EXPECT_NE(all.find("Modules:\n"), std::string::npos);
    EXPECT_EQ(lines.back(), "===== [end of " + report + "] =====");

    auto args = home.path() / "args.txt";
    // The reporter runs on its own, so the test polls for up to 400 × 50 ms, that is 20 seconds.
    for (int i = 0; i < 400 && !std::filesystem::exists(args); ++i)
        std::this_thread::sleep_for(50ms);
    // The arguments come in this order: the application name, the added files, the log, then the
    // report.
    EXPECT_EQ(ReadLines(args), (std::vector<std::string>{"test_core", ocrLog, log, report}));
}

TEST(CrashReportTest, WithoutReporterOnlyTheReportIsWritten) {
    test::IsolatedHome home;
    int status = InChild([&] {
        ASSERT_TRUE(InstallCrashHandler(""));
        volatile int zero = 0;
        std::raise(SIGFPE);
        (void)zero;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    auto lines = ReadLines(CrashReportPath());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "test_core caused an Arithmetic Error (signal 8) ");
}

}  // namespace
}  // namespace orvel
