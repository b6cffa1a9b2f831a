/*
 * Implements the frameless, draggable dialog and the picture-drawn controls of the skinned
 * windows. BorderlessDialog turns presses in its caption band into a window-system move, a
 * hand-driven drag, or its lazily built window menu. CHoverButton keeps one hover flag current
 * from enter, move and leave events and repaints on each change. CPngButton paints the current
 * tab's picture chosen from that flag, the pressed state and the enabled state. CTransparentStatic
 * paints over its parent's background and can shrink its font to fit, and CNiceListBox installs a
 * delegate that paints fixed-height flat rows.
 */
#include "ui/skinned_controls.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace orvel::ui {

// ---- BorderlessDialog

BorderlessDialog::BorderlessDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

bool BorderlessDialog::IsInCaptionBand(const QPoint& point) const {
    // With the default -1 every point is in the band; with a caption height of 30 only y 0 to 29
    // is.
    return captionHeight_ == -1 || point.y() < captionHeight_;
}

QMenu* BorderlessDialog::SystemMenu() {
    if (!menu_) {
        // The menu is parented to the dialog, so it goes with it; it is built once and reused by
        // later right clicks.
        menu_ = new QMenu(this);
        menu_->addAction(tr("Mi&nimize"), this, [this] { showMinimized(); });
        menu_->addSeparator();
        menu_->addAction(tr("&Close"), this, [this] { close(); });
    }
    return menu_;
}

void BorderlessDialog::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!IsInCaptionBand(pos)) {
        QDialog::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // The windowing system moves the window where it can (X11, Wayland); elsewhere
        // (offscreen) the move follows the mouse by hand.
        QWindow* handle = windowHandle();
        // startSystemMove returns false where the platform cannot move the window; only then does
        // the dialog track the drag itself in mouseMoveEvent.
        if (!handle || !handle->startSystemMove()) {
            dragging_ = true;
            // The offset keeps the grabbed point under the cursor: a press at global (500,300) on
            // a frame starting at (400,250) stores (100,50), so a move to (520,310) places the
            // frame at (420,260).
            dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        }
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        const QPoint global = event->globalPosition().toPoint();
        emit systemMenuRequested(global);
        SystemMenu()->popup(global);
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void BorderlessDialog::mouseMoveEvent(QMouseEvent* event) {
    // The held button is checked as well, so moves after a release the dialog did not see do not
    // keep dragging.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void BorderlessDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    QDialog::mouseReleaseEvent(event);
}

// ---- CHoverButton

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent) {
    // Mouse tracking delivers move events without a pressed button, which keeps the hover flag
    // current when HoverHitTest excludes part of the button.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

bool CHoverButton::HoverHitTest(const QPoint&) const {
    return true;
}

void CHoverButton::SetHovered(bool hovered) {
    if (hovered == hovered_)
        return;
    hovered_ = hovered;
    update();
}

void CHoverButton::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    // rect().contains is tested because, while a button is held, moves keep arriving after the
    // mouse has left the button.
    SetHovered(rect().contains(pos) && HoverHitTest(pos));
}

void CHoverButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    const QPoint pos = event->position().toPoint();
    SetHovered(HoverHitTest(pos));
}

void CHoverButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    SetHovered(false);
}

// ---- CPngButton

CPngButton::CPngButton(QWidget* parent) : CHoverButton(parent) {
    // Qt does not erase the widget before paintEvent; each picture already carries the window's
    // background under the button.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPngButton::SetTabPictures(int tab, const QRect& rect,
                                const std::array<QPixmap, 4>& pictures) {
    if (tab < 0 || tab >= kTabs)
        return;
    tabs_[size_t(tab)] = {rect, pictures};
    if (tab == currentTab_)
        update();
}

void CPngButton::SetPictures(const QRect& rect, const std::array<QPixmap, 4>& pictures) {
    for (int tab = 0; tab < kTabs; ++tab)
        SetTabPictures(tab, rect, pictures);
}

QRect CPngButton::TabRect(int tab) const {
    return tab >= 0 && tab < kTabs ? tabs_[size_t(tab)].rect : QRect();
}

void CPngButton::SetCurrentTab(int tab) {
    if (tab >= 0 && tab < kTabs && tab != currentTab_) {
        currentTab_ = tab;
        update();
    }
}

void CPngButton::SetHeldDown(bool held) {
    if (held != heldDown_) {
        heldDown_ = held;
        update();
    }
}

// isDown covers a press by the mouse; heldDown_ covers a button the window keeps pressed.
ButtonLook CPngButton::CurrentLook() const {
    if (isDown() || heldDown_)
        return ButtonLook::Pressed;
    if (!isEnabled())
        return ButtonLook::Disabled;
    if (hovered())
        return ButtonLook::Hover;
    return ButtonLook::Normal;
}

QSize CPngButton::sizeHint() const {
    const QPixmap& normal = tabs_[size_t(currentTab_)].pictures[0];
    // The hint is the Normal picture's size in window units: a 64x48 picture at ratio 2 hints
    // 32x24. Without a Normal picture the hint is 16x16.
    return normal.isNull() ? QSize(16, 16) : normal.size() / normal.devicePixelRatio();
}

void CPngButton::paintEvent(QPaintEvent*) {
    const auto& pictures = tabs_[size_t(currentTab_)].pictures;
    const QPixmap* picture = &pictures[size_t(CurrentLook())];
    if (picture->isNull())
        picture = &pictures[size_t(ButtonLook::Normal)];
    if (picture->isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, *picture);
}

// ---- CTransparentStatic

CTransparentStatic::CTransparentStatic(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CTransparentStatic::SetText(const QString& text) {
    setText(text);
    update();
}

void CTransparentStatic::SetFitToWidth(bool fit) {
    fitToWidth_ = fit;
    update();
}

QFont CTransparentStatic::DrawingFont() const {
    QFont f = font();
    if (!fitToWidth_)
        return f;
    const int available = contentsRect().width();
    // QFontInfo gives the resolved pixel size even when the font was set in points.
    int size = QFontInfo(f).pixelSize();
    // The size steps down by one pixel until the text fits or the floor is reached: a 12 px text
    // 80 px wide in a 60 px box tries 11, 10 and so on, stopping at the first size whose advance
    // is at most 60, or at 7.
    while (size > kMinFitPixelSize && QFontMetrics(f).horizontalAdvance(text()) > available)
        f.setPixelSize(--size);
    return f;
}

void CTransparentStatic::paintEvent(QPaintEvent* event) {
    if (!fitToWidth_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setFont(DrawingFont());
    p.setPen(palette().color(foregroundRole()));
    // The single-line flag keeps a text that still does not fit from wrapping; it is cut instead.
    p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, text());
}

// ---- CNiceListBox

namespace {

class NiceItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), CNiceListBox::kItemHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect, QColor::fromRgb(selected ? CNiceListBox::kSelectedColour
                                                          : CNiceListBox::kNormalColour));
        p->setFont(option.font);
        p->setPen(Qt::black);
        p->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
    }
};

}  // namespace

CNiceListBox::CNiceListBox(QWidget* parent) : QListWidget(parent) {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    setFont(font);
    setItemDelegate(new NiceItemDelegate(this));
    // Uniform sizes let the view take one row's height for all rows, which matches the delegate's
    // constant height.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    QPalette pal = palette();
    // The Base colour fills the area below the last row in the same colour as unselected rows.
    pal.setColor(QPalette::Base, QColor::fromRgb(kNormalColour));
    setPalette(pal);
}

}  // namespace orvel::ui
