/*
 * Tests the Qt form of the user prompt. The fixture installs a QtUserPrompt as the global prompt
 * and removes it in TearDown, before the member is destroyed. In each test, WhenModal first
 * registers a handler that inspects the modal dialog and clicks one of its buttons. The test then
 * calls the code that opens the dialog, and the answer it returns must match that button. The
 * tests cover the message box layout, questions asked from a worker thread, the log message box,
 * option pages shown before a conversion and the monitor count in the system log.
 */
#include "ui/qt_user_prompt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <atomic>
#include <thread>

#include "core/convert_settings.h"
#include "core/log.h"
#include "tests/ui/ui_test_app.h"
#include "ui/option_pages.h"

namespace orvel::ui {
namespace {

class QtUserPromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        SetUserPrompt(&prompt_);
    }
    void TearDown() override { SetUserPrompt(nullptr); }
    QtUserPrompt prompt_;
};

// Presses the message box's button with the given role.
void Press(QWidget* w, QMessageBox::StandardButton which) {
    // ASSERT in a void helper only returns from Press, leaving the box open.
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    box->button(which)->click();
}

TEST_F(QtUserPromptTest, MessageBoxShowsTextButtonsAndCaption) {
    test::WhenModal([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "Orvel PDF Creator Pro");
        EXPECT_EQ(box->text(), "a.doc already exists.\nDo you want to replace it?");
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        // The requested default answer No must become the box's default button.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        Press(w, QMessageBox::Yes);
    });
    PromptRequest r;
    r.text = "a.doc already exists.\nDo you want to replace it?";
    r.buttons = PromptButtons::YesNo;
    r.icon = PromptIcon::Warning;
    r.defaultAnswer = PromptAnswer::No;
    EXPECT_EQ(AskUser(r), PromptAnswer::Yes);
}

// A worker's question is shown on the GUI thread while the worker waits for the answer.
TEST_F(QtUserPromptTest, WorkerQuestionsAreAnsweredOnTheGuiThread) {
    std::atomic<bool> done{false};
    // Written by the worker and read only after join, which orders the two.
    PromptAnswer answer = PromptAnswer::Ok;
    test::WhenModal([](QWidget* w) {
        EXPECT_EQ(QThread::currentThread(), QApplication::instance()->thread());
        Press(w, QMessageBox::Retry);
    });
    std::thread worker([&] {
        answer = AskUser("Could not open file", PromptButtons::RetryCancel, PromptIcon::Warning);
        done = true;
    });
    QEventLoop loop;
    // The GUI thread must keep handling events, at most 10 ms per round; otherwise the worker's
    // question is never shown and the worker never returns.
    while (!done)
        loop.processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(answer, PromptAnswer::Retry);
}

TEST_F(QtUserPromptTest, LogMessageBoxGoesThroughTheBox) {
    test::WhenModal([](QWidget* w) { Press(w, QMessageBox::Ok); });
    EXPECT_EQ(LogMessageBox("Failed."), PromptAnswer::Ok);
}

TEST_F(QtUserPromptTest, OptionPageBeforeConversion) {
    ConvertPdfSettings s;
    s[Setting::OutputFormat] = kFormatHtml;
    test::WhenModal([](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "HTML Options");
        auto* page = dialog->findChild<CHtmlPage*>();
        ASSERT_NE(page, nullptr);
        // Button 1 sets HtmlExportOption to 1, the checkbox click turns ShowHtml to 0, and Ok
        // makes ShowOptionsPage return true.
        page->exportGroup->button(1)->click();
        page->showCheck->click();
        page->standAloneButtons()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_TRUE(s.ShowOptionsPage());
    EXPECT_EQ(s[Setting::HtmlExportOption], 1);
    EXPECT_EQ(s[Setting::ShowHtml], 0);
    // Not shown again now that its Show value is 0.
    EXPECT_TRUE(s.ShowOptionsPage());

    s[Setting::OutputFormat] = kFormatPpt;
    // Copied so the check after Cancel can prove that nothing changed, including the orientation
    // clicked in the page.
    ConvertPdfSettings before = s;
    test::WhenModal([](QWidget* dialog) {
        auto* page = dialog->findChild<CPagePpt*>();
        ASSERT_NE(page, nullptr);
        page->orientationGroup->button(1)->click();
        page->standAloneButtons()->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_FALSE(s.ShowOptionsPage());
    EXPECT_EQ(s, before);
}

TEST_F(QtUserPromptTest, DisplayInfoComesFromTheScreens) {
    InstallDisplayInfoSource();
    std::vector<std::string> seen;
    LogSetCallback([&](std::string_view l) { seen.emplace_back(l); });
    LogSystemInfo();
    // Both hooks are cleared before the checks, so later log lines cannot reach the local vector
    // after it is gone.
    LogClearCallback();
    LogSetDisplayInfoSource(nullptr);
    // The test screen has a single monitor.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "\tNumber of monitors: 1"), seen.end());
}

}  // namespace
}  // namespace orvel::ui
