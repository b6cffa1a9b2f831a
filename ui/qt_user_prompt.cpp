/*
 * Carries out the core's prompts with Qt widgets. Each dialog call wraps its work in
 * RunOnGuiThread, which runs it in place on the GUI thread or, from a worker, queues it there and
 * blocks until it returns, so the lambdas can capture locals by reference. The print progress
 * window works differently: from a worker its updates are posted without waiting, and it is held
 * through a QPointer, so it can be made on the first update and deleted at the end.
 */
#include "ui/qt_user_prompt.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>

#include "core/log.h"
#include "core/text.h"
#include "ui/creator_save_as_dialog.h"
#include "ui/dialog_placement.h"
#include "ui/option_pages.h"
#include "ui/print_progress_window.h"
#include "ui/success_dialog.h"

namespace orvel::ui {

namespace {

QMessageBox::StandardButton ToButton(PromptAnswer a) {
    switch (a) {
        case PromptAnswer::Ok:
            return QMessageBox::Ok;
        case PromptAnswer::Cancel:
            return QMessageBox::Cancel;
        case PromptAnswer::Yes:
            return QMessageBox::Yes;
        case PromptAnswer::No:
            return QMessageBox::No;
        case PromptAnswer::Retry:
            return QMessageBox::Retry;
    }
    return QMessageBox::NoButton;
}

PromptAnswer FromButton(int b, PromptButtons buttons) {
    switch (b) {
        case QMessageBox::Ok:
            return PromptAnswer::Ok;
        case QMessageBox::Yes:
            return PromptAnswer::Yes;
        case QMessageBox::No:
            return PromptAnswer::No;
        case QMessageBox::Retry:
            return PromptAnswer::Retry;
        // Besides a closed box, this also covers Cancel and any other return code.
        default:
            // Closing the box answers as its escape button would.
            return buttons == PromptButtons::YesNo ? PromptAnswer::No
                   : buttons == PromptButtons::Ok  ? PromptAnswer::Ok
                                                   : PromptAnswer::Cancel;
    }
}

// Room a window manager's title bar takes beside the title: the window icon and the three
// window buttons with their margins.
constexpr int kTitleBarChrome = 120;

// A short message ("Failed.") makes a narrow box whose title bar cuts the caption to
// "Orve... r Pro": the box is made wide enough for the whole caption. A message box sizes
// itself (a minimum width is not kept), so the width goes in as a spacer under its grid.
void KeepTitleWhole(QMessageBox& box) {
    // A bold copy of the box's font stands in for the title bar's font when measuring the caption.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int wanted =
        QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarChrome;
    // The spacer goes into a new row that spans every column, so it widens the grid without moving
    // the message or the buttons. A box whose layout is not a grid is left as it is.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

void RunOnGuiThread(const std::function<void()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object, or when already on its thread, fn runs in place; a blocking
    // queued call into the caller's own thread would deadlock.
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // Waits until fn has run on the GUI thread, which keeps fn's by-reference captures valid.
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

PromptAnswer QtUserPrompt::Ask(const PromptRequest& request) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return DefaultAnswer(request);  // no widgets to show anything with
    }
    PromptAnswer answer = PromptAnswer::Cancel;
    RunOnGuiThread([&] {
        QMessageBox box(owner_);
        box.setWindowTitle(
            QString::fromStdString(request.caption.empty() ? kProductName : request.caption));
        box.setText(QString::fromStdString(request.text));
        switch (request.icon) {
            case PromptIcon::None:
                box.setIcon(QMessageBox::NoIcon);
                break;
            case PromptIcon::Information:
                box.setIcon(QMessageBox::Information);
                break;
            case PromptIcon::Question:
                box.setIcon(QMessageBox::Question);
                break;
            case PromptIcon::Warning:
                box.setIcon(QMessageBox::Warning);
                break;
            case PromptIcon::Error:
                box.setIcon(QMessageBox::Critical);
                break;
        }
        switch (request.buttons) {
            case PromptButtons::Ok:
                box.setStandardButtons(QMessageBox::Ok);
                break;
            case PromptButtons::OkCancel:
                box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
                break;
            case PromptButtons::YesNo:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                break;
            case PromptButtons::RetryCancel:
                box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
                break;
        }
        // Without a requested default answer, the box keeps its own default button.
        if (request.defaultAnswer)
            box.setDefaultButton(ToButton(*request.defaultAnswer));
        KeepTitleWhole(box);
        KeepCentredOverOwner(&box);
        // exec returns the pressed standard button, which is mapped back to the core's answer.
        answer = FromButton(box.exec(), request.buttons);
    });
    return answer;
}

bool QtUserPrompt::EditOptionsPage(int format, ConvertPdfSettings& settings) {
    // Starts true, so a format with no options page counts as accepted, with the settings
    // unchanged.
    bool ok = true;
    RunOnGuiThread([&] {
        auto page = CreateOptionsPage(format);
        if (!page)
            return;
        page->SetStandAlone(true);
        // Settings go into the page first and come back only when the page is accepted; on cancel,
        // the caller's settings are left untouched.
        page->ExchangeSettings(settings, false);
        ok = page->RunStandAlone(owner_);
        if (ok)
            page->ExchangeSettings(settings, true);
    });
    return ok;
}

std::optional<std::string> QtUserPrompt::SaveToPdf(const std::string& defaultPath,
                                                   PrintPdfSettings& settings) {
    std::optional<std::string> path;
    RunOnGuiThread([&] { path = CCreatorSaveAsDlg::Run(defaultPath, settings, true, owner_); });
    return path;
}

void QtUserPrompt::ShowConversionComplete(const std::vector<std::string>& files,
                                          bool bringToFront) {
    RunOnGuiThread([&] {
        CSuccessDlg dialog(owner_);
        for (const std::string& file : files)
            dialog.AddFile(file);
        // The message follows the count the dialog holds after the files are added.
        dialog.SetMessage(CSuccessDlg::MessageFor(dialog.GetCount()));
        if (bringToFront)
            dialog.SetTopmostOnce();
        dialog.exec();
    });
}

void QtUserPrompt::ShowPrintProgress(int total, int current) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // Captures by value: from a worker, the call returns before the update runs, so it could not
    // refer to this call's locals.
    auto update = [this, total, current] {
        if (!progress_)
            progress_ = new CPrintProgressWindow;
        progress_->SetProgress(total, current);
    };
    if (QThread::currentThread() != app->thread()) {
        // Never waits: the GUI thread may be the one busy making the PDF.
        QMetaObject::invokeMethod(app, update, Qt::QueuedConnection);
        return;
    }
    update();
    // The caller keeps this thread busy until the next page: draw now.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtUserPrompt::EndPrintProgress() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // Deleting the window sets progress_ back to null, so the next ShowPrintProgress makes a new
    // window; when there is no window, the delete does nothing.
    auto end = [this] { delete progress_.data(); };
    // Posted without waiting, like ShowPrintProgress, so it runs after any updates already queued
    // from this thread.
    if (QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, end, Qt::QueuedConnection);
    else
        end();
}

void InstallDisplayInfoSource() {
    // The log may call this source from any thread; the screen queries run on the GUI thread while
    // the caller waits.
    LogSetDisplayInfoSource([] {
        DisplayInfo info;
        RunOnGuiThread([&] {
            // Without a GUI application, the info keeps its default values.
            if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                return;
            const auto screens = QGuiApplication::screens();
            info.monitors = int(screens.size());
            if (QScreen* primary = QGuiApplication::primaryScreen()) {
                info.width = primary->size().width();
                info.height = primary->size().height();
                // virtualSize spans all the screens that share the primary screen's virtual
                // desktop.
                info.virtualWidth = primary->virtualSize().width();
                info.virtualHeight = primary->virtualSize().height();
                info.bitsPerPixel = primary->depth();
            }
        });
        return info;
    });
}

}  // namespace orvel::ui
