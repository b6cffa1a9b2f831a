// The real program as a user runs it, on an X server, driven from outside with xdotool:
// RTF chosen in the format combo and kept for the next start; started again with two PDF
// files on its command line, it converts them at once (command-line files need no click),
// its progress bar moves, and the completion dialog lists both files: opening each entry
// hands it to the desktop's default application (a recorder standing in for xdg-open), and
// one headless LibreOffice reads both RTF files back with their text.
//
// With no file chosen the preview shows the default document beside the program. The
// positions clicked are the skin's own, read from the same skin in this process.
//
// The same start-up with the scripted engine (orvel-fake-engine-program): a job in which
// every file fails ends with the completion dialog that shows the program's icon and opens
// nothing, its files stay listed, and the preview follows a click in the list; the window's
// keys work while the list has the focus and right after the start; closing while a job
// ignores the stop request ends the program after the stop's time limit, its state saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "core/text.h"
#include "tests/core/pdf_tools/pdf_tools_test_support.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_compare.h"
#include "ui/dialog_with_background.h"
#include "ui/main_window.h"
#include "ui/skin.h"
#include "ui/success_dialog.h"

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

// Waits until the desktop's opener has recorded `count` files: the program starts it apart
// for each file, and it writes its line a moment later.
void WaitForOpened(const fs::path& record, std::size_t count, int ms = 10'000) {
    QElapsedTimer t;
    t.start();
    const auto lines = [&record] {
        const std::string text = fs::exists(record) ? test::ReadFileBytes(record) : "";
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    while (lines() < count && t.elapsed() < ms)
        Pause(50);
}

void Keys(const XWindow& w, const std::vector<std::string>& keys) {
    Xdo({"windowfocus", w.id});
    Pause(100);
    for (const std::string& key : keys) {
        Xdo({"key", "--clearmodifiers", key});
        Pause(80);
    }
}

// A visible window whose title matches the pattern, waited for.
std::optional<std::string> WaitForTitle(const std::string& pattern, int ms = 10'000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        std::istringstream ids(Xdo({"search", "--onlyvisible", "--name", pattern}));
        if (std::string id; ids >> id)
            return id;
        Pause(100);
    }
    return std::nullopt;
}

bool TitleGone(const std::string& pattern, int ms = 10'000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (Xdo({"search", "--onlyvisible", "--name", pattern}).find_first_not_of(" \n") ==
            std::string::npos)
            return true;
        Pause(100);
    }
    return false;
}

bool Near(QRgb a, QRgb b, int tolerance = 40) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// True when the opaque pixels of the picture stand somewhere in the top-left part of shot.
bool ShowsPicture(const QImage& shot, const QImage& picture, int within = 120) {
    const QImage pic = picture.convertToFormat(QImage::Format_ARGB32);
    std::vector<QPoint> opaque;
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            if (qAlpha(pic.pixel(x, y)) == 255)
                opaque.emplace_back(x, y);
    if (opaque.empty())
        return false;
    const size_t allowedMisses = opaque.size() / 20;
    for (int oy = 0; oy + pic.height() <= shot.height() && oy <= within; ++oy)
        for (int ox = 0; ox + pic.width() <= shot.width() && ox <= within; ++ox) {
            size_t misses = 0;
            for (const QPoint& p : opaque)
                if (!Near(shot.pixel(ox + p.x(), oy + p.y()), pic.pixel(p)) &&
                    ++misses > allowedMisses)
                    break;
            if (misses <= allowedMisses)
                return true;
        }
    return false;
}

// A PDF whose pages are filled each with its own colour, so the preview's middle shows
// which page of which file it draws.
void WriteColouredPdf(const std::filesystem::path& path, const std::vector<QRgb>& pages) {
    test::PdfBuilder pdf;
    for (QRgb c : pages) {
        char fill[96];
        std::snprintf(fill, sizeof fill, "%.3f %.3f %.3f rg 0 0 612 792 re f", qRed(c) / 255.0,
                      qGreen(c) / 255.0, qBlue(c) / 255.0);
        pdf.addPage(fill);
    }
    pdf.save(path);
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

    // Starts the program (or the one with the scripted engine); ends it at the end of the
    // test when it is still running.
    QProcess& Start(const QStringList& args, const char* program = ORVEL_MAIN_PROGRAM) {
        program_ = std::make_unique<QProcess>();
        program_->setProcessEnvironment(env_);
        program_->setProcessChannelMode(QProcess::ForwardedChannels);
        program_->start(QString::fromUtf8(program), args);
        EXPECT_TRUE(program_->waitForStarted(10'000));
        return *program_;
    }
    QProcess& StartScripted(const QStringList& args) {
        return Start(args, ORVEL_FAKE_ENGINE_PROGRAM);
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
    // The middle of the preview pane on the Converter tab.
    QRgb PreviewMiddle(const XWindow& main) const {
        const QRect pane = skin_.LayoutRect(kPreview, 0);
        return Grab(main, pane).pixel(pane.width() / 2, pane.height() / 2);
    }
    // Waits for the preview's middle to show the colour; the colour shown at the end.
    QRgb WaitForPreview(const XWindow& main, QRgb expected, int ms = 5'000) const {
        QElapsedTimer t;
        t.start();
        QRgb shown = PreviewMiddle(main);
        while (!Near(shown, expected) && t.elapsed() < ms) {
            Pause(100);
            shown = PreviewMiddle(main);
        }
        return shown;
    }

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
    // Grabbed once the page is drawn: on a loaded machine the first picture may come while
    // the preview is still being painted. The first start's hint to add files (a balloon
    // with a pale yellow fill) may also come only after the click on the tab, which would
    // have closed it, and stand over the preview: another click on the tab closes it.
    constexpr QRgb kBalloonFill = qRgb(0xFF, 0xFF, 0xE8);
    QImage shown = Grab(*main, pane);
    QElapsedTimer painted;
    painted.start();
    while (!shown.isNull() &&
           shown.pixel(pane.width() / 2, pane.height() / 2) != qRgb(255, 255, 255) &&
           painted.elapsed() < 5'000) {
        if (shown.pixel(pane.width() / 2, pane.height() / 2) == kBalloonFill)
            Click(*main, Centre(kTabFromPdf, 1));
        Pause(100);
        shown = Grab(*main, pane);
    }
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

    // Open File on the first entry, then on the second (each once the opener has recorded
    // the one before, as two openers started together may write in either order); then
    // close the dialog and the window (Esc while idle).
    Keys(*done, {"alt+o"});
    WaitForOpened(dir_ / "opened.txt", 1);
    Keys(*done, {"Down", "alt+o"});
    WaitForOpened(dir_ / "opened.txt", 2);
    Keys(*done, {"Escape"});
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

std::string ColourName(QRgb c) {
    return QColor(c).name().toStdString();
}

// The program with the scripted engine (its own CTest entry: it needs no LibreOffice).
class ScriptedProgramOnScreen : public ProgramOnScreen {
protected:
    // A and F open their choosers (each closed again with Escape), then Escape closes the
    // window and the program ends.
    void ExpectChoosersOnKeysThenCloseOnEscape(const XWindow& main) {
        for (const auto& [key, title] : {std::pair{"a", "Select files to convert"},
                                         std::pair{"f", "Select an output folder"}}) {
            Keys(main, {key});
            std::optional<std::string> chooser = WaitForTitle(title, 5'000);
            ASSERT_TRUE(chooser) << key << " opened no chooser";
            Keys(XWindow{*chooser, {}}, {"Escape"});
            EXPECT_TRUE(TitleGone(title)) << title;
        }
        Keys(main, {"Escape"});
        EXPECT_TRUE(Ended()) << "the window did not close on Esc";
    }
};

// Every file of the job fails: each failure is told, then the completion dialog says so
// with the program's icon (no success mark) and opens nothing; the files stay listed, and
// the preview follows a click on the other file. While the list has the focus, the
// window's keys act (End and Home turn pages, R removes the selected file, A and F open
// their choosers) instead of the list's own key handling.
TEST_F(ScriptedProgramOnScreen, AJobThatConvertsNothingThenThePreviewAndKeysFollowTheList) {
    const QRgb red = qRgb(220, 30, 30), blue = qRgb(30, 40, 220);
    const QRgb green = qRgb(30, 170, 60), yellow = qRgb(235, 200, 30);
    const fs::path first = dir_ / "in" / "first-fails.pdf",
                   second = dir_ / "in" / "second-fails.pdf";
    WriteColouredPdf(first, {red, blue});
    WriteColouredPdf(second, {green, yellow});

    StartScripted({Q(first), Q(second)});
    std::optional<XWindow> main = MainWindow();
    ASSERT_TRUE(main) << "no main window";
    const QSize completionSize = CSuccessDlg().size();
    std::optional<XWindow> done;
    std::map<std::string, qint64> told;  // each failure's message box: when Return was sent
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 60'000) {
        for (const XWindow& w : VisibleWindows()) {
            if (w.size == main->size)
                continue;
            if (w.size == completionSize) {
                done = w;
                break;
            }
            // Sent again when the box is still up a while later (it was not ready for keys).
            auto it = told.find(w.id);
            if (it == told.end() || t.elapsed() - it->second > 2'000) {
                told[w.id] = t.elapsed();
                Keys(w, {"Return"});
            }
        }
        Pause(100);
    }
    ASSERT_TRUE(done) << "no completion dialog";
    EXPECT_EQ(told.size(), 2u) << "each failed file is told once";
    Pause(300);
    const QImage icon = SkinPicture(QStringLiteral("program")).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(ShowsPicture(Grab(*done, QRect(QPoint(0, 0), done->size)), icon))
        << "the completion dialog does not show the program's icon";
    // Nothing was made: Open File does nothing; Esc closes the dialog.
    Keys(*done, {"alt+o", "Return"});
    Pause(500);
    EXPECT_FALSE(fs::exists(dir_ / "opened.txt")) << test::ReadFileBytes(dir_ / "opened.txt");
    Keys(*done, {"Escape"});
    for (int i = 0; i < 50 && VisibleWindows().size() > 1; ++i)
        Pause(100);
    ASSERT_EQ(VisibleWindows().size(), 1u);

    // Both files stay listed, the first selected and shown.
    EXPECT_TRUE(Near(WaitForPreview(*main, red), red)) << ColourName(PreviewMiddle(*main));
    const QRect list = skin_.LayoutRect(kConverterList, 0);
    Click(*main, list.topLeft() + QPoint(60, CNiceListBox::kItemHeight * 3 / 2));
    EXPECT_TRUE(Near(WaitForPreview(*main, green), green))
        << "the preview did not follow the click: " << ColourName(PreviewMiddle(*main));

    // The list has the focus: the window's keys act first.
    Keys(*main, {"End"});
    EXPECT_TRUE(Near(WaitForPreview(*main, yellow), yellow))
        << "End did not go to the last page: " << ColourName(PreviewMiddle(*main));
    Keys(*main, {"Home"});
    EXPECT_TRUE(Near(WaitForPreview(*main, green), green)) << ColourName(PreviewMiddle(*main));
    Keys(*main, {"r"});  // Remove File: the first file is left, selected and shown
    EXPECT_TRUE(Near(WaitForPreview(*main, red), red))
        << "R did not remove the selected file: " << ColourName(PreviewMiddle(*main));
    ExpectChoosersOnKeysThenCloseOnEscape(*main);
}

// Right after the start, before anything was clicked, A and F open their choosers.
TEST_F(ScriptedProgramOnScreen, KeysWorkRightAfterTheStart) {
    StartScripted({});
    std::optional<XWindow> main = MainWindow();
    ASSERT_TRUE(main) << "no main window";
    ExpectChoosersOnKeysThenCloseOnEscape(*main);
}

// Closing while the job's worker ignores the stop request: the window closes after the
// time limit without waiting for the worker, and the program ends normally, its state
// saved.
TEST_F(ScriptedProgramOnScreen, ClosingWhileAWorkerIgnoresTheStopEndsAfterTheTimeLimit) {
    const fs::path stubborn = dir_ / "in" / "stubborn.pdf";
    WriteColouredPdf(stubborn, {qRgb(200, 200, 200)});
    StartScripted({Q(stubborn)});
    std::optional<XWindow> main = MainWindow();
    ASSERT_TRUE(main) << "no main window";
    Pause(1'500);  // the command-line file is being converted
    Keys(*main, {"Escape"});
    std::optional<XWindow> question =
        WaitForWindow([&](const XWindow& w) { return w.size != main->size; }, 10'000);
    ASSERT_TRUE(question) << "no question before closing during a job";
    Keys(*question, {"Return"});  // "Do you really want to quit?": Yes
    QElapsedTimer t;
    t.start();
    const bool ended = Ended(30'000);
    const qint64 elapsed = t.elapsed();
    ASSERT_TRUE(ended) << "the program did not end (" << elapsed << " ms)";
    EXPECT_GE(elapsed, COrvelPdfConverterDlg::kQuitTimeoutMs - 1'000)
        << "closed before the stopped job's time limit";
    EXPECT_LE(elapsed, COrvelPdfConverterDlg::kQuitTimeoutMs + 8'000);
    // The window's state was saved on the way out.
    std::string saved;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "config"))
        if (entry.is_regular_file())
            saved += test::ReadFileBytes(entry.path());
    EXPECT_NE(saved.find("\"ShowConvertTooltipBalloon\" 0"), std::string::npos) << saved;
}

}  // namespace
}  // namespace orvel::ui
