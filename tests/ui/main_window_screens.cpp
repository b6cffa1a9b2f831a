// The main window as a user drives it, on a real X server: files handed over as from the
// command line and converted without a click, a format chosen and Convert pressed, a
// damaged file left in the list, closing during a conversion, the PDF Tools tab's dialogs,
// the Creator tab printing a picture through Helper, the outside tools without their
// library, the preview against pdftoppm's drawing of the same page, and each tab's looks
// against its reference picture. Outputs are read back with unrtf and pdftotext.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/conversion_engine.h"
#include "core/document_engine.h"
#include "core/password.h"
#include "core/tasks.h"
#include "platform/image/codec.h"
#include "platform/printer/printer_dc.h"
#include "tests/core/core_test_env.h"
#include "tests/core/fake_engine.h"
#include "tests/core/pdf_tools/pdf_tools_test_support.h"
#include "tests/platform/pdf/render_compare.h"
#include "tests/ui/screen_compare.h"
#include "tests/ui/stubbed_desktop.h"
#include "tests/ui/ui_test_app.h"
#include "ui/balloon.h"
#include "ui/format_combo.h"
#include "ui/main_window.h"
#include "ui/password_dialog.h"
#include "ui/pdf_preview_ctrl.h"
#include "ui/pdf_tools_base_dialog.h"
#include "ui/pdf_tools_dialogs.h"
#include "ui/progress_bar.h"

namespace orvel::ui {
namespace {

namespace fs = std::filesystem;
using namespace skin_id;

// Runs the event loop until done() or the time is up.
bool WaitFor(const std::function<bool()>& done, int ms = 60'000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::string UnrtfText(const fs::path& rtf) {
    return test::RunCommand({"unrtf", "--text", rtf.string()}).output;
}

class MainWindowOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::StartXApplication("test_ui_main_window");
        test::StartWindowManager();
        SetConversionEngine(&engine::DocumentEngine());
    }
    void SetUp() override {
        test::WriteNumberedPdf(dir_ / "alpha.pdf", "Alpha", 2);
        test::WriteNumberedPdf(dir_ / "beta.pdf", "Beta", 1);
        test::WriteFileBytes(dir_ / "damaged.pdf", "%PDF-1.4\nnot a pdf at all\n");
        fs::create_directory(dir_ / "out");
    }
    // A window with its output folders in the test's folder, shown and started.
    std::unique_ptr<COrvelPdfConverterDlg> Open(const std::vector<std::string>& files = {},
                                                int format = kFormatRtf) {
        auto w = std::make_unique<COrvelPdfConverterDlg>();
        w->TabState(0).outputFolder = (dir_ / "out").string();
        w->TabState(1).outputFolder = (dir_ / "out").string();
        w->settings()[Setting::OutputFormat] = format;
        w->AddFiles(files);
        w->show();
        test::Settle(50);
        // The start's idle steps are done: files added from here on are not converted by
        // themselves.
        EXPECT_TRUE(WaitFor([&] { return !w->AutoConvertPending(); }, 10'000));
        return w;
    }
    std::string In(const char* name) const { return (dir_ / name).string(); }
    fs::path Out(const char* name) const { return dir_ / "out" / name; }

    test::IsolatedHome home_;
    test::ScriptedPrompt prompt_;
    test::TempDir dir_;
};

TEST_F(MainWindowOnScreen, CommandLineFilesAreConvertedOnceWithoutAClick) {
    auto w = Open({In("alpha.pdf"), In("beta.pdf")});
    EXPECT_EQ(w->CurrentTab(), 0);  // only PDFs: the Converter tab
    ASSERT_TRUE(WaitFor([&] { return !prompt_.completions.empty() && !w->JobsRunning(); }));
    ASSERT_EQ(prompt_.completions.size(), 1u);
    EXPECT_EQ(prompt_.completions[0].first, "2 files were converted");
    EXPECT_EQ(prompt_.completions[0].second,
              (std::vector<std::string>{Out("alpha.rtf").string(), Out("beta.rtf").string()}));
    const std::string alpha = UnrtfText(Out("alpha.rtf"));
    EXPECT_NE(alpha.find("Alpha1"), std::string::npos) << alpha;
    EXPECT_NE(alpha.find("Alpha2"), std::string::npos) << alpha;
    EXPECT_NE(UnrtfText(Out("beta.rtf")).find("Beta1"), std::string::npos);
    // Done files leave the list; the window is idle again.
    EXPECT_TRUE(w->TabState(0).files.empty());
    EXPECT_FALSE(w->Busy());
    EXPECT_EQ(w->Label(kStatus)->text(), QStringLiteral("Ready."));
    test::Settle(300);
    EXPECT_EQ(prompt_.completions.size(), 1u);  // converted once
}

// Records what the preview shows when the completion dialog comes up (a modal dialog, under
// which the window's idle work waits).
class PreviewAtCompletion : public test::ScriptedPrompt {
public:
    explicit PreviewAtCompletion(const COrvelPdfConverterDlg* window) : window_(window) {}
    void ShowConversionComplete(const std::vector<std::string>& files, bool front) override {
        shown.push_back(window_->preview()->IsDefaultShown() ? "default" : "a file");
        test::ScriptedPrompt::ShowConversionComplete(files, front);
    }
    std::vector<std::string> shown;

private:
    const COrvelPdfConverterDlg* window_;
};

// The job emptied the list: the preview shows the default document, already when the
// completion dialog comes up.
TEST_F(MainWindowOnScreen, PreviewFollowsTheListAJobEmptied) {
    auto w = Open({}, kFormatTxt);
    PreviewAtCompletion prompt(w.get());
    w->AddFiles({In("alpha.pdf")});
    ASSERT_TRUE(w->preview()->IsShowing(In("alpha.pdf")));
    w->Button(kConvert)->click();
    ASSERT_TRUE(WaitFor([&] { return !prompt.shown.empty() && !w->JobsRunning(); }));
    EXPECT_EQ(prompt.shown, std::vector<std::string>{"default"});
    EXPECT_TRUE(w->preview()->IsDefaultShown());
}

TEST_F(MainWindowOnScreen, ConvertButtonUsesTheChosenFormatAndKeepsFailedFiles) {
    auto w = Open({}, kFormatDoc);
    EXPECT_EQ(w->CurrentTab(), 1);  // no files: the Creator tab
    // Files of both kinds: each to its own tab, the tab stays.
    w->AddFiles({In("beta.pdf"), In("damaged.pdf"), In("notes.txt")});
    EXPECT_EQ(w->CurrentTab(), 1);
    w->Button(kTabFromPdf)->click();
    ASSERT_EQ(w->CurrentTab(), 0);
    EXPECT_EQ(w->List(kConverterList)->count(), 2);
    // The unreadable text file was left out of the Creator tab.
    EXPECT_TRUE(w->TabState(1).files.empty());

    // RTF chosen in the combo, as the drop-down's choice does it.
    w->formatCombo()->SetCurSel(kFormatRtf);
    emit w->formatCombo()->itemChosen(kFormatRtf);
    EXPECT_EQ(w->settings().outputFormat(), kFormatRtf);
    w->Button(kConvert)->click();
    EXPECT_TRUE(w->Busy());
    ASSERT_TRUE(WaitFor([&] { return !prompt_.completions.empty() && !w->JobsRunning(); }));
    EXPECT_EQ(prompt_.completions[0].first, "1 file was converted");
    EXPECT_EQ(prompt_.completions[0].second, std::vector<std::string>{Out("beta.rtf").string()});
    EXPECT_NE(UnrtfText(Out("beta.rtf")).find("Beta1"), std::string::npos);
    // The damaged file stays for another try, with the reason told; no output stands for it.
    EXPECT_EQ(w->TabState(0).files, std::vector<std::string>{In("damaged.pdf")});
    EXPECT_FALSE(fs::exists(Out("damaged.rtf")));
    EXPECT_FALSE(prompt_.asked.empty());
}

TEST_F(MainWindowOnScreen, ClosingDuringAConversionStopsItAndLeavesNoPartialOutput) {
    test::WriteNumberedPdf(dir_ / "long.pdf", "Long", 400);
    auto w = Open();
    w->AddFiles({In("long.pdf")});
    prompt_.answers = {PromptAnswer::Yes};  // "Do you really want to quit?"
    w->Button(kConvert)->click();
    ASSERT_TRUE(w->JobsRunning());
    w->Button(kClose)->click();
    ASSERT_TRUE(WaitFor([&] { return !w->isVisible(); }, 20'000));
    EXPECT_FALSE(w->JobsRunning());
    ASSERT_FALSE(prompt_.asked.empty());
    EXPECT_EQ(prompt_.asked.back().text, "Do you really want to quit?");
    EXPECT_TRUE(prompt_.completions.empty());
    // Stopped: no output at all, or (when it was faster than the click) a whole one.
    for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
        EXPECT_EQ(entry.path().filename(), "long.rtf") << "left behind: " << entry.path();
        EXPECT_NE(UnrtfText(entry.path()).find("Long400"), std::string::npos);
    }
}

// A tool job leaves Convert alone (no busy state) but counts for closing: the window asks,
// stops the job and waits for its worker; every piece left behind is a whole file.
TEST_F(MainWindowOnScreen, ClosingDuringAToolJobStopsItAndWaits) {
    test::WriteNumberedPdf(dir_ / "big.pdf", "B", 1500);
    fs::create_directory(dir_ / "parts");
    auto w = Open();
    w->Button(kTabTools)->click();
    test::WhenModal([&](QWidget* modal) {
        auto* split = qobject_cast<CPdfToolsSplit*>(modal);
        ASSERT_NE(split, nullptr);
        split->inputEdit()->setText(QString::fromStdString(In("big.pdf")));
        split->sameFolderCheck()->setChecked(false);
        split->folderEdit()->setText(QString::fromStdString((dir_ / "parts").string()));
        split->modeRadio(kSplitEveryN)->click();
        split->pagesPerFileField()->setValue(1);
        split->okButton()->click();
    });
    w->Button(kSplit)->click();
    ASSERT_TRUE(w->JobsRunning());
    EXPECT_FALSE(w->Busy());
    prompt_.answers = {PromptAnswer::Yes};  // "Do you really want to quit?"
    w->Button(kClose)->click();
    ASSERT_TRUE(WaitFor([&] { return !w->isVisible(); }, 20'000));
    EXPECT_FALSE(w->JobsRunning());
    ASSERT_FALSE(prompt_.asked.empty());
    EXPECT_EQ(prompt_.asked.front().text, "Do you really want to quit?");
    // Stopped before the end; the pieces written are whole PDFs.
    std::vector<fs::path> parts;
    for (const auto& entry : fs::directory_iterator(dir_ / "parts"))
        parts.push_back(entry.path());
    EXPECT_LT(parts.size(), 1500u);
    for (const fs::path& part : parts) {
        ASSERT_EQ(part.extension(), ".pdf") << part;
        EXPECT_EQ(part.filename().string().rfind("big_page[", 0), 0u) << part;
    }
    if (!parts.empty()) {
        EXPECT_EQ(test::QpdfPages(*std::max_element(parts.begin(), parts.end())), 1);
    }
}

// A worker that does not look at the stop request: the window goes without waiting for it,
// and what the worker reports once it goes on reaches nothing of the window.
TEST_F(MainWindowOnScreen, AWorkerThatIgnoresTheStopIsNotWaitedFor) {
    {
        test::FakeEngine fake;  // this test's engine; the document engine again afterwards
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::atomic<bool> converting = false;
        fake.files[In("alpha.pdf")].onConvert = [&] {
            converting = true;
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        };
        auto letGo = [&] {
            {
                std::lock_guard lock(mutex);
                release = true;
            }
            released.notify_all();
        };
        // A window that waited for the worker would wait for ever: this lets it go in time.
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (!released.wait_for(lock, std::chrono::seconds(20), [&] { return release; })) {
                release = true;
                released.notify_all();
            }
        });

        auto w = Open({}, kFormatRtf);
        w->AddFiles({In("alpha.pdf")});
        w->Button(kConvert)->click();
        ASSERT_TRUE(WaitFor([&] { return converting.load(); }, 20'000));
        QElapsedTimer t;
        t.start();
        w.reset();
        const qint64 closing = t.elapsed();
        letGo();
        watchdog.join();
        EXPECT_LT(closing, 2'000) << "the window waited for the worker";
        ASSERT_TRUE(WaitFor([] { return WorkerThread::DetachedRunning() == 0; }, 20'000));
        QApplication::processEvents();
        EXPECT_TRUE(prompt_.completions.empty());
    }
    SetConversionEngine(&engine::DocumentEngine());
}

// A tool job reports its pages on the bar of the file tabs; once it is done that bar is back
// at rest, not left full beside "Not started.".
TEST_F(MainWindowOnScreen, AToolJobLeavesTheProgressBarAtRest) {
    GetStopFlag() = false;  // a window closed during a job before this one left it set
    auto w = Open();
    w->Button(kTabTools)->click();
    test::WhenModal([&](QWidget* modal) {
        auto* split = qobject_cast<CPdfToolsSplit*>(modal);
        ASSERT_NE(split, nullptr);
        split->inputEdit()->setText(QString::fromStdString(In("alpha.pdf")));
        split->sameFolderCheck()->setChecked(false);
        split->folderEdit()->setText(QString::fromStdString((dir_ / "out").string()));
        split->modeRadio(kSplitEveryN)->click();
        split->pagesPerFileField()->setValue(1);
        split->okButton()->click();
    });
    w->Button(kSplit)->click();
    ASSERT_TRUE(WaitFor([&] { return !prompt_.completions.empty() && !w->JobsRunning(); }));
    EXPECT_EQ(prompt_.completions[0].second.size(), 2u);
    w->Button(kTabFromPdf)->click();
    auto* bar = qobject_cast<COrvelProgressBar*>(w->Control(kProgress));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->split(), 0);
    EXPECT_EQ(w->Label(kStatus)->text(), QStringLiteral("Not started."));
}

TEST_F(MainWindowOnScreen, ToolsTabOpensEachToolDialog) {
    auto w = Open();
    w->Button(kTabTools)->click();
    ASSERT_EQ(w->CurrentTab(), 2);
    for (int id : {kMerge, kSplit, kPasswords, kInsert, kExtract, kDelete}) {
        QString title;
        test::WhenModal([&](QWidget* dialog) {
            title = dialog->windowTitle();
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        });
        w->Button(id)->click();
        EXPECT_FALSE(title.isEmpty()) << "no dialog for button " << id;
    }
    EXPECT_FALSE(w->JobsRunning());  // every dialog cancelled: no job
}

TEST_F(MainWindowOnScreen, CreatorTabPrintsAPictureToPdf) {
    test::ScopedEnv env;
    env.Unset("XDG_RUNTIME_DIR");  // the print pipes live in the test's own folder
    env.Set("PAPERSIZE", "a4");
    printer::SetSpoolHelperProgram(ORVEL_HELPER);
    // Left half red, right half blue.
    image::Image picture(64, 48, 24);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture.SetPixelColor(x, y, x < 32 ? image::MakeRgb(220, 20, 20)
                                               : image::MakeRgb(20, 20, 220));
    image::WriteFileAtomically(dir_ / "page.png", image::Encode(picture, image::Format::kPng));

    auto w = Open();
    w->AddFiles({In("page.png")});
    ASSERT_EQ(w->CurrentTab(), 1);
    w->Button(kConvert)->click();
    EXPECT_TRUE(w->Busy());
    ASSERT_TRUE(WaitFor([&] { return !prompt_.completions.empty() && !w->JobsRunning(); }));
    printer::SetSpoolHelperProgram({});
    EXPECT_TRUE(prompt_.asked.empty());
    EXPECT_EQ(prompt_.completions[0].first, "1 file was converted");
    EXPECT_EQ(prompt_.completions[0].second, std::vector<std::string>{Out("page.pdf").string()});
    EXPECT_TRUE(w->TabState(1).files.empty());  // printed: it leaves the list
    EXPECT_FALSE(w->Busy());
    EXPECT_EQ(w->Label(kStatus)->text(), QStringLiteral("Ready."));

    // The page has the picture's shape and shows its two halves.
    ASSERT_EQ(test::RunCommand({"pdftoppm", "-scale-to-x", "64", "-scale-to-y", "48", "-png",
                                "-singlefile", Out("page.pdf").string(),
                                (dir_ / "page-render").string()})
                  .exitCode,
              0);
    const image::Image page = image::Decode(image::ReadFile(dir_ / "page-render.png"));
    for (auto [x, expected] : {std::pair{8, image::MakeRgb(220, 20, 20)},
                               std::pair{56, image::MakeRgb(20, 20, 220)}}) {
        const image::RgbQuad got = page.GetPixelColor(x, 24);
        EXPECT_NEAR(got.red, expected.red, 24) << x;
        EXPECT_NEAR(got.blue, expected.blue, 24) << x;
    }
    const std::string info = test::RunCommand({"pdfinfo", Out("page.pdf").string()}).output;
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       595.32 x 446.4 pts"), std::string::npos)
        << info;  // A4's width, the picture's 4:3 shape
}

// The settings button's sheets on both file tabs: Help opens the current page's help.
TEST_F(MainWindowOnScreen, SettingsSheetsHelpOpensTheCurrentPagesHelp) {
    test::StubbedDesktop desktop;
    auto w = Open({}, kFormatXls);
    struct Case {
        int tabButton;
        const char* page;  // the tab made current before Help
        const char* opens;
    } cases[] = {
        {kTabFromPdf, "Excel Options", "advanced.htm"},
        {kTabFromPdf, "PPT Options", "index.htm"},
        {kTabToPdf, "Security", "pdfprops.htm"},
    };
    size_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        w->Button(c.tabButton)->click();
        bool helped = false;
        test::WhenModal([&](QWidget* sheet) {
            auto* tabs = sheet->findChild<QTabWidget*>();
            auto* box = sheet->findChild<QDialogButtonBox*>();
            if (tabs && box && box->button(QDialogButtonBox::Help)) {
                for (int i = 0; i < tabs->count(); ++i)
                    if (tabs->tabText(i) == QLatin1String(c.page))
                        tabs->setCurrentIndex(i);
                box->button(QDialogButtonBox::Help)->click();
                helped = true;
            }
            QMetaObject::invokeMethod(sheet, "reject", Qt::QueuedConnection);
        });
        w->Button(kSettings)->click();
        ASSERT_TRUE(helped) << "no sheet with a Help button";
        const std::vector<std::string> opened = desktop.Calls(++calls);
        ASSERT_EQ(opened.size(), calls);
        EXPECT_EQ(fs::path(opened.back()).filename(), c.opens);
    }
}

TEST_F(MainWindowOnScreen, OutsideToolsSayTheirLibraryIsMissing) {
    auto w = Open();
    w->Button(kTabTools)->click();
    ASSERT_EQ(w->CurrentTab(), 2);
    for (int id : {kWatermark, kBookmark, kStamp, kSign, kAttachment}) {
        prompt_.asked.clear();
        w->Button(id)->click();
        ASSERT_EQ(prompt_.asked.size(), 1u) << id;
        EXPECT_EQ(prompt_.asked[0].text.rfind("Could not load EPDFTools.dll.", 0), 0u)
            << prompt_.asked[0].text;
    }
    EXPECT_FALSE(w->JobsRunning());
}

TEST_F(MainWindowOnScreen, PreviewFollowsTheSelectionAndItsButtons) {
    auto w = Open({}, kFormatRtf);
    w->AddFiles({In("alpha.pdf"), In("beta.pdf")});  // after the start: no conversion
    ASSERT_EQ(w->CurrentTab(), 0);
    EXPECT_TRUE(w->preview()->IsShowing(In("alpha.pdf")));
    EXPECT_EQ(w->Label(kPageLabel)->text(), QStringLiteral("1/2"));
    w->Button(kNextPage)->click();
    EXPECT_EQ(w->Label(kPageLabel)->text(), QStringLiteral("2/2"));
    const QString fit = w->Label(kZoomLabel)->text();
    w->Button(kZoomIn)->click();
    EXPECT_NE(w->Label(kZoomLabel)->text(), fit);
    EXPECT_FALSE(w->preview()->PageImage().isNull());
    // Remove File takes the selected entry; the last one left is selected.
    w->Button(kRemoveFile)->click();
    EXPECT_EQ(w->TabState(0).files, std::vector<std::string>{In("beta.pdf")});
    EXPECT_EQ(w->List(kConverterList)->currentRow(), 0);
    w->Button(kRemoveFile)->click();
    EXPECT_FALSE(w->Button(kRemoveFile)->isEnabled());
    EXPECT_TRUE(prompt_.completions.empty());
    // No file left: the default document.
    EXPECT_TRUE(WaitFor([&] { return w->preview()->IsDefaultShown(); }, 5'000));
}

// Answers every password question with one password and counts the questions.
struct OnePasswordPrompt : PasswordPrompt {
    OnePasswordPrompt() { SetPasswordPrompt(this); }
    ~OnePasswordPrompt() override { SetPasswordPrompt(nullptr); }
    std::optional<std::string> AskPassword(const std::string&) override {
        ++asked;
        return std::string("sesame");
    }
    std::atomic<int> asked = 0;
};

TEST_F(MainWindowOnScreen, AProtectedPdfAsksForItsPasswordAndConverts) {
    test::WriteNumberedPdf(dir_ / "locked.pdf", "Locked", 2,
                           test::Encrypted(test::Encryption::AES_128, "sesame", "owner"));
    OnePasswordPrompt passwords;
    auto w = Open({}, kFormatRtf);
    w->AddFiles({In("locked.pdf")});
    EXPECT_GE(passwords.asked.load(), 1);  // the preview opened it
    EXPECT_EQ(w->Label(kPageLabel)->text(), QStringLiteral("1/2"));
    w->Button(kConvert)->click();
    ASSERT_TRUE(WaitFor([&] { return !prompt_.completions.empty() && !w->JobsRunning(); }));
    EXPECT_EQ(prompt_.completions[0].first, "1 file was converted");
    EXPECT_NE(UnrtfText(Out("locked.rtf")).find("Locked2"), std::string::npos);
}

// The part of a window's picture inside rect, as a raster.
test::Raster Crop(const QImage& shot, const QRect& rect) {
    const QImage part = shot.copy(rect).convertToFormat(QImage::Format_RGB888);
    test::Raster r{part.width(), part.height(), 3, {}};
    for (int y = 0; y < part.height(); ++y) {
        const uchar* row = part.constScanLine(y);
        r.pixels.insert(r.pixels.end(), row, row + 3 * part.width());
    }
    return r;
}

test::Raster Crop(const test::Raster& page, const QRect& rect) {
    test::Raster r{rect.width(), rect.height(), 3, {}};
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            for (int c = 0; c < 3; ++c)
                r.pixels.push_back(x < page.width && y < page.height ? page.at(x, y, c) : 255);
    return r;
}

// Page 2 shown at "fit width": the window's picture of the page is poppler's drawing of
// that page at the same scale (and not of page 1, which differs).
TEST_F(MainWindowOnScreen, PreviewShowsPageTwoAtFitWidthAsPopplerDrawsIt) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica-Bold");
    pdf.addPage("1 0 0 rg 60 500 300 200 re f BT /F1 48 Tf 0 g 80 720 Td (One) Tj ET");
    pdf.addPage(
        "0 0 1 rg 72 560 220 140 re f 0 0.6 0 rg 320 600 m 520 760 l 520 560 l f "
        "BT /F1 40 Tf 0 g 80 460 Td (Page Two) Tj ET 0.2 g 72 300 460 8 re f");
    pdf.save(dir_ / "shapes.pdf");
    auto w = Open();
    w->AddFiles({In("shapes.pdf")});
    DatalogicsPreviewCtrlWrapper* preview = w->preview();
    ASSERT_TRUE(preview->NextPage());
    EXPECT_EQ(w->Label(kPageLabel)->text(), QStringLiteral("2/2"));
    // Fit page is fit height for a letter page in this pane; fit width is above it.
    while (!(preview->zooms().current().fitsWidth && !preview->zooms().current().fitsHeight)) {
        ASSERT_TRUE(preview->zooms().index() + 1 < int(preview->zooms().entries().size()));
        w->Button(kZoomIn)->click();
    }
    const double zoom = preview->zooms().current().factor;
    EXPECT_EQ(preview->PagePixels().width(), preview->width() - 34);
    EXPECT_EQ(w->Label(kZoomLabel)->text(), QStringLiteral("%1%").arg(int(zoom * 100)));
    // The page is taller than the pane: the vertical bar scrolls it, the horizontal does not.
    auto* vBar = qobject_cast<QScrollBar*>(w->Control(kVScroll));
    ASSERT_NE(vBar, nullptr);
    EXPECT_TRUE(vBar->isEnabled());
    EXPECT_FALSE(w->Control(kHScroll)->isEnabled());

    const QRect page = preview->PageRect();
    const QRect visible = page.intersected(preview->rect());
    ASSERT_GT(visible.height(), 100);
    const test::Raster shown = Crop(test::Shot(w.get()), visible.translated(preview->pos()));
    const QRect inPage = visible.translated(-page.topLeft());
    const test::Raster poppler2 =
        Crop(test::PopplerPage(dir_ / "shapes.pdf", 1, 72 * zoom), inPage);
    const test::Raster poppler1 =
        Crop(test::PopplerPage(dir_ / "shapes.pdf", 0, 72 * zoom), inPage);
    ASSERT_GT(poppler2.inkShare(), 0.05);
    const test::Difference same = test::Compare(shown, poppler2);
    EXPECT_LT(same.mean, 6) << test::Describe(same);
    EXPECT_LT(same.far_share, 0.02) << test::Describe(same);
    const test::Difference other = test::Compare(shown, poppler1);
    EXPECT_GT(other.far_share, 10 * same.far_share + 0.05) << test::Describe(other);

    // Scrolling by a page moves the picture up by the pane less 20 pixels, at most to the
    // canvas' end.
    const int expected =
        std::min(preview->height() - 20, preview->CanvasSize().height() - preview->height());
    ASSERT_GT(expected, 0);
    preview->OnVScroll(ScrollCode::kPageDown, 0);
    EXPECT_EQ(preview->ScrollPos().y(), expected);
    EXPECT_EQ(vBar->value(), expected);
    EXPECT_EQ(preview->PageRect().top(), page.top() - expected);
}

// A tiny page converted to plain text through the window: the text file is written and
// reads back (UTF-16 with its byte order mark).
TEST_F(MainWindowOnScreen, TinyPageConvertsToText) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    test::PageOptions small;
    small.mediaBox = {0, 0, 200, 100};
    pdf.addPage("BT /F1 12 Tf 10 50 Td (Tiny text) Tj ET", small);
    pdf.save(dir_ / "tiny.pdf");
    auto w = Open({}, kFormatTxt);
    w->AddFiles({In("tiny.pdf")});
    w->Button(kConvert)->click();
    ASSERT_TRUE(WaitFor([&] { return !w->JobsRunning() && !w->Busy(); }));
    for (const auto& asked : prompt_.asked)
        ADD_FAILURE() << "asked: " << asked.text;
    ASSERT_EQ(prompt_.completions.size(), 1u);
    EXPECT_EQ(prompt_.completions[0].second, std::vector<std::string>{Out("tiny.txt").string()});
    const std::string text =
        test::RunCommand({"iconv", "-f", "UTF-16", "-t", "UTF-8", Out("tiny.txt").string()}).output;
    EXPECT_NE(text.find("Tiny text"), std::string::npos) << text;
}

// The real password dialog: a wrong password typed, asked again, the right one opens the
// file in the preview.
TEST_F(MainWindowOnScreen, ThePasswordDialogAsksAgainAfterAWrongPassword) {
    test::WriteNumberedPdf(dir_ / "locked.pdf", "Locked", 2,
                           test::Encrypted(test::Encryption::AES_128, "sesame", "owner"));
    QtPasswordPrompt dialogs;
    SetPasswordPrompt(&dialogs);
    auto w = Open({}, kFormatRtf);
    dialogs.SetOwner(w.get());
    std::vector<QString> prompts;
    std::function<void(std::vector<std::string>)> answer = [&](std::vector<std::string> left) {
        test::WhenModal([&, left](QWidget* modal) {
            auto* dialog = qobject_cast<CDialogPassword*>(modal);
            if (!dialog) {
                ADD_FAILURE() << "not the password dialog";
                return;
            }
            prompts.push_back(dialog->promptLabel()->text());
            dialog->passwordEdit()->setText(QString::fromStdString(left.front()));
            if (left.size() > 1)
                answer({left.begin() + 1, left.end()});
            dialog->accept();
        });
    };
    answer({"wrong", "sesame"});
    w->AddFiles({In("locked.pdf")});
    SetPasswordPrompt(nullptr);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_TRUE(prompts[0].contains(QStringLiteral("locked.pdf"))) << prompts[0].toStdString();
    EXPECT_TRUE(w->preview()->IsShowing(In("locked.pdf")));
    EXPECT_EQ(w->Label(kPageLabel)->text(), QStringLiteral("1/2"));
}

void PressKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
}

TEST_F(MainWindowOnScreen, KeysReachTheirCommandsAndEnterNeverCloses) {
    auto w = Open({}, kFormatRtf);
    w->AddFiles({In("alpha.pdf"), In("beta.pdf")});
    ASSERT_EQ(w->CurrentTab(), 0);
    PressKey(w.get(), Qt::Key_Right);  // next page
    EXPECT_EQ(w->Label(kPageLabel)->text(), QStringLiteral("2/2"));
    PressKey(w.get(), Qt::Key_Left, Qt::ControlModifier);  // first page
    EXPECT_EQ(w->Label(kPageLabel)->text(), QStringLiteral("1/2"));
    PressKey(w.get(), Qt::Key_Delete);  // Remove File
    EXPECT_EQ(w->TabState(0).files.size(), 1u);
    PressKey(w.get(), Qt::Key_Return);
    EXPECT_TRUE(w->isVisible());
    // On the PDF Tools tab the file keys do nothing (no chooser opens, nothing removed).
    w->Button(kTabTools)->click();
    for (int key : {Qt::Key_A, Qt::Key_R, Qt::Key_F, Qt::Key_C})
        PressKey(w.get(), key);
    EXPECT_EQ(w->TabState(0).files.size(), 1u);
    EXPECT_FALSE(w->Busy());
    // C on the Converter tab converts; Esc while idle closes at once.
    w->Button(kTabFromPdf)->click();
    PressKey(w.get(), Qt::Key_C);
    ASSERT_TRUE(WaitFor([&] { return !prompt_.completions.empty() && !w->JobsRunning(); }));
    EXPECT_TRUE(fs::exists(Out("beta.rtf")));
    PressKey(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

// Every control of the window at its place on each tab, hidden on the others: the table's
// rectangles (y below the header; v and h the scroll bars' thickness) and the buttons' corners.
TEST_F(MainWindowOnScreen, ControlsStandWhereTheTableSaysOnEachTab) {
    auto w = Open();
    const int top = w->HeaderHeight();
    const int v = w->Control(kVScroll)->width(), h = w->Control(kHScroll)->height();
    EXPECT_EQ(v, w->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 3);
    struct Area {
        int id;
        unsigned tabs;
        QRect rect;
    } areas[] = {
        {kPageLabel, 0b101, {565, 352, 43, 12}},
        {kZoomLabel, 0b101, {717, 353, 24, 12}},
        {kStatus, 0b011, {19, 405, 301, 15}},
        {kProgress, 0b011, {19, 423, 301, 16}},
        {kPreview, 0b101, {505, 37, 268 - v, 294 - h}},
        {kHScroll, 0b101, {505, 331 - h, 268 - v, h}},
        {kVScroll, 0b101, {773 - v, 37, v, 294 - h}},
        {kConverterList, 0b001, {22, 79, 295, 62}},
        {kConverterFolder, 0b001, {61, 314, 248, 41}},
        {kCreatorFolder, 0b010, {61, 325, 248, 41}},
        {kFormatCombo, 0b001, {23, 202, 345, 41}},
        {kCreatorList, 0b010, {22, 79, 295, 53}},
    };
    struct Corner {
        int id;
        int tab;
        QPoint at;
    } corners[] = {
        {kCreatorHelp, 1, {19, 142}}, {kProfileHelp, 1, {512, 162}}, {kPrinterHelp, 1, {512, 325}},
        {kSplit, 2, {35, 75}},        {kMerge, 2, {108, 75}},        {kExtract, 2, {193, 75}},
        {kInsert, 2, {282, 75}},      {kDelete, 2, {374, 75}},       {kSign, 2, {30, 215}},
        {kPasswords, 2, {102, 215}},  {kWatermark, 2, {35, 345}},    {kBookmark, 2, {116, 345}},
        {kStamp, 2, {207, 345}},      {kAttachment, 2, {291, 345}},  {kNextPage, 2, {618, 346}},
        {kLastPage, 0, {645, 346}},   {kZoomIn, 0, {746, 346}},      {kPreviousPage, 0, {533, 346}},
    };
    for (auto [button, tab] :
         {std::pair{kTabFromPdf, 0}, std::pair{kTabToPdf, 1}, std::pair{kTabTools, 2}}) {
        w->Button(button)->click();
        ASSERT_EQ(w->CurrentTab(), tab);
        for (const Area& a : areas) {
            QWidget* c = w->Control(a.id);
            ASSERT_NE(c, nullptr) << a.id;
            const bool shown = (a.tabs >> tab) & 1u;
            EXPECT_EQ(c->isVisible(), shown) << a.id << " on tab " << tab;
            if (shown) {
                EXPECT_EQ(c->geometry(), a.rect.translated(0, top)) << a.id << " on tab " << tab;
            }
        }
        for (const Corner& c : corners) {
            if (c.tab != tab)
                continue;
            EXPECT_TRUE(w->Button(c.id)->isVisible()) << c.id;
            EXPECT_EQ(w->Button(c.id)->geometry().topLeft(), c.at + QPoint(0, top)) << c.id;
        }
    }
}

TEST_F(MainWindowOnScreen, EachTabLooksLikeItsReference) {
    // Paths relative to the test's folder would differ per run: the folders show a fixed one.
    auto w = Open();
    w->TabState(0).outputFolder = "/home/user/Documents";
    w->TabState(1).outputFolder = "/home/user/Documents";
    w->LoadSaveState(true);
    w->LoadSaveState(false);
    for (auto [button, name] :
         {std::pair{kTabFromPdf, "main_converter"}, std::pair{kTabToPdf, "main_creator"},
          std::pair{kTabTools, "main_tools"}}) {
        w->Button(button)->click();
        // The idle step may point the first balloon at Add File on a tab with an empty
        // list (once per user): the window is drawn without it.
        test::Settle();
        HideBalloonMsg();
        test::ExpectLooksLike(test::Shot(w.get()), name);
    }
}

}  // namespace
}  // namespace orvel::ui
