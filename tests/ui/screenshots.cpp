// The skinned windows and the dialogs of the main window drawn by a real X server (Xvfb,
// started by CTest through xvfb-run for this whole program, with openbox managing the
// windows), compared with stored reference pictures within a tolerance, so a regression in
// drawing shows; and where the window manager puts the dialogs. ORVEL_UPDATE_UI_REFERENCES=1
// rewrites the references.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QWindow>

#include "tests/core/core_test_env.h"
#include "tests/ui/screen_compare.h"
#include "tests/ui/ui_test_app.h"

#include "ui/balloon.h"
#include "ui/dialog_with_background.h"
#include "ui/format_combo.h"
#include "ui/main_window.h"
#include "ui/password_dialog.h"
#include "ui/progress_bar.h"
#include "ui/qt_user_prompt.h"
#include "ui/success_dialog.h"

namespace orvel::ui {
namespace {

using namespace skin_id;
using test::ExpectLooksLike;
using test::Settle;
using test::Shot;

class Screenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::StartXApplication("test_ui_screens");
        test::StartWindowManager();
    }
    void TearDown() override {
        HideBalloonMsg();
        Settle(20);
    }
};

TEST_F(Screenshots, MainWindowSkinOnEachTab) {
    CDialogWithBackground dialog;
    dialog.move(0, 0);
    auto* bar = new COrvelProgressBar;
    dialog.SetControl(skin_id::kProgress, bar);
    bar->SetProgress(1, 3, false);
    auto* combo = new OutputFormatComboCustom;
    dialog.SetControl(skin_id::kFormatCombo, combo);
    combo->FillFormats(2);
    dialog.List(skin_id::kConverterList)
        ->addItems({QStringLiteral("Annual report.pdf"), QStringLiteral("Invoice 2026-04.pdf")});
    dialog.List(skin_id::kConverterList)->setCurrentRow(1);
    dialog.UpdateRemoveFile();
    dialog.Label(skin_id::kConverterFolder)->SetText(QStringLiteral("/home/user/Documents"));
    dialog.Label(skin_id::kStatus)
        ->SetText(QStringLiteral("Converting page 1/3 of file Annual report.pdf..."));
    dialog.show();
    ExpectLooksLike(Shot(&dialog), "skin_converter");
    dialog.SelectTab(1);
    ExpectLooksLike(Shot(&dialog), "skin_creator");
    dialog.SelectTab(2);
    ExpectLooksLike(Shot(&dialog), "skin_tools");
}

TEST_F(Screenshots, OpenFormatDropDown) {
    QWidget window;
    window.setGeometry(0, 0, 380, 70);
    auto* combo = new OutputFormatComboCustom(&window);
    combo->setGeometry(10, 10, 345, 41);
    combo->FillFormats(0);
    window.show();
    Settle();
    combo->OnButtonClicked();
    CListBoxDialog* drop = combo->DropDown();
    ASSERT_NE(drop, nullptr);
    drop->AdvanceAnimation(CListBoxDialog::kAnimationMs);
    drop->list()->SetHotIndex(4);
    ExpectLooksLike(Shot(drop), "format_dropdown");
    ExpectLooksLike(Shot(&window), "format_combo");
    drop->CloseDropDown();
}

TEST_F(Screenshots, ProgressLooks) {
    COrvelProgressBar bar;
    bar.setWindowFlag(Qt::FramelessWindowHint);
    bar.move(0, 0);
    bar.show();
    bar.SetProgress(2, 3, true);
    ExpectLooksLike(Shot(&bar), "progress_recognition");
    // The animation's fourth picture, without its timer: the picture stays while it is taken.
    bar.AdvanceAnimation(3 * COrvelProgressBar::kFrameMs);
    const QImage busy = Shot(&bar);
    bar.Reset();
    ExpectLooksLike(busy.copy(), "progress_busy3");
}

TEST_F(Screenshots, CompletionDialogAndBalloon) {
    CSuccessDlg dialog;
    dialog.AddFile("/home/user/Documents/Annual report.doc");
    dialog.AddFile("/home/user/Documents/Invoice 2026-04.doc");
    dialog.SetMessage(CSuccessDlg::MessageFor(2));
    dialog.setGeometry(20, 20, 400, 260);
    dialog.show();
    ExpectLooksLike(Shot(&dialog), "completion_dialog");

    CBalloonMsgWnd* balloon = ShowBalloonMsg(
        QStringLiteral("Step 1: Select files to convert"),
        QStringLiteral("Click here to select the files you wish to convert."), QPoint(100, 100));
    ASSERT_NE(balloon, nullptr);
    // A see-through window: taken from the screen, over the dialog.
    Settle();
    const QRect area = balloon->geometry();
    ExpectLooksLike(balloon->screen()
                        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                        .toImage()
                        .convertToFormat(QImage::Format_RGB32),
                    "balloon");
}

// The window's place once the window manager has shown it (its client area: what the
// window manager says of its frame may lag behind).
QRect PlacedGeometry(QWidget* w) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2'000 && !(w->windowHandle() && w->windowHandle()->isExposed()))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    Settle(100);
    return w->geometry();
}

// Each dialog the main window opens stands over it, centred (not at the screen's corner),
// and looks like its reference: the settings of both file tabs and the six tool dialogs.
TEST_F(Screenshots, DialogsOpenCentredOverTheMainWindow) {
    test::IsolatedHome home;
    COrvelPdfConverterDlg w;
    w.show();
    const QRect main = PlacedGeometry(&w);
    ASSERT_TRUE(main.isValid());
    struct Opened {
        int tab;
        int button;
        const char* picture;  // reference name, or null when another test draws it
    } opened[] = {
        {0, kSettings, "settings_converter"},
        {1, kSettings, "settings_printer"},
        {2, kMerge, nullptr},
        {2, kSplit, nullptr},
        {2, kPasswords, nullptr},
        {2, kInsert, nullptr},
        {2, kExtract, nullptr},
        {2, kDelete, nullptr},
    };
    static constexpr int kTabButtons[] = {kTabFromPdf, kTabToPdf, kTabTools};
    for (const Opened& o : opened) {
        SCOPED_TRACE(::testing::Message() << "button " << o.button << " on tab " << o.tab);
        w.Button(kTabButtons[o.tab])->click();
        QRect frame;
        QImage look;
        test::WhenModal([&](QWidget* dialog) {
            frame = PlacedGeometry(dialog);
            if (o.picture)
                look = Shot(dialog);
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        });
        w.Button(o.button)->click();
        ASSERT_TRUE(frame.isValid()) << "no dialog";
        const QPoint off = frame.center() - main.center();
        // Centred over the main window (the screen may push a wide dialog a little aside).
        EXPECT_LE(std::abs(off.x()), 12) << "dialog at " << frame.x() << "," << frame.y();
        EXPECT_LE(std::abs(off.y()), 12) << "dialog at " << frame.x() << "," << frame.y();
        if (o.picture)
            ExpectLooksLike(look, o.picture);
    }
}

// On the first start the balloon "Step 1" points at Add File, wherever the window manager
// puts the window (it may place the window after the balloon was shown): on the screen, the
// tail stands on the button.
TEST_F(Screenshots, FirstStartBalloonPointsAtAddFile) {
    test::IsolatedHome home;  // a first start: the balloon was never shown
    COrvelPdfConverterDlg w;
    w.show();
    PlacedGeometry(&w);
    ASSERT_EQ(w.CurrentTab(), 1);
    CBalloonMsgWnd* balloon = nullptr;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5'000 && !(balloon = CurrentBalloon()))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(balloon->title(), QStringLiteral("Step 1: Select files to convert"));
    // The window takes another place after the balloon came up (as when the window manager
    // places it late): the balloon goes along.
    w.move(w.pos() + QPoint(-41, 57));
    Settle(300);
    ASSERT_EQ(CurrentBalloon(), balloon);
    const QWidget* add = w.Button(kAddFile);
    const QRect button(add->mapToGlobal(QPoint(0, 0)), add->size());
    EXPECT_LE((balloon->tip() - button.center()).manhattanLength(), 2)
        << "tip at " << balloon->tip().x() << "," << balloon->tip().y() << ", Add File at "
        << button.x() << "," << button.y();
    EXPECT_EQ(balloon->geometry().topLeft().y(), button.center().y());
    // The button with the balloon on it, as the screen shows them.
    balloon->repaint();
    Settle(50);
    const QRect area = balloon->geometry().united(button);
    ExpectLooksLike(w.screen()
                        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                        .toImage()
                        .convertToFormat(QImage::Format_RGB32),
                    "first_start_balloon");
}

// A short message makes a narrow box: it is still wide enough for its whole title.
TEST_F(Screenshots, MessageBoxKeepsItsWholeTitle) {
    QWidget owner;
    owner.setGeometry(100, 100, 500, 300);
    owner.show();
    QtUserPrompt prompt(&owner);
    QRect frame;
    QString title;
    QImage look;
    QFont titleFont;
    test::WhenModal([&](QWidget* box) {
        frame = PlacedGeometry(box);
        title = box->windowTitle();
        titleFont = box->font();
        look = Shot(box);
        QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
    });
    PromptRequest request;
    request.text = "Failed.";
    request.icon = PromptIcon::Error;
    prompt.Ask(request);
    ASSERT_EQ(title, QStringLiteral("Orvel PDF Creator Pro"));
    titleFont.setBold(true);
    // Room for the title beside the title bar's icon and three buttons.
    EXPECT_GE(frame.width(), QFontMetrics(titleFont).horizontalAdvance(title) + 100);
    ExpectLooksLike(look, "message_box");
}

TEST_F(Screenshots, PasswordDialogLooks) {
    CDialogPassword dialog(
        QStringLiteral("The file \"locked.pdf\" is protected. Enter its password:"));
    dialog.show();
    dialog.passwordEdit()->setText(QStringLiteral("sesame"));
    ExpectLooksLike(Shot(&dialog), "password_dialog");
}

}  // namespace
}  // namespace orvel::ui
