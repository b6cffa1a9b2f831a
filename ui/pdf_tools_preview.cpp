#include "ui/pdf_tools_preview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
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

// Wrong passwords accepted before the viewer gives up on a protected file.
constexpr int kMaxPasswordTries = 3;
// The margin kept around the page at "fit" zooms, on each side.
constexpr int kFitMargin = 17;
// A page larger than this many pixels at the chosen zoom is not drawn (a letter page at the
// top zoom of 8 is 31 million).
constexpr std::size_t kMaxPreviewPixels = std::size_t{1} << 26;
// The fixed zoom factors; the fit-width and fit-height factors of the page join them.
constexpr double kZooms[] = {0.01, 0.05, 0.125, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 1.0,
                             1.25, 1.5,  2,     3,    4,       6,   8};

// The GUI thread's instance of the PDF layer, made on first use and kept for the process.
void EnsureInstance() {
    if (pdf::Instance::Current() == nullptr) {
        static thread_local std::unique_ptr<pdf::Instance> instance;
        instance = std::make_unique<pdf::Instance>();
    }
}

QPushButton* NavButton(const char* text, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setFixedWidth(32);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

CPdfToolsPreview::CPdfToolsPreview(QWidget* parent)
    : QWidget(parent), area_(new QScrollArea(this)), canvas_(new QLabel) {
    canvas_->setAlignment(Qt::AlignCenter);
    canvas_->setStyleSheet(QStringLiteral("background: rgb(128,128,128)"));
    area_->setWidget(canvas_);
    area_->setWidgetResizable(true);
    area_->setAlignment(Qt::AlignCenter);
    area_->setMinimumSize(160, 200);
    pageLabel_ = new QLabel(this);
    zoomLabel_ = new QLabel(this);
    pageLabel_->setObjectName(QStringLiteral("pageLabel"));
    zoomLabel_->setObjectName(QStringLiteral("zoomLabel"));

    nav_ = new QWidget(this);
    auto* nav = new QHBoxLayout(nav_);
    nav->setContentsMargins(0, 0, 0, 0);
    auto add = [&](const char* text, auto action) {
        QPushButton* b = NavButton(text, this);
        connect(b, &QPushButton::clicked, this, [this, action] {
            action(this);
            UpdateLabels();
        });
        nav->addWidget(b);
    };
    add("<<", [](CPdfToolsPreview* p) { p->FirstPage(); });
    add("<", [](CPdfToolsPreview* p) { p->PreviousPage(); });
    nav->addWidget(pageLabel_);
    add(">", [](CPdfToolsPreview* p) { p->NextPage(); });
    add(">>", [](CPdfToolsPreview* p) { p->LastPage(); });
    nav->addStretch(1);
    add("--", [](CPdfToolsPreview* p) { p->ZoomOut(); });
    nav->addWidget(zoomLabel_);
    add("+", [](CPdfToolsPreview* p) { p->ZoomIn(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area_, 1);
    layout->addWidget(nav_);
    UpdateLabels();
}

CPdfToolsPreview::~CPdfToolsPreview() = default;

void CPdfToolsPreview::SetNavigationShown(bool shown) {
    nav_->setVisible(shown);
}

const std::string& CPdfToolsPreview::DefaultPdfPath() {
    static const std::string path = ProgramFile("Default.pdf");
    return path;
}

std::unique_ptr<pdf::Document> OpenPdfInPlace(const std::string& path) {
    EnsureInstance();
    auto doc = pdf::Document::Open(path, [&path](pdf::Document& d) {
        for (int attempt = 0; attempt < kMaxPasswordTries; ++attempt) {
            std::string answer;
            if (!PasswordCallbackInPlace(answer, path))
                return false;
            if (d.requestOpenPermission(answer))
                return true;
        }
        return false;
    });
    CommitPasswordCache(path);
    return doc;
}

bool CPdfToolsPreview::Open(const std::string& path) {
    Close();
    shownPath_ = path;
    try {
        doc_ = OpenPdfInPlace(path);
        pageCount_ = doc_->pageCount();
    } catch (const pdf::Error& e) {
        LogMessage("[preview] cannot open %s: %s", path.c_str(), e.text().c_str());
        Close();
        shownPath_ = path;
        return false;
    }
    page_ = pageCount_ > 0 ? 0 : -1;
    ResetZoom();
    return true;
}

void CPdfToolsPreview::Close() {
    doc_.reset();
    page_ = -1;
    pageCount_ = -1;
    zooms_.clear();
    zoomIndex_ = -1;
    image_ = QImage();
    canvas_->clear();
}

bool CPdfToolsPreview::LoadFileOrDefault(const std::string& path) {
    if (Open(path)) {
        UpdateLabels();
        return true;
    }
    LoadDefault();
    return false;
}

void CPdfToolsPreview::LoadDefault() {
    Open(DefaultPdfPath());
    UpdateLabels();
}

bool CPdfToolsPreview::IsDefaultShown() const {
    return shownPath_ == DefaultPdfPath();
}

bool CPdfToolsPreview::IsShowing(const std::string& path) const {
    return shownPath_ == path;
}

int CPdfToolsPreview::GetZoomPercent() const {
    if (zoomIndex_ < 0 || zoomIndex_ >= int(zooms_.size()))
        return 100;
    return int(zooms_[size_t(zoomIndex_)] * 100);
}

bool CPdfToolsPreview::GoTo(int page) {
    if (pageCount_ < 1 || page == page_ || page < 0 || page >= pageCount_)
        return false;
    page_ = page;
    ResetZoom();
    return true;
}

void CPdfToolsPreview::ZoomIn() {
    if (zoomIndex_ + 1 < int(zooms_.size())) {
        ++zoomIndex_;
        Draw();
    }
}

void CPdfToolsPreview::ZoomOut() {
    if (zoomIndex_ > 0) {
        --zoomIndex_;
        Draw();
    }
}

void CPdfToolsPreview::ResetZoom() {
    zooms_.assign(std::begin(kZooms), std::end(kZooms));
    zoomIndex_ = -1;
    if (doc_ && page_ >= 0) {
        try {
            const pdf::Page page = doc_->page(page_);
            const pdf::FixedRect box =
                pdf::FixedMatrixTransformRect(page.flippedMatrix(), page.cropBox());
            const double w = pdf::FixedToDouble(box.right - box.left);
            const double h = pdf::FixedToDouble(box.top - box.bottom);
            const QSize view = area_->viewport()->size();
            const double fitW = (view.width() - 2 * kFitMargin) / std::max(w, 1.0);
            const double fitH = (view.height() - 2 * kFitMargin) / std::max(h, 1.0);
            // Too small a window gives no usable fit factor: the fixed ones stay.
            for (double f : {fitW, fitH}) {
                if (f > 0 && std::find(zooms_.begin(), zooms_.end(), f) == zooms_.end())
                    zooms_.insert(std::upper_bound(zooms_.begin(), zooms_.end(), f), f);
            }
            const double fitPage = std::min(fitW, fitH);
            auto it = std::find(zooms_.begin(), zooms_.end(), fitPage);
            zoomIndex_ = it != zooms_.end() ? int(it - zooms_.begin()) : 7;  // 100 %
        } catch (const pdf::Error& e) {
            LogMessage("[preview] page size: %s", e.text().c_str());
        }
    }
    Draw();
}

void CPdfToolsPreview::Draw() {
    image_ = QImage();
    if (doc_ && page_ >= 0 && zoomIndex_ >= 0) {
        try {
            const pdf::Page page = doc_->page(page_);
            const pdf::FixedMatrix device =
                pdf::PageDeviceMatrix(page, 72.0 * zooms_[size_t(zoomIndex_)]);
            const pdf::RenderLayout layout = pdf::MeasurePage(page, device);
            if (!layout.empty() && std::size_t(layout.width) * layout.height <= kMaxPreviewPixels) {
                QImage image(layout.width, layout.height, QImage::Format_RGB888);
                image.fill(Qt::white);
                pdf::RenderTarget target{image.bits(), layout.width, layout.height,
                                         std::size_t(image.bytesPerLine()),
                                         pdf::RenderColour::kRGB};
                pdf::PageRenderer(*doc_).Render(page, device, target);
                image_ = image;
            }
        } catch (const pdf::Error& e) {
            LogMessage("[preview] drawing: %s", e.text().c_str());
        }
    }
    canvas_->setPixmap(image_.isNull() ? QPixmap() : QPixmap::fromImage(image_));
    UpdateLabels();
}

QString CPdfToolsPreview::PageLabelText() const {
    return QStringLiteral("%1/%2").arg(GetCurrentPageNumber()).arg(pageCount_);
}

QString CPdfToolsPreview::ZoomLabelText() const {
    return QStringLiteral("%1%").arg(GetZoomPercent());
}

void CPdfToolsPreview::UpdateLabels() {
    pageLabel_->setText(PageLabelText());
    zoomLabel_->setText(ZoomLabelText());
    emit labelsChanged();
}

void CPdfToolsPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (doc_)
        ResetZoom();
}

}  // namespace orvel::ui
