/*
 * Provides the shared frame for the PDF tool dialogs and the helpers their subclasses build on.
 * The constructor lays out a white header band, a body column that AddGroup, AddFileRow and
 * PageField fill, optional preview panes and the OK/Cancel buttons. ShowChosenFile keeps a preview
 * in step with a path edit, ChooseOutput asks for an output file until it differs from every
 * input, and BrowseFiles remembers the folder through a string owned by the caller.
 * RunPdfToolsDialog makes the tool's dialog, wires in that folder and returns the filled request
 * only on OK.
 */
#include "ui/pdf_tools_base_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "core/paths.h"
#include "core/text.h"
#include "core/user_prompt.h"
#include "ui/dialog_placement.h"
#include "ui/file_dialogs.h"
#include "ui/pdf_tools_preview.h"
#include "ui/skin.h"

namespace orvel::ui {

namespace fs = std::filesystem;

namespace {

constexpr int kIconSize = 50;

// The header icon: the tool's picture from the skin, as on the main window's tool buttons.
QPixmap ToolIcon(PdfTool tool) {
    // The switch names every PdfTool; the empty pixmap after it covers a value outside them.
    switch (tool) {
        case PdfTool::Delete:
            return SkinPicture(QStringLiteral("icon_delete"));
        case PdfTool::Extract:
            return SkinPicture(QStringLiteral("icon_extract"));
        case PdfTool::Insert:
            return SkinPicture(QStringLiteral("icon_insert"));
        case PdfTool::Split:
            return SkinPicture(QStringLiteral("icon_split"));
        case PdfTool::Merge:
            return SkinPicture(QStringLiteral("icon_merge"));
        case PdfTool::Passwords:
            return SkinPicture(QStringLiteral("icon_passwords"));
    }
    return {};
}

// The Save dialog of the tools: PDF files, overwriting asked for.
std::optional<std::string> AskSavePath(QWidget* owner, const std::string& proposed) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Only .pdf names are offered, and a name typed without a suffix gets pdf appended.
    dialog.setNameFilter(QStringLiteral("Adobe PDF Files (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (!proposed.empty())
        dialog.selectFile(QString::fromStdString(proposed));
    // Cancel and an empty selection both give no path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace

bool IsSameFile(const std::string& a, const std::string& b) {
    // An empty path never matches, not even another empty path.
    if (a.empty() || b.empty())
        return false;
    std::error_code ec;
    // equivalent compares the actual files and fails when either one does not exist, as with a new
    // output file; the path comparison below then decides.
    if (fs::equivalent(a, b, ec) && !ec)
        return true;
    // Paths that may not exist are made absolute and normalised, so out/../a.pdf and a.pdf in the
    // current folder compare equal. If this fails, the strings are compared exactly.
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
    if (ec)
        return a == b;
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    if (ec)
        return a == b;
    return ca == cb;
}

CPdfToolsBaseDialog::CPdfToolsBaseDialog(const Header& header, QWidget* parent) : QDialog(parent) {
    request_.tool = header.tool;
    setWindowTitle(QString::fromUtf8(header.caption));
    KeepCentredOverOwner(this);

    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("headerBand"));
    band->setAutoFillBackground(true);
    // The band's window colour is set to white and autofill paints it, so the header stands apart
    // from the dialog background.
    QPalette white = band->palette();
    white.setColor(QPalette::Window, Qt::white);
    band->setPalette(white);
    title_ = new QLabel(QString::fromUtf8(header.title), band);
    QFont bold = title_->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    title_->setFont(bold);
    auto* description = new QLabel(QString::fromUtf8(header.description), band);
    auto* icon = new QLabel(band);
    icon->setFixedSize(kIconSize, kIconSize);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(ToolIcon(header.tool));
    auto* texts = new QVBoxLayout;
    texts->addWidget(title_);
    texts->addWidget(description);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->addLayout(texts, 1);
    bandLayout->addWidget(icon);

    body_ = new QVBoxLayout;
    auto* content = new QHBoxLayout;
    content->addLayout(body_, 1);
    // previews counts the panes: 0 leaves preview_ unset, 1 makes one pane, and 2 or more add
    // secondPreview_ beside it.
    if (header.previews > 0) {
        auto* viewer = new QGroupBox(QStringLiteral("PDF viewer"), this);
        auto* viewerLayout = new QHBoxLayout(viewer);
        preview_ = new CPdfToolsPreview(viewer);
        viewerLayout->addWidget(preview_);
        if (header.previews > 1) {
            secondPreview_ = new CPdfToolsPreview(viewer);
            viewerLayout->addWidget(secondPreview_);
        }
        content->addWidget(viewer, 1);
    }

    auto* buttons = new QDialogButtonBox(this);
    // The OK text comes from the header; AcceptRole makes the button emit accepted, which closes
    // the dialog through accept.
    okButton_ = buttons->addButton(QString::fromUtf8(header.okText), QDialogButtonBox::AcceptRole);
    okButton_->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    // The outer layout has no side margins so the band reaches both edges; the inner layout adds
    // 10 pixels on each side.
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(band);
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(10, 0, 10, 0);
    inner->addLayout(content, 1);
    inner->addWidget(buttons);
    layout->addLayout(inner, 1);
}

QGroupBox* CPdfToolsBaseDialog::AddGroup(const char* title) {
    auto* group = new QGroupBox(QString::fromUtf8(title), this);
    // The group's constructor installs this layout on the group, and AddFileRow casts it back to a
    // box layout.
    new QVBoxLayout(group);
    body_->addWidget(group);
    return group;
}

QLineEdit* CPdfToolsBaseDialog::AddFileRow(QGroupBox* group, QPushButton** browse) {
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(group);
    auto* button = new QPushButton(QStringLiteral("Browse..."), group);
    row->addWidget(edit, 1);
    row->addWidget(button);
    static_cast<QBoxLayout*>(group->layout())->addLayout(row);
    // Browse puts the first chosen file into the edit; a cancelled choice leaves the text as it
    // was.
    connect(button, &QPushButton::clicked, this, [this, edit] {
        const std::vector<std::string> files = BrowseFiles(false);
        if (!files.empty())
            edit->setText(QString::fromStdString(files.front()));
    });
    if (browse)
        *browse = button;
    return edit;
}

QSpinBox* CPdfToolsBaseDialog::PageField(QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(0, kMaxPageField);
    return spin;
}

void CPdfToolsBaseDialog::Fail(const std::string& text, QLineEdit* focus) {
    PromptRequest request;
    request.text = text;
    // The message goes through AskUser with only its text set; focus then returns to the field
    // with its text selected for retyping.
    AskUser(request);
    if (focus) {
        focus->selectAll();
        focus->setFocus();
    }
}

void CPdfToolsBaseDialog::Fail(const std::string& text, QSpinBox* focus) {
    // The null cast selects the QLineEdit overload, which shows the message without focusing an
    // edit, and then the spin box gets the focus.
    Fail(text, static_cast<QLineEdit*>(nullptr));
    if (focus) {
        focus->selectAll();
        focus->setFocus();
    }
}

bool CPdfToolsBaseDialog::ShowChosenFile(QLineEdit* edit, CPdfToolsPreview* preview,
                                         bool* newlyShown) {
    *newlyShown = false;
    const std::string path = edit->text().toStdString();
    // An existing PDF that the preview already shows returns true without reloading, and
    // newlyShown stays false.
    if (IsExistingPdfFile(path)) {
        if (preview->IsShowing(path))
            return true;
        // On failure LoadFileOrDefault shows the default document, so clearing the edit keeps the
        // edit and the preview in agreement.
        if (preview->LoadFileOrDefault(path)) {
            *newlyShown = true;
            return true;
        }
        // The blocker stops clearing the edit from emitting the edit's signals.
        const QSignalBlocker block(edit);
        edit->clear();
        return false;
    }
    // Any other text, including an empty edit, returns the preview to the default document unless
    // it already shows it.
    if (!preview->IsDefaultShown())
        preview->LoadDefault();
    return false;
}

bool CPdfToolsBaseDialog::ChooseOutput(const std::string& proposed,
                                       const std::vector<std::string>& inputs) {
    // The loop repeats until the user picks a path that is none of the inputs, or cancels;
    // saveChooser_, when set, replaces the file dialog.
    for (;;) {
        std::optional<std::string> chosen =
            saveChooser_ ? saveChooser_(proposed) : AskSavePath(this, proposed);
        if (!chosen)
            return false;
        bool isInput = false;
        // Each input is compared through IsSameFile, so a different spelling of an input's path is
        // refused too.
        for (const std::string& input : inputs)
            isInput = isInput || IsSameFile(*chosen, input);
        if (!isInput) {
            request_.outputPath = *chosen;
            return true;
        }
        // The refusal message is formatted with the chosen file's name, and then the user is asked
        // again.
        Fail(FormatResourceString(73, {std::string(FindFileName(*chosen))}));
    }
}

std::vector<std::string> CPdfToolsBaseDialog::BrowseFiles(bool multiSelect) {
    std::vector<std::string> files;
    if (openChooser_) {
        files = openChooser_(multiSelect);
    } else {
        // Without a folder pointer, the file dialog starts from an empty folder string.
        SelectFilesDialog(true, multiSelect, this, inputFolder_ ? *inputFolder_ : std::string(), {},
                          files);
    }
    // The folder of the first chosen file is written back through inputFolder_, so the next browse
    // and the caller's string both start there.
    if (!files.empty() && inputFolder_)
        *inputFolder_ = RemoveFileSpec(files.front());
    return files;
}

std::optional<PdfToolsRequest> RunPdfToolsDialog(PdfTool tool, std::string& inputFolder,
                                                 QWidget* parent) {
    std::unique_ptr<CPdfToolsBaseDialog> dialog = MakePdfToolsDialog(tool, parent);
    // The dialog keeps a pointer to the caller's string, which outlives it because dialog is
    // destroyed when this function returns.
    dialog->SetInputFolder(&inputFolder);
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog->request();
}

}  // namespace orvel::ui
