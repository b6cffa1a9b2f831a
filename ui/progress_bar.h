// The drawn progress bar of the main window and its mirror on the desktop's task bar.
//
// The bar has three looks: empty, filled to a fraction (normal fill, or the fill of text
// recognition), and an endless animation of eight pictures for work of unknown length.
// Reuse: any window can hold one; it draws at any size from its 301 x 16 pictures (each
// slice is copied from the same x range of its picture).
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <array>
#include <functional>
#include <memory>

namespace orvel::ui {

// Where the task bar's progress goes. The default sends the LauncherEntry D-Bus signal that
// KDE Plasma, Dock-style panels and Unity follow; without a session bus nothing happens.
class TaskbarProgress {
public:
    enum class State { NoProgress, Indeterminate, Normal };

    // appUri: "application://<desktop file name>" of the program's launcher.
    explicit TaskbarProgress(
        QString appUri = QStringLiteral("application://orvel-pdf-creator-pro.desktop"));
    virtual ~TaskbarProgress() = default;

    void SetState(State state);
    void SetValue(long long done, long long total);
    State state() const { return state_; }

protected:
    // Sends one update: visible or not, and the fraction (0..1). Returns false when no
    // desktop can be told (then no later update is tried).
    virtual bool Send(bool visible, double progress);

private:
    void Publish();

    QString appUri_;
    State state_ = State::NoProgress;
    double progress_ = 0;
    bool unavailable_ = false;
};

class COrvelProgressBar : public QLabel {
    Q_OBJECT
public:
    static constexpr int kFrames = 8;
    static constexpr int kFrameMs = 41;
    static constexpr int kTimerMs = 10;

    // taskbar: the mirror (a LauncherEntry one when null).
    explicit COrvelProgressBar(QWidget* parent = nullptr,
                               std::unique_ptr<TaskbarProgress> taskbar = nullptr);
    ~COrvelProgressBar() override;

    // Runs the animation (nothing when it already runs); the task bar shows "busy".
    void StartAnimation();
    // Empty bar, animation stopped, no task bar progress.
    void Reset();
    // Stops the animation and fills done / total of the width (truncated) with the normal
    // fill, or the recognition fill. A total of 0 or less shows an empty bar; done is kept
    // within 0..total.
    void SetProgress(int done, int total, bool recognition);

    bool animating() const { return animating_; }
    int split() const { return split_; }
    // Which picture stands left and right of the split: "empty", "fill", "recognition" or
    // "busy0".."busy7".
    QString leftPicture() const { return leftName_; }
    QString rightPicture() const { return rightName_; }
    TaskbarProgress& taskbar() { return *taskbar_; }

    // The animation step for a time since its start.
    static int FrameAt(qint64 elapsedMs) { return int((elapsedMs / kFrameMs) % kFrames); }
    // Moves the animation as if elapsedMs had passed since it started (tests, and the timer).
    void AdvanceAnimation(qint64 elapsedMs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void StopAnimation();
    void SetPictures(const QString& left, const QString& right, int split);
    const QPixmap& Picture(const QString& name) const;

    std::unique_ptr<TaskbarProgress> taskbar_;
    QElapsedTimer start_;
    int timerId_ = 0;
    bool animating_ = false;
    QString leftName_ = QStringLiteral("empty");
    QString rightName_ = QStringLiteral("empty");
    int split_ = 0;
    std::array<QPixmap, kFrames> frames_;
    QPixmap empty_, fill_, recognition_;
};

}  // namespace orvel::ui
