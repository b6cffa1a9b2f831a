// Choosing files and folders: the open dialog for the files to convert (PDF only, or every
// supported input) and the folder chooser of the output folders.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class QWidget;

namespace orvel::ui {

inline constexpr char kSelectFilesTitle[] = "Select files to convert";

// One filter of the open dialog: its text and its patterns ("*.a;*.b").
struct FileFilterRow {
    const char* text;
    const char* patterns;
};
// "Adobe PDF Files (*.pdf)" alone, or the five filters of every supported input.
const std::vector<FileFilterRow>& FileFilters(bool pdfOnly);
// The filters in Qt's form: the text up to its parenthesis, then the patterns separated by
// blanks in parentheses (Qt reads the patterns from there).
QStringList QtFileFilters(bool pdfOnly);

// Shows the open dialog ("Select files to convert") in initialFolder with initialName
// preselected; only existing files can be chosen. On OK appends the chosen paths (UTF-8, in
// the dialog's order) to files and returns true; Cancel returns false and appends nothing.
bool SelectFilesDialog(bool pdfOnly, bool multiSelect, QWidget* owner,
                       const std::string& initialFolder, const std::string& initialName,
                       std::vector<std::string>& files);

// Shows the folder chooser starting at folder; only real folders can be chosen. On OK the
// folder becomes the chosen one (UTF-8) and the result is true; Cancel leaves it unchanged.
bool BrowseForFolder(std::string& folder, const QString& title, QWidget* owner);

}  // namespace orvel::ui
