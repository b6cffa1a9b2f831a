// The page loader's pass order: the engine's steps run in their places
// among the layout passes, and a small page comes out cut into regions and
// lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/page_passes.h"
#include "flow_test_support.h"
#include "passes_fixtures.h"

namespace orvel::testing_passes {
namespace {

using layout::PagePassOptions;
using layout::PageLoadSteps;

// Every engine step records its name; the margins come from the step.
class TracingSteps final : public PageLoadSteps {
public:
    std::vector<std::string> trace;

    void MoveFormTextBoxes(PDFObjectDomain&) override { trace.push_back("form boxes"); }
    void CountObjects(PDFObjectDomain&) override { trace.push_back("count"); }
    void MergeClips(PDFObjectDomain&) override { trace.push_back("merge clips"); }
    void ProcessImages(PDFObjectDomain&) override { trace.push_back("images"); }
    void ApplyClipContainers(PDFObjectDomain&) override { trace.push_back("clip containers"); }
    void CollectPageImages(PDFObjectDomain&) override { trace.push_back("collect images"); }
    void RasteriseComplexPage(PDFObjectDomain&) override { trace.push_back("rasterise"); }
    bool UpdateMargins(PDFObjectDomain&, tRect* m) override {
        trace.push_back("margins");
        *m = {1000, 1000, 1000, 1000};
        return true;
    }
    void CountUnmappedRuns(PDFObjectDomain&) override { trace.push_back("count unmapped"); }
};

void TwoColumns(PDFObjectDomain& d) {
    for (int line = 0; line < 4; ++line) {
        const int y = 2000 + line * 240;
        AddRun(d, u"left words", 1000, y, 2000, 2 * line);
        AddRun(d, u"right words", 6000, y, 2000, 2 * line + 1);
    }
}

TEST(PagePassOrderTest, DocPageRunsEveryEngineStepInItsPlace) {
    Page page;
    TwoColumns(page.domain);
    TracingSteps steps;
    PagePassOptions options;
    options.mode = kOutputDoc;
    options.remove_hidden_objects = true;
    options.collect_page_images = true;
    const auto result = layout::RunPassesOnPreparedPage(page.domain, options, steps);
    const std::vector<std::string> expected = {
        // clips and images, then margins before the complex-page picture
        "merge clips", "images", "clip containers", "collect images", "margins", "rasterise",
        // after the region passes: the counters, margins for placement and for text boxes
        "count", "count unmapped", "margins", "margins"};
    EXPECT_EQ(steps.trace, expected);
    EXPECT_FALSE(result.clone_used);
    EXPECT_EQ(result.text_area, (tRect{1000, 1000, 10520, 14840}));
    // Every line of either column in a domain of its own.
    ASSERT_EQ(page.domain.GetCount(), 8);
    for (int i = 0; i < page.domain.GetCount(); ++i) {
        auto* line = dynamic_cast<PDFObjectDomain*>(page.domain.GetAt(i));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->GetCount(), 1);
    }
}

TEST(PagePassOrderTest, TextOutputSkipsRegionsAndTheClone) {
    Page page;
    TwoColumns(page.domain);
    TracingSteps steps;
    PagePassOptions options;
    options.mode = kOutputTxt;
    const auto result = layout::RunPassesOnPreparedPage(page.domain, options, steps);
    EXPECT_EQ(std::count(steps.trace.begin(), steps.trace.end(), "rasterise"), 0);
    EXPECT_FALSE(result.clone_used);
    EXPECT_EQ(CountType(page.domain, kObjectDomain), 0);
    // The runs of each line are chained into one line.
    EXPECT_EQ(CountType(page.domain, kObjectTextRun), 8 + 4);  // a space joins the columns
}

PDFTextRun* AddRunF(PDFObjectDomain& d, std::u16string text, int x, int y, int w, int seq) {
    PDFTextRun* r = AddRun(d, std::move(text), x, y, w, seq);
    r->font = &layout::testing::TestFont();
    return r;
}

TEST(PagePassOrderTest, OneColumnOfLinesBecomesTheMainFlowAndKeepsItsLinks) {
    Page page;
    // Lines of two columns that never share a baseline read as one column.
    for (int line = 0; line < 4; ++line) {
        AddRunF(page.domain, u"left words", 1000, 2000 + line * 480, 2000, 2 * line);
        AddRunF(page.domain, u"right words", 6000, 2240 + line * 480, 2000, 2 * line + 1);
    }
    page.domain.AddLink(900, 1700, 3100, 2100, "https://example.org/");
    PagePassOptions options;
    options.mode = kOutputRtf;
    layout::RunPassesOnPreparedPage(page.domain, options);
    ASSERT_EQ(page.domain.GetCount(), 1);
    auto* block = dynamic_cast<PDFObjectDomain*>(page.domain.GetAt(0));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->IsMainFlow());
    // Link targets of the runs still point into the page's links.
    EXPECT_EQ(page.domain.GetLinkCount(), 1);
    bool linked = false;
    std::vector<const PDFObject*> stack{block};
    while (!stack.empty()) {
        const auto* d = dynamic_cast<const PDFObjectDomain*>(stack.back());
        stack.pop_back();
        for (int i = 0; d != nullptr && i < d->GetCount(); ++i) {
            const PDFObject* o = d->GetAt(i);
            if (o->link_target != nullptr) {
                EXPECT_EQ(*o->link_target, "https://example.org/");
                linked = true;
            }
            stack.push_back(o);
        }
    }
    EXPECT_TRUE(linked);
}

}  // namespace
}  // namespace orvel::testing_passes

namespace orvel::testing_passes {
namespace {

constexpr Fixed Pt(double v) {
    return static_cast<Fixed>(v * 65536.0);
}

// A run as the page walk makes it: PDF user space, 16.16 values.
void AddUserSpaceRun(PDFObjectDomain& d, std::u16string text, double x, double y, double width) {
    auto r = std::make_unique<PDFTextRun>();
    r->text = std::move(text);
    r->x = Pt(x);
    r->y = Pt(y);
    r->font_size = Pt(12);
    r->space_width_source = Pt(3);
    r->SetSourceCorners(
        {pdf::FixedPoint{Pt(x), Pt(y - 2)}, pdf::FixedPoint{Pt(x + width), Pt(y - 2)},
         pdf::FixedPoint{Pt(x + width), Pt(y + 9)}, pdf::FixedPoint{Pt(x), Pt(y + 9)}});
    r->style.drawn_filled = 1;
    d.Add(std::move(r));
}

TEST(PagePassOrderTest, LoadedPageIsNumberedTransformedAndChained) {
    Page page(12240, 15840);
    page.domain.SetRootFlags(false, false, false);
    page.document.page_matrix.d = -pdf::kFixedOne;
    page.document.page_matrix.v = Pt(792);
    AddUserSpaceRun(page.domain, u"Hello ", 72, 720, 30);
    AddUserSpaceRun(page.domain, u"world", 102, 720, 28);
    AddUserSpaceRun(page.domain, u"gone", 72, 2000, 20);  // above the page
    layout::PagePassOptions options;
    options.mode = kOutputTxt;
    options.shape_chaining = true;
    layout::PrepareLoadedPage(page.domain, nullptr, options);
    EXPECT_TRUE(page.domain.IsPageRoot());
    EXPECT_TRUE(page.domain.IsShapeChaining());
    ASSERT_EQ(page.domain.GetCount(), 2);
    auto* hello = dynamic_cast<PDFTextRun*>(page.domain.GetAt(0));
    auto* world = dynamic_cast<PDFTextRun*>(page.domain.GetAt(1));
    ASSERT_NE(hello, nullptr);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(hello->x, 1440);
    EXPECT_EQ(hello->y, 1440);
    EXPECT_EQ(hello->sequence_index, 0);
    EXPECT_EQ(world->sequence_index, 1);
    EXPECT_EQ(world->x, 2040);
    const auto result = layout::RunPassesOnPreparedPage(page.domain, options);
    EXPECT_EQ(hello->GetNext(), world);
    EXPECT_FALSE(result.empty_page);
    EXPECT_EQ(result.margins.left, 1440);
}

}  // namespace
}  // namespace orvel::testing_passes
