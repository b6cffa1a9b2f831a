// The main window as a user drives it, on a real X server: files handed over as from the
// command line and converted without a click, a format chosen and Convert pressed, a
// damaged file left in the list, closing during a conversion, the PDF Tools tab's dialogs,
// the Creator tab printing a picture through Helper, the outside tools without their
// library, and each tab's looks against its reference picture.
// Outputs are read back with unrtf and pdftotext.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <atomic>
#include <filesystem>

#include "core/conversion_engine.h"
#include "core/document_engine.h"
#include "core/password.h"
#include "core/tasks.h"
#include "platform/image/codec.h"
#include "platform/printer/printer_dc.h"
#include "tests/core/core_test_env.h"
#include "tests/core/pdf_tools/pdf_tools_test_support.h"
#include "tests/ui/screen_compare.h"
#include "tests/ui/ui_test_app.h"
#include "ui/format_combo.h"
#include "ui/main_window.h"
#include "ui/pdf_tools_base_dialog.h"
#include "ui/pdf_tools_preview.h"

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
        test::ExpectLooksLike(test::Shot(w.get()), name);
    }
}

}  // namespace
}  // namespace orvel::ui
