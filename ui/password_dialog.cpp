/*
 * Builds a modal password dialog and uses it to answer the core's password prompt. CDialogPassword
 * puts a warning icon beside the prompt, a label, a masked edit and OK/Cancel buttons, and refuses
 * OK while the edit is empty. QtPasswordPrompt::AskPassword runs that dialog through
 * RunOnGuiThread, turning OK into the typed text and Cancel into no answer.
 */
#include "ui/password_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>

#include "ui/qt_user_prompt.h"

namespace orvel::ui {

CDialogPassword::CDialogPassword(const QString& prompt, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Password"));
    setModal(true);

    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);

    prompt_ = new QLabel(prompt, this);
    prompt_->setWordWrap(true);
    // Plain text stops a prompt that contains markup characters, such as a file name with angle
    // brackets, from being read as rich text.
    prompt_->setTextFormat(Qt::PlainText);

    edit_ = new QLineEdit(this);
    edit_->setEchoMode(QLineEdit::Password);
    auto* label = new QLabel(tr("&Enter password:"), this);
    label->setBuddy(edit_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &CDialogPassword::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &CDialogPassword::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 3, 1);
    grid->addWidget(prompt_, 0, 1);
    grid->addWidget(label, 1, 1);
    grid->addWidget(edit_, 2, 1);
    grid->addWidget(buttons_, 3, 0, 1, 2);
    edit_->setFocus();
}

std::string CDialogPassword::password() const {
    return edit_->text().toStdString();
}

void CDialogPassword::accept() {
    // Passing an empty password to QDialog would close the dialog as accepted. Instead the user is
    // warned and the edit is selected and focused again, so only non-empty text reaches
    // QDialog::accept.
    if (edit_->text().isEmpty()) {
        QMessageBox::warning(this, windowTitle(), tr("Please enter a password."));
        edit_->selectAll();
        edit_->setFocus();
        return;
    }
    QDialog::accept();
}

std::optional<std::string> QtPasswordPrompt::AskPassword(const std::string& promptText) {
    // A QCoreApplication without widgets cannot show the dialog, so no password is given and no
    // dialog is built.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return std::nullopt;  // no widgets to ask with
    // The result stays empty unless OK closes the dialog, so Cancel and closing the window both
    // give no answer.
    std::optional<std::string> result;
    RunOnGuiThread([&] {
        CDialogPassword dialog(QString::fromStdString(promptText), owner_);
        if (dialog.exec() == QDialog::Accepted)
            result = dialog.password();
    });
    return result;
}

}  // namespace orvel::ui
