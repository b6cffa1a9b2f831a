// "Merge PDF": the list of files to merge, each with its page selection ("1-N" when added,
// edited in place), ticked rows merged in list order; rows added, removed and moved up or
// down as a block.
#pragma once

#include <QTreeWidget>
#include <string>

#include "ui/pdf_tools_base_dialog.h"

namespace orvel::ui {

inline constexpr char kMergeTooFewText[] = "You have to select at least 2 files to merge.";
// Refused: no row is ticked, so nothing would be merged.
inline constexpr char kMergeNoneTickedText[] = "Please tick at least one file to merge.";

// The list: column 0 the file name (the row keeps the full path), column 1 the page
// selection, editable by a click on the selected row's cell; a check box per row.
class CMergeFilesListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CMergeFilesListCtrl(QWidget* parent = nullptr);

    // Appends a ticked row.
    void AddFile(const std::string& path, const std::string& rangeText);
    // The row's full path and page selection.
    std::string ItemPath(int row) const;
    std::string ItemRange(int row) const;
    bool IsChecked(int row) const;
    bool IsRowSelected(int row) const;
    int Rows() const { return topLevelItemCount(); }

    // The selected rows go up (down) past the nearest row that is not selected; nothing
    // when the first (last) row is selected.
    void MoveSelectedUp();
    void MoveSelectedDown();
    void RemoveSelected();

    // Column 0 gets 60 %, column 1 40 % of the width.
    void FitColumns();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A click on the page selection of a row that is already selected opens its editor.
    void mousePressEvent(QMouseEvent* event) override;
};

class CPdfToolsMerge : public CPdfToolsBaseDialog {
    Q_OBJECT
public:
    explicit CPdfToolsMerge(QWidget* parent = nullptr);

    CMergeFilesListCtrl* list() const { return list_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* upButton() const { return up_; }
    QPushButton* downButton() const { return down_; }

    // Opens each file (asking for its password) and adds a row for those that open.
    void AddFiles(const std::vector<std::string>& paths);
    void accept() override;

private:
    void UpdateControls();
    CMergeFilesListCtrl* list_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* up_;
    QPushButton* down_;
};

}  // namespace orvel::ui
