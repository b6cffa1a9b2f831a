// The page viewer of the PDF tools dialogs: one page of a PDF drawn at a zoom that starts
// at "fit page", with first/previous/next/last page and zoom buttons and the page ("3/12")
// and zoom ("58%") labels beside them. A file that cannot be opened (missing, damaged,
// password refused) leaves the viewer on the default document, "Default.pdf" in the
// program folder, or empty when that cannot be shown either.
//
//   CPdfToolsPreview preview;
//   if (!preview.LoadFileOrDefault("/home/me/report.pdf"))
//       ...  // the default document is shown; the input counts as not valid
//   int pages = preview.GetPageCount();
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace orvel::pdf {
class Document;
}

namespace orvel::ui {

// Opens a PDF on the GUI thread (making the thread's PDF-layer instance on first use),
// asking for its password in place, up to three wrong ones. A password that opened it is
// kept for later jobs on the file. Throws pdf::Error when it does not open.
std::unique_ptr<pdf::Document> OpenPdfInPlace(const std::string& path);

class CPdfToolsPreview : public QWidget {
    Q_OBJECT
public:
    explicit CPdfToolsPreview(QWidget* parent = nullptr);
    ~CPdfToolsPreview() override;

    // Shows the file's first page (asking for its password in place when it has one); on
    // failure shows the default document and returns false.
    bool LoadFileOrDefault(const std::string& path);
    void LoadDefault();
    // Exact comparison of the path last given with the default path or with path.
    bool IsDefaultShown() const;
    bool IsShowing(const std::string& path) const;
    static const std::string& DefaultPdfPath();

    int GetPageCount() const { return pageCount_; }         // -1 when nothing is open
    int GetCurrentPageNumber() const { return page_ + 1; }  // 0 when nothing is shown
    int GetZoomPercent() const;                             // 100 without a zoom

    bool FirstPage() { return GoTo(0); }
    bool LastPage() { return GoTo(pageCount_ - 1); }
    bool PreviousPage() { return page_ >= 1 && GoTo(page_ - 1); }
    bool NextPage() { return page_ < pageCount_ - 1 && GoTo(page_ + 1); }
    void ZoomIn();
    void ZoomOut();

    // The labels' texts ("%d/%d" and "%d%%").
    QString PageLabelText() const;
    QString ZoomLabelText() const;
    // The picture of the page as last drawn (null when nothing is drawn).
    const QImage& PageImage() const { return image_; }
    // Hides the viewer's own buttons and labels, for a window that has its own.
    void SetNavigationShown(bool shown);

signals:
    void labelsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool Open(const std::string& path);
    void Close();
    bool GoTo(int page);
    // Rebuilds the zoom list for the page and the viewport, at fit page.
    void ResetZoom();
    void Draw();
    void UpdateLabels();

    std::unique_ptr<pdf::Document> doc_;
    std::string shownPath_;
    int page_ = -1;
    int pageCount_ = -1;
    std::vector<double> zooms_;
    int zoomIndex_ = -1;
    QImage image_;
    QScrollArea* area_;
    QWidget* nav_;
    QLabel* canvas_;
    QLabel* pageLabel_;
    QLabel* zoomLabel_;
};

}  // namespace orvel::ui
