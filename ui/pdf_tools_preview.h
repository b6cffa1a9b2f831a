// The page viewer of the PDF tools dialogs: the preview with its two scroll bars, the
// first/previous/next/last page and zoom buttons, and the page ("3/12") and zoom ("58%")
// labels beside them. A file that cannot be opened (missing, damaged, password refused)
// leaves the viewer on the default document, "Default.pdf" in the program folder, or empty
// when that cannot be shown either.
//
//   CPdfToolsPreview preview;
//   if (!preview.LoadFileOrDefault("/home/me/report.pdf"))
//       ...  // the default document is shown; the input counts as not valid
//   int pages = preview.GetPageCount();
#pragma once

#include <QWidget>
#include <string>

#include "ui/pdf_preview_ctrl.h"

class QLabel;
class QScrollBar;

namespace orvel::ui {

class CPdfToolsPreview : public QWidget {
    Q_OBJECT
public:
    explicit CPdfToolsPreview(QWidget* parent = nullptr);
    ~CPdfToolsPreview() override;

    DatalogicsPreviewCtrlWrapper* view() const { return view_; }

    // Shows the file's first page (asking for its password in place when it has one); on
    // failure shows the default document and returns false.
    bool LoadFileOrDefault(const std::string& path);
    void LoadDefault();
    bool IsDefaultShown() const { return view_->IsDefaultShown(); }
    bool IsShowing(const std::string& path) const { return view_->IsShowing(path); }
    static const std::string& DefaultPdfPath() {
        return DatalogicsPreviewCtrlWrapper::DefaultPdfPath();
    }

    int GetPageCount() const { return view_->GetPageCount(); }  // -1 when nothing is open
    int GetCurrentPageNumber() const { return view_->GetCurrentPageNumber(); }
    int GetZoomPercent() const { return view_->GetZoomPercent(); }

    bool FirstPage() { return view_->FirstPage(); }
    bool LastPage() { return view_->LastPage(); }
    bool PreviousPage() { return view_->PreviousPage(); }
    bool NextPage() { return view_->NextPage(); }
    void ZoomIn() { view_->ZoomIn(); }
    void ZoomOut() { view_->ZoomOut(); }

    QString PageLabelText() const { return view_->PageLabelText(); }
    QString ZoomLabelText() const { return view_->ZoomLabelText(); }
    // The visible part of the page as drawn (null when nothing is drawn).
    const QImage& PageImage() const { return view_->PageImage(); }

signals:
    void labelsChanged();

private:
    // Gives the view its place before a file is measured against it.
    void LayOutNow();
    void UpdateLabels();

    DatalogicsPreviewCtrlWrapper* view_;
    QScrollBar* hScroll_;
    QScrollBar* vScroll_;
    QLabel* pageLabel_;
    QLabel* zoomLabel_;
};

}  // namespace orvel::ui
