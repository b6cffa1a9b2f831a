// Paths, painting and clipping: the element lists of the drawing records turned into PDF
// path objects on the current page, with a graphic state made from the pen, the brush and
// the raster operation, and clipped by the state's clip. Curves (draw_curves.cpp), images
// (draw_bitmaps.cpp) and text reuse the transformation, the painter and the clip.
#pragma once
#include <cstdint>
#include <vector>

#include "helper/drawing_state.h"
#include "helper/path_elements.h"
#include "helper/playback_context.h"

namespace orvel::helper {

// Paint operation bits (those of the PDF layer): 0 is an invisible path.
enum : int { kPaintStroke = 1, kPaintNonZero = 2, kPaintEvenOdd = 4 };

// Logical (device = false: the state's combined transform first) or device coordinates to
// 16.16 page coordinates; elements already in page space are left alone.
void TransformElementToPage(EMFPlaybackContext& ctx, PathElement& e, bool device);
void TransformPathToPage(EMFPlaybackContext& ctx, PathElementArray& path, bool device);

// Move to (right, top), lines to (left, top), (left, bottom), (right, bottom), close; the
// other way round when the state draws arcs clockwise.
void AddRectangleToPath(const EMFDCState& s, PathElementArray& path, int32_t left, int32_t top,
                        int32_t right, int32_t bottom);

// Inside a path bracket the elements go to the state's path; outside the path is painted
// (stroked with the pen unless it is PS_NULL, filled unless `filled` is false or the brush
// is hollow).
void DrawOrAppendPath(EMFPlaybackContext& ctx, PathElementArray& path, bool filled,
                      const DeviceBounds& bounds);
// One path object with the given paint operation; `path` is in page space.
void PaintPath(EMFPlaybackContext& ctx, int paintOp, const PathElementArray& path,
               const DeviceBounds& bounds);

// The pen's width in PDF points.
double PenWidthOnPage(EMFPlaybackContext& ctx);

// Rebuilds the state's clip from its two clip lists.
void RebuildClip(EMFDCState& s);

// The clip records and the path bracket; each reads only what its caller checked is there.
void IntersectClipWithRect(EMFPlaybackContext& ctx, int32_t left, int32_t top, int32_t right,
                           int32_t bottom);
void SelectClipPath(EMFPlaybackContext& ctx, int32_t mode);
void SetMetaRegion(EMFPlaybackContext& ctx);
// Rectangles in device units (left, top, right, bottom); mode as RGN_AND .. RGN_COPY.
struct DeviceRect {
    int32_t left, top, right, bottom;
};
void ExtSelectClipRegion(EMFPlaybackContext& ctx, int32_t mode, const std::vector<DeviceRect>& rects,
                         bool hasRegion);

}  // namespace orvel::helper
