// The arithmetic of the PDF preview, apart from any window: the zoom list with its "fit"
// entries, where the page sits on the scrollable canvas, and where a scroll bar moves.
//
//   PreviewZoomList zooms;
//   zooms.Build(612, 792, QSize(400, 500));   // letter page, 400 x 500 client
//   zooms.index();                            // 6: fit page (fit height here)
//   PreviewCanvas canvas = LayOutPreview(zooms.current(), pagePixels, client);
//   int x = ScrollPosition(ScrollCode::kPageDown, x, client.width(), canvas.width, 0);
#pragma once

#include <QPoint>
#include <QSize>
#include <vector>

namespace orvel::ui {

// One entry of the zoom list. factor 1.0 maps one PDF unit to one pixel.
struct ZoomDesc {
    double factor = 1.0;
    bool fitsWidth = false;   // at this zoom the whole page width is visible
    bool fitsHeight = false;  // ... and the whole page height
    friend bool operator==(const ZoomDesc&, const ZoomDesc&) = default;
};

// The fixed factors from 1 % to 800 % joined by the page's fit-width and fit-height factors
// for the client size, ascending.
class PreviewZoomList {
public:
    // The margin kept around the page at the fit factors, on each side.
    static constexpr int kFitMargin = 17;

    // Rebuilds the list for a page of pageWidth x pageHeight PDF units (after its rotation)
    // and the client size, and selects the fit-page entry. A page size of 0 gives the fixed
    // factors only, at the first entry. A client too small for the margins gives no fit
    // factor in that direction (it would be zero or below); when that was the fit-page
    // factor, the first entry is selected.
    void Build(double pageWidth, double pageHeight, QSize client);
    // Inserts before the first greater factor; an equal factor already there is kept.
    void Add(ZoomDesc zoom);

    // Move by one entry; false (nothing changes) at either end.
    bool ZoomIn();
    bool ZoomOut();
    // Selects an entry directly; false when outside the list.
    bool Select(int index);

    // No current entry; the list is kept.
    void Deselect() { index_ = -1; }
    const std::vector<ZoomDesc>& entries() const { return entries_; }
    int index() const { return index_; }  // -1 when there is no current entry
    bool HasCurrent() const { return index_ >= 0 && index_ < int(entries_.size()); }
    // The current entry; factor 1 without one.
    ZoomDesc current() const { return HasCurrent() ? entries_[size_t(index_)] : ZoomDesc{}; }

private:
    std::vector<ZoomDesc> entries_;
    int index_ = -1;
};

// The page on its scrollable canvas: the canvas is the client, grown to the page plus the
// margins in a direction the current zoom does not fit; the page is centred on it.
struct PreviewCanvas {
    int width = 0;
    int height = 0;
    QPoint pageOffset;  // the page's top-left corner on the canvas
};
PreviewCanvas LayOutPreview(const ZoomDesc& zoom, QSize pagePixels, QSize client);

// What the user did to a scroll bar.
enum class ScrollCode { kLineUp, kLineDown, kPageUp, kPageDown, kThumbTrack, kOther };

// The new position from the current one: lines move 20 pixels, pages the client size less
// 20, never beyond 0 .. canvas - client; the thumb goes where it was dragged.
int ScrollPosition(ScrollCode code, int position, int client, int canvas, int thumb);

}  // namespace orvel::ui
