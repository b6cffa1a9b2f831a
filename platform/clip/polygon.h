// Polygons and the boolean operations on them that the clipping code uses.
//
// A polygon is a list of contours; each contour is a closed ring of vertices
// (the last vertex connects back to the first and is not repeated) with a
// flag that marks it as a hole. Coordinates are doubles; the model fills
// them with whole twips or whole 16.16 units.
//
// ClipPolygons runs on Clipper. Its results are normalised so that callers
// can tell "nothing changed" by plain comparison: a result contour that is
// the same ring as a contour of the inputs (read from any vertex, in either
// direction) is returned with that input contour's vertices exactly as they
// were given, and such contours come first, in the inputs' order (subject
// before clip). The remaining contours follow in a fixed order. Hole flags
// always tell the result's own nesting, so an input ring that lies inside
// another without its hole flag set comes back flagged.
#pragma once

#include <cstddef>
#include <vector>

namespace orvel::clip {

struct Vertex {
    double x = 0;
    double y = 0;
    friend bool operator==(const Vertex&, const Vertex&) = default;
};

struct Contour {
    bool hole = false;
    std::vector<Vertex> vertices;
    friend bool operator==(const Contour&, const Contour&) = default;
};

struct Polygon {
    std::vector<Contour> contours;
    bool empty() const { return contours.empty(); }
    std::size_t vertexCount() const;
    friend bool operator==(const Polygon&, const Polygon&) = default;
};

enum class ClipOperation { kDifference, kIntersection, kExclusiveOr, kUnion };

// How the inside of a polygon is decided. Contours with the hole flag are
// not treated specially: the fill rule alone decides (even-odd is the
// classic polygon clipper's rule, and the default).
enum class FillRule { kEvenOdd, kNonZero };

// Coordinates are kept to 1/kPrecision of a unit inside the clipper;
// inputs must lie within +/- kMaxCoordinate.
inline constexpr double kPrecision = 256.0;
inline constexpr double kMaxCoordinate = 1e12;

// subject <op> clip. Throws std::invalid_argument for a coordinate that is
// not finite or beyond kMaxCoordinate.
Polygon ClipPolygons(ClipOperation op, const Polygon& subject, const Polygon& clip,
                     FillRule rule = FillRule::kEvenOdd);

// True when both contours are the same ring: the same number of vertices
// and the same vertices in cyclic order, from any start, forwards or
// backwards (exact comparison).
bool SameRing(const Contour& a, const Contour& b);

// Same contour count, and contour i of each has the same hole flag and is
// the same ring as its counterpart.
bool SameShape(const Polygon& a, const Polygon& b);

// The area the polygon covers under the fill rule (overlaps counted once).
double CoveredArea(const Polygon& polygon, FillRule rule = FillRule::kEvenOdd);

// Signed area of one ring by the shoelace formula (positive when the ring
// runs counter-clockwise in a y-up system).
double SignedArea(const Contour& contour);

}  // namespace orvel::clip
