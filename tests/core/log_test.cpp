/*
 * Tests the global log. It covers the exact line layout with and without the elapsed-time prefix,
 * how log files are replaced and how their permissions are tightened, ScopedTimer labels, whole
 * lines under eight writer threads, message boxes that may offer an error report, the hand-off to
 * the reporter, and the system-information blocks. The log, its callback, reporter, report files
 * and application name are process-wide, so the LogTest fixture resets them after each test.
 * Output is checked by reading the file back, or through a callback that receives each line.
 */
#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "tests/core/core_test_env.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    // Binary mode keeps any carriage return in the line, so a CRLF ending would fail the exact
    // comparisons.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

class LogTest : public ::testing::Test {
protected:
    // Resets every piece of global log state a test may change, so the next test starts with no
    // file, no prefix, no reporter, no callback and the default name.
    void TearDown() override {
        LogClose();
        LogSetElapsedPrefix(false);
        LogSetReporter("");
        LogClearCallback();
        LogClearReportFiles();
        LogSetApplicationName(kProductName);
    }
    test::TempDir dir_;
    // Declared after dir_, so dir_ is built before this path is made from it.
    std::filesystem::path log_ = dir_ / "run.log";
};

// Start and stop lines begin with a space and carry a date and a time with fixed digit counts.
const std::regex kStarted(
    R"( --------- Log Started - \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d ----------)");
const std::regex kStopped(
    R"( --------- Log Stopped - \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d ----------)");

TEST_F(LogTest, ExactLinesWithAndWithoutPrefix) {
    ASSERT_TRUE(LogOpen(log_.string()));
    EXPECT_EQ(LogGetFilePath(), log_.string());
    LogMessage("Product Version: %s", "6.3.0.467");
    LogSetElapsedPrefix(true);
    // With the prefix on, only the first line of a multi-line message gets it; the second line,
    // inputfile= a.pdf, is written bare.
    LogMessage("[convert pdf task]\ninputfile= %s", "a.pdf");
    { ScopedTimer timer("Application: %s", "orvel"); }
    LogSetElapsedPrefix(false);
    // LogText writes its text as it stands, so the percent sign is not read as a format.
    LogText("100% literal");
    LogClose();
    EXPECT_FALSE(LogGetFilePath());
    // Dropped, since after LogClose there is no file to write to.
    LogMessage("after close is lost");

    auto lines = ReadLines(log_);
    // The start line, six message lines, then the stop line.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_TRUE(std::regex_match(lines[0], kStarted)) << lines[0];
    EXPECT_EQ(lines[1], "Product Version: 6.3.0.467");
    const std::string prefix = R"(\d\d:\d\d:\d\d\.\d{3}'\d{3} - )";
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(prefix + R"(\[convert pdf task\])")))
        << lines[2];
    EXPECT_EQ(lines[3], "inputfile= a.pdf");
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(prefix + "Application: orvel"))) << lines[4];
    // The timer's end line repeats its label and adds the elapsed time in the same
    // hh:mm:ss.mmm'uuu form.
    EXPECT_TRUE(std::regex_match(
        lines[5], std::regex(prefix + R"(End Application: orvel - \d\d:\d\d:\d\d\.\d{3}'\d{3})")))
        << lines[5];
    EXPECT_EQ(lines[6], "100% literal");
    EXPECT_TRUE(std::regex_match(lines[7], kStopped)) << lines[7];
}

TEST_F(LogTest, OpenReplacesAnOldFileAndFailsQuietly) {
    test::WriteFileBytes(log_, "old content\n");
    ASSERT_TRUE(LogOpen(log_.string()));
    LogClose();
    auto lines = ReadLines(log_);
    // Opening truncates the file: only the new start and stop lines remain.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], kStarted));

    // The open fails for a path inside missing folders, and the log stays closed.
    EXPECT_FALSE(LogOpen((dir_ / "no" / "such" / "folder.log").string()));
    EXPECT_FALSE(LogGetFilePath());
    LogMessage("silent");  // no file, no observer: nothing happens
}

// The log names the user's documents: readable by the user alone, in a folder only the
// user may enter, whatever the umask, and also when an older log was left open to others.
TEST_F(LogTest, LogAndItsFolderAreTheUsersAlone) {
    test::IsolatedHome home;
    // A 022 umask would normally give 0644 files and 0755 folders, so the checks below show that
    // the log sets its modes itself.
    const mode_t oldMask = ::umask(022);
    const std::filesystem::path folder = home.path() / "data" / "Orvel PDF Creator Pro";
    std::filesystem::create_directories(folder);
    // The folder already exists and is open to others, so LogOpen must tighten it rather than only
    // create it private.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    const std::filesystem::path older = dir_ / "older.log";
    test::WriteFileBytes(older, "old content\n");
    std::filesystem::permissions(older, std::filesystem::perms(0644));
    auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    // Without a path, LogOpen picks its file in the product folder under the isolated data home.
    const bool opened = LogOpen();
    const std::string path = LogGetFilePath().value_or("");
    LogText("Saved as /home/someone/Salary review.pdf");
    LogClose();
    EXPECT_TRUE(LogOpen(older.string()));
    LogClose();
    ::umask(oldMask);
    // The umask was restored just above, before any assertion can end the test early.
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), folder);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(folder.string()), 0700u);
    EXPECT_EQ(modeOf(older.string()), 0600u);
}

// Sub-microsecond parts are dropped, so 999 ns prints as zero, and hours do not wrap, so 100 hours
// prints 100.
TEST(FormatElapsedTimeTest, Fields) {
    using std::chrono::hours;
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    using std::chrono::minutes;
    using std::chrono::seconds;
    struct Case {
        std::chrono::nanoseconds d;
        const char* expected;
    };
    const Case cases[] = {
        {0ns, "00:00:00.000'000"},
        {999ns, "00:00:00.000'000"},
        {hours(1) + minutes(2) + seconds(3) + milliseconds(4) + microseconds(5),
         "01:02:03.004'005"},
        {minutes(59) + seconds(59) + microseconds(999999), "00:59:59.999'999"},
        {hours(100), "100:00:00.000'000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatElapsedTime(c.d), c.expected);
}

TEST_F(LogTest, ScopedTimerLabelIsCutAtItsLimit) {
    std::vector<std::string> seen;
    ASSERT_TRUE(LogSetCallback([&](std::string_view line) { seen.emplace_back(line); }));
    std::string longText(2000, 'y');
    {
        ScopedTimer timer("%s", longText.c_str());
        // The label is cut when the timer is built, and both logged lines carry the cut label.
        EXPECT_EQ(timer.label().size(), kMaxTimerLabel);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::string(kMaxTimerLabel, 'y'));
    EXPECT_EQ(seen[1].rfind("End " + std::string(kMaxTimerLabel, 'y') + " - ", 0), 0u);
    // An empty callback returns false.
    EXPECT_FALSE(LogSetCallback(nullptr));
}

TEST_F(LogTest, EightThreadsWriteWholeLines) {
    ASSERT_TRUE(LogOpen(log_.string()));
    LogSetElapsedPrefix(true);
    std::map<int, int> observed;
    ASSERT_TRUE(LogSetCallback([&](std::string_view) { ++observed[0]; }));
    // 8 × 1500 lines of over 200 bytes each give enough interleaving to tear any line that is not
    // written whole.
    constexpr int kThreads = 8, kLines = 1500;
    const std::string payload(200, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < kLines; ++i)
                LogMessage("thread %d line %d %s", t, i, payload.c_str());
        });
    }
    for (auto& th : threads)
        th.join();
    LogClose();

    auto lines = ReadLines(log_);
    // Every message line, plus the start and stop lines.
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines + 2));
    const std::regex line(R"(\d\d:\d\d:\d\d\.\d{3}'\d{3} - thread (\d) line (\d+) p{200})");
    std::vector<int> next(kThreads, 0);
    // Skips the first and last lines, which are the start and stop markers.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, line)) << "torn line " << i << ": " << lines[i];
        int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++) << "thread " << t;  // each thread's lines in order
    }
    // The callback saw each message exactly once.
    EXPECT_EQ(observed[0], kThreads * kLines);
}

TEST_F(LogTest, MessageBoxWithoutReporterLogsAndShowsOk) {
    test::ScriptedPrompt prompt;
    prompt.answers = {PromptAnswer::Ok};
    ASSERT_TRUE(LogOpen(log_.string()));
    // With no reporter, the box has only an OK button and shows the formatted text.
    EXPECT_EQ(LogMessageBox("Could not open file %s", "a.pdf"), PromptAnswer::Ok);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, "Could not open file a.pdf");
    EXPECT_EQ(prompt.asked[0].buttons, PromptButtons::Ok);
    // An exception's text is shown as it stands.
    prompt.answers = {PromptAnswer::Ok};
    ReportStdException(std::runtime_error("50% %s %1"));
    ReportStdException(std::runtime_error(""));  // empty: nothing shown
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[1].text, "50% %s %1");
    // A reporter that is not there is not offered.
    LogSetReporter((dir_ / "missing-reporter").string());
    LogMessageBox("x");
    EXPECT_EQ(prompt.asked.back().buttons, PromptButtons::Ok);
    LogClose();
    auto lines = ReadLines(log_);
    ASSERT_GE(lines.size(), 4u);
    // Each box is also logged with a MessageBox: prefix, and exception text is logged as it
    // stands.
    EXPECT_EQ(lines[1], "MessageBox: Could not open file a.pdf");
    EXPECT_EQ(lines[2], "MessageBox: 50% %s %1");
}

TEST_F(LogTest, MessageBoxOffersReportAndYesStartsTheReporter) {
    // The reporter writes its arguments to a file (renamed into place when complete).
    auto script = dir_ / "reporter.sh";
    test::WriteFileBytes(script,
                         "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/args.tmp\"\n"
                         "mv \"$d/args.tmp\" \"$d/args.txt\"\n");
    ::chmod(script.c_str(), 0755);
    test::ScriptedPrompt prompt;
    ASSERT_TRUE(LogOpen(log_.string()));
    LogSetReporter(script.string());
    LogSetApplicationName("Orvel PDF Creator Pro 6.3.0.467");
    // Extra files are passed to the reporter after the log.
    LogAddReportFile((dir_ / "ocr log.txt").string());

    prompt.answers = {PromptAnswer::No};
    EXPECT_EQ(LogMessageBox("Failed."), PromptAnswer::No);
    ASSERT_EQ(prompt.asked.size(), 1u);
    // With a working reporter, the question is appended and the box becomes Yes/No with an error
    // icon.
    EXPECT_EQ(prompt.asked[0].text, "Failed.\nDo you want to send an error report?");
    EXPECT_EQ(prompt.asked[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(prompt.asked[0].icon, PromptIcon::Error);
    EXPECT_TRUE(LogGetFilePath());  // No: nothing sent, the log goes on

    prompt.answers = {PromptAnswer::Yes};
    EXPECT_EQ(LogMessageBox("Failed again."), PromptAnswer::Yes);
    EXPECT_FALSE(LogGetFilePath());  // the reporter has the log now
    LogMessage("lost line");

    auto args = dir_ / "args.txt";
    for (int i = 0; i < 400 && !std::filesystem::exists(args); ++i)
        std::this_thread::sleep_for(50ms);
    auto lines = ReadLines(args);
    // Reporter arguments: the application name, /s, the log path, then each added report file.
    const std::vector<std::string> expected = {"Orvel PDF Creator Pro 6.3.0.467", "/s",
                                               log_.string(), (dir_ / "ocr log.txt").string()};
    EXPECT_EQ(lines, expected);
    auto log = test::ReadFileBytes(log_);
    EXPECT_NE(log.find("MessageBox: Failed again."), std::string::npos);
    // Before the hand-off, the log receives the box line and a memory block; nothing written after
    // that reaches it.
    EXPECT_NE(log.find("--- Memory info ---"), std::string::npos);
    EXPECT_EQ(log.find("lost line"), std::string::npos);
}

TEST_F(LogTest, ReporterThatDoesNotStartLeavesTheLogOpen) {
    ASSERT_TRUE(LogOpen(log_.string()));
    // SendErrorReport returns false with no reporter set and with one that does not exist, and the
    // log keeps its file in both cases.
    EXPECT_FALSE(SendErrorReport());  // no reporter
    LogSetReporter((dir_ / "missing-reporter").string());
    EXPECT_FALSE(SendErrorReport());
    EXPECT_EQ(LogGetFilePath(), log_.string());
    LogMessage("still written");
    LogClose();
    EXPECT_NE(test::ReadFileBytes(log_).find("still written"), std::string::npos);
}

TEST_F(LogTest, SystemInfoBlocksInOrder) {
    std::vector<std::string> seen;
    ASSERT_TRUE(LogSetCallback([&](std::string_view line) { seen.emplace_back(line); }));
    // DisplayInfo is supplied here so the display block has known numbers, and the source is reset
    // right after.
    LogSetDisplayInfoSource([] { return DisplayInfo{2, 1920, 1080, 3840, 1080, 24}; });
    LogSystemInfo();
    LogSetDisplayInfoSource(nullptr);
    std::vector<std::string> heads;
    for (const auto& l : seen)
        if (l.rfind("---", 0) == 0)
            heads.push_back(l);
    // The block headings appear in this order.
    const std::vector<std::string> expected = {"--- OS Version Info ---", "--- Processor info ---",
                                               "--- Display info ---", "--- Memory info ---"};
    EXPECT_EQ(heads, expected);
    auto has = [&](const std::string& s) {
        return std::find(seen.begin(), seen.end(), s) != seen.end();
    };
    EXPECT_TRUE(has("\tNumber of monitors: 2"));
    EXPECT_TRUE(has("\tScreen resolution: 1920x1080"));
    EXPECT_TRUE(has("\tVirtual resolution: 3840x1080"));
    EXPECT_TRUE(has("\tBits per pixel: 24"));
    seen.clear();
    // Code 2 gives the system text for that error, and 0 gives the Unknown error form with eight
    // hex digits and the decimal code.
    LogLastError(2);
    LogLastError(0);
    EXPECT_EQ(seen, (std::vector<std::string>{"Last Error: No such file or directory",
                                              "Unknown error: 00000000 (0)"}));
}

}  // namespace
}  // namespace orvel
