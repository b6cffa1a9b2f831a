// The PDF preview: one page of a PDF drawn by our renderer at a zoom from PreviewZoomList
// (fit page after every open, page change and resize), centred on a grey canvas with a
// frame and a shadow, scrolled by two scroll bars the host owns, with page navigation.
//
//   DatalogicsPreviewCtrlWrapper preview(parent);
//   preview.BindScrollBars(hBar, vBar);                 // also asks passwords in place
//   if (!preview.LoadFileOrDefault("/home/me/a.pdf"))   // else "Default.pdf" is shown
//       ...
//   preview.NextPage();  preview.ZoomIn();
//   label->setText(preview.ZoomLabelText());            // "58%"
//
// Only the visible part of the page is drawn, so memory stays at the window's size at any
// zoom. GUI thread only: the thread's PDF-layer instance is made on first use.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "ui/preview_zoom.h"

namespace orvel::pdf {
class Document;
}

namespace orvel::ui {

// Answers a password question: answer in, the password out; false when none was given.
// Called once more with "ERROR" after the last refused password.
using PreviewPasswordCallback = std::function<bool(std::string& answer, const std::string& path)>;

// Opens a PDF on the GUI thread, asking callback for its password (up to three wrong ones;
// none asked without a callback). Throws pdf::Error when it does not open.
std::unique_ptr<pdf::Document> OpenPdfAsking(const std::string& path,
                                             const PreviewPasswordCallback& callback);
// The same with the in-place password question; a password that opened it is kept for
// later jobs on the file.
std::unique_ptr<pdf::Document> OpenPdfInPlace(const std::string& path);

class PDFPreviewCtrl : public QWidget {
    Q_OBJECT
public:
    explicit PDFPreviewCtrl(QWidget* parent = nullptr);
    ~PDFPreviewCtrl() override;

    // Shows page (1-based; another value keeps the first page) of the file. False, with the
    // control closed, when the file does not open.
    bool Open(const std::string& path, int page);
    void Close();

    // True when the page changed.
    bool FirstPage();
    bool LastPage();
    bool PreviousPage();
    bool NextPage();
    int GetCurrentPage() const { return currentPage_; }  // 0-based, -1 when none
    int GetPageCount() const { return pageCount_; }      // -1 when nothing is open

    void ZoomIn();
    void ZoomOut();
    // The current zoom factor; false without one.
    bool GetZoom(double* factor) const;
    const PreviewZoomList& zooms() const { return zooms_; }

    // The host's scroll bars (not owned); both start disabled.
    void SetScrollBars(QScrollBar* horizontal, QScrollBar* vertical);
    void SetPasswordCallback(PreviewPasswordCallback callback) {
        passwordCallback_ = std::move(callback);
    }
    void OnHScroll(ScrollCode code, int thumb);
    void OnVScroll(ScrollCode code, int thumb);

    // Layout results, in pixels.
    QSize PagePixels() const { return pagePixels_; }
    QSize CanvasSize() const { return {canvas_.width, canvas_.height}; }
    QPoint ScrollPos() const { return scroll_; }
    // The page's rectangle in the control (may reach outside it); empty without a page.
    QRect PageRect() const;
    // The visible part of the page as drawn for the present state (null when none).
    const QImage& PageImage() const;

signals:
    // The page, page count or zoom changed.
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool GoTo(int page);
    // Rebuilds the zoom list at fit page and lays the page out (open, page change, resize).
    void RecalcLayout();
    bool UpdatePageSize();
    void Layout();
    void ScrollTo(QScrollBar* bar, ScrollCode code, int thumb, bool horizontal);
    void Configure(QScrollBar* bar, int canvas, int client);

    std::unique_ptr<pdf::Document> document_;
    int currentPage_ = -1;
    int pageCount_ = -1;
    PreviewZoomList zooms_;
    QPointer<QScrollBar> hScrollBar_;  // the host's; may go first
    QPointer<QScrollBar> vScrollBar_;
    PreviewPasswordCallback passwordCallback_;
    double pageWidth_ = 0;  // PDF units, after the page's rotation
    double pageHeight_ = 0;
    QSize pagePixels_;
    PreviewCanvas canvas_;
    QPoint scroll_;

    // The last drawing of the visible part and what it was drawn for.
    struct Drawn {
        QImage image;
        int page = -1;
        int zoomIndex = -1;
        QRect visible;  // in page pixels
    };
    mutable Drawn drawn_;
};

// The program's file handling on top: UTF-8 paths, the default document "Default.pdf" in
// the program folder, which path is shown, and the label values.
class DatalogicsPreviewCtrlWrapper : public PDFPreviewCtrl {
public:
    using PDFPreviewCtrl::PDFPreviewCtrl;

    // Stores the path as shown (also when the open fails) and opens its first page; a
    // password typed for it is kept for later jobs on the file.
    bool Open(const std::string& path);
    // Shows the file's first page; otherwise shows the default document and returns false.
    bool LoadFileOrDefault(const std::string& path);
    void LoadDefault();
    // Exact comparison of the path last given with the default path or with path.
    bool IsDefaultShown() const { return shownPath_ == DefaultPdfPath(); }
    bool IsShowing(const std::string& path) const { return shownPath_ == path; }
    static const std::string& DefaultPdfPath();

    int GetZoomPercent() const;  // truncated; 100 without a zoom
    int GetCurrentPageNumber() const { return GetCurrentPage() + 1; }
    // "%d/%d" (nothing open reads "0/-1") and "%d%%".
    QString PageLabelText() const;
    QString ZoomLabelText() const;

    // The host's scroll bars, and the in-place password question.
    void BindScrollBars(QScrollBar* horizontal, QScrollBar* vertical);

private:
    std::string shownPath_;
};

}  // namespace orvel::ui
