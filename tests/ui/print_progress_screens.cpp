// The print progress window on an X server: its place at the corner of the work area, its
// staying on top without taking the focus, the bar following the steps posted from the
// converting thread and from others, its looks, and its going away at the end.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <thread>

#include "core/user_prompt.h"
#include "tests/ui/screen_compare.h"
#include "ui/print_progress_window.h"
#include "ui/qt_user_prompt.h"

namespace orvel::ui {
namespace {

TEST(PrintProgressWindow, FollowsThePagesAtTheCorner) {
    test::StartXApplication("test_ui_tool_windows");
    QtUserPrompt prompt;
    SetUserPrompt(&prompt);
    ShowPrintProgress(3, 1);
    CPrintProgressWindow* window = prompt.progressWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->text()->text(), "Converting...");
    const QRect area = window->screen()->availableGeometry();
    EXPECT_EQ(window->frameGeometry(),
              QRect(area.right() + 1 - 202, area.bottom() + 1 - 62, 200, 60));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(window->bar()->maximum(), 3);
    EXPECT_EQ(window->bar()->value(), 1);

    ShowPrintProgress(3, 2);
    EXPECT_EQ(prompt.progressWindow(), window) << "one window for the whole job";
    EXPECT_EQ(window->bar()->value(), 2);
    EXPECT_FALSE(window->isActiveWindow());
    test::ExpectLooksLike(test::Shot(window), "print_progress");

    // From another thread the step is posted and never waits for this one.
    std::thread([] { ShowPrintProgress(3, 3); }).join();
    EXPECT_EQ(window->bar()->value(), 2);
    test::Settle(50);
    EXPECT_EQ(window->bar()->value(), 3);

    EndPrintProgress();
    EXPECT_EQ(prompt.progressWindow(), nullptr);
    EndPrintProgress();  // nothing to end
    SetUserPrompt(nullptr);
}

}  // namespace
}  // namespace orvel::ui
