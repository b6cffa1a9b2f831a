/*
 * Drives the skinned progress bar and mirrors it on the desktop launcher. The bar keeps only the
 * names of a left and a right picture and the split x between them; StartAnimation, SetProgress
 * and Reset set these, and paintEvent copies each side's slice from the matching picture. Each
 * change also goes to the TaskbarProgress, which folds state and fraction into one session-bus
 * signal and stops trying after the first failure.
 */
#include "ui/progress_bar.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPainter>
#include <QTimerEvent>
#include <QVariantMap>
#include <algorithm>

#include "ui/skin.h"

namespace orvel::ui {

// ---- TaskbarProgress

TaskbarProgress::TaskbarProgress(QString appUri) : appUri_(std::move(appUri)) {}

void TaskbarProgress::SetState(State state) {
    state_ = state;
    if (state != State::Normal)
        progress_ = 0;
    Publish();
}

void TaskbarProgress::SetValue(long long done, long long total) {
    state_ = State::Normal;
    // For example, 3 of 4 gives 0.75; a total of 0 or less gives 0 instead of dividing by zero.
    progress_ = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    Publish();
}

void TaskbarProgress::Publish() {
    if (unavailable_)
        return;
    // The launcher protocol has no "busy" look: unknown lengths show no progress.
    if (!Send(state_ == State::Normal, progress_))
        unavailable_ = true;
}

bool TaskbarProgress::Send(bool visible, double progress) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The signal's object path ends in the MD5 hex digest of the app URI, and the URI itself goes
    // into the body with the property map.
    const QByteArray hash =
        QCryptographicHash::hash(appUri_.toUtf8(), QCryptographicHash::Md5).toHex();
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/") + QString::fromLatin1(hash),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress-visible"), visible);
    properties.insert(QStringLiteral("progress"), progress);
    signal << appUri_ << properties;
    return bus.send(signal);
}

// ---- COrvelProgressBar

COrvelProgressBar::COrvelProgressBar(QWidget* parent, std::unique_ptr<TaskbarProgress> taskbar)
    : QLabel(parent), taskbar_(taskbar ? std::move(taskbar) : std::make_unique<TaskbarProgress>()) {
    // The left and right slices together cover the whole width, so nothing beneath needs drawing
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int i = 0; i < kFrames; ++i)
        frames_[size_t(i)] = SkinPicture(QStringLiteral("progress_busy%1").arg(i));
    empty_ = SkinPicture(QStringLiteral("progress_empty"));
    fill_ = SkinPicture(QStringLiteral("progress_fill"));
    recognition_ = SkinPicture(QStringLiteral("progress_recognition"));
    // Without a skin picture, the bar falls back to 301 x 16.
    resize(empty_.isNull() ? QSize(301, 16) : LogicalSize(empty_));
}

COrvelProgressBar::~COrvelProgressBar() = default;

void COrvelProgressBar::StartAnimation() {
    if (animating_)
        return;
    // The timer ticks every 10 ms, but the picture changes only every 41 ms. Elapsed time, not the
    // tick count, picks the frame, so late ticks skip frames instead of slowing the animation.
    timerId_ = startTimer(kTimerMs, Qt::PreciseTimer);
    start_.start();
    animating_ = true;
    taskbar_->SetState(TaskbarProgress::State::Indeterminate);
}

void COrvelProgressBar::StopAnimation() {
    if (!animating_)
        return;
    killTimer(timerId_);
    timerId_ = 0;
    animating_ = false;
}

void COrvelProgressBar::Reset() {
    StopAnimation();
    taskbar_->SetState(TaskbarProgress::State::NoProgress);
    SetPictures(QStringLiteral("empty"), QStringLiteral("empty"), 0);
}

void COrvelProgressBar::SetProgress(int done, int total, bool recognition) {
    StopAnimation();
    taskbar_->SetValue(done, total);
    int split = 0;
    if (total > 0) {
        const double fraction = double(std::clamp(done, 0, total)) / double(total);
        // Truncated toward zero: 1 of 3 on a 301-pixel bar gives a split of 100.
        split = int(fraction * width());
    }
    SetPictures(recognition ? QStringLiteral("recognition") : QStringLiteral("fill"),
                QStringLiteral("empty"), split);
}

void COrvelProgressBar::AdvanceAnimation(qint64 elapsedMs) {
    const QString name = QStringLiteral("busy%1").arg(FrameAt(elapsedMs));
    // About four ticks fall within one frame, and an unchanged name skips the repaint.
    if (name == rightName_)
        return;
    // A split of 0 puts the busy frame across the whole width.
    SetPictures(leftName_, name, 0);
}

void COrvelProgressBar::SetPictures(const QString& left, const QString& right, int split) {
    leftName_ = left;
    rightName_ = right;
    split_ = split;
    update();
}

const QPixmap& COrvelProgressBar::Picture(const QString& name) const {
    if (name == QLatin1String("fill"))
        return fill_;
    if (name == QLatin1String("recognition"))
        return recognition_;
    if (name.startsWith(QLatin1String("busy")))
        return frames_[size_t(name.mid(4).toInt() % kFrames)];
    return empty_;
}

void COrvelProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int h = height();
    // Sources in the picture's own pixels (twice as many on a screen that scales).
    auto part = [&](const QPixmap& picture, int x, int w) {
        const qreal r = picture.devicePixelRatio();
        // The source uses the same x range as the screen, scaled by the picture's pixel ratio: at
        // ratio 2, screen x 100..150 reads picture x 200..300.
        p.drawPixmap(QRectF(x, 0, w, h), picture, QRectF(x * r, 0, w * r, h * r));
    };
    if (split_ > 0)
        part(Picture(leftName_), 0, split_);
    if (split_ < width())
        part(Picture(rightName_), split_, width() - split_);
}

void COrvelProgressBar::timerEvent(QTimerEvent* event) {
    // Ticks from any other timer are passed on to QLabel.
    if (event->timerId() != timerId_ || !animating_) {
        QLabel::timerEvent(event);
        return;
    }
    AdvanceAnimation(start_.elapsed());
}

}  // namespace orvel::ui
