/*
 * Checks the file dialog helpers: the filter tables in their raw and Qt forms, how the office
 * suite's own formats are routed, and the file and folder choosers run against a real QFileDialog.
 * Each chooser test first queues an answer through AnswerFileDialog. That answer fills the
 * dialog's name field and accepts or rejects the dialog when it comes up. The test then calls the
 * chooser and checks its return value and what it wrote.
 */
#include "ui/file_dialogs.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <filesystem>

#include "core/print_task.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_test_app.h"

namespace orvel::ui {
namespace {

// On the next file dialog: types text into its name field and presses OK (or cancels).
void AnswerFileDialog(QString text, bool ok, QStringList* filters = nullptr,
                      QString* title = nullptr) {
    // The pointers are captured by value, so the caller's filters and title must outlive the
    // dialog. A failed ASSERT here returns only from this lambda.
    test::WhenModal([=](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        if (filters)
            *filters = dialog->nameFilters();
        if (title)
            *title = dialog->windowTitle();
        if (!ok) {
            dialog->reject();
            return;
        }
        // The name field is found by its object name in Qt's widget-based dialog.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
        // accept() reads the field, so quoted names such as "c.pdf" "a.pdf" become several
        // selected files, in the order they were typed.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

TEST(FileDialogs, FiltersKeepTheirTextsAndReadAllPatterns) {
    const QStringList pdf = QtFileFilters(true);
    ASSERT_EQ(pdf.size(), 1);
    EXPECT_EQ(pdf[0], QStringLiteral("Adobe PDF Files (*.pdf)"));
    const QStringList all = QtFileFilters(false);
    ASSERT_EQ(all.size(), 5);
    // Qt separates patterns with spaces, so the joined list must hold none of the semicolons that
    // FileFilters' raw texts keep.
    EXPECT_TRUE(all[0].startsWith(QStringLiteral("All Supported files (*.docx *.docm ")));
    EXPECT_TRUE(all[0].endsWith(QStringLiteral("*.odp *.fodp)")));
    EXPECT_FALSE(all[0].contains(QLatin1Char(';')));
    EXPECT_EQ(all[4], QStringLiteral("All files (*.*)"));
    EXPECT_EQ(QString::fromLatin1(FileFilters(false)[2].text),
              QStringLiteral("Microsoft Excel Files (*.xlsx; *.xlsm; *.xlsb; *.xlam; *.xltx; "
                             "*.xltm; *.xls; *.xlt; *.xla)"));
}

// The office suite's own formats are offered among the supported files and printed the way
// their Word, Excel and PowerPoint counterparts are (not handed to the default editor).
TEST(FileDialogs, TheOfficeSuitesOwnFormatsAreSupportedLikeTheirCounterparts) {
    const QStringList supported =
        QString::fromLatin1(FileFilters(false)[0].patterns).split(QLatin1Char(';'));
    struct Case {
        const char* ext;
        bool (*route)(std::string_view);
        const char* counterpart;
    } cases[] = {
        {".odt", IsWordExtension, ".doc"},     {".fodt", IsWordExtension, ".doc"},
        {".ods", IsExcelExtension, ".xls"},    {".fods", IsExcelExtension, ".xls"},
        {".odp", IsPrintToExtension, ".ppt"},  {".fodp", IsPrintToExtension, ".ppt"},
        {".pptx", IsPrintToExtension, ".ppt"}, {".ODT", IsWordExtension, ".doc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        // ".ODT" is lowered to "*.odt" for the pattern check but is passed to the route unchanged,
        // so the routing must ignore case.
        EXPECT_TRUE(supported.contains(QStringLiteral("*") + QString::fromLatin1(c.ext).toLower()));
        EXPECT_TRUE(c.route(c.ext));
        EXPECT_TRUE(c.route(c.counterpart));
    }
}

TEST(FileDialogs, SelectedFilesComeBackInTheDialogsOrder) {
    test::TestApp();
    test::TempDir dir;
    for (const char* name : {"a.pdf", "b b.pdf", "c.pdf"})
        test::WriteFileBytes(dir / name, "%PDF-1.4\n");
    const std::string folder = dir.path().string();

    // A name already in the list stays first: the chooser appends to the list rather than
    // replacing it.
    std::vector<std::string> files{"kept.pdf"};
    QStringList filters;
    QString title;
    AnswerFileDialog(QStringLiteral("\"c.pdf\" \"a.pdf\" \"b b.pdf\""), true, &filters, &title);
    ASSERT_TRUE(SelectFilesDialog(true, true, nullptr, folder, "", files));
    EXPECT_EQ(files,
              (std::vector<std::string>{"kept.pdf", (dir / "c.pdf").string(),
                                        (dir / "a.pdf").string(), (dir / "b b.pdf").string()}));
    EXPECT_EQ(title, QStringLiteral("Select files to convert"));
    // A true first argument gives the PDF-only filters and the convert title.
    EXPECT_EQ(filters, QtFileFilters(true));

    files.clear();
    // Without quotes, "b b.pdf" is still one name despite its space.
    AnswerFileDialog(QStringLiteral("b b.pdf"), true);
    ASSERT_TRUE(SelectFilesDialog(false, false, nullptr, folder, "", files));
    EXPECT_EQ(files, std::vector<std::string>{(dir / "b b.pdf").string()});

    files.clear();
    // Cancelling returns false and adds nothing.
    AnswerFileDialog({}, false);
    EXPECT_FALSE(SelectFilesDialog(true, true, nullptr, folder, "a.pdf", files));
    EXPECT_TRUE(files.empty());
}

TEST(FileDialogs, FolderChooserChangesTheFolderOnlyOnOk) {
    test::TestApp();
    test::TempDir dir;
    std::filesystem::create_directory(dir / "out");
    std::string folder = dir.path().string();

    AnswerFileDialog({}, false);
    EXPECT_FALSE(BrowseForFolder(folder, QStringLiteral("Select an output folder."), nullptr));
    EXPECT_EQ(folder, dir.path().string());

    // An absolute path typed in the name field is taken as the chosen folder.
    AnswerFileDialog(QString::fromStdString((dir / "out").string()), true);
    EXPECT_TRUE(BrowseForFolder(folder, QStringLiteral("Select an output folder."), nullptr));
    EXPECT_EQ(folder, (dir / "out").string());
}

}  // namespace
}  // namespace orvel::ui
