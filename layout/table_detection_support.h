// Helpers shared by the table and text-box detectors: the census of a
// domain's children, moving children between domains, putting a domain's
// children back in a recorded order, and the objects that draw a ruling
// line.
#pragma once

#include <string_view>
#include <vector>

#include "model/object_domain.h"
#include "model/ruling_lines.h"

namespace orvel::layout::detection {

// ---- census of the direct children (removed ones not counted) ----
int CountImages(const model::PDFObjectDomain& domain);
int CountShapes(const model::PDFObjectDomain& domain);
int CountFreeImages(const model::PDFObjectDomain& domain);
int CountFreeShapes(const model::PDFObjectDomain& domain);
int CountTextBoxes(const model::PDFObjectDomain& domain);
int CountTables(const model::PDFObjectDomain& domain);
// Sub-domains of any kind but tables.
int CountSubDomains(const model::PDFObjectDomain& domain);
int CountGraphicTextRuns(const model::PDFObjectDomain& domain);
// Characters of the text lines (runs not positioned as graphics).
int CountTextChars(const model::PDFObjectDomain& domain);

// ---- moving children ----
// Every child (in order) into the target.
void MoveAllChildren(model::PDFObjectDomain& from, model::PDFObjectDomain& to);
// Every child but the text runs that are not positioned as graphics.
void MoveNonText(model::PDFObjectDomain& from, model::PDFObjectDomain& to);

// The order and the chain links of a domain's children before a candidate
// takes objects out of it. Restore puts the objects that came back in their
// old places (ahead of any child not recorded) and mends the chain links the
// move cut; compacts.
class ChildSnapshot {
public:
    explicit ChildSnapshot(const model::PDFObjectDomain& domain);
    void Restore(model::PDFObjectDomain& domain) const;

private:
    std::vector<model::PDFObject*> order_;
    std::vector<model::PDFObject*> next_;
};

// The distinct shapes whose segments draw the node, appended to `out`
// unless equal to the object appended just before.
void AppendSourceObjects(const model::tRulingLine* node, std::vector<model::PDFObject*>* out);
// A node whose segments belong to shapes no longer among the domain's live
// children is dropped from further use (consumed, no segments).
void RetireOrphanedLines(model::PDFObjectDomain& domain, model::RulingLineList* list);

// Adds to a counter of the domain's document statistics (nothing without a
// document).
void Count(const model::PDFObjectDomain& domain, std::string_view event, int by = 1);

}  // namespace orvel::layout::detection
