// The building blocks of skinned windows: a frameless dialog dragged by its top band,
// buttons drawn from pictures (with hover, pressed and disabled looks), labels drawn
// straight on the skin, and the flat owner-drawn list of the file lists.
//
// Reuse: a window with a skin derives from BorderlessDialog (or CDialogWithBackground for
// the main window's three tabs); any button whose looks come from pictures is a CPngButton
// fed with SetTabPictures; CTransparentStatic and CNiceListBox are drop-in QLabel and
// QListWidget replacements.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <array>

class QMenu;

namespace orvel::ui {

// A dialog without a window frame: the whole window is client area. A press of the left
// button in the caption band (the top CaptionHeight() pixels, or anywhere while it is -1)
// moves the window; a right click there opens the window menu (Minimize, Close) at the
// mouse.
class BorderlessDialog : public QDialog {
    Q_OBJECT
public:
    explicit BorderlessDialog(QWidget* parent = nullptr);

    // -1 (the default): the whole window is the caption band.
    void SetCaptionHeight(int height) { captionHeight_ = height; }
    int CaptionHeight() const { return captionHeight_; }
    // Whether a point in window coordinates lies in the caption band.
    bool IsInCaptionBand(const QPoint& point) const;

    // The window menu shown by a right click in the caption band (built on first use).
    QMenu* SystemMenu();

signals:
    // The window menu was asked for at this global position (before it is shown).
    void systemMenuRequested(const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int captionHeight_ = -1;
    QMenu* menu_ = nullptr;
    // A move by hand where the windowing system cannot move the window itself.
    bool dragging_ = false;
    QPoint dragOffset_;
};

// A button that knows whether the mouse is over it. HoverHitTest decides which points of
// the button count (all of them by default); a change repaints the button.
class CHoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CHoverButton(QWidget* parent = nullptr);
    bool hovered() const { return hovered_; }

protected:
    virtual bool HoverHitTest(const QPoint& point) const;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetHovered(bool hovered);
    bool hovered_ = false;
};

// The looks of a picture button; Pressed wins over Disabled, Disabled over Hover.
enum class ButtonLook { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

// A button drawn from finished pictures, one set per tab of its window (up to three). The
// pictures are blended onto the window's background once, so painting is one copy. A
// button without a disabled picture looks normal when disabled.
class CPngButton : public CHoverButton {
    Q_OBJECT
public:
    static constexpr int kTabs = 3;

    explicit CPngButton(QWidget* parent = nullptr);

    // The button's place on a tab in window coordinates (empty: not shown on that tab)
    // and its four pictures there (indexed by ButtonLook).
    void SetTabPictures(int tab, const QRect& rect, const std::array<QPixmap, 4>& pictures);
    // The same pictures and place on every tab.
    void SetPictures(const QRect& rect, const std::array<QPixmap, 4>& pictures);
    QRect TabRect(int tab) const;

    // The tab shown by the window; the button uses that tab's pictures.
    void SetCurrentTab(int tab);
    // Drawn pressed whatever the mouse does (the button of the tab being shown).
    void SetHeldDown(bool held);

    // The look painting uses now.
    ButtonLook CurrentLook() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct TabSet {
        QRect rect;
        std::array<QPixmap, 4> pictures;
    };
    std::array<TabSet, kTabs> tabs_;
    int currentTab_ = 0;
    bool heldDown_ = false;
};

// A label drawn straight on its window's background (no fill of its own); a new text
// repaints the skin under it. A label that must show its whole text in a fixed width (the
// zoom percent) shrinks its font to fit rather than cut the text.
class CTransparentStatic : public QLabel {
    Q_OBJECT
public:
    // The smallest pixel size a fitted text shrinks to; below it the text is cut.
    static constexpr int kMinFitPixelSize = 7;

    explicit CTransparentStatic(QWidget* parent = nullptr);
    void SetText(const QString& text);
    void SetFitToWidth(bool fit);
    // The font the text is drawn in now.
    QFont DrawingFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool fitToWidth_ = false;
};

// The flat list of the file lists: 20-pixel rows in Arial 14 px, background RGB(242, 245,
// 249), the selected row RGB(203, 208, 245), text vertically centred on one line.
class CNiceListBox : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 20;
    static constexpr QRgb kNormalColour = 0xF2F5F9;
    static constexpr QRgb kSelectedColour = 0xCBD0F5;

    explicit CNiceListBox(QWidget* parent = nullptr);
};

}  // namespace orvel::ui
