/*
 * Turns clip paths into polygons once per path pointer, and keeps each contour's bounds next to
 * its polygon. Get makes and caches the entry on the first request. On later requests it replays
 * the empty-polygon events that making it recorded, so statistics match a run that rebuilt the
 * polygon each time. ClipFor picks the whole polygon or only the contours near a subject, and
 * CountWork estimates the cost of that clip. Keep holds containers alive for the pass, because
 * paths are cached by address.
 */
#include "engine/clip_polygons.h"

#include <algorithm>
#include <utility>

#include "model/document_state.h"
#include "model/objects/clip_container.h"
#include "model/objects/shape.h"
#include "model/statistics_keys.h"

namespace orvel::engine {

namespace {

// Contours this far apart cannot meet once the clipper has rounded their vertices (to
// 1/256 of a unit): one twip, many times that.
constexpr double kNearMargin = 1.0;

}  // namespace

bool PolygonBounds::Near(const PolygonBounds& other, double margin) const {
    // The margin widens each side. For example, boxes spanning x 0..10 and 11..20 are near with
    // margin 1, since 11 <= 10 + 1. An empty box is never near anything.
    return !IsEmpty() && !other.IsEmpty() && left <= other.right + margin &&
           other.left <= right + margin && top <= other.bottom + margin &&
           other.top <= bottom + margin;
}

// A contour without vertices keeps the default bounds (right -1 is less than left 0), which count
// as empty.
PolygonBounds PolygonBounds::Of(const clip::Contour& contour) {
    PolygonBounds b;
    bool first = true;
    for (const clip::Vertex& v : contour.vertices) {
        if (first) {
            b = {v.x, v.y, v.x, v.y};
            first = false;
            continue;
        }
        b.left = std::min(b.left, v.x);
        b.top = std::min(b.top, v.y);
        b.right = std::max(b.right, v.x);
        b.bottom = std::max(b.bottom, v.y);
    }
    return b;
}

// Empty contours are skipped. The result is empty only when every contour is.
PolygonBounds PolygonBounds::Of(const clip::Polygon& polygon) {
    PolygonBounds all;
    for (const clip::Contour& c : polygon.contours) {
        const PolygonBounds b = Of(c);
        if (b.IsEmpty())
            continue;
        if (all.IsEmpty()) {
            all = b;
            continue;
        }
        all.left = std::min(all.left, b.left);
        all.top = std::min(all.top, b.top);
        all.right = std::max(all.right, b.right);
        all.bottom = std::max(all.bottom, b.bottom);
    }
    return all;
}

ClipPolygons::Entry ClipPolygons::Entry::Of(clip::Polygon polygon) {
    Entry e;
    e.polygon = std::move(polygon);
    e.ok = !e.polygon.empty();
    // contour_bounds runs parallel to contours, index for index. ClipFor and CountWork index both
    // with the same i.
    e.contour_bounds.reserve(e.polygon.contours.size());
    for (const clip::Contour& c : e.polygon.contours)
        e.contour_bounds.push_back(PolygonBounds::Of(c));
    return e;
}

const clip::Polygon* ClipPolygons::Entry::ClipFor(const PolygonBounds& subject,
                                                  clip::Polygon* scratch) const {
    std::size_t near = 0;
    for (const PolygonBounds& b : contour_bounds)
        near += b.Near(subject, kNearMargin) ? 1 : 0;
    if (near == 0)
        return nullptr;
    // Example: a clip of 500 contours with 3 near the subject yields just those 3 in scratch. A
    // clip of 100 contours is returned whole even with only 3 near, since 100 is within
    // kWholeClipContours.
    if (near == polygon.contours.size() || polygon.contours.size() <= kWholeClipContours)
        return &polygon;
    // Scratch is overwritten on every call that needs it, so a pointer returned earlier into the
    // same scratch changes.
    scratch->contours.clear();
    scratch->contours.reserve(near);
    for (std::size_t i = 0; i < polygon.contours.size(); ++i) {
        if (contour_bounds[i].Near(subject, kNearMargin))
            scratch->contours.push_back(polygon.contours[i]);
    }
    return scratch;
}

// Example: 3000 contours with 12000 vertices, of which 4 contours with 16 vertices are near. The
// box tests add 3000/32 = 93, and clipping adds 16 + 16*4/64 = 17, for 110 in all.
void ClipPolygons::Entry::CountWork(const PolygonBounds& subject, std::int64_t* work) const {
    std::int64_t near = 0;
    std::int64_t near_vertices = 0;
    std::int64_t all_vertices = 0;
    for (std::size_t i = 0; i < polygon.contours.size(); ++i) {
        const auto n = static_cast<std::int64_t>(polygon.contours[i].vertices.size());
        all_vertices += n;
        if (contour_bounds[i].Near(subject, kNearMargin)) {
            ++near;
            near_vertices += n;
        }
    }
    const auto all = static_cast<std::int64_t>(polygon.contours.size());
    *work += all / kContoursPerWorkUnit;
    if (near == 0)
        return;
    const bool whole = near == all || polygon.contours.size() <= kWholeClipContours;
    const std::int64_t contours = whole ? all : near;
    const std::int64_t vertices = whole ? all_vertices : near_vertices;
    // The clipper's sweep meets every contour's edges on the way: its time grows with the
    // vertices and, for many contours, with the vertices times the contours.
    *work += vertices + vertices * contours / kContoursPerSweepUnit;
}

void ClipPolygons::Keep(const std::shared_ptr<model::PDFClipContainer>& container) {
    // try_emplace keeps the first pointer held for a container, so keeping it again changes
    // nothing.
    if (container != nullptr)
        kept_.try_emplace(container.get(), container);
}

const ClipPolygons::Entry& ClipPolygons::Get(const model::PDFObject* clip_path,
                                             bool repeat_events) {
    // A default entry, with ok false, is stored before any check. A null path or a non-shape path
    // is therefore cached as clipping nothing. References into the unordered_map remain valid as
    // it grows.
    const auto [it, added] = known_.try_emplace(clip_path);
    Known& known = it->second;
    if (!added) {
        if (repeat_events && known.empty_polygon_events > 0 && state_ != nullptr)
            state_->statistics.Count(model::events::kEmptyPolygon, known.empty_polygon_events);
        return known.entry;
    }
    if (clip_path == nullptr || clip_path->GetType() != model::kObjectShape)
        return known.entry;
    // The events of making the polygon are measured as the change in the statistic, and stored for
    // replay.
    const int before =
        state_ != nullptr ? state_->statistics.Get(model::events::kEmptyPolygon) : 0;
    clip::Polygon polygon;
    if (static_cast<const model::PDFShape*>(clip_path)->ToPolygon(&polygon, true, false, state_))
        known.entry = Entry::Of(std::move(polygon));
    if (state_ != nullptr)
        known.empty_polygon_events = state_->statistics.Get(model::events::kEmptyPolygon) - before;
    return known.entry;
}

}  // namespace orvel::engine
