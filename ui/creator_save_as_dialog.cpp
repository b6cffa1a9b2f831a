/*
 * Combines an embedded, non-native save-file chooser with the printer profile pages in one dialog.
 * The chooser's Save goes through GuardedFileDialog, which calls the pages' OnOK first and keeps
 * the chooser open when it returns false. When the chooser finishes, its result decides whether
 * the outer dialog accepts with the first selected path or rejects. Run wraps this: profile into
 * the pages, a modal run, and pages back into the profile only on accept.
 */
#include "ui/creator_save_as_dialog.h"

#include <QHBoxLayout>
#include <functional>

#include "ui/context_help.h"

namespace orvel::ui {
namespace {

// The file chooser embedded in the dialog: its Save first asks the profile pages.
class GuardedFileDialog : public QFileDialog {
public:
    GuardedFileDialog(QWidget* parent, std::function<bool()> mayAccept)
        : QFileDialog(parent), mayAccept_(std::move(mayAccept)) {}
    void accept() override {
        if (mayAccept_())
            QFileDialog::accept();
    }

private:
    std::function<bool()> mayAccept_;
};

}  // namespace

CCreatorSaveAsDlg::CCreatorSaveAsDlg(const QString& fileName, QWidget* parent)
    : QDialog(parent), pages_(new CPrintPdfSettingsPages(this)) {
    setWindowTitle(kSaveToPdfTitle);
    // pages_ is already built in the initialiser list, so the check never runs against an unset
    // pointer.
    files_ = new GuardedFileDialog(this, [this] { return pages_->OnOK(); });
    // Qt::Widget makes the chooser a child laid out inside this dialog instead of a window of its
    // own, which a native dialog could not be.
    files_->setWindowFlags(Qt::Widget);
    files_->setOption(QFileDialog::DontUseNativeDialog);
    files_->setAcceptMode(QFileDialog::AcceptSave);
    files_->setFileMode(QFileDialog::AnyFile);
    files_->setDefaultSuffix("pdf");
    files_->setNameFilter("Adobe PDF Files (*.pdf)");
    if (!fileName.isEmpty())
        files_->selectFile(fileName);

    // F1 anywhere in the dialog (a click on a page's tab leaves the focus in the file
    // chooser): the current page's help.
    SetHelpContext(this, [this] { return pages_->CurrentHelpContext(); });

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(files_, 1);
    layout->addWidget(pages_);

    connect(files_, &QFileDialog::finished, this, [this](int result) {
        // A Save that leaves no selected file is treated as Cancel.
        if (result == QDialog::Accepted && !files_->selectedFiles().isEmpty()) {
            path_ = files_->selectedFiles().front();
            accept();
        } else {
            reject();
        }
    });
}

void CCreatorSaveAsDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Done on each show, after the base class has shown the window, so there is a window to raise
    // and activate.
    if (bringToFront_) {
        raise();
        activateWindow();
    }
}

std::optional<std::string> CCreatorSaveAsDlg::Run(const std::string& defaultPath,
                                                  PrintPdfSettings& settings, bool bringToFront,
                                                  QWidget* parent) {
    CCreatorSaveAsDlg dialog(QString::fromStdString(defaultPath), parent);
    dialog.SetBringToFront(bringToFront);
    dialog.pages()->ExchangeSettings(settings, false);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Reached only on accept, so a cancelled dialog leaves settings as they were.
    dialog.pages()->ExchangeSettings(settings, true);
    return dialog.pathName().toStdString();
}

}  // namespace orvel::ui
