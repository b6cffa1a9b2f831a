/*
 * Tests the dialog shown after a conversion: the wording of its message, its file list and button
 * states, the xdg-open calls its buttons make through the stubbed desktop, and that the core's
 * ShowConversionComplete reaches it through the installed Qt prompt. Each test first calls TestApp
 * so that one offscreen QApplication exists before any widget is made.
 */
#include "ui/success_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/user_prompt.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "tests/ui/stubbed_desktop.h"
#include "tests/ui/ui_test_app.h"
#include "ui/qt_user_prompt.h"

namespace orvel::ui {
namespace {

TEST(SuccessDialog, MessageSaysHowManyFilesWereConverted) {
    test::TestApp();
    struct Case {
        int count;
        const char* text;
    } cases[] = {
        {0, "0 files were converted"}, {1, "1 file was converted"}, {3, "3 files were converted"}};
    // A count of zero takes the plural form; only exactly one is singular.
    for (const Case& c : cases)
        EXPECT_EQ(CSuccessDlg::MessageFor(c.count), QString::fromLatin1(c.text));
}

TEST(SuccessDialog, ListsNamesAndDisablesTheButtonsWithoutFiles) {
    test::TestApp();
    CSuccessDlg empty;
    empty.show();
    EXPECT_EQ(empty.windowTitle(), QStringLiteral("Orvel PDF Creator Pro"));
    EXPECT_FALSE(empty.openFileButton()->isEnabled());
    EXPECT_FALSE(empty.openFolderButton()->isEnabled());
    EXPECT_EQ(empty.SelectedPath(), "");

    CSuccessDlg dialog;
    dialog.AddFile("/tmp/out/report one.doc");
    dialog.AddFile("/tmp/out/Übersicht – 2026.xls");
    dialog.show();
    EXPECT_EQ(dialog.GetCount(), 2);
    ASSERT_EQ(dialog.list()->count(), 2);
    // Entries show only the file name without its folder, and the second one checks that a UTF-8
    // name with non-ASCII characters comes through unchanged.
    EXPECT_EQ(dialog.list()->item(0)->text(), QStringLiteral("report one.doc"));
    EXPECT_EQ(dialog.list()->item(1)->text(), QString::fromUtf8("Übersicht – 2026.xls"));
    EXPECT_EQ(dialog.list()->currentRow(), 0);
    EXPECT_TRUE(dialog.openFileButton()->isEnabled());
    EXPECT_TRUE(dialog.openFileButton()->isDefault());
}

TEST(SuccessDialog, OpenAndShowInFolderCallXdgOpenWithTheSelectedPath) {
    test::TestApp();
    test::StubbedDesktop desktop;
    test::TempDir out;
    const std::string first = (out / "first file.doc").string();
    const std::string second = (out / "Übersicht.rtf").string();
    CSuccessDlg dialog;
    dialog.AddFile(first);
    dialog.AddFile(second);
    dialog.show();

    // The launchers run on their own, so each call is awaited before the next click.
    dialog.openFileButton()->click();  // the first entry is selected
    ASSERT_EQ(desktop.Calls(1).size(), 1u);
    dialog.list()->setCurrentRow(1);
    emit dialog.list()->itemDoubleClicked(dialog.list()->item(1));  // a double click opens too
    ASSERT_EQ(desktop.Calls(2).size(), 2u);
    dialog.openFolderButton()->click();
    const auto calls = desktop.Calls(3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], first);
    EXPECT_EQ(calls[1], second);
    // Showing in folder passes the folder of the selected file, here the temporary directory
    // itself, because the stub leaves no session bus to ask.
    EXPECT_EQ(calls[2], out.path().string());

    // Nothing selected: nothing happens.
    dialog.list()->clearSelection();
    dialog.openFileButton()->click();
    dialog.openFolderButton()->click();
    // Calls(3) returns as soon as three lines exist, so without this wait a late fourth call from
    // the clicks above could go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(desktop.Calls(3).size(), 3u);
}

TEST(SuccessDialog, TheCoreShowsItThroughTheInstalledPrompt) {
    test::TestApp();
    QtUserPrompt prompt;
    SetUserPrompt(&prompt);
    QString message;
    int listed = -1;
    // The timer fires inside the dialog's own event loop, so the values are read while
    // ShowConversionComplete is still blocked; reject ends that loop and lets the call return.
    test::WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<CSuccessDlg*>(w);
        ASSERT_NE(dialog, nullptr);
        message = dialog->messageLabel()->text();
        listed = dialog->list()->count();
        dialog->reject();
    });
    ShowConversionComplete({"/tmp/a.doc", "/tmp/b.doc"});
    // The prompt is removed before the local `prompt` is destroyed, so the core is not left
    // holding its address.
    SetUserPrompt(nullptr);
    EXPECT_EQ(message, QStringLiteral("2 files were converted"));
    EXPECT_EQ(listed, 2);
    // Without a prompt nothing is shown and nothing waits.
    ShowConversionComplete({"/tmp/a.doc"});
}

}  // namespace
}  // namespace orvel::ui
