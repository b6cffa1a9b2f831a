// The clip paths of one clip pass as polygons, each made once, with the bounds of every
// contour, so that a shape is intersected only with the contours that come near it.
//
//   ClipPolygons clips(&state);
//   const ClipPolygons::Entry* clip = clips.Get(clip_path);
//   clip::Polygon scratch;
//   const clip::Polygon* with = clip->ClipFor(subject_bounds, &scratch);  // null: nothing
//
// A subject that no contour comes near (by more than the clipper's rounding) is clipped
// away without the clipper. A contour whose bounds stay clear of the subject's changes the
// winding of no point inside the subject, so the intersection with the nearby contours
// covers exactly what the intersection with the whole clip covers; the clipper may then
// keep or drop a different point in the middle of a straight edge, so clips of up to
// kWholeClipContours contours are used whole, as they always were. A clip of thousands
// of sub-paths (a page's clip made of every glyph outline or every cell of a pattern)
// then costs each shape only the few contours around it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/clip/polygon.h"

namespace orvel::model {
class PDFClipContainer;
class PDFDocumentState;
class PDFObject;
}  // namespace orvel::model

namespace orvel::engine {

// An axis-parallel box in polygon units; empty when lo > hi.
struct PolygonBounds {
    double left = 0;
    double top = 0;
    double right = -1;
    double bottom = -1;

    bool IsEmpty() const { return left > right || top > bottom; }
    // Whether the boxes come within `margin` of each other (touching counts).
    bool Near(const PolygonBounds& other, double margin) const;
    static PolygonBounds Of(const clip::Contour& contour);
    static PolygonBounds Of(const clip::Polygon& polygon);
};

class ClipPolygons {
public:
    // A clip path of up to this many contours is always used whole, exactly as it is.
    static constexpr std::size_t kWholeClipContours = 128;
    // Contours looked at (a box test each) that count as much work as one vertex clipped.
    static constexpr std::int64_t kContoursPerWorkUnit = 32;
    // A clip of many contours costs each vertex more: one unit more per this many contours
    // (measured: a subject under 3,000 squares takes about 60 ms, 12,000 vertices).
    static constexpr std::int64_t kContoursPerSweepUnit = 64;

    struct Entry {
        // The entry of a polygon (ok when it has a contour).
        static Entry Of(clip::Polygon polygon);
        // False when the clip path is no shape or has no polygon: it clips nothing.
        bool ok = false;
        clip::Polygon polygon;
        std::vector<PolygonBounds> contour_bounds;
        // What a subject within `subject` is intersected with: null when no contour comes
        // near it (the intersection is empty), the whole polygon when every contour does or
        // when it has no more than kWholeClipContours, else the near contours (in their
        // order), put into `scratch`.
        const clip::Polygon* ClipFor(const PolygonBounds& subject, clip::Polygon* scratch) const;
        // Adds the work of clipping a subject within `subject`: the contours looked at, the
        // vertices handed to the clipper and their sweep past the other contours (see
        // kContoursPerWorkUnit and kContoursPerSweepUnit).
        void CountWork(const PolygonBounds& subject, std::int64_t* work) const;
    };

    // `state` receives the events of making the polygons (one failed clip path counts as
    // often as it is asked for, as if it were made each time); may be null.
    explicit ClipPolygons(model::PDFDocumentState* state) : state_(state) {}
    ClipPolygons(const ClipPolygons&) = delete;
    ClipPolygons& operator=(const ClipPolygons&) = delete;

    // Keeps a container alive while its paths are known here, so that no other object
    // takes a freed path's address during the pass.
    void Keep(const std::shared_ptr<model::PDFClipContainer>& container);
    // The polygon of a clip path (a shape, in twips), made on the first request. Later
    // requests count the events of making it again unless `repeat_events` is false.
    const Entry& Get(const model::PDFObject* clip_path, bool repeat_events = true);

private:
    struct Known {
        Entry entry;
        // The statistics' events of making the polygon, repeated on every later request.
        int empty_polygon_events = 0;
    };
    model::PDFDocumentState* state_;
    std::unordered_map<const model::PDFObject*, Known> known_;
    std::unordered_map<const model::PDFClipContainer*, std::shared_ptr<model::PDFClipContainer>>
        kept_;
};

}  // namespace orvel::engine
