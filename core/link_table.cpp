/*
 * Turns text drawn in marker colours into PDF link annotations. Load indexes the side file's
 * records by colour, and Find maps a drawn colour back to its record and real colour. OnLinkText
 * adds a URI annotation for an external link. For an internal link, it pairs the link's
 * annotations with the first place its bookmark is drawn, in either order; annotations drawn
 * before their bookmark wait in pending_. Page and annotation objects are held until ForgetPages
 * clears them.
 */
#include "core/link_table.h"

#include <algorithm>

#include "platform/pdf/link_annotation.h"

namespace orvel {
namespace {

// Destinations name whole points (16.16 values cut toward zero).
pdf::Fixed WholePoints(pdf::Fixed v) { return pdf::FixedFromInt(pdf::FixedTruncToInt(v)); }

// Coordinates are cut to whole points before being set; for example, 72.75 pt becomes 72.
void SetDestination(const pdf::CosObject& annotation, const pdf::Page& page, pdf::Fixed x,
                    pdf::Fixed y) {
    pdf::SetLinkDestination(annotation, page, WholePoints(x), WholePoints(y));
}

}  // namespace

void LinkTable::Load(const std::vector<HyperlinkRecord>& records) {
    for (const HyperlinkRecord& r : records) {
        links_.insert_or_assign(r.markerColour, r);
        if (r.internal)
            links_.insert_or_assign(r.targetMarkerColour, r);
    }
}

LinkMatch LinkTable::Find(uint32_t textColour) const {
    // The high byte is dropped before the lookup, so 0xFF00FF00 and 0x0000FF00 find the same
    // record.
    const auto colour = static_cast<int32_t>(textColour & 0xFFFFFF);
    LinkMatch m;
    m.drawColour = textColour & 0xFFFFFF;
    auto it = links_.find(colour);
    if (it == links_.end())
        return m;
    m.record = &it->second;
    // A record found under its bookmark colour means the text is the bookmark, and it takes the
    // bookmark's own original colour.
    m.isTarget = it->second.internal && it->second.targetMarkerColour == colour;
    m.drawColour = static_cast<uint32_t>(m.isTarget ? it->second.targetOriginalColour
                                                    : it->second.originalColour) & 0xFFFFFF;
    return m;
}

void LinkTable::OnLinkText(pdf::Document& doc, const pdf::Page& page, const pdf::FixedRect& rect,
                           const HyperlinkRecord& record, bool isTarget) {
    if (!record.internal) {
        pdf::SetUriAction(pdf::AddLinkAnnotation(doc, page, rect), record.address);
        return;
    }
    const int32_t key = record.targetMarkerColour;
    // This takes the top-left corner whatever the order of the rectangle's edges; top is the
    // larger y.
    const pdf::Fixed left = std::min(rect.left, rect.right);
    const pdf::Fixed top = std::max(rect.top, rect.bottom);
    if (isTarget) {
        // Links drawn earlier that wait for this bookmark get their destination now and leave the
        // pending list.
        if (auto waiting = pending_.find(key); waiting != pending_.end()) {
            for (const pdf::CosObject& annotation : waiting->second)
                SetDestination(annotation, page, left, top);
            pending_.erase(waiting);
        }
        targets_.try_emplace(key, Target{page, left, top});  // the first drawing wins
        return;
    }
    const pdf::CosObject annotation = pdf::AddLinkAnnotation(doc, page, rect);
    // If the bookmark was already drawn, the destination is set at once; otherwise the annotation
    // waits under the bookmark's colour.
    if (auto target = targets_.find(key); target != targets_.end())
        SetDestination(annotation, target->second.page, target->second.x, target->second.y);
    else
        pending_[key].push_back(annotation);
}

size_t LinkTable::pendingCount() const {
    // This is the number of annotations still waiting, summed over all bookmarks.
    size_t n = 0;
    for (const auto& [key, annotations] : pending_)
        n += annotations.size();
    return n;
}

void LinkTable::ForgetPages() {
    pending_.clear();
    targets_.clear();
}

}  // namespace orvel
