#include "model/passes/simple_text_block.h"

#include <algorithm>
#include <unordered_map>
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

// What the vertical overlap test needs of one line, gathered once per line head: the
// pairwise tests below would otherwise walk both chains again for every pair.
struct LineExtent {
    bool has_second_box = false;
    tRect quads;         // GetLineBounds(false), when the line has second boxes
    tRect second_boxes;  // GetLineBounds(true), likewise
    int32_t band_y = 0;  // the baseline and size of the line's largest font
    int32_t band_size = 0;
};

LineExtent MeasureLine(const PDFTextRun& r) {
    LineExtent e;
    e.has_second_box = r.has_second_box;
    if (e.has_second_box) {
        e.quads = r.GetLineBounds(false);
        e.second_boxes = r.GetLineBounds(true);
    }
    e.band_y = r.y;
    r.GetLineMaxFontSize(&e.band_y, &e.band_size);
    return e;
}

// The second boxes decide when both lines have them and, for each line, the
// quads reach above or below the second boxes. Sets `decided`.
bool SecondBoxOverlap(const LineExtent& s, const LineExtent& p, bool* decided) {
    *decided = false;
    if (!s.has_second_box || !p.has_second_box) {
        return false;
    }
    const tRect& sq = s.quads;
    const tRect& sb = s.second_boxes;
    const tRect& pq = p.quads;
    const tRect& pb = p.second_boxes;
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

bool BandOverlap(const LineExtent& s, const LineExtent& p) {
    const int32_t sy = s.band_y;
    const int32_t py = p.band_y;
    const int64_t s_band = 7LL * s.band_size / 10;
    const int64_t p_band = 7LL * p.band_size / 10;
    return (sy >= py - p_band && sy <= py) || (py >= sy - s_band && py <= sy);
}

bool ExtentsOverlapVertically(const LineExtent& s, const LineExtent& p) {
    bool decided = false;
    const bool overlap = SecondBoxOverlap(s, p, &decided);
    if (decided) {
        return overlap;
    }
    return BandOverlap(s, p);
}

std::vector<LineExtent> MeasureLines(const std::vector<PDFTextRun*>& heads) {
    std::vector<LineExtent> extents;
    extents.reserve(heads.size());
    for (const PDFTextRun* h : heads) {
        extents.push_back(MeasureLine(*h));
    }
    return extents;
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
    return ExtentsOverlapVertically(MeasureLine(s), MeasureLine(p));
}

bool IsSimpleLineSet(std::span<PDFObject* const> objects, int* line_index,
                     bool ignore_empty_lines) {
    const std::vector<PDFTextRun*> heads = LineHeads(objects, ignore_empty_lines);
    for (const PDFTextRun* h : heads) {
        if (h->direction != 0 || h->font == nullptr || h->IsPositionedAsGraphic()) {
            return false;
        }
    }
    // Where each head first stands among the objects.
    std::unordered_map<const PDFObject*, int> first_index;
    if (line_index != nullptr) {
        for (std::size_t k = objects.size(); k-- > 0;) {
            first_index[objects[k]] = static_cast<int>(k);
        }
    }
    const std::vector<LineExtent> extents = MeasureLines(heads);
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const PDFTextRun& s = *heads[i];
        if (line_index != nullptr) {
            *line_index = first_index[&s];
        }
        const FLOWING_LINE_DESC* ls = s.GetLineRecord();
        for (std::size_t j = i + 1; j < heads.size(); ++j) {
            const PDFTextRun& p = *heads[j];
            if (s.y == p.y) {
                return false;
            }
            const FLOWING_LINE_DESC* lp = p.GetLineRecord();
            if (ls != nullptr && lp != nullptr) {
                if (std::max(ls->top, lp->top) < std::min(ls->bottom, lp->bottom)) {
                    return false;
                }
                continue;
            }
            if (ExtentsOverlapVertically(extents[i], extents[j])) {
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

struct MergeableLines::Line {
    int32_t y = 0;
    LineExtent extent;
};

MergeableLines::MergeableLines(std::span<PDFObject* const> objects)
    : has_objects_(!objects.empty()) {
    const std::vector<PDFTextRun*> heads = LineHeads(objects, false);
    for (const PDFTextRun* h : heads) {
        int gaps = 0;
        int negative = 0;
        if (h->direction != 0 || h->IsPositionedAsGraphic() ||
            h->ComputeTextWidth(&gaps, &negative, nullptr, nullptr) < 0) {
            usable_ = false;
            return;
        }
    }
    lines_.reserve(heads.size());
    for (const PDFTextRun* h : heads) {
        lines_.push_back({h->y, MeasureLine(*h)});
    }
}

MergeableLines::~MergeableLines() = default;
MergeableLines::MergeableLines(MergeableLines&&) noexcept = default;
MergeableLines& MergeableLines::operator=(MergeableLines&&) noexcept = default;

bool MergeableLines::CanMergeWith(const MergeableLines& other) const {
    if (!has_objects_ || !other.has_objects_ || !usable_ || !other.usable_) {
        return false;
    }
    for (const Line& a : lines_) {
        for (const Line& b : other.lines_) {
            if (a.y != b.y && ExtentsOverlapVertically(a.extent, b.extent)) {
                return false;
            }
        }
    }
    return true;
}

bool CanMergeLineSets(std::span<PDFObject* const> a, std::span<PDFObject* const> b) {
    if (a.empty() || b.empty()) {
        return false;
    }
    return MergeableLines(a).CanMergeWith(MergeableLines(b));
}

}  // namespace orvel::model
