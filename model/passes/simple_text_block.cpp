#include "model/passes/simple_text_block.h"

#include <algorithm>
#include <vector>

#include "model/objects/object_domain.h"
#include "model/objects/text_run.h"

namespace orvel::model {
namespace {

PDFTextRun* AsLineHead(PDFObject* o) {
    if (o == nullptr || o->removed || o->GetType() != kObjectTextRun || o->GetPrev() != nullptr) {
        return nullptr;
    }
    return static_cast<PDFTextRun*>(o);
}

std::vector<PDFTextRun*> LineHeads(std::span<PDFObject* const> objects, bool ignore_empty) {
    std::vector<PDFTextRun*> heads;
    for (PDFObject* o : objects) {
        PDFTextRun* r = AsLineHead(o);
        if (r == nullptr) {
            continue;
        }
        if (ignore_empty && r->GetNext() == nullptr && r->text.empty()) {
            continue;
        }
        heads.push_back(r);
    }
    return heads;
}

bool IsValid(const tRect& r) {
    return r.right >= r.left && r.bottom >= r.top;
}

// The second boxes decide when both lines have them and, for each line, the
// quads reach above or below the second boxes. Sets `decided`.
bool SecondBoxOverlap(const PDFTextRun& s, const PDFTextRun& p, bool* decided) {
    *decided = false;
    if (!s.has_second_box || !p.has_second_box) {
        return false;
    }
    const tRect sq = s.GetLineBounds(false);
    const tRect sb = s.GetLineBounds(true);
    const tRect pq = p.GetLineBounds(false);
    const tRect pb = p.GetLineBounds(true);
    if (!IsValid(sb) || !IsValid(pb)) {
        return false;
    }
    auto reaches = [](const tRect& q, const tRect& b) {
        return q.top < b.top || q.bottom > b.bottom;
    };
    if (!reaches(sq, sb) || !reaches(pq, pb)) {
        return false;
    }
    *decided = true;
    return pb.top < sb.bottom && sb.top < pb.bottom;
}

bool BandOverlap(const PDFTextRun& s, const PDFTextRun& p) {
    int32_t sy = s.y;
    int32_t ss = 0;
    int32_t py = p.y;
    int32_t ps = 0;
    s.GetLineMaxFontSize(&sy, &ss);
    p.GetLineMaxFontSize(&py, &ps);
    const int64_t s_band = 7LL * ss / 10;
    const int64_t p_band = 7LL * ps / 10;
    return (sy >= py - p_band && sy <= py) || (py >= sy - s_band && py <= sy);
}

}  // namespace

std::vector<PDFObject*> ChildrenOf(const PDFObjectDomain& domain) {
    std::vector<PDFObject*> v;
    v.reserve(static_cast<std::size_t>(domain.GetCount()));
    for (int i = 0; i < domain.GetCount(); ++i) {
        v.push_back(domain.GetAt(i));
    }
    return v;
}

bool LinesOverlapVertically(const PDFTextRun& s, const PDFTextRun& p) {
    bool decided = false;
    const bool overlap = SecondBoxOverlap(s, p, &decided);
    if (decided) {
        return overlap;
    }
    return BandOverlap(s, p);
}

bool IsSimpleLineSet(std::span<PDFObject* const> objects, int* line_index,
                     bool ignore_empty_lines) {
    const std::vector<PDFTextRun*> heads = LineHeads(objects, ignore_empty_lines);
    for (const PDFTextRun* h : heads) {
        if (h->direction != 0 || h->font == nullptr || h->IsPositionedAsGraphic()) {
            return false;
        }
    }
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const PDFTextRun& s = *heads[i];
        if (line_index != nullptr) {
            for (std::size_t k = 0; k < objects.size(); ++k) {
                if (objects[k] == &s) {
                    *line_index = static_cast<int>(k);
                    break;
                }
            }
        }
        for (std::size_t j = i + 1; j < heads.size(); ++j) {
            const PDFTextRun& p = *heads[j];
            if (s.y == p.y) {
                return false;
            }
            const FLOWING_LINE_DESC* ls = s.GetLineRecord();
            const FLOWING_LINE_DESC* lp = p.GetLineRecord();
            if (ls != nullptr && lp != nullptr) {
                if (std::max(ls->top, lp->top) < std::min(ls->bottom, lp->bottom)) {
                    return false;
                }
                continue;
            }
            if (LinesOverlapVertically(s, p)) {
                return false;
            }
        }
    }
    return true;
}

bool IsSimpleTextBlock(const PDFObjectDomain& domain, int* line_index) {
    const std::vector<PDFObject*> children = ChildrenOf(domain);
    return IsSimpleLineSet(children, line_index, false);
}

bool CanMergeLineSets(std::span<PDFObject* const> a, std::span<PDFObject* const> b) {
    if (a.empty() || b.empty()) {
        return false;
    }
    const std::vector<PDFTextRun*> ha = LineHeads(a, false);
    const std::vector<PDFTextRun*> hb = LineHeads(b, false);
    auto usable = [](const PDFTextRun* h) {
        int gaps = 0;
        int negative = 0;
        return h->direction == 0 && !h->IsPositionedAsGraphic() &&
               h->ComputeTextWidth(&gaps, &negative, nullptr, nullptr) >= 0;
    };
    for (const PDFTextRun* h : ha) {
        if (!usable(h)) {
            return false;
        }
    }
    for (const PDFTextRun* h : hb) {
        if (!usable(h)) {
            return false;
        }
    }
    for (const PDFTextRun* s : ha) {
        for (const PDFTextRun* p : hb) {
            if (s->y != p->y && LinesOverlapVertically(*s, *p)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace orvel::model
