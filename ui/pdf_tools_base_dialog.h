// The frame of the six PDF tools dialogs (delete, extract and insert pages, merge files, set
// passwords, split a file): the white header band with the tool's title and description,
// up to two page viewers, the input file rows with their Browse buttons, the validation
// messages and the Save dialog that refuses to overwrite an input. A tool dialog only
// gathers and validates; once it ends with OK its request() is complete for PdfToolsTask.
//
//   std::string folder = DocumentsFolder();
//   if (auto request = RunPdfToolsDialog(PdfTool::Extract, folder, mainWindow))
//       worker = StartPdfToolsWorker(std::make_unique<PdfToolsTask>(receiver, *request));
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/pdf_tools_task.h"

class QBoxLayout;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace orvel::ui {

class CPdfToolsPreview;

// The largest number the page fields take.
inline constexpr int kMaxPageField = 999999;

// True when both paths name the same file: the same file on disk (also through a symlink,
// "./" or ".." parts, or a hard link), or the same normalised absolute path when one does
// not exist yet.
bool IsSameFile(const std::string& a, const std::string& b);

class CPdfToolsBaseDialog : public QDialog {
    Q_OBJECT
public:
    // The Save dialog: gets the proposed path and gives the path chosen, nullopt on Cancel.
    using SaveChooser = std::function<std::optional<std::string>(const std::string& proposed)>;
    // The open dialog of the Browse buttons: gives the files chosen (none on Cancel).
    using OpenChooser = std::function<std::vector<std::string>(bool multiSelect)>;

    // The main window's input folder of the tools: Browse starts there and moves it to the
    // chosen file's folder. Not owned; may stay null.
    void SetInputFolder(std::string* folder) { inputFolder_ = folder; }
    // Replace the file dialogs (tests, scripted runs).
    void SetSaveChooser(SaveChooser chooser) { saveChooser_ = std::move(chooser); }
    void SetOpenChooser(OpenChooser chooser) { openChooser_ = std::move(chooser); }

    // Complete once the dialog ended with OK.
    const PdfToolsRequest& request() const { return request_; }

    CPdfToolsPreview* preview() const { return preview_; }
    CPdfToolsPreview* secondPreview() const { return secondPreview_; }
    QPushButton* okButton() const { return okButton_; }
    QLabel* titleLabel() const { return title_; }

protected:
    struct Header {
        PdfTool tool;
        const char* caption;
        const char* okText;
        const char* description;
        const char* title;
        int previews;  // 0, 1 or 2
    };
    CPdfToolsBaseDialog(const Header& header, QWidget* parent);

    // Where a tool puts its groups (left of the viewers).
    QVBoxLayout* body() const { return body_; }
    // A group box in the body.
    QGroupBox* AddGroup(const char* title);
    // An input row (edit and "Browse...") in the group; Browse fills the edit.
    QLineEdit* AddFileRow(QGroupBox* group, QPushButton** browse = nullptr);
    // A page number field.
    static QSpinBox* PageField(QWidget* parent);

    // Shows the message in a plain OK box; then the edit, when given, gets its whole text
    // selected and the focus.
    void Fail(const std::string& text, QLineEdit* focus = nullptr);
    void Fail(const std::string& text, QSpinBox* focus);

    // Keeps the viewer on the file the edit names. Returns whether the input is valid (a
    // PDF the viewer shows); newlyShown tells that it was loaded now. A file that cannot
    // be shown empties the edit.
    bool ShowChosenFile(QLineEdit* edit, CPdfToolsPreview* preview, bool* newlyShown);

    // The Save dialog with the proposed path, again while the chosen path is one of the
    // inputs. On a path, request().outputPath is set and true returned; Cancel gives false.
    bool ChooseOutput(const std::string& proposed, const std::vector<std::string>& inputs);

    // The open dialog in the input folder; moves the folder to the first file chosen.
    std::vector<std::string> BrowseFiles(bool multiSelect);

    PdfToolsRequest request_;

private:
    std::string* inputFolder_ = nullptr;
    SaveChooser saveChooser_;
    OpenChooser openChooser_;
    QVBoxLayout* body_;
    QLabel* title_;
    QPushButton* okButton_;
    CPdfToolsPreview* preview_ = nullptr;
    CPdfToolsPreview* secondPreview_ = nullptr;
};

// Makes the dialog of a tool.
std::unique_ptr<CPdfToolsBaseDialog> MakePdfToolsDialog(PdfTool tool, QWidget* parent = nullptr);

// Shows the tool's dialog modally; on OK returns its request for PdfToolsTask, on Cancel
// nullopt. inputFolder is the main window's tools folder (read and moved by Browse).
std::optional<PdfToolsRequest> RunPdfToolsDialog(PdfTool tool, std::string& inputFolder,
                                                 QWidget* parent = nullptr);

}  // namespace orvel::ui
