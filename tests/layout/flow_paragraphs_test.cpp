/*
 * Tests the paragraph pass on hand-built line records. It checks how GroupParagraphLines splits
 * lines by line height, baseline step, dot leaders and blank lines, and how ClassifyLineEdges and
 * DetermineAlignment judge edges and alignment. It also checks how FinishParagraph writes indents,
 * alignment and a trailing no-break space back into the lines. Most tests build lines through the
 * Lines helper, which places one run per line at x 1000, takes its record from DetectListItem and
 * then sets the vertical slot by hand. The last test checks that a LineMeasureCache passed to
 * DetermineAlignment reproduces both the alignment and the missing-character counts of fresh
 * measuring.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flow_test_support.h"
#include "layout/flowing_lines.h"
#include "layout/paragraphs.h"
#include "layout/regions_flow.h"

namespace orvel::layout {
namespace {

using model::FLOWING_LINE_DESC;
using model::PDFObjectDomain;
using model::PDFTextRun;

// Lines of one text at the same left; each record gets the given slot.
struct Lines {
    PDFObjectDomain d;
    std::vector<FLOWING_LINE_DESC*> recs;
    // Sets top, bottom, height and baseline on the record directly, so each test chooses line
    // pitch and baseline position without depending on how the run itself is measured.
    FLOWING_LINE_DESC* Add(const std::u16string& text, int top, int height, int baseline) {
        PDFTextRun* head = testing::AddText(d, text, 1000, baseline);
        FLOWING_LINE_DESC* r = head->DetectListItem();
        r->top = top;
        r->bottom = top + height;
        r->height = height;
        r->baseline = baseline;
        recs.push_back(r);
        return r;
    }
    std::vector<std::size_t> Sizes() {
        std::vector<std::size_t> out;
        // Groups within a box from 1000 to 3000 across and 0 to 20000 down, and keeps only each
        // paragraph's line count, in order.
        for (const tParagraph& p : GroupParagraphLines(d, recs, {1000, 0, 3000, 20000})) {
            out.push_back(p.lines.size());
        }
        return out;
    }
};

TEST(FlowParagraphsTest, TwoLinesOfDifferentPitchArePartedAtNinetyPercent) {
    // Heights 200 then 175 give a ratio of 0.875, under nine tenths, and the lines are expected in
    // two paragraphs; 180 gives exactly 0.9 and keeps them together. Each baseline sits four
    // fifths down its line, as 1160 does for the first.
    for (int second : {175, 180}) {
        Lines l;
        l.Add(u"aaaa bbbb cccc dddd", 1000, 200, 1160);
        l.Add(u"aaaa bbbb cccc dddd", 1200, second, 1200 + second * 4 / 5);
        const auto sizes = l.Sizes();
        if (second == 175) {
            EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1}));
        } else {
            EXPECT_EQ(sizes, (std::vector<std::size_t>{2}));
        }
    }
}

TEST(FlowParagraphsTest, BaselineStepsWithinFourPercentStayTogether) {
    // The first baseline step is 240. A second step of 250 differs by 10, four percent of 250, and
    // keeps all three lines together; 270 differs by 30 and starts a new paragraph at the third
    // line.
    for (int step : {250, 270}) {
        Lines l;
        l.Add(u"aaaa bbbb cccc dddd", 1000, 240, 1192);
        l.Add(u"aaaa bbbb cccc dddd", 1240, 240, 1432);
        l.Add(u"aaaa bbbb cccc dddd", 1240 + step, 240, 1432 + step);
        const auto sizes = l.Sizes();
        if (step == 250) {
            EXPECT_EQ(sizes, (std::vector<std::size_t>{3}));
        } else {
            EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 1}));
        }
    }
}

TEST(FlowParagraphsTest, DotLeaderAndBlankLineStartParagraphs) {
    Lines l;
    l.Add(u"aaaa bbbb cccc dddd", 1000, 240, 1192);
    l.Add(u"aaaa bbbb cccc dddd", 1240, 240, 1432);
    l.Add(u"Chapter.........7", 1480, 240, 1672);
    l.Add(u"", 1720, 240, 1912);
    l.Add(u"aaaa bbbb cccc dddd", 1960, 240, 2152);
    // The two plain lines form one paragraph; the dot-leader line, the empty line and the line
    // after them each stand alone.
    EXPECT_EQ(l.Sizes(), (std::vector<std::size_t>{2, 1, 1, 1}));
}

TEST(FlowParagraphsTest, LineEdgesAndAlignmentClasses) {
    const model::tRect box{1000, 0, 5000, 1000};
    FLOWING_LINE_DESC both;
    both.left = 1020;
    both.text_right = 4980;
    // The box runs from 1000 to 5000 and both margins here are 20, which is expected to count as
    // touching both edges.
    LineEdges e = ClassifyLineEdges(both, box);
    EXPECT_TRUE(e.at_left && e.at_right);
    FLOWING_LINE_DESC centred;
    centred.left = 2000;
    centred.text_right = 4010;
    // Margins of 1000 on the left and 990 on the right are still taken as centred.
    e = ClassifyLineEdges(centred, box);
    EXPECT_TRUE(e.centred);
    centred.text_right = 3970;  // margins differ by 30
    EXPECT_FALSE(ClassifyLineEdges(centred, box).centred);
    // A zero-sized box gives no left edge, even for a line that touches the left of the real box.
    EXPECT_FALSE(ClassifyLineEdges(both, {0, 0, 0, 0}).at_left);

    // All lines at both edges: justified; one such line alone is left.
    Lines l;
    l.Add(u"aaaa bbbb cccc dddd", 1000, 240, 1192);  // 1000 .. 2900
    l.Add(u"aaaa bbbb cccc dddd", 1240, 240, 1432);
    tParagraph two;
    two.lines = l.recs;
    // Both 19-character lines end at 2900, the right of the box, so together they are justified.
    DetermineAlignment(two, {1000, 0, 2900, 5000}, false);
    EXPECT_EQ(two.alignment, kParaJustified);
    tParagraph one;
    one.lines = {l.recs[0]};
    // The same line on its own is left aligned, so justification needs more than one line reaching
    // both edges.
    DetermineAlignment(one, {1000, 0, 2900, 5000}, false);
    EXPECT_EQ(one.alignment, kParaLeft);
}

// The first line leaves 1000 of the 1900-wide box free, and the next line's first word cc is only
// 200 wide. Since that word would have fitted on the line above, the break was not a wrap, and no
// alignment is expected.
TEST(FlowParagraphsTest, WordThatWouldHaveFittedLeavesNoAlignment) {
    Lines l;
    l.Add(u"aaaa bbbb", 1000, 240, 1192);  // 900 wide in a box of 1900
    PDFTextRun* w1 = testing::MakeRun(u"cc", 1000, 1432).release();
    PDFTextRun* sp = testing::MakeRun(u" ", 1200, 1432).release();
    PDFTextRun* w2 = testing::MakeRun(u"dddd eeee ffff", 1300, 1432).release();
    // The three runs make one line, so the record taken from w1 covers a line whose first word is
    // cc.
    testing::AddLine(l.d, {w1, sp, w2});
    FLOWING_LINE_DESC* r2 = w1->DetectListItem();
    r2->top = 1240;
    r2->bottom = 1480;
    r2->height = 240;
    l.recs.push_back(r2);
    tParagraph p;
    p.lines = l.recs;
    DetermineAlignment(p, {1000, 0, 2900, 5000}, false);
    EXPECT_EQ(p.alignment, kParaNone);
}

TEST(FlowParagraphsTest, IndentsAreRoundedAwayFromTheEdges) {
    struct Case {
        int alignment;
        int left;
        int right;
        int left_indent;
        int right_indent;
    } cases[] = {
        {kParaLeft, 1000, 9000 - 1 - 4, 0, 0},
        {kParaLeft, 1000, 9000 - 1 - 12, 0, 7},
        {kParaRight, 1012, 9000 - 1 - 12, 7, 12},
        {kParaRight, 1004, 9000 - 1 - 12, 0, 12},
    };
    // Each row gives the paragraph's alignment and right edge in a box from 1000 to 9000, and the
    // indents its line must get. A right gap of 4 leaves no right indent while 12 gives 7; on the
    // right-aligned rows a left gap of 12 gives a left indent of 7 and a gap of 4 gives none.
    for (const Case& c : cases) {
        Lines l;
        FLOWING_LINE_DESC* r = l.Add(u"text", 1000, 240, 1192);
        r->left = c.left;
        tParagraph p;
        p.lines = {r};
        p.left = c.left;
        p.right = c.right;
        p.top = 1000;
        p.bottom = 1240;
        p.alignment = c.alignment;
        FinishParagraph(l.d, p, {1000, 0, 9000, 20000}, false);
        EXPECT_EQ(r->left_indent, c.left_indent) << c.right;
        EXPECT_EQ(r->right_indent, c.right_indent) << c.right;
        // The record's alignment is expected one below the paragraph's alignment constant.
        EXPECT_EQ(r->alignment, c.alignment - 1);
    }
}

TEST(FlowParagraphsTest, NoBreakSpaceAtTheEndOfAParagraphBecomesASpace) {
    Lines l;
    PDFTextRun* head = testing::MakeRun(u"word", 1000, 1192).release();
    PDFTextRun* nbsp = testing::MakeRun(u"\u00A0", 1400, 1192).release();
    testing::AddLine(l.d, {head, nbsp});
    FLOWING_LINE_DESC* r = head->DetectListItem();
    tParagraph p;
    p.lines = {r};
    p.left = 1000;
    p.right = 5000;
    p.alignment = kParaLeft;
    FinishParagraph(l.d, p, {1000, 0, 9000, 20000}, false);
    // A no-break space that ends the paragraph's only line is expected to become a plain space.
    EXPECT_EQ(nbsp->text, u" ");
}

// Three lines of one main-flow region go through placement, line breaking and paragraph building
// in an area 1910 wide.
TEST(FlowParagraphsTest, WrappedLinesOfTheMainFlowBecomeOneJustifiedParagraph) {
    testing::TestPage t;
    PDFObjectDomain* block = t.Region();
    PDFTextRun* a = testing::AddWords(*block, u"aaaa bbbb cccc dddd", 1000, 1200);
    PDFTextRun* b = testing::AddWords(*block, u"eeee ffff gggg hhhh", 1000, 1440);
    PDFTextRun* c = testing::AddWords(*block, u"iiii", 1000, 1680);
    testing::Fit(*block);
    block->SetMainFlow(true);
    const model::tRect area{1000, 900, 2910, 15000};
    PlaceDomains(t.page, false, false, &area);
    BreakLinesAtArea(t.page, &area);
    BuildParagraphs(t.page, area, false);
    // The heads of the second and third lines gain predecessors, so the three lines are linked
    // into one chain.
    EXPECT_EQ(b->GetPrev() != nullptr, true);
    EXPECT_EQ(c->GetPrev() != nullptr, true);
    // One chain from the first line through the last, in reading order.
    std::u16string text;
    // Walking the chain from a must give every word once, with a single space where each line
    // ended.
    for (PDFTextRun* r = a; r != nullptr; r = r->NextRun()) {
        text += r->text;
    }
    EXPECT_EQ(text, u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii");
    ASSERT_NE(a->GetLineRecord(), nullptr);
    // The first line's record gets alignment 3 and no left indent.
    EXPECT_EQ(a->GetLineRecord()->alignment, 3);
    EXPECT_EQ(a->GetLineRecord()->left_indent, 0);
}

// Half an em a character, '#' missing from the font: counted on every measurement, as the
// document's fonts count characters missing from their installed face.
class FontMissingHash : public testing::HalfEmFont {
public:
    // Reports the '#' characters through CountMissingCharacters on every call, while
    // MeasureTextTallyingMissing only adds them to the caller's tally. Reading counted therefore
    // shows how many misses the measuring code reported, whichever path it took.
    double MeasureText(std::u16string_view text, bool bold, bool italic) const override {
        int n = 0;
        const double w = MeasureTextTallyingMissing(text, bold, italic, &n);
        CountMissingCharacters(n);
        return w;
    }
    double MeasureTextTallyingMissing(std::u16string_view text, bool, bool,
                                      int* missing) const override {
        *missing += static_cast<int>(std::count(text.begin(), text.end(), u'#'));
        return 0.5 * static_cast<double>(text.size());
    }
    void CountMissingCharacters(int n) const override { counted += n; }
    // Mutable because the counting overrides are const.
    mutable int counted = 0;
};

TEST(FlowParagraphsTest, KeptLineMeasurementsGiveTheAlignmentAndMissingCountsOfFreshOnes) {
    // Each case is a paragraph of lines (runs of words and spaces, two fonts); the wrap check
    // measures each line's width and the next line's first word, and stops at the first
    // line that does not wrap or cannot be measured (a run over 63 characters).
    const std::u16string too_long(70, u'#');
    struct Case {
        const char* name;
        std::vector<std::vector<std::u16string>> lines;  // runs; odd runs in the second font
    } cases[] = {
        {"justified, misses in both fonts",
         {{u"aaa# bbbb ", u"cc#c dd#d"}, {u"#aaa bbbb ", u"cccc dddd"}, {u"aa#a", u" bb"}}},
        {"a word that would have fitted", {{u"aa# b"}, {u"c#", u" ", u"dddd eeee ffff"}}},
        {"a line that cannot be measured", {{u"aa#a bbbb ", too_long}, {u"c#cc dddd"}}},
        {"the first word cannot be measured", {{u"aaaa bbb# cccc dddd"}, {too_long, u" x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New fonts for each case, so counted starts from zero.
        FontMissingHash fonts[2];
        PDFObjectDomain d;
        std::vector<FLOWING_LINE_DESC*> recs;
        int baseline = 1192;
        for (const auto& runs : c.lines) {
            PDFTextRun* head = nullptr;
            PDFTextRun* prev = nullptr;
            int x = 1000;
            for (std::size_t k = 0; k < runs.size(); ++k) {
                PDFTextRun* r = testing::MakeRun(runs[k], x, baseline).release();
                // Alternate runs take the second font, and x moves on 100 per character.
                r->font = &fonts[k % 2];
                x += static_cast<int>(runs[k].size()) * 100;
                // Each run goes in as its own line and is then linked to the one before, so the
                // head's record spans the whole line.
                testing::AddLine(d, {r});
                if (prev != nullptr) {
                    prev->LinkNext(r);
                } else {
                    head = r;
                }
                prev = r;
            }
            FLOWING_LINE_DESC* rec = head->DetectListItem();
            rec->top = baseline - 192;
            rec->bottom = rec->top + 240;
            rec->height = 240;
            rec->baseline = baseline;
            recs.push_back(rec);
            baseline += 240;
        }
        tParagraph fresh;
        fresh.lines = recs;
        DetermineAlignment(fresh, {1000, 0, 2900, 5000}, false);
        // The counts after one uncached pass are the reference, and every case must report some
        // misses in the first font, or the comparison would prove nothing.
        const int fresh_counts[2] = {fonts[0].counted, fonts[1].counted};
        ASSERT_GT(fresh_counts[0], 0);
        LineMeasureCache cache;
        // Three passes share one cache. Each must give the fresh alignment and add exactly the
        // fresh counts again, so after use n each font has counted n + 1 times the reference,
        // whether measurements came from the cache or not.
        for (int use = 1; use <= 3; ++use) {
            tParagraph kept;
            kept.lines = recs;
            DetermineAlignment(kept, {1000, 0, 2900, 5000}, false, nullptr, &cache);
            EXPECT_EQ(kept.alignment, fresh.alignment) << "use " << use;
            EXPECT_EQ(fonts[0].counted, fresh_counts[0] * (use + 1)) << "use " << use;
            EXPECT_EQ(fonts[1].counted, fresh_counts[1] * (use + 1)) << "use " << use;
        }
    }
}

}  // namespace
}  // namespace orvel::layout
