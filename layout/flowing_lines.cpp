/*
 * Lays out the lines of a simple text block the way a word processor flows them. BuildFlowingLines
 * clamps each non-graphic line's FLOWING_LINE_DESC into the area. FitLineSlots then removes
 * overlaps between neighbouring slots and sets heights, spacing and slot baselines. AddFillerLines
 * stacks empty placeholder lines into the gaps using those heights and spacings, so it must run
 * after FitLineSlots. BreakLinesAtArea walks the tree, recursing into tables and sub-domains, sets
 * indents and spacing on each line record, and cuts every line into segments with FindSegmentEnd;
 * FitSegment then fits each segment to its width, working on records that live on the line heads.
 */
#include "layout/flowing_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "layout/regions_flow.h"
#include "model/passes/line_chaining.h"
#include "model/objects/pdf_table.h"
#include "model/passes/simple_text_block.h"

namespace orvel::layout {

using model::FLOWING_LINE_DESC;
using model::PDFObject;

namespace {

int AdvanceEnd(const PDFTextRun& r) {
    return r.x + model::RunAdvanceLength(r);
}

// Null-safe, so it can be applied to the run after the last one.
bool IsSingle(const PDFTextRun* r, char16_t c) {
    return r != nullptr && r->text.size() == 1 && r->text[0] == c;
}

// Shifts the vertical edges and baseline of the record; height and slot_baseline are left alone
// and recomputed at the end of FitLineSlots.
void MoveDown(FLOWING_LINE_DESC& d, int by) {
    d.top += by;
    d.bottom += by;
    d.baseline += by;
    d.inner_top += by;
    d.inner_bottom += by;
}

}  // namespace

// Stops at the first line head without a record; a domain without line heads counts as having them
// all.
bool HasLineDescs(const PDFObjectDomain& domain) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFTextRun* h = AsLineHead(domain.GetAt(i));
        if (h != nullptr && h->GetLineRecord() == nullptr) {
            return false;
        }
    }
    return true;
}

void DropEmptyLineHeads(PDFObjectDomain& domain) {
    // Works only when every head has its record; otherwise the domain is left untouched, bounds
    // included.
    if (!HasLineDescs(domain)) {
        return;
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFTextRun* h = AsLineHead(domain.GetAt(i));
        // A head goes only when it has no text and no following run, so the whole line is empty.
        if (h != nullptr && h->text.empty() && h->GetNext() == nullptr) {
            h->Remove();
        }
    }
    // Compaction and refitting of the bounds run once, after all removals are done.
    domain.Compact();
    domain.FitBoundsToContent(true);
}

std::unique_ptr<PDFTextRun> NewPlaceholderLine(const PDFTextRun& model_run, int left, int top,
                                               int right, int bottom, int baseline, int font_size) {
    std::unique_ptr<PDFObject> copy = model_run.Clone();
    if (copy == nullptr) {
        return nullptr;
    }
    std::unique_ptr<PDFTextRun> run(static_cast<PDFTextRun*>(copy.release()));
    run->text.clear();
    run->x = left;
    run->y = baseline;
    // Corners run bottom-left, bottom-right, top-right, top-left; the second box collapses to the
    // point where the baseline meets the left edge.
    run->quad = {{{left, bottom}, {right, bottom}, {right, top}, {left, top}}};
    for (auto& p : run->second_box.p) {
        p = {left, baseline};
    }
    run->has_second_box = true;
    run->text_box_quad = run->quad;
    run->has_text_box_quad = true;
    run->direction = 0;
    run->rotation = 0;
    run->horizontal_scale = 100 * pdf::kFixedOne;
    run->gap_after = 0;
    run->unmapped = false;
    run->font_size_twips = font_size;
    run->ClearAnchoredObjects();
    run->UpdateBoundsFromQuad();
    auto d = std::make_unique<FLOWING_LINE_DESC>();
    d->left = d->text_left = left;
    d->right = d->text_right = right;
    d->top = d->inner_top = top;
    d->bottom = d->inner_bottom = bottom;
    d->baseline = d->reference_baseline = baseline;
    d->height = bottom - top;
    // The slot baseline sits four fifths down the slot, as FitLineSlots sets it: top 1000 and
    // bottom 1240 give height 240 and slot baseline 1192.
    d->slot_baseline = top + (4 * d->height) / 5;
    d->space_after = 0;
    d->line_font_size = d->text_font_size = font_size;
    // The record points back at its run before the run takes ownership of it.
    d->head = run.get();
    run->SetLineRecord(std::move(d));
    return run;
}

void BuildFlowingLines(PDFObjectDomain& domain, const tRect& area) {
    // Empty heads go first, and the children are sorted so that the records below are gathered in
    // layout order, which FitLineSlots takes to be line order.
    DropEmptyLineHeads(domain);
    domain.SortChildrenByLayout();
    std::vector<FLOWING_LINE_DESC*> rec;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFTextRun* h = AsLineHead(domain.GetAt(i));
        // Lines positioned as graphic get no slot and are not fitted.
        if (h == nullptr || h->IsPositionedAsGraphic()) {
            continue;
        }
        // DetectListItem supplies the line's record; a line without one is counted and left out of
        // the fitting.
        FLOWING_LINE_DESC* d = h->DetectListItem();
        if (d == nullptr) {
            CountEvent(domain, "vertical line without line record");
            continue;
        }
        // Clamping keeps the inner box within the slot: a top raised to the area top raises
        // inner_top with it, and a bottom lowered to area.bottom - 1 lowers inner_bottom likewise.
        if (d->top < area.top) {
            d->top = area.top;
            d->inner_top = std::max(d->inner_top, d->top);
            CountEvent(domain, "line clamped to area top");
        }
        if (d->bottom >= area.bottom - 1) {
            d->bottom = area.bottom - 1;
            d->inner_bottom = std::min(d->inner_bottom, d->bottom);
            CountEvent(domain, "line clamped to area bottom");
        }
        // Horizontally the left edge cannot go below zero, the right edge is at most area.right -
        // 1, and the text edges are kept within the line edges.
        if (d->left < 0) {
            d->left = 0;
            CountEvent(domain, "line clamped to zero left");
        }
        if (d->text_left < d->left) {
            d->text_left = d->left;
            CountEvent(domain, "text left clamped");
        }
        if (d->right >= area.right - 1) {
            d->right = area.right - 1;
            CountEvent(domain, "line clamped to area right");
        }
        if (d->text_right > d->right) {
            d->text_right = d->right;
            CountEvent(domain, "text right clamped");
        }
        rec.push_back(d);
    }
    // Without any flowing line neither slots nor placeholder lines are made.
    if (rec.empty()) {
        return;
    }
    FitLineSlots(rec, area, &domain);
    AddFillerLines(domain, rec, area);
}

void FlowSubDomainsInOwnBox(PDFObjectDomain& domain) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObjectDomain* sub = AsSubDomain(domain.GetAt(i));
        if (sub == nullptr) {
            continue;
        }
        tRect box = tRect::Empty();
        sub->AccumulateTextBounds(false, &box);
        const PDFTextRun* last = nullptr;
        for (int k = 0; k < sub->GetCount(); ++k) {
            const PDFTextRun* head = AsLineHead(sub->GetAt(k));
            // The last horizontal, non-graphic line head decides how far the box top may rise.
            if (head != nullptr && head->direction == 0 && !head->IsPositionedAsGraphic()) {
                last = head;
            }
        }
        // Only a non-empty box is laid out; the recursion below runs regardless, so deeper
        // sub-domains are flowed even when this one is not.
        if (last != nullptr && box.left < box.right && box.top < box.bottom) {
            // Descent is how far the box reaches below the last baseline: baseline 1000 and box
            // bottom 1050 give 50, so the top may rise to 800; a box already starting higher keeps
            // its top.
            const int descent = box.bottom - last->y;
            if (descent > 0) {
                box.top = std::min(box.top, last->y - 4 * descent);
            }
            BuildFlowingLines(*sub, box);
        }
        FlowSubDomainsInOwnBox(*sub);
    }
}

void FitLineSlots(const std::vector<FLOWING_LINE_DESC*>& rec, const tRect& area,
                  const PDFObjectDomain* counting) {
    // Events are counted only when a domain is given; this lambda hides the free CountEvent inside
    // the function.
    auto CountEvent = [counting](std::string_view e) {
        if (counting != nullptr) {
            layout::CountEvent(*counting, e);
        }
    };
    const std::size_t n = rec.size();
    if (n == 0) {
        return;
    }
    rec.back()->last_line = true;
    // If the first slot starts above the area, every record moves down by the same amount so the
    // spacing between lines is kept: first top 700 and area top 720 shift all of them by 20.
    if (rec.front()->top < area.top) {
        const int by = area.top - rec.front()->top;
        for (FLOWING_LINE_DESC* d : rec) {
            MoveDown(*d, by);
        }
        CountEvent("lines moved into the area");
    }
    // A line that reaches past a neighbour (a predecessor starting no higher,
    // a successor ending no lower) gives way to the neighbour's text.
    for (std::size_t k = 1; k + 1 < n; ++k) {
        // Interior records only, so the first and last keep their outer edges here.
        FLOWING_LINE_DESC& p = *rec[k - 1];
        FLOWING_LINE_DESC& d = *rec[k];
        FLOWING_LINE_DESC& s = *rec[k + 1];
        // The top is pulled to the predecessor's inner bottom, up or down, as long as that stays
        // above this line's baseline; the bottom is pulled to the successor's inner top the same
        // way.
        if (p.top >= d.top && p.inner_bottom < d.baseline && d.top != p.inner_bottom) {
            d.top = p.inner_bottom;
            d.inner_top = std::max(d.inner_top, d.top);
            CountEvent("slot top from the line above");
        }
        if (d.bottom >= s.bottom && d.baseline < s.inner_top && d.bottom != s.inner_top) {
            d.bottom = s.inner_top;
            d.inner_bottom = std::min(d.inner_bottom, d.bottom);
            CountEvent("slot bottom from the line below");
        }
    }
    // Overlap shrinking, shared in proportion to the font sizes.
    for (bool changed = true; changed;) {
        changed = false;
        // Flags mark which edges may shrink in this pass: only edges of overlapping pairs, a
        // bottom with at least one twip above its inner bottom, a top with one below its inner
        // top.
        std::vector<char> bottom_may(n, 0);
        std::vector<char> top_may(n, 0);
        for (std::size_t k = 0; k + 1 < n; ++k) {
            FLOWING_LINE_DESC& d = *rec[k];
            FLOWING_LINE_DESC& s = *rec[k + 1];
            if (s.top < d.bottom) {
                if (d.bottom - 1 >= d.inner_bottom) {
                    d.adjusted = true;
                    bottom_may[k] = 1;
                }
                if (s.inner_top >= s.top + 1) {
                    s.adjusted = true;
                    top_may[k + 1] = 1;
                }
            }
        }
        for (std::size_t k = 0; k < n; ++k) {
            FLOWING_LINE_DESC& d = *rec[k];
            if (k + 1 < n && bottom_may[k] && top_may[k + 1]) {
                FLOWING_LINE_DESC& s = *rec[k + 1];
                // The overlap is shared in proportion to the font sizes and capped by each edge's
                // room: bottom 1100 over top 1040 is 60, and with sizes 240 and 120 the upper line
                // gives 40 and the lower 20.
                const int overlap = d.bottom - s.top;
                const int sizes = s.line_font_size + d.line_font_size;
                if (overlap >= 1 && sizes > 0) {
                    const double x = static_cast<double>(overlap) / sizes;
                    const int up =
                        std::min(static_cast<int>(x * d.line_font_size), d.bottom - d.inner_bottom);
                    const int down =
                        std::min(static_cast<int>(x * s.line_font_size), s.inner_top - s.top);
                    if (up >= 1) {
                        d.bottom -= up;
                        // A shared edge drops its flag so the one-twip step below does not move it
                        // again in this pass.
                        bottom_may[k] = 0;
                        changed = true;
                    }
                    if (down >= 1) {
                        s.top += down;
                        top_may[k + 1] = 0;
                        changed = true;
                    }
                }
            }
            // Edges whose share truncated to zero, or whose neighbour could not shrink, move one
            // twip instead; passes repeat until nothing moves, and each edge stops at its inner
            // line.
            if (top_may[k] && d.inner_top >= d.top + 1) {
                d.top += 1;
                changed = true;
            }
            if (bottom_may[k] && d.inner_bottom <= d.bottom - 1) {
                d.bottom -= 1;
                changed = true;
            }
        }
    }
    // Forced shrinking of what still overlaps.
    for (bool changed = true; changed;) {
        changed = false;
        // Both lines of a still overlapping pair lose four twips at the top and one at the bottom
        // per pass while at least six tall; shorter slots stop shrinking, so overlap can remain.
        std::vector<char> shrink(n, 0);
        for (std::size_t k = 0; k + 1 < n; ++k) {
            if (rec[k + 1]->top < rec[k]->bottom) {
                shrink[k] = shrink[k + 1] = 1;
            }
        }
        for (std::size_t k = 0; k < n; ++k) {
            FLOWING_LINE_DESC& d = *rec[k];
            if (!shrink[k]) {
                continue;
            }
            d.adjusted = true;
            if (d.bottom - d.top >= 6) {
                d.top += 4;
                d.bottom -= 1;
                changed = true;
            }
        }
    }
    // Re-growing into the room that is left.
    for (bool changed = true; changed;) {
        changed = false;
        // Adjusted records other than the last regrow four twips up and one down per pass, while
        // at least four twips remain above (to the area top for the first) and one below before
        // the next line.
        for (std::size_t k = 0; k + 1 < n; ++k) {
            FLOWING_LINE_DESC& d = *rec[k];
            if (!d.adjusted) {
                continue;
            }
            const int above = k == 0 ? d.top - area.top : d.top - rec[k - 1]->bottom;
            if (k == 0 && n < 2) {
                continue;
            }
            if (above >= 4 && rec[k + 1]->top - d.bottom >= 1) {
                d.top -= 4;
                d.bottom += 1;
                changed = true;
            }
        }
    }
    // Small gaps closed.
    for (std::size_t k = 1; k < n; ++k) {
        FLOWING_LINE_DESC& d = *rec[k];
        const FLOWING_LINE_DESC& p = *rec[k - 1];
        if (!d.adjusted) {
            continue;
        }
        // Gaps under five twips close by moving the top to the predecessor's bottom, which also
        // lowers a top that overlaps it; a gap of 3 or 4 first lengthens the bottom by one,
        // pushing the next top down if they would overlap.
        const int gap = d.top - p.bottom;
        if (gap >= 5) {
            continue;
        }
        if (gap == 3 || gap == 4) {
            d.bottom += 1;
            if (k + 1 < n && rec[k + 1]->top < d.bottom) {
                rec[k + 1]->top += 1;
            }
        }
        d.top = p.bottom;
    }
    for (std::size_t k = 0; k < n; ++k) {
        FLOWING_LINE_DESC& d = *rec[k];
        // Space after is the distance to the next record's top, zero for the last; it stays
        // negative where overlap remained, which is only counted.
        d.space_after = k + 1 < n ? rec[k + 1]->top - d.bottom : 0;
        d.height = d.bottom - d.top;
        if (d.height < 30) {
            CountEvent("slot below 30 twips");
        }
        if (d.height < 1) {
            CountEvent("slot without height");
        }
        if (d.space_after < 0) {
            CountEvent("negative space after");
        }
        d.slot_baseline = d.top + (4 * d.height) / 5;
    }
}

void AddFillerLines(PDFObjectDomain& domain, const std::vector<FLOWING_LINE_DESC*>& rec,
                    const tRect& area) {
    const std::size_t n = rec.size();
    // Filler lines in the vertical gaps.
    for (std::size_t k = 0; k < n; ++k) {
        FLOWING_LINE_DESC& d = *rec[k];
        PDFTextRun& head = *d.head;
        // Pitch, font size and baseline offset come from the line; a line under 160 twips in size
        // or height uses pitch 240, size 200 and a baseline 192 below the top, four fifths of the
        // pitch like a slot baseline.
        int s = head.font_size_twips;
        int h = d.height;
        int g = d.baseline - d.top;
        if (s < 160 || h < 160) {
            h = 240;
            s = 200;
            g = 192;
        } else if (h < 1) {
            continue;
        }
        // Stacks `count` placeholders one pitch apart from `from`, spanning from the area's left
        // to this line's right; on the first failure it stops and returns how many were not made,
        // else zero.
        auto fill = [&](int from, int count) {
            for (int i = 0; i < count; ++i) {
                const int top = from + i * h;
                std::unique_ptr<PDFTextRun> p =
                    NewPlaceholderLine(head, area.left, top, d.right, top + h, top + g, s);
                if (p == nullptr || !domain.Add(std::move(p))) {
                    CountEvent(domain, "placeholder line failed");
                    return count - i;
                }
                CountEvent(domain, "placeholder line");
            }
            return 0;
        };
        if (k == 0) {
            // Above the first line the remainder of the gap comes first so the placeholders end
            // exactly at its top: gap 500 and pitch 240 give two lines starting 20 below the area
            // top.
            const int gap = d.top - area.top;
            if (gap >= 1) {
                fill(area.top + gap % h, gap / h);
            }
        }
        const int u = d.space_after;
        if (u >= h) {
            // The remainder stays directly under the line and placeholders fill the rest; space
            // after keeps that remainder plus one pitch per failed placeholder, so 600 with pitch
            // 240 gives two lines and 120 left.
            const int not_made = fill(d.bottom + u % h, u / h);
            d.space_after = u % h + not_made * h;
        }
    }
}

void FitSegment(PDFObjectDomain& domain, PDFTextRun* first, PDFTextRun* stop,
                const FLOWING_LINE_DESC& record, int alignment, bool rtl) {
    // The last run is found by walking to the end of the chain, which is why the caller cuts the
    // segment off from `stop`.
    PDFTextRun* last = first;
    while (last->NextRun() != nullptr) {
        last = last->NextRun();
    }
    const bool justified = alignment == 3;
    const tRect lb = first->GetLineBounds(false);
    const int left = std::max(lb.left, record.left);
    // The usable width runs from the later of the line-bounds left and record left to the earlier
    // of the next segment's start (or the last run's advance end) and the record's text right,
    // less one.
    const int right = std::min(stop != nullptr ? stop->x : AdvanceEnd(*last), record.text_right);
    const int width = right - left - 1;
    // Limit caps the factor by which gaps may be stretched; negative gaps can lower it below 2.5.
    double limit = 2.5;
    for (PDFTextRun* x = first; x != nullptr; x = x->NextRun()) {
        const PDFTextRun* next = x->NextRun() != nullptr ? x->NextRun() : stop;
        // Each run's slot reaches from its start, never before the segment's left, to the next
        // run's start or its own advance end at the segment end, capped at the text right.
        const int slot_left = std::max(x->x, left);
        int slot_right = next != nullptr ? next->x : AdvanceEnd(*x);
        slot_right = std::min(slot_right, record.text_right);
        const int slot = slot_right - slot_left;
        if (x->gap_after < 0) {
            std::unique_ptr<PDFObject> copy = x->Clone();
            int gaps = 0;
            int negative = 0;
            const int w = static_cast<PDFTextRun*>(copy.get())
                              ->ComputeTextWidth(&gaps, &negative, nullptr, nullptr);
            if (w / 2 > 0) {
                // With gap g below zero and width w, the limit keeps g times any accepted factor
                // at or above -w/2: w 400 and g -100 give 2.
                limit = std::min(limit, (-w / 2.0) / x->gap_after);
                CountEvent(domain, "compression limit from a negative gap");
            }
        }
        // Right-to-left segments drop the gaps of non-blank runs, and of every run when justified.
        if (rtl) {
            if (justified || !x->IsBlank(false)) {
                x->gap_after = 0;
                CountEvent(domain, "right-to-left gap cleared");
            }
        } else if (justified) {
            if (x->IsBlank(true) && x->gap_after > 0) {
                first->gap_after = 0;
                CountEvent(domain, "justified segment gap cleared");
            }
        } else if (x->IsBlank(false)) {
            model::RunCharFormat f;
            x->GetExportFormat(&f, x->y);
            if (f.spaceWidth < 1) {
                CountEvent(domain, "blank run without space width");
            } else {
                // A blank run's gap is set so that its space plus gap fills its slot: slot 300 and
                // space width 60 give 240.
                x->gap_after = slot - f.spaceWidth;
            }
        }
    }
    double factor = 1.0;
    int scale = -1;
    int gaps = 0;
    int negative = 0;
    int natural = first->ComputeTextWidth(&gaps, &negative, domain.GetStatistics(), nullptr);
    if (natural < 1) {
        scale = 100;
        if (natural == 0 && first->Length() > 0) {
            CountEvent(domain, "segment with text and no width");
        }
    } else {
        // A shortfall of up to five twips comes off the last gap if that stays positive; any other
        // excess under 3% of the width is spread by AdjustLineGaps, such as 20 on a width of 1000.
        int excess = width - natural - gaps;
        if (excess >= -5 && excess <= 0 && last->gap_after + excess > 0) {
            last->gap_after += excess;
        } else if (excess != 0 && width > 0 && std::abs(excess * 100 / width) < 3) {
            first->AdjustLineGaps(&excess);
        }
        natural = first->ComputeTextWidth(&gaps, &negative, nullptr, nullptr);
        if (negative < 0) {
            int e = negative;
            first->AdjustLineGaps(&e);
            int rest = e - negative;
            first->AdjustLineGaps(&rest);
        }
        natural = first->ComputeTextWidth(&gaps, &negative, nullptr, nullptr);
        if (natural > 0) {
            // The scale fits the text into what the gaps leave; r is the factor that would make
            // the gaps fill everything the text leaves, preferred between 0.5 and the limit: width
            // 1000, natural 900 and gaps 50 give r 2 and scale 100.
            scale = static_cast<int>(static_cast<int64_t>(width - gaps) * 100 / natural);
            const double r = gaps != 0 ? static_cast<double>(width - natural) / gaps : 0.0;
            if (gaps != 0 && r >= 0.5 && r <= limit) {
                factor = r;
                scale = 100;
                CountEvent(domain, "segment fitted through its gaps");
            } else {
                if (r >= 0.5 && r <= 2.5) {
                    CountEvent(domain, "gap factor within limits not used");
                }
                // What remains after rounding the scaled width up is spread over the gaps, the
                // rest going to the last: natural 900 with no gaps on width 1000 gives scale 111,
                // scaled width 999 and one twip left.
                int diff = width -
                           static_cast<int>((static_cast<int64_t>(natural) * scale + 99) / 100) -
                           gaps;
                first->AdjustLineGaps(&diff);
                last->gap_after += diff;
                CountEvent(domain, "segment fitted through its scale");
            }
        } else {
            scale = 100;
        }
    }
    double carry = 0.0;
    for (PDFTextRun* x = first; x != nullptr; x = x->NextRun()) {
        if (scale >= 0) {
            x->scale_override = scale;
        }
        x->vertical_offset_set = true;
        // Each run is shifted from its own baseline to the slot baseline, corrected by the
        // difference between reference and line baseline, divided by ten and truncated toward
        // zero.
        x->vertical_offset =
            (record.slot_baseline - record.baseline + record.reference_baseline - x->y) / 10;
        // Scaled gaps carry their fractions to the next run so rounding does not add up: factor
        // 1.5 on gaps 3 and 3 gives 4 and 5, totalling 9.
        const double v = x->gap_after * factor + carry;
        const int whole = static_cast<int>(v);
        carry = v - whole;
        x->gap_after = whole;
    }
}

PDFTextRun* FindSegmentEnd(PDFTextRun* s, bool rtl) {
    // A segment that starts with a single dot is a leader and runs until a run that is neither a
    // dot nor blank.
    const bool dot = IsSingle(s, u'.');
    for (PDFTextRun* r = s; r != nullptr; r = r->NextRun()) {
        bool ends = false;
        // Right-to-left lines end a segment at every blank run or single Arabic comma.
        if (rtl && (r->IsBlank(false) || IsSingle(r, u'\u060C'))) {
            ends = true;
        } else if (dot) {
            ends = !IsSingle(r, u'.') && !r->IsBlank(false);
        } else {
            const PDFTextRun* n = r->NextRun();
            // Other segments end at a blank run whose gap is at least twice its space width, at a
            // dot followed by a dot or a blank, or where the font differs from the segment's first
            // run.
            ends =
                (r->IsBlank(false) && r->gap_after >= 2 * r->space_width) ||
                (IsSingle(r, u'.') && (IsSingle(n, u'.') || (n != nullptr && n->IsBlank(false)))) ||
                r->font != s->font;
        }
        if (ends) {
            // If the start run itself ends the segment, the end moves to its successor so every
            // segment holds at least one run and the caller's loop advances.
            return r == s ? s->NextRun() : r;
        }
    }
    return nullptr;
}

void BreakLinesAtArea(PDFObjectDomain& domain, const tRect* area) {
    if (area == nullptr) {
        return;
    }
    const bool simple = model::IsSimpleTextBlock(domain);
    int ref_left = 0;
    int ref_top = 0;
    int right_indent = 0;
    // The main flow measures from the area, with a right indent of the space between content and
    // area right less five when that space exceeds four, e.g. 12000 and 11000 give 995; a simple
    // block uses its inner box, plus margins for a text box; otherwise zero.
    if (domain.IsMainFlow()) {
        domain.FitBoundsToContent(true);
        const tRect b = QuadBounds(domain);
        if (area->right < b.right) {
            right_indent = 0;
            CountEvent(domain, "area narrower than the main flow");
        } else if (area->right - b.right > 4) {
            right_indent = area->right - b.right - 5;
        }
        if (area->left < 1 || area->top < 1) {
            CountEvent(domain, "area side below one twip");
        }
        ref_left = area->left;
        ref_top = area->top;
    } else if (simple) {
        TextBoxInfo info;
        GetTextBoxInfo(domain, &info);
        ref_left = info.innerLeft;
        ref_top = info.innerTop;
        if (domain.IsTextBox()) {
            ref_left += info.marginLeft;
            ref_top += info.marginTop;
        }
    }
    bool first_line = true;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        // Only chain starts are handled; a run with a predecessor belongs to a line reached
        // through its head.
        if (c == nullptr || c->removed || c->GetPrev() != nullptr) {
            continue;
        }
        if (model::PDFTable* t = AsTable(c)) {
            int l = 0;
            int tp = 0;
            int r = 0;
            int b = 0;
            if (!t->GetCellsBounds(&l, &tp, &r, &b)) {
                continue;
            }
            // Each cell's content is broken as a main flow at its own content rect; the current
            // cell is saved and restored around the loop.
            const int saved = t->GetCurrentCell();
            for (int k = 0; k < t->GetCellCount(); ++k) {
                t->SetCurrentCell(k);
                tRect rect;
                if (t->GetCurrentCellContentRect(&rect)) {
                    PDFObjectDomain* content = t->GetCurrentCellContent();
                    content->SetMainFlow(true);
                    BreakLinesAtArea(*content, &rect);
                }
            }
            t->SetCurrentCell(saved);
            continue;
        }
        if (PDFObjectDomain* d = AsSubDomain(c)) {
            BreakLinesAtArea(*d, area);
            continue;
        }
        PDFTextRun* head = AsLineHead(c);
        // Lines are fitted only in simple text blocks and only when they have a record.
        if (!simple || head == nullptr || head->IsPositionedAsGraphic() ||
            head->GetLineRecord() == nullptr) {
            continue;
        }
        FLOWING_LINE_DESC& rec = *head->GetLineRecord();
        // A domain-wide paragraph alignment other than -1 overrides the line's own.
        const int alignment =
            domain.paragraph_alignment != -1 ? domain.paragraph_alignment : rec.alignment;
        if (rec.space_after < 0) {
            rec.space_after = 0;
        }
        rec.first_indent = rec.left - ref_left;
        rec.right_indent = right_indent;
        // Space before is set on the first line met only, measured from the reference top and
        // never negative; tables and sub-domains do not reset the flag.
        if (first_line) {
            rec.space_before = std::max(0, rec.top - ref_top);
            first_line = false;
        }
        const bool rtl = head->CountRtlChars() > 0;
        PDFTextRun* s = head;
        while (s != nullptr) {
            PDFTextRun* stop = FindSegmentEnd(s, rtl);
            // The run before `stop` is unlinked so FitSegment's walk ends at the segment's last
            // run, and linked again afterwards so the line stays whole; segments starting with a
            // vertical run are not fitted.
            PDFTextRun* last = stop != nullptr ? stop->PrevRun() : nullptr;
            if (last != nullptr) {
                last->UnlinkNext();
            }
            if (s->direction == 0) {
                FitSegment(domain, s, stop, rec, alignment, rtl);
            }
            if (last != nullptr) {
                last->LinkNext(stop);
            }
            s = stop;
        }
    }
}

}  // namespace orvel::layout
