/*
 * Converts polygons to Clipper's integer paths scaled by kPrecision, runs a boolean operation or a
 * union on them, and converts the result back to doubles. ClipPolygons walks every node of
 * Clipper's result tree, then matches each result contour against the input contours with
 * SameRing, so that a ring that came through unchanged is returned with its original vertices and
 * in input order. Result contours that match no input are sorted by their lowest (y, x) vertex and
 * then by vertex count. SignedArea works on the doubles directly, while CoveredArea goes through a
 * Clipper union so that overlaps count once.
 */
#include "platform/clip/polygon.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

#include <clipper.hpp>

namespace orvel::clip {
namespace {

ClipperLib::cInt ToClipper(double value) {
    // NaN, infinities and magnitudes beyond kMaxCoordinate are rejected before scaling. For
    // example, 1.5 becomes llround(384.0) = 384, while 0.001 becomes llround(0.256) = 0, so any
    // detail finer than 1/256 of a unit is lost.
    if (!std::isfinite(value) || std::fabs(value) > kMaxCoordinate) {
        throw std::invalid_argument("polygon coordinate out of range");
    }
    return static_cast<ClipperLib::cInt>(std::llround(value * kPrecision));
}

ClipperLib::Paths ToPaths(const Polygon& polygon) {
    ClipperLib::Paths paths;
    paths.reserve(polygon.contours.size());
    for (const Contour& contour : polygon.contours) {
        ClipperLib::Path path;
        path.reserve(contour.vertices.size());
        for (const Vertex& v : contour.vertices) {
            path.emplace_back(ToClipper(v.x), ToClipper(v.y));
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

// Dividing by kPrecision turns 384 back into 1.5. Results therefore come back as multiples of
// 1/256 rather than as the input doubles, which is why ClipPolygons restores the matched input
// contours.
Contour FromPath(const ClipperLib::Path& path, bool hole) {
    Contour contour;
    contour.hole = hole;
    contour.vertices.reserve(path.size());
    for (const ClipperLib::IntPoint& p : path) {
        contour.vertices.push_back(
            {static_cast<double>(p.X) / kPrecision, static_cast<double>(p.Y) / kPrecision});
    }
    return contour;
}

ClipperLib::PolyFillType ToFillType(FillRule rule) {
    return rule == FillRule::kNonZero ? ClipperLib::pftNonZero : ClipperLib::pftEvenOdd;
}

// kUnion breaks out of the switch to the final return, and any value outside the four enumerators
// ends up there too.
ClipperLib::ClipType ToClipType(ClipOperation op) {
    switch (op) {
        case ClipOperation::kDifference:
            return ClipperLib::ctDifference;
        case ClipOperation::kIntersection:
            return ClipperLib::ctIntersection;
        case ClipOperation::kExclusiveOr:
            return ClipperLib::ctXor;
        case ClipOperation::kUnion:
            break;
    }
    return ClipperLib::ctUnion;
}

// Adds paths that Clipper accepts; it rejects rings of fewer than three
// distinct points, which enclose nothing anyway.
void AddPaths(ClipperLib::Clipper& clipper, const ClipperLib::Paths& paths,
              ClipperLib::PolyType type) {
    for (const ClipperLib::Path& path : paths) {
        if (path.size() >= 3) {
            clipper.AddPath(path, type, true);
        }
    }
}

// Smallest vertex by (y, x): the sort key of contours that match no input.
std::tuple<double, double, std::size_t> ContourKey(const Contour& c) {
    if (c.vertices.empty()) {
        return {0, 0, 0};
    }
    auto it = std::min_element(c.vertices.begin(), c.vertices.end(), [](auto& a, auto& b) {
        return std::tie(a.y, a.x) < std::tie(b.y, b.x);
    });
    // The vertex count breaks ties between contours that share the same lowest vertex. On a full
    // tie, the stable sort keeps Clipper's order.
    return {it->y, it->x, c.vertices.size()};
}

}  // namespace

std::size_t Polygon::vertexCount() const {
    std::size_t n = 0;
    for (const Contour& c : contours) {
        n += c.vertices.size();
    }
    return n;
}

bool SameRing(const Contour& a, const Contour& b) {
    const std::size_t n = a.vertices.size();
    if (n != b.vertices.size()) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    // Every index of b that equals a's first vertex is tried as a start, because a ring can repeat
    // a vertex. For example, with a = (P,Q,R) and b = (R,Q,P), start 2 fails forwards (b[0]=R
    // against Q) but succeeds backwards (b[1]=Q, then b[0]=R).
    for (std::size_t start = 0; start < n; ++start) {
        if (!(b.vertices[start] == a.vertices[0])) {
            continue;
        }
        bool forward = true;
        bool backward = true;
        // Both directions are checked in one pass, and the loop stops as soon as both have failed.
        for (std::size_t i = 1; i < n && (forward || backward); ++i) {
            forward = forward && b.vertices[(start + i) % n] == a.vertices[i];
            backward = backward && b.vertices[(start + n - i) % n] == a.vertices[i];
        }
        if (forward || backward) {
            return true;
        }
    }
    return false;
}

bool SameShape(const Polygon& a, const Polygon& b) {
    if (a.contours.size() != b.contours.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.contours.size(); ++i) {
        // The comparison pairs contour i with contour i only, so the same contours in a different
        // order do not count as the same shape.
        if (a.contours[i].hole != b.contours[i].hole || !SameRing(a.contours[i], b.contours[i])) {
            return false;
        }
    }
    return true;
}

Polygon ClipPolygons(ClipOperation op, const Polygon& subject, const Polygon& clip, FillRule rule) {
    ClipperLib::Paths subject_paths = ToPaths(subject);
    ClipperLib::Paths clip_paths = ToPaths(clip);

    // Preserving collinear vertices keeps every vertex of a ring that passes through unchanged, so
    // the ring can still match its input in SameRing.
    ClipperLib::Clipper clipper(ClipperLib::ioPreserveCollinear);
    AddPaths(clipper, subject_paths, ClipperLib::ptSubject);
    AddPaths(clipper, clip_paths, ClipperLib::ptClip);
    ClipperLib::PolyTree tree;
    // The same fill rule applies to both the subject and the clip paths.
    if (!clipper.Execute(ToClipType(op), tree, ToFillType(rule), ToFillType(rule))) {
        throw std::runtime_error("polygon clipping failed");
    }

    std::vector<Contour> found;
    // GetFirst and GetNext walk the whole tree depth first, outer contours and holes alike.
    // Nesting survives only as the hole flag, not as parent links.
    for (ClipperLib::PolyNode* node = tree.GetFirst(); node != nullptr; node = node->GetNext()) {
        if (node->Contour.size() >= 3) {
            found.push_back(FromPath(node->Contour, node->IsHole()));
        }
    }

    // Give back input contours that came through unchanged exactly as they
    // were, in the inputs' order.
    std::vector<const Contour*> inputs;
    for (const Contour& c : subject.contours) {
        inputs.push_back(&c);
    }
    for (const Contour& c : clip.contours) {
        inputs.push_back(&c);
    }
    std::vector<bool> used(inputs.size(), false);
    std::vector<std::pair<std::size_t, Contour>> matched;
    std::vector<Contour> rest;
    // Each input can be claimed once, so two identical input rings match two result rings.
    // Matching is exact against the rounded coordinates, so only inputs whose vertices are already
    // multiples of 1/256 (such as whole twips) can match.
    for (Contour& contour : found) {
        bool hit = false;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (!used[i] && SameRing(*inputs[i], contour)) {
                used[i] = true;
                Contour same = *inputs[i];
                // The hole flag comes from the result's nesting, not from the input contour.
                same.hole = contour.hole;
                matched.emplace_back(i, std::move(same));
                hit = true;
                break;
            }
        }
        if (!hit) {
            rest.push_back(std::move(contour));
        }
    }
    // Sorting by input index puts subject contours before clip contours. Indices are unique, so a
    // plain sort is deterministic.
    std::sort(matched.begin(), matched.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::stable_sort(rest.begin(), rest.end(), [](const Contour& a, const Contour& b) {
        return ContourKey(a) < ContourKey(b);
    });

    Polygon result;
    result.contours.reserve(matched.size() + rest.size());
    for (auto& [index, contour] : matched) {
        result.contours.push_back(std::move(contour));
    }
    for (Contour& contour : rest) {
        result.contours.push_back(std::move(contour));
    }
    return result;
}

// The modulo closes the ring. For the unit square (0,0),(1,0),(1,1),(0,1), the terms are 0, 1, 1,
// 0, so twice the area is 2 and the area is 1. Rings of fewer than three vertices give 0.
double SignedArea(const Contour& contour) {
    const std::size_t n = contour.vertices.size();
    double twice = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vertex& a = contour.vertices[i];
        const Vertex& b = contour.vertices[(i + 1) % n];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

double CoveredArea(const Polygon& polygon, FillRule rule) {
    ClipperLib::Clipper clipper;
    AddPaths(clipper, ToPaths(polygon), ClipperLib::ptSubject);
    ClipperLib::Paths solution;
    if (!clipper.Execute(ClipperLib::ctUnion, solution, ToFillType(rule), ToFillType(rule))) {
        throw std::runtime_error("polygon union failed");
    }
    double area = 0;
    for (const ClipperLib::Path& path : solution) {
        // Clipper gives holes the opposite orientation to outer rings, so their negative areas are
        // subtracted from the sum.
        area += ClipperLib::Area(path);
    }
    // Dividing by 256 squared returns to units. For example, a 1 by 1 square is 256 by 256 inside
    // Clipper, and 65536 / 65536 = 1.
    return std::fabs(area) / (kPrecision * kPrecision);
}

}  // namespace orvel::clip
