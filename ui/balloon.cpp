#include "ui/balloon.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>

#include "ui/screen_position.h"

namespace orvel::ui {

namespace {

constexpr int kMargin = 10;
constexpr int kTail = 14;        // height of the tail
constexpr int kTailOffset = 24;  // tail tip from the body's left edge
constexpr int kIconSize = 16;
constexpr int kCloseSize = 14;
constexpr int kMaxTextWidth = 280;
constexpr int kFollowMs = 100;  // how often the target's place is looked at

QPointer<CBalloonMsgWnd> g_current;

// Closes the balloon on any mouse press anywhere in the program.
class ClickWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::NonClientAreaMouseButtonPress)
            HideBalloonMsg();
        return false;
    }
};

void WatchClicks() {
    static ClickWatcher* watcher = nullptr;
    if (!watcher && qApp) {
        watcher = new ClickWatcher(qApp);
        qApp->installEventFilter(watcher);
    }
}

QIcon IconPicture(BalloonIcon icon) {
    QStyle* style = QApplication::style();
    switch (icon) {
        case BalloonIcon::Information:
            return style->standardIcon(QStyle::SP_MessageBoxInformation);
        case BalloonIcon::Warning:
            return style->standardIcon(QStyle::SP_MessageBoxWarning);
        case BalloonIcon::Error:
            return style->standardIcon(QStyle::SP_MessageBoxCritical);
        case BalloonIcon::None:
            break;
    }
    return {};
}

}  // namespace

CBalloonMsgWnd::CBalloonMsgWnd(QString title, QString text, BalloonIcon icon,
                               std::optional<QPoint> point, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      title_(std::move(title)),
      text_(std::move(text)),
      icon_(icon),
      point_(point) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("TLHBalloonParent"));

    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics titleMetrics(bold), textMetrics(font());
    const QRect textRect =
        textMetrics.boundingRect(QRect(0, 0, kMaxTextWidth, 1000), Qt::TextWordWrap, text_);
    const int titleWidth = (icon_ != BalloonIcon::None ? kIconSize + 6 : 0) +
                           titleMetrics.horizontalAdvance(title_) + 8 + kCloseSize;
    const int bodyW =
        std::max({textRect.width(), titleWidth, kTailOffset + 2 * kTail}) + 2 * kMargin;
    const int bodyH =
        std::max(titleMetrics.height(), kIconSize) + 6 + textRect.height() + 2 * kMargin;
    resize(bodyW + 1, bodyH + kTail + 1);
    PlaceAt(point_ ? *point_ : QCursor::pos());
}

void CBalloonMsgWnd::PlaceAt(QPoint tip) {
    tip_ = tip;
    // The body below the tip, unless the screen ends there.
    const QScreen* screen = QGuiApplication::screenAt(tip_);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 14, 1 << 14);
    tipAbove_ = tip_.y() + height() <= avail.bottom();
    const int x = std::clamp(tip_.x() - kTailOffset, avail.left(),
                             std::max(avail.left(), avail.right() - width()));
    move(x, tipAbove_ ? tip_.y() : tip_.y() - height());
    // The window is cut to the outline rather than drawn see-through: without a compositing
    // manager a see-through window shows black where it is not painted.
    QPainterPathStroker border;
    border.setWidth(2);
    const QPainterPath outline = Outline();
    setMask(QRegion(outline.united(border.createStroke(outline)).toFillPolygon().toPolygon(),
                    Qt::WindingFill));
}

void CBalloonMsgWnd::FollowTarget(const QWidget* target) {
    if (!target)
        return;
    target_ = target;
    // The target's window may still be placed (a window manager moves a new window after
    // it was mapped) or be moved later: the balloon goes with it.
    target->window()->installEventFilter(this);
    point_ = TargetCentre(target);
    PlaceAt(*point_);
    follow_.setInterval(kFollowMs);
    connect(&follow_, &QTimer::timeout, this, &CBalloonMsgWnd::FollowTargetNow);
    follow_.start();
}

void CBalloonMsgWnd::FollowTargetNow() {
    if (!target_)
        return;
    const QPoint centre = TargetCentre(target_);
    if (point_ == centre)
        return;
    point_ = centre;
    PlaceAt(centre);
    update();
}

QPoint CBalloonMsgWnd::TargetCentre(const QWidget* target) {
    // From where the window system has the window, not from Qt's idea of it (which a window
    // manager may leave at the screen's corner).
    return MapToScreen(target, target->rect().center());
}

bool CBalloonMsgWnd::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::WindowActivate:  // mapped and framed by the window manager
            if (target_ && watched == target_->window())
                FollowTargetNow();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

QPainterPath CBalloonMsgWnd::Outline() const {
    const QRectF body(0.5, tipAbove_ ? kTail + 0.5 : 0.5, width() - 1.0, height() - kTail - 1.0);
    const int tipX = tip_.x() - pos().x();
    QPainterPath shape;
    shape.addRoundedRect(body, 6, 6);
    QPainterPath tail;
    if (tipAbove_) {
        tail.moveTo(tipX, 0.5);
        tail.lineTo(tipX + kTail * 0.6, body.top() + 1);
        tail.lineTo(tipX + kTail * 1.6, body.top() + 1);
    } else {
        tail.moveTo(tipX, height() - 0.5);
        tail.lineTo(tipX + kTail * 0.6, body.bottom() - 1);
        tail.lineTo(tipX + kTail * 1.6, body.bottom() - 1);
    }
    tail.closeSubpath();
    return shape.united(tail);
}

QRect CBalloonMsgWnd::closeBox() const {
    const int top = (tipAbove_ ? kTail : 0) + kMargin - 2;
    return {width() - kMargin - kCloseSize + 2, top, kCloseSize, kCloseSize};
}

void CBalloonMsgWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill(0xFF, 0xFF, 0xE8);
    // Under the outline's soft edge: the fill colour, so the edge blends into the balloon.
    p.fillRect(rect(), fill);
    const QPainterPath shape = Outline();
    p.setPen(QColor(0x76, 0x84, 0x96));
    p.setBrush(fill);
    p.drawPath(shape);

    int x = kMargin;
    const int top = (tipAbove_ ? kTail : 0) + kMargin;
    QFont bold = font();
    bold.setBold(true);
    const int lineH = std::max(QFontMetrics(bold).height(), kIconSize);
    if (icon_ != BalloonIcon::None) {
        IconPicture(icon_).paint(&p, QRect(x, top + (lineH - kIconSize) / 2, kIconSize, kIconSize));
        x += kIconSize + 6;
    }
    p.setPen(Qt::black);
    p.setFont(bold);
    p.drawText(QRect(x, top, width() - x - kMargin - kCloseSize, lineH),
               Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setFont(font());
    p.drawText(QRect(kMargin, top + lineH + 6, width() - 2 * kMargin, height()),
               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
    // The close box: a small cross.
    const QRect box = closeBox().adjusted(3, 3, -3, -3);
    p.setPen(QPen(QColor(0x4a, 0x5a, 0x70), 1.5));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
}

void CBalloonMsgWnd::mousePressEvent(QMouseEvent* event) {
    // Any click closes it (the program-wide watcher does so too); the close box is one.
    event->accept();
    HideBalloonMsg();
}

CBalloonMsgWnd* ShowBalloonMsg(const QString& title, const QString& text,
                               std::optional<QPoint> point, BalloonIcon icon) {
    HideBalloonMsg();
    WatchClicks();
    auto* balloon = new CBalloonMsgWnd(title, text, icon, point, QApplication::activeWindow());
    balloon->show();
    g_current = balloon;
    return balloon;
}

CBalloonMsgWnd* ShowBalloonMsgAtWindow(const QString& title, const QString& text,
                                       const QWidget* target, BalloonIcon icon) {
    std::optional<QPoint> point;
    if (target)
        point = CBalloonMsgWnd::TargetCentre(target);
    CBalloonMsgWnd* balloon = ShowBalloonMsg(title, text, point, icon);
    balloon->FollowTarget(target);
    return balloon;
}

void HideBalloonMsg() {
    if (g_current) {
        g_current->hide();
        g_current->deleteLater();
    }
    g_current = nullptr;
}

CBalloonMsgWnd* CurrentBalloon() {
    return g_current.data();
}

}  // namespace orvel::ui
