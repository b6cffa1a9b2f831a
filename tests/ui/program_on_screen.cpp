// The real program as a user runs it, on an X server, driven from outside with xdotool:
// RTF chosen in the format combo and kept for the next start; started again with two PDF
// files on its command line, it converts them at once (command-line files need no click),
// its progress bar moves, and the completion dialog lists both files: opening each entry
// hands it to the desktop's default application (a recorder standing in for xdg-open), and
// one headless LibreOffice reads both RTF files back with their text.
//
// With no file chosen the preview shows the default document beside the program. The
// positions clicked are the skin's own, read from the same skin in this process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <filesystem>
#include <set>
#include <sstream>

#include "core/text.h"
#include "tests/core/pdf_tools/pdf_tools_test_support.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_compare.h"
#include "ui/dialog_with_background.h"

namespace orvel::ui {
namespace {

namespace fs = std::filesystem;
using namespace skin_id;

std::string Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunCommand(argv, 30).output;
}

struct XWindow {
    std::string id;
    QSize size;
};

// The program's visible windows (every window on this test's private display is its).
std::vector<XWindow> VisibleWindows() {
    std::vector<XWindow> out;
    std::istringstream ids(Xdo({"search", "--onlyvisible", "--name", kProductName}));
    for (std::string id; ids >> id;) {
        int w = 0, h = 0;
        std::istringstream shell(Xdo({"getwindowgeometry", "--shell", id}));
        for (std::string line; std::getline(shell, line);) {
            if (line.rfind("WIDTH=", 0) == 0)
                w = std::stoi(line.substr(6));
            if (line.rfind("HEIGHT=", 0) == 0)
                h = std::stoi(line.substr(7));
        }
        out.push_back({id, {w, h}});
    }
    return out;
}

void Pause(int ms) {
    test::Settle(ms);
}

// Waits for a visible window of the program that pick accepts.
std::optional<XWindow> WaitForWindow(const std::function<bool(const XWindow&)>& pick,
                                     int ms = 60'000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        for (const XWindow& w : VisibleWindows())
            if (pick(w))
                return w;
        Pause(100);
    }
    return std::nullopt;
}

void Click(const XWindow& w, QPoint at) {
    Xdo({"mousemove", "--window", w.id, std::to_string(at.x()), std::to_string(at.y()), "click",
         "1"});
    Pause(200);
}

QImage Grab(const XWindow& w, const QRect& r) {
    return QApplication::primaryScreen()
        ->grabWindow(WId(std::stoul(w.id)), r.x(), r.y(), r.width(), r.height())
        .toImage();
}

void Keys(const XWindow& w, const std::vector<std::string>& keys) {
    Xdo({"windowfocus", w.id});
    Pause(100);
    for (const std::string& key : keys) {
        Xdo({"key", "--clearmodifiers", key});
        Pause(80);
    }
}

class ProgramOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::StartXApplication("test_ui_program"); }

    void SetUp() override {
        for (const char* d : {"home/Documents", "config", "data", "cache", "bin", "in", "tmp"})
            fs::create_directories(dir_ / d);
        // The desktop's "open with the default application", recorded.
        const fs::path opener = dir_ / "bin" / "xdg-open";
        test::WriteFileBytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$ORVEL_OPENED\"\n");
        fs::permissions(opener, fs::perms::owner_all);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("HOME", Q(dir_ / "home"));
        env_.insert("XDG_CONFIG_HOME", Q(dir_ / "config"));
        env_.insert("XDG_DATA_HOME", Q(dir_ / "data"));
        env_.insert("XDG_CACHE_HOME", Q(dir_ / "cache"));
        env_.insert("PATH", Q(dir_ / "bin") + ":" + env_.value("PATH"));
        env_.insert("ORVEL_OPENED", Q(dir_ / "opened.txt"));
        env_.insert("QT_QPA_PLATFORM", "xcb");
        // The printer agent the window starts lives in this test's session folder and ends
        // when the folder goes.
        env_.insert("TMPDIR", Q(dir_ / "tmp"));
        env_.remove("XDG_RUNTIME_DIR");
    }
    static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

    // Starts the program; ends it at the end of the test when it is still running.
    QProcess& Start(const QStringList& args) {
        program_ = std::make_unique<QProcess>();
        program_->setProcessEnvironment(env_);
        program_->setProcessChannelMode(QProcess::ForwardedChannels);
        program_->start(QStringLiteral(ORVEL_MAIN_PROGRAM), args);
        EXPECT_TRUE(program_->waitForStarted(10'000));
        return *program_;
    }
    bool Ended(int ms = 20'000) {
        QElapsedTimer t;
        t.start();
        while (program_->state() != QProcess::NotRunning && t.elapsed() < ms) {
            program_->waitForFinished(50);
            Pause(10);
        }
        return program_->state() == QProcess::NotRunning && program_->exitCode() == 0;
    }
    void TearDown() override {
        if (program_ && program_->state() != QProcess::NotRunning) {
            program_->kill();
            program_->waitForFinished(5'000);
        }
    }

    std::optional<XWindow> MainWindow() {
        return WaitForWindow([&](const XWindow& w) { return w.size == skin_.size(); });
    }
    QPoint Centre(int button, int tab) const { return skin_.Button(button)->TabRect(tab).center(); }

    test::TempDir dir_;
    QProcessEnvironment env_;
    std::unique_ptr<QProcess> program_;
    CDialogWithBackground skin_;  // never shown: its table gives the places
};

TEST_F(ProgramOnScreen, CommandLineFilesConvertToTheChosenFormatAndOpenFromTheDialog) {
    test::WriteNumberedPdf(dir_ / "in" / "alpha.pdf", "Alpha", 200);
    test::WriteNumberedPdf(dir_ / "in" / "beta.pdf", "Beta", 200);

    // First start, no files: RTF chosen in the Converter tab's combo, then closed.
    Start({});
    std::optional<XWindow> main = MainWindow();
    ASSERT_TRUE(main) << "no main window";
    Click(*main, Centre(kTabFromPdf, 1));
    // No file chosen: the preview shows the default document beside the program (a white
    // page on the grey ground).
    const QRect pane = skin_.LayoutRect(kPreview, 0);
    const QImage shown = Grab(*main, pane);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixel(2, 2), qRgb(128, 128, 128));
    EXPECT_EQ(shown.pixel(pane.width() / 2, pane.height() / 2), qRgb(255, 255, 255));
    const QRect combo = skin_.LayoutRect(kFormatCombo, 0);
    Click(*main, combo.topLeft() + QPoint(120, combo.height() / 2));  // the line opens the list
    Keys(*main, {"Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Down", "Down", "Return"});
    Click(*main, Centre(kClose, 0));
    ASSERT_TRUE(Ended()) << "the first run did not end by its close button";

    // Second start with two PDFs: converted without a click. Pages laid out on one thread:
    // on every core, both files may be done between two pictures of a loaded machine.
    env_.insert("ORVEL_PAGE_THREADS", "1");
    Start({Q(dir_ / "in" / "alpha.pdf"), Q(dir_ / "in" / "beta.pdf")});
    main = MainWindow();
    ASSERT_TRUE(main);
    const QRect bar = skin_.LayoutRect(kProgress, 0);
    std::vector<QImage> samples;
    std::optional<XWindow> done;
    QElapsedTimer t, sinceLook;
    t.start();
    sinceLook.start();
    while (!done && t.elapsed() < 120'000) {
        samples.push_back(Grab(*main, bar));
        // Looking for the dialog takes a few programs' runs: not at every picture.
        if (sinceLook.elapsed() > 300) {
            for (const XWindow& w : VisibleWindows())
                if (w.size != main->size)
                    done = w;
            sinceLook.restart();
        }
        Pause(10);
    }
    ASSERT_TRUE(done) << "no completion dialog";
    Pause(300);
    // The bar's fill: columns of its middle row that differ from the bar at rest.
    const QImage rest = Grab(*main, bar);
    std::set<int> fills;
    for (const QImage& s : samples) {
        int fill = 0;
        for (int x = 0; x < s.width() && x < rest.width(); ++x)
            fill += s.pixel(x, s.height() / 2) != rest.pixel(x, rest.height() / 2);
        if (fill > 0)
            fills.insert(fill);
    }
    EXPECT_GE(fills.size(), 2u) << "the progress bar did not move (" << samples.size()
                                << " pictures)";

    // Open File on the first entry, then on the second; then close the dialog and the
    // window (Esc while idle).
    Keys(*done, {"alt+o", "Down", "alt+o", "Escape"});
    for (int i = 0; i < 50 && VisibleWindows().size() > 1; ++i)
        Pause(100);
    Keys(*main, {"Escape"});
    EXPECT_TRUE(Ended()) << "the window did not close on Esc";

    std::vector<fs::path> opened;
    {
        std::istringstream lines(test::ReadFileBytes(dir_ / "opened.txt"));
        for (std::string line; std::getline(lines, line);)
            opened.emplace_back(line);
    }
    ASSERT_EQ(opened.size(), 2u) << test::ReadFileBytes(dir_ / "opened.txt");
    EXPECT_EQ(opened[0].filename(), "alpha.rtf");
    EXPECT_EQ(opened[1].filename(), "beta.rtf");

    // One LibreOffice, its own profile, reads both.
    test::TempDir profile;
    const fs::path text = dir_ / "text";
    const test::CommandResult office =
        test::RunCommand({"soffice", "-env:UserInstallation=file://" + profile.path().string(),
                          "--headless", "--norestore", "--convert-to", "txt:Text (encoded):UTF8",
                          "--outdir", text.string(), opened[0].string(), opened[1].string()},
                         240);
    ASSERT_EQ(office.exitCode, 0) << office.output;
    const std::string alpha = test::ReadFileBytes(text / "alpha.txt");
    const std::string beta = test::ReadFileBytes(text / "beta.txt");
    for (const char* word : {"Alpha1", "Alpha60", "Alpha120"})
        EXPECT_NE(alpha.find(word), std::string::npos) << word << " missing";
    for (const char* word : {"Beta1", "Beta120"})
        EXPECT_NE(beta.find(word), std::string::npos) << word << " missing";
}

}  // namespace
}  // namespace orvel::ui
