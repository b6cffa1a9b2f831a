/*
 * Tests the password dialog and the prompt behind AskPassword. The fixture installs a
 * QtPasswordPrompt and clears the password cache around every test, so no answer carries over
 * between tests. WhenModal callbacks act on each dialog once it is shown, and nested ones chain
 * the refusal box and the still-open dialog. The cases cover refusing an empty password, returning
 * UTF-8 bytes, caching after a commit, Cancel, and a question asked from a worker thread.
 */
#include "ui/password_dialog.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <thread>

#include "core/password.h"
#include "tests/ui/ui_test_app.h"

namespace orvel::ui {
namespace {

class PasswordDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        ClearPasswordCache();
        SetPasswordPrompt(&prompt_);
    }
    void TearDown() override {
        // The prompt is removed before prompt_ is destroyed, so the global never points at a dead
        // object.
        SetPasswordPrompt(nullptr);
        ClearPasswordCache();
    }
    QtPasswordPrompt prompt_;
};

void ClickOk(QWidget* w) {
    auto* d = qobject_cast<CDialogPassword*>(w);
    ASSERT_NE(d, nullptr);
    d->buttons()->button(QDialogButtonBox::Ok)->click();
}

// An empty password is refused with a message and the dialog stays; a non-ASCII one comes
// back as UTF-8, byte for byte.
TEST_F(PasswordDialogTest, RefusesAnEmptyPasswordAndReturnsUtf8) {
    const std::string password = "p\xC3\xA4ss \xE2\x82\xAC\xF0\x9F\x94\x91";
    bool refused = false;
    test::WhenModal([&](QWidget* w) {
        auto* d = qobject_cast<CDialogPassword*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "Password");
        EXPECT_EQ(d->promptLabel()->text(), "File \"a.pdf\" is password protected.");
        EXPECT_EQ(d->passwordEdit()->echoMode(), QLineEdit::Password);
        // Scheduled before the first OK, because OK on an empty field raises this message box.
        // Inside it, the next WhenModal waits for the dialog to be shown again after the box
        // closes.
        test::WhenModal([&, d](QWidget* box) {
            auto* mb = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(mb, nullptr);
            EXPECT_EQ(mb->text(), "Please enter a password.");
            refused = true;
            test::WhenModal([&, d](QWidget* again) {
                EXPECT_EQ(again, d);  // still open
                d->passwordEdit()->setText(QString::fromStdString(password));
                ClickOk(d);
            });
            mb->button(QMessageBox::Ok)->click();
        });
        ClickOk(d);
    });
    // AskPassword takes the full path, but the label shows only the file name.
    EXPECT_EQ(AskPassword("/x/a.pdf"), password);
    EXPECT_TRUE(refused);
    // Once the file opened with it, it is not asked again.
    CommitPasswordCache("/x/a.pdf");
    // No WhenModal is scheduled here, so the answer has to come from the committed cache.
    EXPECT_EQ(AskPassword("/x/a.pdf"), password);
}

TEST_F(PasswordDialogTest, CancelGivesNothing) {
    test::WhenModal([](QWidget* w) {
        auto* d = qobject_cast<CDialogPassword*>(w);
        ASSERT_NE(d, nullptr);
        d->passwordEdit()->setText("typed");
        d->buttons()->button(QDialogButtonBox::Cancel)->click();
    });
    std::string answer;
    // Cancel returns false and leaves answer empty, even though text was typed.
    EXPECT_FALSE(AskPasswordInPlace(answer, "/x/b.pdf"));
    EXPECT_TRUE(answer.empty());
}

// A worker's question is shown on the GUI thread while the worker waits.
TEST_F(PasswordDialogTest, WorkerQuestionsShowOnTheGuiThread) {
    test::WhenModal([](QWidget* w) {
        EXPECT_EQ(QThread::currentThread(), QApplication::instance()->thread());
        auto* d = qobject_cast<CDialogPassword*>(w);
        ASSERT_NE(d, nullptr);
        d->passwordEdit()->setText("secret");
        ClickOk(d);
    });
    std::atomic<bool> done{false};
    std::optional<std::string> answer;
    std::thread worker([&] {
        answer = prompt_.AskPassword("Old password?");
        done = true;
    });
    QEventLoop loop;
    // The worker waits for the GUI thread to show its question, so this thread pumps events until
    // done; joining first would never return.
    while (!done)
        loop.processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(answer, "secret");
}

}  // namespace
}  // namespace orvel::ui
