/*
 * Builds the open dialog's filter lists from a fixed table and runs Qt's file and folder dialogs
 * modally. FileFilters holds the static rows. QtFileFilters rewrites them into the "text
 * (patterns)" strings that QFileDialog parses, and SelectFilesDialog passes those to its dialog.
 * BrowseForFolder works on its own. Both dialogs report Cancel as false and change their output
 * only when they return true.
 */
#include "ui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace orvel::ui {

// The tables are function-local statics, built on the first call and returned by reference, so the
// returned reference stays valid for the rest of the program.
const std::vector<FileFilterRow>& FileFilters(bool pdfOnly) {
    static const std::vector<FileFilterRow> pdf = {{"Adobe PDF Files (*.pdf)", "*.pdf"}};
    static const std::vector<FileFilterRow> all = {
        {"All Supported files (*.docx; *.docm; *.dotx; *.dotm; *.doc; *.dot; *.htm; *.html; "
         "*.rtf; *.txt; *.mht; *.mhtml; *.xml; *.wri; *.wpd; *.wps; *.xlsx; *.xlsm; *.xlsb; "
         "*.xlam; *.xltx; *.xltm; *.xls; *.xlt; *.xla; *.tiff; *.tif; *.gif; *.png; *.jpeg; "
         "*.jpg; *.jpe; *.jfif; *.bmp; *.pptx; *.ppt; *.pub; *.xps; *.odt; *.fodt; *.ods; "
         "*.fods; *.odp; *.fodp)",
         "*.docx;*.docm;*.dotx;*.dotm;*.doc;*.dot;*.htm;*.html;*.rtf;*.txt;*.mht;*.mhtml;*.xml;"
         "*.wri;*.wpd;*.wps;*.xlsx;*.xlsm;*.xlsb;*.xlam;*.xltx;*.xltm;*.xls;*.xlt;*.xla;*.tiff;"
         "*.tif;*.gif;*.png;*.jpeg;*.jpg;*.jpe;*.jfif;*.bmp;*.ppt;*.pub;*.xps;*.pptx;*.odt;*.fodt;"
         "*.ods;*.fods;*.odp;*.fodp"},
        {"Microsoft Word Files (*.docx; *.docm; *.dotx; *.dotm; *.doc; *.dot; *.htm; *.html; "
         "*.rtf; *.txt; *.mht; *.mhtml; *.xml; *.wri; *.wpd; *.wps)",
         "*.docx;*.docm;*.dotx;*.dotm;*.doc;*.dot;*.htm;*.html;*.rtf;*.txt;*.mht;*.mhtml;*.xml;"
         "*.wri;*.wpd;*.wps"},
        {"Microsoft Excel Files (*.xlsx; *.xlsm; *.xlsb; *.xlam; *.xltx; *.xltm; *.xls; *.xlt; "
         "*.xla)",
         "*.xlsx;*.xlsm;*.xlsb;*.xlam;*.xltx;*.xltm;*.xls;*.xlt;*.xla"},
        {"Picture Files (*.tiff; *.tif; *.gif; *.png; *.jpeg; *.jpg; *.jpe; *.jfif; *.bmp)",
         "*.tiff;*.tif;*.gif;*.png;*.jpeg;*.jpg;*.jpe;*.jfif;*.bmp"},
        {"All files (*.*)", "*.*"},
    };
    return pdfOnly ? pdf : all;
}

QStringList QtFileFilters(bool pdfOnly) {
    QStringList result;
    for (const FileFilterRow& row : FileFilters(pdfOnly)) {
        QString text = QString::fromUtf8(row.text);
        // The last parenthesis starts the pattern list in the text. For example "Picture Files
        // (*.tiff; ...)" keeps "Picture Files " and gets "(*.tiff *.tif ... *.bmp)" rebuilt from
        // the patterns column, because Qt expects the patterns separated by blanks. A text with no
        // parenthesis, or one that starts with it, is kept whole.
        const qsizetype paren = text.lastIndexOf(QLatin1Char('('));
        if (paren > 0)
            text.truncate(paren);
        QString patterns = QString::fromUtf8(row.patterns);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        result << text + QLatin1Char('(') + patterns + QLatin1Char(')');
    }
    return result;
}

bool SelectFilesDialog(bool pdfOnly, bool multiSelect, QWidget* owner,
                       const std::string& initialFolder, const std::string& initialName,
                       std::vector<std::string>& files) {
    QFileDialog dialog(owner, QString::fromLatin1(kSelectFilesTitle));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(QtFileFilters(pdfOnly));
    // A name typed without an extension gets pdf appended, and only in PDF mode.
    if (pdfOnly)
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (!initialFolder.empty())
        dialog.setDirectory(QString::fromStdString(initialFolder));
    if (!initialName.empty())
        dialog.selectFile(QString::fromStdString(initialName));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The paths are converted to the platform's separators and appended after whatever files
    // already holds.
    for (const QString& path : dialog.selectedFiles())
        files.push_back(QDir::toNativeSeparators(path).toStdString());
    return true;
}

bool BrowseForFolder(std::string& folder, const QString& title, QWidget* owner) {
    QFileDialog dialog(owner, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!folder.empty()) {
        const QFileInfo start(QString::fromStdString(folder));
        // A path that is not an existing folder, such as a file or a missing path, starts the
        // dialog in the folder that would contain it.
        dialog.setDirectory(start.isDir() ? start.absoluteFilePath() : start.absolutePath());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QFileInfo chosen(dialog.selectedFiles().front());
    // A selection that turns out not to be a folder gives false and leaves folder unchanged, the
    // same as Cancel.
    if (!chosen.isDir())
        return false;
    folder = chosen.absoluteFilePath().toStdString();
    return true;
}

}  // namespace orvel::ui
