// The printer profile's pages and the "Save To PDF" dialog, offscreen: every value through
// the pages and the settings store and back, the security page's level rule and its OK
// check, the JPEG quality rules, and the dialog refusing Save while the pages refuse.
#include "ui/print_pdf_pages.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>

#include "tests/core/core_test_env.h"
#include "tests/ui/ui_test_app.h"
#include "ui/creator_save_as_dialog.h"
#include "ui/qt_user_prompt.h"

namespace orvel::ui {
namespace {

// Fixture shared by every test here: SetUp prepares the application before the pages and dialogs
// each test builds, home_ supplies the folder the Save test writes its target into, and prompt_
// collects each message shown with its text and icon, so tests can count and read them.
class PrintPdfPagesTest : public ::testing::Test {
protected:
    void SetUp() override { test::TestApp(); }
    test::IsolatedHome home_;
    test::ScriptedPrompt prompt_;
};

// Mixed permissions and a multi-line keyword text, so that swapped or lost values show.
PrintPdfSettings ChangedProfile() {
    // Starts from the shared changed profile and sets more fields on top of it, including an RC4
    // high level, so that a default value coming back through the pages shows as a mismatch.
    PrintPdfSettings s = test::ChangedProfile();
    s.description.keywords = "first line\nsecond line";
    s.security.contentCopying = true;
    s.security.modify = true;
    s.security.encryptLevel = kEncryptRc4High;
    return s;
}

TEST_F(PrintPdfPagesTest, EveryValueRoundTripsThroughThePagesAndTheStore) {
    // Both a changed and a default profile make the round trip, so a value that only survives
    // because it equals the default is caught on one pass or the other.
    for (const PrintPdfSettings& profile : {ChangedProfile(), PrintPdfSettings()}) {
        PrintPdfSettings saved = profile;
        // As these calls are used, LoadSave(true, ...) writes the profile to the store and
        // LoadSave(false, ...) reads it back into a fresh object.
        ASSERT_TRUE(saved.LoadSave(true, false));
        PrintPdfSettings loaded;
        ASSERT_TRUE(loaded.LoadSave(false, false));
        ASSERT_TRUE(loaded == profile);

        CPrintPdfSettingsPages pages;
        // With false the profile fills the pages' widgets; with true the widgets are written back
        // into the settings object.
        pages.ExchangeSettings(loaded, false);
        // The page shows disallow boxes: the inverse of the profile's permissions.
        const bool allowed[6] = {
            profile.security.printing,       profile.security.modify,
            profile.security.contentCopying, profile.security.commenting,
            profile.security.formFill,       profile.security.documentAssembly};
        // The six booleans above are listed in the order of disallowChecks, so box i must be the
        // inverse of allowed[i]; the index is printed on a mismatch.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(pages.security()->disallowChecks[i]->isChecked(), !allowed[i]) << i;
        EXPECT_EQ(pages.advanced()->jpegQualityCombo->currentText(),
                  QString::number(profile.advanced.jpegQuality));

        PrintPdfSettings edited;
        // Flipping printing first means that, if the pages left this field unwritten, the equality
        // below would fail instead of passing on matching defaults.
        edited.security.printing = !edited.security.printing;  // overwritten by the pages
        pages.ExchangeSettings(edited, true);
        EXPECT_TRUE(edited == profile);
        ASSERT_TRUE(edited.LoadSave(true, false));
        PrintPdfSettings again;
        ASSERT_TRUE(again.LoadSave(false, false));
        EXPECT_TRUE(again == profile);
        // Compared again on its own so that a failure prints both keyword texts, newline included.
        EXPECT_EQ(again.description.keywords, profile.description.keywords);
    }
}

// A default profile allows everything, so every box starts unticked; ticking box 0 must clear
// printing and leave the other five permissions allowed.
TEST_F(PrintPdfPagesTest, TickingPrintingDisallowsOnlyPrinting) {
    PrintPdfSettings s;
    CPrintPdfSettingsPages pages;
    pages.ExchangeSettings(s, false);
    for (QCheckBox* box : pages.security()->disallowChecks)
        EXPECT_FALSE(box->isChecked());
    pages.security()->disallowChecks[0]->setChecked(true);
    pages.ExchangeSettings(s, true);
    EXPECT_FALSE(s.security.printing);
    EXPECT_TRUE(s.security.modify && s.security.contentCopying && s.security.commenting &&
                s.security.formFill && s.security.documentAssembly);
}

TEST_F(PrintPdfPagesTest, EncryptionLevelFollowsTheRequirements) {
    CPagePdfSecurityNew page;
    PdfSecurityBlock block;
    // With a default block the level is None, and the password edit and permission boxes are
    // disabled until a requirement is ticked.
    page.Exchange(block, false);
    EXPECT_EQ(page.levelCombo->currentIndex(), kEncryptNone);
    EXPECT_FALSE(page.openPasswordEdit->isEnabled());
    EXPECT_FALSE(page.disallowChecks[0]->isEnabled());

    page.requireOpenCheck->click();  // first time: the low level
    EXPECT_EQ(page.levelCombo->currentIndex(), kEncryptRc4Low);
    EXPECT_TRUE(page.openPasswordEdit->isEnabled());
    EXPECT_FALSE(page.permsPasswordEdit->isEnabled());

    page.levelCombo->setCurrentIndex(kEncryptAesHigh);
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice, so
    // the signal is emitted by hand to make the page record AesHigh as the chosen level.
    emit page.levelCombo->activated(kEncryptAesHigh);
    page.requirePermsCheck->click();
    EXPECT_TRUE(page.permsPasswordEdit->isEnabled());
    EXPECT_TRUE(page.disallowChecks[5]->isEnabled());

    // Choosing "None" with a box ticked leaves the box ticked.
    page.levelCombo->setCurrentIndex(kEncryptNone);
    emit page.levelCombo->activated(kEncryptNone);
    EXPECT_TRUE(page.requireOpenCheck->isChecked());

    // Unticking both requirements sets the level to None; ticking one again then restores AesHigh,
    // the last level chosen, rather than the first-time Rc4Low.
    page.requireOpenCheck->click();
    page.requirePermsCheck->click();  // nothing required: "None"
    EXPECT_EQ(page.levelCombo->currentIndex(), kEncryptNone);
    page.requirePermsCheck->click();  // required again: the last level chosen
    EXPECT_EQ(page.levelCombo->currentIndex(), kEncryptAesHigh);
}

// The empty-password checks, and a password ticked with the level "None" (which would be
// written without encryption) refused alike.
TEST_F(PrintPdfPagesTest, OkRefusesARequirementWithoutItsPasswordOrEncryption) {
    // Each row sets the two requirements, their passwords and the level, together with the single
    // message OnOK is expected to show.
    struct Case {
        bool open;
        const char* openPassword;
        bool perms;
        const char* permsPassword;
        int32_t level;
        const char* message;  // nullptr: accepted
    };
    // The last row has an empty open password with level None and expects kOpenPasswordMissing
    // rather than kEncryptionLevelMissing, so the empty-password check is made before the level
    // check.
    const Case cases[] = {
        {true, "", false, "", kEncryptAesHigh, kOpenPasswordMissing},
        {true, "", true, "", kEncryptAesHigh, kOpenPasswordMissing},  // the open one first
        {false, "", true, "", kEncryptAesHigh, kPermissionsPasswordMissing},
        {true, "a", true, "", kEncryptAesHigh, kPermissionsPasswordMissing},
        {true, "a", true, "b", kEncryptAesHigh, nullptr},
        {false, "", false, "", kEncryptNone, nullptr},    // nothing required: no passwords
        {false, "", false, "", kEncryptRc4Low, nullptr},  // encrypted without passwords
        {true, "a", false, "", kEncryptNone, kEncryptionLevelMissing},
        {false, "", true, "b", kEncryptNone, kEncryptionLevelMissing},
        {true, "", false, "", kEncryptNone, kOpenPasswordMissing},  // the empty one first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message ? c.message : "accepted") + ", level " +
                     std::to_string(c.level));
        // Cleared for each case, so the size check below counts only this case's messages.
        prompt_.asked.clear();
        PrintPdfSettings s;
        s.security.requireOpenPassword = c.open;
        s.security.openPassword = c.openPassword;
        s.security.requirePermissionsPassword = c.perms;
        s.security.permissionsPassword = c.permsPassword;
        s.security.encryptLevel = c.level;
        CPrintPdfSettingsPages pages;
        pages.ExchangeSettings(s, false);
        // Starting on page 0 makes the later check meaningful: a refusal must switch the pages to
        // the security page.
        pages.setCurrentIndex(0);
        // OnOK returns true only for a row expecting no message.
        EXPECT_EQ(pages.OnOK(), c.message == nullptr);
        if (c.message) {
            ASSERT_EQ(prompt_.asked.size(), 1u);
            EXPECT_EQ(prompt_.asked[0].text, c.message);
            EXPECT_EQ(prompt_.asked[0].icon, PromptIcon::None);
            EXPECT_EQ(pages.currentWidget(), pages.security());
        } else {
            EXPECT_TRUE(prompt_.asked.empty());
        }
    }
}

TEST_F(PrintPdfPagesTest, JpegQualityTextAndItsBox) {
    const std::pair<const char*, int32_t> texts[] = {
        {"85", 85}, {"high", 0}, {"70%", 70}, {"", 0}, {" 40", 40}};
    CPagePdfAdvanced page;
    for (const auto& [text, value] : texts) {
        page.jpegQualityCombo->setCurrentText(text);
        PdfAdvancedBlock block;
        page.Exchange(block, true);
        EXPECT_EQ(block.jpegQuality, value) << text;
    }
    // Compression index 0 and index 4 disable the quality box, while index 1 enables it.
    page.imagesCompressionCombo->setCurrentIndex(0);
    EXPECT_FALSE(page.jpegQualityCombo->isEnabled());
    page.imagesCompressionCombo->setCurrentIndex(1);
    EXPECT_TRUE(page.jpegQualityCombo->isEnabled());
    page.imagesCompressionCombo->setCurrentIndex(4);
    EXPECT_FALSE(page.jpegQualityCombo->isEnabled());
}

// The file chooser's own Save button.
void PressSave(CCreatorSaveAsDlg* dialog) {
    // An ASSERT failing here returns only from PressSave, so the caller goes on past it.
    auto* buttons = dialog->fileDialog()->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* save = buttons->button(QDialogButtonBox::Save);
    ASSERT_NE(save, nullptr);
    // Clicking a disabled button does nothing in Qt, so the button must be enabled for the press
    // to mean anything.
    ASSERT_TRUE(save->isEnabled());
    save->click();
}

TEST_F(PrintPdfPagesTest, SaveToPdfRefusesWhileTheSecurityPageRefuses) {
    const std::string target = (home_.path() / "printed.pdf").string();
    PrintPdfSettings settings;
    settings.description.title = "Printed";

    // Counts the refused presses made inside the modal callback, so the test can show the callback
    // ran through its first attempt.
    int attempts = 0;
    test::WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<CCreatorSaveAsDlg*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Save To PDF");
        EXPECT_EQ(dialog->pages()->description()->titleEdit->text(), "Printed");
        CPagePdfSecurityNew* security = dialog->pages()->security();
        security->requireOpenCheck->click();
        // Ticking the requirement alone sets Rc4Low with an empty password, so Save shows
        // kOpenPasswordMissing and leaves the dialog open with result 0.
        PressSave(dialog);  // refused: no open password
        ++attempts;
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), 0);
        security->openPasswordEdit->setText("secret");
        PressSave(dialog);
    });
    // Returns the chosen path once Save is accepted, and writes the pages' values into settings;
    // the level Rc4Low checked below comes from the first tick.
    std::optional<std::string> path = CCreatorSaveAsDlg::Run(target, settings, true);
    EXPECT_EQ(attempts, 1);
    ASSERT_EQ(prompt_.asked.size(), 1u);
    EXPECT_EQ(prompt_.asked[0].text, kOpenPasswordMissing);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, target);
    EXPECT_TRUE(settings.security.requireOpenPassword);
    EXPECT_EQ(settings.security.openPassword, "secret");
    EXPECT_EQ(settings.security.encryptLevel, kEncryptRc4Low);

    // Cancel leaves the profile as it was.
    const PrintPdfSettings before = settings;
    // The tick made here must not reach settings, because the file dialog is rejected instead of
    // saved.
    test::WhenModal([](QWidget* w) {
        auto* dialog = qobject_cast<CCreatorSaveAsDlg*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->pages()->security()->requireOpenCheck->click();
        dialog->fileDialog()->reject();
    });
    EXPECT_FALSE(CCreatorSaveAsDlg::Run(target, settings, false));
    EXPECT_TRUE(settings == before);
}

// The prompt the printer side asks answers with the dialog (no longer a cancelled job).
TEST_F(PrintPdfPagesTest, QtPromptAnswersSaveToPdfWithTheDialog) {
    const std::string target = (home_.path() / "job.pdf").string();
    PrintPdfSettings settings;
    test::WhenModal([](QWidget* w) {
        auto* dialog = qobject_cast<CCreatorSaveAsDlg*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->pages()->description()->authorEdit->setText("Bea");
        PressSave(dialog);
    });
    // The author typed into the dialog must come back in settings through QtUserPrompt::SaveToPdf,
    // together with the chosen path.
    QtUserPrompt qt;
    std::optional<std::string> path = qt.SaveToPdf(target, settings);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, target);
    EXPECT_EQ(settings.description.author, "Bea");
}

}  // namespace
}  // namespace orvel::ui
