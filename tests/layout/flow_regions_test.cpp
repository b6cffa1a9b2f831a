/*
 * Tests how text regions are judged and merged before flowing. It covers the simple-block stacking
 * test in its quick and pairwise forms, splitting complex domains into one domain per line, and
 * staged merging of neighbouring blocks and how output mode changes it. It also covers choosing
 * the main-flow region, text box frames and margins, merging into the main flow, and clearing
 * consumed marks on ruling lines. Pages come from TestPage, whose Region gives a new sub-domain
 * that each test fills with AddText or AddWords and sizes with Fit. The merge-round tests build
 * identical blocks twice and compare DescribeRegions, so both merge strategies must produce the
 * same regions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "flow_test_support.h"
#include "layout/regions_flow.h"
#include "model/objects/text_run.h"
#include "model/passes/ruling_lines.h"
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
    // With a font size of 240 the band is 70 percent, 168 twips. Baselines 240 apart stack as a
    // simple block, 160 apart fall inside the band and do not, and two lines side by side on one
    // baseline are not simple either.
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
    // Two sets on one baseline may merge even though their union is not a simple line set.
    EXPECT_TRUE(model::CanMergeLineSets(ca, cb));
    std::vector<model::PDFObject*> all = ca;
    all.insert(all.end(), cb.begin(), cb.end());
    EXPECT_FALSE(model::IsSimpleLineSet(all, nullptr, false));
    AddText(b, u"close below", 6000, 1100);
    EXPECT_FALSE(model::CanMergeLineSets(ca, model::ChildrenOf(b)));
    EXPECT_FALSE(model::CanMergeLineSets(ca, {}));
}

// Lines that reach each other only through one of the things the stacking test reads: the
// baseline, the line record, the second boxes (which decide when both lines reach past
// them) and the font band. The answer without a line index (the quick one) and the one with
// it (every pair in turn) must agree.
TEST(FlowRegionsTest, StackingTestReadsEveryPartOfALine) {
    // kRecord gives the run a line record with the given top and bottom; kSecondBox gives it a
    // second box, with a quad reaching 10 past it on both sides.
    enum Extra { kNone, kRecord, kSecondBox };
    struct Line {
        int y;
        int size;
        Extra extra;
        int extra_top;
        int extra_bottom;
    };
    struct Case {
        const char* name;
        std::vector<Line> lines;
        bool simple;
    } cases[] = {
        {"far apart", {{1000, 200, kNone, 0, 0}, {3000, 200, kNone, 0, 0}}, true},
        {"one baseline", {{1000, 200, kNone, 0, 0}, {1000, 20, kNone, 0, 0}}, false},
        {"a large font's band", {{1000, 200, kNone, 0, 0}, {1900, 2000, kNone, 0, 0}}, false},
        {"line records overlap",
         {{1000, 200, kRecord, 0, 5000}, {3000, 200, kRecord, 4000, 6000}},
         false},
        {"line records apart, bands overlap",
         {{1000, 200, kRecord, 0, 1050}, {1100, 200, kRecord, 1050, 1200}},
         true},
        {"second boxes overlap", {{1000, 200, kSecondBox, 0, 4000}, {5000, 200, kSecondBox, 3000, 6000}},
         false},
        {"second boxes apart, bands overlap",
         {{1000, 200, kSecondBox, 900, 1050}, {1100, 200, kSecondBox, 1050, 1150}},
         true},
        {"three lines, the first and last overlap",
         {{1000, 200, kNone, 0, 0}, {3000, 200, kNone, 0, 0}, {1200, 400, kNone, 0, 0}},
         false},
    };
    // In the records-apart case, baselines 1000 and 1100 have overlapping bands, but records 0 to
    // 1050 and 1050 to 1200 only meet at 1050, and the block is expected to be simple.
    for (const Case& c : cases) {
        PDFObjectDomain d;
        for (const Line& l : c.lines) {
            model::PDFTextRun* r = AddText(d, u"line", 1000, l.y, l.size);
            if (l.extra == kRecord) {
                auto record = std::make_unique<model::FLOWING_LINE_DESC>();
                record->top = l.extra_top;
                record->bottom = l.extra_bottom;
                r->SetLineRecord(std::move(record));
            } else if (l.extra == kSecondBox) {
                // The quad reaches a little past the second box either way.
                r->has_second_box = true;
                r->second_box = {{{1000, l.extra_bottom}, {1400, l.extra_bottom},
                                  {1400, l.extra_top}, {1000, l.extra_top}}};
                r->quad = {{{1000, l.extra_bottom + 10}, {1400, l.extra_bottom + 10},
                            {1400, l.extra_top - 10}, {1000, l.extra_top - 10}}};
            }
        }
        // Each case is asked twice, with the line index and without it, and both answers must
        // match the expected one.
        int index = -1;
        EXPECT_EQ(model::IsSimpleTextBlock(d, &index), c.simple) << c.name;
        EXPECT_EQ(model::IsSimpleTextBlock(d), c.simple) << c.name;
    }
}

// Random line sets: the quick answer must be the pairwise one.
TEST(FlowRegionsTest, QuickStackingTestAgreesWithEveryPair) {
    // The fixed seed makes every run replay the same 2000 line sets of 0 to 12 lines each.
    std::mt19937 rng(60);
    std::uniform_int_distribution<int> count(0, 12);
    std::uniform_int_distribution<int> coordinate(-500, 8000);
    // Sizes down to -50 give zero and negative font sizes.
    std::uniform_int_distribution<int> size(-50, 1500);
    std::uniform_int_distribution<int> pick(0, 5);
    int simple_sets = 0;
    int other_sets = 0;
    for (int round = 0; round < 2000; ++round) {
        PDFObjectDomain d;
        const int n = count(rng);
        for (int k = 0; k < n; ++k) {
            // Divisors of 1, 41, 81 and so on up to 201 pack many baselines near zero, so lines
            // often collide.
            const int y = coordinate(rng) / (1 + pick(rng) * 40);
            model::PDFTextRun* r = AddText(d, u"text", 1000, y, size(rng));
            // A value of 1 adds a line record, 2 a second box whose quad reaches 0 to 100 past it;
            // any other value leaves the run plain.
            const int what = pick(rng);
            const int a = coordinate(rng) / 4;
            const int b = a + size(rng) / 2;
            if (what == 1) {
                auto record = std::make_unique<model::FLOWING_LINE_DESC>();
                record->top = a;
                record->bottom = b;
                r->SetLineRecord(std::move(record));
            } else if (what == 2) {
                r->has_second_box = true;
                r->second_box = {{{1000, b}, {1400, b}, {1400, a}, {1000, a}}};
                const int reach = pick(rng) * 20;
                r->quad = {{{1000, b + reach}, {1400, b + reach}, {1400, a - reach},
                            {1000, a - reach}}};
            }
        }
        int index = -1;
        const bool pairwise = model::IsSimpleTextBlock(d, &index);
        ASSERT_EQ(model::IsSimpleTextBlock(d), pairwise) << "round " << round;
        ++(pairwise ? simple_sets : other_sets);
    }
    // Both answers were given often, so that the agreement means something.
    EXPECT_GT(simple_sets, 200);
    // Both answers must each come up over 200 times, so the agreement covers both outcomes.
    EXPECT_GT(other_sets, 200);
}

// The first region has two lines on one baseline and is split into three one-line domains. The
// second region stacks and stays whole, so there are four sub-domains, all simple.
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
    // The upper block's bottom is its last baseline plus a fifth of the 200 font size, 1280, so
    // the lower block's quad top lies exactly gap below it.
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
    // A gap of 200, the font size, merges in both stages, 201 in neither. A shift of 1 to 20 twips
    // merges only in stage 1, and 21 never.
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
        // In spreadsheet output, two cells on one baseline merge into one region, while two
        // stacked blocks stay apart.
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
    // The left block has 79 or 80 characters against the right's 100. At 80, four fifths of the
    // right's count, the leftmost block is picked; at 79 the larger right block is. The framed box
    // holds 300 characters but is never picked.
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
    // The border is 15 wide. In word output the inner box is inset 8 on every side, and in
    // spreadsheet output it is not inset.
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
        // The margins expected after clamping are the same in both output modes.
        ComputeTextBoxMargins(t.page);
        EXPECT_EQ(box->inner_margins[0], 144);  // 392 clamped
        EXPECT_EQ(box->inner_margins[1], 72);   // 232 clamped
        EXPECT_EQ(box->inner_margins[2], 144);
        EXPECT_EQ(box->inner_margins[3], 72);
    }
    // A domain with no frame reports -1 for both colours and an inner box equal to its bounds.
    PDFObjectDomain plain;
    AddText(plain, u"text", 1400, 1400);
    TextBoxInfo info;
    GetTextBoxInfo(plain, &info);
    EXPECT_EQ(info.borderColor, -1);
    EXPECT_EQ(info.fillColor, -1);
    EXPECT_EQ(info.innerLeft, info.left);
}

// below sits under the main flow at the same left and is merged. beside sits at x 8000, level with
// the main lines, and stays apart. One merge is reported, leaving the main region with three lines
// and beside as the second region.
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


// ---- merge rounds ----

struct Line {
    // One line of words at x on baseline y; the size defaults to 200.
    const char16_t* text;
    int x;
    int y;
    int size = 200;
};
using Block = std::vector<Line>;

// Each block becomes one region, fitted after all its lines are added.
void AddBlocks(TestPage& t, const std::vector<Block>& blocks) {
    for (const Block& b : blocks) {
        PDFObjectDomain* d = t.Region();
        for (const Line& l : b) {
            testing::AddWords(*d, l.text, l.x, l.y, l.size);
        }
        testing::Fit(*d);
    }
}

// Two pages of the same blocks, for the output mode, to merge in two ways.
void AddBlocksTwice(TestPage& a, TestPage& b, const std::vector<Block>& blocks,
                    model::PDFOutputMode mode) {
    // Both pages get identical blocks and the same output mode, so any difference after merging
    // comes from the merge strategy alone.
    for (TestPage* t : {&a, &b}) {
        AddBlocks(*t, blocks);
        t->SetOutputMode(mode);
    }
}

// The live regions in child order: bounds, then each line's words.
std::string DescribeRegions(PDFObjectDomain& page) {
    // Children that are not regions are skipped. Each run prints as x:y:text, with a bar before
    // runs that start a chain and '?' for non-ASCII characters. Two pages therefore compare equal
    // only if region order, bounds, run order and chaining all match.
    std::string out;
    for (int i = 0; i < page.GetCount(); ++i) {
        auto* d = AsSubDomain(page.GetAt(i));
        if (d == nullptr) {
            continue;
        }
        const model::tRect b = QuadBounds(*d);
        out += "[" + std::to_string(b.left) + "," + std::to_string(b.top) + "," +
               std::to_string(b.right) + "," + std::to_string(b.bottom) + "]";
        for (int k = 0; k < d->GetCount(); ++k) {
            const model::PDFTextRun* r = AsRun(d->GetAt(k));
            if (r == nullptr) {
                continue;
            }
            out += r->GetPrev() == nullptr ? " |" : " ";
            out += std::to_string(r->x) + ":" + std::to_string(r->y) + ":";
            for (char16_t ch : r->text) {
                out += static_cast<char>(ch < 128 ? ch : '?');
            }
        }
        out += "\n";
    }
    return out;
}

// Carrying the candidates from round to round merges what collecting them again does.
TEST(FlowRegionsTest, CarriedCandidatesMergeAsCollectingThemAgain) {
    std::vector<Block> columns;  // two columns of two-line blocks, a gap apart
    // Six rows of two-line blocks, the right column set 50 lower than the left.
    for (int k = 0; k < 6; ++k) {
        const int y = 1000 + k * 700;
        columns.push_back({{u"left column words", 1000, y}, {u"left column more", 1000, y + 240}});
        columns.push_back({{u"right column text", 6500, y + 50}, {u"right column", 6500, y + 290}});
    }
    std::vector<Block> halves;  // lines cut in two, the halves side by side
    // Eight lines whose two halves are separate one-line blocks, the second half 1400 further
    // right.
    for (int k = 0; k < 8; ++k) {
        const int y = 1000 + k * 240;
        halves.push_back({{u"first half of", 1000, y}});
        halves.push_back({{u"the line", 1000 + 14 * 100, y}});
    }
    std::vector<Block> shifted;  // a stack drifting right, then back
    for (int k = 0; k < 8; ++k) {
        // x climbs by 15 for four blocks and then falls back: 1000, 1015, 1030, 1045, 1060, 1045,
        // 1030, 1015.
        const int x = 1000 + (k < 4 ? k : 8 - k) * 15;
        shifted.push_back({{u"drifting block", x, 1000 + k * 400}});
    }
    std::vector<Block> overlapping = {
        {{u"one block", 1000, 1000}, {u"over another", 1000, 1240}},
        {{u"another block", 1100, 1100}, {u"below it", 1100, 1340}},
        {{u"wide heading over both", 900, 700, 300}},
        {{u"small print", 1000, 1500, 120}, {u"small print", 1000, 1640, 120}},
        {{u"beside", 4000, 1000}},
        {{u"beside too", 4000, 1240}},
    };
    std::vector<Block> grid;  // one-line cells of a grid, columns apart
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            grid.push_back({{u"cell text", 1000 + c * 2500, 1000 + r * 300}});
        }
    }
    // Blocks scattered over a grid of places, some a few twips off, of three sizes.
    auto scattered = [](unsigned seed) {
        // A linear congruential step with shifted bits taken modulo m, so each seed gives the same
        // layout on every run.
        auto next = [&seed](unsigned m) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 8) % m);
        };
        std::vector<Block> blocks;
        for (int k = 0; k < 40; ++k) {
            // Places lie on an 8 by 30 grid, nudged 0, 10 or 20 across and 0, 30 or 60 down, with
            // font sizes of 160, 200 or 240; about half the blocks get a second line.
            const int x = 1000 + next(8) * 600 + next(3) * 10;
            const int y = 1000 + next(30) * 240 + next(3) * 30;
            Block b = {{u"scattered words", x, y, 160 + 40 * next(3)}};
            if (next(2) == 0) {
                b.push_back({u"second line", x + next(3) * 10, y + 240});
            }
            blocks.push_back(b);
        }
        return blocks;
    };
    struct Case {
        std::string name;
        std::vector<Block> blocks;
    };
    std::vector<Case> cases = {{"columns", columns},         {"halves", halves},
                               {"shifted", shifted},         {"overlapping", overlapping},
                               {"grid", grid}};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        cases.push_back({"scattered " + std::to_string(seed), scattered(seed)});
    }
    int merged_cases = 0;
    for (const Case& c : cases) {
        for (model::PDFOutputMode mode : {model::kOutputDoc, model::kOutputXls}) {
            TestPage carried;
            TestPage again;
            AddBlocksTwice(carried, again, c.blocks, mode);
            const std::string before = DescribeRegions(again.page);
            // Stages 0 to 5 run one at a time on both pages. After each stage both must report the
            // same result and identical regions, and ASSERT stops at the first stage that
            // diverges.
            for (int stage = 0; stage <= 5; ++stage) {
                const bool a = RunMergeStage(carried.page, stage, MergeRounds::kCarried);
                const bool b = RunMergeStage(again.page, stage, MergeRounds::kCollectedAgain);
                EXPECT_EQ(a, b) << c.name << " stage " << stage;
                ASSERT_EQ(DescribeRegions(carried.page), DescribeRegions(again.page))
                    << c.name << " stage " << stage << " mode " << mode;
            }
            // Counts the case and mode runs in which the stages changed anything.
            merged_cases += DescribeRegions(again.page) != before ? 1 : 0;

            // The whole merge, the candidates carried from stage to stage as well.
            TestPage whole_carried;
            TestPage whole_again;
            AddBlocksTwice(whole_carried, whole_again, c.blocks, mode);
            // Also runs the full merge, where candidates carry across stages as well as rounds.
            MergeSubDomains(whole_carried.page, MergeRounds::kCarried);
            MergeSubDomains(whole_again.page, MergeRounds::kCollectedAgain);
            EXPECT_EQ(DescribeRegions(whole_carried.page), DescribeRegions(whole_again.page))
                << c.name << " mode " << mode << ", all stages";
        }
    }
    // 45 cases in two modes give 90 runs, and at least 40 of them must change the regions.
    EXPECT_GE(merged_cases, 40);  // the layouts do merge, or they check nothing
}

// A list whose nodes a detector consumed is offered again with every mark cleared.
TEST(FlowRegionsTest, ClearRulingLineConsumedFreesEveryNode) {
    model::RulingLineList list;
    // Nodes 0 and 2 start consumed and node 1 does not.
    for (int k = 0; k < 3; ++k) {
        auto node = std::make_unique<model::tRulingLine>();
        node->y = 100 * k;
        node->consumed = k != 1;
        list.Append(std::move(node));
    }
    ClearRulingLineConsumed(&list);
    EXPECT_EQ(list.Count(), 3);
    for (const model::tRulingLine* n = list.head; n != nullptr; n = n->next) {
        EXPECT_FALSE(n->consumed) << n->y;
    }
    // The call with a null list is expected to return normally.
    ClearRulingLineConsumed(nullptr);
}

}  // namespace
}  // namespace orvel::layout
