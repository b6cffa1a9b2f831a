// A drawn combo box with pictures: a line showing the chosen item's 32 x 32 picture and
// text, a square button beside it, and a drop-down list that grows open under the line in
// 100 ms. OutputFormatComboCustom is the main window's instance with the eight output
// formats (the index is the output format code of the settings).
//
// Reuse: make a CCustomComboBox, AddItem the entries, SetCurSel, and listen to itemChosen.
// Keys on the focused combo: Up/Down choose the previous/next item, Alt+Down, F4 or Space
// open the list; in the open list Up/Down move, Return chooses, Escape closes.
#pragma once

#include <QElapsedTimer>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace orvel::ui {

struct CustomComboItem {
    QString text;
    QPixmap highlighted;  // in the line and under the mouse in the list
    QPixmap normal;
};

class CListBoxDialog;

// The line of the combo: the shown item's highlighted picture and text.
class CCustomComboEditLine : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xE5E8EC;
    explicit CCustomComboEditLine(QWidget* parent);
    // The item shown (null: background only).
    void SetItem(const CustomComboItem* item);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const CustomComboItem* item_ = nullptr;
};

// The square button at the combo's right end.
class CCustomComboButton : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xEDF1F4;
    explicit CCustomComboButton(QWidget* parent);
    bool pressed() const { return pressed_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// The list inside the drop-down: 36-pixel rows, the row under the mouse highlighted.
class CCustomComboListBox : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 36;
    static constexpr QRgb kHotColour = 0xE5E8EC;
    static constexpr QRgb kColour = 0xF5F5F7;

    CCustomComboListBox(const std::vector<CustomComboItem>* items, QWidget* parent);
    // The row under the mouse (or moved to by the keys); -1 for none.
    int hotIndex() const { return hot_; }
    void SetHotIndex(int index);
    const std::vector<CustomComboItem>& items() const { return *items_; }

signals:
    void itemSelected(int index);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const std::vector<CustomComboItem>* items_;
    int hot_ = -1;
};

// The frame behind the list: a light fill and a rounded 1-pixel line two pixels inside.
class CListBoxBorder : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The open drop-down: a popup window that grows from height 0 to the items' height plus a
// 4-pixel margin on each side, and closes when it loses the mouse or keyboard (a click
// elsewhere). It deletes itself later, from the event loop, never inside its own handlers.
class CListBoxDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTimerMs = 50;
    static constexpr int kAnimationMs = 100;

    CListBoxDialog(std::vector<CustomComboItem> items, QWidget* owner);
    ~CListBoxDialog() override;

    // The window's height p milliseconds into the animation for n items.
    static int AnimatedHeight(qint64 elapsedMs, int itemCount);

    void StartAnimation();
    // Sets the height for elapsedMs into the animation; at the end the timer stops.
    void AdvanceAnimation(qint64 elapsedMs);
    bool animating() const { return animating_; }
    // The height the animation has reached (the window is at least 1 pixel high).
    int animatedHeight() const { return animatedHeight_; }

    // Hides the window, tells the combo, and deletes the drop-down from the event loop.
    void CloseDropDown();

    CCustomComboListBox* list() const { return list_; }

signals:
    void closed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::vector<CustomComboItem> items_;
    QPointer<QWidget> owner_;
    CListBoxBorder* border_;
    CCustomComboListBox* list_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool animating_ = false;
    bool closing_ = false;
    int animatedHeight_ = 0;
};

class CCustomComboBox : public QWidget {
    Q_OBJECT
public:
    explicit CCustomComboBox(QWidget* parent = nullptr);
    // An open drop-down goes with the combo, without calling back into it.
    ~CCustomComboBox() override;

    void AddItem(const CustomComboItem& item);
    int count() const { return int(items_.size()); }
    const CustomComboItem& item(int index) const { return items_.at(size_t(index)); }
    // -1 shows an empty line.
    void SetCurSel(int index);
    int GetCurSel() const { return selected_; }

    // The open drop-down; null when closed.
    CListBoxDialog* DropDown() const { return dropDown_; }
    // Opens the drop-down, or closes it when open (the button and the line do this).
    void OnButtonClicked();
    void OnEditLineClicked() { OnButtonClicked(); }

    CCustomComboEditLine* editLine() const { return line_; }
    CCustomComboButton* button() const { return button_; }

signals:
    // The user chose an item from the list or with the keys (the selection is already set).
    void itemChosen(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnItemSelected(int index);
    void OnListBoxDialogClosed();

    CCustomComboEditLine* line_;
    CCustomComboButton* button_;
    QPointer<CListBoxDialog> dropDown_;
    std::vector<CustomComboItem> items_;
    int selected_ = -1;
};

// The output-format combo: DOC, HTML, RTF, TXT, XLS, JPEG, TIFF, PPT in that order.
class OutputFormatComboCustom : public CCustomComboBox {
    Q_OBJECT
public:
    using CCustomComboBox::CCustomComboBox;
    static constexpr int kFormatCount = 8;
    void FillFormats(int selected);
};

}  // namespace orvel::ui
