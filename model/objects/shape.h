// Vector paths of the page: lines, rectangles, Bezier curves and closed
// figures with their paint operation, and the conversions into polygons
// that the clipping code uses (curve flattening and stroke outlines).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/geometry.h"
#include "model/objects/pdf_object.h"
#include "platform/clip/polygon.h"
#include "platform/pdf/fixed.h"

namespace orvel::model {

class PDFShape;
class PDFDocumentState;
struct PDF_IMAGE_DATA;

// Segment operators (the path data's op codes where they coincide).
enum PathOperator : int {
    kOpMoveTo = 0,
    kOpLineTo = 1,
    kOpCurveTo = 2,
    kOpRect = 5,
    kOpClosePath = 6,
};

// Paint operations: bit 1 stroke, bit 2 fill (nonzero), 4 fill even-odd.
enum PaintOperation : int {
    kPaintNone = 0,
    kPaintStroke = 1,
    kPaintFill = 2,
    kPaintFillStroke = 3,
    kPaintEvenOddFill = 4,
    kPaintEvenOddFillStroke = 5,
};

struct tPathSegment {
    int op = kOpMoveTo;
    // MoveTo, LineTo 1; CurveTo 4 (current point, two controls, end); Rect 4
    // corners in drawing order; ClosePath 0.
    int point_count = 0;
    // The source points are valid and Transform maps them into twips.
    bool has_source = false;
    std::array<pdf::FixedPoint, 4> source{};  // user space, through the object matrix
    std::array<tPoint, 4> twips{};            // page space
    PDFShape* owner = nullptr;                // the shape holding the segment

    static tPathSegment MoveTo(Fixed x, Fixed y);
    static tPathSegment LineTo(Fixed x, Fixed y);
    static tPathSegment CurveTo(pdf::FixedPoint p0, pdf::FixedPoint p1, pdf::FixedPoint p2,
                                pdf::FixedPoint p3);
    static tPathSegment Rect(pdf::FixedPoint p0, pdf::FixedPoint p1, pdf::FixedPoint p2,
                             pdf::FixedPoint p3);
    static tPathSegment ClosePath(bool has_source = true);
    // Segments that come in twips only.
    static tPathSegment TwipsMoveTo(int32_t x, int32_t y);
    static tPathSegment TwipsLineTo(int32_t x, int32_t y);
};

class PDFShape : public PDFObject {
public:
    PDFShape();
    ~PDFShape() override;

    // ---- PDFObject ----
    std::unique_ptr<PDFObject> Clone() const override;
    bool IsEqual(const PDFObject& other) const override;
    bool HasVisibleFill() const override;
    bool IsStroked() const override;
    bool IsFilled() const override;
    void Transform(const pdf::FixedMatrix& page_matrix, double page_scale) override;
    // Every MoveTo and LineTo point, Rect corner and curve extent corner
    // strictly inside the quad (twips or source points). False without
    // segments.
    virtual bool IsInsideQuadEx(const tQuad& quad, bool use_twips) const;

    // ---- segments ----
    // Appends a copy with the merges that keep read paths short (unless the
    // shape is made by layout). Source points are mapped through the object
    // matrix unless `in_page_space`.
    bool AddSegment(const tPathSegment& segment, bool in_page_space = false);
    bool ReserveSegments(int n);
    void RemoveAllSegments();
    const std::vector<tPathSegment>& GetSegments() const { return segments_; }
    int GetSegmentCount() const { return static_cast<int>(segments_.size()); }

    // ---- queries ----
    bool GetRectangle(tQuad* quad, bool use_twips) const;
    bool IsEmptyPath() const;
    int GetPointCount() const;
    int GetSubpathCount() const;
    bool GetBounds(tRect* rect, bool use_twips) const;
    bool GetSubpathBounds(int first, int end, tRect* rect, bool use_twips) const;
    static tRect GetCurveExtent(const std::array<tPoint, 4>& points);
    // Stroked, unfilled shapes only: deletes the sub-paths wholly off the
    // page; a shape left empty is removed. Returns false when it was.
    bool DropSubpathsOffPage(int32_t page_width, int32_t page_height);
    bool MayHaveHoles() const;

    // ---- copies and conversions ----
    // With style: matrix, quad, bounds, line width, paint operation, fill
    // image, made-by-layout flag, colours, graphic state and sequence
    // index, no segments. Without style: the same geometry and all segments.
    static std::unique_ptr<PDFShape> CreateCopy(const PDFShape* source, bool with_style);
    // Curves flattened into lines and Rects written as closed figures. Null
    // for an operator it cannot handle.
    std::unique_ptr<PDFShape> CreateFlattenedCopy(bool use_twips) const;
    // The area the stroke covers, as closed figures; null when not stroked,
    // thinner than 1 EMU, or for operators it cannot handle.
    std::unique_ptr<PDFShape> CreateStrokeOutline(bool use_twips) const;
    // The polygon of the shape's area (of its stroke outline with
    // `outline`). False when there is none; an empty one is counted.
    bool ToPolygon(clip::Polygon* polygon, bool use_twips, bool outline,
                   PDFDocumentState* document = nullptr) const;
    // Replaces the path by the polygon (one closed figure per contour);
    // the matrix becomes the identity. An empty polygon removes the shape.
    void SetFromPolygon(const clip::Polygon& polygon, bool use_twips);

    PDF_IMAGE_DATA* GetFillImage() const { return fill_image_; }
    void SetFillImage(PDF_IMAGE_DATA* image) { fill_image_ = image; }

    int paint_op = kPaintNone;
    int32_t path_checksum = 0;
    uint32_t path_key = 0;  // CRC-32 of the path data as read; 0 for built shapes

protected:
    bool TrimOffPage(int32_t page_width, int32_t page_height) override;

private:
    static int32_t SegmentSum(const tPathSegment& s);
    void Push(const tPathSegment& s);
    void PopBack();

    PDF_IMAGE_DATA* fill_image_ = nullptr;  // not owned
    std::vector<tPathSegment> segments_;
};

// Adds path data (op codes 0 MoveTo, 1 LineTo, 2 CurveTo, 3 CurveToV,
// 4 CurveToY, 5 Rect x y w h, 6 ClosePath, each followed by its 16.16
// operands) to the shape as segments, through its object matrix. A
// ClosePath as the very first operation is skipped. Stops at an unknown op
// code or a truncated operand list and returns false; true otherwise.
bool AppendPathData(PDFShape& shape, std::span<const int32_t> data);
// The identity key of path data: CRC-32 of its bytes, each value
// little-endian.
uint32_t PathDataKey(std::span<const int32_t> data);

// Same contours, hole flags and rings (any start, either direction).
// False when either is null.
bool ArePolygonsEqual(const clip::Polygon* a, const clip::Polygon* b);
// Collapses repeated vertices, drops a closing vertex equal to the first,
// empties one-vertex contours and removes vertices in the middle of
// horizontal and vertical straight stretches.
void CleanPolygon(clip::Polygon* polygon);

// Flattens a cubic Bezier given in twips by adaptive subdivision (2 twips
// tolerance, 15 degree angle tolerance); the points after the start, not
// including the end.
void FlattenCurve(const std::array<double, 8>& curve, std::vector<std::array<double, 2>>* points);

}  // namespace orvel::model
