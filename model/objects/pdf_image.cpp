/*
 * Implements the image object, whose four corners start as the unit square of image space.
 * SetImageMatrix carries the corners into user space, and Transform then maps them through the
 * page matrix into twips. The picture record is reference-counted by hand: Clone adds one
 * reference for the copy, and an image without a record cannot be cloned.
 */
#include "model/objects/pdf_image.h"

#include "model/objects/image_record.h"

namespace orvel::model {

PDFImage::PDFImage() : PDFObject(kObjectImage) {
    fill_colour = -1;
    stroke_colour = -1;
    ResetCorners();
}

PDFImage::~PDFImage() {
    Unlink();
}

void PDFImage::ResetCorners() {
    corners_ = {
        {{0, 0}, {pdf::kFixedOne, 0}, {pdf::kFixedOne, pdf::kFixedOne}, {0, pdf::kFixedOne}}};
}

void PDFImage::SetImageMatrix(const pdf::FixedMatrix& m) {
    // Resetting first makes the matrix apply to the unit square, not to corners already moved by
    // an earlier call.
    ResetCorners();
    matrix = m;
    for (pdf::FixedPoint& p : corners_) {
        p = pdf::FixedMatrixTransform(m, p);
    }
}

void PDFImage::Transform(const pdf::FixedMatrix& page_matrix, double page_scale) {
    for (int i = 0; i < 4; ++i) {
        const pdf::FixedPoint p = pdf::FixedMatrixTransform(page_matrix, corners_[i]);
        // The quad is written from the user-space corners, which stay untouched, so IsInsideQuad
        // still tests user-space points after Transform.
        quad.p[i] = FixedPointToTwips(p.h, p.v, page_scale);
    }
}

bool PDFImage::HasVisibleFill() const {
    if ((record_ != nullptr && record_->transparent) || !visible) {
        return false;
    }
    return opaque;
}

bool PDFImage::IsInsideQuad(const tQuad& q) const {
    for (const pdf::FixedPoint& p : corners_) {
        if (!IsPointInQuad(q, {p.h, p.v}, 0)) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<PDFObject> PDFImage::Clone() const {
    if (record_ == nullptr) {
        return nullptr;
    }
    auto image = std::make_unique<PDFImage>();
    CopyTo(*image);
    image->record_ = record_;
    // The copy now holds the same record as this image, so the count goes up by one for it.
    ImageRecordAddRef(record_);
    image->corners_ = corners_;
    image->page_raster = page_raster;
    image->interpolate = interpolate;
    image->uncovered = uncovered;
    return image;
}

}  // namespace orvel::model
