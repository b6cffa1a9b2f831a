// The PDF tools dialogs offscreen: each dialog's checks on OK (missing files, bad ranges,
// passwords that differ, a selection that would delete every page), the Save dialog that
// will not overwrite an input however its path is written, the values proposed for a newly
// chosen file, and the request each dialog hands to the PDF tools task.
#include "ui/pdf_tools_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <filesystem>

#include "core/paths.h"
#include "core/text.h"
#include "tests/core/pdf_tools/pdf_tools_test_support.h"
#include "tests/ui/pdf_tools_test_driver.h"
#include "tests/ui/ui_test_app.h"
#include "ui/pdf_tools_merge.h"
#include "ui/pdf_tools_preview.h"

namespace orvel::ui {
namespace {

namespace fs = std::filesystem;

// The two messages the table tests share; each refused case must show its message exactly once and
// as its only message.
const std::string kSelectPdf = "Please select a PDF file.";
const std::string kInvalid = "Range is invalid.";

// Each test starts from a fresh home, a prompt that records messages instead of showing them, and
// a temporary folder. The folder holds a 3-page and a 5-page numbered PDF, a text file, and a file
// named .pdf whose bytes are not a PDF.
class PdfToolsDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        // The letter passed here prefixes each page's number. The Save-dialog test and the merge
        // test find these files under exactly these names.
        test::WriteNumberedPdf(dir_ / "three.pdf", "T", 3);
        test::WriteNumberedPdf(dir_ / "five.pdf", "F", 5);
        test::WriteFileBytes(dir_ / "notes.txt", "not a PDF");
        // The .pdf name with non-PDF content makes the dialogs look at what the file holds, not at
        // its extension.
        test::WriteFileBytes(dir_ / "damaged.pdf", "not a PDF at all");
    }
    // An absolute path in the temporary folder. Requests are compared with it as a string, so a
    // dialog must hand back a path exactly as it was typed.
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    // The messages of pressing OK; the widget named, when one is, must hold the focus with
    // its whole text selected.
    void ExpectRefused(CPdfToolsBaseDialog& dialog, const std::string& message, QWidget* focus,
                       const std::string& label) {
        // Comparing whole vectors fails on no message as well as on a second one, so a refusal
        // must stop at its first fault.
        EXPECT_EQ(test::PressOk(dialog, prompt_), std::vector<std::string>{message}) << label;
        EXPECT_NE(dialog.result(), QDialog::Accepted) << label;
        if (focus) {
            QWidget* f = dialog.focusWidget();
            // A spin box passes its focus to the line edit inside it, so a focused child of the
            // named widget also counts.
            EXPECT_TRUE(f == focus || focus->isAncestorOf(f)) << label;
            auto* edit = qobject_cast<QLineEdit*>(focus);
            // Spin boxes keep their text in an inner QLineEdit, which is what must be fully
            // selected. If there is neither kind of edit, the ASSERT ends the helper.
            if (!edit)
                edit = focus->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr) << label;
            // With the whole text selected, the next keystroke replaces it. An empty field passes
            // because both strings are empty.
            EXPECT_EQ(edit->selectedText(), edit->text()) << label;
        }
    }

    test::IsolatedHome home_;
    test::ScriptedPrompt prompt_;
    test::TempDir dir_;
    // Each shown Save dialog takes the next entry of answers (nullopt acts as Cancel) and records
    // its proposed path in offered. Tables reset it with `save_ = {}` so counts from one case do
    // not carry into the next.
    test::SaveScript save_;
};

TEST_F(PdfToolsDialogsTest, SameFileSeesThroughTheWaysOfWritingAPath) {
    fs::create_directory(dir_ / "sub");
    // A symbolic link and a hard link to three.pdf must both be recognised as that file.
    fs::create_symlink(dir_ / "three.pdf", dir_ / "link.pdf");
    fs::create_hard_link(dir_ / "three.pdf", dir_ / "hard.pdf");
    const std::string three = Path("three.pdf");
    // Each row is compared against three.pdf. The rows cover "dir/./three.pdf" and
    // "dir/sub/../three.pdf", which both resolve to it, and new.pdf, which does not exist and so
    // differs. The empty string never matches.
    struct Case {
        std::string other;
        bool same;
    } cases[] = {
        {three, true},
        {(dir_ / "." / "three.pdf").string(), true},
        {(dir_ / "sub" / ".." / "three.pdf").string(), true},
        {Path("link.pdf"), true},
        {Path("hard.pdf"), true},
        {Path("five.pdf"), false},
        {Path("new.pdf"), false},
        {(dir_ / "sub" / ".." / "new.pdf").string(), false},
        {"", false},
    };
    // The failing path is streamed with the result so the row at fault can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(IsSameFile(c.other, three), c.same) << c.other;
    // A file not made yet is still the same as itself written otherwise.
    EXPECT_TRUE(IsSameFile(Path("new.pdf"), (dir_ / "sub" / ".." / "new.pdf").string()));
}

TEST_F(PdfToolsDialogsTest, DeleteChecksTheFileAndThePages) {
    // "1-99" on a 3-page file counts as deleting everything, not as an invalid range. So are "1-3"
    // and "3, 1-2", which cover all pages in another order. Only "3-1" and an empty field are
    // invalid.
    struct Case {
        const char* label;
        std::string input;
        const char* pages;
        std::string message;  // empty: accepted
        // On refusal, tells whether the focus must land on the pages field or on the file field.
        // The missing-file row is the only one that uses the file field.
        bool focusOnPages;
    } cases[] = {
        {"missing file", Path("none.pdf"), "1", kSelectPdf, false},
        {"empty range", Path("three.pdf"), "", kInvalid, true},
        {"reversed range", Path("three.pdf"), "3-1", kInvalid, true},
        {"the proposed 1-N", Path("three.pdf"), "1-3", kDeleteAllPagesText, true},
        {"all pages, other order", Path("three.pdf"), "3, 1-2", kDeleteAllPagesText, true},
        {"beyond the end", Path("three.pdf"), "1-99", kDeleteAllPagesText, true},
        {"one page", Path("three.pdf"), "2", "", false},
    };
    for (const Case& c : cases) {
        // A new dialog for each row keeps focus, result and field state from leaking into the next
        // row.
        CPdfToolsDelete dialog;
        save_.Attach(dialog);
        // The answer is used only when every check passes. Refused rows leave it untouched.
        save_.answers = {Path("out.pdf")};
        dialog.inputEdit()->setText(QString::fromStdString(c.input));
        dialog.pagesEdit()->setText(QString::fromLatin1(c.pages));
        if (!c.message.empty()) {
            ExpectRefused(dialog, c.message,
                          c.focusOnPages ? dialog.pagesEdit() : dialog.inputEdit(), c.label);
            continue;
        }
        // An accepted row shows no message at all; a warning shown before accepting would fail
        // here.
        EXPECT_TRUE(test::PressOk(dialog, prompt_).empty()) << c.label;
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.label;
        EXPECT_EQ(dialog.request().tool, PdfTool::Delete);
        EXPECT_EQ(dialog.request().inputPath, c.input);
        // The range reaches the request exactly as typed ("2"), not normalised.
        EXPECT_EQ(dialog.request().rangeText, c.pages);
        EXPECT_EQ(dialog.request().outputPath, Path("out.pdf"));
    }
}

TEST_F(PdfToolsDialogsTest, ANewFileProposesItsPagesAndEnablesTheirFields) {
    CPdfToolsDelete remove;
    // With no file chosen yet, the pages field is disabled.
    EXPECT_FALSE(remove.pagesEdit()->isEnabled());
    // Setting the text alone, without Browse, loads the file and fills the fields from its page
    // count.
    remove.inputEdit()->setText(QString::fromStdString(Path("five.pdf")));
    EXPECT_EQ(remove.pagesEdit()->text(), "1-5");
    EXPECT_TRUE(remove.pagesEdit()->isEnabled());
    EXPECT_EQ(remove.preview()->PageLabelText(), "1/5");
    // A file that cannot be shown empties the field and falls back to the default view.
    remove.inputEdit()->setText(QString::fromStdString(Path("damaged.pdf")));
    EXPECT_TRUE(remove.inputEdit()->text().isEmpty());
    EXPECT_TRUE(remove.preview()->IsDefaultShown());
    EXPECT_FALSE(remove.pagesEdit()->isEnabled());

    CPdfToolsExtract extract;
    extract.inputEdit()->setText(QString::fromStdString(Path("five.pdf")));
    // Extract proposes the whole file in both forms: from 1 to 5 in the spin boxes and "1-5" as
    // text. Only the fields of the selected mode are enabled.
    EXPECT_EQ(extract.fromField()->value(), 1);
    EXPECT_EQ(extract.toField()->value(), 5);
    EXPECT_EQ(extract.rangeEdit()->text(), "1-5");
    EXPECT_TRUE(extract.fromField()->isEnabled());
    EXPECT_FALSE(extract.rangeEdit()->isEnabled());
    // Choosing the range mode swaps which fields are enabled.
    extract.rangeRadio()->click();
    EXPECT_FALSE(extract.fromField()->isEnabled());
    EXPECT_TRUE(extract.rangeEdit()->isEnabled());

    CPdfToolsInsert insert;
    insert.sourceEdit()->setText(QString::fromStdString(Path("three.pdf")));
    insert.targetEdit()->setText(QString::fromStdString(Path("five.pdf")));
    // The source's page count (3) becomes the upper end of the source selection, while the target
    // is loaded into the second preview.
    EXPECT_EQ(insert.toField()->value(), 3);
    EXPECT_EQ(insert.secondPreview()->GetPageCount(), 5);
    // The page fields of Insert stay disabled until their radio buttons are chosen.
    EXPECT_FALSE(insert.fromField()->isEnabled());
    EXPECT_FALSE(insert.afterField()->isEnabled());
    insert.fromPageRadio()->click();
    insert.positionRadio(kInsertAfterPage)->click();
    EXPECT_TRUE(insert.fromField()->isEnabled());
    EXPECT_TRUE(insert.afterField()->isEnabled());

    CPdfToolsSplit split;
    EXPECT_FALSE(split.folderEdit()->isEnabled());
    // The folder field is disabled while the same-folder box is ticked; unticking it enables the
    // field.
    split.sameFolderCheck()->click();
    EXPECT_TRUE(split.folderEdit()->isEnabled());
    split.inputEdit()->setText(QString::fromStdString(Path("five.pdf")));
    // In the mode the dialog starts in, the range field is filled and enabled, and pages-per-file
    // is disabled.
    EXPECT_EQ(split.rangeEdit()->text(), "1-5");
    EXPECT_TRUE(split.rangeEdit()->isEnabled());
    EXPECT_FALSE(split.pagesPerFileField()->isEnabled());
}

TEST_F(PdfToolsDialogsTest, ExtractChecksTheSelectionAndProposesAName) {
    // In interval mode, page 4 of a 3-page file is refused. In text mode, "5, 1-3" is accepted.
    // The proposal sorts the text to "1-3, 5", while the request keeps the text as typed.
    struct Case {
        const char* label;
        bool byText;
        int from, to;
        const char* text;
        std::string message;   // empty: accepted
        // The proposal is the input's stem plus the selection, placed in the input's folder:
        // "three 2-3.pdf" for pages 2 to 3.
        std::string proposal;  // file name offered to the Save dialog
    } cases[] = {
        {"from page 0", false, 0, 2, "", kInvalid, ""},
        {"to before from", false, 3, 2, "", kInvalid, ""},
        {"beyond the end", false, 1, 4, "", kInvalid, ""},
        {"every page", false, 1, 3, "", kExtractAllPagesText, ""},
        {"an interval", false, 2, 3, "", "", "three 2-3.pdf"},
        {"reversed text", true, 1, 1, "3-1", kInvalid, ""},
        {"not a range", true, 1, 1, "two", kInvalid, ""},
        {"normalised text", true, 1, 1, "5, 1-3", "", "three 1-3, 5.pdf"},
    };
    for (const Case& c : cases) {
        CPdfToolsExtract dialog;
        // offered is counted below, so the script starts empty for each row.
        save_ = {};
        save_.Attach(dialog);
        save_.answers = {Path("part.pdf")};
        dialog.inputEdit()->setText(QString::fromStdString(Path("three.pdf")));
        (c.byText ? dialog.rangeRadio() : dialog.intervalRadio())->click();
        dialog.fromField()->setValue(c.from);
        dialog.toField()->setValue(c.to);
        dialog.rangeEdit()->setText(QString::fromLatin1(c.text));
        if (!c.message.empty()) {
            // In interval mode the focus goes to the from field even when the to value is at fault
            // ("to before from", "beyond the end").
            QWidget* focus = c.byText ? static_cast<QWidget*>(dialog.rangeEdit())
                                      : static_cast<QWidget*>(dialog.fromField());
            ExpectRefused(dialog, c.message, focus, c.label);
            // A refused selection never reaches the Save dialog.
            EXPECT_TRUE(save_.offered.empty()) << c.label;
            continue;
        }
        EXPECT_TRUE(test::PressOk(dialog, prompt_).empty()) << c.label;
        ASSERT_EQ(save_.offered.size(), 1u) << c.label;
        // The proposal is a full path in the input's folder, so it is built with Path like the
        // inputs.
        EXPECT_EQ(save_.offered[0], Path(c.proposal.c_str())) << c.label;
        const PdfToolsRequest& r = dialog.request();
        EXPECT_EQ(r.useRangeText, c.byText) << c.label;
        if (c.byText) {
            // The raw text is kept ("5, 1-3"), not the sorted form shown in the proposal.
            EXPECT_EQ(r.rangeText, c.text);
        } else {
            EXPECT_EQ(r.fromPage, c.from);
            EXPECT_EQ(r.toPage, c.to);
        }
        EXPECT_EQ(r.outputPath, Path("part.pdf"));
    }
    // The missing-file check is tested on its own, with the selection the dialog proposes left as
    // it is.
    CPdfToolsExtract missing;
    missing.inputEdit()->setText(QString::fromStdString(Path("none.pdf")));
    ExpectRefused(missing, kSelectPdf, missing.inputEdit(), "missing file");
}

TEST_F(PdfToolsDialogsTest, InsertChecksBothFilesAndThePositions) {
    // Both files are checked before any page number. "after the end" (6 on a 5-page target) is
    // refused, while after page 5, the last page, is accepted.
    struct Case {
        const char* label;
        std::string source, target;
        bool someSourcePages;
        int from, to;
        int position, after;
        std::string message;  // empty: accepted
        // Index into the widgets listed at the refusal below.
        int focus;            // 0 source, 1 target, 2 from, 3 after
    } cases[] = {
        {"no source", Path("none.pdf"), Path("five.pdf"), false, 1, 1, 0, 1, kSelectPdf, 0},
        {"no target", Path("three.pdf"), "", false, 1, 1, 0, 1, kSelectPdf, 1},
        {"from page 0", Path("three.pdf"), Path("five.pdf"), true, 0, 2, 0, 1, kInvalid, 2},
        {"to beyond source", Path("three.pdf"), Path("five.pdf"), true, 1, 4, 0, 1, kInvalid, 2},
        {"after page 0", Path("three.pdf"), Path("five.pdf"), false, 1, 1, 2, 0, kInvalid, 3},
        {"after the end", Path("three.pdf"), Path("five.pdf"), false, 1, 1, 2, 6, kInvalid, 3},
        {"after the last", Path("three.pdf"), Path("five.pdf"), true, 2, 3, 2, 5, "", 0},
    };
    for (const Case& c : cases) {
        CPdfToolsInsert dialog;
        save_ = {};
        save_.Attach(dialog);
        save_.answers = {Path("joined.pdf")};
        // The source is set before the target, as the proposals for each are made when its text
        // changes.
        dialog.sourceEdit()->setText(QString::fromStdString(c.source));
        dialog.targetEdit()->setText(QString::fromStdString(c.target));
        (c.someSourcePages ? dialog.fromPageRadio() : dialog.allPagesRadio())->click();
        dialog.fromField()->setValue(c.from);
        dialog.toField()->setValue(c.to);
        dialog.positionRadio(c.position)->click();
        // The after-page value is set after its radio so the field is enabled when the value
        // arrives.
        dialog.afterField()->setValue(c.after);
        if (!c.message.empty()) {
            QWidget* focus[] = {dialog.sourceEdit(), dialog.targetEdit(), dialog.fromField(),
                                dialog.afterField()};
            ExpectRefused(dialog, c.message, focus[c.focus], c.label);
            continue;
        }
        // Only one row is accepted, so the request is checked against that row's fixed values. The
        // target becomes inputPath and the source becomes insertFromPath.
        EXPECT_TRUE(test::PressOk(dialog, prompt_).empty()) << c.label;
        const PdfToolsRequest& r = dialog.request();
        EXPECT_EQ(r.inputPath, c.target);
        EXPECT_EQ(r.insertFromPath, c.source);
        EXPECT_FALSE(r.allPages);
        EXPECT_EQ(r.fromPage, 2);
        EXPECT_EQ(r.toPage, 3);
        EXPECT_EQ(r.position, kInsertAfterPage);
        EXPECT_EQ(r.afterPage, 5);
        EXPECT_EQ(r.outputPath, Path("joined.pdf"));
    }
}

// Every Save dialog: the chosen path is refused while it is an input however written, the
// Save dialog comes again, and Cancel there keeps the tool dialog open.
TEST_F(PdfToolsDialogsTest, SaveRefusesToOverwriteAnInput) {
    // Three spellings of three.pdf: plain, with "/./", and through a symbolic link. Each must be
    // refused as the output.
    fs::create_symlink(dir_ / "three.pdf", dir_ / "link.pdf");
    const std::string sameAsThree[] = {Path("three.pdf"), (dir_ / "." / "three.pdf").string(),
                                       Path("link.pdf")};
    for (const std::string& chosen : sameAsThree) {
        // The message names the file as chosen, so the link case says "link.pdf", not "three.pdf".
        const std::string refused = "Can't overwrite " + std::string(FindFileName(chosen)) +
                                    " because it is the original file. Please select another "
                                    "name.";
        // Cancel after the refusal: the dialog stays open.
        CPdfToolsPasswords passwords;
        // With no password ticked, the checks pass and Save is shown. The refusal shows Save a
        // second time, and Cancel there leaves the dialog open: two offers, one message.
        save_ = {};
        save_.Attach(passwords);
        save_.answers = {chosen, std::nullopt};
        passwords.inputEdit()->setText(QString::fromStdString(Path("three.pdf")));
        EXPECT_EQ(test::PressOk(passwords, prompt_), std::vector<std::string>{refused}) << chosen;
        EXPECT_EQ(save_.offered.size(), 2u) << chosen;
        EXPECT_NE(passwords.result(), QDialog::Accepted) << chosen;

        // Insert: the target is an input too; another name after the refusal goes on.
        CPdfToolsInsert insert;
        save_ = {};
        save_.Attach(insert);
        // Five.pdf is the source and three.pdf the target, so the target is the input being
        // protected. The second answer, out.pdf, is accepted after the one refusal.
        save_.answers = {chosen, Path("out.pdf")};
        insert.sourceEdit()->setText(QString::fromStdString(Path("five.pdf")));
        insert.targetEdit()->setText(QString::fromStdString(Path("three.pdf")));
        EXPECT_EQ(test::PressOk(insert, prompt_), std::vector<std::string>{refused}) << chosen;
        EXPECT_EQ(insert.result(), QDialog::Accepted) << chosen;
        EXPECT_EQ(insert.request().outputPath, Path("out.pdf"));
    }
}

TEST_F(PdfToolsDialogsTest, PasswordsLevelFollowsTheRequirements) {
    CPdfToolsPasswords dialog;
    QComboBox* level = dialog.levelCombo();
    EXPECT_EQ(level->currentIndex(), 0);
    // The password fields are disabled until their requirement is ticked.
    EXPECT_FALSE(dialog.openPassword()->isEnabled());
    // Ticking with "None" takes "Low" the first time.
    dialog.openRequired()->click();
    // The first tick while the level is at index 0 moves it to index 1.
    EXPECT_EQ(level->currentIndex(), 1);
    EXPECT_TRUE(dialog.openPassword()->isEnabled());
    EXPECT_FALSE(dialog.permissionsPassword()->isEnabled());
    // Choosing index 3 here is remembered for the next tick.
    level->setCurrentIndex(3);
    // Unticking the last requirement goes back to "None".
    dialog.openRequired()->click();
    // Unticking the only ticked requirement returns the level to index 0.
    EXPECT_EQ(level->currentIndex(), 0);
    // ...and ticking again takes the last level chosen.
    dialog.permissionsRequired()->click();
    // Ticking again restores index 3, the last level chosen, rather than index 1.
    EXPECT_EQ(level->currentIndex(), 3);
    EXPECT_TRUE(dialog.permissionsPassword()->isEnabled());
    // The disallow boxes follow the permissions requirement.
    EXPECT_TRUE(dialog.disallow(0)->isEnabled());
    // Choosing "None" clears both requirements.
    dialog.openRequired()->click();
    // Setting index 0 unticks both requirements, including the open one ticked just above.
    level->setCurrentIndex(0);
    EXPECT_FALSE(dialog.openRequired()->isChecked());
    EXPECT_FALSE(dialog.permissionsRequired()->isChecked());
    EXPECT_FALSE(dialog.permissionsPassword()->isEnabled());
    // A level chosen before ticking stays.
    level->setCurrentIndex(2);
    dialog.openRequired()->click();
    // A level above 0 chosen before ticking is not replaced by index 1.
    EXPECT_EQ(level->currentIndex(), 2);
}

TEST_F(PdfToolsDialogsTest, PasswordsChecksInOrder) {
    // The checks run in a fixed order. A mismatch comes before an empty password: "" against "x"
    // reports the mismatch. Password 1 comes before password 2. Both come before the file, so the
    // row with an empty input still reports a password.
    struct Case {
        const char* label;
        bool openOn;
        const char *open, *openConfirm;
        bool permsOn;
        const char *perms, *permsConfirm;
        std::string input;
        std::string message;  // empty: accepted
        // The focus goes to the field of the first check that fails.
        int focus;            // 0 input, 1 open password, 2 permissions password
    } cases[] = {
        {"mismatch before empty", true, "", "x", false, "", "", Path("three.pdf"),
         "password1 doesn't match confirm field", 1},
        {"second mismatch", false, "", "", true, "a", "b", Path("three.pdf"),
         "password2 doesn't match confirm field", 2},
        {"first mismatch first", true, "a", "b", true, "c", "d", "",
         "password1 doesn't match confirm field", 1},
        {"open empty", true, "", "", true, "", "", Path("three.pdf"),
         "Please enter a password for opening the document.", 1},
        {"permissions empty", false, "", "", true, "", "", Path("three.pdf"),
         "Please enter a password for accessing specific functions.", 2},
        {"no file", true, "a", "a", false, "", "", Path("none.pdf"), kSelectPdf, 0},
        {"not a PDF", true, "a", "a", false, "", "", Path("notes.txt"), kSelectPdf, 0},
        {"both set", true, "user", "user", true, "owner", "owner", Path("three.pdf"), "", 0},
    };
    for (const Case& c : cases) {
        CPdfToolsPasswords dialog;
        save_ = {};
        save_.Attach(dialog);
        save_.answers = {Path("locked.pdf")};
        dialog.inputEdit()->setText(QString::fromStdString(c.input));
        // Clicking rather than setChecked runs the level logic. The first tick picks the level
        // that the accepted row sees as kEncryptionRc4_40.
        if (c.openOn)
            dialog.openRequired()->click();
        if (c.permsOn)
            dialog.permissionsRequired()->click();
        dialog.openPassword()->setText(c.open);
        dialog.openConfirm()->setText(c.openConfirm);
        dialog.permissionsPassword()->setText(c.perms);
        dialog.permissionsConfirm()->setText(c.permsConfirm);
        // Boxes 0 and 4 show up in the request as print and fillAndSign turned off; every other
        // permission stays allowed.
        dialog.disallow(0)->setChecked(true);
        dialog.disallow(4)->setChecked(true);
        if (!c.message.empty()) {
            QWidget* focus[] = {dialog.inputEdit(), dialog.openPassword(),
                                dialog.permissionsPassword()};
            ExpectRefused(dialog, c.message, focus[c.focus], c.label);
            continue;
        }
        EXPECT_TRUE(test::PressOk(dialog, prompt_).empty()) << c.label;
        ASSERT_EQ(save_.offered.size(), 1u);
        // The proposal adds "-password" to the input's stem, in the input's folder.
        EXPECT_EQ(save_.offered[0], Path("three-password.pdf"));
        const PdfToolsRequest& r = dialog.request();
        EXPECT_TRUE(r.useOpenPassword && r.usePermissionsPassword);
        EXPECT_EQ(r.openPassword, "user");
        EXPECT_EQ(r.permissionsPassword, "owner");
        EXPECT_EQ(r.encryptionLevel, kEncryptionRc4_40);
        EXPECT_FALSE(r.allowed.print);
        EXPECT_FALSE(r.allowed.fillAndSign);
        EXPECT_TRUE(r.allowed.modify && r.allowed.copy && r.allowed.comment && r.allowed.assemble);
    }
}

TEST_F(PdfToolsDialogsTest, SplitChecksFileFolderAndSizes) {
    // Split takes no Save answers: an accepted split reaches Accepted without a Save dialog. While
    // same-folder is ticked, any folder text is accepted, even "no such folder".
    struct Case {
        const char* label;
        std::string input;
        bool sameFolder;
        std::string folder;
        int mode;
        int pagesPerFile;
        const char* range;
        std::string message;  // empty: accepted
        // 0 means no focus check: pages-per-file refusals name no widget.
        int focus;            // 0 none, 1 input, 2 folder, 3 range
    } cases[] = {
        {"no file", Path("none.pdf"), true, "", kSplitOdd, 1, "",
         "You must select a valid PDF file.", 1},
        {"not a folder", Path("three.pdf"), false, Path("three.pdf"), kSplitOdd, 1, "",
         "Destination folder must be a valid directory.", 2},
        {"any text with the source folder", Path("three.pdf"), true, "no such folder", kSplitEven,
         1, "", "", 0},
        {"pages per file 0", Path("three.pdf"), true, "", kSplitEveryN, 0, "",
         "Pages per file must be in range.", 0},
        {"pages per file above the count", Path("three.pdf"), true, "", kSplitEveryN, 4, "",
         "Pages per file must be in range.", 0},
        {"pages per file the count", Path("three.pdf"), true, "", kSplitEveryN, 3, "", "", 0},
        {"unreadable range", Path("three.pdf"), true, "", kSplitRanges, 1, "2-", kInvalid, 3},
        {"a range into a folder", Path("three.pdf"), false, dir_.path().string(), kSplitRanges, 1,
         "1, 3", "", 0},
    };
    for (const Case& c : cases) {
        CPdfToolsSplit dialog;
        dialog.inputEdit()->setText(QString::fromStdString(c.input));
        dialog.sameFolderCheck()->setChecked(c.sameFolder);
        dialog.folderEdit()->setText(QString::fromStdString(c.folder));
        dialog.modeRadio(c.mode)->click();
        dialog.pagesPerFileField()->setValue(c.pagesPerFile);
        dialog.rangeEdit()->setText(c.range);
        if (!c.message.empty()) {
            QWidget* focus[] = {nullptr, dialog.inputEdit(), dialog.folderEdit(),
                                dialog.rangeEdit()};
            ExpectRefused(dialog, c.message, focus[c.focus], c.label);
            continue;
        }
        EXPECT_TRUE(test::PressOk(dialog, prompt_).empty()) << c.label;
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.label;
        const PdfToolsRequest& r = dialog.request();
        EXPECT_EQ(r.inputPath, c.input);
        EXPECT_EQ(r.sameFolder, c.sameFolder);
        EXPECT_EQ(r.splitMode, c.mode);
        EXPECT_EQ(r.pagesPerFile, c.pagesPerFile);
        // The range text passes through unchanged, including empty text in modes that do not use
        // it.
        EXPECT_EQ(r.rangeText, c.range);
    }
}

TEST_F(PdfToolsDialogsTest, MergeListAddsMovesAndCollectsTickedRows) {
    // Three copies of the 3-page file, so the row order can be read from the first letters.
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
        fs::copy_file(dir_ / "three.pdf", dir_ / name);
    CPdfToolsMerge dialog;
    save_.Attach(dialog);
    CMergeFilesListCtrl* list = dialog.list();

    // Too few rows, and a file that does not open.
    dialog.AddFiles({Path("a.pdf")});
    ExpectRefused(dialog, kMergeTooFewText, nullptr, "one row");
    const std::size_t asked = prompt_.asked.size();
    // The damaged file is reported once and left out; the two good files after it are still added.
    dialog.AddFiles({Path("damaged.pdf"), Path("b.pdf"), Path("c.pdf")});
    ASSERT_EQ(prompt_.asked.size(), asked + 1);
    EXPECT_EQ(prompt_.asked.back().text, "Cannot open file because of password.");
    ASSERT_EQ(list->Rows(), 3);
    // A new row proposes all its pages, and column 0 shows the file name only.
    EXPECT_EQ(list->ItemRange(0), "1-3");
    EXPECT_EQ(list->topLevelItem(0)->text(0), "a.pdf");

    // Reads the order as the first letters of the rows' file names, e.g. "abc".
    auto order = [list] {
        std::string names;
        for (int i = 0; i < list->Rows(); ++i)
            names += std::string(FindFileName(list->ItemPath(i))).substr(0, 1);
        return names;
    };
    auto select = [list](std::initializer_list<int> rows) {
        list->clearSelection();
        for (int r : rows)
            list->topLevelItem(r)->setSelected(true);
    };
    // The first row selected: Move Up is off and does nothing.
    select({0});
    // With the first row selected, Move Up is disabled and the direct call leaves the order
    // unchanged.
    EXPECT_FALSE(dialog.upButton()->isEnabled());
    EXPECT_TRUE(dialog.downButton()->isEnabled());
    list->MoveSelectedUp();
    EXPECT_EQ(order(), "abc");
    // Rows 1 and 2 up: row 0 goes below them; an unticked row keeps its tick state.
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    select({1, 2});
    // The selection includes the last row, so Move Down is disabled.
    EXPECT_FALSE(dialog.downButton()->isEnabled());
    dialog.upButton()->click();
    // b and c move up together as a block, and a drops to the bottom: "bca".
    EXPECT_EQ(order(), "bca");
    EXPECT_FALSE(list->IsChecked(2));
    select({0});
    dialog.downButton()->click();
    // Moving row 0 (b) down swaps it with c: "cba".
    EXPECT_EQ(order(), "cba");

    // Ticked rows only, in list order, each with its own selection.
    list->topLevelItem(1)->setText(1, "2-3");
    save_.answers = {Path("merged.pdf")};
    EXPECT_TRUE(test::PressOk(dialog, prompt_).empty());
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // Only ticked rows are sent, in list order, each with its own selection; unticked a is left
    // out.
    const std::vector<std::pair<std::string, std::string>> expected = {{Path("c.pdf"), "1-3"},
                                                                       {Path("b.pdf"), "2-3"}};
    EXPECT_EQ(dialog.request().mergeInputs, expected);
    EXPECT_EQ(dialog.request().outputPath, Path("merged.pdf"));
}

TEST_F(PdfToolsDialogsTest, MergeRefusesNothingTickedAndAnInputAsOutput) {
    CPdfToolsMerge dialog;
    save_.Attach(dialog);
    dialog.AddFiles({Path("three.pdf"), Path("five.pdf")});
    for (int i = 0; i < 2; ++i)
        dialog.list()->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    // With nothing ticked, the refusal comes before the Save dialog.
    ExpectRefused(dialog, kMergeNoneTickedText, nullptr, "nothing ticked");
    EXPECT_TRUE(save_.offered.empty());

    dialog.list()->topLevelItem(1)->setCheckState(0, Qt::Checked);
    // link.pdf points to five.pdf, the ticked row, so it is refused as the original file. Cancel
    // after that leaves the dialog open.
    fs::create_symlink(dir_ / "five.pdf", dir_ / "link.pdf");
    save_.answers = {Path("link.pdf"), std::nullopt};
    EXPECT_EQ(test::PressOk(dialog, prompt_),
              std::vector<std::string>{"Can't overwrite link.pdf because it is the original "
                                       "file. Please select another name."});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace orvel::ui

namespace orvel::ui {
namespace {

// The main window's one call: the dialog runs modally, Browse moves the tools folder to
// the chosen file's folder, and OK gives the request; Cancel gives none.
TEST_F(PdfToolsDialogsTest, RunPdfToolsDialogGivesTheRequestAndMovesTheFolder) {
    // A folder unrelated to the test. Browse must replace it with the folder of the chosen file.
    std::string folder = "/nowhere";
    // RunPdfToolsDialog blocks while the dialog is modal, so the dialog is driven from this
    // callback once it is shown.
    test::WhenModal([this](QWidget* w) {
        auto* dialog = qobject_cast<CPdfToolsDelete*>(w);
        ASSERT_NE(dialog, nullptr);
        // A single-file Browse gets five.pdf; the multi-file answer is never used by Delete.
        dialog->SetOpenChooser(
            [this](bool multi) { return std::vector<std::string>{multi ? "" : Path("five.pdf")}; });
        // Browse is found by its label text because the dialog exposes no accessor for it.
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Browse...")
                b->click();
        // Browse goes through the same loading path as typing, so it proposes "1-5".
        EXPECT_EQ(dialog->pagesEdit()->text(), "1-5");
        dialog->pagesEdit()->setText("2-5");
        dialog->SetSaveChooser([this](const std::string&) { return Path("first.pdf"); });
        dialog->okButton()->click();
    });
    // folder is passed by reference and comes back as the temporary folder.
    std::optional<PdfToolsRequest> request = RunPdfToolsDialog(PdfTool::Delete, folder);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->tool, PdfTool::Delete);
    EXPECT_EQ(request->inputPath, Path("five.pdf"));
    EXPECT_EQ(request->rangeText, "2-5");
    EXPECT_EQ(request->outputPath, Path("first.pdf"));
    EXPECT_EQ(folder, dir_.path().string());

    // Cancel gives no request.
    test::WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_FALSE(RunPdfToolsDialog(PdfTool::Split, folder).has_value());
    test::DeliverDeletes();
}

// Only the page selection of a row can be edited in place.
TEST_F(PdfToolsDialogsTest, MergeRowsEditOnlyTheirSelection) {
    CPdfToolsMerge dialog;
    // Column 0 is the file name and column 1 the selection; only column 1 opens an editor.
    dialog.AddFiles({Path("three.pdf"), Path("five.pdf")});
    dialog.show();
    CMergeFilesListCtrl* list = dialog.list();
    QTreeWidgetItem* row = list->topLevelItem(1);
    list->editItem(row, 0);
    EXPECT_EQ(list->findChild<QLineEdit*>(), nullptr);
    list->editItem(row, 1);
    auto* editor = list->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("4-5");
    // Return commits the editor's text into the cell.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    test::DeliverDeletes();
    EXPECT_EQ(list->ItemRange(1), "4-5");
    // Editing the selection leaves the row's path unchanged.
    EXPECT_EQ(list->ItemPath(1), Path("five.pdf"));
}

}  // namespace
}  // namespace orvel::ui

namespace orvel::ui {
namespace {

// The dialogs' page viewer: navigation stops at the ends, zoom stops at the ends of its
// list, a file that does not open leaves the default view (closed here: no Default.pdf).
TEST_F(PdfToolsDialogsTest, PreviewNavigatesZoomsAndFallsBack) {
    CPdfToolsPreview preview;
    preview.resize(300, 400);
    // LoadFileOrDefault reports whether the file itself was loaded, not just the default view.
    ASSERT_TRUE(preview.LoadFileOrDefault(Path("five.pdf")));
    EXPECT_TRUE(preview.IsShowing(Path("five.pdf")));
    EXPECT_EQ(preview.PageLabelText(), "1/5");
    ASSERT_FALSE(preview.PageImage().isNull());
    const QImage& page = preview.PageImage();
    // The rendered image keeps the page's 612:792 proportion, within 0.01.
    EXPECT_NEAR(double(page.width()) / page.height(), 612.0 / 792, 0.01);
    // Moving returns false at either end and leaves the page where it is.
    EXPECT_FALSE(preview.PreviousPage());
    EXPECT_TRUE(preview.LastPage());
    EXPECT_FALSE(preview.NextPage());
    EXPECT_EQ(preview.PageLabelText(), "5/5");
    EXPECT_TRUE(preview.PreviousPage());
    // Page numbers count from 1: going back from page 5 of 5 gives 4.
    EXPECT_EQ(preview.GetCurrentPageNumber(), 4);

    // Zoom on a small page (100 x 150), and the page turned by its /Rotate.
    test::PdfBuilder small;
    test::PageOptions options;
    // A 100 by 150 page. The second page has the same box turned by /Rotate 90.
    options.mediaBox = {0, 0, 100, 150};
    small.addPage("0 0 1 rg 10 10 20 20 re f", options);
    options.rotate = 90;
    small.addPage("0 0 1 rg 10 10 20 20 re f", options);
    small.save(dir_ / "small.pdf");
    ASSERT_TRUE(preview.LoadFileOrDefault(Path("small.pdf")));
    // Fit page falls strictly between the zoom list's ends of 1% and 800%.
    const int fit = preview.GetZoomPercent();
    EXPECT_GT(fit, 1);
    EXPECT_LT(fit, 800);
    // Thirty steps in either direction are more than the list holds, so the zoom stops at each
    // end.
    for (int i = 0; i < 30; ++i)
        preview.ZoomOut();
    EXPECT_EQ(preview.ZoomLabelText(), "1%");
    for (int i = 0; i < 30; ++i)
        preview.ZoomIn();
    EXPECT_EQ(preview.GetZoomPercent(), 800);
    // At 800%, the 100 by 150 page is 800 by 1200 pixels.
    EXPECT_EQ(preview.view()->PagePixels(), QSize(800, 1200));
    // Only the visible part is drawn: the page from its margin to the viewer's edges.
    EXPECT_EQ(preview.PageImage().size(), preview.view()->size() - QSize(17, 17));
    // Turning the page brings the zoom back to fit page.
    EXPECT_TRUE(preview.NextPage());
    EXPECT_LT(preview.GetZoomPercent(), 800) << "a new page starts at fit page again";
    // The page turned by 90 degrees is drawn wider than tall: 150 by 100.
    EXPECT_GT(preview.PageImage().width(), preview.PageImage().height());

    EXPECT_FALSE(preview.LoadFileOrDefault(Path("damaged.pdf")));
    EXPECT_TRUE(preview.IsDefaultShown());
    // With the default view and no document, the label reads "0/-1", the zoom is back at 100%, and
    // no image is drawn.
    EXPECT_EQ(preview.PageLabelText(), "0/-1");
    EXPECT_EQ(preview.ZoomLabelText(), "100%");
    EXPECT_TRUE(preview.PageImage().isNull());
}

}  // namespace
}  // namespace orvel::ui
