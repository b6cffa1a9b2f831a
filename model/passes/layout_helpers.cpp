// The small tree helpers of PDFObjectDomain that the model itself and every
// layout pass use: root flags, parents, cross-domain chain cuts, chain
// order, text bounds and the geometry of new sub-domains.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "model/document_state.h"
#include "model/objects/object_domain.h"
#include "model/objects/text_run.h"
#include "model/statistics_keys.h"

namespace orvel::model {
void PDFObjectDomain::SetRootFlags(bool page_root, bool shape_chaining, bool text_only_kind) {
    page_root_ = page_root;
    shape_chaining_ = shape_chaining;
    text_only_kind_ = text_only_kind;
    if (page_root) {
        SetRootDomainRecursive(this);
    }
}

void PDFObjectDomain::SetRootDomainRecursive(PDFObjectDomain* root) {
    root_ = root;
    for (auto& c : children_) {
        if (PDFObjectDomain* d = AsDomain(c.get())) {
            d->SetRootDomainRecursive(root);
        }
    }
}

void PDFObjectDomain::SetParentsRecursive() {
    for (auto& c : children_) {
        if (c == nullptr) {
            continue;
        }
        c->SetParent(this);
        if (PDFObjectDomain* d = AsDomain(c.get())) {
            d->SetParentsRecursive();
        }
    }
}

void PDFObjectDomain::CutCrossDomainLinks() {
    for (auto& c : children_) {
        if (c == nullptr) {
            continue;
        }
        if (c->GetPrev() != nullptr && c->GetPrev()->GetParent() != c->GetParent()) {
            c->UnlinkPrev();
            Count(events::kChainCutBetweenDomains);
        }
        if (c->GetNext() != nullptr && c->GetNext()->GetParent() != c->GetParent()) {
            c->UnlinkNext();
            Count(events::kChainCutBetweenDomains);
        }
        if (PDFObjectDomain* d = AsDomain(c.get())) {
            d->CutCrossDomainLinks();
        }
    }
}

int PDFObjectDomain::OrderByLineChains() {
    Compact();
    const std::size_t n = children_.size();
    std::vector<const PDFObject*> at(n);
    for (std::size_t i = 0; i < n; ++i) {
        at[i] = children_[i].get();
    }
    // Where a chain member stands. After a sort the members of a chain mostly stand one
    // after the other, so the place after the previous member is tried first; otherwise
    // the child is looked up by address in one sorted array (rather than a node per child
    // in a hash map), made when first needed. Addresses are unique, so both give the same
    // place; n when the object is not a child here.
    std::vector<std::pair<const PDFObject*, std::size_t>> index;
    const std::less<const PDFObject*> before;
    auto find = [&](const PDFObject* o, std::size_t guess) {
        if (guess < n && at[guess] == o) {
            return guess;
        }
        if (index.empty()) {
            index.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                index[i] = {at[i], i};
            }
            std::sort(index.begin(), index.end(),
                      [before](const auto& a, const auto& b) { return before(a.first, b.first); });
        }
        auto it = std::lower_bound(
            index.begin(), index.end(), o,
            [before](const auto& e, const PDFObject* p) { return before(e.first, p); });
        return it != index.end() && it->first == o ? it->second : n;
    };
    std::vector<std::unique_ptr<PDFObject>> ordered;
    ordered.reserve(n);
    std::vector<bool> placed(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (placed[i] || children_[i]->GetPrev() != nullptr) {
            continue;
        }
        std::size_t guess = i;
        for (PDFObject* o = children_[i].get(); o != nullptr; o = o->GetNext()) {
            const std::size_t k = find(o, guess);
            if (k == n || placed[k]) {
                break;  // a member of another domain, or a loop
            }
            placed[k] = true;
            ordered.push_back(std::move(children_[k]));
            guess = k + 1;
        }
    }
    const int reached = static_cast<int>(ordered.size());
    if (ordered.size() != n) {
        Count("objects outside their chain order");
        // Objects whose chain head is not here keep their relative order
        // at the end rather than being dropped.
        for (std::size_t i = 0; i < n; ++i) {
            if (!placed[i]) {
                ordered.push_back(std::move(children_[i]));
            }
        }
    }
    children_ = std::move(ordered);
    children_.reserve(static_cast<std::size_t>(capacity_));
    return reached;
}

void PDFObjectDomain::FitBoundsToContent(bool use_line_records) {
    if (text_box_) {
        return;
    }
    tRect r = tRect::Empty();
    AccumulateTextBounds(use_line_records, &r);
    if (r.left < r.right) {
        quad = tQuad::FromRect(r);
    }
    RemoveIfOffPage(page_width_, page_height_);
}

void PDFObjectDomain::AccumulateTextBounds(bool use_line_records, tRect* rect) const {
    if (removed) {
        return;
    }
    bool every_line_has_record = true;
    if (use_line_records) {
        for (const auto& c : children_) {
            if (c != nullptr && c->GetType() == kObjectTextRun) {
                const auto* run = static_cast<const PDFTextRun*>(c.get());
                if (run->IsLineHead() && run->GetLineRecord() == nullptr) {
                    every_line_has_record = false;
                    break;
                }
            }
        }
    }
    auto add = [rect](const tRect& b) {
        rect->left = std::min(rect->left, b.left);
        rect->top = std::min(rect->top, b.top);
        rect->right = std::max(rect->right, b.right + 5);
        rect->bottom = std::max(rect->bottom, b.bottom);
    };
    for (const auto& c : children_) {
        if (c == nullptr || c->removed) {
            continue;
        }
        if (const auto* d = AsDomain(c.get())) {
            d->AccumulateTextBounds(use_line_records, rect);
            continue;
        }
        if (c->GetType() != kObjectTextRun) {
            continue;
        }
        const auto* run = static_cast<const PDFTextRun*>(c.get());
        if (use_line_records && !every_line_has_record) {
            add(GetQuadRect(run->quad));
            if (run->has_text_box_quad) {
                add(GetQuadRect(run->text_box_quad));
            }
        } else if (use_line_records) {
            if (run->GetPrev() == nullptr && run->GetLineRecord() != nullptr) {
                const FLOWING_LINE_DESC* l = run->GetLineRecord();
                add({l->left, l->top, l->right, l->bottom});
            }
        } else {
            add(GetQuadRect(run->has_second_box ? run->second_box : run->quad));
        }
    }
}

void PDFObjectDomain::SetPageGeometry(const tRect* area, int32_t page_width, int32_t page_height,
                                      double scale) {
    scale_ = scale;
    if (area != nullptr) {
        quad = tQuad::FromRect(*area);
    }
    UpdateBoundsFromQuad();
    RemoveIfOffPage(page_width, page_height);
    page_width_ = page_width;
    page_height_ = page_height;
    made_by_layout = true;
}

}  // namespace orvel::model
