// Page objects built directly in twips, as they are after the page loader
// has transformed them, for the tests of the page passes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/document_state.h"
#include "model/objects/object_domain.h"
#include "model/objects/pdf_image.h"
#include "model/objects/shape.h"
#include "model/objects/text_run.h"

namespace orvel::testing_passes {

using namespace orvel::model;

// A page domain of 11520 x 15840 twips (Letter) bound to a document.
struct Page {
    // The domain keeps a pointer to document. Declaring document first means it is built before
    // the domain and destroyed after it.
    PDFDocumentState document;
    PDFObjectDomain domain;
    // The page quad covers exactly 0,0 to width,height. The region tests show that clearing the
    // flags set by SetRootFlags(true, true, false) leaves the page unsplit.
    explicit Page(int width = 11520, int height = 15840) {
        domain.SetDocument(&document);
        domain.SetPageSize(width, height);
        domain.quad = tQuad::FromRect({0, 0, width, height});
        domain.UpdateBoundsFromQuad();
        domain.SetRootFlags(true, true, false);
    }
    int Stat(std::string_view name) const { return document.statistics.Get(name); }
};

// A horizontal run: baseline (x, y), advance w, glyphs from y - ascent to
// y + descent.
inline PDFTextRun* AddRun(PDFObjectDomain& d, std::u16string text, int x, int y, int w, int seq,
                          int size = 240, int space = 60, int ascent = 200, int descent = 50) {
    // Twip y grows downward, and the quad runs bottom-left, bottom-right, top-right, top-left.
    // With the defaults, a run at (1000, 2000) that is 1000 wide covers x 1000 to 2000 and y 1800
    // to 2050. The domain takes ownership; the returned pointer lets the test adjust the run.
    auto r = std::make_unique<PDFTextRun>();
    r->text = std::move(text);
    r->x = x;
    r->y = y;
    r->sequence_index = seq;
    r->font_size_twips = size;
    r->space_width = space;
    r->quad = {{{x, y + descent}, {x + w, y + descent}, {x + w, y - ascent}, {x, y - ascent}}};
    r->UpdateBoundsFromQuad();
    r->style.drawn_filled = 1;
    PDFTextRun* raw = r.get();
    EXPECT_TRUE(d.Add(std::move(r)));
    return raw;
}

// A run whose box is exactly the rectangle (baseline at its bottom).
inline PDFTextRun* AddBoxRun(PDFObjectDomain& d, std::u16string text, const tRect& box, int seq) {
    // With ascent set to the box height and no descent, the quad is the box itself: {0, 100, 20,
    // 140} gives baseline 140 and top 140 - 40 = 100.
    PDFTextRun* r = AddRun(d, std::move(text), box.left, box.bottom, box.right - box.left, seq, 240,
                           60, box.bottom - box.top, 0);
    return r;
}

// One rectangle segment whose four points go round the rectangle from the top-left corner.
inline tPathSegment TwipsRect(const tRect& r) {
    tPathSegment s;
    s.op = kOpRect;
    s.point_count = 4;
    s.twips = {tPoint{r.left, r.top}, tPoint{r.right, r.top}, tPoint{r.right, r.bottom},
               tPoint{r.left, r.bottom}};
    return s;
}

// line_width is stored as line_width_twips * 635, so the default 10 becomes 6350. The quad comes
// from the segment points; if they give no point, the quad and bounds stay as the shape was
// constructed.
inline PDFShape* AddShape(PDFObjectDomain& d, const std::vector<tPathSegment>& segments,
                          int paint_op, int seq, int fill = 0, int stroke = 0,
                          int line_width_twips = 10) {
    auto s = std::make_unique<PDFShape>();
    s->paint_op = paint_op;
    s->sequence_index = seq;
    s->fill_colour = fill;
    s->stroke_colour = stroke;
    s->line_width = line_width_twips * 635;
    PDFGraphicState gs;
    gs.unset = false;
    gs.fill_colour = fill;
    gs.stroke_colour = stroke;
    s->SetGraphicState(&gs);
    for (const tPathSegment& seg : segments) {
        EXPECT_TRUE(s->AddSegment(seg, true));
    }
    tRect b = tRect::Empty();
    for (const tPathSegment& seg : segments) {
        // A rectangle contributes its four corners, a close-path contributes none, and any other
        // op contributes only its first point.
        const int n = seg.op == kOpRect ? 4 : (seg.op == kOpClosePath ? 0 : 1);
        for (int i = 0; i < n; ++i) {
            b.Add(seg.twips[i]);
        }
    }
    if (!b.IsEmpty()) {
        s->quad = tQuad::FromRect(b);
        s->UpdateBoundsFromQuad();
    }
    PDFShape* raw = s.get();
    EXPECT_TRUE(d.Add(std::move(s)));
    return raw;
}

// A fill of -1 with kPaintStroke draws just the line, in the given colour and width.
inline PDFShape* AddStrokeLine(PDFObjectDomain& d, int x0, int y0, int x1, int y1, int seq,
                               int colour = 0, int width = 10) {
    return AddShape(d, {tPathSegment::TwipsMoveTo(x0, y0), tPathSegment::TwipsLineTo(x1, y1)},
                    kPaintStroke, seq, -1, colour, width);
}

// Stroke colour -1 and line width 0, painted as a fill only.
inline PDFShape* AddFilledRect(PDFObjectDomain& d, const tRect& r, int seq, int colour = 0) {
    return AddShape(d, {TwipsRect(r)}, kPaintFill, seq, colour, -1, 0);
}

inline PDFImage* AddImage(PDFObjectDomain& d, const tRect& r, int seq) {
    auto o = std::make_unique<PDFImage>();
    o->quad = tQuad::FromRect(r);
    o->UpdateBoundsFromQuad();
    o->sequence_index = seq;
    PDFImage* raw = o.get();
    EXPECT_TRUE(d.Add(std::move(o)));
    return raw;
}

// Counts only direct children that are present and not flagged removed; objects inside sub-domains
// are not counted.
inline int CountType(const PDFObjectDomain& d, int type) {
    int n = 0;
    for (int i = 0; i < d.GetCount(); ++i) {
        if (d.GetAt(i) != nullptr && !d.GetAt(i)->removed && d.GetAt(i)->GetType() == type) {
            ++n;
        }
    }
    return n;
}

}  // namespace orvel::testing_passes
