// Random and degenerate pages through the region, flow, paragraph, anchoring
// and tidying passes: nothing may crash, hang or leave a dangling chain.
#include <gtest/gtest.h>

#include <random>

#include "flow_test_support.h"
#include "layout/anchoring.h"
#include "layout/domain_tidying.h"
#include "layout/flowing_lines.h"
#include "layout/paragraphs.h"
#include "layout/regions_flow.h"
#include "model/objects/pdf_image.h"

namespace orvel::layout {
namespace {

using model::PDFObjectDomain;

// Walks a domain and every nested domain, checking that each child's next object points back to it
// through GetPrev; a null child fails the test at once.
void CheckChains(const PDFObjectDomain& d) {
    for (int i = 0; i < d.GetCount(); ++i) {
        const model::PDFObject* c = d.GetAt(i);
        ASSERT_NE(c, nullptr);
        if (c->GetNext() != nullptr) {
            EXPECT_EQ(c->GetNext()->GetPrev(), c);
        }
        if (const auto* sub = dynamic_cast<const PDFObjectDomain*>(c)) {
            CheckChains(*sub);
        }
    }
}

TEST(FlowRandomSanitizeTest, RandomPagesThroughEveryPass) {
    // The fixed seed makes every run build the same 60 pages.
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; ++round) {
        testing::TestPage t;
        std::uniform_int_distribution<int> regions(0, 4);
        std::uniform_int_distribution<int> lines(0, 6);
        // Coordinates from -200 and sizes from 0 put runs partly off the page and allow zero-sized
        // text.
        std::uniform_int_distribution<int> coord(-200, 12000);
        std::uniform_int_distribution<int> size(0, 900);
        std::uniform_int_distribution<int> words(1, 5);
        std::uniform_int_distribution<int> pick(0, 9);
        const int nr = regions(rng);
        for (int r = 0; r < nr; ++r) {
            PDFObjectDomain* region = t.Region();
            const int nl = lines(rng);
            for (int l = 0; l < nl; ++l) {
                const std::u16string texts[] = {u"word", u" ", u"_", u".", u"\u00A0", u"",
                                                u"a longer piece of text", u"1.", u"T"};
                model::PDFTextRun* prev = nullptr;
                int x = coord(rng);
                const int y = coord(rng);
                const int s = size(rng);
                const int nw = words(rng);
                for (int w = 0; w < nw; ++w) {
                    // pick yields 0 to 9, so index 0, the plain word, is drawn twice as often as
                    // each other text.
                    auto run = testing::MakeRun(texts[pick(rng) % 9], x, y, s);
                    // Gaps range from -300 to 199, since coord % 300 is negative for negative
                    // coordinates.
                    run->gap_after = coord(rng) % 300 - 100;
                    // About one run in ten is marked as positioned as a graphic.
                    run->style.positioned_as_graphic = pick(rng) == 0 ? 1 : 0;
                    model::PDFTextRun* raw = run.get();
                    if (prev != nullptr) {
                        prev->LinkNext(raw);
                    }
                    region->Add(std::move(run));
                    prev = raw;
                    x += 300;
                }
            }
            testing::Fit(*region);
        }
        // About half the pages get a 500-twip square image, which may lie partly off the page.
        if (pick(rng) < 5) {
            auto img = std::make_unique<model::PDFImage>();
            const int a = coord(rng);
            const int b = coord(rng);
            img->quad = model::tQuad::FromRect({a, b, a + 500, b + 500});
            img->UpdateBoundsFromQuad();
            t.page.Add(std::move(img));
        }
        t.page.SetRootDomainRecursive(&t.page);
        // About three pages in ten use spreadsheet output.
        t.SetOutputMode(pick(rng) < 3 ? model::kOutputXls : model::kOutputDoc);
        UnderscoresToLines(t.page);
        RemoveBlankLines(t.page, false);
        SplitOffDropCaps(t.page);
        SplitComplexDomains(t.page);
        MergeSubDomains(t.page);
        SplitGraphicLines(t.page);
        PickMainFlowDomain(t.page);
        TrimTrailingGaps(t.page);
        TrimLeadingBlankRuns(t.page);
        TrimTrailingBlankRuns(t.page);
        // The area's left and top can come out negative.
        const model::tRect area{coord(rng) % 2000, coord(rng) % 2000, 11000, 16000};
        PlaceDomains(t.page, false, false, &area);
        MergeIntoMainFlow(t.page);
        ComputeTextBoxMargins(t.page);
        BreakLinesAtArea(t.page, &area);
        BuildParagraphs(t.page, area, false);
        AnchorObjectsInMainFlow(t.page, false);
        // After every pass, all chains must still link both ways.
        CheckChains(t.page);
    }
}

}  // namespace
}  // namespace orvel::layout
