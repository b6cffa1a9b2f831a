/*
 * Draws a combo box with pictures from plain widgets: an item line and a square button side by
 * side, and a popup list that opens under them. A click on either, or one of the opening keys,
 * calls OnButtonClicked. It builds a CListBoxDialog that holds its own copy of the items, grows it
 * over 100 ms on a 50 ms timer, and listens for itemSelected and closed. Every way the popup ends
 * passes through CloseDropDown, which hides it, clears the combo's pointer through closed, and
 * deletes the popup from the event loop. The line and the list's rows share DrawItem, so both
 * place the picture and the text the same way.
 */
#include "ui/format_combo.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include "core/text.h"
#include "ui/screen_position.h"
#include "ui/skin.h"

namespace orvel::ui {

namespace {

constexpr QPoint kPicturePos{4, 6};
constexpr int kPictureSize = 32;
constexpr int kTextInset = 36;

// One row or the line: a picture at (4, 6) and the text between x 36 and the width - 36.
void DrawItem(QPainter& p, const QRect& area, const CustomComboItem& item, bool highlighted) {
    // Only a null picture is skipped; the text is drawn either way. For a 200-pixel row the text
    // box runs from x 36 to x 164, so longer text is cut off there.
    const QPixmap& picture = highlighted ? item.highlighted : item.normal;
    if (!picture.isNull())
        p.drawPixmap(QRect(area.topLeft() + kPicturePos, QSize(kPictureSize, kPictureSize)),
                     picture);
    p.setPen(Qt::black);
    p.drawText(
        QRect(area.left() + kTextInset, area.top(), area.width() - 2 * kTextInset, area.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.text);
}

class ComboItemDelegate : public QStyledItemDelegate {
public:
    explicit ComboItemDelegate(CCustomComboListBox* list)
        : QStyledItemDelegate(list), list_(list) {}

    // Every row gets the fixed 36-pixel height and the viewport's current width, whatever its
    // item; setUniformItemSizes lets the view rely on this.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {list_->viewport()->width(), CCustomComboListBox::kItemHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        // Rows are painted from the items vector, not from the QListWidget's own entries, so a row
        // past the vector's end draws nothing.
        if (row < 0 || row >= int(list_->items().size()))
            return;
        const bool hot = row == list_->hotIndex();
        // Composed off screen, then copied one pixel inside the row.
        QPixmap buffer(option.rect.size());
        buffer.fill(
            QColor::fromRgb(hot ? CCustomComboListBox::kHotColour : CCustomComboListBox::kColour));
        {
            QPainter bp(&buffer);
            bp.setFont(option.font);
            DrawItem(bp, buffer.rect(), list_->items()[size_t(row)], hot);
        }
        // Only the row minus its outer 1-pixel edge is copied, taken from the same offset in the
        // buffer, so the picture and text keep their place; the edge is left to the view's own
        // background.
        const QRect inner = option.rect.adjusted(1, 1, -1, -1);
        p->drawPixmap(inner, buffer, QRect(QPoint(1, 1), inner.size()));
    }

private:
    CCustomComboListBox* list_;
};

}  // namespace

// ---- CCustomComboEditLine

CCustomComboEditLine::CCustomComboEditLine(QWidget* parent) : QWidget(parent) {
    // The paint event fills the whole widget, so Qt does not need to clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCustomComboEditLine::SetItem(const CustomComboItem* item) {
    item_ = item;
    update();
}

void CCustomComboEditLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(kBackground));
    if (item_)
        DrawItem(p, rect(), *item_, true);
}

void CCustomComboEditLine::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

// ---- CCustomComboButton

CCustomComboButton::CCustomComboButton(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCustomComboButton::paintEvent(QPaintEvent*) {
    // The pictures are loaded once, on the first paint, and shared by every button.
    static const QPixmap up = SkinPicture(QStringLiteral("combo_button_up"));
    static const QPixmap down = SkinPicture(QStringLiteral("combo_button_down"));
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(kBackground));
    p.drawPixmap(0, 0, pressed_ ? down : up);
}

void CCustomComboButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // clicked fires on the press, not the release; pressed_ only switches the picture and is
    // cleared by any release.
    pressed_ = true;
    update();
    emit clicked();
}

void CCustomComboButton::mouseReleaseEvent(QMouseEvent*) {
    pressed_ = false;
    update();
}

// ---- CCustomComboListBox

CCustomComboListBox::CCustomComboListBox(const std::vector<CustomComboItem>* items, QWidget* parent)
    : QListWidget(parent), items_(items) {
    // Mouse tracking lets mouseMoveEvent follow the pointer without a button held down, and that
    // drives the hot row.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The delegate, parented to the list, paints every row. The entries added below carry only the
    // text; the pictures come from the shared items.
    setItemDelegate(new ComboItemDelegate(this));
    setUniformItemSizes(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor::fromRgb(kColour));
    setPalette(pal);
    for (const CustomComboItem& item : *items_)
        addItem(item.text);
}

void CCustomComboListBox::SetHotIndex(int index) {
    // Repeated moves over the same row skip the repaint. With -1, setCurrentRow clears the view's
    // current row.
    if (index == hot_)
        return;
    hot_ = index;
    setCurrentRow(index);
    viewport()->update();
}

void CCustomComboListBox::mouseMoveEvent(QMouseEvent* event) {
    QListWidget::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    SetHotIndex(index.isValid() ? index.row() : -1);
}

void CCustomComboListBox::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // A left click on a row is taken as a choice. Other clicks, including those below the last
    // row, go to QListWidget.
    if (event->button() == Qt::LeftButton && index.isValid())
        emit itemSelected(index.row());
    else
        QListWidget::mousePressEvent(event);
}

void CCustomComboListBox::keyPressEvent(QKeyEvent* event) {
    const int n = count();
    switch (event->key()) {
        case Qt::Key_Down:
            if (n > 0)
                SetHotIndex(hot_ < 0 ? 0 : std::min(hot_ + 1, n - 1));
            return;
        case Qt::Key_Up:
            if (n > 0)
                SetHotIndex(hot_ < 0 ? n - 1 : std::max(hot_ - 1, 0));
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (hot_ >= 0)
                emit itemSelected(hot_);
            return;
        default:
            QListWidget::keyPressEvent(event);
    }
}

// ---- CListBoxBorder

void CListBoxBorder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(245, 245, 247));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(161, 167, 178), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
}

// ---- CListBoxDialog

CListBoxDialog::CListBoxDialog(std::vector<CustomComboItem> items, QWidget* owner)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint),
      items_(std::move(items)),
      owner_(owner),
      border_(new CListBoxBorder(this)),
      list_(new CCustomComboListBox(&items_, this)) {
    // The popup is not deleted by close; CloseDropDown schedules the deletion. items_ is declared
    // before list_, so the copy already exists when the list's constructor reads it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    timer_.setInterval(kTimerMs);
    connect(&timer_, &QTimer::timeout, this, [this] { AdvanceAnimation(clock_.elapsed()); });
}

CListBoxDialog::~CListBoxDialog() = default;

int CListBoxDialog::AnimatedHeight(qint64 elapsedMs, int itemCount) {
    // The elapsed time is clamped to 0..100 ms and scales the full height, which is the rows plus
    // a 4-pixel margin above and below. For 8 items the full height is 36 * 8 + 8 = 296, so 50 ms
    // gives 148 and any time from 100 ms on gives 296.
    const unsigned p = unsigned(std::clamp<qint64>(elapsedMs, 0, kAnimationMs));
    return int((unsigned(CCustomComboListBox::kItemHeight * itemCount + 8) * p) / kAnimationMs);
}

void CListBoxDialog::StartAnimation() {
    animating_ = true;
    clock_.start();
    timer_.start();
    // The first step runs at once, so the window has its 1-pixel starting height before the first
    // tick arrives 50 ms later.
    AdvanceAnimation(0);
}

void CListBoxDialog::AdvanceAnimation(qint64 elapsedMs) {
    if (!animating_)
        return;
    animatedHeight_ = AnimatedHeight(elapsedMs, int(items_.size()));
    // A window is never less than a pixel high.
    resize(width(), std::max(1, animatedHeight_));
    // Until 100 ms have passed only the height changes; with the 50 ms timer the end comes on the
    // second tick or a later one.
    if (elapsedMs < kAnimationMs)
        return;
    timer_.stop();
    animating_ = false;
    border_->update();
    // The rounded mask is cut only once the final size is known, 1 pixel inside the window's edge.
    QPainterPath round;
    round.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    setMask(QRegion(round.toFillPolygon().toPolygon()));
    update();
}

void CListBoxDialog::CloseDropDown() {
    // The hide() below fires hideEvent, which calls back here. closing_ makes that second call,
    // and any later one, return at once, so closed is emitted a single time.
    if (closing_)
        return;
    closing_ = true;
    timer_.stop();
    hide();
    emit closed();
    // Called from inside this window's own event handlers (focus loss, a click): the
    // object goes when the event loop is back.
    deleteLater();
}

void CListBoxDialog::resizeEvent(QResizeEvent*) {
    border_->setGeometry(0, 0, width(), height());
    // The list sits 4 pixels inside the border; while the growing window is under 8 pixels high,
    // the list has zero height.
    list_->setGeometry(4, 4, std::max(0, width() - 8), std::max(0, height() - 8));
}

void CListBoxDialog::mousePressEvent(QMouseEvent* event) {
    // A click outside the popup closes it. When the click is on the combo's line or button
    // it must not reach them too (they would open a new drop-down at once).
    if (!rect().contains(event->position().toPoint()) && owner_ &&
        owner_->rect().contains(owner_->mapFromGlobal(event->globalPosition().toPoint())))
        setAttribute(Qt::WA_NoMouseReplay);
    QWidget::mousePressEvent(event);
}

void CListBoxDialog::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closed by Qt (a click elsewhere, Escape): the same ending as an explicit close.
    CloseDropDown();
}

// ---- CCustomComboBox

CCustomComboBox::CCustomComboBox(QWidget* parent)
    : QWidget(parent),
      line_(new CCustomComboEditLine(this)),
      button_(new CCustomComboButton(this)) {
    setFocusPolicy(Qt::StrongFocus);
    line_->setObjectName(QStringLiteral("edit"));
    button_->setObjectName(QStringLiteral("button"));
    connect(line_, &CCustomComboEditLine::clicked, this, &CCustomComboBox::OnEditLineClicked);
    connect(button_, &CCustomComboButton::clicked, this, &CCustomComboBox::OnButtonClicked);
}

CCustomComboBox::~CCustomComboBox() {
    // The connections are cut first so that nothing the popup emits while it is deleted reaches
    // this combo. If the popup's deferred deletion already ran, the QPointer is null and this
    // branch is skipped.
    if (dropDown_) {
        disconnect(dropDown_, nullptr, this, nullptr);
        disconnect(dropDown_->list(), nullptr, this, nullptr);
        delete dropDown_.data();
    }
}

void CCustomComboBox::AddItem(const CustomComboItem& item) {
    items_.push_back(item);
    // The line points into the items, which may have moved.
    line_->SetItem(selected_ >= 0 && selected_ < count() ? &items_[size_t(selected_)] : nullptr);
}

void CCustomComboBox::SetCurSel(int index) {
    selected_ = index;
    // An index outside 0..count()-1 is still stored, and GetCurSel returns it, but the line shows
    // nothing.
    line_->SetItem(index >= 0 && index < count() ? &items_[size_t(index)] : nullptr);
}

void CCustomComboBox::OnButtonClicked() {
    if (dropDown_) {
        dropDown_->CloseDropDown();
        return;
    }
    // The popup gets its own copy of the items, so its list stays valid even if AddItem grows this
    // combo's vector while the popup is open.
    auto* drop = new CListBoxDialog(items_, this);
    connect(drop, &CListBoxDialog::closed, this, &CCustomComboBox::OnListBoxDialogClosed);
    connect(drop->list(), &CCustomComboListBox::itemSelected, this,
            &CCustomComboBox::OnItemSelected);
    dropDown_ = drop;
    // Under the line, as wide as the line, growing from nothing; placed from where the
    // window system has the window (Qt's idea of it may be the screen's corner).
    drop->setGeometry(QRect(MapToScreen(this, QPoint(0, height())), QSize(line_->width(), 1)));
    // The current choice starts highlighted; -1 leaves no row hot.
    drop->list()->SetHotIndex(selected_);
    drop->show();
    // The list takes focus so that Up, Down and Return reach its keyPressEvent.
    drop->list()->setFocus();
    drop->StartAnimation();
}

void CCustomComboBox::OnItemSelected(int index) {
    // The selection is set before the popup closes and before itemChosen, so listeners already
    // read the new GetCurSel.
    SetCurSel(index);
    if (dropDown_)
        dropDown_->CloseDropDown();
    emit itemChosen(index);
}

void CCustomComboBox::OnListBoxDialogClosed() {
    // Runs from CloseDropDown through closed. The popup object lives until the event loop deletes
    // it, but the next button click already opens a new one.
    dropDown_ = nullptr;
}

void CCustomComboBox::resizeEvent(QResizeEvent*) {
    const int cx = width(), cy = height();
    // The button is a square as high as the combo. For example, 200 x 40 gives a 160-pixel line
    // and a 40 x 40 button at x 160. When the width is below the height, the line shrinks to 0.
    line_->setGeometry(0, 0, std::max(0, cx - cy), cy);
    button_->setGeometry(std::max(0, cx - cy), 0, cy, cy);
}

void CCustomComboBox::keyPressEvent(QKeyEvent* event) {
    const int n = count();
    const bool alt = event->modifiers() & Qt::AltModifier;
    // These keys toggle: on an open drop-down they close it.
    if ((event->key() == Qt::Key_Down && alt) || event->key() == Qt::Key_F4 ||
        event->key() == Qt::Key_Space) {
        OnButtonClicked();
        return;
    }
    if (n > 0 && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        const int next = event->key() == Qt::Key_Down
                             ? (selected_ < 0 ? 0 : std::min(selected_ + 1, n - 1))
                             : (selected_ < 0 ? n - 1 : std::max(selected_ - 1, 0));
        // At either end the key changes nothing and sends no itemChosen; for example, Up with item
        // 0 chosen keeps 0.
        if (next != selected_) {
            SetCurSel(next);
            emit itemChosen(next);
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- OutputFormatComboCustom

void OutputFormatComboCustom::FillFormats(int selected) {
    struct Row {
        int textId;
        const char* picture;
    };
    // An item's index is its position in this table, and the owner takes that index as the format,
    // so reordering rows changes what each index means. textId goes to LoadResourceString for the
    // shown text.
    static constexpr Row kRows[kFormatCount] = {
        {304, "doc"}, {305, "html"}, {306, "rtf"},  {307, "txt"},
        {308, "xls"}, {309, "jpeg"}, {310, "tiff"}, {324, "ppt"},
    };
    for (const Row& row : kRows) {
        const QString base = QStringLiteral("format_") + QLatin1String(row.picture);
        AddItem({QString::fromStdString(LoadResourceString(row.textId)),
                 SkinPicture(base + QLatin1String("_highlight")),
                 SkinPicture(base + QLatin1String("_normal"))});
    }
    // Selecting after all rows are added makes the line point into the vector's final storage.
    SetCurSel(selected);
}

}  // namespace orvel::ui
