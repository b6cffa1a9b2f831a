#include "layout/table_detection_support.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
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
    if (RestoreInOrder(domain)) {
        return;
    }
    // The children there now, in their order, and their places in it by address: domains
    // hold thousands of children, so the lookups below are binary searches.
    std::vector<std::unique_ptr<PDFObject>> present;
    for (int i = 0; i < domain.GetCount(); ++i) {
        if (std::unique_ptr<PDFObject> taken = domain.TakeAt(i)) {
            present.push_back(std::move(taken));
        }
    }
    domain.Compact();
    std::vector<std::pair<PDFObject*, std::size_t>> by_address;
    by_address.reserve(present.size());
    for (std::size_t k = 0; k < present.size(); ++k) {
        by_address.emplace_back(present[k].get(), k);
    }
    std::sort(by_address.begin(), by_address.end(),
              [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
    const auto place = [&by_address](PDFObject* o) -> std::optional<std::size_t> {
        auto it = std::lower_bound(
            by_address.begin(), by_address.end(), o,
            [](const auto& entry, PDFObject* key) { return std::less<>()(entry.first, key); });
        if (it == by_address.end() || it->first != o) {
            return std::nullopt;
        }
        return it->second;
    };
    for (PDFObject* o : order_) {
        if (const std::optional<std::size_t> k = place(o)) {
            domain.Add(std::move(present[*k]));
        }
    }
    // The recorded ones have been moved out: what is left came since.
    for (std::unique_ptr<PDFObject>& o : present) {
        if (o != nullptr) {
            domain.Add(std::move(o));
        }
    }
    // Mend the links the move cut: both ends back here and both free.
    for (std::size_t i = 0; i < order_.size(); ++i) {
        PDFObject* a = order_[i];
        PDFObject* b = next_[i];
        if (b == nullptr || !place(a) || !place(b)) {
            continue;
        }
        if (a->GetNext() == nullptr && b->GetPrev() == nullptr && a->GetParent() == &domain &&
            b->GetParent() == &domain) {
            a->LinkNext(b);
        }
    }
}

bool ChildSnapshot::RestoreInOrder(PDFObjectDomain& domain) const {
    // Most candidates take nothing, or only take: the children there now are then recorded
    // ones in their recorded order. Putting them back is closing the gaps, as Restore does
    // by taking every child out and adding it again, without looking anything up.
    std::vector<bool> here(order_.size(), false);
    std::size_t i = 0;
    for (int k = 0; k < domain.GetCount(); ++k) {
        PDFObject* c = domain.GetAt(k);
        if (c == nullptr) {
            continue;
        }
        while (i < order_.size() && order_[i] != c) {
            ++i;
        }
        if (i == order_.size()) {
            return false;
        }
        here[i++] = true;
    }
    std::vector<std::unique_ptr<PDFObject>> present;
    for (int k = 0; k < domain.GetCount(); ++k) {
        if (std::unique_ptr<PDFObject> taken = domain.TakeAt(k)) {
            present.push_back(std::move(taken));
        }
    }
    domain.Compact();
    for (std::unique_ptr<PDFObject>& o : present) {
        domain.Add(std::move(o));
    }
    // Mend the links the move cut, as Restore does. A link's far end is looked up (by
    // address, among the children back here) only for a link that was cut.
    std::vector<PDFObject*> by_address;
    const auto back_here = [&](PDFObject* o) {
        if (by_address.empty()) {
            for (std::size_t j = 0; j < order_.size(); ++j) {
                if (here[j]) {
                    by_address.push_back(order_[j]);
                }
            }
            std::sort(by_address.begin(), by_address.end(), std::less<>());
        }
        return std::binary_search(by_address.begin(), by_address.end(), o, std::less<>());
    };
    for (std::size_t j = 0; j < order_.size(); ++j) {
        PDFObject* a = order_[j];
        PDFObject* b = next_[j];
        if (b == nullptr || !here[j] || a->GetNext() != nullptr || a->GetParent() != &domain ||
            !back_here(b)) {
            continue;
        }
        if (b->GetPrev() == nullptr && b->GetParent() == &domain) {
            a->LinkNext(b);
        }
    }
    return true;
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
