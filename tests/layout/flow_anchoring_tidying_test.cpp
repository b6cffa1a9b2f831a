/*
 * Checks two kinds of page pass: anchoring of images and painted shapes to lines of the main text
 * flow, and tidying passes that turn underscore rows into line shapes, split off drop capitals,
 * drop blank lines and runs, and trim trailing gaps. FlowPage builds a page whose region of three
 * lines is marked as the main flow and placed. AnchorObjectsInMainFlow then adds an empty-text
 * placeholder run after a line and attaches objects to it, which Placeholder finds. The tidying
 * tests build runs by hand, call one pass each and read the domains' counts and the shapes the
 * passes add.
 */
#include <gtest/gtest.h>

#include <memory>

#include "flow_test_support.h"
#include "layout/anchoring.h"
#include "layout/domain_tidying.h"
#include "layout/regions_flow.h"
#include "model/objects/pdf_image.h"
#include "model/objects/shape.h"

namespace orvel::layout {
namespace {

using model::PDFObjectDomain;
using model::PDFTextRun;
using model::tRect;

// The page domain takes ownership through Add, so the returned raw pointer stays valid only while
// that domain lives; seq is the drawing order that anchoring sorts by.
model::PDFImage* AddImage(PDFObjectDomain& d, const tRect& r, int seq) {
    auto img = std::make_unique<model::PDFImage>();
    img->quad = model::tQuad::FromRect(r);
    img->UpdateBoundsFromQuad();
    img->sequence_index = seq;
    model::PDFImage* raw = img.get();
    d.Add(std::move(img));
    return raw;
}

// A page whose main flow has three lines at baselines 1200, 1440, 1680.
struct FlowPage {
    testing::TestPage t;
    PDFObjectDomain* main = nullptr;
    PDFTextRun* lines[3] = {};
    // Lines step 240 apart, so the baselines are 1200, 1440 and 1680; the region is fitted and
    // marked as the main flow before PlaceDomains, which the anchoring pass relies on.
    FlowPage() {
        main = t.Region();
        for (int i = 0; i < 3; ++i) {
            lines[i] = testing::AddWords(*main, u"some text", 1000, 1200 + 240 * i);
        }
        testing::Fit(*main);
        main->SetMainFlow(true);
        const tRect area{1000, 900, 9000, 15000};
        PlaceDomains(t.page, false, false, &area);
    }
    // The run after the last run of line i, or null.
    PDFTextRun* Placeholder(int i) {
        // Skips runs with text, so the first empty-text run after line i is the placeholder; a
        // line that got no anchored objects has none, so null is returned.
        PDFTextRun* r = lines[i];
        while (r->NextRun() != nullptr && !r->NextRun()->text.empty()) {
            r = r->NextRun();
        }
        return r->NextRun();
    }
};

TEST(FlowAnchoringTest, ObjectsAnchorAtTheLineAtOrAboveTheirTop) {
    FlowPage p;
    // Top between the tops of the second and third lines.
    model::PDFImage* middle = AddImage(p.t.page, {5000, 1400, 6000, 2000}, 1000);
    // Tops 1400 and 1420 both attach to the second line (index 1); the one at top 100 lies above
    // every line and is not anchored.
    model::PDFImage* also = AddImage(p.t.page, {7000, 1420, 8000, 2000}, 1001);
    model::PDFImage* above = AddImage(p.t.page, {5000, 100, 6000, 500}, 1002);
    // This shape has no paint operation set, which keeps it out of anchoring.
    auto shape = std::make_unique<model::PDFShape>();
    shape->quad = model::tQuad::FromRect({2000, 1400, 3000, 1500});
    shape->sequence_index = 1003;
    model::PDFShape* unpainted = shape.get();
    p.t.page.Add(std::move(shape));
    AnchorObjectsInMainFlow(p.t.page, false);
    EXPECT_TRUE(middle->anchored);
    EXPECT_TRUE(also->anchored);
    EXPECT_FALSE(above->anchored);
    EXPECT_FALSE(unpainted->anchored);
    PDFTextRun* holder = p.Placeholder(1);
    ASSERT_NE(holder, nullptr);
    // One placeholder takes both images.
    ASSERT_EQ(holder->AnchoredObjects().size(), 2u);
    EXPECT_EQ(holder->AnchoredObjects()[0], middle);
    EXPECT_EQ(holder->AnchoredObjects()[1], also);
    EXPECT_EQ(p.Placeholder(0), nullptr);
    EXPECT_EQ(p.Placeholder(2), nullptr);
}

TEST(FlowAnchoringTest, OverlappingObjectMovesToTheEarlierLine) {
    FlowPage p;
    // upper (top 1100) belongs to line index 0 and lower (top 1650) to index 2, but lower has the
    // smaller sequence 100 and overlaps upper over x 5500 to 6000 and y 1650 to 2000.
    model::PDFImage* upper = AddImage(p.t.page, {5000, 1100, 6000, 2000}, 200);  // line 1
    model::PDFImage* lower = AddImage(p.t.page, {5500, 1650, 6500, 2500}, 100);  // line 3
    AnchorObjectsInMainFlow(p.t.page, false);
    PDFTextRun* first = p.Placeholder(0);
    ASSERT_NE(first, nullptr);
    // `lower` is drawn before `upper` and overlaps it: it joins line 1,
    // sorted by drawing order.
    ASSERT_EQ(first->AnchoredObjects().size(), 2u);
    EXPECT_EQ(first->AnchoredObjects()[0], lower);
    EXPECT_EQ(first->AnchoredObjects()[1], upper);
    PDFTextRun* third = p.Placeholder(2);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->AnchoredObjects().empty());
}

// A filled rectangle of a chain of shapes (a path drawn in parts).
model::PDFShape* AddChainedRect(PDFObjectDomain& d, const tRect& r, model::PDFShape* prev) {
    // One filled rectangle segment of four corners; LinkNext ties it after prev so the shapes form
    // a single drawn path.
    auto s = std::make_unique<model::PDFShape>();
    s->paint_op = model::kPaintFill;
    model::tPathSegment seg;
    seg.op = model::kOpRect;
    seg.point_count = 4;
    seg.twips = {model::tPoint{r.left, r.top}, model::tPoint{r.right, r.top},
                 model::tPoint{r.right, r.bottom}, model::tPoint{r.left, r.bottom}};
    EXPECT_TRUE(s->AddSegment(seg, true));
    s->quad = model::tQuad::FromRect(r);
    s->UpdateBoundsFromQuad();
    model::PDFShape* raw = s.get();
    if (prev != nullptr) {
        prev->LinkNext(raw);
    }
    d.Add(std::move(s));
    return raw;
}

// A painted shape occupies its whole chain's box; measured once per chain, each chain keeps
// its own box.
TEST(FlowAnchoringTest, ShapesOccupyTheirChainsBox) {
    PDFObjectDomain d;
    model::PDFShape* a = AddChainedRect(d, {100, 100, 200, 200}, nullptr);
    model::PDFShape* b = AddChainedRect(d, {300, 50, 400, 150}, a);
    model::PDFShape* c = AddChainedRect(d, {150, 500, 250, 600}, b);
    model::PDFShape* alone = AddChainedRect(d, {1000, 1000, 1100, 1100}, nullptr);
    std::unordered_map<const model::PDFObject*, tRect> chain_boxes;
    // Measuring in the order c, a, alone, b shows that any member gives the whole chain's box:
    // left 100 from a, top 50 from b, right 400 from b, bottom 600 from c; the cache ends with one
    // entry per chain, two.
    for (model::PDFShape* s : {c, a, alone, b}) {
        const tRect measured = ComputeAnchorExtent(*s);
        EXPECT_TRUE(ComputeAnchorExtent(*s, &chain_boxes) == measured);
        EXPECT_TRUE(measured ==
                    (s != alone ? tRect{100, 50, 400, 600} : tRect{1000, 1000, 1100, 1100}));
    }
    EXPECT_EQ(chain_boxes.size(), 2u);
}

TEST(FlowTidyingTest, FiveUnderscoresBecomeALineShape) {
    for (int count : {4, 5}) {
        testing::TestPage t;
        PDFObjectDomain* region = t.Region();
        PDFTextRun* prev = nullptr;
        for (int i = 0; i < count; ++i) {
            // Each underscore is 100 apart at baseline 2000 and size 240, sharing one colour that
            // the line shape takes over.
            auto run = testing::MakeRun(u"_", 1000 + 100 * i, 2000, 240);
            run->style.colour = 0x123456;
            PDFTextRun* raw = run.get();
            if (prev != nullptr) {
                prev->LinkNext(raw);
            }
            region->Add(std::move(run));
            prev = raw;
        }
        testing::AddText(*region, u"other line", 1000, 2600);
        t.page.SetRootDomainRecursive(&t.page);
        EXPECT_EQ(UnderscoresToLines(t.page), count == 5);
        // Four underscores are left as they are: the region keeps its four underscores and the
        // other line, five objects in all.
        if (count == 4) {
            EXPECT_EQ(region->GetCount(), 5);
            continue;
        }
        EXPECT_EQ(region->GetCount(), 1);
        model::PDFShape* line = nullptr;
        for (int i = 0; i < t.page.GetCount(); ++i) {
            if (t.page.GetAt(i)->GetType() == model::kObjectShape) {
                line = static_cast<model::PDFShape*>(t.page.GetAt(i));
            }
        }
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->paint_op, model::kPaintStroke);
        // The line sits at y 2040, 40 below the baseline, and runs from x 1000 to 1520, 120 past
        // the fifth underscore's start at 1400.
        EXPECT_EQ(line->line_width, 3175);
        EXPECT_EQ(line->stroke_colour, 0x123456);
        EXPECT_EQ(line->fill_colour, -1);
        ASSERT_EQ(line->GetSegmentCount(), 2);
        EXPECT_EQ(line->GetSegments()[0].twips[0], (model::tPoint{1000, 2040}));
        EXPECT_EQ(line->GetSegments()[1].twips[0].y, 2040);
        EXPECT_EQ(line->GetSegments()[1].twips[0].x, 1000 + 4 * 100 + 120);
    }
}

TEST(FlowTidyingTest, DropCapitalUnderAThirdOfItsSize) {
    // The capital is 750 high; a third of it is 250, so rest 240 splits it off as a drop capital
    // and 250 does not.
    for (int rest : {240, 250}) {
        testing::TestPage t;
        PDFObjectDomain* region = t.Region();
        PDFTextRun* cap = testing::MakeRun(u"T", 1000, 2000, 750).release();
        PDFTextRun* word = testing::MakeRun(u"he story", 1500, 1600, rest).release();
        testing::AddLine(*region, {cap, word});
        testing::AddText(*region, u"goes on", 1500, 1900, rest);
        testing::Fit(*region);
        SplitOffDropCaps(t.page);
        int drop_caps = 0;
        for (int i = 0; i < t.page.GetCount(); ++i) {
            auto* d = AsSubDomain(t.page.GetAt(i));
            if (d != nullptr && d->IsDropCap()) {
                ++drop_caps;
                EXPECT_EQ(d->GetAt(0), cap);
            }
        }
        EXPECT_EQ(drop_caps, rest == 240 ? 1 : 0) << rest;
        // A split capital is unlinked from the word after it, so its GetNext is null only in the
        // 240 case.
        EXPECT_EQ(cap->GetNext() == nullptr, rest == 240);
        // Region merging leaves drop capitals alone.
        EXPECT_EQ(CollectMergeCandidates(t.page).size(), 1u);
    }
}

TEST(FlowTidyingTest, BlankLinesAndBlankRunsGo) {
    testing::TestPage t;
    PDFObjectDomain* region = t.Region();
    testing::AddWords(*region, u"   ", 1000, 1000);
    PDFTextRun* head = testing::AddWords(*region, u"  text  ", 1000, 1400);
    // The line of spaces is removed and the pass reports a change; the three objects of the second
    // line remain.
    EXPECT_TRUE(RemoveBlankLines(t.page, false));
    EXPECT_EQ(region->GetCount(), 3);
    // Trimming both ends leaves a single run whose text is "text".
    TrimTrailingBlankRuns(t.page);
    TrimLeadingBlankRuns(t.page);
    ASSERT_EQ(region->GetCount(), 1);
    EXPECT_EQ(static_cast<PDFTextRun*>(region->GetAt(0))->text, u"text");
    (void)head;
}

TEST(FlowTidyingTest, TrailingGapIsTakenFromTheLastRun) {
    PDFObjectDomain d;
    PDFTextRun* r = testing::AddText(d, u"word", 1000, 1000);
    r->gap_after = 50;
    TrimTrailingGaps(d);
    EXPECT_EQ(r->gap_after, 0);
    // The run's right corner moves back by the gap it loses: 1400 becomes 1350.
    EXPECT_EQ(r->quad.p[1].x, 1000 + 400 - 50);
}

}  // namespace
}  // namespace orvel::layout
