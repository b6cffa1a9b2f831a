// The PDF tools dialogs as real windows on an X server: each filled in and drawn (compared
// with its reference picture), and each confirmed through its widgets, its request run by
// the PDF tools task on a worker as the main window runs it, the output checked with qpdf
// and pdftotext.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <functional>

#include "core/pdf_tools_task.h"
#include "tests/core/pdf_tools/pdf_tools_test_support.h"
#include "tests/ui/pdf_tools_test_driver.h"
#include "tests/ui/screen_compare.h"
#include "ui/pdf_tools_dialogs.h"
#include "ui/pdf_tools_merge.h"
#include "ui/receiver_bridge.h"

namespace orvel::ui {
namespace {

namespace fs = std::filesystem;

// What the task reported at its end.
struct ToolsDone : Receiver {
    int OnSend(int, Sender*) override { return 0; }
    void OnPdfToolsDone(PdfToolsTask* task) override {
        done = true;
        result = task->result();
        error = task->errorText();
        outputList = task->outputList();
    }
    bool done = false;
    bool result = false;
    std::string error;
    std::string outputList;
};

class PdfToolsOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::StartXApplication("test_ui_tool_windows");
        test::StartWindowManager();
    }
    void SetUp() override {
        test::WriteNumberedPdf(dir_ / "three.pdf", "T", 3);
        test::WriteNumberedPdf(dir_ / "five.pdf", "F", 5);
        fs::create_directory(dir_ / "parts");
    }
    // Relative to the test's folder while pictures are taken, so the fields read the same
    // in every run.
    QString Path(const char* name) const {
        return QString::fromStdString(relative_ ? std::string(name) : (dir_ / name).string());
    }

    // Runs the request on a worker while this thread handles the task's calls.
    ToolsDone Run(const PdfToolsRequest& request) {
        ToolsDone target;
        GuiThreadReceiver bridge(&target);
        WorkerThread worker = StartPdfToolsWorker(std::make_unique<PdfToolsTask>(&bridge, request));
        FinishWorker(worker);
        return target;
    }

    // Fills one dialog through its widgets.
    struct Tool {
        const char* name;
        PdfTool tool;
        std::function<void(CPdfToolsBaseDialog&)> fill;
        std::function<void()> check;  // after the task ran
    };
    std::vector<Tool> Tools();

    test::IsolatedHome home_;
    test::ScriptedPrompt prompt_;
    test::TempDir dir_;
    bool relative_ = false;
};

std::vector<PdfToolsOnScreen::Tool> PdfToolsOnScreen::Tools() {
    const fs::path out = dir_ / "out.pdf";
    return {
        {"tools_delete", PdfTool::Delete,
         [this](CPdfToolsBaseDialog& d) {
             auto& dialog = static_cast<CPdfToolsDelete&>(d);
             dialog.inputEdit()->setText(Path("three.pdf"));
             dialog.pagesEdit()->setText(QStringLiteral("2"));
         },
         [out] { EXPECT_EQ(test::PageTexts(out), "T1|T3|"); }},
        {"tools_extract", PdfTool::Extract,
         [this](CPdfToolsBaseDialog& d) {
             auto& dialog = static_cast<CPdfToolsExtract&>(d);
             dialog.inputEdit()->setText(Path("five.pdf"));
             dialog.rangeRadio()->click();
             dialog.rangeEdit()->setText(QStringLiteral("4, 2"));
         },
         [out] { EXPECT_EQ(test::PageTexts(out), "F2|F4|"); }},
        {"tools_insert", PdfTool::Insert,
         [this](CPdfToolsBaseDialog& d) {
             auto& dialog = static_cast<CPdfToolsInsert&>(d);
             dialog.sourceEdit()->setText(Path("three.pdf"));
             dialog.targetEdit()->setText(Path("five.pdf"));
             dialog.fromPageRadio()->click();
             dialog.fromField()->setValue(2);
             dialog.positionRadio(kInsertAfterPage)->click();
             dialog.afterField()->setValue(2);
         },
         [out] { EXPECT_EQ(test::PageTexts(out), "F1|F2|T2|T3|F3|F4|F5|"); }},
        {"tools_merge", PdfTool::Merge,
         [this](CPdfToolsBaseDialog& d) {
             auto& dialog = static_cast<CPdfToolsMerge&>(d);
             dialog.SetOpenChooser([this](bool multi) {
                 EXPECT_TRUE(multi);
                 return std::vector<std::string>{Path("five.pdf").toStdString(),
                                                 Path("three.pdf").toStdString()};
             });
             dialog.addButton()->click();
             dialog.list()->topLevelItem(0)->setText(1, QStringLiteral("4-5"));
             dialog.list()->setCurrentItem(dialog.list()->topLevelItem(1));
         },
         [out] { EXPECT_EQ(test::PageTexts(out), "F4|F5|T1|T2|T3|"); }},
        {"tools_passwords", PdfTool::Passwords,
         [this](CPdfToolsBaseDialog& d) {
             auto& dialog = static_cast<CPdfToolsPasswords&>(d);
             dialog.inputEdit()->setText(Path("three.pdf"));
             dialog.openRequired()->click();
             dialog.openPassword()->setText(QStringLiteral("user"));
             dialog.openConfirm()->setText(QStringLiteral("user"));
             dialog.permissionsRequired()->click();
             dialog.permissionsPassword()->setText(QStringLiteral("owner"));
             dialog.permissionsConfirm()->setText(QStringLiteral("owner"));
             dialog.disallow(0)->click();
             dialog.levelCombo()->setCurrentIndex(kEncryptionAes128);
         },
         [out] {
             EXPECT_EQ(test::QpdfPages(out), -1);
             EXPECT_EQ(test::PageTexts(out, "user"), "T1|T2|T3|");
             const test::CommandResult shown =
                 test::RunCommand({"qpdf", "--show-encryption", "--password=user", out.string()});
             EXPECT_NE(shown.output.find("print high resolution: not allowed"), std::string::npos)
                 << shown.output;
             EXPECT_NE(shown.output.find("AESv2"), std::string::npos) << shown.output;
         }},
        {"tools_split", PdfTool::Split,
         [this](CPdfToolsBaseDialog& d) {
             auto& dialog = static_cast<CPdfToolsSplit&>(d);
             dialog.inputEdit()->setText(Path("five.pdf"));
             dialog.sameFolderCheck()->click();
             dialog.folderEdit()->setText(Path("parts"));
             dialog.modeRadio(kSplitEveryN)->click();
             dialog.pagesPerFileField()->setValue(2);
         },
         [this] {
             EXPECT_EQ(test::FolderFiles(dir_ / "parts"),
                       (std::vector<std::string>{"five_page[1-2].pdf", "five_page[3-4].pdf",
                                                 "five_page[5-5].pdf"}));
             EXPECT_EQ(test::PageTexts(dir_ / "parts" / "five_page[3-4].pdf"), "F3|F4|");
         }},
    };
}

TEST_F(PdfToolsOnScreen, EachDialogFilledIn) {
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_.path());
    relative_ = true;
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.name);
        std::unique_ptr<CPdfToolsBaseDialog> dialog = MakePdfToolsDialog(t.tool);
        dialog->move(test::kAwayFromTheCorner);
        dialog->resize(760, 480);
        dialog->show();
        t.fill(*dialog);
        test::ExpectLooksLike(test::Shot(dialog.get()), t.name);
        dialog->hide();
    }
    fs::current_path(cwd);
}

TEST_F(PdfToolsOnScreen, EachDialogConfirmedRunsItsTask) {
    for (const Tool& t : Tools()) {
        SCOPED_TRACE(t.name);
        fs::remove(dir_ / "out.pdf");
        std::unique_ptr<CPdfToolsBaseDialog> dialog = MakePdfToolsDialog(t.tool);
        test::SaveScript save;
        save.answers = {(dir_ / "out.pdf").string()};
        save.Attach(*dialog);
        dialog->show();
        t.fill(*dialog);
        EXPECT_TRUE(test::PressOk(*dialog, prompt_).empty());
        ASSERT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->isVisible());
        const ToolsDone done = Run(dialog->request());
        ASSERT_TRUE(done.done);
        EXPECT_TRUE(done.result) << done.error;
        t.check();
    }
}

// Merge's page selection: a click on the range cell of a row that is already selected
// opens its editor at once; the first click only selects the row, and a click on the
// file name of a selected row edits nothing. The text typed goes into the cell.
TEST_F(PdfToolsOnScreen, MergeRangeEditsOnAClickOnASelectedRow) {
    CPdfToolsMerge dialog;
    dialog.SetOpenChooser([this](bool) {
        return std::vector<std::string>{Path("five.pdf").toStdString(),
                                        Path("three.pdf").toStdString()};
    });
    dialog.addButton()->click();
    dialog.move(test::kAwayFromTheCorner);
    dialog.resize(760, 480);
    dialog.show();
    dialog.activateWindow();
    test::Settle();
    CMergeFilesListCtrl* list = dialog.list();
    ASSERT_EQ(list->Rows(), 2);
    QTreeWidgetItem* row = list->topLevelItem(1);
    const int y = list->visualItemRect(row).center().y();
    const QPoint rangeCell(list->header()->sectionViewportPosition(1) + 20, y);
    const QPoint nameCell(list->header()->sectionViewportPosition(0) + 40, y);
    auto editor = [&]() -> QLineEdit* {
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return edit && list->isAncestorOf(edit) && edit->isVisible() ? edit : nullptr;
    };
    // Clicks a cell as the mouse does, through the widget under the pointer; the time
    // between clicks keeps them apart (no double click).
    auto click = [&](QPoint at) {
        test::Settle(QApplication::doubleClickInterval() + 100);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        test::Settle(50);  // less than the double-click interval
    };

    click(rangeCell);
    EXPECT_TRUE(list->IsRowSelected(1));
    EXPECT_EQ(editor(), nullptr) << "the first click only selects the row";
    click(nameCell);
    EXPECT_EQ(editor(), nullptr) << "the file name is not edited";
    click(rangeCell);
    QLineEdit* edit = editor();
    ASSERT_NE(edit, nullptr) << "no editor after a click on the selected row's range";
    EXPECT_EQ(edit->text(), QStringLiteral("1-3"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("1-3"));
    QTest::keyClicks(edit, QStringLiteral("2-3"));
    list->setFocus();  // the editor loses the focus: its text goes into the cell
    test::Settle(50);
    EXPECT_EQ(list->ItemRange(1), "2-3");
}

}  // namespace
}  // namespace orvel::ui
