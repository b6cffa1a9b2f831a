/*
 * Groups the line records of a simple text block into paragraphs, decides each paragraph's
 * alignment, and writes the result into the first line record of each paragraph. BuildParagraphs
 * drives it: it recurses into tables and sub-domains, collects one record per line head, and lets
 * Builder group the lines by height, baseline pitch, font size and alignment. Builder then moves
 * paragraphs onto shared left/right edge pairs and finishes them by joining their lines into one
 * run chain on an even pitch. DetermineAlignment is the classifier used on every trial group, with
 * LineMeasureCache measuring each line once; Finish changes the run chains, so all measuring comes
 * before it.
 */
#include "layout/paragraphs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "layout/regions_flow.h"
#include "layout/regions_flow_cells.h"
#include "model/passes/line_chaining.h"
#include "model/objects/pdf_table.h"
#include "model/passes/simple_text_block.h"

namespace orvel::layout {

using model::PDFObject;
using model::PDFTextRun;

// Measures the line's width and gaps once per line record, since the cache is keyed by the
// record's address; e.width_missing is counted into the fonts on every call, cached or not.
// DetermineAlignment treats a negative width as unmeasured.
int LineMeasureCache::Width(const FLOWING_LINE_DESC& line, int* gaps) {
    Entry& e = entries_[&line];
    if (!e.width_known) {
        int negative = 0;
        e.width = line.head->ComputeTextWidth(&e.gaps, &negative, nullptr, nullptr,
                                              &e.width_missing);
        e.width_known = true;
    }
    e.width_missing.CountIntoFonts();
    *gaps = e.gaps;
    return e.width;
}

// Same caching for the line's first word; the returned bool, whether the word could be measured,
// is cached with it.
bool LineMeasureCache::FirstWord(const FLOWING_LINE_DESC& line, int* word) {
    Entry& e = entries_[&line];
    if (!e.word_known) {
        e.word_measured = line.head->MeasureFirstWord(&e.word, &e.word_missing);
        e.word_known = true;
    }
    e.word_missing.CountIntoFonts();
    *word = e.word;
    return e.word_measured;
}

namespace {

// Counts only when a domain is given; trial runs of DetermineAlignment pass null and so leave no
// statistics.
void Count(const PDFObjectDomain* d, std::string_view event) {
    if (d != nullptr) {
        CountEvent(*d, event);
    }
}

// A line is blank when its head run has no text or only blank text.
bool IsBlankLineRecord(const FLOWING_LINE_DESC* l) {
    return l->head->text.empty() || l->head->IsBlank(true);
}

// True for a run whose whole text is the one character c; false for null.
bool IsSingle(const PDFTextRun* r, char16_t c) {
    return r != nullptr && r->text.size() == 1 && r->text[0] == c;
}

// Follows NextRun to the last run of the chain; head must not be null.
PDFTextRun* LastRun(PDFTextRun* head) {
    PDFTextRun* r = head;
    while (r->NextRun() != nullptr) {
        r = r->NextRun();
    }
    return r;
}

// Alignment of the lines [from, from + count) as a fresh candidate.
int AlignmentOf(const std::vector<FLOWING_LINE_DESC*>& lines, std::size_t from, std::size_t count,
                const tRect& area, LineMeasureCache& measures, tParagraph* out = nullptr) {
    // Works on a throwaway paragraph whose bounds are derived from the lines and which reports no
    // events, so grouping can test candidate groups without touching built paragraphs.
    tParagraph p;
    p.lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(from),
                   lines.begin() + static_cast<std::ptrdiff_t>(from + count));
    DetermineAlignment(p, area, false, nullptr, &measures);
    if (out != nullptr) {
        *out = p;
    }
    return p.alignment;
}

// Group makes every blank line a paragraph of one line, which is what this detects.
bool IsBlankParagraph(const tParagraph& p) {
    return p.lines.size() == 1 && IsBlankLineRecord(p.lines[0]);
}

}  // namespace

// Classifies a line against a box with a tolerance of 20 units; a box without positive width gives
// the default edges.
LineEdges ClassifyLineEdges(const FLOWING_LINE_DESC& line, const tRect& box) {
    LineEdges e;
    const int width = box.right - box.left;
    if (width <= 0) {
        return e;
    }
    // The left margin uses the line's left, which lies before text_left when the line has a
    // hanging bullet; the right margin uses the text's right end.
    const int lm = line.left - box.left;
    const int rm = box.right - line.text_right;
    e.at_left = lm <= 20;
    e.at_right = rm <= 20;
    // Centring needs the two margins within 20 units and 5 % of the width of each other: width
    // 400, margins 60 and 70 give 10 and 10*100/400 = 2, so centred.
    if (!e.at_left && !e.at_right) {
        const int64_t diff = std::abs(static_cast<int64_t>(lm) - rm);
        e.centred = diff <= 20 && diff * 100 / width <= 5;
    }
    return e;
}

// Sets p.alignment from the edge counts of its lines, then clears it when the line breaks do not
// look like wrapping. With box_given the paragraph's own bounds are used; otherwise they are
// derived from the lines. counting receives the reasons for clearing; measures, when given, caches
// the measurements.
void DetermineAlignment(tParagraph& p, const tRect& area, bool box_given,
                        const PDFObjectDomain* counting, LineMeasureCache* measures) {
    const std::size_t n = p.lines.size();
    if (n == 0) {
        p.alignment = kParaNone;
        return;
    }
    const FLOWING_LINE_DESC& first = *p.lines.front();
    const FLOWING_LINE_DESC& last = *p.lines.back();
    if (!box_given) {
        p.top = first.top;
        p.bottom = last.bottom;
        p.left = first.text_left;
        p.right = first.text_right;
        // A single line is widened to the whole area so its position inside it decides; with
        // several lines the first contributes only its text span and later lines extend the bounds
        // by their left and text_right.
        if (n == 1) {
            p.left = std::min(first.text_left, area.left);
            p.right = std::max(first.text_right, area.right);
        } else {
            for (std::size_t k = 1; k < n; ++k) {
                p.left = std::min(p.left, p.lines[k]->left);
                p.right = std::max(p.right, p.lines[k]->text_right);
            }
        }
    }
    const tRect box{p.left, p.top, p.right, p.bottom};
    std::size_t i = 0;
    std::size_t j = 0;
    std::size_t k = 0;
    std::size_t l = 0;
    // i, j, k and l count lines at the left, at the right, centred, and at both edges.
    std::vector<LineEdges> edges(n);
    for (std::size_t m = 0; m < n; ++m) {
        LineEdges e = ClassifyLineEdges(*p.lines[m], box);
        // A line with a dot leader counts only for its left edge.
        if (p.lines[m]->head->HasDotLeader()) {
            e.centred = false;
            e.at_right = false;
        }
        edges[m] = e;
        i += e.at_left;
        j += e.at_right;
        k += e.centred;
        l += e.at_left && e.at_right;
    }
    const LineEdges& fe = edges.front();
    const LineEdges& le = edges.back();
    int a = kParaNone;
    // All lines at both edges give justified, which wins over all centred; all at the right with
    // none at the left gives right; all at the left gives left.
    if (l == n || k == n) {
        a = l == n ? kParaJustified : kParaCentre;
    } else if (j == n && i == 0) {
        a = kParaRight;
    } else if (i == n) {
        a = kParaLeft;
    }
    // With two or more lines: all but one at both edges and an indented first line gives
    // justified; all but one at both edges, or with three or more lines all but two and an
    // indented first, gives justified only when the last line starts at the left and ends short.
    if (n >= 2 && (a == kParaNone || a == kParaLeft || a == kParaRight)) {
        const bool first_indented = !fe.at_left && fe.at_right;
        if (l == n - 1 && first_indented) {
            a = kParaJustified;
        } else if (l == n - 1 || (n >= 3 && l == n - 2 && first_indented)) {
            if (le.at_left && !le.at_right) {
                a = kParaJustified;
            }
        }
    }
    // Still undecided: one line, or every line at the left except a first line that is not, reads
    // as left.
    if (a == kParaNone && (n == 1 || (i == n - 1 && !fe.at_left))) {
        a = kParaLeft;
    }
    // A first line starting before its text turns any centre or right reading into left.
    if (first.left < first.text_left && a != kParaNone && a != kParaJustified) {
        a = kParaLeft;
    }
    // One line touching both edges is left aligned, not justified.
    if (n == 1 && a == kParaJustified) {
        a = kParaLeft;
    }
    // Wrap check: each break must be one where the next line's first word would not have fitted at
    // the end of the line before; any failure clears the alignment.
    if (n >= 2 && a != kParaNone) {
        for (std::size_t m = 1; m < n; ++m) {
            const FLOWING_LINE_DESC& prev = *p.lines[m - 1];
            int room = p.right - p.left;
            // For left and justified text the first line's room is measured from first.left, its
            // indent.
            if (m == 1 && (a == kParaLeft || a == kParaJustified)) {
                room = p.right - first.left;
            }
            int gaps = 0;
            int word = 0;
            int width = 0;
            bool word_measured = false;
            if (measures != nullptr) {
                width = measures->Width(prev, &gaps);
                word_measured = width >= 0 && measures->FirstWord(*p.lines[m], &word);
            } else {
                int negative = 0;
                width = prev.head->ComputeTextWidth(&gaps, &negative, nullptr, nullptr);
                word_measured = width >= 0 && p.lines[m]->head->MeasureFirstWord(&word);
            }
            if (!word_measured) {
                Count(counting, "wrap check: line not measured");
                a = kParaNone;
                break;
            }
            // Room after the previous line's text and gaps, minus a separating space unless that
            // line ends in a word break or is a lone no-break space.
            room -= width + gaps;
            const PDFTextRun* end = LastRun(prev.head);
            if (!end->ContainsWordBreak() && !IsSingle(end, u'\u00A0')) {
                room -= end->space_width;
            }
            // Five units of slack: room 400 less a line of 300, gaps 20 and a space of 10 leaves
            // 70; a next word of 60 fits (75 >= 60) and clears the alignment, one of 80 keeps it.
            if (room + 5 >= word) {
                Count(counting, "wrap check: word would have fitted");
                a = kParaNone;
                break;
            }
        }
    }
    p.alignment = a;
}

namespace {

// State of one block's paragraph building: the box indents are measured against, whether it is a
// table cell, the line records in order and the paragraphs built from them. Group fills paras;
// Place, Finish and Respace then work on them in that order.
struct Builder {
    PDFObjectDomain& domain;
    tRect box;  // the block's area or inner box
    bool cell;
    std::vector<FLOWING_LINE_DESC*> lines;
    std::vector<tParagraph> paras;
    // For grouping and placing; the lines' runs change when Finish joins them.
    LineMeasureCache measures{};

    // Adds lines [from, from + count) as a paragraph with bounds and alignment from
    // DetermineAlignment; an empty range adds nothing.
    void Close(std::size_t from, std::size_t count) {
        if (count == 0) {
            return;
        }
        tParagraph p;
        AlignmentOf(lines, from, count, box, measures, &p);
        paras.push_back(std::move(p));
    }

    // Walks the lines once, growing the group [start, start + count) and closing it in order
    // whenever a rule says the next line belongs elsewhere.
    void Group() {
        std::size_t start = 0;
        std::size_t count = 0;
        for (std::size_t idx = 0; idx < lines.size(); ++idx) {
            FLOWING_LINE_DESC* line = lines[idx];
            if (line->ends_with_period) {
                CountEvent(domain, "line ends with a period");
            }
            // A blank line closes the current group and becomes a paragraph of its own.
            if (IsBlankLineRecord(line)) {
                Close(start, count);
                Close(idx, 1);
                count = 0;
                continue;
            }
            if (count == 0) {
                start = idx;
            }
            ++count;
            // Two lines stay together only when their heights are within 10 % and their span is
            // under 120 % of twice the larger height: heights 100 and 120 split (1000 < 1080), as
            // do two lines of 100 spanning 250 (125).
            if (count == 2) {
                tParagraph cand;
                AlignmentOf(lines, start, 2, box, measures, &cand);
                const int h0 = lines[start]->height;
                const int h1 = lines[start + 1]->height;
                int larger = std::max(h0, h1);
                const int smaller = std::min(h0, h1);
                // Keeps the divisor at least 1 for lines of zero height.
                if (larger < 2) {
                    larger = 1;
                }
                if (smaller * 10 < larger * 9 ||
                    static_cast<int64_t>(cand.bottom - cand.top) * 100 / (2 * larger) >= 120) {
                    CountEvent(domain, "two lines of different pitch");
                    Close(start, 1);
                    start += 1;
                    count = 1;
                }
            } else if (count >= 3) {
                // From three lines on, the newest baseline step must stay within 4 % of the
                // group's mean step.
                const double mean = static_cast<double>(lines[start + count - 1]->baseline -
                                                        lines[start]->baseline) /
                                    static_cast<double>(count - 1);
                const int last_step =
                    lines[start + count - 1]->baseline - lines[start + count - 2]->baseline;
                if (std::abs(last_step - mean) > 0.04 * std::abs(mean)) {
                    CountEvent(domain, "baseline step breaks the group");
                    const int first_step = lines[start + 1]->baseline - lines[start]->baseline;
                    const int second_step = lines[start + 2]->baseline - lines[start + 1]->baseline;
                    // Baselines 0, 120, 220 give mean 110 and last step 100, outside 4.4; since
                    // 100 < 120 the first line is closed alone and the other two stay grouped.
                    // Otherwise the newest line starts a new group.
                    if (count == 3 && second_step < first_step) {
                        Close(start, 1);
                        start += 1;
                        count = 2;
                    } else {
                        Close(start, count - 1);
                        start = idx;
                        count = 1;
                    }
                }
            }
            // A change of font size from the previous line starts a new paragraph at this line.
            if (count >= 2 && line->text_font_size != lines[idx - 1]->text_font_size) {
                CountEvent(domain, "font size starts a paragraph");
                Close(start, count - 1);
                start = idx;
                count = 1;
            }
            // Before a following non-blank line, the group closes when adding it would turn a
            // justified group of three or more into right, would lose a found alignment, or when
            // that line starts with a bullet, a number or a dot leader.
            if (idx + 1 < lines.size() && !IsBlankLineRecord(lines[idx + 1])) {
                const int now = AlignmentOf(lines, start, count, box, measures);
                const int with_next = AlignmentOf(lines, start, count + 1, box, measures);
                PDFTextRun* next_head = lines[idx + 1]->head;
                PDFTextRun* unused = nullptr;
                bool close = false;
                if (count > 2 && now == kParaJustified && with_next == kParaRight) {
                    CountEvent(domain, "justified group ends before a right-aligned line");
                    close = true;
                } else if (now != kParaNone && with_next == kParaNone) {
                    CountEvent(domain, "group ends where alignment would be lost");
                    close = true;
                } else if (next_head->DetectBullet(&unused) ||
                           next_head->DetectNumbering(&unused) || next_head->HasDotLeader()) {
                    CountEvent(domain, "list item or dot leader starts a paragraph");
                    close = true;
                }
                if (close) {
                    Close(start, count);
                    count = 0;
                }
            }
        }
        Close(start, count);
    }

    // Scores a left-aligned reading on [L, R]: the widening minus 1000, plus 1000 for each
    // non-blank paragraph ending at R, plus, for each nearest non-blank left-aligned neighbour
    // with its right edge within 20 of R, half the page width less 50 per unit of distance.
    int LeftScore(std::size_t index, const tParagraph& p, int L, int R) {
        int score = (R - p.right) + (p.left - L) - 1000;
        for (const tParagraph& q : paras) {
            if (!IsBlankParagraph(q) && q.right == R) {
                score += 1000;
            }
        }
        const int half_page = domain.GetPageWidth() / 2;
        for (int dir : {-1, 1}) {
            const tParagraph* nb = Neighbour(index, dir);
            if (nb != nullptr && nb->alignment == kParaLeft && std::abs(nb->right - R) <= 20) {
                score += half_page - 50 * std::abs(nb->right - R);
            }
        }
        return score;
    }

    // Nearest non-blank paragraph before (dir -1) or after (dir 1) index, or null.
    const tParagraph* Neighbour(std::size_t index, int dir) const {
        for (std::ptrdiff_t k = static_cast<std::ptrdiff_t>(index) + dir;
             k >= 0 && k < static_cast<std::ptrdiff_t>(paras.size()); k += dir) {
            if (!IsBlankParagraph(paras[static_cast<std::size_t>(k)])) {
                return &paras[static_cast<std::size_t>(k)];
            }
        }
        return nullptr;
    }

    // Moves each paragraph's left and right onto the edge pair that best explains it. Blank
    // paragraphs instead give their line the span of their nearest non-blank neighbours, the union
    // when both exist.
    void Place(const std::vector<ParagraphLRPair>& pairs) {
        for (std::size_t index = 0; index < paras.size(); ++index) {
            tParagraph& p = paras[index];
            if (IsBlankParagraph(p)) {
                const tParagraph* a = Neighbour(index, -1);
                const tParagraph* b = Neighbour(index, 1);
                if (a != nullptr || b != nullptr) {
                    int left = a != nullptr ? a->left : b->left;
                    int right = a != nullptr ? a->right : b->right;
                    if (a != nullptr && b != nullptr) {
                        left = std::min(a->left, b->left);
                        right = std::max(a->right, b->right);
                    }
                    p.lines[0]->left = left;
                    p.lines[0]->right = right;
                }
                continue;
            }
            const int n = static_cast<int>(p.lines.size());
            // A first line starting before its text has a hanging bullet.
            const bool bullet = p.lines[0]->left < p.lines[0]->text_left;
            int best = 0;
            int best_l = 0;
            int best_r = 0;
            for (const ParagraphLRPair& pair : pairs) {
                const int L = pair.left;
                const int R = pair.right;
                // Only pairs enclosing the paragraph are tried, each by re-running
                // DetermineAlignment with the pair as the bounds.
                if (L > p.left || R < p.right) {
                    continue;
                }
                tParagraph wide = p;
                wide.left = L;
                wide.right = R;
                DetermineAlignment(wide, box, true, nullptr, &measures);
                const int a2 = wide.alignment;
                // Paragraph 100..400 on pair 80..420 gives a widening of 20 + 20 = 40.
                const int widening = p.left + R - L - p.right;
                int score = 0;
                switch (p.alignment) {
                    case kParaLeft:
                        // The score depends on the old and the new reading; any other change
                        // scores 0, and a single left line that becomes centred scores four times
                        // the widening.
                        if (a2 == kParaLeft && ((n == 1 && !bullet) || L == p.left)) {
                            score = LeftScore(index, p, L, R);
                        } else if (a2 == kParaRight) {
                            score = widening;
                        } else if (a2 == kParaCentre && n == 1) {
                            score = 4 * widening;
                        }
                        break;
                    case kParaCentre:
                        if (a2 == kParaCentre && n == 1) {
                            score = widening;
                        }
                        break;
                    case kParaRight:
                        if (a2 == kParaRight && R == p.right) {
                            score = widening;
                        }
                        break;
                    case kParaJustified:
                        if (a2 == kParaJustified && L == p.left && R <= p.right + 20) {
                            score = widening;
                        } else if (a2 == kParaLeft && n == 2 && L == p.left) {
                            score = LeftScore(index, p, L, R);
                        }
                        break;
                    default:
                        break;
                }
                // Scores of 0 or less never win, and a tie keeps the earlier pair.
                if (score > best) {
                    best = score;
                    best_l = L;
                    best_r = R;
                }
            }
            // The paragraph takes the winning pair and its alignment is recomputed on it.
            if (best > 0) {
                p.left = best_l;
                p.right = best_r;
                DetermineAlignment(p, box, true, nullptr, &measures);
                CountEvent(domain, "paragraph placed on an edge pair");
            }
        }
    }

    // Gives every run of each line its vertical offset, the slot baseline minus y divided by 10
    // (slot 1000, y 980 give 2). A line's runs stop at the next line's head, since after joining
    // the lines form one chain; slot_baseline must be set first.
    void SetOffsets(const tParagraph& p) {
        for (std::size_t k = 0; k < p.lines.size(); ++k) {
            const PDFTextRun* stop = k + 1 < p.lines.size() ? p.lines[k + 1]->head : nullptr;
            for (PDFTextRun* r = p.lines[k]->head; r != nullptr && r != stop; r = r->NextRun()) {
                r->vertical_offset_set = true;
                r->vertical_offset = (p.lines[k]->slot_baseline - r->y) / 10;
            }
        }
    }

    // Writes the paragraph into its first line record and joins its lines into one run chain; a
    // paragraph without alignment is counted and left as it is.
    void Finish(tParagraph& p) {
        const int n = static_cast<int>(p.lines.size());
        if (n > 1) {
            CountEvent(domain, "paragraph of several lines");
        }
        if (p.alignment == kParaNone) {
            CountEvent(domain, "paragraph without alignment");
            return;
        }
        FLOWING_LINE_DESC& f = *p.lines.front();
        FLOWING_LINE_DESC& last = *p.lines.back();
        // The stored alignment is one below the paragraph constant; the first indent is from the
        // paragraph's left, the left and right indents from the box.
        f.alignment = p.alignment - 1;
        f.first_indent = f.left - p.left;
        f.left_indent = p.left - box.left;
        f.right_indent = box.right - p.right - 1;
        // Centred text, and right text indented on its first line, keep no first indent.
        if (p.alignment == kParaCentre || (p.alignment == kParaRight && f.first_indent > 0)) {
            f.first_indent = 0;
        }
        // A one-line paragraph in a cell has no indent on a side its alignment does not use,
        // neither side when centred.
        if (cell && n == 1) {
            if (p.alignment == kParaCentre) {
                f.left_indent = f.right_indent = 0;
            } else if (p.alignment == kParaRight) {
                f.left_indent = 0;
            } else if (p.alignment == kParaLeft) {
                f.right_indent = 0;
            }
        }
        // Negative indents become 0; otherwise the right indent of non-right text and the left
        // indent of right text lose 5 units, so 12 becomes 7 and anything up to 4 becomes 0.
        if (f.right_indent < 0) {
            f.right_indent = 0;
        } else if (p.alignment != kParaRight) {
            f.right_indent = f.right_indent > 4 ? f.right_indent - 5 : 0;
        }
        if (f.left_indent < 0) {
            f.left_indent = 0;
        } else if (p.alignment == kParaRight) {
            f.left_indent = f.left_indent > 4 ? f.left_indent - 5 : 0;
        }
        // Even pitch.
        const int top = f.top;
        // Even pitch with each baseline 4/5 down its slot: top 1000, last bottom 1360 and three
        // lines give pitch 120, offset 96 and slot baselines 1096, 1216, 1336.
        const int pitch = (last.bottom - top) / n;
        const int offset = (4 * pitch) / 5;
        for (int k = 0; k < n; ++k) {
            p.lines[static_cast<std::size_t>(k)]->slot_baseline = top + offset + k * pitch;
        }
        if (n > 1) {
            f.height = pitch;
            // The first record now spans the paragraph; the rounding remainder of the pitch is
            // added to the last line's space after.
            f.space_after = last.space_after + last.bottom - top - pitch * n;
            f.bottom = top + pitch * n;
            f.last_line = last.last_line;
            for (int k = 1; k < n; ++k) {
                // Looked up again for each line because every join moves the chain end to the line
                // just attached.
                PDFTextRun* end = static_cast<PDFTextRun*>(model::GetChainEnd(f.head));
                PDFTextRun* next = p.lines[static_cast<std::size_t>(k)]->head;
                // A word break joins directly; a lone no-break space becomes a plain space and
                // joins; otherwise a space run from AppendSpaceRun is handed to the domain, and
                // without one the line is linked directly unless it already is.
                if (end->ContainsWordBreak()) {
                    end->LinkNext(next);
                    CountEvent(domain, "line joined at a word break");
                } else if (IsSingle(end, u'\u00A0')) {
                    end->text = u" ";
                    end->LinkNext(next);
                    CountEvent(domain, "line joined at a no-break space");
                } else {
                    std::unique_ptr<PDFTextRun> space = end->AppendSpaceRun(next);
                    if (space != nullptr) {
                        domain.Add(std::move(space));
                        CountEvent(domain, "line joined with a space run");
                    } else if (end->GetNext() != next) {
                        end->LinkNext(next);
                    }
                }
            }
        } else {
            // A single line ending in a lone no-break space gets a plain space instead.
            PDFTextRun* end = static_cast<PDFTextRun*>(model::GetChainEnd(f.head));
            if (IsSingle(end, u'\u00A0')) {
                end->text = u" ";
                CountEvent(domain, "no-break space at a paragraph end");
            }
        }
        // After the offsets, the first record's left moves out to a negative first indent and its
        // top and right take the paragraph's.
        SetOffsets(p);
        f.left = std::min(p.left, p.left + f.first_indent);
        f.top = p.top;
        f.right = p.right;
    }

    // For each multi-line aligned paragraph with paragraphs on both sides, respaces it by its
    // measured baselines when the result fits between the neighbours' first records, which Finish
    // stretched over their paragraphs when they had several aligned lines.
    void Respace() {
        for (std::size_t index = 1; index + 1 < paras.size(); ++index) {
            tParagraph& p = paras[index];
            const int n = static_cast<int>(p.lines.size());
            if (n < 2 || p.alignment == kParaNone) {
                continue;
            }
            FLOWING_LINE_DESC& f = *p.lines.front();
            FLOWING_LINE_DESC& prev = *paras[index - 1].lines.front();
            FLOWING_LINE_DESC& next = *paras[index + 1].lines.front();
            // Baselines 1100, 1220, 1340 give pitch 120, offset 96, top 1004 and bottom 1364.
            const int pitch = (p.lines.back()->baseline - f.baseline) / (n - 1);
            const int offset = (4 * pitch) / 5;
            const int t = f.baseline - offset;
            const int b = t + n * pitch;
            // A slot overlapping a neighbour leaves the paragraph as Finish spaced it.
            if (t < prev.bottom || b > next.top) {
                CountEvent(domain, "paragraph kept its pitch");
                continue;
            }
            CountEvent(domain, "paragraph spaced by its baselines");
            f.top = t;
            f.bottom = b;
            f.height = pitch;
            f.space_before = 0;
            // The gaps to both neighbours go into the spaces after, so the spaces before become 0.
            f.space_after = next.top - b - 1;
            prev.space_after = t - prev.bottom;
            next.space_before = 0;
            for (int k = 0; k < n; ++k) {
                p.lines[static_cast<std::size_t>(k)]->slot_baseline = t + offset + k * pitch;
            }
            SetOffsets(p);
        }
    }
};

}  // namespace

// Only groups and aligns the lines against box; nothing is placed or finished and no run chain
// changes.
std::vector<tParagraph> GroupParagraphLines(PDFObjectDomain& domain,
                                            const std::vector<FLOWING_LINE_DESC*>& lines,
                                            const tRect& box) {
    Builder b{domain, box, false, lines, {}};
    b.Group();
    return std::move(b.paras);
}

// Finishes one paragraph with a fresh measure cache; space runs made while joining go to domain.
void FinishParagraph(PDFObjectDomain& domain, tParagraph& paragraph, const tRect& box, bool cell) {
    Builder b{domain, box, cell, {}, {}};
    b.Finish(paragraph);
}

// Builds paragraphs for this domain and every table and sub-domain under it; sub-domains are never
// treated as cells, and tables go through BuildCellParagraphs.
void BuildParagraphs(PDFObjectDomain& domain, const tRect& area, bool cell) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        if (model::PDFTable* t = AsTable(c)) {
            BuildCellParagraphs(*t);
        } else if (PDFObjectDomain* d = AsSubDomain(c)) {
            BuildParagraphs(*d, area, false);
        }
    }
    // Only a simple text block gets paragraphs of its own, after its children were handled.
    if (!model::IsSimpleTextBlock(domain)) {
        return;
    }
    Builder b{domain, area, cell, {}, {}};
    // Outside the main flow indents are measured from the inner box, and for a text box also
    // inside its margins.
    if (!domain.IsMainFlow()) {
        TextBoxInfo info;
        GetTextBoxInfo(domain, &info);
        b.box = {info.innerLeft, info.innerTop, info.innerRight, info.innerBottom};
        if (domain.IsTextBox()) {
            b.box.left += info.marginLeft;
            b.box.top += info.marginTop;
            b.box.right -= info.marginRight;
            b.box.bottom -= info.marginBottom;
        }
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        // Each live, unanchored text run that starts a chain is one line; records are collected in
        // child order.
        if (c == nullptr || c->removed || c->GetType() != model::kObjectTextRun ||
            c->GetPrev() != nullptr || c->anchored) {
            continue;
        }
        FLOWING_LINE_DESC* rec = static_cast<PDFTextRun*>(c)->GetLineRecord();
        // One line without a record leaves the whole block without paragraphs.
        if (rec == nullptr) {
            CountEvent(domain, "line without record stops paragraphs");
            return;
        }
        b.lines.push_back(rec);
    }
    if (b.lines.empty()) {
        return;
    }
    b.Group();
    // Edge pairs from the paragraphs that wrap.
    std::vector<int> lefts;
    std::vector<int> rights;
    // Edge pairs come from paragraphs of two or more lines with an alignment between kParaLeft and
    // kParaJustified, and in a cell also from the cell's box.
    if (cell) {
        lefts.push_back(b.box.left);
        rights.push_back(b.box.right);
    }
    for (const tParagraph& p : b.paras) {
        if (p.lines.size() >= 2 && p.alignment >= kParaLeft && p.alignment <= kParaJustified) {
            lefts.push_back(p.left);
            rights.push_back(p.right);
        }
    }
    // Lefts ascending and rights descending, without duplicates, so pairs start at the widest
    // right edge; this order settles ties in Place.
    std::sort(lefts.begin(), lefts.end());
    lefts.erase(std::unique(lefts.begin(), lefts.end()), lefts.end());
    std::sort(rights.begin(), rights.end(), std::greater<>());
    rights.erase(std::unique(rights.begin(), rights.end()), rights.end());
    std::vector<ParagraphLRPair> pairs;
    // Every right edge is paired with every left edge to its left.
    for (int r : rights) {
        for (int l : lefts) {
            if (r > l) {
                pairs.push_back({l, r, 0});
            }
        }
    }
    // In a cell, justified paragraphs of at most two lines are placed as left aligned; their edges
    // were already collected.
    if (cell) {
        for (tParagraph& p : b.paras) {
            if (p.alignment == kParaJustified && p.lines.size() <= 2) {
                p.alignment = kParaLeft;
            }
        }
    }
    // Place must run before Finish, which joins runs the cached measures were taken from; Respace
    // reads the records Finish wrote.
    b.Place(pairs);
    for (tParagraph& p : b.paras) {
        b.Finish(p);
    }
    b.Respace();
}

}  // namespace orvel::layout
