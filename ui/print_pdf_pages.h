// The three pages of the printer's PDF profile ("Description", "Security", "Advanced") and
// the tab widget that holds them. The same pages are shown in the main window's "Output
// PDF Settings" and inside the "Save To PDF" dialog.
//
// Each page implements its core page interface: Exchange moves its block of the profile to
// the controls (fromPage false) or back (true). The security page shows the profile's
// permissions inverted, as check boxes that disallow, and its OnOK refuses an empty
// password for a requirement that is ticked, and a ticked requirement without encryption.
//
//   CPrintPdfSettingsPages pages;
//   pages.ExchangeSettings(settings, false);
//   ... user edits ...
//   if (pages.OnOK()) pages.ExchangeSettings(settings, true);
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QWidget>
#include <array>

#include "core/print_pdf_settings.h"

namespace orvel::ui {

inline constexpr char kOpenPasswordMissing[] = "You must supply a password to open document";
inline constexpr char kPermissionsPasswordMissing[] =
    "You must supply a password to access specific functions";
// A password ticked with the level "None" would be written without any encryption.
inline constexpr char kEncryptionLevelMissing[] =
    "You must choose an encryption level to protect the document with a password";

class CPagePdfDescription : public QWidget, public PdfDescriptionPage {
    Q_OBJECT
public:
    explicit CPagePdfDescription(QWidget* parent = nullptr);
    void Exchange(PdfDescriptionBlock& block, bool fromPage) override;

    QLineEdit* titleEdit;
    QLineEdit* authorEdit;
    QLineEdit* subjectEdit;
    QPlainTextEdit* keywordsEdit;  // several lines; Enter starts a new line
};

class CPagePdfSecurityNew : public QWidget, public PdfSecurityPage {
    Q_OBJECT
public:
    explicit CPagePdfSecurityNew(QWidget* parent = nullptr);
    void Exchange(PdfSecurityBlock& block, bool fromPage) override;
    // The sheet's OK: false (after telling the user and focusing the control) when a ticked
    // requirement has no password, or when one is ticked with the level "None".
    bool OnOK();
    // Follows the requirement boxes: the level and the enabled controls.
    void UpdateControls();

    int lastEncryptionLevel() const { return lastEncryptionLevel_; }

    QCheckBox* requireOpenCheck;  // "Require a password to open the document"
    QLineEdit* openPasswordEdit;  // masked
    QLabel* openPasswordLabel;
    QCheckBox* requirePermsCheck;  // "Disallow these actions in the PDF document:"
    QLineEdit* permsPasswordEdit;  // masked
    QLabel* permsPasswordLabel;
    // Disallow boxes: Printing, Modify, Copying, Commenting, Form fill-in, Assembly.
    std::array<QCheckBox*, 6> disallowChecks;
    QComboBox* levelCombo;  // "Encryption Level:" 0 None .. 3 AES 128

private:
    bool Required() const;
    bool wasRequired_ = false;
    int lastEncryptionLevel_ = 1;
};

class CPagePdfAdvanced : public QWidget, public PdfAdvancedPage {
    Q_OBJECT
public:
    explicit CPagePdfAdvanced(QWidget* parent = nullptr);
    void Exchange(PdfAdvancedBlock& block, bool fromPage) override;
    // The JPEG quality box is enabled only with "JPEG" image compression.
    void UpdateJpegQuality();

    QComboBox* pageLayoutCombo;
    QComboBox* pageModeCombo;
    QComboBox* documentCompressionCombo;
    QComboBox* imagesCompressionCombo;
    QComboBox* jpegQualityCombo;  // editable; its text is read as a decimal number
    QComboBox* pdfVersionCombo;
    QCheckBox* alternateEmfCheck;
};

// The three pages on tabs, in the sheet's order, with the core sheet over them.
class CPrintPdfSettingsPages : public QTabWidget {
    Q_OBJECT
public:
    explicit CPrintPdfSettingsPages(QWidget* parent = nullptr);

    void ExchangeSettings(PrintPdfSettings& settings, bool fromPages) {
        sheet_.ExchangeSettings(settings, fromPages);
    }
    // The sheet's OK: the security page's check; on refusal its tab is made current.
    bool OnOK();
    // The help context of the current page (its Help button and F1 open that page's help).
    int CurrentHelpContext() const;

    CPagePdfDescription* description() const { return description_; }
    CPagePdfSecurityNew* security() const { return security_; }
    CPagePdfAdvanced* advanced() const { return advanced_; }

private:
    CPagePdfDescription* description_;
    CPagePdfSecurityNew* security_;
    CPagePdfAdvanced* advanced_;
    CPrintPdfSettingsSheet sheet_;
};

// The JPEG quality text as the profile stores it: its leading decimal digits (an optional
// sign first), 0 when it has none.
int32_t JpegQualityFromText(const QString& text);

}  // namespace orvel::ui
