/*
 * Builds the "conversion complete" dialog and the action that shows a file in the desktop's file
 * manager. The dialog keeps each file's full path in files_ at the same index as its row in the
 * list, which shows only the name; SelectedPath maps the current row back to that path. Open File,
 * Open Folder and a double click all go through SelectedPath, then open the file with its default
 * program or pass it to ShowInFileManager. ShowInFileManager asks the FileManager1 D-Bus service
 * first and otherwise opens RemoveFileSpec(path) with the default application. showEvent sets the
 * buttons by the file count and raises the window once when SetTopmostOnce was called.
 */
#include "ui/success_dialog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/application.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/user_prompt.h"
#include "ui/skin.h"

namespace orvel::ui {

bool ShowInFileManager(const std::string& path) {
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The call is attempted only when the session bus is up and the service is registered, so a
    // desktop without it goes straight to the fallback.
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service)) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                           service, QStringLiteral("ShowItems"));
        // ShowItems takes a list of file URIs and a startup id; the id is left empty.
        call << QStringList{QUrl::fromLocalFile(QString::fromStdString(path)).toString()}
             << QString();
        // Blocks for at most 5000 ms; an error reply or a timeout falls through to the fallback
        // instead of returning false.
        if (bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // The result is whatever opening RemoveFileSpec(path) returns.
    return OpenWithDefaultApplication(RemoveFileSpec(path));
}

CSuccessDlg::CSuccessDlg(QWidget* parent)
    : QDialog(parent),
      message_(new QLabel(this)),
      list_(new QListWidget(this)),
      openFile_(new QPushButton(tr("&Open File"), this)),
      openFolder_(new QPushButton(tr("Open &Folder"), this)) {
    setWindowTitle(QString::fromLatin1(kProductName));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // The program's icon, also after a job that made nothing: the message tells the count.
    const QPixmap programIcon = SkinPicture(QStringLiteral("program"));
    setWindowIcon(programIcon);
    auto* icon = new QLabel(this);
    icon->setPixmap(programIcon);
    icon->setFixedSize(32, 32);
    message_->setWordWrap(true);

    auto* close = new QPushButton(tr("Close"), this);
    // As the default button, Open File is what Enter triggers.
    openFile_->setDefault(true);
    openFile_->setAutoDefault(true);
    connect(openFile_, &QPushButton::clicked, this, &CSuccessDlg::OnOpenFile);
    connect(openFolder_, &QPushButton::clicked, this, &CSuccessDlg::OnOpenFolder);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The clicked item is ignored: a double click has already made it current, so SelectedPath
    // finds it.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnOpenFile(); });

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(message_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(openFile_);
    buttons->addWidget(openFolder_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    resize(400, 260);
}

QString CSuccessDlg::MessageFor(int count) {
    return QString::fromStdString(ConversionCompleteMessage(std::size_t(count)));
}

void CSuccessDlg::AddFile(const std::string& path) {
    files_.push_back(path);
    // Only the name is shown; the full path stays in files_ at the same index as the row.
    list_->addItem(QString::fromStdString(std::string(FindFileName(path))));
    // The first file added becomes the selection, so the buttons work without a click.
    if (list_->count() == 1)
        list_->setCurrentRow(0);
    openFile_->setEnabled(true);
    openFolder_->setEnabled(true);
}

void CSuccessDlg::SetMessage(const QString& message) {
    message_->setText(message);
}

std::string CSuccessDlg::SelectedPath() const {
    const int row = list_->currentRow();
    // A current row whose item was deselected also counts as nothing selected; e.g. with three
    // files and row 1 selected, files_[1] is returned.
    if (row < 0 || row >= int(files_.size()) || list_->selectedItems().isEmpty())
        return {};
    return files_[size_t(row)];
}

void CSuccessDlg::OnOpenFile() {
    const std::string path = SelectedPath();
    if (!path.empty())
        OpenWithDefaultApplication(path);
}

void CSuccessDlg::OnOpenFolder() {
    const std::string path = SelectedPath();
    if (!path.empty())
        ShowInFileManager(path);
}

void CSuccessDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Checked again at show time, so a dialog with no files shows both buttons disabled.
    openFile_->setEnabled(!files_.empty());
    openFolder_->setEnabled(!files_.empty());
    // The flag is cleared so that later shows do not raise the window again.
    if (topmostOnce_) {
        // Brought above other programs' windows once; it stays an ordinary window.
        topmostOnce_ = false;
        raise();
        activateWindow();
    }
}

}  // namespace orvel::ui
