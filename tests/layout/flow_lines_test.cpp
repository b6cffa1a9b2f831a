#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "flow_test_support.h"
#include "layout/flowing_lines.h"
#include "layout/regions_flow.h"

namespace orvel::layout {
namespace {

using model::FLOWING_LINE_DESC;
using model::PDFObjectDomain;
using testing::AddLine;
using testing::MakeRun;

FLOWING_LINE_DESC Slot(int top, int bottom, int inner_top, int inner_bottom, int size) {
    FLOWING_LINE_DESC d;
    d.top = top;
    d.bottom = bottom;
    d.inner_top = inner_top;
    d.inner_bottom = inner_bottom;
    d.baseline = d.reference_baseline = inner_bottom - size / 5;
    d.line_font_size = d.text_font_size = size;
    d.left = 1000;
    d.right = 5000;
    return d;
}

TEST(FlowLinesTest, OverlapIsSharedInProportionToTheFontSizes) {
    // Slots overlapping by 30 twips, sizes 200 and 400: 10 and 20 given up.
    FLOWING_LINE_DESC a = Slot(1000, 1300, 1050, 1250, 200);
    FLOWING_LINE_DESC b = Slot(1270, 1800, 1320, 1700, 400);
    std::vector<FLOWING_LINE_DESC*> rec{&a, &b};
    FitLineSlots(rec, {0, 0, 10000, 10000});
    EXPECT_EQ(a.bottom, 1290);
    EXPECT_EQ(b.top, 1290);
    EXPECT_TRUE(a.adjusted);
    EXPECT_TRUE(b.adjusted);
    EXPECT_EQ(a.space_after, 0);
    EXPECT_EQ(a.height, 290);
    EXPECT_EQ(a.slot_baseline, 1000 + (4 * 290) / 5);
    EXPECT_TRUE(b.last_line);
    EXPECT_FALSE(a.last_line);
}

TEST(FlowLinesTest, OverlapSharingStopsAtTheTextAndThenStepsByOneTwip) {
    // The upper line may give up only 4 twips of its 10: the rest comes from
    // the lower line, one twip at a time once its share is used up.
    FLOWING_LINE_DESC a = Slot(1000, 1300, 1050, 1296, 200);
    FLOWING_LINE_DESC b = Slot(1270, 1800, 1320, 1700, 400);
    std::vector<FLOWING_LINE_DESC*> rec{&a, &b};
    FitLineSlots(rec, {0, 0, 10000, 10000});
    EXPECT_EQ(a.bottom, 1296);
    EXPECT_GE(b.top, a.bottom);
    EXPECT_LE(b.top, b.inner_top);
}

TEST(FlowLinesTest, SpaceAfterBecomesPlaceholderLines) {
    struct Case {
        int size;
        int space_after;
        int lines;
        int pitch;
        int left_over;
    } cases[] = {
        {240, 200, 0, 300, 200},  // less than one slot: no line
        {240, 750, 2, 300, 150},  // 2.5 slots: two lines below the half slot
        {150, 500, 2, 240, 20},   // small type: the 240-twip filler pitch
    };
    for (const Case& c : cases) {
        PDFObjectDomain d;
        model::PDFTextRun* head = testing::AddText(d, u"text", 1000, 1240, c.size);
        FLOWING_LINE_DESC* rec = head->DetectListItem();
        rec->top = 1000;
        rec->bottom = 1300;
        rec->height = 300;
        rec->baseline = 1240;
        rec->space_after = c.space_after;
        std::vector<FLOWING_LINE_DESC*> recs{rec};
        AddFillerLines(d, recs, {1000, 1000, 9000, 12000});
        EXPECT_EQ(d.GetCount(), 1 + c.lines) << c.size;
        EXPECT_EQ(rec->space_after, c.left_over) << c.size;
        for (int i = 1; i < d.GetCount(); ++i) {
            auto* p = static_cast<model::PDFTextRun*>(d.GetAt(i));
            const FLOWING_LINE_DESC* pl = p->GetLineRecord();
            ASSERT_NE(pl, nullptr);
            EXPECT_TRUE(p->text.empty());
            EXPECT_EQ(pl->height, c.pitch);
            EXPECT_EQ(pl->top, 1300 + c.left_over + (i - 1) * c.pitch);
            if (c.size < 160) {
                EXPECT_EQ(p->font_size_twips, 200);
                EXPECT_EQ(pl->baseline - pl->top, 192);
            }
        }
    }
}

// A line record for fitting: text right far away, left 0.
FLOWING_LINE_DESC FitRecord() {
    FLOWING_LINE_DESC r;
    r.left = 0;
    r.text_right = 20000;
    r.baseline = r.reference_baseline = 1000;
    r.slot_baseline = 1000;
    return r;
}

TEST(FlowLinesTest, SegmentFittedThroughGapsOrScale) {
    {
        // Natural width 900, gaps 100, width 960: scale 100 %, gaps x 0.6.
        PDFObjectDomain d;
        auto* a = MakeRun(u"abcde", 1000, 1000, 200, 500).release();
        auto* b = MakeRun(u"abcd", 1550, 1000, 200, 411).release();
        a->gap_after = 50;
        b->gap_after = 50;
        AddLine(d, {a, b});
        FitSegment(d, a, nullptr, FitRecord(), 0, false);
        EXPECT_EQ(a->scale_override, 100);
        EXPECT_EQ(a->gap_after, 30);
        EXPECT_EQ(b->gap_after, 30);
        EXPECT_TRUE(a->vertical_offset_set);
    }
    {
        // Natural width 1000 without gaps in 960: scale 96 %.
        PDFObjectDomain d;
        auto* a = MakeRun(u"abcdefghij", 1000, 1000, 200, 961).release();
        AddLine(d, {a});
        FitSegment(d, a, nullptr, FitRecord(), 0, false);
        EXPECT_EQ(a->scale_override, 96);
        EXPECT_EQ(a->gap_after, 0);
    }
    {
        // Excess -3 with a last gap of 10: the gap gives the 3 twips.
        PDFObjectDomain d;
        auto* a = MakeRun(u"abcde", 1000, 1000, 200, 500).release();
        auto* b = MakeRun(u"abcd", 1500, 1000, 200, 408).release();
        b->gap_after = 10;
        AddLine(d, {a, b});
        FitSegment(d, a, nullptr, FitRecord(), 0, false);
        EXPECT_EQ(b->gap_after, 7);
        EXPECT_EQ(a->gap_after, 0);
        EXPECT_EQ(a->scale_override, 100);
    }
}

TEST(FlowLinesTest, WideBlankRunCutsTheLineIntoSegments) {
    for (int gap : {199, 200}) {
        PDFObjectDomain d;
        auto* a = MakeRun(u"left", 1000, 1000).release();
        auto* s = MakeRun(u" ", 1400, 1000).release();  // space width 100
        auto* b = MakeRun(u"right", 1800, 1000).release();
        s->gap_after = gap;
        AddLine(d, {a, s, b});
        model::PDFTextRun* end = FindSegmentEnd(a, false);
        if (gap >= 200) {
            EXPECT_EQ(end, s);
            EXPECT_EQ(FindSegmentEnd(s, false), b);  // the blank run alone
        } else {
            EXPECT_EQ(end, nullptr);
        }
    }
}

TEST(FlowLinesTest, BuildFlowingLinesGivesEveryLineASlotInTheArea) {
    testing::TestPage t;
    PDFObjectDomain* block = t.Region();
    testing::AddText(*block, u"first line", 1000, 1200);
    testing::AddText(*block, u"second line", 1000, 1440);
    testing::AddText(*block, u"after a gap", 1000, 2400);
    testing::Fit(*block);
    block->SetMainFlow(true);
    const model::tRect area{1000, 800, 10000, 15000};
    PlaceDomains(t.page, false, false, &area);
    ASSERT_TRUE(HasLineDescs(*block));
    std::vector<const FLOWING_LINE_DESC*> recs;
    for (int i = 0; i < block->GetCount(); ++i) {
        auto* r = static_cast<model::PDFTextRun*>(block->GetAt(i));
        if (r->GetPrev() == nullptr) {
            recs.push_back(r->GetLineRecord());
        }
    }
    ASSERT_GE(recs.size(), 4u);  // placeholders fill the gaps
    for (std::size_t k = 0; k + 1 < recs.size(); ++k) {
        EXPECT_LE(recs[k]->bottom, recs[k + 1]->top);
        EXPECT_GE(recs[k]->top, area.top);
    }
    EXPECT_TRUE(recs.back()->last_line || recs.back()->head->text.empty());
    BreakLinesAtArea(t.page, &area);
    const FLOWING_LINE_DESC* first = nullptr;
    for (const auto* r : recs) {
        if (!r->head->text.empty()) {
            first = r;
            break;
        }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->first_indent, 0);
}

// Every sub-domain, nested ones too, is laid out in the box of its own text, whose top leaves
// the last line an ascent of four times its descent; the page's own lines are left alone, and
// the lines above the last keep their place.
TEST(FlowLinesTest, SubDomainsFlowInTheirOwnTextBoxes) {
    testing::TestPage t;
    model::PDFTextRun* loose = testing::AddText(t.page, u"on the page", 1000, 800);
    PDFObjectDomain* single = t.Region();
    // A line whose text reaches 100 twips below its baseline.
    auto deep = MakeRun(u"deep", 1000, 3000);
    deep->quad.p[0].y = deep->quad.p[1].y = 3100;
    deep->UpdateBoundsFromQuad();
    model::PDFTextRun* deep_line = AddLine(*single, {deep.release()});
    auto nested_domain = std::make_unique<PDFObjectDomain>();
    PDFObjectDomain* nested = nested_domain.get();
    nested->SetContext(t.page.GetContext());
    nested->SetPageSize(11906, 16838);
    single->Add(std::move(nested_domain));
    model::PDFTextRun* inner = testing::AddText(*nested, u"nested", 4000, 4000);
    PDFObjectDomain* two = t.Region();
    model::PDFTextRun* first = testing::AddText(*two, u"first", 1000, 6000);
    model::PDFTextRun* second = testing::AddText(*two, u"second", 1000, 6300);

    FlowSubDomainsInOwnBox(t.page);

    EXPECT_EQ(loose->GetLineRecord(), nullptr);
    ASSERT_NE(deep_line->GetLineRecord(), nullptr);
    // Descent 100: the box's top is raised to 400 above the baseline, and the slot with it.
    EXPECT_EQ(deep_line->GetLineRecord()->top, 2600);
    EXPECT_TRUE(deep_line->GetLineRecord()->last_line);
    ASSERT_NE(inner->GetLineRecord(), nullptr);
    EXPECT_TRUE(inner->GetLineRecord()->last_line);
    const FLOWING_LINE_DESC* a = first->GetLineRecord();
    const FLOWING_LINE_DESC* b = second->GetLineRecord();
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_LE(a->top, 6000 - 160);  // the first line's text top
    EXPECT_LE(a->bottom, b->top);
    EXPECT_FALSE(a->last_line);
    EXPECT_TRUE(b->last_line);
}

}  // namespace
}  // namespace orvel::layout
