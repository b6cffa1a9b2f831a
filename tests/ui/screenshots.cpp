// The skinned windows drawn by a real X server (Xvfb, started by CTest through xvfb-run for
// this whole program), compared with stored reference pictures within a tolerance, so a
// regression in drawing shows. ORVEL_UPDATE_UI_REFERENCES=1 rewrites the references.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QWindow>

#include "tests/ui/screen_compare.h"

#include "ui/balloon.h"
#include "ui/dialog_with_background.h"
#include "ui/format_combo.h"
#include "ui/progress_bar.h"
#include "ui/success_dialog.h"

namespace orvel::ui {
namespace {

using test::ExpectLooksLike;
using test::Settle;
using test::Shot;

class Screenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::StartXApplication("test_ui_screens"); }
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
    bar.StartAnimation();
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

}  // namespace
}  // namespace orvel::ui
