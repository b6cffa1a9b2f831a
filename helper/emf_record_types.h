// The EMF record types the handlers play or name (decimal, as the EMF format numbers
// them). One list for the state, drawing and text handlers.
#pragma once
#include <cstdint>

namespace orvel::helper::emr {

// An unnamed enum of uint32_t, so each constant compares directly with EmfRecord::type() with no
// cast. The numbers are not contiguous: 16, 23, 26, 29 and 48 to 53 have no constant, so a switch
// over these values reaches its default for those types.
enum : uint32_t {
    kHeader = 1, kPolyBezier = 2, kPolygon = 3, kPolyline = 4, kPolyBezierTo = 5,
    kPolylineTo = 6, kPolyPolyline = 7, kPolyPolygon = 8, kSetWindowExtEx = 9,
    kSetWindowOrgEx = 10, kSetViewportExtEx = 11, kSetViewportOrgEx = 12, kSetBrushOrgEx = 13,
    kEof = 14, kSetPixelV = 15, kSetMapMode = 17, kSetBkMode = 18, kSetPolyFillMode = 19,
    kSetRop2 = 20, kSetStretchBltMode = 21, kSetTextAlign = 22, kSetTextColor = 24,
    kSetBkColor = 25, kMoveToEx = 27, kSetMetaRgn = 28, kIntersectClipRect = 30,
    kScaleViewportExtEx = 31, kScaleWindowExtEx = 32, kSaveDc = 33, kRestoreDc = 34,
    kSetWorldTransform = 35, kModifyWorldTransform = 36, kSelectObject = 37, kCreatePen = 38,
    kCreateBrushIndirect = 39, kDeleteObject = 40, kAngleArc = 41, kEllipse = 42,
    kRectangle = 43, kRoundRect = 44, kArc = 45, kChord = 46, kPie = 47, kLineTo = 54,
    kArcTo = 55, kPolyDraw = 56, kSetArcDirection = 57, kSetMiterLimit = 58, kBeginPath = 59,
    kEndPath = 60, kCloseFigure = 61, kFillPath = 62, kStrokeAndFillPath = 63,
    kStrokePath = 64, kFlattenPath = 65, kWidenPath = 66, kSelectClipPath = 67,
    // 69 has no constant between kAbortPath and kExtSelectClipRgn; EmfRecordName names that type
    // "error", as it does unknown types.
    kAbortPath = 68, kExtSelectClipRgn = 75, kBitBlt = 76, kStretchBlt = 77, kMaskBlt = 78,
    kPlgBlt = 79, kSetDIBitsToDevice = 80, kStretchDIBits = 81, kExtCreateFontIndirectW = 82,
    kExtTextOutA = 83, kExtTextOutW = 84, kPolyBezier16 = 85, kPolygon16 = 86,
    kPolyline16 = 87, kPolyBezierTo16 = 88, kPolylineTo16 = 89, kPolyPolyline16 = 90,
    kPolyPolygon16 = 91, kPolyDraw16 = 92, kCreateMonoBrush = 93,
    kCreateDibPatternBrushPt = 94, kExtCreatePen = 95, kPolyTextOutA = 96, kPolyTextOutW = 97,
    // Above 99, only 108, 114, 116 and 119 have constants; every other number in that range is
    // left unnamed.
    kSetIcmMode = 98, kCreateColorSpace = 99, kSmallTextOut = 108, kAlphaBlend = 114,
    kTransparentBlt = 116, kSetLinkedUfis = 119,
};

}  // namespace orvel::helper::emr
