/*
 * Computes, as plain arithmetic, the preview's zoom list, where the page sits on its canvas, and
 * scroll bar positions. Build refills the fixed factors, adds the fit factors for the page and
 * client sizes, and selects fit page. LayOutPreview and ScrollPosition then work from the chosen
 * entry and the pixel sizes.
 */
#include "ui/preview_zoom.h"

#include <algorithm>

namespace orvel::ui {
namespace {

// The fixed factors, from 1 % to 800 %.
constexpr double kFixedZooms[] = {0.01, 0.05, 0.125, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 1.0,
                                  1.25, 1.5,  2,     3,    4,       6,   8};
// How far a line step of a scroll bar moves, in pixels; a page step moves the client size
// less this.
constexpr int kScrollLine = 20;

}  // namespace

void PreviewZoomList::Build(double pageWidth, double pageHeight, QSize client) {
    entries_.clear();
    for (double f : kFixedZooms)
        entries_.push_back({f, false, false});
    // The first entry stays selected when there is no usable page size or fit-page factor.
    index_ = 0;
    if (pageWidth <= 0 || pageHeight <= 0)
        return;
    // Header example: a 612 x 792 page in a 400 x 500 client gives fitWidth 366/612 ≈ 0.598 and
    // fitHeight 466/792 ≈ 0.588.
    const double fitWidth = (client.width() - 2 * kFitMargin) / pageWidth;
    const double fitHeight = (client.height() - 2 * kFitMargin) / pageHeight;
    double fitPage;
    // The smaller factor is fit page and shows the whole page, so it gets both flags; the larger
    // factor fits only its own direction. In the example, fit height (0.588) lands at index 6,
    // just below fit width (0.598).
    if (fitWidth > fitHeight) {
        if (fitWidth > 0)
            Add({fitWidth, true, false});
        if (fitHeight > 0)
            Add({fitHeight, true, true});
        fitPage = fitHeight;
    } else {
        if (fitWidth > 0)
            Add({fitWidth, true, true});
        if (fitHeight > 0)
            Add({fitHeight, false, true});
        fitPage = fitWidth;
    }
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [fitPage](const ZoomDesc& z) { return z.factor == fitPage; });
    if (it != entries_.end())
        index_ = int(it - entries_.begin());
}

void PreviewZoomList::Add(ZoomDesc zoom) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // When the factors are equal, the existing entry wins. A fit factor equal to a fixed one
        // therefore finds the fixed entry, whose fit flags are false.
        if (it->factor == zoom.factor)
            return;
        if (it->factor > zoom.factor) {
            entries_.insert(it, zoom);
            return;
        }
    }
    entries_.push_back(zoom);
}

bool PreviewZoomList::ZoomIn() {
    return Select(index_ + 1);
}

bool PreviewZoomList::ZoomOut() {
    // With no current entry (-1), ZoomIn selects the first entry and ZoomOut returns false.
    return index_ > 0 && Select(index_ - 1);
}

bool PreviewZoomList::Select(int index) {
    if (index < 0 || index >= int(entries_.size()))
        return false;
    index_ = index;
    return true;
}

PreviewCanvas LayOutPreview(const ZoomDesc& zoom, QSize pagePixels, QSize client) {
    const int margins = 2 * PreviewZoomList::kFitMargin;
    PreviewCanvas canvas{client.width(), client.height(), {}};
    // Example: a page 800 pixels wide at a zoom that does not fit the width, in a 400-pixel
    // client, gives a canvas 834 wide with the page at x 17.
    if (!zoom.fitsWidth && client.width() < pagePixels.width() + margins)
        canvas.width = pagePixels.width() + margins;
    if (!zoom.fitsHeight && client.height() < pagePixels.height() + margins)
        canvas.height = pagePixels.height() + margins;
    // In a direction that fits, the canvas keeps the client size and the page is centred in it.
    canvas.pageOffset = {(canvas.width - pagePixels.width()) / 2,
                         (canvas.height - pagePixels.height()) / 2};
    return canvas;
}

int ScrollPosition(ScrollCode code, int position, int client, int canvas, int thumb) {
    // A canvas no larger than the client gives a limit of 0, so the position stays at 0.
    const int limit = std::max(canvas - client, 0);
    int next = position;
    switch (code) {
        case ScrollCode::kLineUp:
            next = position - kScrollLine;
            break;
        case ScrollCode::kLineDown:
            next = position + kScrollLine;
            break;
        case ScrollCode::kPageUp:
            // Example: with client 300 and canvas 1000, page down from 650 gives 930, clamped to
            // 700. Page up from 100 gives 0, since 100 < 280.
            next = position < client - kScrollLine ? 0 : position - client + kScrollLine;
            break;
        case ScrollCode::kPageDown:
            next = position + client - kScrollLine;
            break;
        case ScrollCode::kThumbTrack:
            next = thumb;
            break;
        case ScrollCode::kOther:
            // The current position is returned as it is, without clamping.
            return position;
    }
    return std::clamp(next, 0, limit);
}

}  // namespace orvel::ui
