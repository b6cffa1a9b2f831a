// Path elements as the drawing records build them: up to three points and a segment code
// (the PDF path operators), with a flag that tells whether the points are already 16.16
// page coordinates. A state's current path and its clip paths are always in page space;
// the temporary paths of one record are in logical or device units until they are painted.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace orvel::helper {

enum PathCode : int32_t {
    kMoveTo = 0,
    kLineTo = 1,
    kCurveTo = 2,  // control point 1, control point 2, end point
    kClose = 6,
};

struct PathPoint {
    int32_t x = 0, y = 0;
    bool operator==(const PathPoint&) const = default;
};

struct PathElement {
    std::array<PathPoint, 3> points{};
    int32_t code = kMoveTo;
    bool inPageSpace = false;
    bool operator==(const PathElement&) const = default;
};

using PathElementArray = std::vector<PathElement>;

inline PathElement MakeElement(int32_t code, PathPoint p, bool inPageSpace = false) {
    PathElement e;
    e.code = code;
    e.points[0] = p;
    e.inPageSpace = inPageSpace;
    return e;
}
inline PathElement MakeCurve(PathPoint c1, PathPoint c2, PathPoint end, bool inPageSpace = false) {
    PathElement e;
    e.code = kCurveTo;
    e.points = {c1, c2, end};
    e.inPageSpace = inPageSpace;
    return e;
}
inline PathElement MakeClose() {
    PathElement e;
    e.code = kClose;
    return e;
}

// The point a segment ends on (the end point of a curve, the point of a move or line).
inline PathPoint EndPoint(const PathElement& e) {
    return e.code == kCurveTo ? e.points[2] : e.points[0];
}

}  // namespace orvel::helper
