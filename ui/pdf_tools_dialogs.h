// The PDF tools dialogs but Merge (pdf_tools_merge.h): delete, extract and insert pages,
// set passwords, split a file. Each keeps its viewer on the chosen file, enables the
// fields that count for the chosen options, validates on OK and fills request().
#pragma once

#include "ui/pdf_tools_base_dialog.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;

namespace orvel::ui {

// Refused by Delete: the selection would leave a document without pages.
inline constexpr char kDeleteAllPagesText[] =
    "These are all the pages of the document. A PDF must keep at least one page: please "
    "leave out at least one page.";
inline constexpr char kExtractAllPagesText[] =
    "There is no point to extract all the pages from the file.\nIt would be the same as "
    "copying the file.";

// "Remove Pages": the file, the pages to remove ("1-N" proposed for a new file).
class CPdfToolsDelete : public CPdfToolsBaseDialog {
    Q_OBJECT
public:
    explicit CPdfToolsDelete(QWidget* parent = nullptr);
    QLineEdit* inputEdit() const { return input_; }
    QLineEdit* pagesEdit() const { return pages_; }
    void accept() override;

private:
    void UpdateControls();
    QLineEdit* input_;
    QLineEdit* pages_;
};

// "Extract PDF": an interval (mode 0) or a range text (mode 1).
class CPdfToolsExtract : public CPdfToolsBaseDialog {
    Q_OBJECT
public:
    explicit CPdfToolsExtract(QWidget* parent = nullptr);
    QLineEdit* inputEdit() const { return input_; }
    QRadioButton* intervalRadio() const { return interval_; }
    QRadioButton* rangeRadio() const { return range_; }
    QSpinBox* fromField() const { return from_; }
    QSpinBox* toField() const { return to_; }
    QLineEdit* rangeEdit() const { return rangeText_; }
    void accept() override;

private:
    void UpdateControls();
    QLineEdit* input_;
    QRadioButton* interval_;
    QRadioButton* range_;
    QSpinBox* from_;
    QSpinBox* to_;
    QLineEdit* rangeText_;
};

// "Insert PDF": pages of the source (all or an interval) into the target at its start, its
// end or after a page.
class CPdfToolsInsert : public CPdfToolsBaseDialog {
    Q_OBJECT
public:
    explicit CPdfToolsInsert(QWidget* parent = nullptr);
    QLineEdit* sourceEdit() const { return source_; }
    QLineEdit* targetEdit() const { return target_; }
    QRadioButton* allPagesRadio() const { return allPages_; }
    QRadioButton* fromPageRadio() const { return fromPage_; }
    QSpinBox* fromField() const { return from_; }
    QSpinBox* toField() const { return to_; }
    QRadioButton* positionRadio(int position) const;
    QSpinBox* afterField() const { return after_; }
    void accept() override;

private:
    void UpdateControls();
    QLineEdit* source_;
    QLineEdit* target_;
    QRadioButton* allPages_;
    QRadioButton* fromPage_;
    QSpinBox* from_;
    QSpinBox* to_;
    QButtonGroup* position_;
    QSpinBox* after_;
};

// "Set Password": open and permissions passwords, the actions to disallow and the
// encryption level.
class CPdfToolsPasswords : public CPdfToolsBaseDialog {
    Q_OBJECT
public:
    explicit CPdfToolsPasswords(QWidget* parent = nullptr);
    QLineEdit* inputEdit() const { return input_; }
    QCheckBox* openRequired() const { return openRequired_; }
    QLineEdit* openPassword() const { return open_; }
    QLineEdit* openConfirm() const { return openConfirm_; }
    QCheckBox* permissionsRequired() const { return permsRequired_; }
    QLineEdit* permissionsPassword() const { return perms_; }
    QLineEdit* permissionsConfirm() const { return permsConfirm_; }
    // 0 printing, 1 modify, 2 copying, 3 commenting, 4 form fill-in, 5 assembly.
    QCheckBox* disallow(int i) const { return disallow_[i]; }
    QComboBox* levelCombo() const { return level_; }
    void accept() override;

private:
    void UpdateControls();
    QLineEdit* input_;
    QCheckBox* openRequired_;
    QLineEdit* open_;
    QLineEdit* openConfirm_;
    QCheckBox* permsRequired_;
    QLineEdit* perms_;
    QLineEdit* permsConfirm_;
    QCheckBox* disallow_[6];
    QComboBox* level_;
    QWidget* openWidgets_;
    QWidget* permsWidgets_;
    bool required_ = false;
    int encryptionLevel_ = 0;
    int lastEncryptionLevel_ = 1;
};

// "Split PDF": page ranges, files of n pages, odd or even pages, into a folder.
class CPdfToolsSplit : public CPdfToolsBaseDialog {
    Q_OBJECT
public:
    explicit CPdfToolsSplit(QWidget* parent = nullptr);
    QLineEdit* inputEdit() const { return input_; }
    QLineEdit* folderEdit() const { return folder_; }
    QPushButton* folderBrowse() const { return folderBrowse_; }
    QCheckBox* sameFolderCheck() const { return sameFolder_; }
    QRadioButton* modeRadio(int mode) const;
    QLineEdit* rangeEdit() const { return rangeText_; }
    QSpinBox* pagesPerFileField() const { return pagesPerFile_; }
    void accept() override;

private:
    void UpdateControls();
    QLineEdit* input_;
    QLineEdit* folder_;
    QPushButton* folderBrowse_;
    QCheckBox* sameFolder_;
    QButtonGroup* mode_;
    QLineEdit* rangeText_;
    QSpinBox* pagesPerFile_;
};

}  // namespace orvel::ui
