// Helpers of the text-line passes that the content model's own passes call
// as well: the rectangle overlap test of the passes, chaining runs drawn one
// after another, joining line fragments on one baseline, and removing the
// objects an opaque area covers.
#pragma once

#include "model/geometry.h"

namespace orvel::model {

class PDFObject;
class PDFObjectDomain;
class PDFTextRun;

// Both valid and either equal or intersecting, where a side of zero width or
// height counts one twip wide.
inline bool RectsOverlap(const tRect& a, const tRect& b) {
    if (a.right < a.left || a.bottom < a.top || b.right < b.left || b.bottom < b.top) {
        return false;
    }
    if (a == b) {
        return true;
    }
    const tRect wa = a.ForOverlapTest();
    const tRect wb = b.ForOverlapTest();
    return a.left < wb.right && a.top < wb.bottom && b.left < wa.right && b.top < wa.bottom;
}
// (max of lefts, max of tops, min of rights, min of bottoms) of the widened
// rectangles; empty (IsAreaEmpty) when left >= right or top >= bottom.
tRect RectIntersection(const tRect& a, const tRect& b);
bool IsAreaEmpty(const tRect& r);

// The distance between the first two corners of the run's quad.
int32_t RunAdvanceLength(const PDFTextRun& run);
// The run's position along its direction: x for horizontal runs, y otherwise.
int32_t RunAlong(const PDFTextRun& run);
// The last object of the chain that the object belongs to.
PDFObject* GetChainEnd(PDFObject* object);

// Chains runs drawn one after another (sequence indices n, n + 1) on one
// baseline into lines (direct children).
void ChainRunsInDrawOrder(PDFObjectDomain& domain, bool skip_blank);
// Joins horizontal line pieces on one baseline (within 10 twips) with a space
// between; repeats until nothing joins.
void JoinLineFragments(PDFObjectDomain& domain);
// Removes the live children drawn before `sequence_limit` that lie inside the
// area; returns their number. The caller compacts.
int RemoveObjectsCoveredBy(PDFObjectDomain& domain, const tQuad& area, int sequence_limit);

}  // namespace orvel::model
