// Ruling lines: the horizontal and vertical strokes and bars of a page, taken
// from its shapes (table borders, frames of text boxes, cell shadings, rules).
// A list is built afresh for every use, in drawing order, after the pieces in
// which some producers draw one bar have been joined. The detectors that
// accept a structure erase the drawing of the lines they used from their
// shapes; RemoveLineShapes then drops the shapes left with nothing to draw.
//
// The content model's text merge needs these lines for its underline
// detection, so they live with the model; the layout passes use them too.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "model/geometry.h"
#include "model/objects/shape.h"

namespace orvel::model {

class PDFObjectDomain;

// Nodes at most this wide and this tall are small pieces; nodes larger in
// both directions are boxes.
inline constexpr int kRulingBoxLimit = 150;

struct tRulingLine {
    int index = -1;    // position in the list after collection
    int sequence = 0;  // drawing order of the source shape
    int colour = 0;    // 0x00BBGGRR: stroke colour of strokes, fill colour of bars
    int x = 0;         // top-left corner, twips
    int y = 0;
    int width = 1;  // an extent of 0 is stored as 1
    int height = 1;
    bool consumed = false;
    tRulingLine* prev = nullptr;
    tRulingLine* next = nullptr;
    // The segments that draw this line; they belong to their shapes.
    std::vector<tPathSegment*> segments;
    bool erase = false;
    bool exclude = false;

    int SegmentCount() const { return static_cast<int>(segments.size()); }
    // Takes over the other node's segments; the other node is consumed.
    void Absorb(tRulingLine* other);
};

// A doubly linked list of nodes that owns them; nodes are freed with the list.
class RulingLineList {
public:
    RulingLineList() = default;
    ~RulingLineList() { Free(); }
    RulingLineList(const RulingLineList&) = delete;
    RulingLineList& operator=(const RulingLineList&) = delete;
    RulingLineList(RulingLineList&& other) noexcept;
    RulingLineList& operator=(RulingLineList&& other) noexcept;

    tRulingLine* head = nullptr;
    tRulingLine* tail = nullptr;

    bool IsEmpty() const { return head == nullptr; }
    int Count() const;
    // Links the node at the tail; a null node is ignored.
    tRulingLine* Append(std::unique_ptr<tRulingLine> node);
    // Unlinks the node (fixing head and tail) and frees it.
    void Unlink(tRulingLine* node);
    // Frees every node.
    void Free();
    // Unlinks and frees every consumed node without erasing anything.
    void DropConsumed();
    // Numbers the nodes 0 upwards in list order.
    void Renumber();
};

// A node from the bounding box of the segment's four twip points (or an
// empty box without a segment).
std::unique_ptr<tRulingLine> NewRulingLineFromBox(tPathSegment* segment, int colour, int sequence);
// The node of a stroked straight edge of the given width in twips; null for
// a diagonal edge. A zero-length edge counts as vertical.
std::unique_ptr<tRulingLine> NewRulingLineFromStroke(int x0, int y0, int x1, int y1,
                                                     tPathSegment* segment, int colour,
                                                     int line_width, int sequence);
// Appends segment pointers; false for a null node or no pointers.
bool AddRulingLineSegments(tRulingLine* node, std::span<tPathSegment* const> segments);
// Erases the remaining segments of every consumed node, then unlinks and
// frees it.
void RemoveMarkedRulingLines(RulingLineList* list);
// All nodes sorted by (y, x) when by_row, else by (x, y).
std::vector<tRulingLine*> GetSortedRulingLines(const RulingLineList& list, bool by_row);

// Fills the list from the shapes of the domain and, unless own_children_only,
// first from those of its root domain (when that is another domain).
// drop_boxes drops nodes larger than 150 twips in both directions; strict
// keeps only single strokes and nodes at most 150 twips tall.
void CollectRulingLines(PDFObjectDomain& domain, RulingLineList* list, bool drop_boxes, bool strict,
                        bool own_children_only);
// Joins touching and overlapping pieces of one line (gaps up to 3 twips),
// by row, then by column.
void JoinCollinearLines(RulingLineList* list);
// The node's segments stop drawing: a LineTo becomes a MoveTo, a Rect a
// MoveTo with one point.
void EraseRulingLine(tRulingLine* node);
// Removes every live shape child whose path draws nothing; compacts.
void RemoveLineShapes(PDFObjectDomain& domain);
// Four nodes of one colour forming the four sides of a rectangle of one
// thickness. Gives the outer rectangle and the rectangle of the sides'
// centre lines.
bool IsRectangleFrame(tRulingLine* const nodes[4], tRect* outer, tRect* centre, int* thickness);
// Turns filled rectangles thinner than 150 twips (and longer) into stroked
// lines through their middle.
void ThinRectsToLines(PDFObjectDomain& domain);

// The line width of a shape in twips for the domain's scale.
int RulingLineWidthTwips(const PDFShape& shape, double scale);

}  // namespace orvel::model
