// Helpers shared by the table and text-box detectors: putting a domain's
// children back as they were before a candidate took some, and the objects
// that draw a ruling line.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "model/objects/object_domain.h"
#include "model/passes/ruling_lines.h"

namespace orvel::layout::detection {

// The order and the chain links of a domain's children before a candidate
// takes objects out of it. Restore puts the objects that came back in their
// old places (ahead of any child not recorded) and mends the chain links the
// move cut; compacts.
class ChildSnapshot {
public:
    explicit ChildSnapshot(const model::PDFObjectDomain& domain);
    void Restore(model::PDFObjectDomain& domain) const;

private:
    // Takes the children out and adds them again, the recorded ones in their recorded order
    // (their places go into `place`), then the others (`newcomers`).
    void PutBack(model::PDFObjectDomain& domain, std::vector<std::size_t>& place,
                 std::vector<model::PDFObject*>& newcomers) const;
    // Mends the links the candidate cut: both ends back here and both free.
    void MendLinks(model::PDFObjectDomain& domain, const std::vector<std::size_t>& place,
                   const std::vector<model::PDFObject*>& newcomers) const;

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
