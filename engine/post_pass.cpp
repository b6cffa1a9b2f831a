// Page post-passes: clip containers resolved into the objects they clip, image crops, the
// complex-page test, page margins and object counts.
#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

#include "engine/clip_polygons.h"
#include "engine/pdf_document.h"
#include "layout/page_passes.h"
#include "model/objects/clip_container.h"
#include "model/objects/image_record.h"
#include "model/passes/page_model_passes.h"
#include "model/objects/pdf_image.h"
#include "model/objects/shape.h"
#include "model/objects/text_run.h"
#include "model/statistics_keys.h"
#include "platform/image/codec.h"
#include "platform/image/picture_format.h"

namespace orvel::engine {

using model::PDFClipContainer;
using model::PDFImage;
using model::PDFObject;
using model::PDFObjectDomain;
using model::PDFShape;
using model::PDFTextRun;
using model::tRect;

namespace {

// Largest gap, in twips, that CropEdges accepts between a whole-pixel edge and the clip edge it
// stands for before it tries a larger enlargement.
constexpr int kCropTolerance = 10;  // twips

// The overlap test widens a zero-width or zero-height rectangle by one twip.
bool Overlap(const tRect& a, const tRect& b, tRect* out) {
    const tRect x = a.ForOverlapTest();
    const tRect y = b.ForOverlapTest();
    // The intersection takes the larger near edges and the smaller far edges: a = {0,0,100,100}
    // and b = {50,20,200,80} give {50,20,100,80}.
    tRect r{std::max(x.left, y.left), std::max(x.top, y.top), std::min(x.right, y.right),
            std::min(x.bottom, y.bottom)};
    // Rectangles that only touch (left == right) do not overlap, and on false `out` is left
    // unchanged.
    if (r.left >= r.right || r.top >= r.bottom)
        return false;
    if (out != nullptr)
        *out = r;
    return true;
}

// Only a shape has bounds here: a null clip, a non-shape entry such as a domain of text, or a
// shape with empty bounds all give false, so callers skip that clip path.
bool ShapeBounds(const PDFObject* clip, tRect* out) {
    if (clip == nullptr || clip->GetType() != model::kObjectShape)
        return false;
    return static_cast<const PDFShape*>(clip)->GetBounds(out, true) && !out->IsEmpty();
}

// The bounds of the clip paths met during one pass over a page, each worked out once:
// a clip path can run to tens of thousands of segments and hold a thousand runs.
class ClipBoundsCache {
public:
    // try_emplace adds a default entry only the first time a pointer is seen, and the bounds are
    // worked out then; later calls reuse the stored answer, including a failed one. The keys are
    // pointers, so a cache is only meaningful while the page's objects live, which is why
    // ApplyClipContainers makes one per call.
    bool Get(const PDFObject* clip, tRect* out) {
        const auto [it, added] = known_.try_emplace(clip);
        if (added)
            it->second.ok = ShapeBounds(clip, &it->second.bounds);
        *out = it->second.bounds;
        return it->second.ok;
    }

private:
    // The stored result of one ShapeBounds call: whether it succeeded, and the bounds it gave.
    struct Entry {
        bool ok = false;
        tRect bounds;
    };
    std::unordered_map<const PDFObject*, Entry> known_;
};

// A filled rectangle shape over the quad (twips).
std::unique_ptr<PDFShape> RectangleShape(const tRect& r) {
    // The path runs left-top, right-top, right-bottom, left-bottom and closes; quad and bounds are
    // set straight from r so they match the rectangle exactly.
    auto shape = std::make_unique<PDFShape>();
    shape->paint_op = model::kPaintFill;
    shape->AddSegment(model::tPathSegment::TwipsMoveTo(r.left, r.top), true);
    shape->AddSegment(model::tPathSegment::TwipsLineTo(r.right, r.top), true);
    shape->AddSegment(model::tPathSegment::TwipsLineTo(r.right, r.bottom), true);
    shape->AddSegment(model::tPathSegment::TwipsLineTo(r.left, r.bottom), true);
    shape->AddSegment(model::tPathSegment::ClosePath(false), true);
    shape->quad = model::tQuad::FromRect(r);
    shape->bounds = r;
    return shape;
}

// Pixel edges of a crop along one axis: the image spans [lo, hi] twips over n pixels, the
// clip [clo, chi]. Returns the smallest enlargement (1 to 16) whose whole-pixel edges come
// within the tolerance, and the edges in pixels of the enlarged image.
int CropEdges(int lo, int hi, int clo, int chi, int n, int* p0, int* p1) {
    // Worked case: lo = 0, hi = 1000, n = 10, clip 250 to 750. At factor 1 the unit is 100, p0 =
    // floor(2.5) = 2 and p1 = ceil(7.5) = 8, edges at 200 and 800, each 50 away. At factor 2 the
    // unit is 50, p0 = 5 and p1 = 15, edges exactly 250 and 750, so 2 is returned. Callers ensure
    // hi > lo.
    const double span = hi - lo;
    int factor = 1;
    for (; factor <= 16; ++factor) {
        const double pixels = static_cast<double>(n) * factor;
        const double unit = span / pixels;
        *p0 = static_cast<int>(std::floor((clo - lo) / unit));
        *p1 = static_cast<int>(std::ceil((chi - lo) / unit));
        *p0 = std::clamp(*p0, 0, static_cast<int>(pixels));
        *p1 = std::clamp(*p1, *p0, static_cast<int>(pixels));
        // Both edges must fall within the tolerance; one close edge is not enough.
        if (std::abs(lo + *p0 * unit - clo) <= kCropTolerance &&
            std::abs(lo + *p1 * unit - chi) <= kCropTolerance)
            return factor;
    }
    // Nothing lands close enough: the plain pixel edges.
    const double unit = span / n;
    *p0 = std::clamp(static_cast<int>(std::floor((clo - lo) / unit)), 0, n);
    *p1 = std::clamp(static_cast<int>(std::ceil((chi - lo) / unit)), *p0, n);
    return 1;
}

// The twips rectangle as doubles, the form ClipPolygons' work count takes.
PolygonBounds BoundsOf(const tRect& r) {
    return {static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right),
            static_cast<double>(r.bottom)};
}

// The twips box of a shape or an image that the clip pass would cut by polygon clipping;
// false for the objects it does not.
bool ClippedBox(const PDFObject* o, tRect* box) {
    // A shape's box comes from GetBounds and can fail; an image's box is its quad's rectangle and
    // always succeeds; any other object type gives false.
    if (o->GetType() == model::kObjectShape)
        return static_cast<const PDFShape*>(o)->GetBounds(box, true);
    if (o->GetType() == model::kObjectImage) {
        *box = model::GetQuadRect(static_cast<const PDFImage*>(o)->quad);
        return true;
    }
    return false;
}

}  // namespace

// The polygon clipping the page's clip containers ask for, counted without doing it: for
// every shape and image under a clip, the clip paths' contours looked at and the vertices
// the clipper would be given (ClipPolygons::Entry::CountWork). The count stops once past
// `limit`.
std::int64_t PDFDocument::ClipWork(ClipPolygons& clips, std::int64_t limit) {
    // The loop test `work <= limit` stops the scan as soon as the running count passes the limit,
    // so the result is only exact up to the limit; callers only compare it with the limit.
    std::int64_t work = 0;
    for (int i = 0; i < page_->domain.GetCount() && work <= limit; ++i) {
        const PDFObject* o = page_->domain.GetAt(i);
        if (o == nullptr || o->IsRemoved() || o->GetClipContainer() == nullptr)
            continue;
        tRect box;
        if (!ClippedBox(o, &box) || box.IsEmpty())
            continue;
        const std::shared_ptr<PDFClipContainer> container = o->GetClipContainer();
        // The container is handed to `clips` before its paths are looked up, the same order
        // ApplyClipContainers keeps before it clips.
        clips.Keep(container);
        for (int k = 0; k < container->GetCount(); ++k) {
            const PDFObject* path = container->GetAt(k);
            // Only shape entries count; a text clip (a domain) adds no polygon work.
            if (path == nullptr || path->GetType() != model::kObjectShape)
                continue;
            // This `clips` is the object ApplyClipContainers goes on to use for the real clipping.
            const ClipPolygons::Entry& entry = clips.Get(path, false);
            if (entry.ok)
                entry.CountWork(BoundsOf(box), &work);
        }
    }
    return work;
}

// Each output pointer is optional and counts are added to what it already holds, so callers zero
// them first; removed and null objects are skipped.
void PDFDocument::CountPageObjects(const PDFObjectDomain& domain, int* shapes, int* segments,
                                   int* images) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->IsRemoved())
            continue;
        if (o->GetType() == model::kObjectShape) {
            if (shapes != nullptr)
                ++*shapes;
            if (segments != nullptr)
                *segments += static_cast<const PDFShape*>(o)->GetSegmentCount();
        } else if (o->GetType() == model::kObjectImage && images != nullptr) {
            ++*images;
        }
    }
}

void PDFDocument::UpdatePageMargins(int width, int height, tRect* margins,
                                    const tRect* default_margins) {
    // Margins start from the defaults, then ComputePageMargins works over the page's objects
    // within the rectangle 0,0,width,height.
    if (margins == nullptr || default_margins == nullptr)
        return;
    *margins = *default_margins;
    model::ComputePageMargins(page_->domain, tRect{0, 0, width, height}, margins, default_margins);
}

// Text output is never complex. With the clip work over its limit and rasterising on, the page is
// complex whatever it holds. HTML output needs only one shape or image when
// html_page_graphics_as_image_ is set. Otherwise rasterising must be on and a count must reach its
// threshold for a kind that is imported: with complex_image_count_ at 50, a page of 60 images is
// complex only if import_images is set.
bool PDFDocument::IsComplexPage(const PDFObjectDomain& domain, bool clip_work_over_limit) const {
    const model::PDFOutputMode mode = state_.output_mode;
    if (mode == model::kOutputTxt)
        return false;
    if (clip_work_over_limit && complex_page_rasterising_)
        return true;
    int shapes = 0;
    int images = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->IsRemoved())
            continue;
        if (o->GetType() == model::kObjectShape)
            ++shapes;
        else if (o->GetType() == model::kObjectImage)
            ++images;
    }
    if (mode == model::kOutputHtml)
        return html_page_graphics_as_image_ && shapes + images >= 1;
    return complex_page_rasterising_ &&
           ((options_.import_images && images >= complex_image_count_) ||
            (options_.import_paths && shapes >= complex_shape_count_));
}

void PDFDocument::RasterizeComplexPage(int page_index, int width, int height,
                                       const FixedMatrix& rotation, const tRect* default_margins,
                                       tRect* margins) {
    // The no-argument IsComplexPage decides; an ordinary page is left untouched.
    if (!IsComplexPage())
        return;
    Count(model::events::kComplexPage);
    // True only when every live object is a shape or an image, e.g. a page with one text run gives
    // false; the flag is passed to RasterizePage.
    bool graphics_only = true;
    for (int i = 0; i < page_->domain.GetCount(); ++i) {
        const PDFObject* o = page_->domain.GetAt(i);
        if (o != nullptr && !o->IsRemoved() && o->GetType() != model::kObjectShape &&
            o->GetType() != model::kObjectImage)
            graphics_only = false;
    }
    const bool html = state_.output_mode == model::kOutputHtml;
    // The first try uses 96 for HTML output and 300 otherwise; only non-HTML output retries at 150
    // when no picture comes back.
    std::unique_ptr<PDFImage> image =
        RasterizePage(page_index, width, height, rotation, html ? 96 : 300, graphics_only);
    if (image == nullptr && !html)
        image = RasterizePage(page_index, width, height, rotation, 150, graphics_only);
    if (image == nullptr) {
        Count("complex page not drawn");
        return;
    }
    // The picture's rows are stored upright (top row at the top of the page): no mirror.
    image->matrix = pdf::kFixedIdentity;
    image->quad = model::tQuad::FromRect(tRect{0, 0, width, height});
    image->bounds = tRect{0, 0, width, height};
    // The smallest int, below any other object's sequence index.
    image->sequence_index = INT_MIN;
    // The graphics go first and the margins are worked out before the picture is added, so the
    // page-sized picture does not bear on the margins.
    layout::KeepTextOnly(page_->domain);
    UpdatePageMargins(width, height, margins, default_margins);
    const model::PDF_IMAGE_DATA* record = image->GetImageRecord();
    // A picture whose record reports the single colour 0xFFFFFF is dropped; the graphics it
    // replaced are already gone from the domain.
    if (record != nullptr && record->single_colour == 0xFFFFFF)
        return;
    page_->domain.Add(std::move(image));
}

// The i arguments are the image's box and the c arguments the clip's box, all in twips. The same
// image pointer always comes back, its pixels cut where possible.
PDFImage* PDFDocument::CropImageToRect(PDFImage* image, int il, int it, int ir, int ib, int cl,
                                       int ct, int cr, int cb) {
    if (image == nullptr)
        return image;
    // Pulls each quad corner inside the clip box and refreshes the bounds; it runs on every exit
    // past the early return, so the placement is cut even when the pixels could not be.
    const auto clamp_quad = [&] {
        for (auto& p : image->quad.p) {
            p.x = std::clamp(p.x, cl, cr);
            p.y = std::clamp(p.y, ct, cb);
        }
        image->UpdateBoundsFromQuad();
    };
    const auto& q = image->quad.p;
    // Either winding of a rectangle with axis-parallel edges counts; a rotated or skewed quad
    // returns at once, not even clamped.
    const bool axis_parallel =
        (q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y && q[3].x == q[0].x) ||
        (q[0].x == q[1].x && q[1].y == q[2].y && q[2].x == q[3].x && q[3].y == q[0].y);
    model::PDF_IMAGE_DATA* record = image->GetImageRecord();
    if (!axis_parallel || record == nullptr || record->width <= 0 || record->height <= 0 ||
        ir <= il || ib <= it)
        return image;
    Count("image cropped");
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // The clip is first limited to the image box, and each axis gets its own enlargement factor.
    const int fx = CropEdges(il, ir, std::max(cl, il), std::min(cr, ir), record->width, &x0, &x1);
    const int fy = CropEdges(it, ib, std::max(ct, it), std::min(cb, ib), record->height, &y0, &y1);
    if (fx > 1 || fy > 1)
        Count("image enlarged for a crop", std::max(fx, fy));
    // The enlarged picture's size; crop edges that cover all of it mean there is nothing to cut,
    // so only the quad is clamped.
    const int full_w = record->width * fx;
    const int full_h = record->height * fy;
    if (x0 == 0 && y0 == 0 && x1 == full_w && y1 == full_h) {
        clamp_quad();
        return image;
    }
    // Any exception from decoding, resampling or cropping is caught below, after which the quad is
    // still clamped.
    try {
        image::Image picture =
            record->format == model::kPictureDib
                ? image::Image::FromPackedDib(record->bytes)
                : image::Decode(record->bytes,
                                static_cast<image::Format>(
                                    image::PictureFormatToCxImageType(record->format)));
        // Enlarging by whole factors with nearest-neighbour sampling repeats pixels, so the crop
        // edges from CropEdges land on whole pixels without new colours.
        if (fx > 1 || fy > 1)
            picture.Resample(full_w, full_h, image::ResampleMode::kNearest);
        int angle = 0, sx = 0, sy = 0;
        bool mirrored = false;
        model::DecomposeMatrix(image->matrix.a, image->matrix.b, image->matrix.c, image->matrix.d,
                               &angle, &sx, &sy, &mirrored);
        // CropEdges measures from the image box's left and top; under an angle of 180 * 65536 the
        // columns run the other way, so the edges are mirrored: full_w = 20, x0 = 2, x1 = 8 become
        // x0 = 12, x1 = 18.
        if (angle == 180 * 65536) {
            std::swap(x0, x1);
            x0 = full_w - x0;
            x1 = full_w - x1;
        }
        // Rows are mirrored the same way for that angle or a mirrored matrix.
        if (angle == 180 * 65536 || mirrored) {
            std::swap(y0, y1);
            y0 = full_h - y0;
            y1 = full_h - y1;
        }
        picture.Crop(x0, y0, x1, y1);
        // The packed DIB copy serves only to count the cropped picture's colours.
        const std::vector<uint8_t> dib = picture.CopyPackedDib();
        bool black_white = false;
        const bool grey = picture.IsGrey(&black_white);
        const int colours = image::CountDibColors(dib);
        auto bytes = image::EncodeImageToMemory(picture, record->format);
        if (!bytes) {
            Count("image crop not encoded");
            clamp_quad();
            return image;
        }
        // The new record copies the old one but starts with no references and key -1, and takes
        // the cropped bytes and size.
        auto fresh = std::make_shared<model::PDF_IMAGE_DATA>(*record);
        fresh->references = 0;
        fresh->key = -1;
        fresh->bytes = std::move(*bytes);
        fresh->width = picture.Width();
        fresh->height = picture.Height();
        fresh->grey = grey;
        // With one colour, that colour is read from pixel (0,0); a transparent colour other than
        // it is cleared to -1.
        if (colours == 1) {
            fresh->single_colour = static_cast<int>(image::ToColorRef(picture.GetPixelColor(0, 0)));
            if (fresh->transparent_colour != fresh->single_colour)
                fresh->transparent_colour = -1;
        }
        // When no record comes back, the image keeps its old record. Otherwise the reference is
        // added before the old one is released, so if both are the same record its count does not
        // reach zero in between.
        std::shared_ptr<model::PDF_IMAGE_DATA> kept = model::AddImageRecord(state_, fresh);
        if (kept != nullptr) {
            model::ImageRecordAddRef(kept.get());
            model::ImageRecordRelease(record);
            image->SetImageRecord(kept.get());
        }
    } catch (const std::exception&) {
        Count("image crop failed");
    }
    clamp_quad();
    return image;
}

// The rectangle over a cropped image's quad clipped by the image's clip container; null when
// nothing of it is left. A result that differs from the first clip's bounds is counted.
std::unique_ptr<PDFShape> PDFDocument::ReclipCroppedImage(
    const PDFImage& image, const std::shared_ptr<PDFClipContainer>& container, ClipPolygons& clips,
    const tRect& first_area) {
    // The rectangle is given the container only for ClipShapeByContainer and then detached, so the
    // returned shape carries no clip.
    std::unique_ptr<PDFShape> rect = RectangleShape(model::GetQuadRect(image.quad));
    rect->SetClipContainer(container);
    ClipShapeByContainer(rect.get(), container.get(), clips);
    rect->SetClipContainer(nullptr);
    tRect area;
    if (rect->IsRemoved() || !rect->GetBounds(&area, true) || area.IsEmpty())
        return nullptr;
    // The comparison only feeds a counter; the new shape is returned either way.
    if (!(area == first_area))
        Count("image clip changed by its crop");
    return rect;
}

void PDFDocument::ApplyClipContainers() {
    // Both live for this one call: bounds are cached per clip-path pointer, and `clips` is shared
    // by ClipWork and every ClipShapeByContainer below.
    ClipBoundsCache clip_bounds;
    ClipPolygons clips(&state_);
    // A page whose clips would take more polygon clipping than one page gets is drawn as a
    // picture instead (its shapes needing the clipping give way to the picture), or, where
    // no picture is drawn, clipped by bounds alone.
    const bool over_limit = ClipWork(clips, clip_work_limit_) > clip_work_limit_;
    // The same condition under which IsComplexPage reports the over-limit page as complex
    // regardless of its object counts.
    const bool drawn = over_limit && state_.output_mode != model::kOutputTxt &&
                       complex_page_rasterising_;
    if (over_limit) {
        Count("clip work over the limit");
        page_->clip_work_over_limit = true;
    }
    // Over the limit a shape is not cut: drawn into the page's picture, it goes from the
    // objects; otherwise it stays whole when its box meets a clip path's.
    const auto clip_by_bounds = [&](PDFShape* shape, const PDFClipContainer& container) {
        // The clip is detached first, whatever happens to the shape.
        shape->SetClipContainer(nullptr);
        if (drawn) {
            Count("shape left to the page picture");
            shape->Remove();
            return;
        }
        tRect box;
        if (!shape->GetBounds(&box, true))
            return;
        // The shape goes as soon as one clip path with known bounds misses its box (or its box is
        // empty); paths without bounds are ignored, and a shape that meets every clip stays uncut.
        for (int k = 0; k < container.GetCount(); ++k) {
            tRect clip;
            if (clip_bounds.Get(container.GetAt(k), &clip) &&
                (box.IsEmpty() || !Overlap(box, clip, nullptr))) {
                Count("shape clipped away by its clip's bounds");
                shape->Remove();
                return;
            }
        }
        Count("shape kept whole under its clip");
    };
    // The count is read once, so objects added to the domain during the loop (filled shapes, clip
    // copies, text copies) are not visited.
    const int count = page_->domain.GetCount();
    for (int i = 0; i < count; ++i) {
        PDFObject* o = page_->domain.GetAt(i);
        if (o == nullptr || o->IsRemoved() || o->GetClipContainer() == nullptr)
            continue;
        const std::shared_ptr<PDFClipContainer> container = o->GetClipContainer();
        // With no clip paths the object is removed only when the container's region is empty;
        // otherwise it just loses its clip.
        if (container->GetCount() == 0) {
            Count("clip without paths");
            if (container->IsRegionEmpty())
                o->Remove();
            o->SetClipContainer(nullptr);
            continue;
        }
        switch (o->GetType()) {
            case model::kObjectTextRun: {
                auto* run = static_cast<PDFTextRun*>(o);
                // The text box quad is preferred over the run's quad when the run has one.
                const tRect box = run->has_text_box_quad ? model::GetQuadRect(run->text_box_quad)
                                                         : model::GetQuadRect(run->quad);
                // A run is never cut: it is removed when any clip path with bounds misses it, and
                // otherwise only counted.
                for (int k = 0; k < container->GetCount(); ++k) {
                    tRect clip;
                    if (!clip_bounds.Get(container->GetAt(k), &clip))
                        continue;
                    tRect overlap;
                    if (box.IsEmpty() || !Overlap(box, clip, &overlap)) {
                        Count("text run clipped away");
                        run->Remove();
                        break;
                    }
                    // Overlap works on widened boxes, so the overlap is compared with the widened
                    // box, not the raw one.
                    if (!(overlap == box.ForOverlapTest()))
                        Count("text run partly clipped");
                }
                run->SetClipContainer(nullptr);
                break;
            }
            case model::kObjectImage: {
                auto* image = static_cast<PDFImage*>(o);
                // The loop ends at the first clip path with known bounds; the whole container
                // still applies through ClipShapeByContainer.
                for (int k = 0; k < container->GetCount() && !image->IsRemoved(); ++k) {
                    PDFObject* clip_path = container->GetAt(k);
                    // An image under a text clip (a domain) is removed.
                    if (clip_path != nullptr && clip_path->GetType() == model::kObjectDomain) {
                        Count("image under a text clip");
                        image->Remove();
                        break;
                    }
                    tRect clip;
                    if (!clip_bounds.Get(clip_path, &clip))
                        continue;
                    const tRect box = model::GetQuadRect(image->quad);
                    tRect overlap;
                    if (box.IsEmpty() || !Overlap(box, clip, &overlap)) {
                        Count("image clipped away");
                        image->Remove();
                        break;
                    }
                    // Over the limit the rectangle is just the overlap with that first path's
                    // bounds and no polygon clipping is done; otherwise the whole box is clipped
                    // by the full container.
                    std::unique_ptr<PDFShape> rect = RectangleShape(over_limit ? overlap : box);
                    if (!over_limit) {
                        rect->SetClipContainer(container);
                        clips.Keep(container);
                        ClipShapeByContainer(rect.get(), container.get(), clips);
                    }
                    tRect area;
                    if (rect->IsRemoved() || !rect->GetBounds(&area, true) || area.IsEmpty()) {
                        Count("image clipped away");
                        image->Remove();
                        break;
                    }
                    // E.g. box {0,0,1000,1000} with area {250,0,750,1000} crops away a quarter of
                    // the picture on each side.
                    if (!(area == box)) {
                        CropImageToRect(image, box.left, box.top, box.right, box.bottom, area.left,
                                        area.top, area.right, area.bottom);
                        Count("image cropped to its clip");
                        // The shape that stands for the image follows the cropped quad: rebuilt
                        // from it and clipped again, so that a clip met only by the uncut
                        // rectangle's edges no longer shapes the answer.
                        if (!over_limit)
                            rect = ReclipCroppedImage(*image, container, clips, area);
                        if (rect == nullptr) {
                            Count("image clipped away");
                            image->Remove();
                            break;
                        }
                    }
                    // A clip that is not a rectangle: the image becomes the clipped shape
                    // filled with the picture.
                    model::tQuad rq;
                    // The image becomes a filled shape only when the clipped result is not a
                    // rectangle, DecomposeMatrix succeeds with angle 0 and no mirror, and a record
                    // exists; in every other case the image stays, cropped and clamped.
                    const bool rectangular = rect->GetRectangle(&rq, true);
                    int angle = 0, sx = 0, sy = 0;
                    bool mirrored = false;
                    const bool plain =
                        model::DecomposeMatrix(image->matrix.a, image->matrix.b, image->matrix.c,
                                               image->matrix.d, &angle, &sx, &sy, &mirrored) &&
                        angle == 0 && !mirrored;
                    if (!rectangular && plain && image->GetImageRecord() != nullptr) {
                        std::unique_ptr<PDFShape> filled = PDFShape::CreateCopy(rect.get(), false);
                        if (filled != nullptr) {
                            filled->SetGraphicState(image->GetSharedGraphicState());
                            filled->fill_opacity = image->fill_opacity;
                            filled->stroke_opacity = image->stroke_opacity;
                            filled->paint_op = model::kPaintFill;
                            // The record gains a reference for the filled shape, since the image
                            // that held it is removed.
                            model::ImageRecordAddRef(image->GetImageRecord());
                            filled->SetFillImage(image->GetImageRecord());
                            filled->SetClipContainer(nullptr);
                            filled->sequence_index = image->sequence_index;
                            filled->SetVisible(image->HasVisibleFill());
                            page_->domain.Add(std::move(filled));
                            image->Remove();
                            Count("image filled into its clip");
                        }
                    } else {
                        Count("image under a rectangular clip");
                    }
                    break;
                }
                image->SetClipContainer(nullptr);
                break;
            }
            case model::kObjectShape: {
                auto* shape = static_cast<PDFShape*>(o);
                // The special cases below need a container with exactly one path.
                PDFObject* only = container->GetCount() == 1 ? container->GetAt(0) : nullptr;
                model::tQuad clip_quad;
                model::tQuad shape_quad;
                // A rectangular clip that holds the whole shape changes nothing, so only the clip
                // is dropped.
                if (only != nullptr && only->GetType() == model::kObjectShape &&
                    static_cast<PDFShape*>(only)->GetRectangle(&clip_quad, true) &&
                    shape->IsInsideQuadEx(clip_quad, true)) {
                    Count("shape inside its clip");
                    shape->SetClipContainer(nullptr);
                } else if (only != nullptr && only->GetType() == model::kObjectShape &&
                           shape->GetRectangle(&shape_quad, true) &&
                           static_cast<PDFShape*>(only)->IsInsideQuadEx(shape_quad, true)) {
                    // A rectangular shape that holds the whole clip path shows just that path, so
                    // a copy of the path takes the shape's paint and replaces it.
                    std::unique_ptr<PDFShape> copy =
                        PDFShape::CreateCopy(static_cast<PDFShape*>(only), false);
                    if (copy != nullptr) {
                        copy->SetGraphicState(shape->GetSharedGraphicState());
                        copy->paint_op = shape->paint_op;
                        copy->fill_opacity = shape->fill_opacity;
                        copy->stroke_opacity = shape->stroke_opacity;
                        copy->fill_colour = shape->fill_colour;
                        copy->stroke_colour = shape->stroke_colour;
                        copy->line_width = shape->line_width;
                        copy->sequence_index = shape->sequence_index;
                        copy->SetClipContainer(nullptr);
                        page_->domain.Add(std::move(copy));
                        shape->Remove();
                        Count("shape replaced by its clip");
                    }
                    shape->SetClipContainer(nullptr);
                } else if (only != nullptr && only->GetType() == model::kObjectDomain &&
                           shape->IsFilled() && shape->GetRectangle(&shape_quad, true)) {
                    // A filled rectangle under a text clip becomes copies of the clip's text runs
                    // in the rectangle's fill colour, placed at its sequence index.
                    auto* text = static_cast<PDFObjectDomain*>(only);
                    for (int k = 0; k < text->GetCount(); ++k) {
                        const PDFObject* t = text->GetAt(k);
                        if (t == nullptr || t->GetType() != model::kObjectTextRun)
                            continue;
                        std::unique_ptr<PDFObject> copy = t->Clone();
                        if (copy == nullptr)
                            continue;
                        auto* run = static_cast<PDFTextRun*>(copy.get());
                        run->fill_colour = shape->fill_colour;
                        run->style.colour = shape->fill_colour;
                        run->sequence_index = shape->sequence_index;
                        run->SetClipContainer(nullptr);
                        page_->domain.Add(std::move(copy));
                    }
                    Count("text painted through a rectangle");
                    shape->Remove();
                    shape->SetClipContainer(nullptr);
                } else if (over_limit) {
                    // Over the limit, polygon clipping is skipped.
                    clip_by_bounds(shape, *container);
                } else {
                    Count(shape->IsFilled() ? "filled shape clipped" : "stroked shape clipped");
                    clips.Keep(container);
                    ClipShapeByContainer(shape, container.get(), clips);
                    shape->SetClipContainer(nullptr);
                }
                break;
            }
            default:
                break;
        }
    }
    // Compaction waits until after the loop, so the indices it walks do not shift while objects
    // are removed and added.
    page_->domain.Compact();
}

}  // namespace orvel::engine
