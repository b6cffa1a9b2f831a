// The geometry of the device-context emulation: map modes and the window-to-viewport
// transform, elliptic arcs as Bezier pieces, and path flattening. Pure functions on a
// state or an element list; the record handlers (draw_paths.h) call them.
#pragma once
#include <cstdint>

#include "helper/path_elements.h"
#include "helper/playback_context.h"
#include "helper/xform.h"

namespace orvel::helper {

// Add 0.5 and truncate toward zero, held inside the 32-bit range.
int32_t RoundToInt(double v);
// Truncate toward zero, held inside the 32-bit range.
int32_t TruncToInt(double v);
// a x b / c rounded to the nearest integer (0 for c = 0).
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The reference device of a page: pixels and millimetres (EMF header).
struct DeviceSize {
    int32_t widthPx = 0, heightPx = 0, widthMm = 0, heightMm = 0;
};
DeviceSize DeviceSizeOf(const EMFPlaybackContext& ctx);

// Window-to-viewport transform, and the world transform followed by it.
XForm MappingTransform(const EMFDCState& s);
XForm CombinedTransform(const EMFDCState& s);

void SetMapMode(EMFDCState& s, int32_t mode, const DeviceSize& device);
void SetWindowExt(EMFDCState& s, int32_t cx, int32_t cy, const DeviceSize& device);
void SetViewportExt(EMFDCState& s, int32_t cx, int32_t cy, const DeviceSize& device);
void ScaleWindowExt(EMFDCState& s, int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom,
                    const DeviceSize& device);
void ScaleViewportExt(EMFDCState& s, int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom,
                      const DeviceSize& device);
void AdjustIsotropicExtents(EMFDCState& s, const DeviceSize& device);

// Arcs. The elements hold device coordinates (the state's combined transform applied,
// rounded) and are not in page space yet.
enum class ArcKind { ArcTo = -1, Open = 0, Chord = 1, Pie = 2 };
struct ArcBox {
    double left, top, right, bottom;
};
void ArcToBeziers(PathElementArray& out, const EMFDCState& s, ArcBox box, PathPoint start,
                  PathPoint end, ArcKind kind);
// Start mode: 0 none, 2 a line to the piece's start, 6 a move to it.
void AddArcPiece(PathElementArray& out, const XForm& combined, ArcBox box, double a, double b,
                 int startMode);
// The outline of a rectangle with elliptic corners (cw x ch), eight elements and a close.
void RoundRectToBeziers(PathElementArray& out, const EMFDCState& s, int32_t left, int32_t top,
                        int32_t right, int32_t bottom, int32_t cw, int32_t ch);

// Curves replaced by lines within half a point; input and output in page space.
PathElementArray FlattenPath(const PathElementArray& path);
// The outline of a flattened path stroked with the state's pen (widthOnPage in 16.16 page
// units): caps, joins and the miter limit as the pen has them. A cosmetic extended pen
// leaves the path as it is.
PathElementArray WidenPath(const PathElementArray& flattened, const EMFDCState& s,
                           int32_t widthOnPage);

}  // namespace orvel::helper
