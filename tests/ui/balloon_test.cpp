/*
 * Checks the balloon tips: showing a second balloon closes the first, a balloon aimed at a control
 * points at the control's centre with its body below the tip, and it never takes focus or
 * activation. A click elsewhere or on its close box closes it. Closed balloons are deleted later,
 * so each check of a QPointer waits for the deferred deletes to run first.
 */
#include "ui/balloon.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include "tests/ui/ui_test_app.h"

namespace orvel::ui {
namespace {

// Counts only visible top-level balloons, so a hidden balloon still waiting for deletion does not
// count.
int LiveBalloons() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<CBalloonMsgWnd*>(w) && w->isVisible())
            ++n;
    return n;
}

class BalloonTest : public ::testing::Test {
protected:
    void SetUp() override { test::TestApp(); }
    // Closes any balloon left showing and deletes it, so no test sees another test's balloon.
    void TearDown() override {
        HideBalloonMsg();
        test::DeliverDeletes();
    }
};

TEST_F(BalloonTest, ASecondBalloonClosesTheFirst) {
    QPointer<CBalloonMsgWnd> first =
        ShowBalloonMsg("Step 1: Select files to convert", "Click here", QPoint(200, 200));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    QPointer<CBalloonMsgWnd> second =
        ShowBalloonMsg("Step 2: Start converting", "You can now start", QPoint(300, 300));
    // The first balloon is only scheduled for deletion; its QPointer turns null once the deletes
    // run.
    test::DeliverDeletes();
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(second);
    EXPECT_EQ(CurrentBalloon(), second.data());
    EXPECT_EQ(LiveBalloons(), 1);
    EXPECT_EQ(second->title(), QStringLiteral("Step 2: Start converting"));
    EXPECT_EQ(second->icon(), BalloonIcon::Information);
}

TEST_F(BalloonTest, PointsAtTheControlsCentreOrHasNoPoint) {
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    auto* button = new QPushButton(QStringLiteral("Add File"), &window);
    button->setGeometry(40, 60, 100, 30);
    window.show();
    CBalloonMsgWnd* b = ShowBalloonMsgAtWindow("t", "x", button);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->hasPoint());
    // The tip is in global coordinates, the button's centre mapped through its window.
    EXPECT_EQ(b->tip(), button->mapToGlobal(button->rect().center()));
    // The body lies below the tip, the tail's point at the top edge.
    EXPECT_EQ(b->geometry().top(), b->tip().y());
    EXPECT_TRUE(b->geometry().left() <= b->tip().x() && b->tip().x() <= b->geometry().right());

    // Without a control the balloon has no point.
    CBalloonMsgWnd* none = ShowBalloonMsgAtWindow("t", "x", nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->hasPoint());
}

TEST_F(BalloonTest, AnyClickClosesItAndItNeverTakesTheFocus) {
    QWidget window;
    window.resize(300, 200);
    auto* button = new QPushButton(QStringLiteral("Convert"), &window);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    button->setFocus();
    QPointer<CBalloonMsgWnd> b = ShowBalloonMsgAtWindow("Step 2", "Start", button);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(QApplication::focusWidget(), button);
    EXPECT_EQ(QApplication::activeWindow(), &window);

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                      QPointF(window.mapToGlobal(QPoint(5, 5))), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&window, &press);
    // The click clears the current balloon at once, while the widget itself is deleted only after
    // the deferred deletes run.
    EXPECT_EQ(CurrentBalloon(), nullptr);
    test::DeliverDeletes();
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(LiveBalloons(), 0);

    // A click on the balloon itself (its close box) closes it too.
    QPointer<CBalloonMsgWnd> c = ShowBalloonMsg("t", "x", QPoint(50, 50));
    // The close box is in the balloon's own coordinates, which is why it is mapped to global for
    // the event.
    const QPoint box = c->closeBox().center();
    QMouseEvent onBox(QEvent::MouseButtonPress, QPointF(box), QPointF(c->mapToGlobal(box)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.data(), &onBox);
    test::DeliverDeletes();
    EXPECT_TRUE(c.isNull());
}

}  // namespace
}  // namespace orvel::ui
