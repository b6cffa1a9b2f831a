#include "layout/table_detection_support.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "model/document_state.h"
#include "model/passes/pass_events.h"
#include "model/objects/shape.h"
#include "model/objects/text_run.h"

namespace orvel::layout::detection {

using model::PDFObject;
using model::PDFObjectDomain;
using model::PDFTextRun;

ChildSnapshot::ChildSnapshot(const PDFObjectDomain& domain) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        if (c != nullptr) {
            order_.push_back(c);
            next_.push_back(c->GetNext());
        }
    }
}

void ChildSnapshot::Restore(PDFObjectDomain& domain) const {
    std::unordered_map<PDFObject*, std::unique_ptr<PDFObject>> present;
    std::vector<PDFObject*> others;
    for (int i = 0; i < domain.GetCount(); ++i) {
        std::unique_ptr<PDFObject> taken = domain.TakeAt(i);
        if (taken != nullptr) {
            PDFObject* raw = taken.get();
            present.emplace(raw, std::move(taken));
            others.push_back(raw);
        }
    }
    domain.Compact();
    std::unordered_set<PDFObject*> recorded(order_.begin(), order_.end());
    for (PDFObject* o : order_) {
        auto it = present.find(o);
        if (it != present.end()) {
            domain.Add(std::move(it->second));
        }
    }
    for (PDFObject* o : others) {
        if (!recorded.contains(o)) {
            domain.Add(std::move(present[o]));
        }
    }
    // Mend the links the move cut: both ends back here and both free.
    for (std::size_t i = 0; i < order_.size(); ++i) {
        PDFObject* a = order_[i];
        PDFObject* b = next_[i];
        if (b == nullptr || !present.contains(a) || !present.contains(b)) {
            continue;
        }
        if (a->GetNext() == nullptr && b->GetPrev() == nullptr && a->GetParent() == &domain &&
            b->GetParent() == &domain) {
            a->LinkNext(b);
        }
    }
}

void AppendSourceObjects(const model::tRulingLine* node, std::vector<PDFObject*>* out) {
    if (node == nullptr) {
        return;
    }
    for (const model::tPathSegment* s : node->segments) {
        if (s == nullptr || s->owner == nullptr) {
            continue;
        }
        PDFObject* o = s->owner;
        if (out->empty() || out->back() != o) {
            out->push_back(o);
        }
    }
}

void RetireOrphanedLines(PDFObjectDomain& domain, model::RulingLineList* list) {
    // The owners are looked up by address only: one that left the domain may be gone.
    std::vector<const PDFObject*> live;
    live.reserve(static_cast<std::size_t>(domain.GetCount()));
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* c = domain.GetAt(i);
        if (c != nullptr && !c->removed) {
            live.push_back(c);
        }
    }
    std::sort(live.begin(), live.end(), std::less<>());
    for (model::tRulingLine* n = list->head; n != nullptr; n = n->next) {
        if (n->consumed) {
            continue;
        }
        for (const model::tPathSegment* s : n->segments) {
            if (s == nullptr ||
                !std::binary_search(live.begin(), live.end(), s->owner, std::less<>())) {
                n->segments.clear();
                n->consumed = true;
                n->erase = false;
                n->exclude = false;
                break;
            }
        }
    }
}

void Count(const PDFObjectDomain& domain, std::string_view event, int by) {
    model::CountEvent(domain, event, by);
}

}  // namespace orvel::layout::detection
