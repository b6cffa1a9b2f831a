// "Conversion complete": the message, the names of the files a job made, and buttons to
// open the selected file or show it in its folder.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace orvel::ui {

// Shows a file in the desktop's file manager with the file selected (the FileManager1
// D-Bus service); where no file manager offers that, opens its folder with xdg-open.
bool ShowInFileManager(const std::string& path);

class CSuccessDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSuccessDlg(QWidget* parent = nullptr);

    // "1 file was converted" or "<count> files were converted".
    static QString MessageFor(int count);

    // Before exec: the files (UTF-8 paths, listed by name in this order) and the message.
    void AddFile(const std::string& path);
    int GetCount() const { return int(files_.size()); }
    void SetMessage(const QString& message);
    // Raises the dialog above other programs' windows once when it is shown.
    void SetTopmostOnce() { topmostOnce_ = true; }

    QListWidget* list() const { return list_; }
    QPushButton* openFileButton() const { return openFile_; }
    QPushButton* openFolderButton() const { return openFolder_; }
    QLabel* messageLabel() const { return message_; }

    // The selected entry's path; empty when nothing is selected.
    std::string SelectedPath() const;

public slots:
    // Open File (and a double click): opens the selected file with its default program.
    void OnOpenFile();
    // Open Folder: shows the selected file in its folder.
    void OnOpenFolder();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<std::string> files_;
    QLabel* message_;
    QListWidget* list_;
    QPushButton* openFile_;
    QPushButton* openFolder_;
    bool topmostOnce_ = false;
};

}  // namespace orvel::ui
