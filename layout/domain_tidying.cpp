/*
 * Tidies the text and shapes of a tree of object domains before further layout. Lines laid out as
 * graphics are split at format changes and wide gaps, rows of underscores become stroked shapes,
 * blank lines and blank runs at line ends are removed, and large first letters move into a domain
 * of their own. Trailing gaps are also cut from line ends, and unmapped text is counted or
 * remapped. A line is reached through its head run and walked with NextRun. Most passes recurse
 * into sub-domains, reach table cells through helpers, and call Compact after removing or moving
 * children.
 */
#include "layout/domain_tidying.h"

#include <algorithm>
#include <vector>

#include "layout/regions_flow.h"
#include "layout/regions_flow_cells.h"
#include "model/passes/line_chaining.h"
#include "model/objects/pdf_table.h"
#include "model/objects/shape.h"
#include "model/passes/simple_text_block.h"

namespace orvel::layout {

using model::PDFObject;
using model::tRect;

namespace {

// Calls f on each direct child that is a sub-domain; deeper levels are reached only if f recurses.
template <typename F>
void ForSubDomains(PDFObjectDomain& domain, F&& f) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        if (PDFObjectDomain* d = AsSubDomain(domain.GetAt(i))) {
            f(*d);
        }
    }
}

bool SameFormat(const model::RunCharFormat& a, const model::RunCharFormat& b) {
    return a.size == b.size && a.faceName == b.faceName && a.panose == b.panose &&
           a.familyClass == b.familyClass && a.fontSignature == b.fontSignature &&
           a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
           a.strike == b.strike && a.smallCaps == b.smallCaps && a.allCaps == b.allCaps &&
           a.shadow == b.shadow && a.subscript == b.subscript && a.superscript == b.superscript &&
           a.shadowColor == b.shadowColor && a.shadowOffsetX == b.shadowOffsetX &&
           a.shadowOffsetY == b.shadowOffsetY && a.verticalOffset == b.verticalOffset &&
           a.spacing == b.spacing && a.scale == b.scale && a.fixedPitch == b.fixedPitch &&
           a.color == b.color && a.hyperlink == b.hyperlink && a.spaceWidth == b.spaceWidth;
}

// Vertical offset and spacing are zeroed so runs differing only in these do not count as a format
// change.
model::RunCharFormat FormatOf(const PDFTextRun& r) {
    model::RunCharFormat f;
    r.GetExportFormat(&f, r.y);
    f.verticalOffset = 0;
    f.spacing = 0;
    return f;
}

// Removes the blank runs at the start of the line; returns the new head.
PDFTextRun* DropLeadingBlanks(PDFTextRun* head) {
    // Returns the first non-blank run, or null when the whole line was blank.
    PDFTextRun* r = head;
    while (r != nullptr && r->IsBlank(false)) {
        PDFTextRun* next = r->NextRun();
        r->Remove();
        r = next;
    }
    return r;
}

// head must be non-null; blank runs are removed from the tail backwards until a non-blank run is
// reached, which may empty the line.
void DropTrailingBlanks(PDFTextRun* head) {
    PDFTextRun* last = head;
    while (last->NextRun() != nullptr) {
        last = last->NextRun();
    }
    while (last != nullptr && last->IsBlank(false)) {
        PDFTextRun* prev = last->PrevRun();
        last->Remove();
        last = prev;
    }
}

}  // namespace

// Sub-domains are split first. The first pass cuts each graphic-positioned line before a run whose
// format differs from the last format seen, or else after a run whose gap exceeds five times a
// tenth of its font size: font_size_twips 240 allows gaps up to 120. The second pass trims blank
// runs from both ends of every graphic-positioned line.
void SplitGraphicLines(PDFObjectDomain& domain) {
    ForSubDomains(domain, [](PDFObjectDomain& d) { SplitGraphicLines(d); });
    const int n = domain.GetCount();
    for (int i = 0; i < n; ++i) {
        PDFTextRun* head = AsLineHead(domain.GetAt(i));
        if (head == nullptr || !head->IsPositionedAsGraphic()) {
            continue;
        }
        model::RunCharFormat reference = FormatOf(*head);
        for (PDFTextRun* r = head; r != nullptr;) {
            PDFTextRun* next = r->NextRun();
            const model::RunCharFormat f = FormatOf(*r);
            // Because of the else, a run that starts a new format is never also cut after,
            // whatever its gap.
            if (!SameFormat(f, reference)) {
                reference = f;
                r->UnlinkPrev();
            } else if (r->gap_after > 5 * (r->font_size_twips / 10)) {
                r->UnlinkNext();
            }
            r = next;
        }
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFTextRun* head = AsLineHead(domain.GetAt(i));
        if (head == nullptr || !head->IsPositionedAsGraphic()) {
            continue;
        }
        PDFTextRun* first = DropLeadingBlanks(head);
        if (first != nullptr) {
            DropTrailingBlanks(first);
        }
    }
    domain.Compact();
}

// Text boxes are never changed. Sub-domains are handled first; this domain's own lines are
// converted only when it is a simple text block, and it is compacted only when something changed.
bool UnderscoresToLines(PDFObjectDomain& domain) {
    if (domain.IsTextBox()) {
        return false;
    }
    bool changed = false;
    ForSubDomains(domain, [&changed](PDFObjectDomain& d) { changed |= UnderscoresToLines(d); });
    if (!model::IsSimpleTextBlock(domain)) {
        if (changed) {
            domain.Compact();
        }
        return changed;
    }
    const int n = domain.GetCount();
    for (int i = 0; i < n; ++i) {
        PDFTextRun* head = AsLineHead(domain.GetAt(i));
        if (head == nullptr || head->direction != 0 || head->IsPositionedAsGraphic()) {
            continue;
        }
        int runs = 0;
        bool all = true;
        for (const PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
            if (r->text != u"_") {
                all = false;
                break;
            }
            ++runs;
        }
        // A line qualifies only when it is horizontal, not positioned as graphic, and made of at
        // least five runs that are each exactly one underscore.
        if (!all || runs < 5) {
            continue;
        }
        auto shape = std::make_unique<model::PDFShape>();
        shape->made_by_layout = true;
        // The stroke sits a sixth of the font size below the head's y, so y 1000 with size 240
        // gives 1040, and runs from the head's x to the line's right bound.
        const int y = head->y + head->font_size_twips / 6;
        const tRect bounds = head->GetLineBounds(false);
        if (!shape->AddSegment(model::tPathSegment::TwipsMoveTo(head->x, y), true) ||
            !shape->AddSegment(model::tPathSegment::TwipsLineTo(bounds.right, y), true)) {
            continue;
        }
        shape->paint_op = model::kPaintStroke;
        shape->stroke_colour = head->style.colour;
        shape->fill_colour = -1;
        shape->line_width = 3175;
        model::PDFGraphicState state;
        state.stroke_colour = head->style.colour;
        state.fill_colour = -1;
        state.miter_limit = 8 * pdf::kFixedOne;
        state.unset = false;
        shape->SetGraphicState(&state, pdf::kFixedOne, pdf::kFixedOne);
        // line_width is assigned again after SetGraphicState so the stroke keeps this width
        // whatever that call sets.
        shape->line_width = 3175;
        shape->sequence_index = head->sequence_index;
        shape->quad = {{{head->x, y}, {bounds.right, y}, {bounds.right, y}, {head->x, y}}};
        shape->UpdateBoundsFromQuad();
        // The shape goes to the root domain when there is one; if a segment or the add fails, the
        // shape is dropped and the underscore runs stay.
        PDFObjectDomain* root =
            domain.GetRootDomain() != nullptr ? domain.GetRootDomain() : &domain;
        if (!root->Add(std::move(shape))) {
            continue;
        }
        CountEvent(domain, "underscore line to shape");
        for (PDFTextRun* r = head; r != nullptr;) {
            PDFTextRun* next = r->NextRun();
            r->Remove();
            r = next;
        }
        changed = true;
    }
    if (changed) {
        domain.Compact();
    }
    return changed;
}

// Blank lines are removed run by run; tables are cleaned cell by cell and sub-domains recursively.
// The domain is compacted even when nothing was removed, and the result tells whether anything
// was.
bool RemoveBlankLines(PDFObjectDomain& domain, bool accept_unmapped) {
    bool removed = false;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        if (PDFTextRun* head = AsLineHead(c)) {
            if (head->IsBlankLine(accept_unmapped)) {
                for (PDFTextRun* r = head; r != nullptr;) {
                    PDFTextRun* next = r->NextRun();
                    r->Remove();
                    r = next;
                }
                removed = true;
            }
        } else if (model::PDFTable* t = AsTable(c)) {
            removed |= RemoveBlankLinesInCells(*t, accept_unmapped);
        } else if (PDFObjectDomain* d = AsSubDomain(c)) {
            removed |= RemoveBlankLines(*d, accept_unmapped);
        }
    }
    domain.Compact();
    return removed;
}

// Only direct sub-domains are scanned, with the count taken at entry, so drop-cap domains added
// here are not revisited.
void SplitOffDropCaps(PDFObjectDomain& domain) {
    const int n = domain.GetCount();
    for (int i = 0; i < n; ++i) {
        PDFObjectDomain* region = AsSubDomain(domain.GetAt(i));
        if (region == nullptr) {
            continue;
        }
        const tRect region_bounds = QuadBounds(*region);
        for (int k = 0; k < region->GetCount(); ++k) {
            PDFTextRun* f = AsLineHead(region->GetAt(k));
            if (f == nullptr || f->NextRun() == nullptr) {
                continue;
            }
            int32_t y = 0;
            int32_t rest = 0;
            f->NextRun()->GetLineMaxFontSize(&y, &rest);
            // The first run is split off when the rest of its line, as given by the second value
            // GetLineMaxFontSize reports, is under a third of its size: 720 against 200 splits,
            // since 200 is below 240.
            if (rest >= f->font_size_twips / 3) {
                continue;
            }
            auto owned = std::make_unique<PDFObjectDomain>();
            PDFObjectDomain* d = owned.get();
            d->SetContext(domain.GetContext());
            // The new domain is added before anything is unlinked, so a failed add leaves the line
            // as it was.
            if (!domain.Add(std::move(owned))) {
                continue;
            }
            f->UnlinkNext();
            // The first run is detached from its line and moved from the region into the new
            // domain, which is then placed using the region's bounds and marked as a drop cap.
            d->Add(region->TakeAt(k));
            d->SetRootDomain(&domain);
            d->SetParentsRecursive();
            d->SetRootFlags(false, domain.IsShapeChaining(), domain.IsTextOnlyKind());
            d->SetRootDomain(&domain);
            d->SetPageGeometry(&region_bounds, domain.GetPageWidth(), domain.GetPageHeight(),
                               domain.GetScale());
            d->SortChildrenByLayout();
            d->FitBoundsToContent(false);
            d->SetDropCap(true);
            CountEvent(domain, "drop capital split off");
        }
        region->Compact();
        region->FitBoundsToContent(false);
    }
    domain.Compact();
}

// Only horizontal lines are trimmed and tables are not entered. The last run's gap is cut from the
// right edge of its quad when the run stays wider than zero: width 600 with gap 100 leaves 500,
// then the gap is zeroed and bounds and font box recomputed.
void TrimTrailingGaps(PDFObjectDomain& domain) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        if (PDFObjectDomain* d = AsSubDomain(c)) {
            TrimTrailingGaps(*d);
            continue;
        }
        PDFTextRun* head = AsLineHead(c);
        if (head == nullptr || head->direction != 0) {
            continue;
        }
        PDFTextRun* t = head;
        while (t->NextRun() != nullptr) {
            t = t->NextRun();
        }
        const int g = t->gap_after;
        if (g > 0 && (t->quad.p[1].x - t->quad.p[0].x) - g > 0) {
            t->quad.p[1].x -= g;
            t->quad.p[2].x -= g;
            t->gap_after = 0;
            t->UpdateBoundsFromQuad();
            t->ComputeFontBox();
        }
    }
}

// Counts every run flagged unmapped, not only line heads, through nested sub-domains; runs inside
// tables are not counted.
int CountUnmappedRuns(const PDFObjectDomain& domain) {
    int n = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        if (const PDFTextRun* r = AsRun(c)) {
            n += r->unmapped ? 1 : 0;
        } else if (const PDFObjectDomain* d = AsSubDomain(c)) {
            n += CountUnmappedRuns(*d);
        }
    }
    return n;
}

// An empty callback does nothing. A run is rewritten only when the callback succeeds with
// non-empty text; it then takes the new text and unmapped flag, and gains small caps when asked,
// which is never cleared here.
void RemapUnmappedText(PDFObjectDomain& domain, const RemapFunction& remap) {
    if (!remap) {
        return;
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* c = domain.GetAt(i);
        if (PDFTextRun* r = AsRun(c)) {
            if (!r->unmapped) {
                continue;
            }
            std::u16string text;
            bool unmapped = false;
            bool caps = false;
            if (!remap(*r, &text, &unmapped, &caps) || text.empty()) {
                continue;
            }
            if (caps) {
                r->style.small_caps = 1;
            }
            r->text = std::move(text);
            r->unmapped = unmapped;
        } else if (PDFObjectDomain* d = AsSubDomain(c)) {
            RemapUnmappedText(*d, remap);
        }
    }
}

// Only children with no previous object, that is line heads, and not already removed are trimmed,
// using the count taken at entry.
void TrimLeadingBlankRuns(PDFObjectDomain& domain) {
    const int n = domain.GetCount();
    for (int i = 0; i < n; ++i) {
        PDFObject* c = domain.GetAt(i);
        if (c == nullptr || c->removed || c->GetPrev() != nullptr) {
            continue;
        }
        if (PDFTextRun* head = AsRun(c)) {
            DropLeadingBlanks(head);
        } else if (model::PDFTable* t = AsTable(c)) {
            TrimBlankRunsInCells(*t);
        } else if (PDFObjectDomain* d = AsSubDomain(c)) {
            TrimLeadingBlankRuns(*d);
        }
    }
    domain.Compact();
}

void TrimTrailingBlankRuns(PDFObjectDomain& domain) {
    const int n = domain.GetCount();
    for (int i = 0; i < n; ++i) {
        PDFObject* c = domain.GetAt(i);
        if (c == nullptr || c->removed || c->GetPrev() != nullptr) {
            continue;
        }
        if (PDFTextRun* head = AsRun(c)) {
            DropTrailingBlanks(head);
        } else if (model::PDFTable* t = AsTable(c)) {
            // Selecting each cell moves the table's current cell, so it is saved and restored
            // around the walk; cells that fail to select are skipped.
            const int saved = t->GetCurrentCell();
            for (int r = 0; r < t->GetRowCount(); ++r) {
                for (int col = 0; col < t->GetColumnCount(r); ++col) {
                    if (t->SelectCell(r, col) >= 0) {
                        TrimTrailingBlankRuns(*t->GetCurrentCellContent());
                    }
                }
            }
            t->SetCurrentCell(saved);
        } else if (PDFObjectDomain* d = AsSubDomain(c)) {
            TrimTrailingBlankRuns(*d);
        }
    }
    domain.Compact();
}

}  // namespace orvel::layout
