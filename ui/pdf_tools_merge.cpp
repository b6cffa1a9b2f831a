/*
 * Builds the Merge PDF dialog: a two-column tree list of files with their page selections and
 * check boxes, plus buttons that add, remove and reorder rows. Adding a file opens it to count its
 * pages, so each row starts as "1-N". Files that fail to open are passed to Fail and skipped.
 * Every list change ends in UpdateControls, which enables the buttons from the selection and
 * points the preview at the current row's file. On accept, the ticked rows become (path, page
 * selection) pairs in request_.mergeInputs, in list order, before an output is chosen.
 */
#include "ui/pdf_tools_merge.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/paths.h"
#include "core/text.h"
#include "platform/pdf/document.h"
#include "platform/pdf/error.h"
#include "ui/pdf_tools_preview.h"

namespace orvel::ui {

namespace {

// Resource string ids. kCannotOpenFile goes to FormatResourceString; the two column ids go to
// LoadResourceString for the header labels.
constexpr int kCannotOpenFile = 61;
constexpr int kFileColumnText = 311;
constexpr int kRangeColumnText = 312;
// The limit passed to CutUtf8 for the page selection text a row gets when it is added.
constexpr int kMaxRangeText = 20;
// The data role of column 0 that holds the full path, while column 0's text is only the file name.
constexpr int kPathRole = Qt::UserRole;

// Only the page selection can be edited.
class RangeOnlyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // Returning nullptr for column 0 keeps an editor from opening there, even though AddFile
        // sets ItemIsEditable on the whole item.
        if (index.column() != 1)
            return nullptr;
        auto* edit = new QLineEdit(parent);
        edit->setAlignment(Qt::AlignRight);
        return edit;
    }
};

// The page count of the file, opened with the password asked in place; -1 when it does
// not open.
int OpenPageCount(const std::string& path) {
    try {
        // Only pdf::Error is caught; any other exception passes to the caller.
        return OpenPdfInPlace(path)->pageCount();
    } catch (const pdf::Error&) {
        return -1;
    }
}

}  // namespace

CMergeFilesListCtrl::CMergeFilesListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(2);
    setHeaderLabels({QString::fromStdString(LoadResourceString(kFileColumnText)),
                     QString::fromStdString(LoadResourceString(kRangeColumnText))});
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    // A click on a selected row's page selection edits it (mousePressEvent), as does F2.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    // The delegate gets the list as its parent, so it is deleted with the list.
    setItemDelegate(new RangeOnlyDelegate(this));
    header()->setStretchLastSection(false);
    // The viewport may not have its final size yet; resizeEvent runs this again.
    FitColumns();
}

void CMergeFilesListCtrl::AddFile(const std::string& path, const std::string& rangeText) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(std::string(FindFileName(path))));
    item->setText(1, QString::fromStdString(CutUtf8(rangeText, kMaxRangeText)));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(0, kPathRole, QString::fromStdString(path));
    // Checkable adds the box that setCheckState ticks; editable lets the delegate open its editor
    // in column 1.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
    item->setCheckState(0, Qt::Checked);
    addTopLevelItem(item);
}

std::string CMergeFilesListCtrl::ItemPath(int row) const {
    return topLevelItem(row)->data(0, kPathRole).toString().toStdString();
}

std::string CMergeFilesListCtrl::ItemRange(int row) const {
    return topLevelItem(row)->text(1).toStdString();
}

bool CMergeFilesListCtrl::IsChecked(int row) const {
    return topLevelItem(row)->checkState(0) == Qt::Checked;
}

bool CMergeFilesListCtrl::IsRowSelected(int row) const {
    // A row outside the list counts as not selected, so callers may pass -1 or Rows(), as
    // UpdateControls does with an empty list.
    return row >= 0 && row < Rows() && topLevelItem(row)->isSelected();
}

void CMergeFilesListCtrl::MoveSelectedUp() {
    if (Rows() == 0 || IsRowSelected(0))
        return;
    // Each block of selected rows swaps with the unselected row above it.
    for (int i = Rows() - 1; i >= 1;) {
        if (!IsRowSelected(i)) {
            --i;
            continue;
        }
        int j = i - 1;
        while (j >= 0 && IsRowSelected(j))
            --j;
        if (j < 0)
            break;
        // Taking row j shifts the block up by one, so inserting at i puts that row just below the
        // block. Example: A B C D E with B and C selected gives i=2 and j=0; A is taken (B C D E)
        // and put at 2, giving B C A D E.
        insertTopLevelItem(i, takeTopLevelItem(j));
        // Rows from j down are finished, so the scan resumes above them.
        i = j - 1;
    }
}

void CMergeFilesListCtrl::MoveSelectedDown() {
    const int n = Rows();
    if (n == 0 || IsRowSelected(n - 1))
        return;
    for (int i = 0; i < n - 1;) {
        if (!IsRowSelected(i)) {
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < n && IsRowSelected(j))
            ++j;
        if (j >= n)
            break;
        // Row j lies below the block, so taking it leaves index i unchanged and the row lands just
        // above the block. For example, A B C D with B selected gives A C B D.
        insertTopLevelItem(i, takeTopLevelItem(j));
        // Skips the moved block, which now ends at j.
        i = j + 1;
    }
}

void CMergeFilesListCtrl::RemoveSelected() {
    // Walking from the end keeps the indexes of the rows not yet visited valid while rows are
    // deleted.
    for (int i = Rows() - 1; i >= 0; --i)
        if (IsRowSelected(i))
            delete takeTopLevelItem(i);
    FitColumns();
}

void CMergeFilesListCtrl::FitColumns() {
    const int width = viewport()->width();
    // Integer percentages can lose a pixel. A 333-pixel viewport gives 199 and 133.
    setColumnWidth(0, width * 60 / 100);
    setColumnWidth(1, width * 40 / 100);
}

void CMergeFilesListCtrl::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    FitColumns();
}

void CMergeFilesListCtrl::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // This is decided before the base handler runs, because that handler selects the clicked row.
    // Only a row that was already selected when clicked opens its editor.
    const bool editRange = event->button() == Qt::LeftButton && index.isValid() &&
                           index.column() == 1 && IsRowSelected(index.row());
    QTreeWidget::mousePressEvent(event);
    if (editRange)
        editItem(topLevelItem(index.row()), 1);
}

CPdfToolsMerge::CPdfToolsMerge(QWidget* parent)
    : CPdfToolsBaseDialog(
          {PdfTool::Merge, "Merge PDF", "Merge",
           "Merge several PDF documents or parts of them into one PDF document.", "Merge PDF", 1},
          parent) {
    list_ = new CMergeFilesListCtrl(this);
    add_ = new QPushButton(QStringLiteral("Add Files"), this);
    remove_ = new QPushButton(QStringLiteral("Remove Files"), this);
    up_ = new QPushButton(QStringLiteral("Move Up"), this);
    down_ = new QPushButton(QStringLiteral("Move Down"), this);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {add_, remove_, up_, down_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addWidget(list_, 1);
    row->addLayout(buttons);
    body()->addLayout(row, 1);

    // The result of BrowseFiles(true) goes straight to AddFiles, which adds one row per file that
    // opens.
    connect(add_, &QPushButton::clicked, this, [this] { AddFiles(BrowseFiles(true)); });
    connect(remove_, &QPushButton::clicked, this, [this] {
        list_->RemoveSelected();
        UpdateControls();
    });
    connect(up_, &QPushButton::clicked, this, [this] {
        list_->MoveSelectedUp();
        UpdateControls();
    });
    connect(down_, &QPushButton::clicked, this, [this] {
        list_->MoveSelectedDown();
        UpdateControls();
    });
    // Both signals are needed. The buttons follow the selection and the preview follows the
    // current item, and either can change alone.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CPdfToolsMerge::UpdateControls);
    connect(list_, &QTreeWidget::currentItemChanged, this, &CPdfToolsMerge::UpdateControls);
    // Sets the starting state with an empty list, in which Remove, Move Up and Move Down are all
    // disabled.
    UpdateControls();
}

void CPdfToolsMerge::AddFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // A negative count means the file did not open. Fail is called for it and the loop goes on
        // with the remaining paths.
        const int pages = OpenPageCount(path);
        if (pages < 0) {
            Fail(FormatResourceString(kCannotOpenFile));
            continue;
        }
        // A 12-page file gets the selection "1-12".
        list_->AddFile(path, "1-" + std::to_string(pages));
    }
    list_->FitColumns();
    UpdateControls();
}

void CPdfToolsMerge::UpdateControls() {
    bool any = false;
    for (int i = 0; i < list_->Rows(); ++i)
        any = any || list_->IsRowSelected(i);
    // With no rows, last is -1 and IsRowSelected(-1) is false. Since any is also false, the
    // buttons stay disabled.
    const int last = list_->Rows() - 1;
    remove_->setEnabled(any);
    // Up and Down are off when the selection touches the top or bottom row, which matches
    // MoveSelectedUp and MoveSelectedDown doing nothing then.
    up_->setEnabled(any && !list_->IsRowSelected(0));
    down_->setEnabled(any && !list_->IsRowSelected(last));
    // The viewer shows the current row's file.
    const QTreeWidgetItem* current = list_->currentItem();
    const std::string path =
        current ? current->data(0, Qt::UserRole).toString().toStdString() : std::string();
    if (IsExistingPdfFile(path)) {
        // Loading only when the viewer shows another file keeps repeated selection signals from
        // reloading the same document.
        if (!preview()->IsShowing(path))
            preview()->LoadFileOrDefault(path);
    } else if (!preview()->IsDefaultShown()) {
        preview()->LoadDefault();
    }
}

void CPdfToolsMerge::accept() {
    // This minimum counts every row, ticked or not; the tick check comes after it.
    if (list_->Rows() < 2)
        return Fail(kMergeTooFewText);
    // Cleared first so that accepting again, after ChooseOutput declines, does not append to the
    // earlier inputs.
    request_.mergeInputs.clear();
    std::vector<std::string> inputs;
    for (int i = 0; i < list_->Rows(); ++i) {
        if (!list_->IsChecked(i))
            continue;
        request_.mergeInputs.emplace_back(list_->ItemPath(i), list_->ItemRange(i));
        // Only the paths go to ChooseOutput; the page selections stay in the request.
        inputs.push_back(list_->ItemPath(i));
    }
    if (inputs.empty())
        return Fail(kMergeNoneTickedText);
    // The dialog closes only when ChooseOutput returns true; otherwise it stays open with the list
    // unchanged.
    if (ChooseOutput({}, inputs))
        QDialog::accept();
}

}  // namespace orvel::ui
