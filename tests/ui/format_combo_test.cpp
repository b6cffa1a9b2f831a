/*
 * Drives the custom output-format combo the way a user does, with synthetic mouse and key events
 * sent straight to its widgets. The fixture puts the combo at a fixed 345 by 41 geometry inside a
 * shown window, fills it and records each itemChosen index. The tests check the items, their
 * pictures and the layout, the drop-down's 100 ms growth, choosing by mouse and by keys, and that
 * closed drop-downs are deleted later.
 */
#include "ui/format_combo.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include "tests/ui/ui_test_app.h"

namespace orvel::ui {
namespace {

// Mouse state follows Qt's convention that buttons are those held after the event: a press has
// Left in both, a release has button Left but none held, and a move has neither.
void Press(QWidget* w, QPoint pos, QEvent::Type type = QEvent::MouseButtonPress) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons,
                  Qt::NoModifier);
    // sendEvent delivers the event at once, so its effects can be checked on the next line.
    QApplication::sendEvent(w, &e);
}

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
}

class FormatComboTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        window_ = std::make_unique<QWidget>();
        window_->resize(420, 300);
        combo_ = new OutputFormatComboCustom(window_.get());
        combo_->setGeometry(23, 40, 345, 41);
        combo_->FillFormats(0);
        // There is no context object, so the connection lasts as long as the combo does.
        QObject::connect(combo_, &CCustomComboBox::itemChosen,
                         [this](int i) { chosen_.push_back(i); });
        window_->show();
    }
    void TearDown() override {
        // chosen_ would be destroyed before window_ in the fixture's destructor, so the window,
        // the combo and its lambda are removed here first; deferred deletes of drop-downs are then
        // delivered.
        window_.reset();
        test::DeliverDeletes();
    }
    std::unique_ptr<QWidget> window_;
    OutputFormatComboCustom* combo_ = nullptr;
    std::vector<int> chosen_;
};

TEST_F(FormatComboTest, HoldsTheEightFormatsWithTheirPictures) {
    const char* texts[] = {"Word Document (DOC)", "Web Page (HTML)",      "Rich Text Format (RTF)",
                           "Plain Text (TXT)",    "Excel Document (XLS)", "Image (JPEG)",
                           "Image (TIFF)",        "PowerPoint (PPT)"};
    ASSERT_EQ(combo_->count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(combo_->item(i).text, QString::fromLatin1(texts[i]));
        EXPECT_EQ(combo_->item(i).highlighted.size(), QSize(32, 32)) << i;
        EXPECT_EQ(combo_->item(i).normal.size(), QSize(32, 32)) << i;
        EXPECT_NE(combo_->item(i).highlighted.toImage(), combo_->item(i).normal.toImage()) << i;
    }
    EXPECT_EQ(combo_->GetCurSel(), 0);
    // The line and the square button share the control's height.
    EXPECT_EQ(combo_->editLine()->geometry(), QRect(0, 0, 304, 41));
    // The 41-pixel square button sits at the right, leaving 345 - 41 = 304 pixels for the line.
    EXPECT_EQ(combo_->button()->geometry(), QRect(304, 0, 41, 41));
}

TEST_F(FormatComboTest, NoSelectionLeavesTheLineEmpty) {
    const QImage withItem = combo_->editLine()->grab().toImage();
    // The alpha byte is masked off so only RGB is compared with kBackground; with an item shown,
    // something other than the background is drawn at (20, 20).
    EXPECT_NE(withItem.pixel(20, 20) & 0xFFFFFF, CCustomComboEditLine::kBackground);
    combo_->SetCurSel(-1);
    const QImage empty = combo_->editLine()->grab().toImage();
    for (QPoint p : {QPoint(20, 20), QPoint(100, 20), QPoint(300, 40)})
        EXPECT_EQ(empty.pixel(p) & 0xFFFFFF, CCustomComboEditLine::kBackground);
}

TEST_F(FormatComboTest, DropDownGrowsTo296PixelsIn100Ms) {
    struct Case {
        qint64 ms;
        int height;
    } cases[] = {{0, 0}, {50, 148}, {99, 293}, {100, 296}, {137, 296}, {-5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CListBoxDialog::AnimatedHeight(c.ms, 8), c.height) << c.ms;

    combo_->OnButtonClicked();
    CListBoxDialog* drop = combo_->DropDown();
    ASSERT_NE(drop, nullptr);
    EXPECT_TRUE(drop->animating());
    // The drop-down opens right under the combo and is as wide as the line.
    EXPECT_EQ(drop->geometry().topLeft(), combo_->mapToGlobal(QPoint(0, 41)));
    EXPECT_EQ(drop->width(), 304);
    drop->AdvanceAnimation(50);
    EXPECT_EQ(drop->height(), 148);
    drop->AdvanceAnimation(180);  // a late timer tick
    EXPECT_FALSE(drop->animating());
    EXPECT_EQ(drop->height(), 296);
    // A 4-pixel frame on each side leaves 296 wide and 288 high; the eighth row ending at 287
    // means all eight rows fit without scrolling.
    EXPECT_EQ(drop->list()->geometry(), QRect(4, 4, 296, 288));
    EXPECT_EQ(drop->list()->visualItemRect(drop->list()->item(7)).bottom(), 287);
}

TEST_F(FormatComboTest, HoverHighlightsAndAClickChoosesAndClosesTheDropDown) {
    combo_->OnEditLineClicked();
    QPointer<CListBoxDialog> drop = combo_->DropDown();
    ASSERT_TRUE(drop);
    drop->AdvanceAnimation(100);
    CCustomComboListBox* list = drop->list();
    const QPoint row2 = list->visualItemRect(list->item(2)).center();
    Press(list->viewport(), row2, QEvent::MouseMove);
    EXPECT_EQ(list->hotIndex(), 2);
    Press(list->viewport(), row2);
    EXPECT_EQ(chosen_, std::vector<int>{2});
    EXPECT_EQ(combo_->GetCurSel(), 2);
    EXPECT_EQ(combo_->DropDown(), nullptr);
    // Deleted later, from the event loop, not inside its own handler.
    EXPECT_TRUE(drop);
    test::DeliverDeletes();
    EXPECT_TRUE(drop.isNull());
}

TEST_F(FormatComboTest, ButtonTogglesTheDropDownAndEveryOneIsDeleted) {
    for (int round = 0; round < 3; ++round) {
        combo_->OnButtonClicked();
        QPointer<CListBoxDialog> drop = combo_->DropDown();
        ASSERT_TRUE(drop);
        combo_->OnButtonClicked();  // a second click closes without a choice
        EXPECT_EQ(combo_->DropDown(), nullptr);
        test::DeliverDeletes();
        EXPECT_TRUE(drop.isNull());
    }
    // Closed from outside (a click elsewhere hides the popup).
    combo_->OnButtonClicked();
    QPointer<CListBoxDialog> drop = combo_->DropDown();
    // Hiding the popup counts as closing: the combo forgets it and it is deleted later.
    drop->hide();
    EXPECT_EQ(combo_->DropDown(), nullptr);
    test::DeliverDeletes();
    EXPECT_TRUE(drop.isNull());
    EXPECT_TRUE(chosen_.empty());
    EXPECT_EQ(combo_->GetCurSel(), 0);
}

TEST_F(FormatComboTest, AComboGoesWithItsOpenDropDown) {
    combo_->OnButtonClicked();
    QPointer<CListBoxDialog> drop = combo_->DropDown();
    ASSERT_TRUE(drop);
    // Deleting a child removes it from its Qt parent, so the window no longer holds the combo, and
    // the pointer is cleared.
    delete combo_;
    combo_ = nullptr;
    test::DeliverDeletes();
    EXPECT_TRUE(drop.isNull());
}

TEST_F(FormatComboTest, KeysChooseOnTheLineAndInTheList) {
    // Down, Down, Up moves the selection from 0 to 1 to 2 to 1, and each move emits itemChosen,
    // hence {1, 2, 1}.
    Key(combo_, Qt::Key_Down);
    Key(combo_, Qt::Key_Down);
    Key(combo_, Qt::Key_Up);
    EXPECT_EQ(combo_->GetCurSel(), 1);
    EXPECT_EQ(chosen_, (std::vector<int>{1, 2, 1}));
    Key(combo_, Qt::Key_Up);
    Key(combo_, Qt::Key_Up);  // stays on the first
    EXPECT_EQ(combo_->GetCurSel(), 0);

    Key(combo_, Qt::Key_Down, Qt::AltModifier);
    CListBoxDialog* drop = combo_->DropDown();
    ASSERT_NE(drop, nullptr);
    // Opened with Alt+Down, the list's hot row starts on the current choice, 0; three Downs and
    // Return then choose 3.
    EXPECT_EQ(drop->list()->hotIndex(), 0);
    Key(drop->list(), Qt::Key_Down);
    Key(drop->list(), Qt::Key_Down);
    Key(drop->list(), Qt::Key_Down);
    Key(drop->list(), Qt::Key_Return);
    EXPECT_EQ(combo_->GetCurSel(), 3);
    EXPECT_EQ(combo_->DropDown(), nullptr);

    Key(combo_, Qt::Key_F4);
    ASSERT_NE(combo_->DropDown(), nullptr);
    Key(combo_->DropDown(), Qt::Key_Escape);
    EXPECT_EQ(combo_->DropDown(), nullptr);
    EXPECT_EQ(combo_->GetCurSel(), 3);
}

}  // namespace
}  // namespace orvel::ui
