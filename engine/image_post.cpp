// Image post-processing: page images turned upright and unmirrored, very coarse ones
// enlarged, and shapes cut to their clip containers by polygon intersection.
#include <algorithm>
#include <cmath>

#include "engine/clip_polygons.h"
#include "engine/pdf_document.h"
#include "model/objects/clip_container.h"
#include "model/objects/image_record.h"
#include "model/objects/pdf_image.h"
#include "model/objects/shape.h"
#include "model/statistics_keys.h"
#include "platform/clip/polygon.h"
#include "platform/image/codec.h"
#include "platform/image/picture_format.h"

namespace orvel::engine {

using model::PDFImage;
using model::PDFObject;
using model::PDFShape;

namespace {

// Angles from DecomposeMatrix come in units of kDegree per degree, so a quarter turn is 90 *
// kDegree; only the four right angles are handled below.
constexpr int kDegree = 0x10000;
// An upscale factor is capped at 16 per side, and an upscaled side may be at most 2048 pixels; the
// image is left at its own size when either cap would be passed.
constexpr int kMaxUpscale = 16;
constexpr int kMaxUpscaledSide = 2048;

// The upscale factor of one side: ceil(scale * document scale / 65536 / pixels), for sides
// of at least two pixels.
int UpscaleFactor(int scale, double document_scale, int pixels, bool* limited) {
    // A side under two pixels is never enlarged.
    if (pixels < 2)
        return 1;
    // Example: scale 655360, document scale 1.0 and 4 pixels give 655360 / 65536 = 10, 10 / 4 =
    // 2.5, rounded up to 3.
    int f = static_cast<int>(std::ceil(std::abs(scale) * document_scale / 65536.0 / pixels));
    // A factor above the cap is cut to 16 and reported through `limited`, which both sides share
    // so that one count covers the image.
    if (f > kMaxUpscale) {
        f = kMaxUpscale;
        *limited = true;
    }
    // A zero scale would give 0; the floor of 1 keeps the side as it is.
    return std::max(f, 1);
}

}  // namespace

void PDFDocument::ProcessPageImages() {
    const double document_scale = state_.page_scale;
    for (int i = 0; i < page_->domain.GetCount(); ++i) {
        PDFObject* o = page_->domain.GetAt(i);
        if (o == nullptr || o->IsRemoved() || o->GetType() != model::kObjectImage)
            continue;
        auto* img = static_cast<PDFImage*>(o);
        model::PDF_IMAGE_DATA* record = img->GetImageRecord();
        if (record == nullptr || record->bytes.empty())
            continue;
        int angle = 0, sx = 0, sy = 0;
        bool mirrored = false;
        // Images whose matrix cannot be split into angle, scales and mirroring are skipped.
        if (!model::DecomposeMatrix(img->matrix.a, img->matrix.b, img->matrix.c, img->matrix.d,
                                    &angle, &sx, &sy, &mirrored, &state_))
            continue;
        if (angle != 0 && angle != 90 * kDegree && angle != 180 * kDegree && angle != 270 * kDegree)
            continue;
        const int w = record->width;
        const int h = record->height;
        int fx = 1;
        int fy = 1;
        bool upscale = false;
        // Page rasters are only turned or flipped, never enlarged.
        if (!img->page_raster) {
            bool limited = false;
            // The picture's own axes: at a quarter turn the page's x scale runs along its
            // height.
            fx = UpscaleFactor(sx, document_scale, w, &limited);
            fy = UpscaleFactor(sy, document_scale, h, &limited);
            if (limited)
                Count(model::events::kImageUpscaleLimited);
            if (fx > 1 || fy > 1) {
                // Both enlarged sides must fit the cap, multiplied in 64 bits so large factors
                // cannot overflow; e.g. w 100 with fx 16 gives 1600 and passes, w 200 with fx 16
                // gives 3200 and is refused.
                if (static_cast<long long>(fx) * w <= kMaxUpscaledSide &&
                    static_cast<long long>(fy) * h <= kMaxUpscaledSide)
                    upscale = true;
                else
                    Count("image upscale too large");
            }
        }
        if (!upscale) {
            fx = fy = 1;
        }
        // An upright, unmirrored image that needs no enlarging is left undecoded.
        if (!mirrored && angle == 0 && !upscale)
            continue;
        try {
            image::Image picture = model::DecodeImageRecord(*record);
            if (upscale) {
                // Enlarging runs first, while the picture still has its own axes, so fx and fy
                // apply to the width and height they were computed from; the flip and turn follow.
                picture.Resample(fx * w, fy * h, image::ResampleMode::kNearest);
                Count("image upscaled");
            }
            if (mirrored) {
                picture.Flip();
                Count("image flipped");
            }
            if (angle == 90 * kDegree) {
                picture.RotateLeft();
                Count("image turned left");
            } else if (angle == 180 * kDegree) {
                picture.Rotate180();
                Count("image turned half");
            } else if (angle == 270 * kDegree) {
                picture.RotateRight();
                Count("image turned right");
            }
            std::optional<std::vector<uint8_t>> bytes =
                image::EncodeImageToMemory(picture, record->format);
            if (!bytes) {
                Count("image not encoded");
                continue;
            }
            Count(model::events::kEncodedImage);
            // The pixels now carry the turn and the mirroring, so the matrix keeps only the two
            // scales and the quad becomes its bounding rectangle.
            img->matrix = FixedMatrix{sx, 0, 0, sy, 0, 0};
            img->quad = model::tQuad::FromRect(model::GetQuadRect(img->quad));
            img->UpdateBoundsFromQuad();
            // A record used by this image alone is rewritten in place; a shared record is copied
            // so that the other images keep the old pixels.
            if (record->references <= 1) {
                record->bytes = std::move(*bytes);
                record->width = picture.Width();
                record->height = picture.Height();
                record->key = -1;
            } else {
                auto fresh = std::make_shared<model::PDF_IMAGE_DATA>(*record);
                fresh->references = 0;
                fresh->key = -1;
                fresh->bytes = std::move(*bytes);
                fresh->width = picture.Width();
                fresh->height = picture.Height();
                // The copy starts with no references; the image takes one on the record the state
                // keeps, then drops its hold on the old record.
                std::shared_ptr<model::PDF_IMAGE_DATA> kept = model::AddImageRecord(state_, fresh);
                if (kept != nullptr) {
                    model::ImageRecordAddRef(kept.get());
                    model::ImageRecordRelease(record);
                    img->SetImageRecord(kept.get());
                }
            }
        } catch (const std::exception&) {
            // A throw from decoding or from the picture operations is counted and the image keeps
            // its record.
            Count("image not decoded");
        }
    }
}

bool PDFDocument::ClipShapeByContainer(PDFObject* object, model::PDFClipContainer* container) {
    // This form makes a clip-polygon cache for one call; callers cutting many shapes pass their
    // own cache to the overload below so that each clip path's polygon is built once.
    ClipPolygons clips(&state_);
    return ClipShapeByContainer(object, container, clips);
}

bool PDFDocument::ClipShapeByContainer(PDFObject* object, model::PDFClipContainer* container,
                                       ClipPolygons& clips) {
    // Only shapes are cut; anything else returns false untouched.
    if (object == nullptr || container == nullptr || object->GetType() != model::kObjectShape)
        return false;
    auto* shape = static_cast<PDFShape*>(object);
    const bool filled = shape->IsFilled();
    const bool stroked = shape->IsStroked();
    clip::Polygon fill;
    clip::Polygon stroke;
    // A fill polygon and a stroke polygon are made for whichever the shape paints; if either
    // cannot be made, nothing is cut.
    if ((filled && !shape->ToPolygon(&fill, true, false, &state_)) ||
        (stroked && !shape->ToPolygon(&stroke, true, true, &state_))) {
        Count("shape without polygon");
        return false;
    }
    const int vertices = static_cast<int>(std::max(fill.vertexCount(), stroke.vertexCount()));
    // "largest clip polygon" is a running maximum kept by counting the difference: with 120
    // recorded and 200 vertices here, 80 is added to reach 200.
    if (vertices > Statistics().Get("largest clip polygon"))
        Count("largest clip polygon", vertices - Statistics().Get("largest clip polygon"));
    for (int k = 0; k < container->GetCount(); ++k) {
        // A container holding anything other than shapes is refused before any shape is changed.
        if (container->GetAt(k) == nullptr || container->GetAt(k)->GetType() != model::kObjectShape)
            return false;
    }
    bool fill_changed = false;
    bool stroke_changed = false;
    try {
        for (int k = 0; k < container->GetCount(); ++k) {
            const auto* clip_path = static_cast<const PDFShape*>(container->GetAt(k));
            const ClipPolygons::Entry& cp = clips.Get(clip_path);
            // A clip path whose polygon could not be made is passed over and cuts nothing.
            if (!cp.ok)
                continue;
            const clip::FillRule rule = (clip_path->paint_op & model::kPaintEvenOddFill) != 0
                                            ? clip::FillRule::kEvenOdd
                                            : clip::FillRule::kNonZero;
            // A clip can have thousands of contours: only those near the subject take part
            // (see ClipPolygons).
            auto cut = [&](clip::Polygon& subject, bool* changed) {
                clip::Polygon r;
                clip::Polygon scratch;
                // When no contour of the clip lies near the subject, `r` stays empty and the
                // subject is cut away entirely.
                if (const clip::Polygon* with = cp.ClipFor(PolygonBounds::Of(subject), &scratch))
                    r = clip::ClipPolygons(clip::ClipOperation::kIntersection, subject, *with,
                                           rule);
                // A result equal to the subject means the subject lies inside this clip path, so
                // nothing is marked changed.
                if (clip::SameShape(r, subject))
                    return;
                if (clip::SameShape(r, cp.polygon))
                    Count("clip result is the clip path");
                subject = std::move(r);
                *changed = true;
            };
            // Each clip path of the container cuts the result of the previous one, so the shape
            // ends as the intersection with all of them.
            if (filled)
                cut(fill, &fill_changed);
            if (stroked)
                cut(stroke, &stroke_changed);
        }
    } catch (const std::exception&) {
        Count("shape clip failed");
        // The shape keeps its clip container when the cut fails.
        return false;
    }
    // Past this point every clip path has been applied or passed over, so the container is dropped
    // even when the shape needed no cut, in which case false is returned.
    shape->SetClipContainer(nullptr);
    if (!fill_changed && !stroke_changed)
        return false;
    // A cut stroke is turned into a filled area in the stroke's colour and opacity, with no line
    // width.
    auto as_filled_outline = [&](PDFShape& s) {
        s.SetFromPolygon(stroke, true);
        s.paint_op = model::kPaintFill;
        s.line_width = 0;
        s.fill_colour = shape->stroke_colour;
        s.fill_opacity = shape->stroke_opacity;
    };
    if (filled && stroked) {
        // A shape both filled and stroked is split: a copy becomes the cut outline, appended to
        // the page unless it ended up removed, and the shape itself becomes the cut fill.
        std::unique_ptr<PDFShape> outline = PDFShape::CreateCopy(shape, true);
        if (outline != nullptr) {
            as_filled_outline(*outline);
            if (!outline->IsRemoved())
                page_->domain.Add(std::move(outline));
        }
        shape->SetFromPolygon(fill, true);
        shape->paint_op = model::kPaintFill;
        Count("filled and stroked shape clipped");
    } else if (filled) {
        shape->SetFromPolygon(fill, true);
        shape->paint_op = model::kPaintFill;
        Count("filled shape cut");
    } else if (stroked) {
        as_filled_outline(*shape);
        Count("stroked shape cut");
    } else {
        shape->Remove();
    }
    return true;
}

}  // namespace orvel::engine
