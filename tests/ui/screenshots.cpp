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
#include <QTabBar>
#include <QWindow>
#include <cmath>

#include <xcb/xcb.h>

#include "tests/core/core_test_env.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_compare.h"
#include "tests/ui/stubbed_desktop.h"
#include "tests/ui/ui_test_app.h"

#include "ui/balloon.h"
#include "ui/creator_save_as_dialog.h"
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
    dialog.move(test::kAwayFromTheCorner);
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
    window.setGeometry(QRect(test::kAwayFromTheCorner, QSize(380, 70)));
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
    bar.move(test::kAwayFromTheCorner);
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

// Where the X server has a window's client area, in Qt's coordinates (the server counts
// pixels; a scale factor divides them), asked of the server itself.
QPoint ServerPosition(const QWidget* window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window->windowHandle()->winId()), root, 0, 0),
        nullptr);
    if (!r)
        return {-1, -1};
    const qreal ratio = window->devicePixelRatioF();
    const QPoint at(int(std::lround(r->dst_x / ratio)), int(std::lround(r->dst_y / ratio)));
    free(r);
    return at;
}

// A control's rectangle on the screen as the X server shows it.
QRect ServerRect(const QWidget* control) {
    return {ServerPosition(control->window()) + control->mapTo(control->window(), QPoint(0, 0)),
            control->size()};
}

// Leaves the program with a wrong idea of where its window is, as a window manager can
// while it frames a window: a notice (a synthetic ConfigureNotify, which Qt takes as screen
// coordinates) that puts the window at the screen's corner, while the server keeps it where
// it is.
void TellQtTheWindowIsAtTheCorner(QWidget* window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const auto id = xcb_window_t(window->windowHandle()->winId());
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    ASSERT_NE(g, nullptr);
    xcb_configure_notify_event_t notice{};
    notice.response_type = XCB_CONFIGURE_NOTIFY;
    notice.event = id;
    notice.window = id;
    notice.width = g->width;
    notice.height = g->height;
    free(g);
    xcb_send_event(c, 0, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&notice));
    xcb_flush(c);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3'000 && window->mapToGlobal(QPoint(0, 0)) != QPoint(0, 0))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(window->mapToGlobal(QPoint(0, 0)), QPoint(0, 0)) << "the notice did not arrive";
    Settle(100);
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
    // Both as the screen shows them (the server's places, not the program's idea of them).
    const QRect button = ServerRect(w.Button(kAddFile));
    const QPoint at = ServerPosition(balloon);
    const QPoint tip = at + (balloon->tip() - balloon->pos());
    EXPECT_LE((tip - button.center()).manhattanLength(), 2)
        << "tip at " << tip.x() << "," << tip.y() << ", Add File at " << button.x() << ","
        << button.y();
    EXPECT_EQ(at.y(), button.center().y());
    // The button with the balloon on it, as the screen shows them.
    balloon->repaint();
    Settle(50);
    const QRect area = QRect(at, balloon->size()).united(button);
    ExpectLooksLike(w.screen()
                        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                        .toImage()
                        .convertToFormat(QImage::Format_RGB32),
                    "first_start_balloon");
}

// The balloons and the output-format list stand at their controls on the screen even where
// the program's idea of its window's place is wrong (the screen's corner): the window away
// from that corner, the balloons' tails on Add File and Convert, the list under its combo
// box.
TEST_F(Screenshots, PopUpsStandAtTheirControlsWhereverTheWindowManagerPutsTheWindow) {
    test::IsolatedHome home;
    test::TempDir dir;
    test::WriteFileBytes(dir / "notes.txt", "notes\n");
    COrvelPdfConverterDlg w;
    w.move(test::kAwayFromTheCorner);
    w.show();
    PlacedGeometry(&w);
    const QPoint placed = ServerPosition(&w);
    ASSERT_GT(placed.x(), 50);
    ASSERT_GT(placed.y(), 50);
    // The first balloon, already up, goes with the window to where the server has it.
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 5'000 && !CurrentBalloon())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_NE(CurrentBalloon(), nullptr);
    TellQtTheWindowIsAtTheCorner(&w);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(ServerPosition(&w), placed);
    {
        CBalloonMsgWnd* step1 = CurrentBalloon();
        ASSERT_NE(step1, nullptr);
        const QPoint tip = ServerPosition(step1) + (step1->tip() - step1->pos());
        const QRect add = ServerRect(w.Button(kAddFile));
        EXPECT_LE((tip - add.center()).manhattanLength(), 2)
            << "tip at " << tip.x() << "," << tip.y() << ", Add File at " << add.x() << ","
            << add.y();
    }

    // Step 2: after Add File (the chooser cancelled), with a file in the list.
    w.AddFiles({(dir / "notes.txt").string()});
    ASSERT_EQ(w.CurrentTab(), 1);
    test::WhenModal([](QWidget* chooser) {
        QMetaObject::invokeMethod(chooser, "reject", Qt::QueuedConnection);
    });
    w.Button(kAddFile)->click();
    Settle(100);
    CBalloonMsgWnd* balloon = CurrentBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(balloon->title(), QStringLiteral("Step 2: Start converting"));
    // The tail's tip as the screen shows it: where the server has the balloon, plus the
    // tip's place inside it.
    const QPoint tip = ServerPosition(balloon) + (balloon->tip() - balloon->pos());
    const QRect convert = ServerRect(w.Button(kConvert));
    EXPECT_LE((tip - convert.center()).manhattanLength(), 2)
        << "tip at " << tip.x() << "," << tip.y() << ", Convert at " << convert.x() << ","
        << convert.y();
    HideBalloonMsg();

    // The output-format list opens right under its combo box, as wide as the line.
    w.Button(kTabFromPdf)->click();
    w.Button(kSelectFormat)->click();
    auto* combo = static_cast<OutputFormatComboCustom*>(w.Control(kFormatCombo));
    CListBoxDialog* drop = combo->DropDown();
    ASSERT_NE(drop, nullptr);
    drop->AdvanceAnimation(CListBoxDialog::kAnimationMs);
    Settle(100);
    const QRect line = ServerRect(combo);
    EXPECT_EQ(ServerPosition(drop), line.bottomLeft() + QPoint(0, 1))
        << "combo box at " << line.x() << "," << line.y();
    drop->CloseDropDown();
}

// The user's mouse and keyboard, through the X server (xdotool): a click at a point of the
// screen (Qt's coordinates) and a key pressed on the window that has the focus.
void UserClicks(const QWidget* on, QPoint screenPoint) {
    const qreal ratio = on->devicePixelRatioF();
    test::RunCommand({"xdotool", "mousemove", std::to_string(std::lround(screenPoint.x() * ratio)),
                      std::to_string(std::lround(screenPoint.y() * ratio)), "click", "1"},
                     30);
    Settle(150);
}

void UserPresses(const char* key) {
    test::RunCommand({"xdotool", "key", "--clearmodifiers", key}, 30);
    Settle(150);
}

// The help page the desktop's browser was asked for by the action: the file's name,
// "(nothing opened)", or how many were opened when it was more than one.
std::string HelpOpenedBy(const test::StubbedDesktop& desktop, size_t& calls,
                         const std::function<void()>& action) {
    action();
    const std::vector<std::string> opened = desktop.Calls(calls + 1);
    const size_t now = opened.size() - std::min(opened.size(), calls);
    calls = opened.size();
    if (now == 0)
        return "(nothing opened)";
    if (now > 1)
        return "(" + std::to_string(now) + " pages opened)";
    return std::filesystem::path(opened.back()).filename().string();
}

// F1 as a user presses it: on each tab of the main window (after a click on the tab) the
// window's help, the main page; on each page of "Save To PDF" (after a click on the page's
// tab) the profile's help. The help links of the Convert To PDF tab open their pages:
// "Learn more about printing", beside the text on printing from any program, the virtual
// printer's.
TEST_F(Screenshots, F1AndTheHelpLinksOpenTheirPages) {
    test::IsolatedHome home;
    test::StubbedDesktop desktop;
    size_t calls = 0;
    {
        COrvelPdfConverterDlg w;
        w.move(test::kAwayFromTheCorner);
        w.show();
        PlacedGeometry(&w);
        for (int tab : {kTabFromPdf, kTabToPdf, kTabTools}) {
            SCOPED_TRACE(::testing::Message() << "tab button " << tab);
            UserClicks(&w, ServerRect(w.Button(tab)).center());
            HideBalloonMsg();
            EXPECT_EQ(HelpOpenedBy(desktop, calls, [] { UserPresses("F1"); }), "index.htm");
        }
        w.Button(kTabToPdf)->click();
        for (auto [link, page] :
             {std::pair{kHelp, "index.htm"}, std::pair{kCreatorHelp, "ToPdf.htm"},
              std::pair{kProfileHelp, "RightClick.htm"},
              std::pair{kPrinterHelp, "RightClick.htm"}}) {
            SCOPED_TRACE(::testing::Message() << "link " << link);
            EXPECT_EQ(HelpOpenedBy(desktop, calls, [&w, link] { w.Button(link)->click(); }),
                      page);
        }
    }
    CCreatorSaveAsDlg save(QStringLiteral("report.pdf"));
    save.SetBringToFront(true);
    save.move(test::kAwayFromTheCorner);
    save.show();
    PlacedGeometry(&save);
    QTabBar* tabs = save.pages()->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        UserClicks(&save, ServerRect(tabs).topLeft() + tabs->tabRect(i).center());
        ASSERT_EQ(save.pages()->currentIndex(), i);
        EXPECT_EQ(HelpOpenedBy(desktop, calls, [] { UserPresses("F1"); }), "pdfprops.htm");
    }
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
