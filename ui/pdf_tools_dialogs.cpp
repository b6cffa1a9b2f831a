/*
 * Builds five of the PDF tools dialogs on the shared frame, plus the factory that makes any of the
 * six tools' dialogs. Each constructor lays its group boxes into body(), connects the file edits
 * and option buttons to its UpdateControls and calls that once, so the viewer and the enabled
 * fields match the chosen file from the start. UpdateControls asks ShowChosenFile whether the
 * input is valid and refills the page fields only when a file was newly loaded. accept() validates
 * in a fixed order and, on the first failure, returns through Fail so the dialog stays open.
 * Otherwise it fills request_ and, except in Split, closes only after ChooseOutput gets a path
 * that is none of the inputs.
 */
#include "ui/pdf_tools_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <filesystem>

#include "core/page_range_list.h"
#include "core/paths.h"
#include "core/pdf_page_operations.h"
#include "core/text.h"
#include "ui/file_dialogs.h"
#include "ui/pdf_tools_merge.h"
#include "ui/pdf_tools_preview.h"

namespace orvel::ui {

namespace {

// Message ids passed to FormatResourceString for the validation failures below.
constexpr int kPleaseSelectPdf = 63;
constexpr int kRangeInvalid = 65;
constexpr int kEnterOpenPassword = 67;
constexpr int kEnterPermissionsPassword = 69;
constexpr int kSelectOutputFolder = 49;

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// The range text proposed for a newly loaded file, covering every page: a count of 12 gives
// "1-12".
QString FirstToLast(int count) {
    return QStringLiteral("1-%1").arg(count);
}

// Appends one horizontal row to the group. The trailing stretch keeps short widgets packed on the
// left; a lone edit passes false so it spans the row. The cast requires the group's layout to be a
// box layout.
void AddRow(QGroupBox* group, std::initializer_list<QWidget*> widgets, bool stretch = true) {
    auto* row = new QHBoxLayout;
    for (QWidget* w : widgets)
        row->addWidget(w);
    if (stretch)
        row->addStretch(1);
    static_cast<QBoxLayout*>(group->layout())->addLayout(row);
}

// An edit that masks what is typed, for the password and confirm fields.
QLineEdit* PasswordEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace

// ---- Delete ----------------------------------------------------------------------------

CPdfToolsDelete::CPdfToolsDelete(QWidget* parent)
    : CPdfToolsBaseDialog({PdfTool::Delete, "Remove Pages from PDF", "Delete",
                           "Remove selected pages from a PDF document.", "Remove Pages", 1},
                          parent) {
    // AddFileRow gives the edit with its Browse button inside the new group.
    input_ = AddFileRow(AddGroup("Select a file to remove pages from"));
    QGroupBox* pages = AddGroup("Select pages to remove");
    pages_ = new QLineEdit(pages);
    AddRow(pages, {new QLabel(QStringLiteral("Remove these pages (e.g. 1, 3, 5-10)"), pages)});
    AddRow(pages, {pages_}, false);
    body()->addStretch(1);
    // Typing or browsing changes the text, which reloads the viewer and resets the page text for a
    // new file.
    connect(input_, &QLineEdit::textChanged, this, &CPdfToolsDelete::UpdateControls);
    // Runs once with the empty edit so the pages field starts disabled.
    UpdateControls();
}

void CPdfToolsDelete::UpdateControls() {
    bool fresh = false;
    // fresh is true only when this call loaded the file. Page text the user typed therefore
    // survives further textChanged signals that name the same file.
    const bool valid = ShowChosenFile(input_, preview(), &fresh);
    if (fresh)
        pages_->setText(FirstToLast(preview()->GetPageCount()));
    pages_->setEnabled(valid);
}

// Every failure returns through Fail, leaving the dialog open with the offending field selected
// and focused.
void CPdfToolsDelete::accept() {
    const std::string input = Text(input_);
    if (!PathExists(input))
        return Fail(FormatResourceString(kPleaseSelectPdf), input_);
    // A text the task cannot read would remove nothing and still report success.
    PageRangeList pages;
    if (!pages.Parse(Text(pages_)))
        return Fail(FormatResourceString(kRangeInvalid), pages_);
    // The all-pages check needs the page count, so it runs only while the viewer shows this very
    // file. With 5 pages, "1-5" marks every page and is refused, while "1-4" keeps page 5 and
    // passes. An empty mask never counts as all pages.
    if (preview()->IsShowing(input)) {
        const std::vector<std::uint8_t> mask =
            BuildPageMask(preview()->GetPageCount(), pages.ranges());
        if (!mask.empty() && std::all_of(mask.begin(), mask.end(), [](auto m) { return m; }))
            return Fail(kDeleteAllPagesText, pages_);
    }
    // request_ is filled before ChooseOutput, which adds outputPath. After a Cancel the dialog
    // stays open and the next OK fills every field again.
    request_.inputPath = input;
    request_.rangeText = Text(pages_);
    // No proposed name; listing the input makes ChooseOutput ask again while the chosen path is
    // the input itself.
    if (ChooseOutput({}, {input}))
        QDialog::accept();
}

// ---- Extract ---------------------------------------------------------------------------

CPdfToolsExtract::CPdfToolsExtract(QWidget* parent)
    : CPdfToolsBaseDialog({PdfTool::Extract, "Extract PDF", "Extract",
                           "Extract pages from a PDF document into another PDF.", "Extract PDF", 1},
                          parent) {
    input_ = AddFileRow(AddGroup("Select a file to extract from"));
    QGroupBox* options = AddGroup("Extracting options");
    interval_ = new QRadioButton(QStringLiteral("Extract from page"), options);
    range_ = new QRadioButton(QStringLiteral("Extract a range (e.g. 1,3,5-10)"), options);
    from_ = PageField(options);
    to_ = PageField(options);
    rangeText_ = new QLineEdit(options);
    // The button ids 0 and 1 are the interval and range-text modes.
    auto* modes = new QButtonGroup(this);
    modes->addButton(interval_, 0);
    modes->addButton(range_, 1);
    interval_->setChecked(true);
    AddRow(options, {interval_, from_, new QLabel(QStringLiteral("to page"), options), to_});
    AddRow(options, {range_});
    AddRow(options, {rangeText_}, false);
    body()->addStretch(1);
    connect(input_, &QLineEdit::textChanged, this, &CPdfToolsExtract::UpdateControls);
    // idToggled fires for the button turned off as well as the one turned on. The lambda drops the
    // arguments and just re-evaluates.
    connect(modes, &QButtonGroup::idToggled, this, [this] { UpdateControls(); });
    UpdateControls();
}

void CPdfToolsExtract::UpdateControls() {
    bool fresh = false;
    const bool valid = ShowChosenFile(input_, preview(), &fresh);
    // A new file resets both modes at once: from 1, to the last page and the range text "1-N".
    // Switching modes later keeps all three values.
    if (fresh) {
        const int count = preview()->GetPageCount();
        from_->setValue(1);
        to_->setValue(count);
        rangeText_->setText(FirstToLast(count));
    }
    // Each mode's fields are enabled only while that mode is chosen and the file is valid.
    from_->setEnabled(valid && interval_->isChecked());
    to_->setEnabled(valid && interval_->isChecked());
    rangeText_->setEnabled(valid && range_->isChecked());
}

void CPdfToolsExtract::accept() {
    const std::string input = Text(input_);
    if (!PathExists(input))
        return Fail(FormatResourceString(kPleaseSelectPdf), input_);
    PageRangeList selection;
    const bool byInterval = interval_->isChecked();
    if (byInterval) {
        // The count comes from the viewer; the input has already passed PathExists.
        const int from = from_->value(), to = to_->value(), count = preview()->GetPageCount();
        // With 10 pages, 3 to 7 passes. 0 to 5, 7 to 3 and 3 to 11 are refused here, and 1 to 10
        // is refused next as the whole file.
        if (from == 0 || to < from || to > count)
            return Fail(FormatResourceString(kRangeInvalid), from_);
        if (from == 1 && to == count)
            return Fail(kExtractAllPagesText, from_);
        // The interval also goes into selection, which is used only to build the proposed output
        // name.
        selection.SetRange(from, to);
    } else if (!selection.Parse(Text(rangeText_))) {
        return Fail(FormatResourceString(kRangeInvalid), rangeText_);
    }
    request_.inputPath = input;
    // Both modes' values are stored; useRangeText tells the task which to read.
    request_.useRangeText = !byInterval;
    request_.fromPage = from_->value();
    request_.toPage = to_->value();
    request_.rangeText = Text(rangeText_);
    // The proposed name is the input without its extension, a space, the selection's text and
    // ".pdf".
    if (ChooseOutput(RemoveExtension(input) + " " + selection.ToString() + ".pdf", {input}))
        QDialog::accept();
}

// ---- Insert ----------------------------------------------------------------------------

CPdfToolsInsert::CPdfToolsInsert(QWidget* parent)
    : CPdfToolsBaseDialog(
          {PdfTool::Insert, "Insert PDF", "Insert",
           "Insert selected pages from one PDF document into another.", "Insert Pages", 2},
          parent) {
    // The first viewer (preview()) follows the source and the second (secondPreview()) the target.
    QGroupBox* from = AddGroup("Insert from this document");
    source_ = AddFileRow(from);
    allPages_ = new QRadioButton(QStringLiteral("Insert all pages"), from);
    fromPage_ = new QRadioButton(QStringLiteral("Insert from page"), from);
    from_ = PageField(from);
    to_ = PageField(from);
    auto* sourceModes = new QButtonGroup(this);
    sourceModes->addButton(allPages_, 0);
    sourceModes->addButton(fromPage_, 1);
    allPages_->setChecked(true);
    AddRow(from, {allPages_});
    AddRow(from, {fromPage_, from_, new QLabel(QStringLiteral("to page"), from), to_});

    QGroupBox* into = AddGroup("Insert into this document");
    target_ = AddFileRow(into);
    position_ = new QButtonGroup(this);
    // The index of each label is its button id. That id is what request_.position stores and what
    // is compared with kInsertAfterPage.
    const char* positions[] = {"Insert at the beginning", "Insert at the end ",
                               "Insert after page "};
    for (int i = 0; i < 3; ++i)
        position_->addButton(new QRadioButton(QString::fromUtf8(positions[i]), into), i);
    position_->button(kInsertAtBeginning)->setChecked(true);
    after_ = PageField(into);
    after_->setValue(1);
    AddRow(into, {position_->button(0)});
    AddRow(into, {position_->button(1)});
    AddRow(into, {position_->button(2), after_});
    body()->addStretch(1);

    connect(source_, &QLineEdit::textChanged, this, &CPdfToolsInsert::UpdateControls);
    connect(target_, &QLineEdit::textChanged, this, &CPdfToolsInsert::UpdateControls);
    connect(sourceModes, &QButtonGroup::idToggled, this, [this] { UpdateControls(); });
    connect(position_, &QButtonGroup::idToggled, this, [this] { UpdateControls(); });
    UpdateControls();
}

QRadioButton* CPdfToolsInsert::positionRadio(int position) const {
    return static_cast<QRadioButton*>(position_->button(position));
}

void CPdfToolsInsert::UpdateControls() {
    bool freshSource = false, freshTarget = false;
    // The source validity gates the from/to fields and the target validity gates the after field;
    // each viewer reports its own fresh load.
    const bool sourceValid = ShowChosenFile(source_, preview(), &freshSource);
    if (freshSource) {
        from_->setValue(1);
        to_->setValue(preview()->GetPageCount());
    }
    const bool targetValid = ShowChosenFile(target_, secondPreview(), &freshTarget);
    // Only the after field is reset for a new target, to page 1.
    if (freshTarget)
        after_->setValue(1);
    from_->setEnabled(sourceValid && fromPage_->isChecked());
    to_->setEnabled(sourceValid && fromPage_->isChecked());
    after_->setEnabled(targetValid && position_->checkedId() == kInsertAfterPage);
}

void CPdfToolsInsert::accept() {
    // The source is checked before the target, so the focus goes to the first missing file.
    const std::string source = Text(source_), target = Text(target_);
    if (!PathExists(source))
        return Fail(FormatResourceString(kPleaseSelectPdf), source_);
    if (!PathExists(target))
        return Fail(FormatResourceString(kPleaseSelectPdf), target_);
    const bool someSourcePages = fromPage_->isChecked();
    // The interval is checked against the source's page count only when "Insert from page" is
    // chosen. "Insert all pages" ignores from and to.
    if (someSourcePages && (from_->value() == 0 || to_->value() < from_->value() ||
                            to_->value() > preview()->GetPageCount()))
        return Fail(FormatResourceString(kRangeInvalid), from_);
    const int position = position_->checkedId();
    // The after page must lie within the target: with 8 pages, 1 to 8 pass and 0 or 9 fail.
    if (position == kInsertAfterPage &&
        (after_->value() == 0 || after_->value() > secondPreview()->GetPageCount()))
        return Fail(FormatResourceString(kRangeInvalid), after_);
    // inputPath is the target, the document that receives the pages; the source only supplies
    // them.
    request_.inputPath = target;
    request_.insertFromPath = source;
    request_.allPages = !someSourcePages;
    request_.fromPage = from_->value();
    request_.toPage = to_->value();
    request_.position = position;
    request_.afterPage = after_->value();
    // Both files are inputs, so the output may overwrite neither.
    if (ChooseOutput({}, {source, target}))
        QDialog::accept();
}

// ---- Passwords -------------------------------------------------------------------------

CPdfToolsPasswords::CPdfToolsPasswords(QWidget* parent)
    : CPdfToolsBaseDialog({PdfTool::Passwords, "Set Password", "Set Password",
                           "Set a password on a PDF document.", "Set Password", 0},
                          parent) {
    input_ = AddFileRow(AddGroup("Select a PDF document"));

    QGroupBox* open = AddGroup("Open password");
    openRequired_ = new QCheckBox(QStringLiteral("Require a password to open the document"), open);
    // The password rows sit in their own widget so one setEnabled greys them together under the
    // check box.
    openWidgets_ = new QWidget(open);
    auto* openGrid = new QGridLayout(openWidgets_);
    open_ = PasswordEdit(openWidgets_);
    openConfirm_ = PasswordEdit(openWidgets_);
    openGrid->addWidget(new QLabel(QStringLiteral("Password:")), 0, 0);
    openGrid->addWidget(open_, 0, 1);
    openGrid->addWidget(new QLabel(QStringLiteral("Confirm Password:")), 1, 0);
    openGrid->addWidget(openConfirm_, 1, 1);
    open->layout()->addWidget(openRequired_);
    open->layout()->addWidget(openWidgets_);

    QGroupBox* perms = AddGroup("Permissions");
    permsRequired_ =
        new QCheckBox(QStringLiteral("Disallow these actions in the PDF document:"), perms);
    permsWidgets_ = new QWidget(perms);
    auto* permsGrid = new QGridLayout(permsWidgets_);
    const char* actions[] = {"Printing",
                             "Modify document",
                             "Content copying or extraction",
                             "Commenting",
                             "Form field fill-in or signing",
                             "Document assembly"};
    for (int i = 0; i < 6; ++i) {
        disallow_[i] = new QCheckBox(QString::fromUtf8(actions[i]), permsWidgets_);
        // Six boxes in a two-column grid, rows 0 to 2. The disallow_ index order is the one
        // accept() maps to the allowed flags.
        permsGrid->addWidget(disallow_[i], i / 2, i % 2);
    }
    perms_ = PasswordEdit(permsWidgets_);
    permsConfirm_ = PasswordEdit(permsWidgets_);
    permsGrid->addWidget(new QLabel(QStringLiteral(
                             "A password will be required to change these permission settings:")),
                         3, 0, 1, 2);
    permsGrid->addWidget(new QLabel(QStringLiteral("Password:")), 4, 0);
    permsGrid->addWidget(perms_, 4, 1);
    permsGrid->addWidget(new QLabel(QStringLiteral("Confirm Password:")), 5, 0);
    permsGrid->addWidget(permsConfirm_, 5, 1);
    perms->layout()->addWidget(permsRequired_);
    perms->layout()->addWidget(permsWidgets_);

    auto* levelRow = new QHBoxLayout;
    level_ = new QComboBox(this);
    level_->addItems({QStringLiteral("None"),
                      QStringLiteral("Low (40-bit RC4) - Acrobat 3.0 and later"),
                      QStringLiteral("High (128-bit RC4) - Acrobat 5.0 and later"),
                      QStringLiteral("High (128-bit AES) - Acrobat 7.0 and later")});
    levelRow->addWidget(new QLabel(QStringLiteral("Encryption Level:"), this));
    levelRow->addWidget(level_, 1);
    body()->addLayout(levelRow);
    body()->addStretch(1);

    connect(openRequired_, &QCheckBox::toggled, this, &CPdfToolsPasswords::UpdateControls);
    connect(permsRequired_, &QCheckBox::toggled, this, &CPdfToolsPasswords::UpdateControls);
    connect(level_, &QComboBox::currentIndexChanged, this, &CPdfToolsPasswords::UpdateControls);
    UpdateControls();
}

// Keeps the encryption level and the two check boxes consistent, remembering the last level other
// than None. Checking a box while the combo shows None restores that level (Low at first).
// Unchecking the last box sets None. Choosing None while a box is checked unchecks both. For
// example, with High AES chosen and then both boxes cleared, the combo shows None; checking a box
// again brings back High AES.
void CPdfToolsPasswords::UpdateControls() {
    const bool before = required_;
    bool after = openRequired_->isChecked() || permsRequired_->isChecked();
    int level = level_->currentIndex();
    bool levelAlreadyChosen = false;
    if (before && !after) {
        level = 0;
    } else if (!before && after) {
        // A level picked before any box was checked is kept as it is.
        if (level == 0)
            level = lastEncryptionLevel_;
        else
            levelAlreadyChosen = true;
    }
    // Choosing "None" takes the passwords away.
    if (!levelAlreadyChosen && level == 0 && after) {
        // The blockers stop the toggled signals from re-entering this method while the boxes are
        // cleared.
        const QSignalBlocker b1(openRequired_), b2(permsRequired_);
        openRequired_->setChecked(false);
        permsRequired_->setChecked(false);
        after = false;
    }
    // lastEncryptionLevel_ is updated only with real levels, so it never becomes None.
    if (level != 0)
        lastEncryptionLevel_ = level;
    required_ = after;
    encryptionLevel_ = level;
    {
        // Setting the index without the blocker would emit currentIndexChanged and run this method
        // again.
        const QSignalBlocker block(level_);
        level_->setCurrentIndex(level);
    }
    openWidgets_->setEnabled(openRequired_->isChecked());
    permsWidgets_->setEnabled(permsRequired_->isChecked());
}

void CPdfToolsPasswords::accept() {
    const bool openOn = openRequired_->isChecked(), permsOn = permsRequired_->isChecked();
    // Mismatches are reported before empty passwords. Two empty fields match and then fail as
    // missing.
    if (openOn && open_->text() != openConfirm_->text())
        return Fail("password1 doesn't match confirm field", open_);
    if (permsOn && perms_->text() != permsConfirm_->text())
        return Fail("password2 doesn't match confirm field", perms_);
    if (openOn && open_->text().isEmpty())
        return Fail(FormatResourceString(kEnterOpenPassword), open_);
    if (permsOn && perms_->text().isEmpty())
        return Fail(FormatResourceString(kEnterPermissionsPassword), perms_);
    // The file is checked last, after the password fields.
    const std::string input = Text(input_);
    if (!IsExistingPdfFile(input))
        return Fail(FormatResourceString(kPleaseSelectPdf), input_);
    request_.inputPath = input;
    request_.useOpenPassword = openOn;
    request_.openPassword = Text(open_);
    request_.usePermissionsPassword = permsOn;
    request_.permissionsPassword = Text(perms_);
    request_.encryptionLevel = encryptionLevel_;
    // Each checked box clears the matching allowed flag.
    request_.allowed.print = !disallow_[0]->isChecked();
    request_.allowed.modify = !disallow_[1]->isChecked();
    request_.allowed.copy = !disallow_[2]->isChecked();
    request_.allowed.comment = !disallow_[3]->isChecked();
    request_.allowed.fillAndSign = !disallow_[4]->isChecked();
    request_.allowed.assemble = !disallow_[5]->isChecked();
    // The proposed output is the input name with its extension replaced by "-password.pdf".
    if (ChooseOutput(RemoveExtension(input) + "-password.pdf", {input}))
        QDialog::accept();
}

// ---- Split -----------------------------------------------------------------------------

CPdfToolsSplit::CPdfToolsSplit(QWidget* parent)
    : CPdfToolsBaseDialog(
          {PdfTool::Split, "Split PDF", "Split",
           "Split a PDF document into page ranges, single pages, etc.", "Split PDF", 1},
          parent) {
    input_ = AddFileRow(AddGroup("Select a PDF document to split"));
    QGroupBox* options = AddGroup("Split Options");
    mode_ = new QButtonGroup(this);
    const char* modes[] = {"Split into page range (e.g. 1-3, 5-12)", "Split into files of ",
                           "Split odd pages", "Split even pages"};
    // The button ids 0 to 3 are the split modes stored in request_.splitMode.
    for (int i = 0; i < 4; ++i)
        mode_->addButton(new QRadioButton(QString::fromUtf8(modes[i]), options), i);
    mode_->button(kSplitRanges)->setChecked(true);
    rangeText_ = new QLineEdit(options);
    pagesPerFile_ = PageField(options);
    pagesPerFile_->setValue(1);
    AddRow(options, {mode_->button(0)});
    AddRow(options, {rangeText_}, false);
    AddRow(options,
           {mode_->button(1), pagesPerFile_, new QLabel(QStringLiteral("pages"), options)});
    AddRow(options, {mode_->button(2)});
    AddRow(options, {mode_->button(3)});

    QGroupBox* destination = AddGroup("Destination folder");
    folder_ = AddFileRow(destination, &folderBrowse_);
    // The destination starts at the documents folder; it only matters while "Same as source
    // folder" is off.
    folder_->setText(QString::fromStdString(DocumentsFolder()));
    // The Browse of this row chooses a folder, not a file.
    folderBrowse_->disconnect(this);
    connect(folderBrowse_, &QPushButton::clicked, this, [this] {
        std::string folder = Text(folder_);
        // The chooser starts in the folder the edit names. The edit changes only when a folder is
        // chosen.
        if (BrowseForFolder(
                folder, QString::fromStdString(FormatResourceString(kSelectOutputFolder)), this))
            folder_->setText(QString::fromStdString(folder));
    });
    sameFolder_ = new QCheckBox(QStringLiteral("Same as source folder"), destination);
    sameFolder_->setChecked(true);
    AddRow(destination, {sameFolder_});
    body()->addStretch(1);

    connect(input_, &QLineEdit::textChanged, this, &CPdfToolsSplit::UpdateControls);
    connect(mode_, &QButtonGroup::idToggled, this, [this] { UpdateControls(); });
    connect(sameFolder_, &QCheckBox::toggled, this, &CPdfToolsSplit::UpdateControls);
    UpdateControls();
}

QRadioButton* CPdfToolsSplit::modeRadio(int mode) const {
    return static_cast<QRadioButton*>(mode_->button(mode));
}

void CPdfToolsSplit::UpdateControls() {
    bool fresh = false;
    const bool valid = ShowChosenFile(input_, preview(), &fresh);
    if (fresh) {
        rangeText_->setText(FirstToLast(preview()->GetPageCount()));
        pagesPerFile_->setValue(1);
    }
    rangeText_->setEnabled(valid && mode_->checkedId() == kSplitRanges);
    pagesPerFile_->setEnabled(valid && mode_->checkedId() == kSplitEveryN);
    // The destination row follows the check box alone, whether or not a valid file is chosen.
    folder_->setEnabled(!sameFolder_->isChecked());
    folderBrowse_->setEnabled(!sameFolder_->isChecked());
}

void CPdfToolsSplit::accept() {
    const std::string input = Text(input_);
    if (!PathExists(input))
        return Fail("You must select a valid PDF file.", input_);
    const bool same = sameFolder_->isChecked();
    if (!same && !std::filesystem::is_directory(Text(folder_)))
        return Fail("Destination folder must be a valid directory.", folder_);
    const int mode = mode_->checkedId();
    // With 10 pages, 4 per file passes and 11 fails. This Fail has no field to focus.
    if (mode == kSplitEveryN &&
        (pagesPerFile_->value() <= 0 || pagesPerFile_->value() > preview()->GetPageCount()))
        return Fail("Pages per file must be in range.");
    // A text the task cannot read would write nothing and still report success.
    PageRangeList ranges;
    // The range text is parsed only in the ranges mode; the other modes ignore it.
    if (mode == kSplitRanges && !ranges.Parse(Text(rangeText_)))
        return Fail(FormatResourceString(kRangeInvalid), rangeText_);
    request_.inputPath = input;
    request_.sameFolder = same;
    // The folder is stored even when sameFolder is set; the task gets both.
    request_.folder = Text(folder_);
    request_.splitMode = mode;
    request_.rangeText = Text(rangeText_);
    request_.pagesPerFile = pagesPerFile_->value();
    // Split writes its files into the folder, so no Save dialog is shown.
    QDialog::accept();
}

// ---- The factory -----------------------------------------------------------------------

std::unique_ptr<CPdfToolsBaseDialog> MakePdfToolsDialog(PdfTool tool, QWidget* parent) {
    // Each PdfTool enumerator gets its dialog; Merge comes from pdf_tools_merge.h.
    switch (tool) {
        case PdfTool::Delete:
            return std::make_unique<CPdfToolsDelete>(parent);
        case PdfTool::Extract:
            return std::make_unique<CPdfToolsExtract>(parent);
        case PdfTool::Insert:
            return std::make_unique<CPdfToolsInsert>(parent);
        case PdfTool::Merge:
            return std::make_unique<CPdfToolsMerge>(parent);
        case PdfTool::Passwords:
            return std::make_unique<CPdfToolsPasswords>(parent);
        case PdfTool::Split:
            return std::make_unique<CPdfToolsSplit>(parent);
    }
    // Reached only for a value outside the enumerators; callers get null.
    return nullptr;
}

}  // namespace orvel::ui
