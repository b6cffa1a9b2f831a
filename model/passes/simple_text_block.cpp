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

// Whether lines S and P (S the earlier in the set) break the stacking: one baseline, line
// records that overlap or, without two line records, extents that overlap vertically.
bool LinesConflict(const PDFTextRun& s, const LineExtent& se, const PDFTextRun& p,
                   const LineExtent& pe) {
    if (s.y == p.y) {
        return true;
    }
    const FLOWING_LINE_DESC* ls = s.GetLineRecord();
    const FLOWING_LINE_DESC* lp = p.GetLineRecord();
    if (ls != nullptr && lp != nullptr) {
        return std::max(ls->top, lp->top) < std::min(ls->bottom, lp->bottom);
    }
    return ExtentsOverlapVertically(se, pe);
}

// The vertical span that holds everything of a line the conflict test reads: its baseline,
// its line record, its second boxes and its font band. Two lines conflict only when their
// spans meet, so that only lines whose spans meet need the full test.
struct LineSpan {
    int64_t low = 0;
    int64_t high = 0;
    std::size_t index = 0;
};

LineSpan SpanOf(const PDFTextRun& r, const LineExtent& e, std::size_t index) {
    LineSpan span{r.y, r.y, index};
    const auto take = [&span](int64_t a, int64_t b) {
        span.low = std::min({span.low, a, b});
        span.high = std::max({span.high, a, b});
    };
    if (const FLOWING_LINE_DESC* l = r.GetLineRecord()) {
        take(l->top, l->bottom);
    }
    if (e.has_second_box) {
        take(e.second_boxes.top, e.second_boxes.bottom);
    }
    take(e.band_y, e.band_y - 7LL * e.band_size / 10);
    return span;
}

// Whether any two of the lines conflict, testing only the pairs whose spans meet: the
// spans are swept from the top, each against the later-starting ones that begin before it
// ends.
bool AnyLinesConflict(const std::vector<PDFTextRun*>& heads,
                      const std::vector<LineExtent>& extents) {
    std::vector<LineSpan> spans;
    spans.reserve(heads.size());
    for (std::size_t i = 0; i < heads.size(); ++i) {
        spans.push_back(SpanOf(*heads[i], extents[i], i));
    }
    std::sort(spans.begin(), spans.end(), [](const LineSpan& a, const LineSpan& b) {
        return a.low != b.low ? a.low < b.low : a.index < b.index;
    });
    for (std::size_t k = 0; k < spans.size(); ++k) {
        for (std::size_t m = k + 1; m < spans.size() && spans[m].low <= spans[k].high; ++m) {
            const std::size_t i = std::min(spans[k].index, spans[m].index);
            const std::size_t j = std::max(spans[k].index, spans[m].index);
            if (LinesConflict(*heads[i], extents[i], *heads[j], extents[j])) {
                return true;
            }
        }
    }
    return false;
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
    const std::vector<LineExtent> extents = MeasureLines(heads);
    if (line_index == nullptr) {
        return !AnyLinesConflict(heads, extents);
    }
    // Where each head first stands among the objects.
    std::unordered_map<const PDFObject*, int> first_index;
    for (std::size_t k = objects.size(); k-- > 0;) {
        first_index[objects[k]] = static_cast<int>(k);
    }
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const PDFTextRun& s = *heads[i];
        *line_index = first_index[&s];
        for (std::size_t j = i + 1; j < heads.size(); ++j) {
            if (LinesConflict(s, extents[i], *heads[j], extents[j])) {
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
