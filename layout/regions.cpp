/*
 * Cuts a page-root domain into regions and wraps each text line into a domain of its own.
 * SplitIntoRegions marks every live object and every ruling line that is not all white on an
 * occupancy map. The map's analysis then yields rectangles, and each one becomes a new sub-domain
 * that MoveTextIntoAreas fills before the sub-domain is added to the page. WrapLinesInDomains
 * relies on OrderByLineChains putting each chain's runs right after its head in the child array,
 * so that a line can be lifted out as one contiguous stretch.
 */
#include "layout/regions.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "layout/page_map.h"
#include "model/objects/object_domain.h"
#include "model/passes/pass_events.h"
#include "layout/ruling_lines.h"
#include "model/objects/text_run.h"

namespace orvel::layout {

using model::PDFObject;
using model::PDFObjectDomain;
using model::PDFTextRun;
using model::tRect;

void SplitIntoRegions(PDFObjectDomain& domain, int32_t page_width, int32_t page_height) {
    if (!domain.IsPageRoot()) {
        return;
    }
    PDFMap map;
    if (!map.Create(page_width, page_height)) {
        return;
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetAt(i);
        if (o != nullptr && !o->removed) {
            map.MarkObject(o);
        }
    }
    {
        RulingLineList lines;
        CollectRulingLines(domain, &lines, true, false, true);
        for (const tRulingLine* n = lines.head; n != nullptr; n = n->next) {
            // A line whose low 24 colour bits are all set is not marked, so it does not bound a
            // region.
            if ((n->colour & 0xFFFFFF) != 0xFFFFFF) {
                map.MarkRect(n->x, n->y, n->width, n->height);
            }
        }
    }
    map.Analyze(domain.GetStatistics());
    // Each region takes the text that lies in it and that no region before took.
    std::vector<std::unique_ptr<PDFObjectDomain>> regions;
    // targets and areas are parallel: entry k of each belongs to map region k.
    std::vector<PDFObjectDomain*> targets;
    std::vector<tRect> areas;
    for (int k = 0; k < map.GetRegionCount(); ++k) {
        tRect area{};
        map.GetRegion(k, &area);
        auto region = std::make_unique<PDFObjectDomain>();
        region->SetContext(domain.GetContext());
        region->SetRootDomain(&domain);
        targets.push_back(region.get());
        areas.push_back(area);
        regions.push_back(std::move(region));
    }
    // The text moves while the new domains are still owned here; they are added to the page only
    // afterwards.
    domain.MoveTextIntoAreas(targets, areas);
    for (std::unique_ptr<PDFObjectDomain>& region : regions) {
        domain.Add(std::move(region));
    }
    domain.Compact();
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed || o->GetType() != model::kObjectTextRun) {
            continue;
        }
        auto* run = static_cast<PDFTextRun*>(o);
        // Only blank runs still in the page root are dropped, and unmapped or graphic-positioned
        // ones are kept.
        if (!run->unmapped && !run->IsPositionedAsGraphic() && run->IsBlank(false)) {
            run->Remove();
        }
    }
    domain.Compact();
}

int WrapLinesInDomains(PDFObjectDomain& domain) {
    domain.OrderByLineChains();
    int made = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->removed || o->GetType() != model::kObjectTextRun ||
            o->GetPrev() != nullptr || static_cast<PDFTextRun*>(o)->IsPositionedAsGraphic()) {
            continue;
        }
        std::unordered_set<const PDFObject*> chain;
        // The walk ends at the chain's end or at the first run seen twice, so a looping chain
        // still terminates.
        for (const PDFObject* r = o; r != nullptr && chain.insert(r).second; r = r->GetNext()) {
        }
        auto line = std::make_unique<PDFObjectDomain>();
        line->SetContext(domain.GetContext());
        line->SetRootDomain(&domain);
        line->SetParent(&domain);
        const tRect none{};
        line->SetPageGeometry(&none, domain.GetPageWidth(), domain.GetPageHeight(),
                              domain.GetScale());
        // The chain follows its head in the array after OrderByLineChains.
        int j = i;
        // Runs are taken only while the slots after the head hold members of this chain.
        while (j < domain.GetCount() && chain.contains(domain.GetAt(j))) {
            line->Add(domain.TakeAt(j));
            ++j;
        }
        line->FitBoundsToContent(false);
        if (domain.Add(std::move(line))) {
            ++made;
            model::CountEvent(domain, "line wrapped in a domain");
        }
        // The outer loop resumes at the first slot after the chain.
        i = j - 1;
    }
    domain.Compact();
    return made;
}

}  // namespace orvel::layout
