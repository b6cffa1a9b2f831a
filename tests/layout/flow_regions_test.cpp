#include <gtest/gtest.h>

#include "flow_test_support.h"
#include "layout/regions_flow.h"
#include "model/passes/simple_text_block.h"

namespace orvel::layout {
namespace {

using model::PDFObjectDomain;
using testing::AddText;
using testing::TestPage;

TEST(FlowRegionsTest, LinesStackOutsideTheSeventyPercentBand) {
    struct Case {
        int second_baseline;
        int second_x;
        bool simple;
    } cases[] = {
        {1240, 1000, true},   // 240 apart: outside the 168-twip band
        {1160, 1000, false},  // 160 apart: inside it
        {1000, 5000, false},  // side by side on one baseline
    };
    for (const Case& c : cases) {
        PDFObjectDomain d;
        AddText(d, u"first line", 1000, 1000, 240);
        AddText(d, u"second line", c.second_x, c.second_baseline, 240);
        int index = -1;
        EXPECT_EQ(model::IsSimpleTextBlock(d, &index), c.simple) << c.second_baseline;
    }
}

TEST(FlowRegionsTest, LineSetsOnOneBaselineCanStillMerge) {
    PDFObjectDomain a;
    PDFObjectDomain b;
    AddText(a, u"left", 1000, 1000);
    AddText(b, u"right", 6000, 1000);
    const auto ca = model::ChildrenOf(a);
    const auto cb = model::ChildrenOf(b);
    EXPECT_TRUE(model::CanMergeLineSets(ca, cb));
    std::vector<model::PDFObject*> all = ca;
    all.insert(all.end(), cb.begin(), cb.end());
    EXPECT_FALSE(model::IsSimpleLineSet(all, nullptr, false));
    AddText(b, u"close below", 6000, 1100);
    EXPECT_FALSE(model::CanMergeLineSets(ca, model::ChildrenOf(b)));
    EXPECT_FALSE(model::CanMergeLineSets(ca, {}));
}

TEST(FlowRegionsTest, SplitComplexDomainsMakesOneDomainPerLine) {
    TestPage t;
    PDFObjectDomain* complex = t.Region();
    AddText(*complex, u"column one", 1000, 1000);
    AddText(*complex, u"column two", 6000, 1000);
    AddText(*complex, u"column one again", 1000, 1300);
    testing::Fit(*complex);
    PDFObjectDomain* simple = t.Region();
    AddText(*simple, u"alone", 1000, 5000);
    AddText(*simple, u"stacked", 1000, 5300);
    testing::Fit(*simple);
    SplitComplexDomains(t.page);
    int simple_count = 0;
    EXPECT_EQ(CountSubDomains(t.page, &simple_count), 4);
    EXPECT_EQ(simple_count, 4);
    EXPECT_EQ(simple->GetCount(), 2);
}

// Two blocks of two lines, the lower one `gap` twips below the upper one
// and `shift` twips to the right.
void AddTwoBlocks(TestPage& t, int gap, int shift) {
    PDFObjectDomain* a = t.Region();
    AddText(*a, u"upper block one", 1000, 1000);
    AddText(*a, u"upper block two", 1000, 1240);
    testing::Fit(*a);
    const int a_bottom = 1240 + 200 / 5;
    const int b_first = a_bottom + gap + 160;  // the quad reaches 160 above it
    PDFObjectDomain* b = t.Region();
    AddText(*b, u"lower block one", 1000 + shift, b_first);
    AddText(*b, u"lower block two", 1000 + shift, b_first + 240);
    testing::Fit(*b);
}

TEST(FlowRegionsTest, StageZeroNeedsTheSameLeftAndStageOneAllowsTwenty) {
    struct Case {
        int gap;
        int shift;
        bool stage0;
        bool stage1;
    } cases[] = {
        {200, 0, true, true},    // gap equal to the lower block's font size
        {201, 0, false, false},  // one twip more
        {100, 1, false, true},   // one twip off: waits for stage 1
        {100, 20, false, true}, {100, 21, false, false},
    };
    for (const Case& c : cases) {
        for (int stage : {0, 1}) {
            TestPage t;
            AddTwoBlocks(t, c.gap, c.shift);
            RunMergeStage(t.page, stage);
            const bool merged = CountSubDomains(t.page, nullptr) == 1;
            EXPECT_EQ(merged, stage == 0 ? c.stage0 : c.stage1)
                << "gap " << c.gap << " shift " << c.shift << " stage " << stage;
        }
    }
}

TEST(FlowRegionsTest, SpreadsheetOutputMergesOnlyBlocksSideBySide) {
    {
        TestPage t;
        t.SetOutputMode(model::kOutputXls);
        PDFObjectDomain* a = t.Region();
        AddText(*a, u"left cell", 1000, 1000);
        testing::Fit(*a);
        PDFObjectDomain* b = t.Region();
        AddText(*b, u"right cell", 6000, 1000);
        testing::Fit(*b);
        MergeSubDomains(t.page);
        EXPECT_EQ(CountSubDomains(t.page, nullptr), 1);
    }
    {
        TestPage t;
        t.SetOutputMode(model::kOutputXls);
        AddTwoBlocks(t, 100, 0);
        MergeSubDomains(t.page);
        EXPECT_EQ(CountSubDomains(t.page, nullptr), 2);
    }
    {
        // Word output merges the stacked blocks.
        TestPage t;
        t.SetOutputMode(model::kOutputDoc);
        AddTwoBlocks(t, 100, 0);
        MergeSubDomains(t.page);
        EXPECT_EQ(CountSubDomains(t.page, nullptr), 1);
    }
}

TEST(FlowRegionsTest, MainFlowIsLeftmostBlockWithEightyPercentOfTheText) {
    for (int left_chars : {79, 80}) {
        TestPage t;
        PDFObjectDomain* left = t.Region();
        AddText(*left, std::u16string(static_cast<std::size_t>(left_chars), u'x'), 100, 1000, 20);
        testing::Fit(*left);
        PDFObjectDomain* right = t.Region();
        AddText(*right, std::u16string(100, u'y'), 5000, 900, 20);
        testing::Fit(*right);
        PDFObjectDomain* box = t.Region();
        AddText(*box, std::u16string(300, u'z'), 10, 3000, 20);
        testing::Fit(*box);
        SetTextBoxFrame(*box, {});
        PickMainFlowDomain(t.page);
        EXPECT_FALSE(box->IsMainFlow());
        EXPECT_EQ(left->IsMainFlow(), left_chars == 80) << left_chars;
        EXPECT_EQ(right->IsMainFlow(), left_chars == 79) << left_chars;
    }
}

TEST(FlowRegionsTest, TextBoxInnerBoxAndMargins) {
    for (auto mode : {model::kOutputDoc, model::kOutputXls}) {
        TestPage t;
        t.SetOutputMode(mode);
        PDFObjectDomain* box = t.Region();
        AddText(*box, u"text", 1400, 1400);
        model::TextBoxFrame frame;
        frame.has_border = true;
        frame.border_width = 15;
        frame.border_colour = 0x0000FF;
        SetTextBoxFrame(*box, frame);
        box->quad = model::tQuad::FromRect({1000, 1000, 3000, 2000});
        TextBoxInfo info;
        GetTextBoxInfo(*box, &info);
        const int in = mode == model::kOutputXls ? 0 : 8;
        EXPECT_EQ(info.innerLeft, 1000 + in);
        EXPECT_EQ(info.innerTop, 1000 + in);
        EXPECT_EQ(info.innerRight, 3000 - in);
        EXPECT_EQ(info.innerBottom, 2000 - in);
        EXPECT_EQ(info.borderColor, 0x0000FF);
        ComputeTextBoxMargins(t.page);
        EXPECT_EQ(box->inner_margins[0], 144);  // 392 clamped
        EXPECT_EQ(box->inner_margins[1], 72);   // 232 clamped
        EXPECT_EQ(box->inner_margins[2], 144);
        EXPECT_EQ(box->inner_margins[3], 72);
    }
    PDFObjectDomain plain;
    AddText(plain, u"text", 1400, 1400);
    TextBoxInfo info;
    GetTextBoxInfo(plain, &info);
    EXPECT_EQ(info.borderColor, -1);
    EXPECT_EQ(info.fillColor, -1);
    EXPECT_EQ(info.innerLeft, info.left);
}

TEST(FlowRegionsTest, MergeIntoMainFlowTakesBlocksThatStayOneColumn) {
    TestPage t;
    PDFObjectDomain* main = t.Region();
    AddText(*main, std::u16string(40, u'm'), 1000, 1000);
    AddText(*main, std::u16string(40, u'm'), 1000, 1240);
    testing::Fit(*main);
    main->SetMainFlow(true);
    PDFObjectDomain* below = t.Region();
    AddText(*below, u"below", 1000, 3000);
    testing::Fit(*below);
    PDFObjectDomain* beside = t.Region();
    AddText(*beside, u"beside", 8000, 1100);
    testing::Fit(*beside);
    EXPECT_EQ(MergeIntoMainFlow(t.page), 1);
    EXPECT_EQ(CountSubDomains(t.page, nullptr), 2);
    EXPECT_EQ(main->GetCount(), 3);
}

}  // namespace
}  // namespace orvel::layout
