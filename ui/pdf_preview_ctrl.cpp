/*
 * Opens a PDF with password retries and shows one page of it in a widget. Open, page moves and
 * resizes go through RecalcLayout, which measures the rotated crop box, rebuilds the zoom list for
 * it and calls Layout; zoom steps call Layout alone. Layout turns the page size into page pixels,
 * a canvas and scroll-bar ranges, and resets scrolling to the origin. paintEvent then asks
 * PageImage for the visible part, which renders only when the page, zoom index or visible
 * rectangle changes and otherwise reuses drawn_. The wrapper class at the end adds the default
 * document, the shown path and label texts.
 */
#include "ui/pdf_preview_ctrl.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/password.h"
#include "core/paths.h"
#include "platform/pdf/document.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/render/page_render.h"

namespace orvel::ui {
namespace {

// Wrong passwords accepted before the preview gives up on a protected file.
constexpr int kMaxPasswordTries = 3;
// A page wider or taller than this many pixels at the chosen zoom is not laid out (a letter
// page at the top zoom of 8 is 6336 pixels tall); only the visible part is ever drawn.
constexpr double kMaxPagePixels = 1 << 20;
// The surroundings of the page.
const QColor kGrey(128, 128, 128);

// The GUI thread's instance of the PDF layer, made on first use and kept for the thread.
void EnsureInstance() {
    // The PDF layer is made only when this thread has no current instance; the thread_local owner
    // keeps it alive for the rest of the thread.
    if (pdf::Instance::Current() == nullptr) {
        static thread_local std::unique_ptr<pdf::Instance> instance;
        instance = std::make_unique<pdf::Instance>();
    }
}

// The crop box after the page's rotation, in PDF units.
pdf::FixedRect FlippedBox(const pdf::Page& page) {
    return pdf::FixedMatrixTransformRect(page.flippedMatrix(), page.cropBox());
}

// Only the h and v offsets are set. PageImage passes negative values to move the visible part's
// corner to pixel (0, 0).
pdf::FixedMatrix Translation(double x, double y) {
    pdf::FixedMatrix m;
    m.h = pdf::FixedFromDouble(x);
    m.v = pdf::FixedFromDouble(y);
    return m;
}

// Maps a QAbstractSlider action to the ScrollCode that ScrollTo passes on; any other action, such
// as a jump to the minimum or maximum, becomes kOther.
ScrollCode CodeOf(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            return ScrollCode::kLineUp;
        case QAbstractSlider::SliderSingleStepAdd:
            return ScrollCode::kLineDown;
        case QAbstractSlider::SliderPageStepSub:
            return ScrollCode::kPageUp;
        case QAbstractSlider::SliderPageStepAdd:
            return ScrollCode::kPageDown;
        case QAbstractSlider::SliderMove:
            return ScrollCode::kThumbTrack;
        default:
            return ScrollCode::kOther;
    }
}

}  // namespace

std::unique_ptr<pdf::Document> OpenPdfAsking(const std::string& path,
                                             const PreviewPasswordCallback& callback) {
    EnsureInstance();
    // The lambda runs inside Document::Open and decides whether the protected document may be
    // opened; returning false makes the open fail, which per the header ends in a thrown
    // pdf::Error.
    return pdf::Document::Open(path, [&](pdf::Document& doc) {
        if (!callback)
            return false;
        // Each try asks the callback for a password, and a false return means the user gave none,
        // which stops at once. Three wrong passwords end the loop with attempt at 3.
        for (int attempt = 0; attempt < kMaxPasswordTries; ++attempt) {
            std::string answer;
            if (!callback(answer, path))
                return false;
            try {
                if (doc.requestOpenPermission(answer))
                    return true;
            } catch (const pdf::Error&) {
                return false;
            }
        }
        // After the last refused try, the callback receives the text ERROR so it can report the
        // failure; its return value is ignored.
        std::string error = "ERROR";
        callback(error, path);
        return false;
    });
}

std::unique_ptr<pdf::Document> OpenPdfInPlace(const std::string& path) {
    auto doc = OpenPdfAsking(path, PasswordCallbackInPlace);
    // This is reached only when OpenPdfAsking did not throw, so the cache is committed only after
    // a successful open.
    CommitPasswordCache(path);
    return doc;
}

PDFPreviewCtrl::PDFPreviewCtrl(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted: no background erase before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PDFPreviewCtrl::~PDFPreviewCtrl() = default;

bool PDFPreviewCtrl::Open(const std::string& path, int page) {
    // Closing first drops the old document and resets every layout value, so a failed open leaves
    // nothing of the previous file on screen.
    Close();
    try {
        document_ = OpenPdfAsking(path, passwordCallback_);
        pageCount_ = document_->pageCount();
    } catch (const pdf::Error& e) {
        LogMessage("[preview] cannot open %s: %s", path.c_str(), e.text().c_str());
        // Closing again drops a document that opened before pageCount threw, and emits changed for
        // the closed state.
        Close();
        return false;
    }
    // Defaults to the first page, or -1 for a document without pages. page is 1-based: on a
    // 10-page file, Open(path, 3) shows index 2, while Open(path, 0) or Open(path, 11) keeps index
    // 0.
    currentPage_ = pageCount_ > 0 ? 0 : -1;
    if (page > 0 && page <= pageCount_)
        currentPage_ = page - 1;
    RecalcLayout();
    return true;
}

void PDFPreviewCtrl::Close() {
    document_.reset();
    currentPage_ = -1;
    pageCount_ = -1;
    zooms_.Deselect();  // the list itself is kept
    pageWidth_ = pageHeight_ = 0;
    pagePixels_ = {};
    canvas_ = {};
    scroll_ = {};
    drawn_ = {};
    update();
    emit changed();
}

bool PDFPreviewCtrl::FirstPage() {
    // With no pages, GoTo(-1) changes nothing when currentPage_ is already -1, and returns false.
    return GoTo(pageCount_ < 1 ? -1 : 0);
}

bool PDFPreviewCtrl::LastPage() {
    return GoTo(pageCount_ < 1 ? -1 : pageCount_ - 1);
}

bool PDFPreviewCtrl::PreviousPage() {
    if (pageCount_ < 1)
        return GoTo(-1);
    // The short-circuit stops at the first page, so PreviousPage at index 0 returns false without
    // a relayout.
    return currentPage_ >= 1 && GoTo(currentPage_ - 1);
}

bool PDFPreviewCtrl::NextPage() {
    if (pageCount_ < 1)
        return GoTo(-1);
    return currentPage_ < pageCount_ - 1 && GoTo(currentPage_ + 1);
}

bool PDFPreviewCtrl::GoTo(int page) {
    // Returning early for the same page avoids a zoom rebuild, which would reset the zoom to fit
    // page.
    if (page == currentPage_)
        return false;
    currentPage_ = page;
    RecalcLayout();
    return true;
}

void PDFPreviewCtrl::ZoomIn() {
    // ZoomIn returns false at the end of the list, so only a real step lays the page out again,
    // which also resets scrolling to the origin.
    if (zooms_.ZoomIn()) {
        Layout();
        update();
        emit changed();
    }
}

void PDFPreviewCtrl::ZoomOut() {
    if (zooms_.ZoomOut()) {
        Layout();
        update();
        emit changed();
    }
}

bool PDFPreviewCtrl::GetZoom(double* factor) const {
    if (!zooms_.HasCurrent())
        return false;
    *factor = zooms_.current().factor;
    return true;
}

void PDFPreviewCtrl::SetScrollBars(QScrollBar* horizontal, QScrollBar* vertical) {
    // The old bars are disconnected first so their actions no longer reach this control; the
    // QPointer gives null for a bar that is already destroyed.
    for (QScrollBar* old : {hScrollBar_.data(), vScrollBar_.data()})
        if (old)
            disconnect(old, nullptr, this, nullptr);
    hScrollBar_ = horizontal;
    vScrollBar_ = vertical;
    for (QScrollBar* bar : {horizontal, vertical}) {
        if (!bar)
            continue;
        bar->setEnabled(false);
        bar->setSingleStep(20);
        const bool isH = bar == horizontal;
        // When actionTriggered fires, sliderPosition already holds the position the action would
        // give, and it is passed to ScrollTo as thumb.
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar, isH](int action) {
            // The bar has moved its slider by its own rule already; ours replaces it.
            ScrollTo(bar, CodeOf(action), bar->sliderPosition(), isH);
        });
    }
}

void PDFPreviewCtrl::OnHScroll(ScrollCode code, int thumb) {
    ScrollTo(hScrollBar_, code, thumb, true);
}

void PDFPreviewCtrl::OnVScroll(ScrollCode code, int thumb) {
    ScrollTo(vScrollBar_, code, thumb, false);
}

void PDFPreviewCtrl::ScrollTo(QScrollBar* bar, ScrollCode code, int thumb, bool horizontal) {
    if (!bar)
        return;
    // position refers into scroll_, so the new value lands in scroll_ directly and PageRect moves
    // the page by it on the next paint.
    int& position = horizontal ? scroll_.rx() : scroll_.ry();
    const int client = horizontal ? width() : height();
    const int canvas = horizontal ? canvas_.width : canvas_.height;
    position = ScrollPosition(code, position, client, canvas, thumb);
    bar->setSliderPosition(position);
    update();
}

void PDFPreviewCtrl::RecalcLayout() {
    // Without a page size, the zoom list keeps its old entries and Layout is skipped, but the
    // repaint and the changed signal still happen.
    if (UpdatePageSize()) {
        // The list is rebuilt from the page and widget sizes, which per the header selects fit
        // page, so a page change or resize discards a zoom the user chose.
        zooms_.Build(pageWidth_, pageHeight_, size());
        Layout();
    }
    update();
    emit changed();
}

bool PDFPreviewCtrl::UpdatePageSize() {
    // The size is zeroed first so that a failure leaves 0 by 0 rather than the previous page's
    // size.
    pageWidth_ = pageHeight_ = 0;
    if (!document_ || currentPage_ < 0)
        return false;
    try {
        const pdf::FixedRect box = FlippedBox(document_->page(currentPage_));
        pageWidth_ = pdf::FixedToDouble(box.right - box.left);
        pageHeight_ = pdf::FixedToDouble(box.top - box.bottom);
        return true;
    } catch (const pdf::Error& e) {
        LogMessage("[preview] page size: %s", e.text().c_str());
        return false;
    }
}

void PDFPreviewCtrl::Layout() {
    if (!document_ || currentPage_ < 0 || !zooms_.HasCurrent())
        return;
    const double zoom = zooms_.current().factor;
    // The small subtraction stops rounding noise from adding a pixel: 612 PDF units at factor 0.5
    // give 306, and a product such as 306.0000000001 still gives 306 rather than 307.
    const double w = std::ceil(std::abs(pageWidth_) * zoom - 1e-6);
    const double h = std::ceil(std::abs(pageHeight_) * zoom - 1e-6);
    // The negated comparison also rejects a NaN size; an oversized page keeps the previous layout
    // values.
    if (!(w <= kMaxPagePixels && h <= kMaxPagePixels))
        return;
    pagePixels_ = QSize(int(w), int(h));
    canvas_ = LayOutPreview(zooms_.current(), pagePixels_, size());
    scroll_ = {};
    Configure(hScrollBar_, canvas_.width, width());
    Configure(vScrollBar_, canvas_.height, height());
}

void PDFPreviewCtrl::Configure(QScrollBar* bar, int canvas, int client) {
    if (!bar)
        return;
    // The blocker stops setRange and setValue from sending signals back into this control while
    // the bar is reset.
    const QSignalBlocker quiet(bar);
    // The range is the hidden length: a canvas of 1000 in a client of 400 gives 0 to 600, and a
    // canvas smaller than the client gives 0 to 0.
    bar->setRange(0, std::max(canvas - client, 0));
    bar->setPageStep(client);
    bar->setValue(0);
    // Shown disabled, not hidden, when everything is visible.
    bar->setEnabled(client < canvas);
}

QRect PDFPreviewCtrl::PageRect() const {
    if (!document_ || currentPage_ < 0 || pagePixels_.isEmpty())
        return {};
    // The page sits at the canvas offset minus the scroll position, so scrolling right by 50 moves
    // the page 50 pixels left.
    return QRect(canvas_.pageOffset - scroll_, pagePixels_);
}

const QImage& PDFPreviewCtrl::PageImage() const {
    const QRect page = PageRect();
    // visible is the part of the page inside the widget, in page pixels: a page whose left edge is
    // at x -50 gives a visible rectangle starting at x 50.
    const QRect visible = page.intersected(rect()).translated(-page.topLeft());
    if (visible.isEmpty() || !zooms_.HasCurrent()) {
        drawn_ = {};
        return drawn_.image;
    }
    // drawn_ is a one-entry cache keyed by page, zoom index and visible rectangle, so any scroll
    // or resize changes the key and renders again.
    if (drawn_.page == currentPage_ && drawn_.zoomIndex == zooms_.index() &&
        drawn_.visible == visible && !drawn_.image.isNull())
        return drawn_.image;
    // The key is stored before rendering, so a render that throws leaves a null image, and the
    // next paint tries again because a null image never counts as cached.
    drawn_ = {QImage(), currentPage_, zooms_.index(), visible};
    try {
        const pdf::Page pdfPage = document_->page(currentPage_);
        // Pixel (0, 0) of the picture is the visible part's top-left corner.
        const pdf::FixedMatrix shift = Translation(-visible.left(), -visible.top());
        const pdf::FixedMatrix device =
            pdf::PageDeviceMatrix(pdfPage, 72.0 * zooms_.current().factor, &shift);
        QImage image(visible.size(), QImage::Format_RGB888);
        // The white fill gives the page a white background wherever the renderer leaves pixels
        // untouched.
        image.fill(Qt::white);
        // The renderer writes straight into the QImage's pixel memory using its row stride, which
        // can be longer than three bytes times the width.
        const pdf::RenderTarget target{image.bits(), image.width(), image.height(),
                                       std::size_t(image.bytesPerLine()), pdf::RenderColour::kRGB};
        pdf::PageRenderer(*document_).Render(pdfPage, device, target);
        drawn_.image = std::move(image);
    } catch (const pdf::Error& e) {
        LogMessage("[preview] drawing: %s", e.text().c_str());
    }
    return drawn_.image;
}

void PDFPreviewCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect page = PageRect();
    if (page.isEmpty()) {
        p.fillRect(rect(), kGrey);
        return;
    }
    const QImage& image = PageImage();
    if (!image.isNull())
        p.drawImage(page.topLeft() + drawn_.visible.topLeft(), image);
    else
        p.fillRect(page, Qt::white);
    // The surroundings, through a clip that leaves the page alone.
    QRegion outside = QRegion(rect()).subtracted(QRegion(page));
    // Clipping to the outside lets one fill cover everything except the page; the frame and the
    // shadow also lie outside the page.
    p.setClipRegion(outside);
    p.fillRect(rect(), kGrey);
    // The frame sits one pixel outside the page, and a one-pixel pen in drawRect covers one extra
    // pixel on the right and bottom, hence the second adjustment. A page from (10,10) to (109,59)
    // gets frame lines at x 9 and 110 and at y 9 and 60.
    const QRect frame = page.adjusted(-1, -1, 1, 1);
    p.setPen(Qt::black);
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    // The shadow, two pixels along the right and the bottom edge.
    p.fillRect(QRect(QPoint(frame.right() + 1, frame.top() + 4),
                     QPoint(frame.right() + 2, frame.bottom() + 2)),
               Qt::black);
    p.fillRect(QRect(QPoint(frame.left() + 4, frame.bottom() + 1),
                     QPoint(frame.right() + 2, frame.bottom() + 2)),
               Qt::black);
}

void PDFPreviewCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize rebuilds the zoom list, so fit page is recomputed for the new size and scrolling
    // resets.
    RecalcLayout();
}

bool DatalogicsPreviewCtrlWrapper::Open(const std::string& path) {
    // The path is stored before opening, so IsShowing and IsDefaultShown report the last requested
    // path even when the open fails.
    shownPath_ = path;
    if (!PDFPreviewCtrl::Open(path, 1))
        return false;
    // The password cache is committed only after a successful open.
    CommitPasswordCache(path);
    return true;
}

bool DatalogicsPreviewCtrlWrapper::LoadFileOrDefault(const std::string& path) {
    if (Open(path)) {
        FirstPage();
        return true;
    }
    // A file that fails falls back to the default document, but the result still reports the
    // failure.
    if (Open(DefaultPdfPath()))
        FirstPage();
    return false;
}

void DatalogicsPreviewCtrlWrapper::LoadDefault() {
    Open(DefaultPdfPath());
}

const std::string& DatalogicsPreviewCtrlWrapper::DefaultPdfPath() {
    // The path is built on the first call and kept for the life of the program.
    static const std::string path = DataFile("Default.pdf");
    return path;
}

int DatalogicsPreviewCtrlWrapper::GetZoomPercent() const {
    // factor starts at 1.0 so a missing zoom reads as 100; a factor of 0.587 is truncated to 58.
    double factor = 1.0;
    GetZoom(&factor);
    return int(factor * 100);
}

QString DatalogicsPreviewCtrlWrapper::PageLabelText() const {
    // With nothing open, the page number is 0 and the count is -1.
    return QStringLiteral("%1/%2").arg(GetCurrentPageNumber()).arg(GetPageCount());
}

QString DatalogicsPreviewCtrlWrapper::ZoomLabelText() const {
    return QStringLiteral("%1%").arg(GetZoomPercent());
}

void DatalogicsPreviewCtrlWrapper::BindScrollBars(QScrollBar* horizontal, QScrollBar* vertical) {
    SetScrollBars(horizontal, vertical);
    // Binding the bars also installs the in-place password callback, so later opens ask for
    // passwords in place.
    SetPasswordCallback(PasswordCallbackInPlace);
}

}  // namespace orvel::ui
