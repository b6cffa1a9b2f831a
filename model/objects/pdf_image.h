// Raster images placed on the page. An image knows where the unit square of
// image space lands and points to the document's page image record, which
// holds the encoded picture.
#pragma once

#include <array>
#include <memory>

#include "model/objects/pdf_object.h"

namespace orvel::model {

struct PDF_IMAGE_DATA;

class PDFImage : public PDFObject {
public:
    PDFImage();
    ~PDFImage() override;

    // ---- PDFObject ----
    // Shares the image record (taking a reference); null for an image
    // without a record.
    std::unique_ptr<PDFObject> Clone() const override;
    // All four user-space corners strictly inside the quad (16.16 values).
    bool IsInsideQuad(const tQuad& quad) const override;
    // Visible, opaque, and not a transparent picture.
    bool HasVisibleFill() const override;
    void Transform(const pdf::FixedMatrix& page_matrix, double page_scale) override;

    // Corners back to the unit square, then through the matrix, which also
    // becomes the object matrix.
    void SetImageMatrix(const pdf::FixedMatrix& m);
    void ResetCorners();
    const std::array<pdf::FixedPoint, 4>& GetCorners() const { return corners_; }

    // The record is not owned; the caller takes or gives the reference
    // (ImageRecordAddRef / ImageRecordRelease).
    PDF_IMAGE_DATA* GetImageRecord() const { return record_; }
    void SetImageRecord(PDF_IMAGE_DATA* record) { record_ = record; }

    bool page_raster = false;
    // The image asks to be smoothed when it is scaled up (its "Interpolate" entry).
    bool interpolate = false;
    // Nothing drawn after the image overlaps it: the writer may put it in front of the text.
    bool uncovered = false;

private:
    PDF_IMAGE_DATA* record_ = nullptr;
    // (0,0), (1,0), (1,1), (0,1) of image space in user space.
    std::array<pdf::FixedPoint, 4> corners_{};
};

}  // namespace orvel::model
