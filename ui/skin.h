// The skin's pictures and the two operations every skinned window needs: composing a
// tab's background from the header, body and footer pictures, and cutting the window's
// shape from a picture by a colour key.
//
// Pictures are compiled in from ui/art (SVG sources rendered at build time) and named by
// what they show: SkinPicture("help_hover"), SkinPicture("progress_fill").
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QSize>
#include <QString>

namespace orvel::ui {

// The key colour of window shapes: pixels of this colour are not part of the window.
inline constexpr QRgb kSkinKeyColour = 0xFF00FF;
// The rows at the bottom of a tab's body picture that the footer covers.
inline constexpr int kBodyFooterOverlap = 52;

// The picture ":/skin/<name>.png"; a null pixmap when there is none (callers then draw
// nothing for it, and the window still opens). On a screen that scales, the picture drawn at
// twice the size (device pixel ratio 2): sizes and places are then read in window units
// (LogicalSize), copies and source rectangles in the picture's own pixels.
QPixmap SkinPicture(const QString& name);

// A picture's size in window units.
QSize LogicalSize(const QPixmap& picture);

// A tab's background: the header at the top, the body's top part (all but its last
// kBodyFooterOverlap rows) under it, the footer at the bottom, all at the body's width
// and in the body's pixel ratio. A missing picture leaves its place transparent.
QPixmap ComposeTabBackground(const QPixmap& header, const QPixmap& body, const QPixmap& footer);

// The window's shape from its background, in window units: a window unit is part of it only
// when none of the picture's pixels under it has the key colour (a picture drawn at twice
// the size has four pixels under each unit), so no key pixel is ever shown.
QRegion WindowShape(const QPixmap& background, QRgb key = kSkinKeyColour);

// The region of every pixel whose colour is not key. The alpha channel is ignored, so a
// 32-bit picture whose key pixels are opaque or fully transparent and a 24-bit picture give
// the same region. Built from one-pixel-high rectangles, one per run of non-key pixels.
QRegion CreateRegionFromBitmap(const QImage& image, QRgb key = kSkinKeyColour);

}  // namespace orvel::ui
