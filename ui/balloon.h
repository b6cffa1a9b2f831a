// Balloon hints: a small bubble with an icon, a title and a text that points at a spot of
// the screen (the centre of a control). At most one exists at a time; showing another
// closes the first, and any mouse click in the program closes it. A balloon never takes
// the focus.
#pragma once

#include <QIcon>
#include <QPainterPath>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace orvel::ui {

enum class BalloonIcon { None = 0, Information = 1, Warning = 2, Error = 3 };

class CBalloonMsgWnd : public QWidget {
    Q_OBJECT
public:
    // point: the spot the balloon points at (screen coordinates); without one it points at
    // the mouse cursor.
    CBalloonMsgWnd(QString title, QString text, BalloonIcon icon, std::optional<QPoint> point,
                   QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const QString& text() const { return text_; }
    BalloonIcon icon() const { return icon_; }
    bool hasPoint() const { return point_.has_value(); }
    // Where the tip points, in screen coordinates.
    QPoint tip() const { return tip_; }
    // The close box in widget coordinates.
    QRect closeBox() const;
    // Points at the centre of target from now on, also when its window moves.
    void FollowTarget(const QWidget* target);
    static QPoint TargetCentre(const QWidget* target);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Puts the tail's tip at tip (screen coordinates): the body below it, or above it where
    // the screen ends.
    void PlaceAt(QPoint tip);
    // The outline of body and tail in window coordinates.
    QPainterPath Outline() const;
    QString title_;
    QString text_;
    BalloonIcon icon_;
    std::optional<QPoint> point_;
    QPoint tip_;
    // Points at the target's centre again when it has moved on the screen.
    void FollowTargetNow();
    QPointer<const QWidget> target_;
    // A window manager may move the window without a notice to the program, or after the
    // program's own notice of a move: the target's place is looked at again while shown.
    QTimer follow_;
    bool tipAbove_ = true;  // the tail at the top edge, the body below the point
};

// Closes the current balloon (if any) and shows a new one, parented to the active window.
CBalloonMsgWnd* ShowBalloonMsg(const QString& title, const QString& text,
                               std::optional<QPoint> point,
                               BalloonIcon icon = BalloonIcon::Information);
// Points at the centre of target; without a target (null) there is no point.
CBalloonMsgWnd* ShowBalloonMsgAtWindow(const QString& title, const QString& text,
                                       const QWidget* target,
                                       BalloonIcon icon = BalloonIcon::Information);
// Closes the current balloon (deferred: it is deleted by the event loop) and forgets it.
void HideBalloonMsg();
// The balloon shown now; null when none.
CBalloonMsgWnd* CurrentBalloon();

}  // namespace orvel::ui
