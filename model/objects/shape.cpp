/*
 * Builds and queries vector paths made of move, line, curve, rect and close segments. Each segment
 * keeps its points in source space as Fixed values and in page twips. AddSegment maps points by
 * the shape's matrix and, unless the shape was made by layout, merges repeated moves, collinear
 * lines and closes, and folds closed axis-parallel four-sided figures into one rect. Push and
 * PopBack keep path_checksum equal to the sum of SegmentSum over the segments they add and remove.
 * Transform fills the twips points, quad and bounds. CreateFlattenedCopy turns curves and rects
 * into lines, CreateStrokeOutline offsets those lines into a filled outline, and ToPolygon and
 * SetFromPolygon convert to and from clip polygons.
 */
#include "model/objects/shape.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "model/crc32.h"
#include "model/document_state.h"

namespace orvel::model {
namespace {

using pdf::FixedPoint;

constexpr double kPi = std::numbers::pi;

// Compares only the first source point, which is the whole point of a MoveTo or LineTo; AddSegment
// uses it to drop a LineTo that repeats the LineTo before it.
bool SameSource(const tPathSegment& a, const tPathSegment& b) {
    return a.source[0] == b.source[0];
}

// Inclusive, with the ends in either order: Between(5, 8, 2) and Between(5, 2, 8) are both true.
bool Between(int64_t v, int64_t a, int64_t b) {
    return (a <= v && v <= b) || (b <= v && v <= a);
}

// The point of a segment in the chosen space, as integers.
tPoint PointOf(const tPathSegment& s, int i, bool use_twips) {
    // With use_twips the page-space point is returned. Otherwise the raw Fixed source values are
    // returned without scaling, at 65536 per unit, as the conversions in CreateFlattenedCopy
    // assume.
    if (use_twips) {
        return s.twips[i];
    }
    return {s.source[i].h, s.source[i].v};
}

std::array<tPoint, 4> PointsOf(const tPathSegment& s, bool use_twips) {
    return {PointOf(s, 0, use_twips), PointOf(s, 1, use_twips), PointOf(s, 2, use_twips),
            PointOf(s, 3, use_twips)};
}

// v == v is false only for NaN, which becomes 0. Other values are rounded half away from zero and
// clamped to the int32 range, so infinities saturate instead of overflowing the cast.
int32_t RoundToInt(double v) {
    if (!(v == v)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

// Like RoundToInt but rounds toward zero: -2.7 gives -2. NaN gives 0.
int32_t TruncToInt(double v) {
    if (!(v == v)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// ---- adaptive Bezier subdivision -------------------------------------------------

constexpr double kDistanceToleranceSquare = 4.0;  // 2 twips
constexpr double kAngleTolerance = kPi / 12;      // 15 degrees
// Cross products at or below this count as zero, so a control point that lies on the chord is
// treated as collinear.
constexpr double kCollinearityEpsilon = 1e-30;
// Calls deeper than this return at once with no points, which caps the subdivision of one curve at
// eleven levels.
constexpr int kRecursionLimit = 10;

// Squared Euclidean distance, kept squared so it can be compared directly with
// kDistanceToleranceSquare.
double SquareDistance(double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    return dx * dx + dy * dy;
}

// The turn between the direction a->b and the direction b->c, in [0, pi].
double TurnAngle(double ax, double ay, double bx, double by, double cx, double cy) {
    // The atan2 difference can lie anywhere in (-2 pi, 2 pi). After fabs, values of pi or more are
    // folded to 2 pi - turn. Example: headings of 170 and -170 degrees give a raw 340 degrees,
    // folded to 20.
    const double turn = std::fabs(std::atan2(cy - by, cx - bx) - std::atan2(by - ay, bx - ax));
    return turn >= kPi ? 2 * kPi - turn : turn;
}

// Appends only interior points of the curve, in order, and never p1 or p4, so each caller adds the
// end point itself. Each call either accepts its piece as flat enough and emits one or two points,
// or splits the piece in half and recurses.
void RecursiveBezier(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                     double y4, int level, std::vector<std::array<double, 2>>* out) {
    if (level > kRecursionLimit) {
        return;
    }
    // De Casteljau split at t = 1/2. x1234 is the curve point at the middle, and (x1, x12, x123,
    // x1234) and (x1234, x234, x34, x4) are the control polygons of the two halves.
    const double x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
    const double x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
    const double x34 = (x3 + x4) / 2, y34 = (y3 + y4) / 2;
    const double x123 = (x12 + x23) / 2, y123 = (y12 + y23) / 2;
    const double x234 = (x23 + x34) / 2, y234 = (y23 + y34) / 2;
    const double x1234 = (x123 + x234) / 2, y1234 = (y123 + y234) / 2;

    const double dx = x4 - x1;
    const double dy = y4 - y1;
    // d2 and d3 are the distances of p2 and p3 from the chord p1-p4, multiplied by the chord
    // length. For that reason the flatness tests below compare their squares against the tolerance
    // times the squared chord length.
    double d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
    double d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
    double da1, da2, k;

    // Bit 1 is set when p2 is off the chord and bit 0 when p3 is: 0 means all collinear, 1 means
    // only p3 counts, 2 means only p2 counts, 3 means both count.
    switch ((int(d2 > kCollinearityEpsilon) << 1) + int(d3 > kCollinearityEpsilon)) {
        case 0:
            // All collinear, or the ends coincide.
            k = dx * dx + dy * dy;
            // The ends coincide, so there is no chord direction; the controls are measured against
            // the ends instead.
            if (k == 0) {
                d2 = SquareDistance(x1, y1, x2, y2);
                d3 = SquareDistance(x4, y4, x3, y3);
            } else {
                // d2 and d3 become the projections of p2 and p3 onto the chord, as fractions of
                // its length: 0 at p1 and 1 at p4.
                k = 1 / k;
                da1 = x2 - x1;
                da2 = y2 - y1;
                d2 = k * (da1 * dx + da2 * dy);
                da1 = x3 - x1;
                da2 = y3 - y1;
                d3 = k * (da1 * dx + da2 * dy);
                if (d2 > 0 && d2 < 1 && d3 > 0 && d3 < 1) {
                    return;  // 1---2---3---4: the end points will do
                }
                // A control that projects beyond an end is measured to that end; otherwise it is
                // measured to its foot on the chord.
                if (d2 <= 0) {
                    d2 = SquareDistance(x2, y2, x1, y1);
                } else if (d2 >= 1) {
                    d2 = SquareDistance(x2, y2, x4, y4);
                } else {
                    d2 = SquareDistance(x2, y2, x1 + d2 * dx, y1 + d2 * dy);
                }
                if (d3 <= 0) {
                    d3 = SquareDistance(x3, y3, x1, y1);
                } else if (d3 >= 1) {
                    d3 = SquareDistance(x3, y3, x4, y4);
                } else {
                    d3 = SquareDistance(x3, y3, x1 + d3 * dx, y1 + d3 * dy);
                }
            }
            // The farther control decides. If its squared deviation is under 4 it becomes this
            // piece's only point. Example: d2 = 3 and d3 = 1 emits p2.
            if (d2 > d3) {
                if (d2 < kDistanceToleranceSquare) {
                    out->push_back({x2, y2});
                    return;
                }
            } else if (d3 < kDistanceToleranceSquare) {
                out->push_back({x3, y3});
                return;
            }
            break;
        case 1:
            // p1, p2, p4 collinear; p3 counts.
            if (d3 * d3 <= kDistanceToleranceSquare * (dx * dx + dy * dy)) {
                if (TurnAngle(x2, y2, x3, y3, x4, y4) < kAngleTolerance) {
                    out->push_back({x2, y2});
                    out->push_back({x3, y3});
                    return;
                }
            }
            break;
        case 2:
            // p1, p3, p4 collinear; p2 counts.
            if (d2 * d2 <= kDistanceToleranceSquare * (dx * dx + dy * dy)) {
                // Mirror of case 1: p2's distance and the turn at p2 decide whether both controls
                // are emitted.
                if (TurnAngle(x1, y1, x2, y2, x3, y3) < kAngleTolerance) {
                    out->push_back({x2, y2});
                    out->push_back({x3, y3});
                    return;
                }
            }
            break;
        case 3:
            // Both controls are off the chord, so their distances are summed against the same
            // 2-unit limit.
            if ((d2 + d3) * (d2 + d3) <= kDistanceToleranceSquare * (dx * dx + dy * dy)) {
                // Both turns together must stay under 15 degrees. Then the midpoint of p2-p3
                // stands for the whole piece.
                if (TurnAngle(x1, y1, x2, y2, x3, y3) + TurnAngle(x2, y2, x3, y3, x4, y4) <
                    kAngleTolerance) {
                    out->push_back({x23, y23});
                    return;
                }
            }
            break;
    }
    // The first half is flattened first so the emitted points stay in curve order.
    RecursiveBezier(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, out);
    RecursiveBezier(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, out);
}

}  // namespace

// c holds x and y for the start, the two controls and the end. Points are appended to *points,
// which is not cleared, and the two end points are not included.
void FlattenCurve(const std::array<double, 8>& c, std::vector<std::array<double, 2>>* points) {
    RecursiveBezier(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 0, points);
}

// ---- segments -----------------------------------------------------------------------

tPathSegment tPathSegment::MoveTo(Fixed x, Fixed y) {
    // Source-space point only; Transform fills twips later from the source point.
    tPathSegment s;
    s.op = kOpMoveTo;
    s.point_count = 1;
    s.has_source = true;
    s.source[0] = {x, y};
    return s;
}

// Same as MoveTo except for the op.
tPathSegment tPathSegment::LineTo(Fixed x, Fixed y) {
    tPathSegment s = MoveTo(x, y);
    s.op = kOpLineTo;
    return s;
}

// p0 is the current point the curve starts from, as AppendPathData passes it, so a curve carries
// all four points itself.
tPathSegment tPathSegment::CurveTo(FixedPoint p0, FixedPoint p1, FixedPoint p2, FixedPoint p3) {
    tPathSegment s;
    s.op = kOpCurveTo;
    s.point_count = 4;
    s.has_source = true;
    s.source = {p0, p1, p2, p3};
    return s;
}

// Four corners in drawing order. GetRectangle and the bounds code read all four, and
// CreateFlattenedCopy expands them into a move, three lines and a close.
tPathSegment tPathSegment::Rect(FixedPoint p0, FixedPoint p1, FixedPoint p2, FixedPoint p3) {
    tPathSegment s = CurveTo(p0, p1, p2, p3);
    s.op = kOpRect;
    return s;
}

// A close has no points. has_source records which space the surrounding points use, and
// AddSegment's rect merge compares it with the four segments before it.
tPathSegment tPathSegment::ClosePath(bool has_source) {
    tPathSegment s;
    s.op = kOpClosePath;
    s.point_count = 0;
    s.has_source = has_source;
    return s;
}

// Sets only the twips point, for paths built directly in page space.
tPathSegment tPathSegment::TwipsMoveTo(int32_t x, int32_t y) {
    tPathSegment s;
    s.op = kOpMoveTo;
    s.point_count = 1;
    s.twips[0] = {x, y};
    return s;
}

tPathSegment tPathSegment::TwipsLineTo(int32_t x, int32_t y) {
    tPathSegment s = TwipsMoveTo(x, y);
    s.op = kOpLineTo;
    return s;
}

// ---- PDFShape -------------------------------------------------------------------------

PDFShape::PDFShape() : PDFObject(kObjectShape) {
    line_width = 0;
}

PDFShape::~PDFShape() {
    Unlink();
}

// The sum covers op + 1, the point count, the source flag and, for source segments, every source
// coordinate. Twips are not included. Unsigned arithmetic makes overflow wrap, so Push can add the
// value and PopBack can subtract it and the checksum still returns exactly.
int32_t PDFShape::SegmentSum(const tPathSegment& s) {
    uint32_t sum = static_cast<uint32_t>(s.op + 1) + static_cast<uint32_t>(s.point_count) +
                   (s.has_source ? 1u : 0u);
    if (s.has_source) {
        for (int i = 0; i < s.point_count && i < 4; ++i) {
            sum += static_cast<uint32_t>(s.source[i].h) + static_cast<uint32_t>(s.source[i].v);
        }
    }
    return static_cast<int32_t>(sum);
}

// owner is set on the stored copy so that each segment points back to the shape that holds it.
void PDFShape::Push(const tPathSegment& s) {
    segments_.push_back(s);
    segments_.back().owner = this;
    path_checksum = static_cast<int32_t>(static_cast<uint32_t>(path_checksum) +
                                         static_cast<uint32_t>(SegmentSum(s)));
}

// Requires at least one segment; the checksum drops by that segment's sum before it goes.
void PDFShape::PopBack() {
    path_checksum = static_cast<int32_t>(static_cast<uint32_t>(path_checksum) -
                                         static_cast<uint32_t>(SegmentSum(segments_.back())));
    segments_.pop_back();
}

// Capacity is rounded up to a multiple of 4: 5 reserves 8 and 0 reserves nothing. A negative count
// or a failed allocation gives false.
bool PDFShape::ReserveSegments(int n) {
    if (n < 0) {
        return false;
    }
    const std::size_t capacity = (static_cast<std::size_t>(n) + 3) / 4 * 4;
    try {
        segments_.reserve(capacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void PDFShape::RemoveAllSegments() {
    segments_.clear();
    // shrink_to_fit releases the storage, and the checksum returns to the value of an empty path.
    segments_.shrink_to_fit();
    path_checksum = 0;
}

bool PDFShape::AddSegment(const tPathSegment& segment, bool in_page_space) {
    tPathSegment s = segment;
    // Segments in the shape's own space are mapped into page space by matrix. Copies pass
    // in_page_space = true because their points are already mapped. Only source points are touched
    // here.
    if (s.has_source && !in_page_space) {
        for (int i = 0; i < s.point_count && i < 4; ++i) {
            s.source[i] = pdf::FixedMatrixTransform(matrix, s.source[i]);
        }
    }
    try {
        // Growth happens here, inside the try, so that the push_back calls below never reallocate
        // and cannot throw. A failed allocation returns false and leaves the path unchanged.
        if (segments_.size() == segments_.capacity()) {
            // Doubling: paths run to tens of thousands of segments (flattened clip paths).
            segments_.reserve(std::max<std::size_t>(4, 2 * segments_.size()));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::size_t n = segments_.size();
    // Layout-made shapes, such as flattened copies and outlines, skip all merging and keep every
    // point they are given.
    if (!made_by_layout && n > 0) {
        const tPathSegment& last = segments_[n - 1];
        // Only the later of two moves matters, so it replaces the earlier one.
        if (s.op == kOpMoveTo && last.op == kOpMoveTo) {
            PopBack();
            Push(s);
            return true;
        }
        if (s.op == kOpLineTo && s.has_source) {
            if (last.op == kOpLineTo && last.has_source && SameSource(last, s)) {
                return true;
            }
            // A middle point that lies between its neighbours on one horizontal or vertical line
            // is replaced by the new end. Example: (0,0)-(10,0)-(25,0) becomes (0,0)-(25,0). A
            // backtrack such as (0,0)-(10,0)-(5,0) fails Between and is kept.
            if (n >= 2 && last.op == kOpLineTo && last.has_source) {
                const tPathSegment& a = segments_[n - 2];
                if ((a.op == kOpMoveTo || a.op == kOpLineTo) && a.has_source) {
                    const FixedPoint pa = a.source[0], pb = last.source[0], pn = s.source[0];
                    const bool horizontal =
                        pa.v == pb.v && pb.v == pn.v && Between(pb.h, pa.h, pn.h);
                    const bool vertical = pa.h == pb.h && pb.h == pn.h && Between(pb.v, pa.v, pn.v);
                    if (horizontal || vertical) {
                        PopBack();
                        Push(s);
                        return true;
                    }
                }
            }
        }
        if (s.op == kOpClosePath) {
            // After a rect, a move or another close there is nothing open to close, so the close
            // is dropped.
            if (last.op == kOpRect || last.op == kOpMoveTo || last.op == kOpClosePath) {
                return true;
            }
            // A move followed by a single line is closed by appending a copy of the move segment,
            // not a close segment.
            if (n >= 2 && last.op == kOpLineTo && segments_[n - 2].op == kOpMoveTo &&
                last.has_source && segments_[n - 2].has_source) {
                const tPathSegment move = segments_[n - 2];
                Push(move);
                return true;
            }
            // A move and three lines, closed, become one rect when all four segments and the close
            // use the same space. The sides must run horizontal, vertical, horizontal, and the
            // last point must share x with the first. Example: (0,0),(100,0),(100,50),(0,50)
            // merges, but a figure drawn vertical side first stays as lines.
            if (n >= 4 && segments_[n - 4].op == kOpMoveTo && segments_[n - 3].op == kOpLineTo &&
                segments_[n - 2].op == kOpLineTo && last.op == kOpLineTo) {
                const bool src = s.has_source;
                bool same = true;
                for (std::size_t i = n - 4; i < n; ++i) {
                    same = same && segments_[i].has_source == src;
                }
                if (same) {
                    tPoint p[4];
                    for (int i = 0; i < 4; ++i) {
                        // !src selects the space the points were given in: source coordinates when
                        // the close has a source, twips otherwise.
                        p[i] = PointOf(segments_[n - 4 + i], 0, !src);
                    }
                    if (p[1].y == p[0].y && p[2].x == p[1].x && p[3].y == p[2].y &&
                        p[3].x == p[0].x) {
                        tPathSegment rect;
                        rect.op = kOpRect;
                        rect.point_count = 4;
                        rect.has_source = src;
                        for (int i = 0; i < 4; ++i) {
                            // Both spaces are copied, so the rect keeps whatever twips the lines
                            // already had.
                            rect.source[i] = segments_[n - 4 + i].source[0];
                            rect.twips[i] = segments_[n - 4 + i].twips[0];
                        }
                        for (int i = 0; i < 4; ++i) {
                            PopBack();
                        }
                        Push(rect);
                        return true;
                    }
                }
            }
        }
    }
    Push(s);
    return true;
}

// ---- PDFObject operations -----------------------------------------------------------

std::unique_ptr<PDFObject> PDFShape::Clone() const {
    // Segments are re-added with in_page_space set so the matrix is not applied a second time, and
    // Push rebuilds path_checksum. Any allocation failure makes the whole clone null.
    auto copy = std::make_unique<PDFShape>();
    CopyTo(*copy);
    copy->paint_op = paint_op;
    copy->path_key = path_key;
    if (!copy->ReserveSegments(GetSegmentCount())) {
        return nullptr;
    }
    for (const tPathSegment& s : segments_) {
        if (!copy->AddSegment(s, true)) {
            return nullptr;
        }
    }
    copy->fill_image_ = fill_image_;
    return copy;
}

// Cheap scalar checks come first, then segments are compared by op, point count and source points
// only; twips points play no part.
bool PDFShape::IsEqual(const PDFObject& other) const {
    if (other.GetType() != kObjectShape) {
        return false;
    }
    const auto& o = static_cast<const PDFShape&>(other);
    if (path_key != o.path_key || path_checksum != o.path_checksum || !PDFObject::IsEqual(other) ||
        paint_op != o.paint_op || segments_.size() != o.segments_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const tPathSegment& a = segments_[i];
        const tPathSegment& b = o.segments_[i];
        if (a.op != b.op || a.point_count != b.point_count) {
            return false;
        }
        for (int p = 0; p < a.point_count && p < 4; ++p) {
            if (!(a.source[p] == b.source[p])) {
                return false;
            }
        }
    }
    return true;
}

bool PDFShape::IsFilled() const {
    // Only the low byte of paint_op names the paint operation. Every value from kPaintFill through
    // kPaintEvenOddFillStroke counts as filled.
    const int op = paint_op & 0xFF;
    return op >= kPaintFill && op <= kPaintEvenOddFillStroke;
}

bool PDFShape::IsStroked() const {
    const int op = paint_op & 0xFF;
    if (op == kPaintStroke) {
        return true;
    }
    if (op == kPaintFillStroke || op == kPaintEvenOddFillStroke) {
        // A fill-and-stroke whose stroke has the fill's colour and opacity and is thinner than 1
        // cannot be told apart from the fill, so it is not counted as stroked.
        const bool hidden =
            fill_colour == stroke_colour && line_width < 1 && fill_opacity == stroke_opacity;
        return !hidden;
    }
    return false;
}

bool PDFShape::HasVisibleFill() const {
    return IsFilled() && visible && opaque;
}

void PDFShape::Transform(const pdf::FixedMatrix& page_matrix, double page_scale) {
    // A shape with no segments removes itself instead of getting a quad.
    if (segments_.empty()) {
        Remove();
        return;
    }
    tRect box = tRect::Empty();
    bool any = false;
    for (tPathSegment& s : segments_) {
        for (int i = 0; i < s.point_count && i < 4; ++i) {
            // Points without a source are already in twips and are only added to the box. Curve
            // control points are included too, so a curve's box can reach beyond the curve itself.
            if (s.has_source) {
                const FixedPoint p = pdf::FixedMatrixTransform(page_matrix, s.source[i]);
                s.twips[i] = FixedPointToTwips(p.h, p.v, page_scale);
            }
            box.Add(s.twips[i]);
            any = true;
        }
    }
    // any stays false when only closes exist, and the quad is then left at its default.
    quad = any ? tQuad::FromRect(box) : tQuad{};
    UpdateBoundsFromQuad();
}

// An empty path is never inside. Moves and lines test their point and rects test all four corners;
// curves test the rectangle from GetCurveExtent, not their control points. Closes are ignored.
bool PDFShape::IsInsideQuadEx(const tQuad& q, bool use_twips) const {
    if (segments_.empty()) {
        return false;
    }
    for (const tPathSegment& s : segments_) {
        switch (s.op) {
            case kOpMoveTo:
            case kOpLineTo:
                if (!IsPointInQuad(q, PointOf(s, 0, use_twips), 0)) {
                    return false;
                }
                break;
            case kOpRect:
                for (int i = 0; i < 4; ++i) {
                    if (!IsPointInQuad(q, PointOf(s, i, use_twips), 0)) {
                        return false;
                    }
                }
                break;
            case kOpCurveTo:
                if (!IsQuadInsideQuad(q, tQuad::FromRect(GetCurveExtent(PointsOf(s, use_twips))),
                                      0)) {
                    return false;
                }
                break;
            default:
                break;
        }
    }
    return true;
}

// ---- queries ---------------------------------------------------------------------------

bool PDFShape::GetRectangle(tQuad* out, bool use_twips) const {
    const std::size_t n = segments_.size();
    // Two forms count as a rectangle: a single rect segment, or a move and three lines with an
    // optional close whose corners form an axis-parallel quad.
    if (n == 1 && segments_[0].op == kOpRect) {
        for (int i = 0; i < 4; ++i) {
            out->p[i] = PointOf(segments_[0], i, use_twips);
        }
        return true;
    }
    if ((n != 4 && n != 5) || segments_[0].op != kOpMoveTo || segments_[1].op != kOpLineTo ||
        segments_[2].op != kOpLineTo || segments_[3].op != kOpLineTo ||
        (n == 5 && segments_[4].op != kOpClosePath)) {
        return false;
    }
    tQuad quad;
    for (int i = 0; i < 4; ++i) {
        quad.p[i] = PointOf(segments_[i], 0, use_twips);
    }
    if (!quad.IsAxisParallel()) {
        return false;
    }
    *out = quad;
    return true;
}

bool PDFShape::IsEmptyPath() const {
    // all_of also makes a path with no segments empty.
    return std::all_of(segments_.begin(), segments_.end(), [](const tPathSegment& s) {
        return s.op == kOpMoveTo || s.op == kOpClosePath;
    });
}

// A curve counts three (its start is the previous end), a rect five, and any other segment one,
// closes included. Example: move, curve and close give 5.
int PDFShape::GetPointCount() const {
    int count = 0;
    for (const tPathSegment& s : segments_) {
        switch (s.op) {
            case kOpCurveTo:
                count += 3;
                break;
            case kOpRect:
                count += 5;
                break;
            default:
                count += 1;
                break;
        }
    }
    return count;
}

int PDFShape::GetSubpathCount() const {
    // Only moves and rects begin a subpath, so lines before the first move belong to no counted
    // subpath.
    return static_cast<int>(std::count_if(segments_.begin(), segments_.end(), [](const auto& s) {
        return s.op == kOpMoveTo || s.op == kOpRect;
    }));
}

bool PDFShape::GetBounds(tRect* rect, bool use_twips) const {
    return GetSubpathBounds(0, GetSegmentCount(), rect, use_twips);
}

bool PDFShape::GetSubpathBounds(int first, int end, tRect* rect, bool use_twips) const {
    *rect = tRect::Empty();
    // The range is [first, end). An empty path or a bad range gives false, with *rect left Empty.
    if (segments_.empty() || first < 0 || first >= end || end > GetSegmentCount()) {
        return false;
    }
    for (int i = first; i < end; ++i) {
        const tPathSegment& s = segments_[i];
        switch (s.op) {
            case kOpMoveTo:
            case kOpLineTo:
                rect->Add(PointOf(s, 0, use_twips));
                break;
            case kOpRect:
                for (int p = 0; p < 4; ++p) {
                    rect->Add(PointOf(s, p, use_twips));
                }
                break;
            case kOpCurveTo:
                rect->Add(GetCurveExtent(PointsOf(s, use_twips)));
                break;
            default:
                break;
        }
    }
    return true;
}

// The box covers the end points plus every point where the curve turns in x or y. The coefficients
// come from B(t) = a t^3 + b t^2 + c t + d, and the turning points are the roots of B'(t) = 3a t^2
// + 2b t + c. Example: y controls 0, 30, 30, 0 give a = 0, b = -90, c = 90, so t = 0.5 and y =
// 22.5, which rounds to 23. The box is then 0..23 tall, not 0..30.
tRect PDFShape::GetCurveExtent(const std::array<tPoint, 4>& p) {
    tRect r = tRect::Empty();
    r.Add(p[0]);
    r.Add(p[3]);
    auto extend = [&](double p0, double p1, double p2, double p3, bool is_x) {
        // B(t) = a t^3 + b t^2 + c t + d; roots of B'(t) = 3a t^2 + 2b t + c.
        const double a = -p0 + 3 * p1 - 3 * p2 + p3;
        const double b = 3 * p0 - 6 * p1 + 3 * p2;
        const double c = 3 * (p1 - p0);
        double roots[2];
        int count = 0;
        // With a = 0 the derivative is linear, 2b t + c, and has one root unless b is also 0.
        if (a == 0) {
            if (b != 0) {
                roots[count++] = -c / (2 * b);
            }
        } else {
            const double disc = 4 * b * b - 12 * a * c;
            if (disc >= 0) {
                const double sq = std::sqrt(disc);
                roots[count++] = (-2 * b + sq) / (6 * a);
                roots[count++] = (-2 * b - sq) / (6 * a);
            }
        }
        for (int i = 0; i < count; ++i) {
            const double t = roots[i];
            // Only roots strictly inside (0, 1) lie on this piece of the curve; the ends are
            // already in the box.
            if (t > 0 && t < 1) {
                const double u = 1 - t;
                const double v =
                    u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
                const int32_t iv = RoundToInt(v);
                if (is_x) {
                    r.left = std::min(r.left, iv);
                    r.right = std::max(r.right, iv);
                } else {
                    r.top = std::min(r.top, iv);
                    r.bottom = std::max(r.bottom, iv);
                }
            }
        }
    };
    extend(p[0].x, p[1].x, p[2].x, p[3].x, true);
    extend(p[0].y, p[1].y, p[2].y, p[3].y, false);
    return r;
}

bool PDFShape::DropSubpathsOffPage(int32_t page_width, int32_t page_height) {
    // Only stroke-only shapes are trimmed; any other shape is left alone and reported as kept.
    if (!IsStroked() || IsFilled()) {
        return true;
    }
    std::vector<tPathSegment> kept;
    kept.reserve(segments_.size());
    const int n = GetSegmentCount();
    int start = 0;
    while (start < n) {
        int end = start + 1;
        // A subpath runs from its start up to the next move or rect. The first subpath starts at
        // index 0, whatever its op.
        while (end < n && segments_[end].op != kOpMoveTo && segments_[end].op != kOpRect) {
            ++end;
        }
        tRect r;
        GetSubpathBounds(start, end, &r, true);
        // A subpath is dropped when its twips box lies entirely left of x = 1, right of the page,
        // above y = 1 or below the page. Example: on a 12240-wide page a subpath whose left edge
        // is 12300 goes.
        const bool outside =
            r.right < 1 || r.left >= page_width || r.bottom < 1 || r.top >= page_height;
        if (!outside) {
            kept.insert(kept.end(), segments_.begin() + start, segments_.begin() + end);
        }
        start = end;
    }
    segments_ = std::move(kept);
    // Nothing left: the shape removes itself and returns false.
    if (segments_.empty()) {
        Remove();
        return false;
    }
    return true;
}

bool PDFShape::TrimOffPage(int32_t page_width, int32_t page_height) {
    return DropSubpathsOffPage(page_width, page_height);
}

// Even-odd fills with two or more subpaths may have holes. Nonzero fills may have holes when some
// subpath's box overlaps the box of the subpath just before it; touching edges count, and only
// neighbouring subpaths are compared. Unfilled shapes never do.
bool PDFShape::MayHaveHoles() const {
    const int op = paint_op & 0xFF;
    if (op == kPaintEvenOddFill || op == kPaintEvenOddFillStroke) {
        return GetSubpathCount() >= 2;
    }
    if (!IsFilled()) {
        return false;
    }
    const int n = GetSegmentCount();
    std::optional<tRect> previous;
    int start = 0;
    while (start < n) {
        int end = start + 1;
        while (end < n && segments_[end].op != kOpMoveTo && segments_[end].op != kOpRect) {
            ++end;
        }
        tRect r;
        GetSubpathBounds(start, end, &r, true);
        if (previous && !r.IsEmpty() && !previous->IsEmpty() && r.left <= previous->right &&
            previous->left <= r.right && r.top <= previous->bottom && previous->top <= r.bottom) {
            return true;
        }
        previous = r;
        start = end;
    }
    return false;
}

// ---- copies ------------------------------------------------------------------------------

std::unique_ptr<PDFShape> PDFShape::CreateCopy(const PDFShape* source, bool with_style) {
    // with_style gives a styled copy with no segments, which CreateFlattenedCopy and
    // CreateStrokeOutline then fill. Without it the copy gets the path and checksum but keeps the
    // default colours and opacities.
    if (source == nullptr) {
        return nullptr;
    }
    auto copy = std::make_unique<PDFShape>();
    copy->matrix = source->matrix;
    copy->quad = source->quad;
    copy->bounds = source->bounds;
    copy->line_width = source->line_width;
    copy->paint_op = source->paint_op;
    copy->fill_image_ = source->fill_image_;
    copy->made_by_layout = source->made_by_layout;
    if (with_style) {
        copy->fill_colour = source->fill_colour;
        copy->stroke_colour = source->stroke_colour;
        // The copy shows exactly as the source does: its state and its
        // effective opacities as they stand. (Setting the state again with
        // the effective opacities as factors would apply the state's
        // opacity and a Multiply blend a second time.)
        copy->TakeGraphicStateOf(*source);
        copy->fill_opacity = source->fill_opacity;
        copy->stroke_opacity = source->stroke_opacity;
        copy->opaque = source->opaque;
        copy->sequence_index = source->sequence_index;
    } else {
        copy->segments_ = source->segments_;
        copy->path_checksum = source->path_checksum;
        // The copied segments still name the source as owner, so they are pointed at the copy.
        for (tPathSegment& s : copy->segments_) {
            s.owner = copy.get();
        }
    }
    return copy;
}

std::unique_ptr<PDFShape> PDFShape::CreateFlattenedCopy(bool use_twips) const {
    // The copy is styled but empty. made_by_layout stops AddSegment from merging the new points
    // away.
    auto copy = CreateCopy(this, true);
    copy->made_by_layout = true;
    copy->ReserveSegments(GetSegmentCount());
    auto line_to = [&](double x, double y) {
        tPathSegment s;
        s.op = kOpLineTo;
        s.point_count = 1;
        if (use_twips) {
            s.twips[0] = {TruncToInt(x), TruncToInt(y)};
        } else {
            s.has_source = true;
            // Twips are mapped back to Fixed source units: 20 twips times 0.05 times 65536 gives
            // 65536, one source unit.
            s.source[0] = {TruncToInt(x * 0.05 * 65536), TruncToInt(y * 0.05 * 65536)};
        }
        copy->AddSegment(s, true);
    };
    std::vector<std::array<double, 2>> points;
    for (const tPathSegment& s : segments_) {
        switch (s.op) {
            case kOpMoveTo:
            case kOpLineTo:
            case kOpClosePath:
                copy->AddSegment(s, true);
                break;
            case kOpRect: {
                // The rect's first corner becomes the move; the next three corners become lines
                // and a close ends the figure.
                tPathSegment m = s;
                m.op = kOpMoveTo;
                m.point_count = 1;
                copy->AddSegment(m, true);
                for (int i = 1; i < 4; ++i) {
                    tPathSegment l = m;
                    l.op = kOpLineTo;
                    l.source[0] = s.source[i];
                    l.twips[0] = s.twips[i];
                    copy->AddSegment(l, true);
                }
                copy->AddSegment(tPathSegment::ClosePath(s.has_source), true);
                break;
            }
            case kOpCurveTo: {
                std::array<double, 8> c;
                for (int i = 0; i < 4; ++i) {
                    if (use_twips) {
                        c[2 * i] = s.twips[i].x;
                        c[2 * i + 1] = s.twips[i].y;
                    } else {
                        // Source units are scaled to twips before flattening so the 2-twip
                        // tolerance means the same in both spaces. line_to scales the points back.
                        c[2 * i] = s.source[i].h * 20.0 / 65536.0;
                        c[2 * i + 1] = s.source[i].v * 20.0 / 65536.0;
                    }
                }
                points.clear();
                FlattenCurve(c, &points);
                for (const auto& p : points) {
                    line_to(p[0], p[1]);
                }
                // FlattenCurve never emits the curve's end, so a line to the exact end point is
                // added here from both stored spaces.
                tPathSegment end = s;
                end.op = kOpLineTo;
                end.point_count = 1;
                end.source[0] = s.source[3];
                end.twips[0] = s.twips[3];
                copy->AddSegment(end, true);
                break;
            }
            default:
                // Any other op abandons the whole copy.
                return nullptr;
        }
    }
    return copy;
}

// ---- stroke outline -----------------------------------------------------------------------

namespace {

struct Vec {
    double x = 0;
    double y = 0;
};
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
Vec operator*(Vec a, double k) {
    return {a.x * k, a.y * k};
}
double Cross(Vec a, Vec b) {
    return a.x * b.y - a.y * b.x;
}
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
double Length(Vec a) {
    return std::hypot(a.x, a.y);
}
// A zero vector stays zero, so repeated points must be removed before directions are taken.
Vec Unit(Vec a) {
    const double l = Length(a);
    return l > 0 ? Vec{a.x / l, a.y / l} : Vec{};
}
// Quarter turn counterclockwise in x-right, y-up terms: (1, 0) becomes (0, 1). Multiplying by side
// picks the left or right offset.
Vec Normal(Vec d) {
    return {-d.y, d.x};
}

// Widths are in the stroke's units. cap 1 is drawn round and cap 2 extended square, any other
// value flat. join 0 is mitred within miter_limit, join 1 is round, and anything else is bevelled.
struct StrokeStyle {
    double h = 0;          // half width
    double w = 0;          // full width
    double tolerance = 1;  // chord tolerance of round joins (1 twip)
    int cap = 0;
    int join = 0;
    double miter_limit = 10;
    double flatten_scale = 1;  // stroke units to twips, for cap curves
};

// Intersection of the lines p + s a and q + t b; false when parallel.
bool Intersect(Vec p, Vec a, Vec q, Vec b, double* s, double* t) {
    // Cramer's rule on p + s a = q + t b: crossing with b removes t, and crossing with a removes
    // s.
    const double den = Cross(a, b);
    if (std::fabs(den) < 1e-12) {
        return false;
    }
    *s = Cross(q - p, b) / den;
    *t = Cross(q - p, a) / den;
    return true;
}

// Adds the outer side of a join at p between directions d1 and d2 on the
// side `side` (+1 left, -1 right) to `out`.
void OuterJoin(Vec p, Vec d1, Vec d2, double side, const StrokeStyle& st, std::vector<Vec>* out) {
    // a and b are the ends of the two offset lines at the joint. A bevel is just a then b; the
    // branches below insert points between them.
    const Vec n1 = Normal(d1) * side;
    const Vec n2 = Normal(d2) * side;
    const Vec a = p + n1 * st.h;
    const Vec b = p + n2 * st.h;
    // Interior angle between the segments: pi for a straight continuation.
    const double turn = std::acos(std::clamp(Dot(d1, d2), -1.0, 1.0));
    const double interior = kPi - turn;
    // The ratio is the miter length over the half width. A right-angle join gives 1 / sin 45
    // degrees, about 1.41. A 10-degree interior gives about 11.5, which exceeds the default limit
    // of 10 and falls back to a bevel.
    const double ratio =
        std::fabs(std::sin(interior / 2)) > 1e-12 ? 1 / std::fabs(std::sin(interior / 2)) : 1e300;
    out->push_back(a);
    if (st.join == 0 && ratio <= st.miter_limit) {
        double s, t;
        if (Intersect(a, d1, b, d2, &s, &t)) {
            out->push_back(a + d1 * s);
        }
    } else if (st.join == 1 && ratio > (st.h + st.tolerance) / st.h) {
        double step = kPi / 6;
        if (st.h > st.tolerance) {
            // The step is the arc angle whose chord strays by the tolerance. Example: h = 10 and
            // tolerance 1 give 2 acos 0.9, about 0.90 rad, so a 90-degree sweep takes 2 steps and
            // one intermediate point.
            step = 2 * std::acos((st.h - st.tolerance) / st.h);
        }
        const double start = std::atan2(n1.y, n1.x);
        double sweep = std::atan2(n2.y, n2.x) - start;
        // The sweep is normalised to [-pi, pi] so the arc goes the short way round the joint.
        while (sweep > kPi)
            sweep -= 2 * kPi;
        while (sweep < -kPi)
            sweep += 2 * kPi;
        const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
        // Only the intermediate points are added, since a and b are pushed around this loop.
        for (int i = 1; i < steps; ++i) {
            const double ang = start + sweep * i / steps;
            out->push_back(p + Vec{std::cos(ang), std::sin(ang)} * st.h);
        }
    }
    out->push_back(b);
}

// One side of a polyline (side +1 left, -1 right). For a closed ring the
// joins wrap around; for an open line the ends are the plain offsets.
std::vector<Vec> OffsetSide(const std::vector<Vec>& pts, bool closed, double side,
                            const StrokeStyle& st) {
    // Needs at least 2 points open and 3 closed, which flush guarantees. dirs[i] runs from point i
    // to the next, and on a closed ring the last one wraps to point 0.
    const std::size_t n = pts.size();
    const std::size_t segs = closed ? n : n - 1;
    std::vector<Vec> dirs(segs);
    for (std::size_t i = 0; i < segs; ++i) {
        dirs[i] = Unit(pts[(i + 1) % n] - pts[i]);
    }
    std::vector<Vec> out;
    if (!closed) {
        out.push_back(pts[0] + Normal(dirs[0]) * side * st.h);
    }
    // Open lines get joins only at interior points; closed rings get one at every point, with
    // point 0 taking its incoming direction from the last segment.
    const std::size_t first = closed ? 0 : 1;
    const std::size_t last = closed ? n : n - 1;
    for (std::size_t i = first; i < last; ++i) {
        const Vec d1 = dirs[(i + segs - 1) % segs];
        const Vec d2 = dirs[i % segs];
        const double cross = Cross(d1, d2);
        // A left turn (cross > 0) has its outer side on the right.
        const bool outer = (cross > 0) ? side < 0 : (cross < 0 ? side > 0 : true);
        if (outer) {
            OuterJoin(pts[i], d1, d2, side, st, &out);
            continue;
        }
        // Inner side: where the two offset lines meet, when that lies on
        // both segments; otherwise both offset points.
        const Vec a = pts[i] + Normal(d1) * side * st.h;
        const Vec b = pts[i] + Normal(d2) * side * st.h;
        const double len1 = Length(pts[i] - pts[(i + n - 1) % n]);
        const double len2 = Length(pts[(i + 1) % n] - pts[i]);
        double s, t;
        // The meeting point is used only when it lies within both segments: s from 0 back to -len1
        // along the incoming one, t from 0 to len2 along the outgoing one. Otherwise the side runs
        // through the vertex itself, which keeps short segments from being cut off.
        if (Intersect(a, d1, b, d2, &s, &t) && s <= 0 && s >= -len1 && t >= 0 && t <= len2) {
            out.push_back(a + d1 * s);
        } else {
            out.push_back(a);
            out.push_back(pts[i]);
            out.push_back(b);
        }
    }
    if (!closed) {
        out.push_back(pts[n - 1] + Normal(dirs[segs - 1]) * side * st.h);
    }
    return out;
}

// Round cap: a half circle from `from` to `to` bulging along d, drawn as one
// cubic Bezier with its control points 2W / 3 beyond the end, flattened.
void RoundCap(Vec from, Vec to, Vec d, const StrokeStyle& st, std::vector<Vec>* out) {
    // 2W / 3 is 4 / 3 of the radius h. Each control point bulges by 3 / 4 of its offset at the
    // middle, so the cap's middle lies exactly h beyond the end.
    const Vec c1 = from + d * (2 * st.w / 3);
    const Vec c2 = to + d * (2 * st.w / 3);
    // Points are scaled to twips so FlattenCurve's tolerance applies, then scaled back. Only the
    // interior points are added, because from is already in the ring and to comes next.
    const double k = st.flatten_scale;
    std::array<double, 8> curve = {from.x * k, from.y * k, c1.x * k, c1.y * k,
                                   c2.x * k,   c2.y * k,   to.x * k, to.y * k};
    std::vector<std::array<double, 2>> points;
    FlattenCurve(curve, &points);
    for (const auto& p : points) {
        out->push_back({p[0] / k, p[1] / k});
    }
}

}  // namespace

std::unique_ptr<PDFShape> PDFShape::CreateStrokeOutline(bool use_twips) const {
    const int op = paint_op & 0xFF;
    if (op != kPaintStroke && op != kPaintFillStroke && op != kPaintEvenOddFillStroke) {
        return nullptr;
    }
    // Widths under 1 give no outline, and neither do paint ops that do not stroke.
    if (line_width < 1) {
        return nullptr;
    }
    auto flat = CreateFlattenedCopy(use_twips);
    if (!flat) {
        return nullptr;
    }
    StrokeStyle st;
    if (use_twips) {
        // 12700 is 20 times 635, so both branches give the same length at 20 twips per source
        // unit. Example: line_width 12700 gives w = 20 twips or 65536 source units. The half width
        // rounds up: w = 3 gives h = 2. A line_width under 635 gives w = 0 in twips and so no
        // outline.
        const int64_t w = line_width / 635;
        st.w = static_cast<double>(w);
        st.h = static_cast<double>(w / 2 + (w % 2 != 0 ? 1 : 0));
        st.tolerance = 1;
        st.flatten_scale = 1;
    } else {
        const int64_t w = static_cast<int64_t>(line_width) * 65536 / 12700;
        st.w = static_cast<double>(w);
        st.h = static_cast<double>(w / 2 + (w % 2 != 0 ? 1 : 0));
        // 3276.8 is 0.05 times 65536, one twip in source units, so round joins keep a 1-twip
        // tolerance in both spaces.
        st.tolerance = 3276.8;
        st.flatten_scale = 20.0 / 65536.0;
    }
    if (st.h <= 0) {
        return nullptr;
    }
    const PDFGraphicState* gs = GetGraphicState();
    if (gs != nullptr) {
        st.cap = gs->line_cap;
        st.join = gs->line_join;
        // The miter limit is stored in Fixed, 65536 per unit.
        st.miter_limit = gs->miter_limit / 65536.0;
    }

    // A styled copy with no segments, painted as a fill, receives the outline rings.
    auto outline = CreateCopy(this, true);
    outline->made_by_layout = true;
    outline->paint_op = kPaintFill;
    // Each ring becomes a move, lines and a close in the requested space; the close's has_source
    // matches the points.
    auto add_figure = [&](const std::vector<Vec>& ring) {
        bool first = true;
        for (const Vec& v : ring) {
            tPathSegment s;
            s.op = first ? kOpMoveTo : kOpLineTo;
            s.point_count = 1;
            if (use_twips) {
                s.twips[0] = {RoundToInt(v.x), RoundToInt(v.y)};
            } else {
                s.has_source = true;
                s.source[0] = {RoundToInt(v.x), RoundToInt(v.y)};
            }
            outline->AddSegment(s, true);
            first = false;
        }
        outline->AddSegment(tPathSegment::ClosePath(!use_twips), true);
    };

    std::vector<Vec> pts;
    bool closed = false;
    auto flush = [&]() {
        // Repeated points carry no direction.
        std::vector<Vec> clean;
        for (const Vec& p : pts) {
            if (clean.empty() || clean.back().x != p.x || clean.back().y != p.y) {
                clean.push_back(p);
            }
        }
        // A closed figure that repeats its first point at the end would give a zero-length
        // segment, so the repeat is dropped.
        if (closed && clean.size() > 1 && clean.front().x == clean.back().x &&
            clean.front().y == clean.back().y) {
            clean.pop_back();
        }
        pts.clear();
        // Open lines need 2 distinct points and rings 3; anything shorter yields no figure and
        // resets closed.
        if (clean.size() < 2 || (closed && clean.size() < 3)) {
            closed = false;
            return;
        }
        if (closed) {
            // A closed figure becomes two rings, its left side and its reversed right side, so the
            // two rings run in opposite directions.
            add_figure(OffsetSide(clean, true, 1, st));
            std::vector<Vec> right = OffsetSide(clean, true, -1, st);
            std::reverse(right.begin(), right.end());
            add_figure(right);
        } else {
            std::vector<Vec> left = OffsetSide(clean, false, 1, st);
            std::vector<Vec> right = OffsetSide(clean, false, -1, st);
            const Vec d0 = Unit(clean[1] - clean[0]);
            const Vec dn = Unit(clean.back() - clean[clean.size() - 2]);
            // A square cap extends both side lines by the half width beyond each end.
            if (st.cap == 2) {
                left.front() = left.front() - d0 * st.h;
                right.front() = right.front() - d0 * st.h;
                left.back() = left.back() + dn * st.h;
                right.back() = right.back() + dn * st.h;
            }
            // An open line becomes one ring: the left side forward, the end cap, the right side
            // backward, then the start cap.
            std::vector<Vec> ring = left;
            if (st.cap == 1) {
                RoundCap(left.back(), right.back(), dn, st, &ring);
            }
            ring.insert(ring.end(), right.rbegin(), right.rend());
            if (st.cap == 1) {
                RoundCap(right.front(), left.front(), d0 * -1, st, &ring);
            }
            add_figure(ring);
        }
        closed = false;
    };

    // The flattened copy holds only moves, lines and closes, so any other op means the input could
    // not be outlined.
    for (const tPathSegment& s : flat->GetSegments()) {
        const tPoint p = PointOf(s, 0, use_twips);
        switch (s.op) {
            case kOpMoveTo:
                flush();
                pts.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
                break;
            case kOpLineTo:
                pts.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
                break;
            case kOpClosePath:
                // A close with no collected points is ignored.
                if (!pts.empty()) {
                    const Vec start = pts.front();
                    closed = true;
                    flush();
                    // Drawing goes on from the start of the closed figure.
                    pts.push_back(start);
                }
                break;
            default:
                return nullptr;
        }
    }
    // Emits the last open polyline, which no later move or close has flushed.
    flush();
    if (outline->GetSegments().empty()) {
        return nullptr;
    }
    return outline;
}

// ---- polygons -------------------------------------------------------------------------------

bool PDFShape::ToPolygon(clip::Polygon* polygon, bool use_twips, bool outline,
                         PDFDocumentState* document) const {
    // outline selects the stroke outline instead of the flattened path. Failure, or a result with
    // no subpath, leaves the polygon empty, and an empty result is counted in the document
    // statistics when a document is given.
    polygon->contours.clear();
    std::unique_ptr<PDFShape> temp =
        outline ? CreateStrokeOutline(use_twips) : CreateFlattenedCopy(use_twips);
    if (!temp) {
        return false;
    }
    if (temp->GetSubpathCount() == 0) {
        if (document != nullptr) {
            document->statistics.Count(events::kEmptyPolygon);
        }
        return false;
    }
    clip::Contour* current = nullptr;
    // A line before any move opens a contour of its own instead of being lost.
    auto vertex = [&](tPoint p) {
        if (current == nullptr) {
            polygon->contours.emplace_back();
            current = &polygon->contours.back();
        }
        current->vertices.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    };
    for (const tPathSegment& s : temp->GetSegments()) {
        switch (s.op) {
            case kOpMoveTo:
                polygon->contours.emplace_back();
                current = &polygon->contours.back();
                vertex(PointOf(s, 0, use_twips));
                break;
            case kOpLineTo:
                vertex(PointOf(s, 0, use_twips));
                break;
            case kOpRect:
                polygon->contours.emplace_back();
                current = &polygon->contours.back();
                for (int i = 0; i < 4; ++i) {
                    vertex(PointOf(s, i, use_twips));
                }
                break;
            case kOpClosePath:
                if (current != nullptr && !current->vertices.empty()) {
                    // The close repeats the first vertex; CleanPolygon removes the repeat again.
                    current->vertices.push_back(current->vertices.front());
                }
                break;
            default:
                polygon->contours.clear();
                return false;
        }
    }
    // Removes duplicate vertices and straight-run midpoints so the clip code gets minimal
    // contours.
    CleanPolygon(polygon);
    return true;
}

void PDFShape::SetFromPolygon(const clip::Polygon& polygon, bool use_twips) {
    // Any old path is discarded first; an empty polygon removes the shape itself.
    RemoveAllSegments();
    if (polygon.contours.empty()) {
        Remove();
        return;
    }
    // Polygon vertices are already in page space, so the matrix is reset to identity for later
    // work on the shape.
    matrix = pdf::kFixedIdentity;
    for (const clip::Contour& c : polygon.contours) {
        if (c.vertices.empty()) {
            continue;
        }
        bool first = true;
        for (const clip::Vertex& v : c.vertices) {
            tPathSegment s;
            s.op = first ? kOpMoveTo : kOpLineTo;
            s.point_count = 1;
            if (use_twips) {
                s.twips[0] = {TruncToInt(v.x), TruncToInt(v.y)};
            } else {
                s.has_source = true;
                // Coordinates are truncated toward zero, not rounded, when they are stored.
                s.source[0] = {TruncToInt(v.x), TruncToInt(v.y)};
            }
            AddSegment(s, true);
            first = false;
        }
        AddSegment(tPathSegment::ClosePath(!use_twips), true);
    }
}

bool ArePolygonsEqual(const clip::Polygon* a, const clip::Polygon* b) {
    // A missing polygon never compares equal, not even with another missing one.
    if (a == nullptr || b == nullptr) {
        return false;
    }
    return clip::SameShape(*a, *b);
}

void CleanPolygon(clip::Polygon* polygon) {
    for (clip::Contour& c : polygon->contours) {
        auto& v = c.vertices;
        // Consecutive duplicates go first, then the closing repeat, and a contour of one vertex is
        // emptied.
        v.erase(std::unique(v.begin(), v.end()), v.end());
        if (v.size() > 1 && v.back() == v.front()) {
            v.pop_back();
        }
        if (v.size() == 1) {
            v.clear();
        }
        // Vertical stretches (ascending, descending), then horizontal ones.
        for (int pass = 0; pass < 4; ++pass) {
            const bool vertical = pass < 2;
            const bool ascending = pass % 2 == 0;
            std::size_t i = 1;
            // Only interior vertices are tested, so the first and last stay even where a run wraps
            // around the start. i is not advanced after an erase, so the vertex that moves into
            // place is tested too. Example: (0,0),(0,5),(0,10),(10,10) loses (0,5) in the first
            // pass.
            while (i + 1 < v.size()) {
                const clip::Vertex& p = v[i - 1];
                const clip::Vertex& m = v[i];
                const clip::Vertex& q = v[i + 1];
                bool straight;
                if (vertical) {
                    straight =
                        p.x == m.x && m.x == q.x &&
                        (ascending ? (p.y <= m.y && m.y <= q.y) : (p.y >= m.y && m.y >= q.y));
                } else {
                    straight =
                        p.y == m.y && m.y == q.y &&
                        (ascending ? (p.x <= m.x && m.x <= q.x) : (p.x >= m.x && m.x >= q.x));
                }
                if (straight) {
                    v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            }
        }
    }
}

// ---- path data ------------------------------------------------------------------------------

bool AppendPathData(PDFShape& shape, std::span<const int32_t> data) {
    // Reads op codes and their operands: 0 move and 1 line (2 values), 2 curve (6), 3 and 4 short
    // curves (4), 5 rect as x, y, width, height (4), and 6 close. Missing operands or an unknown
    // op give false, and segments already added stay. current starts at (0, 0), so a curve before
    // any move starts there.
    FixedPoint current{};
    FixedPoint start{};
    std::size_t i = 0;
    bool first = true;
    // Checks that n operands remain, so a truncated stream never reads past its end.
    auto need = [&](std::size_t n) { return i + n <= data.size(); };
    while (i < data.size()) {
        const int32_t op = data[i++];
        switch (op) {
            case 0:
            case 1: {
                if (!need(2))
                    return false;
                const FixedPoint p{data[i], data[i + 1]};
                i += 2;
                shape.AddSegment(op == 0 ? tPathSegment::MoveTo(p.h, p.v)
                                         : tPathSegment::LineTo(p.h, p.v));
                if (op == 0)
                    start = p;
                current = p;
                break;
            }
            case 2: {
                if (!need(6))
                    return false;
                const FixedPoint c1{data[i], data[i + 1]}, c2{data[i + 2], data[i + 3]},
                    end{data[i + 4], data[i + 5]};
                i += 6;
                shape.AddSegment(tPathSegment::CurveTo(current, c1, c2, end));
                current = end;
                break;
            }
            case 3:
            case 4: {
                if (!need(4))
                    return false;
                const FixedPoint a{data[i], data[i + 1]}, end{data[i + 2], data[i + 3]};
                i += 4;
                // Op 3 uses the current point as the first control; op 4 uses the end point as the
                // second.
                shape.AddSegment(op == 3 ? tPathSegment::CurveTo(current, current, a, end)
                                         : tPathSegment::CurveTo(current, a, end, end));
                current = end;
                break;
            }
            case 5: {
                if (!need(4))
                    return false;
                const Fixed x = data[i], y = data[i + 1], w = data[i + 2], h = data[i + 3];
                i += 4;
                // Corners are computed with FixedAdd. The rect's origin then becomes both the
                // current point and the start that a close returns to.
                const Fixed x2 = pdf::FixedAdd(x, w), y2 = pdf::FixedAdd(y, h);
                shape.AddSegment(tPathSegment::Rect({x, y}, {x2, y}, {x2, y2}, {x, y2}));
                current = start = {x, y};
                break;
            }
            case 6:
                // A close as the very first op adds no segment, though it still resets the current
                // point.
                if (!first) {
                    shape.AddSegment(tPathSegment::ClosePath());
                }
                current = start;
                break;
            default:
                return false;
        }
        first = false;
    }
    return true;
}

// Each value is split into bytes low byte first before the CRC-32, so the same data gives the same
// key on any host byte order.
uint32_t PathDataKey(std::span<const int32_t> data) {
    std::vector<uint8_t> bytes;
    bytes.reserve(data.size() * 4);
    for (int32_t v : data) {
        const uint32_t u = static_cast<uint32_t>(v);
        bytes.push_back(static_cast<uint8_t>(u));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
        bytes.push_back(static_cast<uint8_t>(u >> 16));
        bytes.push_back(static_cast<uint8_t>(u >> 24));
    }
    return Crc32(bytes);
}

}  // namespace orvel::model
