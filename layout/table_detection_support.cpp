#include "layout/table_detection_support.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "model/document_state.h"
#include "model/passes/pass_events.h"
#include "model/objects/shape.h"
#include "model/objects/text_run.h"

namespace orvel::layout::detection {

using model::PDFObject;
using model::PDFObjectDomain;
using model::PDFTextRun;

namespace {

// The place of a recorded child that is not among the children there now.
constexpr std::size_t kGone = static_cast<std::size_t>(-1);

}  // namespace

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
    // Domains hold thousands of children and a page tries thousands of candidates, so this
    // looks nothing up by address where it can help it. The children there now are mostly
    // recorded ones in their recorded order (a candidate that took nothing, or only took),
    // followed by the few a failed candidate gave back: the first are matched against the
    // record in one walk, only the others are looked up.
    std::vector<std::size_t> place(order_.size(), kGone);
    std::vector<PDFObject*> newcomers;
    bool unchanged = static_cast<std::size_t>(domain.GetCount()) == order_.size();
    for (std::size_t i = 0; unchanged && i < order_.size(); ++i) {
        unchanged = domain.GetAt(static_cast<int>(i)) == order_[i];
    }
    if (unchanged) {
        // A candidate that took nothing: the children stand as recorded, so taking them out
        // and adding them again would only make them the domain's own once more.
        for (std::size_t i = 0; i < order_.size(); ++i) {
            place[i] = i;
            order_[i]->SetParent(&domain);
        }
    } else {
        PutBack(domain, place, newcomers);
    }
    MendLinks(domain, place, newcomers);
}

void ChildSnapshot::PutBack(PDFObjectDomain& domain, std::vector<std::size_t>& place,
                            std::vector<PDFObject*>& newcomers) const {
    std::vector<std::unique_ptr<PDFObject>> present;
    for (int i = 0; i < domain.GetCount(); ++i) {
        if (std::unique_ptr<PDFObject> taken = domain.TakeAt(i)) {
            present.push_back(std::move(taken));
        }
    }
    domain.Compact();
    std::size_t k = 0;
    for (std::size_t i = 0; i < order_.size() && k < present.size(); ++i) {
        if (order_[i] == present[k].get()) {
            place[i] = k++;
        }
    }
    if (k < present.size()) {
        std::vector<std::pair<PDFObject*, std::size_t>> rest;
        for (std::size_t j = k; j < present.size(); ++j) {
            rest.emplace_back(present[j].get(), j);
        }
        const auto address_less = [](const auto& a, const auto& b) {
            return std::less<>()(a.first, b.first);
        };
        std::sort(rest.begin(), rest.end(), address_less);
        for (std::size_t i = 0; i < order_.size(); ++i) {
            if (place[i] != kGone) {
                continue;
            }
            const auto it = std::lower_bound(rest.begin(), rest.end(),
                                             std::pair<PDFObject*, std::size_t>{order_[i], 0},
                                             address_less);
            if (it != rest.end() && it->first == order_[i]) {
                place[i] = it->second;
            }
        }
    }
    for (std::size_t i = 0; i < order_.size(); ++i) {
        if (place[i] != kGone) {
            domain.Add(std::move(present[place[i]]));
        }
    }
    // The recorded ones have been moved out: what is left came since.
    for (std::unique_ptr<PDFObject>& o : present) {
        if (o != nullptr) {
            newcomers.push_back(o.get());
            domain.Add(std::move(o));
        }
    }
}

void ChildSnapshot::MendLinks(PDFObjectDomain& domain, const std::vector<std::size_t>& place,
                              const std::vector<PDFObject*>& newcomers) const {
    // Every child there now, by address, for the far ends of cut links; made when first
    // needed, as a link's far end is mostly the next recorded child.
    std::vector<PDFObject*> by_address;
    const auto is_present = [&](std::size_t from, PDFObject* o) {
        if (from + 1 < order_.size() && order_[from + 1] == o) {
            return place[from + 1] != kGone;
        }
        if (by_address.empty()) {
            by_address = newcomers;
            for (std::size_t i = 0; i < order_.size(); ++i) {
                if (place[i] != kGone) {
                    by_address.push_back(order_[i]);
                }
            }
            std::sort(by_address.begin(), by_address.end(), std::less<>());
        }
        return std::binary_search(by_address.begin(), by_address.end(), o, std::less<>());
    };
    // Mend the links the move cut: both ends back here and both free.
    for (std::size_t i = 0; i < order_.size(); ++i) {
        PDFObject* a = order_[i];
        PDFObject* b = next_[i];
        if (b == nullptr || place[i] == kGone || !is_present(i, b)) {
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
