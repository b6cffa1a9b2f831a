/*
 * Builds and places the print progress window: the constructor lays out an icon, the label and a
 * textless bar at fixed pixel positions in the fixed-size frame, and SetProgress moves the bar
 * and, only while the window is hidden, places it at the work area's corner before showing it.
 */
#include "ui/print_progress_window.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <algorithm>

namespace orvel::ui {

namespace {
// Pixels between the window and the work area's right and bottom edges.
constexpr int kCornerGap = 2;
}  // namespace

CPrintProgressWindow::CPrintProgressWindow(QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("OrvelSoft PDF Printer progress indicator"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    auto* icon = new QLabel(this);
    icon->setGeometry(6, 4, 16, 16);
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(16, 16));
    text_ = new QLabel(QStringLiteral("Converting..."), this);
    text_->setGeometry(28, 5, 170, 20);
    bar_ = new QProgressBar(this);
    bar_->setGeometry(6, 26, 182, 20);
    bar_->setTextVisible(false);
    // A range of 0..1 at value 0 shows an empty bar until the first SetProgress.
    bar_->setRange(0, 1);
    bar_->setValue(0);
}

void CPrintProgressWindow::SetProgress(int total, int current) {
    // A total of 0 or less becomes 1, so the range is never empty, and current is held within it.
    bar_->setRange(0, std::max(total, 1));
    bar_->setValue(std::clamp(current, 0, std::max(total, 1)));
    if (!isVisible()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
        // right() and bottom() are the last pixels inside the area, hence the +1: on a 1920 x 1040
        // area at the origin the window goes to 1718, 978.
        move(area.right() + 1 - kWidth - kCornerGap, area.bottom() + 1 - kHeight - kCornerGap);
        show();
    }
    // Raised on every update, so windows brought up since it was shown do not keep it covered.
    raise();
}

}  // namespace orvel::ui
