/*
 * Builds the three PDF settings pages (Description, Security and Advanced) and a tab widget that
 * holds them. Each page's Exchange(block, fromPage) copies the widgets into its block when
 * fromPage is true, and the block into the widgets otherwise. The Security page keeps the
 * encryption level in step with its two password requirements and checks its fields in OnOK. The
 * tab widget's OnOK calls that check and brings the Security tab forward when it fails. Help
 * contexts are set for each page and for the tabs.
 */
#include "ui/print_pdf_pages.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>
#include <cstdlib>

#include "core/user_prompt.h"
#include "ui/context_help.h"

namespace orvel::ui {
namespace {

// Items are added in order, so a combo's index is the item's position in the list; the Exchange
// methods store these indexes.
QComboBox* Combo(std::initializer_list<const char*> items, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    for (const char* item : items)
        combo->addItem(QString::fromUtf8(item));
    return combo;
}

// QString::fromStdString reads the bytes as UTF-8 and toStdString writes UTF-8, so the block
// strings stay UTF-8.
QString FromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}
std::string ToUtf8(const QString& s) {
    return s.toStdString();
}

// An OK-only prompt with no icon, used for the Security page's validation messages.
void Tell(const char* text) {
    PromptRequest request;
    request.text = text;
    request.buttons = PromptButtons::Ok;
    request.icon = PromptIcon::None;
    AskUser(request);
}

}  // namespace

// The leading digits after trimming decide the value: " 75 " gives 75, "85%" gives 85, and text
// with no leading digits gives 0. No range is applied here.
int32_t JpegQualityFromText(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    return static_cast<int32_t>(std::strtol(s.c_str(), nullptr, 10));
}

// ---- Description --------------------------------------------------------------------------

CPagePdfDescription::CPagePdfDescription(QWidget* parent) : QWidget(parent) {
    setWindowTitle("Description");
    auto* form = new QFormLayout(this);
    titleEdit = new QLineEdit(this);
    authorEdit = new QLineEdit(this);
    subjectEdit = new QLineEdit(this);
    keywordsEdit = new QPlainTextEdit(this);
    form->addRow("Title:", titleEdit);
    form->addRow("Author:", authorEdit);
    form->addRow("Subject:", subjectEdit);
    form->addRow("Keywords:", keywordsEdit);
}

void CPagePdfDescription::Exchange(PdfDescriptionBlock& block, bool fromPage) {
    if (fromPage) {
        block.title = ToUtf8(titleEdit->text());
        block.author = ToUtf8(authorEdit->text());
        block.subject = ToUtf8(subjectEdit->text());
        // Keywords come from a plain-text edit, so its line breaks go into block.keywords as
        // typed.
        block.keywords = ToUtf8(keywordsEdit->toPlainText());
    } else {
        titleEdit->setText(FromUtf8(block.title));
        authorEdit->setText(FromUtf8(block.author));
        subjectEdit->setText(FromUtf8(block.subject));
        keywordsEdit->setPlainText(FromUtf8(block.keywords));
    }
}

// ---- Security -----------------------------------------------------------------------------

CPagePdfSecurityNew::CPagePdfSecurityNew(QWidget* parent) : QWidget(parent) {
    setWindowTitle("Security");
    auto* layout = new QVBoxLayout(this);

    auto* open = new QGroupBox("Open Password", this);
    auto* openLayout = new QFormLayout(open);
    requireOpenCheck = new QCheckBox("Require a password to open the document", open);
    openPasswordEdit = new QLineEdit(open);
    openPasswordEdit->setEchoMode(QLineEdit::Password);
    // Typed text stops at kMaxProfilePasswordLength; the permissions password has the same limit.
    openPasswordEdit->setMaxLength(static_cast<int>(kMaxProfilePasswordLength));
    openPasswordLabel = new QLabel("Password:", open);
    openLayout->addRow(requireOpenCheck);
    openLayout->addRow(openPasswordLabel, openPasswordEdit);
    layout->addWidget(open);

    auto* perms = new QGroupBox("Permissions", this);
    auto* permsLayout = new QFormLayout(perms);
    requirePermsCheck = new QCheckBox("Disallow these actions in the PDF document:", perms);
    permsLayout->addRow(requirePermsCheck);
    // The order matches allowed[] in Exchange: box i maps to the i-th permission field there.
    const char* actions[6] = {"Printing",
                              "Modify document.",
                              "Content copying or extraction",
                              "Commenting",
                              "Form field fill-in or signing.",
                              "Document assembly."};
    for (size_t i = 0; i < disallowChecks.size(); ++i) {
        disallowChecks[i] = new QCheckBox(actions[i], perms);
        permsLayout->addRow(disallowChecks[i]);
    }
    permsLayout->addRow(
        new QLabel("A password will be required to change these permission settings:", perms));
    permsPasswordEdit = new QLineEdit(perms);
    permsPasswordEdit->setEchoMode(QLineEdit::Password);
    permsPasswordEdit->setMaxLength(static_cast<int>(kMaxProfilePasswordLength));
    permsPasswordLabel = new QLabel("Password:", perms);
    permsLayout->addRow(permsPasswordLabel, permsPasswordEdit);
    layout->addWidget(perms);

    auto* levelForm = new QFormLayout;
    // The combo index is the encryption level that Exchange stores; kEncryptNone and
    // kEncryptAesHigh bound the valid range on load.
    levelCombo = Combo({"None", "Low (40-bit RC4) - Acrobat 3.0 and later",
                        "High (128-bit RC4) - Acrobat 5.0 and later",
                        "High (128-bit AES) - Acrobat 7.0 and later"},
                       this);
    levelForm->addRow("Encryption Level:", levelCombo);
    layout->addLayout(levelForm);
    layout->addStretch();

    // clicked and activated fire only on user actions, not on setChecked or setCurrentIndex, so
    // Exchange calls UpdateControls itself after loading.
    connect(requireOpenCheck, &QCheckBox::clicked, this, [this] { UpdateControls(); });
    connect(requirePermsCheck, &QCheckBox::clicked, this, [this] { UpdateControls(); });
    connect(levelCombo, &QComboBox::activated, this, [this] { UpdateControls(); });
    UpdateControls();
}

bool CPagePdfSecurityNew::Required() const {
    return requireOpenCheck->isChecked() || requirePermsCheck->isChecked();
}

void CPagePdfSecurityNew::UpdateControls() {
    const bool required = Required();
    // Turning the requirement off resets the level to none, and turning it back on with no level
    // restores lastEncryptionLevel_. Example: with level index 2 and an open password, unticking
    // sets none, and ticking again brings back 2.
    if (wasRequired_ && !required)
        levelCombo->setCurrentIndex(kEncryptNone);
    else if (!wasRequired_ && required && levelCombo->currentIndex() <= kEncryptNone)
        levelCombo->setCurrentIndex(lastEncryptionLevel_);
    // Stored for the next call, which detects a change by comparing against it.
    wasRequired_ = required;

    const bool open = requireOpenCheck->isChecked(), perms = requirePermsCheck->isChecked();
    openPasswordLabel->setEnabled(open);
    openPasswordEdit->setEnabled(open);
    permsPasswordLabel->setEnabled(perms);
    permsPasswordEdit->setEnabled(perms);
    // The permission boxes are enabled with the permissions requirement, like its password field.
    for (QCheckBox* box : disallowChecks)
        box->setEnabled(perms);
    // Remembered only when a real level is chosen, so resetting to none keeps the last level for
    // restoring.
    if (levelCombo->currentIndex() > kEncryptNone)
        lastEncryptionLevel_ = levelCombo->currentIndex();
}

void CPagePdfSecurityNew::Exchange(PdfSecurityBlock& block, bool fromPage) {
    // Pointers to the allowed flags, in the order of disallowChecks. A ticked box means the action
    // is not allowed.
    bool* allowed[6] = {&block.printing,   &block.modify,   &block.contentCopying,
                        &block.commenting, &block.formFill, &block.documentAssembly};
    if (fromPage) {
        for (size_t i = 0; i < disallowChecks.size(); ++i)
            *allowed[i] = !disallowChecks[i]->isChecked();
        block.requireOpenPassword = requireOpenCheck->isChecked();
        block.requirePermissionsPassword = requirePermsCheck->isChecked();
        block.openPassword = ToUtf8(openPasswordEdit->text());
        block.permissionsPassword = ToUtf8(permsPasswordEdit->text());
        // No selection (-1) is stored as 0.
        block.encryptLevel = std::max(0, levelCombo->currentIndex());
    } else {
        for (size_t i = 0; i < disallowChecks.size(); ++i)
            disallowChecks[i]->setChecked(!*allowed[i]);
        requireOpenCheck->setChecked(block.requireOpenPassword);
        requirePermsCheck->setChecked(block.requirePermissionsPassword);
        openPasswordEdit->setText(FromUtf8(block.openPassword));
        permsPasswordEdit->setText(FromUtf8(block.permissionsPassword));
        // A stored level outside kEncryptNone..kEncryptAesHigh leaves the combo with no selection.
        levelCombo->setCurrentIndex(block.encryptLevel >= kEncryptNone &&
                                            block.encryptLevel <= kEncryptAesHigh
                                        ? block.encryptLevel
                                        : -1);
        // The profile's own state is the starting point: loading it changes no level.
        wasRequired_ = Required();
        // Sets the enabled state and, when the loaded level is above none, records it as
        // lastEncryptionLevel_.
        UpdateControls();
    }
}

bool CPagePdfSecurityNew::OnOK() {
    QLineEdit* empty = nullptr;
    const char* message = nullptr;
    // The open password is checked before the permissions password, so only the first missing one
    // is reported.
    if (requireOpenCheck->isChecked() && openPasswordEdit->text().isEmpty()) {
        empty = openPasswordEdit;
        message = kOpenPasswordMissing;
    } else if (requirePermsCheck->isChecked() && permsPasswordEdit->text().isEmpty()) {
        empty = permsPasswordEdit;
        message = kPermissionsPasswordMissing;
    }
    if (!empty) {
        // The level is checked only once every required password is present.
        if (Required() && levelCombo->currentIndex() <= kEncryptNone) {
            Tell(kEncryptionLevelMissing);
            levelCombo->setFocus();
            return false;
        }
        return true;
    }
    Tell(message);
    // The empty field is selected and focused so the user can type straight into it.
    empty->selectAll();
    empty->setFocus();
    return false;
}

// ---- Advanced -----------------------------------------------------------------------------

CPagePdfAdvanced::CPagePdfAdvanced(QWidget* parent) : QWidget(parent) {
    setWindowTitle("Advanced");
    auto* form = new QFormLayout(this);
    pageLayoutCombo = Combo({"Single Page", "Continuous", "Facing", "Continuous - Facing"}, this);
    pageModeCombo = Combo({"Normal", "Outlines", "Thumbnails", "Full Screen"}, this);
    documentCompressionCombo = Combo({"None", "Flate"}, this);
    imagesCompressionCombo = Combo({"Flate", "JPEG", "CCITT3", "CCITT32d", "CCITT4"}, this);
    jpegQualityCombo =
        Combo({"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}, this);
    // Editable, so a value between the listed steps can be typed; "80" is the starting text.
    jpegQualityCombo->setEditable(true);
    jpegQualityCombo->setCurrentText("80");
    pdfVersionCombo = Combo({"v1.3 (Acrobat 4.xx)", "v1.4 (Acrobat 5.xx)"}, this);
    alternateEmfCheck = new QCheckBox("Alternate EMF Rendering", this);
    alternateEmfCheck->setLayoutDirection(Qt::RightToLeft);  // text left of the box
    form->addRow("Page Layout", pageLayoutCombo);
    form->addRow("Page Mode", pageModeCombo);
    form->addRow("Document Compression", documentCompressionCombo);
    form->addRow("Images Compression", imagesCompressionCombo);
    form->addRow("JPEG Quality", jpegQualityCombo);
    form->addRow("PDF Version", pdfVersionCombo);
    form->addRow(alternateEmfCheck);
    // currentIndexChanged also fires on setCurrentIndex, so loading a block updates the JPEG field
    // too.
    connect(imagesCompressionCombo, &QComboBox::currentIndexChanged, this,
            [this] { UpdateJpegQuality(); });
    UpdateJpegQuality();
}

void CPagePdfAdvanced::UpdateJpegQuality() {
    // Index 1 is "JPEG" in the images list, the only choice the quality applies to; this index
    // follows that list's order.
    jpegQualityCombo->setEnabled(imagesCompressionCombo->currentIndex() == 1);
}

void CPagePdfAdvanced::Exchange(PdfAdvancedBlock& block, bool fromPage) {
    // Each combo's index is stored in the paired block field.
    const std::pair<QComboBox*, int32_t*> lists[] = {
        {pageLayoutCombo, &block.pageLayout},
        {pageModeCombo, &block.pageMode},
        {documentCompressionCombo, &block.documentCompression},
        {imagesCompressionCombo, &block.imagesCompression},
        {pdfVersionCombo, &block.pdfVersion}};
    if (fromPage) {
        for (const auto& [combo, value] : lists)
            *value = combo->currentIndex();
        block.jpegQuality = JpegQualityFromText(jpegQualityCombo->currentText());
        block.alternateEmfRendering = alternateEmfCheck->isChecked();
    } else {
        for (const auto& [combo, value] : lists)
            combo->setCurrentIndex(*value >= 0 && *value < combo->count() ? *value : -1);
        // Written as text, so a quality that is not one of the steps still shows in the editable
        // combo.
        jpegQualityCombo->setCurrentText(QString::number(block.jpegQuality));
        alternateEmfCheck->setChecked(block.alternateEmfRendering);
        // Called explicitly because currentIndexChanged does not fire when the loaded index equals
        // the current one.
        UpdateJpegQuality();
    }
}

// ---- The pages together -------------------------------------------------------------------

CPrintPdfSettingsPages::CPrintPdfSettingsPages(QWidget* parent)
    : QTabWidget(parent),
      description_(new CPagePdfDescription),
      security_(new CPagePdfSecurityNew),
      advanced_(new CPagePdfAdvanced),
      sheet_(*description_, *security_, *advanced_) {
    // The pages are created without a parent; addTab makes this widget their parent.
    addTab(description_, CPrintPdfSettingsSheet::kPageTitles[0]);
    addTab(security_, CPrintPdfSettingsSheet::kPageTitles[1]);
    addTab(advanced_, CPrintPdfSettingsSheet::kPageTitles[2]);
    SetHelpContext(description_, kHelpContextDescription);
    SetHelpContext(security_, kHelpContextSecurity);
    SetHelpContext(advanced_, kHelpContextAdvanced);
    // F1 on the tabs themselves: the current page's help.
    SetHelpContext(this, [this] { return CurrentHelpContext(); });
}

int CPrintPdfSettingsPages::CurrentHelpContext() const {
    // Looked up when help is asked for, so it follows whichever tab is showing.
    return HelpContextOf(currentWidget());
}

bool CPrintPdfSettingsPages::OnOK() {
    // Only the Security page is checked here.
    if (security_->OnOK())
        return true;
    // On failure the Security tab is brought forward so the field that OnOK focused is visible.
    setCurrentWidget(security_);
    return false;
}

}  // namespace orvel::ui
