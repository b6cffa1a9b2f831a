// The password dialog of protected PDF files, and the core's password prompt built on it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <optional>
#include <string>

#include "core/password.h"

class QLabel;
class QLineEdit;
class QDialogButtonBox;

namespace orvel::ui {

// "Password": a prompt, the label "&Enter password:" over a masked edit, OK and Cancel. OK
// with an empty edit says "Please enter a password." and keeps the dialog open.
class CDialogPassword : public QDialog {
    Q_OBJECT
public:
    explicit CDialogPassword(const QString& prompt, QWidget* parent = nullptr);

    // The password typed, as UTF-8.
    std::string password() const;

    QLineEdit* passwordEdit() const { return edit_; }
    QLabel* promptLabel() const { return prompt_; }
    QDialogButtonBox* buttons() const { return buttons_; }

public slots:
    void accept() override;

private:
    QLabel* prompt_;
    QLineEdit* edit_;
    QDialogButtonBox* buttons_;
};

// Shows CDialogPassword on the GUI thread, whichever thread asks.
class QtPasswordPrompt : public PasswordPrompt {
public:
    explicit QtPasswordPrompt(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }
    std::optional<std::string> AskPassword(const std::string& promptText) override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace orvel::ui
