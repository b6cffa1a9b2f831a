// "Save To PDF": the save dialog of a job printed from another program, a PDF file chooser
// with the printer profile's pages beside it. Save is refused while the pages refuse (an
// empty password for a ticked requirement); on Save the pages' values go into the profile.
//
//   PrintPdfSettings profile; profile.LoadSave(false, false);
//   if (auto path = CCreatorSaveAsDlg::Run("/home/me/report.pdf", profile, true, owner))
//       ...  // profile holds the edited values
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <optional>
#include <string>

#include "core/print_pdf_settings.h"
#include "ui/print_pdf_pages.h"

namespace orvel::ui {

inline constexpr char kSaveToPdfTitle[] = "Save To PDF";

class CCreatorSaveAsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCreatorSaveAsDlg(const QString& fileName, QWidget* parent = nullptr);

    // Raises the dialog above other programs' windows when it is shown.
    void SetBringToFront(bool bringToFront) { bringToFront_ = bringToFront; }

    CPrintPdfSettingsPages* pages() const { return pages_; }
    QFileDialog* fileDialog() const { return files_; }
    // The chosen path after OK.
    const QString& pathName() const { return path_; }

    // Shows the dialog with the profile; on Save returns the path and stores the pages in
    // settings, on Cancel returns nullopt and leaves settings as they were.
    static std::optional<std::string> Run(const std::string& defaultPath,
                                          PrintPdfSettings& settings, bool bringToFront,
                                          QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QFileDialog* files_;
    CPrintPdfSettingsPages* pages_;
    QString path_;
    bool bringToFront_ = false;
};

}  // namespace orvel::ui
